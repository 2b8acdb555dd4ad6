// Writes the seed corpora of the fuzz targets (committed under fuzz/corpus/):
//   fuzz-make-seeds <fuzz/corpus> [<tests/fixtures> [<examples>]]
// fuzz-load gets whole region files: the hardening's rich region, a region of many objects in
// nested folders, the smallest region that loads, and every JSON fixture packed by the writer.
// fuzz-records gets the same regions as four streams behind 'L', and chunks of single records for
// each nested reader. fuzz-text gets page values and texts in many scripts, with bidi controls,
// lone marks, controls and unpaired surrogates. fuzz-images gets small PNG, JPEG and BMP files of
// every kind the readers take. fuzz-engine-data gets the "Engine Stream" of every fixture and
// example that has one, and one of shape styles with gradients and images.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/engine/image_encoding.h"
#include "tests/hardening/rich_region.h"
#include "tools/writer/engine_json.h"
#include "tools/writer/record_builder.h"
#include "tools/writer/region_writer.h"

namespace fs = std::filesystem;
using trelm::writer::RecordBuilder;
using trelm::writer::RegionStreams;

namespace {

// Stands between the parts of a fuzz-records input; none comes before the first part or after the
// last.
constexpr char kSeparator[] = "|STREAM|";
// A region file of exactly this size, 65536 bytes, is still saved; one byte more and it is left
// out of fuzz-load and fuzz-records alike.
constexpr std::size_t kMaxSeedBytes = 64 * 1024;

void Save(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
  fs::create_directories(file.parent_path());
  // Opening for output truncates, so another run replaces the seeds of the same name, while files
  // whose names are no longer produced stay in the folder.
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  std::printf("%s (%zu bytes)\n", file.string().c_str(), bytes.size());
}

RegionStreams SmallestRegion() {
  RegionStreams s;
  s.region = RecordBuilder().Int(3007, 16).Int(3008, 8).bytes();
  s.objects =
      RecordBuilder().Begin(9000).String(9001, trelm::writer::kObjectListSignature).End().bytes();
  // A header with length 0 is a complete record; no payload follows it.
  s.tree = RecordBuilder().Header(10101, 0).bytes();
  return s;
}

// Position alone tells the streams apart: window, region, objects, tree. A stream without bytes
// keeps its separator, so with an empty window the region is still the second part.
std::vector<std::uint8_t> AsRecordsInput(const RegionStreams& s) {
  RecordBuilder b;
  b.Ansi("L").Bytes(s.window).Ansi(kSeparator).Bytes(s.region).Ansi(kSeparator).Bytes(s.objects);
  b.Ansi(kSeparator).Bytes(s.tree);
  return b.bytes();
}

// One chunk per nested reader (selector % 6: object, page, paragraph, string, folder, reference);
// the objects come first so that the groups after them find their ids.
std::vector<std::uint8_t> NestedRecordsInput() {
  RecordBuilder text;
  // The length in the header counts payload bytes and has to match what follows: two I32 make 8,
  // the three UTF-16 units of "abc" make 6, and no terminator is counted.
  text.Header(3404, 8 + 6).I32(5).I32(0).Utf16(u"abc");
  RecordBuilder string;
  // Takes over the finished 3404 record as it is. The same builder then serves twice: nested under
  // 3401 in the paragraph, and alone as the chunk for selector 3.
  string.Bytes(text.bytes());
  RecordBuilder paragraph;
  paragraph.Int(3202, 1).Int(3203, 1).Int(3204, 2).Ints(3205, {1, 2, 3}).Ints(3206, {4, 5, 6});
  paragraph.Record(3401, string);
  RecordBuilder page;
  // The four I32 fill the 16 bytes announced; the paragraph follows as a record of its own,
  // outside that length.
  page.Header(5102, 16).I32(1).I32(2).I32(3).I32(4).Record(3201, paragraph);
  // Three payloads go to the object reader. They differ in 9103 (1, 2 and 3) and in the record
  // that holds their content: 9201 for the text box and the shape, 9301 for the vector.
  RecordBuilder textBox;
  textBox.Header(9102, 4).I32(1).Int(9103, 1).Ints(9104, {0, 0, 10, 10});
  textBox.Record(9201, RecordBuilder().Ints(5002, {1, 2}).Record(5101, page));
  RecordBuilder shape;
  shape.Header(9102, 4).I32(3).Int(9103, 2).Ints(9104, {1, 1, 5, 5});
  shape.Record(9201, RecordBuilder().Header(9202, 4).I32(7));
  RecordBuilder vector;
  vector.Header(9102, 4).I32(10).Int(9103, 3);
  vector.Record(9301, RecordBuilder().Header(9202, 4).I32(8).Header(9203, 4).I32(9));
  RecordBuilder reference;
  reference.String(10202, "Title").Int(10203, 1).Int(10204, 1);
  RecordBuilder folder;
  folder.String(10102, "Folder").Int(10103, 0).Record(10201, reference);
  // The second reference has the same three fields as the first, but an empty string and another
  // 10204, and sits under 10301 instead of 10201.
  folder.Record(10301, RecordBuilder().String(10202, "").Int(10203, 1).Int(10204, 2));

  RecordBuilder input;
  // Only pointers are kept, so the builders above must live until the loop has ended. The
  // selectors 0 to 5 are unchanged by % 6; 0 comes three times, once for each object payload.
  const std::pair<std::uint8_t, const RecordBuilder*> chunks[] = {
      {0, &textBox},   {0, &shape},  {0, &vector}, {1, &page},
      {2, &paragraph}, {3, &string}, {4, &folder}, {5, &reference}};
  bool first = true;
  for (const auto& [selector, payload] : chunks) {
    // Written before every chunk but the first: eight chunks, seven separators.
    if (!first) input.Ansi(kSeparator);
    first = false;
    // The selector is one raw byte, not a digit: the page chunk starts with 0x01, and its first
    // record follows at once.
    input.Bytes(&selector, 1).Bytes(payload->bytes());
  }
  return input.bytes();
}

// A fuzz-text input: the four page-value bytes, then the text as UTF-16 little-endian.
std::vector<std::uint8_t> TextInput(std::uint8_t size, std::uint8_t width, std::uint8_t values,
                                    std::uint8_t place, std::u16string_view text) {
  // Stored as given; the target derives its values from them. A size of 20, for example, is read
  // as 20 % 64 + 1 = 21 px.
  std::vector<std::uint8_t> bytes = {size, width, values, place};
  // Goes by code unit, not by character, so that unpaired surrogates survive: 0xD800 is written as
  // 00 D8, and an emoji beyond U+FFFF takes two units, four bytes.
  for (const char16_t c : text) {
    bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  return bytes;
}

void SaveTextSeeds(const fs::path& dir) {
  struct Seed {
    const char* name;
    std::uint8_t size, width, values, place;
    std::u16string text;
  };
  // Worked through the target's formulas: place 0x33 puts the box at left 3 * 8 - 24 = 0 and top 3
  // * 5 - 16 = -1, one row above the canvas; 0x43 moves the top to 4. values 0x22 reads as
  // alignment 2, vertical alignment 0 and style 2; 0x05 as 1, 1 and 0. The emoji box, 200 px wide,
  // runs past the right edge of the 96 px canvas.
  const Seed seeds[] = {
      {"latin-wrap", 20, 90, 0x00, 0x33, u"The quick brown fox jumps over the lazy dog, twice."},
      {"arabic-digits", 18, 120, 0x02, 0x33, u"درجة الحرارة في Cairo اليوم 25 درجة"},
      {"hebrew-brackets", 18, 120, 0x03, 0x33, u"חדשות (היום) [2025] מזג אוויר"},
      {"mixed-justify", 14, 80, 0x03, 0x43,
       u"The words أهلا وسهلا بكم mean welcome.\r\nשורה שנייה"},
      {"devanagari", 22, 100, 0x05, 0x33, u"क्षत्रिय स्वागत हिन्दी समाचार"},
      {"thai", 16, 60, 0x00, 0x33, u"ภาษาไทยไม่มีช่องว่างระหว่างคำในประโยค"},
      {"cjk", 16, 50, 0x01, 0x33, u"今天的新闻：天气晴朗。東京では今日、晴れ。안녕하세요"},
      {"emoji", 24, 200, 0x10, 0x33,
       u"News 🔥 👍🏽 👩\u200D💻 🇯🇵 ❤\uFE0F 1\uFE0F\u20E3"},
      {"bidi-controls", 12, 90, 0x22, 0x33,
       u"\u202Eabc\u202B\u05D0\u05D1\u202C\u2067x\u2069\u2066\u202D\u200F!\u061C"},
      {"marks-controls", 12, 90, 0x31, 0x33,
       u"\u0301\u0308a\u093F\u0E31\u064B\x01\x0B\x0C\x1C\x85\u2028\u2029\u200B\uFEFF"},
      {"lone-surrogates", 16, 90, 0x00, 0x33,
       std::u16string(1, u'\xD800') + u"a" + std::u16string(1, u'\xDC00') +
           std::u16string(1, u'\xDBFF')},
  };
  for (const Seed& seed : seeds) {
    Save(dir / (std::string(seed.name) + ".txt16"),
         TextInput(seed.size, seed.width, seed.values, seed.place, seed.text));
  }
}

void SaveImageSeeds(const fs::path& folder) {
  using namespace trelm::enginetest;
  const auto rgba = TestPicture(9, 7, true);
  // Used for the JPEG files, a format without an alpha channel. Its 12 rows are no multiple of 8,
  // so the lowest blocks are only partly covered by the picture.
  const auto opaque = TestPicture(16, 12, false);
  std::vector<std::uint32_t> few(8 * 8);
  // Two colours only, so that the picture fits a palette. Indexes divisible by 3 get 0x40FFFFFF,
  // 22 of the 64 pixels; as a row has 8 pixels, the pattern shifts from row to row.
  for (std::size_t i = 0; i < few.size(); ++i) few[i] = i % 3 ? 0xFF2080F0u : 0x40FFFFFFu;
  Save(folder / "rgba.png", EncodePng(9, 7, rgba, PngKind::Rgba8));
  // PNG interlaces in passes over 8 x 8 tiles. At 9 x 7 the passes come out uneven: the first
  // holds just the pixels at x 0 and 8 of row 0.
  Save(folder / "grey-alpha-interlaced.png", EncodePng(9, 7, rgba, PngKind::GreyAlpha8, true));
  Save(folder / "palette.png", EncodePng(8, 8, few, PngKind::Palette));
  Save(folder / "rgba16.png", EncodePng(9, 7, rgba, PngKind::Rgba16));
  // The braces fill the encoder's options by position, so their order matters: after the 90 come
  // the switches for progressive, grey and CMYK, and each file sets at most one of them.
  Save(folder / "baseline.jpg", EncodeJpeg(16, 12, opaque, {90}));
  Save(folder / "progressive.jpg", EncodeJpeg(16, 12, opaque, {90, true}));
  Save(folder / "grey.jpg", EncodeJpeg(16, 12, opaque, {90, false, true}));
  Save(folder / "cmyk.jpg", EncodeJpeg(16, 12, opaque, {90, false, false, true}));
  // BMP rows are padded to a multiple of 4 bytes: 9 pixels of 24 bits take 27 bytes and one of
  // padding, while the 32-bit rows of the next file take 36 and need none.
  Save(folder / "rgb24.bmp", MakeBmp(9, 7, rgba, 24, false));
  Save(folder / "rgba32.bmp", MakeBmp(9, 7, rgba, 32, true));
}

// Shape styles with every kind of gradient and image, vector lists that take them by drawId.
const char kPaintsForm[] = R"({
  "shapeStyles": [
    {"drawId": 1, "fill": "0xFF102030", "stroke": "0xFFFFFFFF", "strokeWidth": 2,
     "fillGradient": {"type": "linear", "from": [0, 0.25], "to": [1, 0.75], "spread": "reflect",
                      "stops": [[0, "0xFF0E1A33"], [0.3, "0x800000FF"], [1, "0x000E1A33"]]},
     "outlineGradient": {"type": "radial", "centre": [0.5, 0.5], "focus": [0.3, 0.2],
                         "radius": 0.75, "spread": "repeat", "stops": [[0.5, "0xFFFFFFFF"]]}},
    {"drawId": 2, "fill": "0xFF808080", "image": {"textStyle": 2, "fit": "cover"}},
    {"drawId": 3, "fill": "0xFF404040", "image": {"file": "logo.png", "fit": "contain", "align": [1, 0]}},
    {"drawId": 4, "fillGradient": {"type": "radial", "radius": 0,
                                   "stops": [[0, "0xFFFFFFFF"], [1, "0xFF000000"]]}}
  ],
  "vectorLists": [
    {"vectorId": 1, "viewBox": [10, 10], "path": [["M", 0, 0], ["L", 10, 0], ["L", 5, 10], ["Z"]]}
  ],
  "textStyles": [{"styleId": 2}]
})";

// A gradient of the most stops the engine takes, padded; images stretched and contained, one
// named by a page's text; a shadow cast up and to the left, its blur reaching past a band.
const char kShadowedPaintsForm[] = R"({
  "shapeStyles": [
    {"drawId": 1, "fill": "0xFF102030", "stroke": "0xC0FFFFFF", "strokeWidth": 3,
     "fillGradient": {"type": "linear", "from": [0.1, 0], "to": [0.9, 1], "spread": "pad",
                      "stops": [[0, "0xFF000000"], [0.0625, "0xFF200000"], [0.125, "0xFF400000"],
                                [0.1875, "0xFF600000"], [0.25, "0xFF800000"], [0.3125, "0xFFA00000"],
                                [0.375, "0xFFC00000"], [0.4375, "0xFFE00000"], [0.5, "0x80FFFFFF"],
                                [0.5625, "0xFF00E000"], [0.625, "0xFF00C000"], [0.6875, "0xFF00A000"],
                                [0.75, "0xFF008000"], [0.8125, "0xFF006000"], [0.875, "0xFF004000"],
                                [1, "0x00002000"]]},
     "outlineGradient": {"type": "radial", "centre": [0.5, 0.5], "focus": [1.2, -0.1],
                         "radius": 0.4, "spread": "reflect",
                         "stops": [[0, "0xFFFFFFFF"], [1, "0x400000FF"]]}},
    {"drawId": 2, "fill": "0xFF808080", "image": {"file": "logo.png", "fit": "stretch", "align": [0, 1]}},
    {"drawId": 3, "fill": "0xFF404040", "image": {"textStyle": 3, "fit": "contain", "align": [0.5, 0.3]}}
  ],
  "vectorLists": [
    {"vectorId": 2, "viewBox": [8, 8], "rule": "evenodd",
     "path": [["M", 0, 0], ["L", 12, 0], ["Q", 8, 8, 0, 10], ["C", 2, 6, -3, 3, 0, 0], ["Z"]]}
  ],
  "textStyles": [{"styleId": 3}],
  "effect": {"shadowDx": -9, "shadowDy": -7, "blurRadius": 12, "shadowColor": "0xB0000000"}
})";

void SaveEngineDataSeeds(const fs::path& folder, const std::vector<fs::path>& descriptions) {
  // The two built-in forms are the engine part itself; a description file keeps that part under
  // its "engine" key.
  Save(folder / "paints.stream",
       trelm::writer::PackEngine(nlohmann::json::parse(kPaintsForm), "engine"));
  Save(folder / "paints-shadowed.stream",
       trelm::writer::PackEngine(nlohmann::json::parse(kShadowedPaintsForm), "engine"));
  for (const fs::path& description : descriptions) {
    std::ifstream in(description);
    const nlohmann::json form = nlohmann::json::parse(in);
    // Has to come before the lookup below: on a const json, operator[] with a missing key is
    // undefined behaviour.
    if (!form.contains("engine")) continue;
    // Only the stem names the seed, so of two descriptions with the same stem the later one in the
    // list is kept.
    Save(folder / (description.stem().string() + ".stream"),
         trelm::writer::PackEngine(form["engine"], "engine"));
  }
}

// Looks at the folder itself, not at its subfolders, and takes the extension ".json" in exactly
// this case.
std::vector<fs::path> JsonFiles(const char* folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == ".json") files.push_back(entry.path());
  }
  // A directory iterator gives no particular order; sorting makes the seeds come out in the same
  // order on each run.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

// The folders are positional: examples can be given only after fixtures. With the corpus folder
// alone, just the built-in seeds are written.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <corpus dir> [<fixtures dir>]\n", argv[0]);
    return 2;
  }
  const fs::path corpus(argv[1]);
  // The names become file names in both region corpora. The "fixture-" prefix below keeps them
  // apart: a fixture smallest.json gives fixture-smallest.rgn and leaves smallest.rgn alone.
  std::vector<std::pair<std::string, RegionStreams>> regions = {
      {"hardening-rich", trelm::hardening::RichRegionStreams()},
      {"many-objects", trelm::hardening::ManyObjectsStreams(40, 3)},
      {"smallest", SmallestRegion()}};
  std::vector<fs::path> descriptions;
  if (argc > 2) {
    const std::vector<fs::path> fixtures = JsonFiles(argv[2]);
    // Copied before any packing, so a fixture that PackRegion refuses is still looked at for its
    // engine part.
    descriptions = fixtures;
    for (const fs::path& fixture : fixtures) {
      std::ifstream in(fixture);
      // A fixture that cannot be parsed or packed costs only its own region seed: the exception
      // leaves before anything is appended to regions.
      try {
        regions.emplace_back("fixture-" + fixture.stem().string(),
                             trelm::writer::PackRegion(nlohmann::json::parse(in)));
      } catch (const std::exception& e) {
        std::fprintf(stderr, "skipped %s: %s\n", fixture.string().c_str(), e.what());
      }
    }
  }
  for (const auto& [name, streams] : regions) {
    const std::vector<std::uint8_t> file = trelm::writer::SerializeRegionFile(streams);
    // Seeds stay small: the fuzzer mutates them, and large ones only slow it down.
    if (file.size() > kMaxSeedBytes) continue;
    // Both corpora get the region under the same stem, once as the whole file and once as its bare
    // streams.
    Save(corpus / "fuzz-load" / (name + ".rgn"), file);
    Save(corpus / "fuzz-records" / (name + ".streams"), AsRecordsInput(streams));
  }
  Save(corpus / "fuzz-records" / "nested-records.chunks", NestedRecordsInput());
  SaveTextSeeds(corpus / "fuzz-text");
  SaveImageSeeds(corpus / "fuzz-images");
  if (argc > 3) {
    const std::vector<fs::path> examples = JsonFiles(argv[3]);
    // Examples add engine data only, as the region seeds are already written. Coming after the
    // fixtures, an example replaces the stream of a fixture with the same stem.
    descriptions.insert(descriptions.end(), examples.begin(), examples.end());
  }
  SaveEngineDataSeeds(corpus / "fuzz-engine-data", descriptions);
  return 0;
}
