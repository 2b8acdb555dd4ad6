// The fixtures of tests/fixtures: each packs, survives the trip through a region file and the
// compound file reader, and frames its records consistently; the minimal one gives exactly the
// smallest loadable region, the rich one holds every kind of element.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include <nlohmann/json.hpp>

#include "platform/cfb/compound_file.h"
#include "tools/writer/record_builder.h"
#include "tools/writer/region_writer.h"

namespace {

using trelm::writer::Bytes;
using trelm::writer::RecordBuilder;
using trelm::writer::RegionStreams;

std::filesystem::path FixtureDir() {
  const char* source = std::getenv("TRELM_SOURCE_DIR");
  return std::filesystem::path(source ? source : ".") / "tests" / "fixtures";
}

nlohmann::json LoadFixture(const std::string& name) {
  std::ifstream in(FixtureDir() / name, std::ios::binary);
  EXPECT_TRUE(in) << (FixtureDir() / name).string();
  return nlohmann::json::parse(in);
}

std::int32_t I32(const Bytes& b, std::size_t at) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(b[at]) | b[at + 1] << 8 |
                                   b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// Counts the records of a stream, descending into every container; a record that reaches past
// the end of its container is an error.
struct Census {
  std::map<std::int32_t, int> tags;
  std::map<std::int32_t, int> types;  // object types from the class records
  std::string error;
};

void Walk(const Bytes& b, std::size_t begin, std::size_t end, Census& c) {
  static const std::int32_t kContainers[] = {9000, 9201,  9301,  5101, 3201,
                                             3401, 10101, 10201, 10301};
  while (begin < end && c.error.empty()) {
    if (end - begin < 8) {
      c.error = "partial header at " + std::to_string(begin);
      return;
    }
    const std::int32_t tag = I32(b, begin);
    const std::int32_t length = I32(b, begin + 4);
    const std::size_t payload = begin + 8;
    if (length < 0 || static_cast<std::size_t>(length) > end - payload) {
      c.error = "record " + std::to_string(tag) + " overruns its container";
      return;
    }
    ++c.tags[tag];
    const std::size_t next = payload + static_cast<std::size_t>(length);
    if (tag == 9101) {
      if (length < 12 || I32(b, payload) != 9102) {
        c.error = "object record without a class record";
        return;
      }
      ++c.types[I32(b, payload + 8)];
      Walk(b, payload + 12, next, c);
    } else if (std::find(std::begin(kContainers), std::end(kContainers), tag) !=
               std::end(kContainers)) {
      Walk(b, payload, next, c);
    }
    begin = next;
  }
}

Census Count(const Bytes& stream) {
  Census c;
  Walk(stream, 0, stream.size(), c);
  return c;
}

TEST(Fixtures, EachSurvivesARegionFileAndFramesItsRecords) {
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(FixtureDir())) {
    if (entry.path().extension() != ".json") continue;
    ++seen;
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    const RegionStreams streams = trelm::writer::PackRegion(LoadFixture(name));
    std::unique_ptr<trelm::cfb::CompoundFile> file;
    const auto status =
        trelm::cfb::CompoundFile::Open(trelm::writer::SerializeRegionFile(streams), file);
    ASSERT_TRUE(status.ok()) << status.message;
    const std::pair<const char*, const Bytes*> four[] = {
        {"Region Storage/Region Window Stream", &streams.window},
        {"Region Storage/Region Stream", &streams.region},
        {"Region Storage/Manager Object Stream", &streams.objects},
        {"Region Storage/Manager Tree Stream", &streams.tree}};
    for (const auto& [path, bytes] : four) {
      Bytes read;
      EXPECT_TRUE(file->ReadStream(std::string_view(path), read).ok()) << path;
      EXPECT_EQ(read, *bytes) << path;
      EXPECT_EQ(Count(*bytes).error, "") << path;
    }
  }
  EXPECT_GE(seen, 2);
}

TEST(Fixtures, MinimalIsTheSmallestLoadableRegion) {
  const RegionStreams s = trelm::writer::PackRegion(LoadFixture("minimal.json"));
  EXPECT_TRUE(s.window.empty());
  EXPECT_EQ(s.region, RecordBuilder().Int(3007, 640).Int(3008, 480).bytes());
  const std::string signature = "Object List (c) Firm Velmark";
  EXPECT_EQ(s.objects, RecordBuilder()
                           .Header(9000, static_cast<std::int32_t>(8 + signature.size()))
                           .String(9001, signature)
                           .bytes());
  EXPECT_EQ(s.tree, RecordBuilder().Header(10101, 0).bytes());
}

TEST(Fixtures, RichHoldsEveryKindOfElement) {
  const RegionStreams s = trelm::writer::PackRegion(LoadFixture("rich.json"));
  const Census objects = Count(s.objects);
  ASSERT_EQ(objects.error, "");
  // Four text boxes, one of each shape, two vector lists.
  const std::map<std::int32_t, int> types = {{1, 4}, {2, 1}, {3, 1}, {4, 1}, {5, 1},
                                             {6, 1}, {7, 1}, {8, 1}, {9, 1}, {10, 2}};
  EXPECT_EQ(objects.types, types);
  EXPECT_GE(objects.tags.at(5101), 4);  // pages
  EXPECT_GE(objects.tags.at(3201), 5);  // paragraphs
  EXPECT_GE(objects.tags.at(3403), 3);  // code-page text records
  EXPECT_GE(objects.tags.at(3404), 3);  // wide text records
  EXPECT_EQ(objects.tags.at(9203), 2);  // vector ids
  EXPECT_GE(objects.tags.at(9301), 1);  // the second kind of data record

  const Census tree = Count(s.tree);
  ASSERT_EQ(tree.error, "");
  EXPECT_EQ(tree.tags.at(10101), 5);  // the root and four folders, one nested in another
  EXPECT_EQ(tree.tags.at(10201) + tree.tags.at(10301), 16);
  EXPECT_GE(tree.tags.at(10301), 1);
  EXPECT_FALSE(s.window.empty());
}

}  // namespace
