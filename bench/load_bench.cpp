// Load/<objects>: loading generated regions of 1,000, 10,000 and 100,000 objects (text boxes with
// pages and paragraphs, shapes, vector lists) whose tree references every object, in folders of
// 100. Each file is written once, on first use, into a temporary directory; the loads then read it
// from the page cache. The cost must grow linearly with the number of objects.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include "region/region.h"
#include "tests/support/recording_engine.h"
#include "tests/support/temp_files.h"
#include "tools/writer/record_builder.h"
#include "tools/writer/region_writer.h"

namespace {

using trelm::writer::RecordBuilder;

// Built from the inside out, as each finished builder is copied into its parent: strings into a
// paragraph, paragraphs into a page, pages into the data record. Two of each per level make 2 x 2
// x 2 = 8 strings a box.
RecordBuilder TextBox(std::int32_t id) {
  RecordBuilder data;
  data.Ints(5002, {1, 2});
  for (int page = 0; page < 2; ++page) {
    RecordBuilder pagePayload;
    pagePayload.Ints(5102, {0, 0, 0, 0});
    for (int paragraph = 0; paragraph < 2; ++paragraph) {
      RecordBuilder p;
      p.Int(3202, 12).Int(3203, 400).Int(3204, 0).Ints(3205, {12, 0, 0}).Ints(3206, {0, 0, 0});
      for (int string = 0; string < 2; ++string) {
        RecordBuilder text;
        text.I32(id * 8 + string).I32(0).Utf16(u"Some text of a run");
        p.Record(3401, RecordBuilder().Record(3404, text));
      }
      pagePayload.Record(3201, p);
    }
    data.Record(5101, pagePayload);
  }
  RecordBuilder payload;
  payload.I32(9102).I32(4).I32(1).Int(9103, id).Ints(9104, {0, 0, 100, 20}).Record(9201, data);
  return RecordBuilder().Record(9101, payload);
}

RecordBuilder Graphic(std::int32_t id, std::int32_t type) {
  RecordBuilder data;
  data.I32(9202).I32(4).I32(id);
  // Only type 10 carries this second value, the id following its own.
  if (type == 10) data.I32(9203).I32(4).I32(id + 1);
  RecordBuilder payload;
  payload.I32(9102).I32(4).I32(type).Int(9103, id).Ints(9104, {0, 0, 10, 10}).Record(9201, data);
  return RecordBuilder().Record(9101, payload);
}

trelm::writer::RegionStreams Generate(int count) {
  trelm::writer::RegionStreams streams;
  streams.region = RecordBuilder().Int(3007, 640).Int(3008, 480).bytes();
  RecordBuilder objects;
  objects.Begin(9000).String(9001, trelm::writer::kObjectListSignature);
  for (int i = 0; i < count; ++i) {
    const std::int32_t id = i + 1;
    // Of every four objects one is a text box, one a graphic of type 10 and two are other
    // graphics, so 1,000 objects hold 250, 250 and 500.
    switch (i % 4) {
      case 0:
        objects.Bytes(TextBox(id).bytes());
        break;
      case 3:
        objects.Bytes(Graphic(id, 10).bytes());
        break;
      default:
        // Here i % 4 is 1 or 2, so i % 8 is 1, 2, 5 or 6 and the types are 3, 4, 7 and 8; type 10
        // never comes from this branch.
        objects.Bytes(Graphic(id, 2 + i % 8).bytes());
        break;
    }
  }
  objects.End();
  streams.objects = objects.bytes();
  RecordBuilder tree;
  tree.Begin(10101);
  for (int first = 0; first < count; first += 100) {
    tree.Begin(10101).String(10102, "folder").Int(10103, 1);
    // The second bound ends a last folder early when count is no multiple of 100.
    for (int i = first; i < count && i < first + 100; ++i) {
      RecordBuilder reference;
      // i + 1 must stay the id given in the object loop above, or references would name objects
      // that do not exist.
      reference.String(10202, "object").Int(10203, 1).Int(10204, i + 1);
      tree.Record(10201, reference);
    }
    tree.End();
  }
  tree.End();
  streams.tree = tree.bytes();
  return streams;
}

struct GeneratedFile {
  trelm::WideString path;
  std::size_t size = 0;
};

// The generated files, written on first use and removed at exit.
const GeneratedFile& RegionFile(int count) {
  static trelm::testsupport::TempDir dir;
  // A map keeps its elements in place when others are added, so the references returned earlier
  // stay valid.
  static std::map<int, GeneratedFile> files;
  auto it = files.find(count);
  if (it == files.end()) {
    const auto path = dir.File("load-" + std::to_string(count) + ".rgn");
    const auto bytes = trelm::writer::SerializeRegionFile(Generate(count));
    trelm::testsupport::WriteFile(path, bytes);
    it = files.emplace(count, GeneratedFile{trelm::testsupport::ToWide(path), bytes.size()}).first;
  }
  return it->second;
}

void Load(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const GeneratedFile& file = RegionFile(count);
  // Declared before the region, so it outlives it: the region is destroyed while the engines are
  // still registered.
  trelm::testsupport::ScopedEngineRegistration engines;
  CRgnRegion region;
  for (auto _ : state) {
    const HRESULT hr = region.Load(file.path.c_str());
    // The same region is loaded again in each iteration, so the count also catches objects left
    // over from the load before.
    if (hr != S_OK || region.objects.size() != static_cast<std::size_t>(count)) {
      state.SkipWithError("load failed");
      // SkipWithError does not leave the loop by itself.
      break;
    }
    benchmark::DoNotOptimize(region.objects.data());
  }
  // With a linear cost the items per second stay about level from 1,000 to 100,000 objects.
  state.SetItemsProcessed(state.iterations() * count);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file.size));
}

BENCHMARK(Load)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
