// Unpacking region files: packing the description again gives the same streams, byte for byte,
// for the fixtures and examples, for a table of damaged streams and for random record sequences;
// sound records come back in their natural forms, and only what those cannot write is raw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/cfb/compound_file.h"
#include "tools/writer/engine_json.h"
#include "tools/writer/record_builder.h"
#include "tools/writer/region_unpack.h"
#include "tools/writer/region_writer.h"

namespace {

using nlohmann::json;
using trelm::writer::Bytes;
using trelm::writer::RecordBuilder;
using trelm::writer::RegionStreams;

// Without TRELM_SOURCE_DIR the fixtures are looked up relative to the current directory, so the
// test then has to run from the source root.
std::filesystem::path SourceDir() {
  const char* source = std::getenv("TRELM_SOURCE_DIR");
  return std::filesystem::path(source ? source : ".");
}

// The streams of `streams` after a trip through a compound file.
RegionStreams ThroughFile(const RegionStreams& streams) {
  // Both sides of a comparison take this trip, so whatever writing and reading a file does to the
  // names, the list of omitted streams or the order of the extra streams happens to both alike.
  std::unique_ptr<trelm::cfb::CompoundFile> file;
  const auto status =
      trelm::cfb::CompoundFile::Open(trelm::writer::SerializeRegionFile(streams), file);
  EXPECT_TRUE(status.ok()) << status.message;
  return trelm::writer::ReadRegionStreams(*file);
}

// EXPECT keeps going, so one run shows every stream that differs. Only the count of extra streams
// is an ASSERT, because the loop after it indexes both lists by position. Order therefore matters
// as well as content.
void ExpectSameFile(const RegionStreams& a, const RegionStreams& b, const std::string& what) {
  EXPECT_EQ(a.window, b.window) << what;
  EXPECT_EQ(a.region, b.region) << what;
  EXPECT_EQ(a.objects, b.objects) << what;
  EXPECT_EQ(a.tree, b.tree) << what;
  EXPECT_EQ(a.omit, b.omit) << what;
  EXPECT_EQ(a.storageName, b.storageName) << what;
  EXPECT_EQ(a.extraStorages, b.extraStorages) << what;
  ASSERT_EQ(a.extraStreams.size(), b.extraStreams.size()) << what;
  for (std::size_t k = 0; k < a.extraStreams.size(); ++k) {
    EXPECT_EQ(a.extraStreams[k].path, b.extraStreams[k].path) << what;
    EXPECT_EQ(a.extraStreams[k].bytes, b.extraStreams[k].bytes) << what;
  }
}

// Unpacks the file of `streams`, packs the description into a file again and compares. Returns
// the description.
json RoundTrip(const RegionStreams& streams, const std::string& what) {
  const RegionStreams original = ThroughFile(streams);
  const trelm::writer::Unpacked unpacked = trelm::writer::UnpackStreams(original);
  // The message calls front() on the list, which is fine only because the macro evaluates it on
  // failure, when the list is known to hold something.
  EXPECT_TRUE(unpacked.rawFallbacks.empty())
      << what << ": natural decoding packed differently for " << unpacked.rawFallbacks.front();
  RegionStreams again;
  try {
    again = trelm::writer::PackRegion(unpacked.description);
  } catch (const std::exception& e) {
    // A description that cannot be packed is recorded as a failure instead of letting the
    // exception end the test, so the remaining cases of a table still run.
    ADD_FAILURE() << what << ": the description does not pack: " << e.what() << "\n"
                  << unpacked.description.dump(1);
    return unpacked.description;
  }
  ExpectSameFile(original, ThroughFile(again), what);
  // HasFailure() covers the whole running test, not just this call. After one failed case, each
  // later case of the same test prints its description too.
  if (::testing::Test::HasFailure()) std::cerr << unpacked.description.dump(1) << "\n";
  return unpacked.description;
}

// Whether the description holds a raw item anywhere.
bool HoldsRaw(const json& j) {
  // An object counts as raw when it has a "raw" key, or when "hex" is its only key; "hex" beside
  // other keys does not count by itself. Values under "extraStreams" are skipped at every level,
  // since bytes there do not mean that a record lacked its natural form.
  if (j.is_object()) {
    if (j.contains("raw") || (j.contains("hex") && j.size() == 1)) return true;
    for (const auto& [key, value] : j.items()) {
      if (key != "extraStreams" && HoldsRaw(value)) return true;
    }
  }
  if (j.is_array()) {
    for (const auto& v : j) {
      if (HoldsRaw(v)) return true;
    }
  }
  return false;
}

TEST(Unpack, FixturesAndExamplesComeBackWhole) {
  int count = 0;
  for (const char* dir : {"tests/fixtures", "examples"}) {
    for (const auto& entry : std::filesystem::directory_iterator(SourceDir() / dir)) {
      if (entry.path().extension() != ".json") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      const json description = json::parse(in);
      const json unpacked =
          RoundTrip(trelm::writer::PackRegion(description), entry.path().filename().string());
      // Sound files need no raw item: every record has its natural form.
      EXPECT_FALSE(HoldsRaw(unpacked)) << entry.path() << "\n" << unpacked.dump(1);
      ++count;
    }
  }
  // Guards against a pass with nothing tested, for example when the directories exist but hold no
  // .json files.
  EXPECT_GE(count, 4);
}

// Record helpers for the table.
RecordBuilder Sig() {
  return RecordBuilder().String(9001, trelm::writer::kObjectListSignature);
}
// `length` replaces the length declared in the 9000 header. Left out, the header declares the real
// size, so a damaged list differs from a sound one in that number alone.
Bytes ObjectList(const RecordBuilder& inner, std::optional<std::int32_t> length = std::nullopt) {
  RecordBuilder list = Sig();
  list.Bytes(inner.bytes());
  return RecordBuilder().Record(9000, list, length).bytes();
}
// An object record: class record, then `rest`.
RecordBuilder Object(std::int32_t type, const RecordBuilder& rest,
                     std::optional<std::int32_t> length = std::nullopt) {
  // The class record takes 12 bytes: an 8-byte header (tag and length) and a 4-byte type. An
  // object's declared length is therefore 12 plus the size of `rest`.
  RecordBuilder payload;
  payload.Header(9102, 4).I32(type).Bytes(rest.bytes());
  return RecordBuilder().Record(9101, payload, length);
}
// A text box whose one page holds one paragraph holding `strings` (string records).
RecordBuilder TextBox(const RecordBuilder& strings) {
  // Built from the inside out, because a record needs its finished payload: the strings go into
  // 3201, that into 5101, that into 9201, and that into the object. With WideText({'A', 0}) the
  // sizes are 26 for the string record, 50 for the paragraph's payload, 82 for the page's, 106 for
  // the data's and 150 for `rest`, so the object declares 162, the number a case in the table
  // looks for.
  RecordBuilder paragraph;
  paragraph.Int(3202, 12).Int(3203, 400).Bytes(strings.bytes());
  RecordBuilder page;
  page.Ints(5102, {0, 0, 0, 0}).Record(3201, paragraph);
  RecordBuilder data;
  data.Ints(5002, {0, 0}).Record(5101, page);
  RecordBuilder rest;
  rest.Int(9103, 1).Ints(9104, {0, 0, 10, 10}).Record(9201, data);
  return Object(1, rest);
}
RecordBuilder WideText(const Bytes& text) {
  // Takes bytes and not a UTF-16 string, so that a case can pass an odd number of them or half of
  // a surrogate pair. Two 32-bit values stand ahead of the text.
  RecordBuilder t;
  t.I32(0).I32(0).Bytes(text);
  return RecordBuilder().Record(3401, RecordBuilder().Record(3404, t));
}
Bytes Tree(const RecordBuilder& inner, std::optional<std::int32_t> length = std::nullopt) {
  return RecordBuilder().Record(10101, inner, length).bytes();
}

// One case of the table. `make` changes streams packed from an empty description, so a stream it
// leaves alone stays as PackRegion wrote it. `expect` is searched for in the compact dump, where
// the JSON library sorts keys by name and puts no spaces, so a new fragment has to be written that
// way.
struct Damaged {
  const char* name;
  std::function<void(RegionStreams&)> make;
  const char* expect;  // a piece of the description that shows the natural decoding, or ""
};

const Damaged kDamaged[] = {
    {"window: partial header at the end",
     [](RegionStreams& s) { s.window = RecordBuilder().String(3002, "W").I32(7).bytes(); },
     R"("string":"W")"},
    {"window: block record of length 0 followed by its 16 bytes",
     [](RegionStreams& s) {
       // The 16 bytes lie outside the record, which declares none. Read as a header, they give a
       // tag and a length of 0xABABABAB, which is negative as a signed 32-bit number.
       s.window = RecordBuilder().Header(3003, 0).Bytes(Bytes(16, 0xAB)).bytes();
     },
     R"("block":"")"},
    {"window: string cut short by the end of the stream",
     [](RegionStreams& s) { s.window = RecordBuilder().Header(3002, 20).Ansi("abc").bytes(); },
     R"("length":20,"string":"abc")"},
    {"window: negative length, then a record",
     [](RegionStreams& s) { s.window = RecordBuilder().Header(77, -5).String(3002, "x").bytes(); },
     R"("length":-5)"},
    {"region: width of 8 bytes, duplicate and unordered tags",
     [](RegionStreams& s) {
       // The first 3007 has 8 bytes where the later one has 4, and 3004 has only 2. The fragment
       // wants the height as an object of its own, not merged with a width from either side.
       s.region = RecordBuilder()
                      .Ints(3007, {640, 1})
                      .Int(3008, 480)
                      .Int(3007, 320)
                      .Record(3004, RecordBuilder().U16(1))
                      .bytes();
     },
     R"({"height":480})"},
    {"region: every byte of the code page in the effect file name",
     [](RegionStreams& s) {
       Bytes all;
       // The counter is an int because an 8-bit one would wrap from 255 to 0 and never reach 256.
       // Byte 0 is left out.
       for (int b = 1; b < 256; ++b) all.push_back(static_cast<std::uint8_t>(b));
       s.region = RecordBuilder().Record(3006, all).bytes();
     },
     R"("effectFile")"},
    {"objects: no 9000 record",
     [](RegionStreams& s) { s.objects = RecordBuilder().Int(1, 2).bytes(); }, ""},
    {"objects: records before the list, bytes after it",
     [](RegionStreams& s) {
       RecordBuilder b;
       // This 9000 header has a negative length and stands before the real list, so stopping at
       // the first 9000 tag is not enough to find it. The four bytes of "tail" are shorter than a
       // header.
       b.Int(5, 5).Header(9000, -1);
       b.Bytes(ObjectList(RecordBuilder()));
       b.Ansi("tail");
       s.objects = b.bytes();
     },
     R"("before")"},
    {"objects: the list's length reaches past the stream",
     [](RegionStreams& s) {
       s.objects = ObjectList(TextBox(WideText({'A', 0})), 5000);
     },
     R"("length":5000)"},
    {"objects: the list's length ends inside an object",
     [](RegionStreams& s) {
       // The list declares 60 bytes while the object inside it declares 162. The fragment shows
       // that the object is still decoded and keeps its own length.
       s.objects = ObjectList(TextBox(WideText({'A', 0})), 60);
     },
     R"("length":162,"type":"textbox")"},
    {"objects: another signature, and a signature record cut short",
     [](RegionStreams& s) {
       s.objects =
           RecordBuilder().Record(9000, RecordBuilder().String(9001, "object list")).bytes();
     },
     R"("signature":"object list")"},
    {"objects: list without signature",
     [](RegionStreams& s) {
       s.objects = RecordBuilder().Record(9000, Object(2, RecordBuilder().Int(9103, 4))).bytes();
     },
     R"("signature":null)"},
    {"objects: class record too short, unknown type, odd class record",
     [](RegionStreams& s) {
       RecordBuilder objects;
       // Three broken objects: a payload that ends after the class record's header, with no type
       // value; type 42; and a class record with tag 9999 that declares 8 bytes but has 4. The
       // last still holds type 3, which the fragment shows as "roundRect" next to the odd tag and
       // length.
       objects.Record(9101, RecordBuilder().I32(9102).I32(4));
       objects.Bytes(Object(42, RecordBuilder().Int(9103, 9)).bytes());
       RecordBuilder odd;
       odd.Header(9999, 8).I32(3);
       objects.Record(9101, odd);
       s.objects = ObjectList(objects);
     },
     R"("classLength":8,"classTag":9999,"type":"roundRect")"},
    {"objects: id of 8 bytes, rectangle before id, data before rectangle",
     [](RegionStreams& s) {
       RecordBuilder objects;
       objects.Bytes(Object(2, RecordBuilder().Ints(9103, {1, 2}).Int(9202, 1)).bytes());
       objects.Bytes(Object(3, RecordBuilder().Ints(9104, {0, 0, 1, 1}).Int(9103, 2)).bytes());
       // The third object has its values in the usual order and lacks only the rectangle. The
       // fragment includes both braces, so it matches only if the object comes back with these
       // three keys and nothing else.
       objects.Bytes(
           Object(4, RecordBuilder().Int(9103, 3).Record(9201, RecordBuilder().Int(9202, 5)))
               .bytes());
       s.objects = ObjectList(objects);
     },
     R"({"drawId":5,"id":3,"type":"square"})"},
    {"objects: empty data record, two data records, 9301",
     [](RegionStreams& s) {
       RecordBuilder objects;
       objects.Bytes(Object(2, RecordBuilder().Int(9103, 1).Record(9201, RecordBuilder())).bytes());
       objects.Bytes(Object(2, RecordBuilder()
                                   .Int(9103, 2)
                                   .Record(9201, RecordBuilder().Int(9202, 1))
                                   .Record(9301, RecordBuilder().Int(9203, 2)))
                         .bytes());
       s.objects = ObjectList(objects);
     },
     R"("tag":9301)"},
    {"objects: data values out of order, 5002 of 12 bytes, unknown tag inside",
     [](RegionStreams& s) {
       RecordBuilder data;
       // 9203 comes before 9202, and 5002 has three values where TextBox writes two. The fragment
       // wants the 9203 value in an item of its own, which is what keeps the order.
       data.Int(9203, 1).Int(9202, 2).Ints(5002, {1, 2, 3}).Int(777, 0);
       s.objects = ObjectList(Object(10, RecordBuilder().Int(9103, 1).Record(9201, data)));
     },
     R"({"vectorId":1})"},
    {"objects: wide texts with a lone surrogate and an odd byte, code page cells with high bytes",
     [](RegionStreams& s) {
       RecordBuilder strings;
       // The bytes 00 D8 are the UTF-16 unit D800, a high surrogate, and the 'a' after it does not
       // complete the pair. The next text has three bytes, so half a unit is left over. Of the two
       // 3403 cells, 0x141 does not fit in one byte, while 0xE9 does and comes back as "é".
       strings.Bytes(WideText({0x00, 0xD8, 'a', 0}).bytes());
       strings.Bytes(WideText({'a', 0, 'b'}).bytes());
       strings.Record(3401, RecordBuilder().Record(3403, RecordBuilder().I32(0).I32(0).U16(0x141)));
       strings.Record(3401, RecordBuilder().Record(3403, RecordBuilder().I32(5).I32(6).U16(0xE9)));
       s.objects = ObjectList(TextBox(strings));
     },
     R"("codepage":"é","id":5,"param":6)"},
    {"objects: strings of several records, none, and a text record too short",
     [](RegionStreams& s) {
       RecordBuilder two;
       // One string record with two texts, then one with none, then a text of 4 bytes where 8
       // should precede the characters. In the fragment the values that are 0 do not appear: the
       // first text has neither "id" nor "param", the second only "id".
       two.Record(3404, RecordBuilder().I32(0).I32(0).Utf16(u"a"));
       two.Record(3403, RecordBuilder().I32(1).I32(0).U16('b'));
       RecordBuilder strings;
       strings.Record(3401, two).Record(3401, RecordBuilder());
       strings.Record(3401, RecordBuilder().Record(3404, RecordBuilder().I32(0)));
       s.objects = ObjectList(TextBox(strings));
     },
     R"("records":[{"wide":"a"},{"codepage":"b","id":1}])"},
    {"objects: string record whose length is cut by its paragraph",
     [](RegionStreams& s) {
       RecordBuilder paragraph;
       // Written as bare headers so that the lengths can disagree: 3401 declares 100 bytes, but
       // only 20 follow before the paragraph ends, namely the 3404 header of 8 and its payload of
       // 12.
       paragraph.Int(3202, 12).Header(3401, 100).Header(3404, 12).I32(0).I32(0).Utf16(u"ab");
       RecordBuilder page;
       page.Record(3201, paragraph);
       s.objects =
           ObjectList(Object(1, RecordBuilder().Record(9201, RecordBuilder().Record(5101, page))));
     },
     R"("stringLength":100)"},
    {"objects: paragraph values repeated and after strings, page values twice",
     [](RegionStreams& s) {
       RecordBuilder paragraph;
       paragraph.Int(3203, 1).Int(3202, 2).Bytes(WideText({'z', 0}).bytes()).Int(3204, 3);
       paragraph.Ints(3205, {1, 2});
       RecordBuilder page;
       page.Record(3201, paragraph).Ints(5102, {1, 2, 3, 4}).Ints(5102, {5, 6, 7, 8});
       s.objects =
           ObjectList(Object(1, RecordBuilder().Record(9201, RecordBuilder().Record(5101, page))));
     },
     R"({"value3203":1})"},
    {"tree: records before the root, name of odd length, unknown record, bytes after",
     [](RegionStreams& s) {
       RecordBuilder root;
       // The name has three bytes, which is no whole number of UTF-16 units. Around the root stand
       // a record before it and a single byte after it, too short for a header.
       root.Record(10102, RecordBuilder().Ansi("abc")).Int(10103, 1).Int(4444, 4);
       RecordBuilder b;
       b.Int(1, 1).Record(10101, root).Ansi("x");
       s.tree = b.bytes();
     },
     R"("rootFlags":1)"},
    {"tree: folder with name after children, references of both kinds, one without object",
     [](RegionStreams& s) {
       RecordBuilder ref;
       ref.String(10202, "Ref").Int(10203, 1).Int(10204, 7);
       RecordBuilder folder;
       // The folder's name follows its first child, and the 10301 record holds only the 10203
       // value. The fragment shows that record as a "ref" that carries its own tag, to tell it
       // from the 10201 kind.
       folder.Record(10201, ref).String(10102, "Late").Record(10301, RecordBuilder().Int(10203, 1));
       RecordBuilder root;
       root.Record(10102, RecordBuilder().Utf16(u"Root")).Record(10101, folder);
       root.Record(10201, RecordBuilder().Int(10204, 1).String(10202, "Backwards"));
       s.tree = Tree(root);
     },
     R"({"flags":1,"kind":"ref","tag":10301})"},
    {"tree: root length past the stream, group cut short",
     [](RegionStreams& s) {
       // Three open headers, each declaring more than is left: 300, 40 and 3 bytes, with two bytes
       // of name at the end.
       s.tree =
           RecordBuilder().Header(10101, 300).Header(10201, 40).Header(10202, 3).Ansi("ab").bytes();
     },
     R"("length":300)"},
    {"tree: folders nested far deeper than any region",
     [](RegionStreams& s) {
       RecordBuilder inner;
       inner.Int(10103, 1);
       for (int k = 0; k < 200; ++k) {
         // Each turn wraps the bytes so far in one more 10101 record, which adds a header of 8.
         // The 12 bytes of the start grow to 12 + 200 * 8 = 1612, and Tree() adds the outermost
         // level.
         RecordBuilder outer;
         outer.Record(10101, inner);
         inner = outer;
       }
       s.tree = Tree(inner);
     },
     R"("children")"},
    {"engine: its stream in the JSON form",
     [](RegionStreams& s) {
       s.extraStreams = {
           {trelm::writer::kEngineStreamPath,
            trelm::writer::PackEngine(
                json::parse(R"({"shapeStyles": [{"drawId": 1, "fill": "0xFF00FF00"}]})"),
                "engine")}};
     },
     R"("engine":{"shapeStyles":[{"drawId":1,"fill":"0xFF00FF00"}]})"},
    {"engine: a stream the JSON form cannot write stays bytes",
     [](RegionStreams& s) {
       // Nothing is expected in the engine's JSON form here: the fragment is the stream's path, as
       // an extra stream kept in bytes has it.
       s.extraStreams = {
           {trelm::writer::kEngineStreamPath,
            RecordBuilder().Record(7000, RecordBuilder().Int(7001, 2).Int(7999, 1)).bytes()}};
     },
     R"("path":"Engine Storage/Engine Stream")"},
    {"file: streams in the root, one missing, extra storages and streams",
     [](RegionStreams& s) {
       s.storageName = "";
       s.omit = {trelm::writer::kManagerTreeStream};
       s.extraStorages = {"Empty", "Deep/Er"};
       // The sizes fall on both sides of the compound format's 4096-byte limit for small streams:
       // 3 and 0 bytes below it, 5000 above. "Deep" holds both a stream and an empty storage.
       s.extraStreams = {
           {"Other/Region Stream", {1, 2, 3}}, {"Deep/Data", Bytes(5000, 7)}, {"Nothing", {}}};
     },
     R"("storage":"")"},
};

TEST(Unpack, DamagedStreamsComeBackByteForByte) {
  for (const Damaged& c : kDamaged) {
    RegionStreams streams = trelm::writer::PackRegion(json::object());
    c.make(streams);
    const json d = RoundTrip(streams, c.name);
    // A case without a fragment checks the round trip alone.
    if (*c.expect) {
      EXPECT_NE(d.dump().find(c.expect), std::string::npos)
          << c.name << ": expected " << c.expect << " in\n"
          << d.dump();
    }
  }
}

// Random record sequences: the tags the streams use (so that the natural forms are tried at every
// level) and others, lengths mostly right and sometimes wrong, payloads cut short. The generator
// uses the engine's raw output only, so the sequences are the same on every platform.
class RandomRecords {
 public:
  explicit RandomRecords(std::uint32_t seed) : m_random(seed) {}

  Bytes Stream(int depth) {
    RecordBuilder b;
    const int count = static_cast<int>(Below(5));
    for (int k = 0; k < count; ++k) Record(b, depth);
    // At most 7 bytes, one less than a header, so this tail cannot form a whole header by itself.
    if (Below(8) == 0) b.Bytes(Payload(Below(8)));  // partial header or trailing bytes
    return b.bytes();
  }

 private:
  // Gives 0 to n - 1; n must not be 0.
  std::uint32_t Below(std::uint32_t n) { return static_cast<std::uint32_t>(m_random() % n); }

  Bytes Payload(std::uint32_t size) {
    Bytes p;
    for (std::uint32_t k = 0; k < size; ++k) {
      // Mostly small values, so that text and values look like text and values.
      p.push_back(static_cast<std::uint8_t>(Below(4) ? Below(3) * 0x41 : Below(256)));
    }
    return p;
  }

  // Writes one record in three choices: a tag, a payload that suits the tag, and the length to
  // declare. Tags that hold records get one from Stream(), which calls back here one level deeper.
  // From depth 5 on they get plain bytes instead, which ends the recursion.
  void Record(RecordBuilder& b, int depth) {
    static const std::int32_t kTags[] = {
        3002, 3003,  3004,  3006,  3007,  3008,  3009,  3201,  3202,  3203, 3204, 3205, 3206, 3401,
        3403, 3404,  5002,  5101,  5102,  9000,  9001,  9101,  9102,  9103, 9104, 9201, 9202, 9203,
        9301, 10101, 10102, 10103, 10201, 10202, 10203, 10204, 10301, 1,    0,    -1};
    static const std::int32_t kContainers[] = {3201, 3401, 5101, 9000, 9201, 9301, 10101, 10201};
    const std::int32_t tag = kTags[Below(std::size(kTags))];
    Bytes payload;
    const bool container =
        std::find(std::begin(kContainers), std::end(kContainers), tag) != std::end(kContainers);
    if (tag == 9101) {
      // The class record first, as objects have it.
      RecordBuilder o;
      // Five times in six the tag is the usual 9102, and likewise the length the usual 4. Type
      // values run from 0 to 11.
      o.Header(Below(6) ? 9102 : 9000, Below(6) ? 4 : 0).I32(static_cast<std::int32_t>(Below(12)));
      if (depth < 5) o.Bytes(Stream(depth + 1));
      payload = o.bytes();
    } else if (container && depth < 5) {
      payload = Stream(depth + 1);
    } else if (tag == 3404 || tag == 3403) {
      // Eight bytes for the two leading values, then up to five 16-bit characters, and one time in
      // six an odd byte more.
      payload = Payload(8 + 2 * Below(6) + (Below(6) == 0));
    } else {
      const std::uint32_t sizes[] = {4, 4, 8, 12, 16, 0, 3};
      payload = Payload(sizes[Below(std::size(sizes))]);
    }
    std::optional<std::int32_t> length;
    // Two cases in ten may declare a wrong length: up to 19 too many, or up to 8 too few. An
    // offset of 0 leaves it right, and an empty payload can end up with a negative length, down to
    // -8.
    switch (Below(10)) {
      case 0:
        length = static_cast<std::int32_t>(payload.size()) + static_cast<std::int32_t>(Below(20));
        break;
      case 1:
        length = static_cast<std::int32_t>(payload.size()) - static_cast<std::int32_t>(Below(9));
        break;
      default:
        break;
    }
    b.Record(tag, payload, length);
  }

  std::mt19937 m_random;
};

TEST(Unpack, RandomRecordSequencesComeBackByteForByte) {
  RandomRecords random(20261222);
  for (int round = 0; round < 1000; ++round) {
    RegionStreams streams;
    streams.window = random.Stream(0);
    streams.region = random.Stream(0);
    // The object list and the tree inside their containers, so that the deep forms are reached.
    streams.objects = RecordBuilder().Record(9000, RecordBuilder().Bytes(random.Stream(0))).bytes();
    streams.tree = RecordBuilder().Record(10101, RecordBuilder().Bytes(random.Stream(0))).bytes();
    RecordBuilder sig = Sig();
    // Odd rounds replace the list with one that begins with the signature record. The list made
    // above is then dropped, but its random numbers are used up; building it only in even rounds
    // would change every sequence after it.
    if (round % 2) {
      sig.Bytes(random.Stream(0));
      streams.objects = RecordBuilder().Record(9000, sig).bytes();
    }
    RoundTrip(streams, "round " + std::to_string(round));
    // The failure state lasts until the test ends, so going on would print the description of
    // every later round.
    if (::testing::Test::HasFailure()) break;
  }
}

}  // namespace
