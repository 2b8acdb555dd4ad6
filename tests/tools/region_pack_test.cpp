// PackRegion: JSON snippets against the record bytes built by hand with RecordBuilder, the
// malformed forms, and descriptions that must be refused.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tools/writer/record_builder.h"
#include "tools/writer/region_writer.h"

namespace {

using nlohmann::json;
using trelm::writer::Bytes;
using trelm::writer::PackRegion;
using trelm::writer::RecordBuilder;
using trelm::writer::RegionStreams;

// Feeds JSON snippets to PackRegion and compares one of the four resulting streams with bytes
// built by hand through RecordBuilder. Helpers build the parts that many cases share, the object
// list's container and the class record, so a case spells out only what it is about. PackCases
// holds the table, which a single test runs by picking the stream a case names and comparing both
// sides as hex text. Two more tests cover the keys that shape the file around the streams and the
// descriptions that must throw.
enum class Which { Window, Region, Objects, Tree };

// Returns a reference into s, so s must outlive its use.
const Bytes& Pick(const RegionStreams& s, Which w) {
  switch (w) {
    case Which::Window:
      return s.window;
    case Which::Region:
      return s.region;
    case Which::Objects:
      return s.objects;
    case Which::Tree:
      return s.tree;
  }
  // Every enumerator returns inside the switch. This line only gives the function a result on its
  // last path.
  return s.tree;
}

// Bytes are compared as text so that a failure can be read against the records: a gap after every
// four bytes sets 32-bit values apart, and five bytes 1 to 5 print as "01020304 05".
std::string HexOf(const Bytes& b) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t k = 0; k < b.size(); ++k) {
    // The test of k keeps a space from leading the text.
    if (k && k % 4 == 0) out += ' ';
    out += kDigits[b[k] >> 4];
    out += kDigits[b[k] & 15];
  }
  return out;
}

// Must equal the signature PackRegion writes by default, as every case using ObjectList depends on
// it.
const std::string kSignature = "Object List (c) Firm Velmark";

// The object stream around the given object records: container, signature, objects.
Bytes ObjectList(const RecordBuilder& objects) {
  // The contents are built first, because the container's header carries their length.
  RecordBuilder list;
  list.String(9001, kSignature).Bytes(objects.bytes());
  return RecordBuilder().Record(9000, list).bytes();
}

// The tag, a length of 4 and the type, 12 bytes in all. Callers copy it into a new builder and
// append the object's other records, since the class record comes first in an object.
RecordBuilder ClassRecord(std::int32_t type) {
  return RecordBuilder().I32(9102).I32(4).I32(type);
}

// Only the stream named here is compared; what a snippet does to the other three goes unchecked.
struct PackCase {
  const char* name;
  const char* description;
  Which stream;
  Bytes expected;
};

std::vector<PackCase> PackCases() {
  Bytes block;
  // Multiples of 17 repeat a hex digit, 0x00, 0x11 and so on up to 15 * 17 = 0xff, which matches
  // the digits in the first description.
  for (int k = 0; k < 16; ++k) block.push_back(static_cast<std::uint8_t>(k * 17));
  std::vector<PackCase> cases;
  // The string is written before the block although the description has them the other way round.
  // A parsed JSON object does not keep the order of its keys, so the order must come from the
  // writer.
  cases.push_back({"window records in fixed order",
                   R"({"window": {"block": "00112233445566778899aabbccddeeff", "string": "Main"}})",
                   Which::Window,
                   RecordBuilder().String(3002, "Main").Record(3002 + 1, block).bytes()});
  // An array does keep its order, and repeats are allowed. A "length" changes only the header: the
  // second string claims 5 bytes and has one. Bare hex gets no header, and 0x0c0b is stored low
  // byte first as 0b 0c.
  cases.push_back({"window array keeps order, repeats and length overrides",
                   R"({"window": [{"string": "b"}, {"string": "a", "length": 5},
                                  {"block": [1, 2]}, {"hex": "0b0c"}]})",
                   Which::Window,
                   RecordBuilder()
                       .String(3002, "b")
                       .Record(3002, RecordBuilder().Ansi("a"), 5)
                       .Record(3003, Bytes{1, 2})
                       .U16(0x0c0b)
                       .bytes()});
  // Values may be given as signed or unsigned 32 bits: 4294967295 and -1 are the same four bytes.
  // The records follow the order of their tags, whatever the order of the keys, and é is the
  // single byte E9.
  cases.push_back({"region values",
                   R"({"region": {"effectMode": 4294967295, "width": -1, "height": 480,
                                  "backgroundColor": "0xFF102030", "effectFile": "fx\\é.eff"}})",
                   Which::Region,
                   RecordBuilder()
                       .U32(3004)
                       .U32(4)
                       .U32(0xFF102030)
                       .Record(3006, RecordBuilder().Ansi("fx\\\xE9.eff"))
                       .Int(3007, -1)
                       .Int(3008, 480)
                       .Int(3009, -1)
                       .bytes()});
  // The record has 8 bytes of header and 4 of value. Cutting 3 from the end leaves 9, while the
  // header still says 4.
  cases.push_back({"region truncated", R"({"region": {"width": 7, "truncate": 3}})", Which::Region,
                   RecordBuilder().Int(3007, 7).Truncate(3).bytes()});
  // With nothing described, the stream still has its container and signature.
  cases.push_back({"default object stream", R"({})", Which::Objects, ObjectList(RecordBuilder())});
  cases.push_back({"default tree", R"({})", Which::Tree, RecordBuilder().Header(10101, 0).bytes()});
  // A drawId given directly on the object is wrapped in a 9201 data record, after the id and the
  // rectangle.
  cases.push_back(
      {"shape",
       R"({"objects": {"objects": [{"type": "rect", "id": 3, "rect": [0, 1, 10, 11],
                                               "drawId": 5}]}})",
       Which::Objects,
       ObjectList(RecordBuilder().Record(9101, RecordBuilder(ClassRecord(2))
                                                   .Int(9103, 3)
                                                   .Ints(9104, {0, 1, 10, 11})
                                                   .Record(9201, RecordBuilder().Int(9202, 5))))});
  // "dataTag" changes the tag of the data record from 9201 to 9301. An object given only a type
  // gets its class record and nothing else, not even an empty data record.
  cases.push_back(
      {"vector list in a 9301 record, type by number 11, no data",
       R"({"objects": {"objects": [
                         {"type": "vectorList", "drawId": 9, "vectorId": 70, "dataTag": 9301},
                         {"type": 11}]}})",
       Which::Objects,
       ObjectList(RecordBuilder()
                      .Record(9101, RecordBuilder(ClassRecord(10))
                                        .Record(9301, RecordBuilder().Int(9202, 9).Int(9203, 70)))
                      .Record(9101, ClassRecord(11)))});
  {
    // Built from the inside out.
    const auto text = [](std::int32_t id, std::int32_t param) {
      // Both kinds of text record start with these two numbers, which are 0 when the description
      // does not give them.
      return RecordBuilder().I32(id).I32(param);
    };
    const RecordBuilder hi = RecordBuilder().Record(3404, text(0, 0).Utf16(u"Hi"));
    // Each code-page character takes 16 bits, so "€é" becomes 80 00 E9 00: the Windows-1252 codes
    // and not the Unicode ones.
    const RecordBuilder euro = RecordBuilder().Record(3403, text(7, -2).U16(0x80).U16(0xE9));
    // One string may hold several text records of both kinds. The second has 4 + 4 + 2 = 10 bytes,
    // and its header claims 11.
    const RecordBuilder xy =
        RecordBuilder().Record(3403, text(0, 0).U16('x')).Record(3404, text(9, 0).Utf16(u"y"), 11);
    // The description lists these keys in another order; the records go by tag, with the strings
    // last.
    const RecordBuilder first = RecordBuilder()
                                    .Int(3202, 12)
                                    .Int(3203, 400)
                                    .Int(3204, 3)
                                    .Ints(3205, {4, 5, 6})
                                    .Ints(3206, {7, 8, 9})
                                    .Record(3401, hi);
    // No values are given for this paragraph, so none are written: absent keys do not turn into
    // zeros.
    const RecordBuilder second = RecordBuilder().Record(3401, euro).Record(3401, xy);
    const RecordBuilder page =
        RecordBuilder().Ints(5102, {5, 6, 7, 8}).Record(3201, first).Record(3201, second);
    // The second page is an empty object in the description and becomes a header with length 0,
    // not a page left out.
    const RecordBuilder data =
        RecordBuilder().Ints(5002, {1, 2}).Record(5101, page).Header(5101, 0);
    cases.push_back(
        {"text box content",
         R"({"objects": {"objects": [{"type": "textbox", "values5002": [1, 2], "pages": [
               {"values5102": [5, 6, 7, 8], "paragraphs": [
                 {"strings": ["Hi"], "triple3206": [7, 8, 9], "value3202": 12,
                  "value3203": 400, "value3204": 3, "triple3205": [4, 5, 6]},
                 {"strings": [{"codepage": "€é", "id": 7, "param": -2},
                              {"records": [{"codepage": "x"},
                                           {"wide": "y", "id": 9, "length": 11}]}]}]},
               {}]}]}})",
         Which::Objects,
         ObjectList(
             RecordBuilder().Record(9101, RecordBuilder(ClassRecord(1)).Record(9201, data)))});
  }
  // With "records" the order is the one given, so the rectangle precedes the id and the id may
  // repeat. False lengths stay in their own headers and do not spread: the 9201 record counts what
  // is really inside, 8 + 4 bytes for the 9202 record that claims 0 and one for ff, 13 in all.
  cases.push_back({"object records in order, with overrides and raw records",
                   R"({"objects": {"length": 3, "objects": [
                         {"type": "square", "classLength": 99, "length": 1000, "records": [
                           {"rect": [1, 2, 3, 4]}, {"id": 5, "length": 8}, {"id": 6},
                           {"data": {"records": [{"drawId": 1, "length": 0}, {"hex": "ff"}]}},
                           {"raw": {"tag": 4242, "int32": [1]}}]},
                         {"raw": {"tag": 9101, "length": 0}},
                         {"raw": {"tag": 9101, "length": 64, "hex": "4e23"}}]}})",
                   Which::Objects,
                   RecordBuilder()
                       .Header(9000, 3)
                       .String(9001, kSignature)
                       .Record(9101,
                               RecordBuilder()
                                   .I32(9102)
                                   .I32(99)
                                   .I32(4)
                                   .Ints(9104, {1, 2, 3, 4})
                                   .Record(9103, RecordBuilder().I32(5), 8)
                                   .Int(9103, 6)
                                   .Record(9201, RecordBuilder()
                                                     .Record(9202, RecordBuilder().I32(1), 0)
                                                     .Bytes(Bytes{0xff}))
                                   .Int(4242, 1),
                               1000)
                       .Header(9101, 0)
                       .Header(9101, 64)
                       .Bytes(Bytes{0x4e, 0x23})
                       .bytes()});
  // A null signature drops the default 9001 record, which lets a raw one with other text take its
  // place. "before" and "after" stand outside the container and do not count in its length.
  cases.push_back({"records before and after the container, signature replaced",
                   R"({"objects": {"before": [{"raw": {"tag": 1, "ansi": "ab"}}],
                                   "signature": null,
                                   "objects": [{"raw": {"tag": 9001, "ansi": "object list"}}],
                                   "after": [{"hex": "0102"}]}})",
                   Which::Objects,
                   RecordBuilder()
                       .String(1, "ab")
                       .Record(9000, RecordBuilder().String(9001, "object list"))
                       .U16(0x0201)
                       .bytes()});
  // An entry with children is a folder and one with an objectId is a reference; with neither,
  // "kind" must decide. Plain ASCII names take one byte a character, but the ö makes the whole
  // name UTF-16, though Windows-1252 has that letter.
  cases.push_back(
      {"tree",
       R"({"tree": {"rootFlags": 3, "rootName": "Rö", "groups": [
                         {"name": "F", "flags": 1, "children": [
                           {"name": "T", "flags": 1, "objectId": 7, "tag": 10301},
                           {"kind": "folder"}]},
                         {"kind": "ref", "name": "N"},
                         {"kind": "ref", "records": [{"objectId": 1, "length": 8}, {"name": "x"}]}]}})",
       Which::Tree,
       RecordBuilder()
           .Record(
               10101,
               RecordBuilder()
                   .Record(10102, RecordBuilder().Utf16(u"R\u00f6"))
                   .Int(10103, 3)
                   .Record(
                       10101,
                       RecordBuilder()
                           .String(10102, "F")
                           .Int(10103, 1)
                           .Record(10301,
                                   RecordBuilder().String(10202, "T").Int(10203, 1).Int(10204, 7))
                           .Header(10101, 0))
                   .Record(10201, RecordBuilder().String(10202, "N"))
                   .Record(
                       10201,
                       RecordBuilder().Record(10204, RecordBuilder().I32(1), 8).String(10202, "x")))
           .bytes()});
  // The root follows whatever "before" holds, and its header claims 100 bytes although none come
  // after it.
  cases.push_back({"tree stream not starting with the root",
                   R"({"tree": {"before": [{"raw": {"tag": 10201, "length": 4, "hex": "00000000"}}],
                               "length": 100}})",
                   Which::Tree,
                   RecordBuilder().Header(10201, 4).I32(0).Header(10101, 100).bytes()});
  return cases;
}

TEST(PackRegion, WritesTheRecordsOfEachForm) {
  for (const PackCase& c : PackCases()) {
    // The hex alone does not tell the cases apart, so a failure carries the case's name.
    SCOPED_TRACE(c.name);
    const RegionStreams streams = PackRegion(json::parse(c.description));
    EXPECT_EQ(HexOf(Pick(streams, c.stream)), HexOf(c.expected));
  }
}

// These keys add no records. PackRegion only notes them in RegionStreams, next to the four
// streams, for the step that writes the file.
TEST(PackRegion, FileLayoutKeys) {
  const RegionStreams s = PackRegion(json::parse(
      R"({"omit": ["Manager Tree Stream"], "storage": "Other", "extraStorages": ["X/Y"],
          "extraStreams": [{"path": "X/Z", "hex": "0a0b"}]})"));
  EXPECT_EQ(s.omit, std::vector<std::string>{"Manager Tree Stream"});
  EXPECT_EQ(s.storageName, "Other");
  EXPECT_EQ(s.extraStorages, std::vector<std::string>{"X/Y"});
  // Ends the test before the first element is read from an empty list.
  ASSERT_EQ(s.extraStreams.size(), 1u);
  EXPECT_EQ(s.extraStreams[0].path, "X/Z");
  EXPECT_EQ(s.extraStreams[0].bytes, (Bytes{0x0a, 0x0b}));
}

TEST(PackRegion, RefusesDescriptionsItCannotWrite) {
  struct Case {
    const char* description;
    const char* message;  // a part of the error message
  };
  // The misspelled and foreign keys are the point of their cases. The numbers sit just past a
  // limit: 4294967296 is 2^32, the first value that does not fit, and 13 is one more than the 12
  // bytes of a single width record. Several messages also name the place in the description, down
  // to the string inside a page.
  const Case cases[] = {
      {R"({"region": {"widht": 1}})", "description.region: unknown key \"widht\""},
      {R"({"regions": {}})", "unknown key \"regions\""},
      {R"({"region": {"width": 4294967296}})", "32 bits"},
      {R"({"region": {"width": "0x123456789"}})", "hexadecimal"},
      {R"({"region": {"width": 1.5}})", "integer"},
      {R"({"window": {"block": "abc"}})", "odd number"},
      {R"({"window": {"string": "中"}})", "Windows-1252"},
      {R"({"objects": {"objects": [{"type": "triangle"}]}})",
       "objects[0].type: unknown object type"},
      {R"({"objects": {"objects": [{"id": 1}]}})", "needs a \"type\""},
      {R"({"objects": {"objects": [{"type": "rect", "rect": [1, 2, 3]}]}})", "array of 4"},
      {R"({"objects": {"objects": [{"type": "rect", "drawId": 1, "data": {}}]}})", "either"},
      {R"({"objects": {"objects": [{"type": "rect", "id": 1, "records": []}]}})", "replaces"},
      {R"({"objects": {"objects": [{"type": 1, "pages": [{"paragraphs": [{"strings": [
            {"codepage": "Ω"}]}]}]}]}})",
       "pages[0].paragraphs[0].strings[0].codepage"},
      {R"({"objects": {"objects": [{"type": 1, "pages": [{"paragraphs": [{"strings": [
            {"wide": "a", "codepage": "b"}]}]}]}]}})",
       "one text"},
      {R"({"tree": {"groups": [{"name": "x"}]}})", "say \"kind\""},
      {R"({"tree": {"groups": [{"kind": "folder", "objectId": 1}]}})", "no \"objectId\""},
      {R"({"tree": {"groups": [{"raw": {"length": 1}}]}})", "needs a \"tag\""},
      {R"({"tree": {"groups": [{"raw": {"tag": 1, "hex": "00", "ansi": "a"}}]}})", "one of"},
      {R"({"omit": ["Region Storage"]})", "not one of the four streams"},
      {R"({"region": {"width": 1, "truncate": 13}})", "more bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    try {
      PackRegion(json::parse(c.description));
      // Reached only when the description was accepted.
      ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument& e) {
      // The message is searched for the part, which may stand anywhere in it.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
