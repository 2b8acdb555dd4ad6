// Text box content: the text box data reader, pages, paragraphs, strings with their two kinds of
// text record, and the rules that build the texts.
#include "region/text_content.h"

#include <gtest/gtest.h>

#include <climits>

#include "region/object.h"
#include "region/record_reader.h"
#include "tests/region/builders.h"
#include "tests/support/memory_stream.h"

namespace {

using namespace trelm::regiontest;
using trelm::testsupport::MemoryStream;

// Copies the units into a standard string so that results compare directly with u"" literals.
std::u16string U16(const trelm::WideString& s) {
  return std::u16string(s.begin(), s.end());
}

// ---- strings ------------------------------------------------------------------------------

struct StringCase {
  const char* name;
  RecordBuilder records;  // the nested records of one string record
  HRESULT result;
  std::u16string text;
  // The id and param come from the last text record read, whichever kind it is, and are -1 when
  // there was none. In WideWinsOverCodePage they are 3 and 3, from a code page record whose text
  // is dropped. Failing cases put 0 here, which is not compared.
  std::int32_t id;
  std::int32_t param;
};

class StringRecord : public testing::TestWithParam<StringCase> {};

TEST_P(StringRecord, Text) {
  const StringCase& c = GetParam();
  MemoryStream stream(c.records.bytes());
  CRgnString string;
  // The length passed is the byte count of the nested records, their headers included, without a
  // header for the string record itself.
  EXPECT_EQ(ReadString(&stream, static_cast<std::int32_t>(c.records.size()), string), c.result);
  if (SUCCEEDED(c.result)) {
    EXPECT_EQ(U16(string.text), c.text);
    EXPECT_EQ(string.id, c.id);
    EXPECT_EQ(string.param, c.param);
    EXPECT_EQ(stream.position(), c.records.size());
  }
}

// Takes ints so that the cases can list plain hex literals; each value is narrowed to one byte.
Bytes Part(std::initializer_list<int> bytes) {
  Bytes b;
  for (int v : bytes) b.push_back(static_cast<std::uint8_t>(v));
  return b;
}

// Puts finished records one after another with no enclosing header, the way they lie inside a
// string record.
RecordBuilder Join(std::initializer_list<RecordBuilder> parts) {
  RecordBuilder b;
  for (const auto& p : parts) b.Bytes(p.bytes());
  return b;
}

// A text record holds id and param, 8 bytes, then the text part, so a length of 7 is E_FAIL. Tag
// 3404 carries UTF-16 units. Tag 3403 carries two-byte cells whose low byte is a Windows-1252
// character: 0x80 becomes U+20AC. Texts of one kind are joined, and any wide text displaces the
// code page text before and after it. A text part of 256 bytes is ignored while 255 is taken: 127
// full cells and one odd byte make 128 letters. Cut-short data gives the short-read code, and a
// negative length gives the skip code.
INSTANTIATE_TEST_SUITE_P(
    Cases, StringRecord,
    testing::Values(
        StringCase{"WideHi", TextRecord(3404, 3, 4, Part({0x48, 0, 0x69, 0})), S_OK, u"Hi", 3, 4},
        StringCase{"WideEndsAtZeroUnit", TextRecord(3404, 1, 1, Part({0x48, 0, 0, 0, 0x69, 0})),
                   S_OK, u"H", 1, 1},
        StringCase{"WideOddLastByte", TextRecord(3404, 1, 1, Part({0x48, 0, 0x69})), S_OK, u"Hi", 1,
                   1},
        StringCase{"WideSurrogatesKept", TextRecord(3404, 1, 1, Utf16Bytes(u"\U0001F600")), S_OK,
                   u"\U0001F600", 1, 1},
        StringCase{"CodePageAB", TextRecord(3403, 1, 2, Part({0x41, 0, 0x42, 0})), S_OK, u"AB", 1,
                   2},
        StringCase{"CodePageOddLastByte", TextRecord(3403, 1, 2, Part({0x41, 0, 0x42})), S_OK,
                   u"AB", 1, 2},
        StringCase{"CodePage1252", TextRecord(3403, 1, 2, Part({0x80, 0, 0xE9, 0})), S_OK,
                   u"\u20AC\u00E9", 1, 2},
        StringCase{"CodePageEndsAtZeroCell", TextRecord(3403, 1, 2, Part({0x41, 0, 0, 0, 0x42, 0})),
                   S_OK, u"A", 1, 2},
        StringCase{
            "TwoCodePageRecordsJoin",
            Join({TextRecord(3403, 1, 1, CellBytes("x")), TextRecord(3403, 2, 2, CellBytes("y"))}),
            S_OK, u"xy", 2, 2},
        StringCase{
            "WideWinsOverCodePage",
            Join({TextRecord(3403, 1, 1, CellBytes("x")), TextRecord(3404, 2, 2, Utf16Bytes(u"y")),
                  TextRecord(3403, 3, 3, CellBytes("z"))}),
            S_OK, u"y", 3, 3},
        StringCase{"TwoWideRecordsJoin",
                   Join({TextRecord(3404, 1, 1, Utf16Bytes(u"ab")),
                         TextRecord(3404, 2, 2, Utf16Bytes(u"cd"))}),
                   S_OK, u"abcd", 2, 2},
        StringCase{"EmptyTextPart", TextRecord(3404, 5, 6, {}), S_OK, u"", 5, 6},
        StringCase{"TextPartOf256Ignored",
                   Join({TextRecord(3404, 1, 1, Bytes(256, 0x41)),
                         TextRecord(3404, 2, 2, Utf16Bytes(u"ok"))}),
                   S_OK, u"ok", 2, 2},
        StringCase{"TextPartOf255Taken", TextRecord(3403, 1, 1, Bytes(255, 0x41)), S_OK,
                   std::u16string(128, u'A'), 1, 1},
        StringCase{"NoTextRecord", RecordBuilder().String(3402, "other"), S_OK, u"", -1, -1},
        StringCase{"TextRecordOf7", RecordBuilder().Record(3404, Part({1, 0, 0, 0, 2, 0, 0})),
                   E_FAIL, u"", 0, 0},
        StringCase{"TextRecordNegative", RecordBuilder().Header(3403, -4).I32(1).I32(2),
                   trelm::region::kNegativeSkipLength, u"", 0, 0},
        StringCase{"TextPartCutShort", RecordBuilder().Header(3404, 12).I32(1).I32(2).U16('a'),
                   RGN_E_SHORTREAD, u"", 0, 0},
        StringCase{"IdCutShort", RecordBuilder().Header(3404, 8).I32(1), RGN_E_SHORTREAD, u"", 0,
                   0},
        StringCase{"HeaderCutShort", RecordBuilder().I32(3404), RGN_E_SHORTREAD, u"", 0, 0}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(StringRecordReader, EmptyAndMissingStream) {
  CRgnString string;
  EXPECT_EQ(ReadString(nullptr, 8, string), E_POINTER);
  MemoryStream stream(Bytes(8, 0));
  EXPECT_EQ(ReadString(&stream, 0, string), S_OK);
  EXPECT_EQ(ReadString(&stream, -5, string), S_OK);
  // Zero and negative lengths both mean an empty string record: success without touching the
  // stream, leaving id and param at their initial -1.
  EXPECT_EQ(stream.readCalls(), 0u);
  EXPECT_EQ(string.id, -1);
  EXPECT_EQ(string.param, -1);
}

// ---- paragraphs and pages ----------------------------------------------------------------

TEST(ParagraphRecord, ValuesAndLengthChecks) {
  RecordBuilder records;
  // Tags 3202 to 3204 hold one 32-bit value each, 3205 and 3206 hold three, so their lengths must
  // be exactly 4 and 12 bytes.
  records.Int(3202, 1).Int(3203, 2).Int(3204, 3).Ints(3205, {4, 5, 6}).Ints(3206, {7, 8, 9});
  records.Int(3299, 0);  // unknown: skipped
  records.Bytes(WideString(u"Ab").bytes()).Bytes(WideString(u"cd").bytes());
  MemoryStream stream(records.bytes());
  CRgnParagraph paragraph;
  ASSERT_EQ(ReadParagraph(&stream, static_cast<std::int32_t>(records.size()), paragraph), S_OK);
  EXPECT_EQ(paragraph.value3202, 1);
  EXPECT_EQ(paragraph.value3203, 2);
  EXPECT_EQ(paragraph.value3204, 3);
  EXPECT_EQ(paragraph.triple3205[2], 6);
  EXPECT_EQ(paragraph.triple3206[0], 7);
  ASSERT_EQ(paragraph.strings.size(), 2u);
  // Strings of one paragraph are joined with nothing between them; line breaks come in between
  // paragraphs and between pages.
  EXPECT_EQ(U16(BuildParagraphText(paragraph)), u"Abcd");

  // Wrong value lengths, too short or too long, are E_FAIL, while a right length over missing
  // bytes is a short read. Errors inside a nested string record come out unchanged: the 3401
  // record of 8 bytes holds a 3403 header declaring 4, less than the 8 that id and param need,
  // hence E_FAIL.
  struct Case {
    RecordBuilder records;
    HRESULT result;
  } cases[] = {
      {RecordBuilder().Ints(3202, {1, 2}), E_FAIL},
      {RecordBuilder().Ints(3203, {}), E_FAIL},
      {RecordBuilder().Ints(3204, {1, 2}), E_FAIL},
      {RecordBuilder().Ints(3205, {1, 2}), E_FAIL},
      {RecordBuilder().Ints(3206, {1, 2, 3, 4}), E_FAIL},
      {RecordBuilder().Header(3202, 4).U16(1), RGN_E_SHORTREAD},
      {RecordBuilder().Header(3401, 20).I32(3404), RGN_E_SHORTREAD},
      {RecordBuilder().Header(3401, 8).Header(3403, 4), E_FAIL},
      {RecordBuilder().Header(3299, -1), trelm::region::kNegativeSkipLength},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Names the failing table row by its index, since the rows carry no names.
    SCOPED_TRACE(i);
    MemoryStream s(cases[i].records.bytes());
    CRgnParagraph p;
    EXPECT_EQ(ReadParagraph(&s, static_cast<std::int32_t>(cases[i].records.size()), p),
              cases[i].result);
  }
  CRgnParagraph empty;
  EXPECT_EQ(ReadParagraph(nullptr, 4, empty), E_POINTER);
  MemoryStream s(Bytes(8, 0));
  EXPECT_EQ(ReadParagraph(&s, 0, empty), S_OK);
  EXPECT_EQ(empty.value3202, 0);  // not drawn: no value records
}

TEST(PageRecord, Values5102AreSixteenBytesWhateverTheLength) {
  RecordBuilder records;
  // The declared length is 4 but four 32-bit values follow, 16 bytes. The reader takes 16 and
  // counts 4, so the page length passed below is 12 less than the bytes present. With the full
  // size, the page would still expect 12 bytes after the last paragraph and run into the end of
  // the stream.
  records.Header(5102, 4).I32(1).I32(2).I32(3).I32(4);
  records.Bytes(Paragraph({WideString(u"x")}).bytes());
  MemoryStream stream(records.bytes());
  CRgnPage page;
  // The page's count takes the declared 4, although 16 bytes are read.
  ASSERT_EQ(ReadPage(&stream, static_cast<std::int32_t>(records.size()) - 12, page), S_OK);
  EXPECT_EQ(stream.position(), records.size());
  EXPECT_EQ(page.values5102[3], 4);
  ASSERT_EQ(page.paragraphs.size(), 1u);
  EXPECT_EQ(U16(page.paragraphs[0].strings[0].text), u"x");
  CRgnPage empty;
  MemoryStream none(Bytes{});
  // With nothing declared, the page reader succeeds without needing a header, so even an empty
  // stream will do.
  EXPECT_EQ(ReadPage(&none, 0, empty), S_OK);
  EXPECT_EQ(ReadPage(&none, -3, empty), S_OK);
  EXPECT_EQ(ReadPage(nullptr, 3, empty), E_POINTER);
  // The values record declares 16 bytes but the stream ends after the first 4 of them, so the
  // fixed-size read comes up short.
  MemoryStream cut(RecordBuilder().Header(5102, 16).I32(1).bytes());
  EXPECT_EQ(ReadPage(&cut, 24, empty), RGN_E_SHORTREAD);
}

// ---- text box data and text building ------------------------------------------------------

struct TextCase {
  const char* name;
  std::vector<RecordBuilder> pages;
  std::u16string text;
  // The id of the first string in the first paragraph of the first page. It is -1 when that place
  // is empty, even if a later paragraph or page has a string with an id.
  std::int32_t textId;
};

class TextBoxText : public testing::TestWithParam<TextCase> {};

TEST_P(TextBoxText, BuiltFromPages) {
  const TextCase& c = GetParam();
  RecordBuilder data;
  // Page records are laid end to end to form the payload of a single data record.
  for (const auto& p : c.pages) data.Bytes(p.bytes());
  if (c.pages.empty()) data.Ints(5002, {1, 2});  // a data record needs a length above 0
  MemoryStream stream(data.bytes());
  CRgnPageObject box(nullptr);
  ASSERT_EQ(box.ReadData(&stream, static_cast<std::int32_t>(data.size())), S_OK);
  EXPECT_EQ(U16(box.text), c.text);
  EXPECT_EQ(box.textId, c.textId);
  for (auto& page : box.pages) {
    // The text left by ReadData is copied before the rebuild, so the comparison holds even if the
    // call rewrites page.text. Building a page a second time must give the same text, not append
    // to it.
    const trelm::WideString built = page.text;
    EXPECT_EQ(BuildPageText(page), built);
  }
}

// The id defaults to 0, not to the reader's -1, so an expected textId of 0 shows that a string was
// found, while -1 shows that none was.
RecordBuilder P(std::u16string_view text, std::int32_t id = 0) {
  return Paragraph({WideString(text, id)});
}
// A paragraph with no string records; it adds no characters but still takes its place between line
// breaks.
RecordBuilder EmptyParagraph() {
  return Paragraph({});
}

// CR LF goes between neighbours, with empty ones counted. "A", an empty paragraph and "B" give A,
// two breaks, B, and an empty first page or paragraph leaves a leading break. Nothing is added
// after the last one, so a single page has no break at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextBoxText,
    testing::Values(
        TextCase{"OnePage", {Page({P(u"one", 5)})}, u"one", 5},
        TextCase{"ParagraphsJoinedByCrLf", {Page({P(u"A", 9), P(u"B")})}, u"A\r\nB", 9},
        TextCase{"EmptyParagraphBetween",
                 {Page({P(u"A"), EmptyParagraph(), P(u"B")})},
                 u"A\r\n\r\nB",
                 0},
        TextCase{"EmptyFirstParagraph", {Page({EmptyParagraph(), P(u"B", 4)})}, u"\r\nB", -1},
        TextCase{"PagesJoinedByCrLf", {Page({P(u"one", 1)}), Page({P(u"two")})}, u"one\r\ntwo", 1},
        TextCase{"EmptyMiddlePage", {Page({P(u"A")}), Page({}), Page({P(u"C")})}, u"A\r\n\r\nC", 0},
        TextCase{"NoPages", {}, u"", -1},
        TextCase{"FirstPageWithoutParagraphs", {Page({}), Page({P(u"x", 3)})}, u"\r\nx", -1}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(TextBoxData, SeveralDataRecordsGiveThePagesTextOnce) {
  // Two data records of one object record: the second adds a page. The text is that of the pages
  // joined, not the first page's text twice.
  RecordBuilder nested;
  // Tags 9201 and 9301 are both taken as data records and feed the same object. Were the joined
  // pages simply appended after each record, the text would come out as "one", "one", "two", so it
  // has to be built afresh from the full page list.
  nested.Record(9201, Page({P(u"one", 1)})).Record(9301, Page({P(u"two", 2)}));
  const RecordBuilder payload = ObjectPayload(1, nested);
  MemoryStream stream(payload.bytes());
  CRgnObjectHolder object;
  ASSERT_EQ(ReadObjectRecord(nullptr, &stream, static_cast<std::int32_t>(payload.size()), object),
            S_OK);
  EXPECT_EQ(object->pages.size(), 2u);
  EXPECT_EQ(U16(object->text), u"one\r\ntwo");
  // The second record does not displace the id, which still comes from the first page.
  EXPECT_EQ(object->textId, 1);
}

TEST(TextBoxData, Failures) {
  // Tag 5002 needs exactly two 32-bit values, so 4 and 12 bytes are both E_FAIL. The 5101 row with
  // a one-value 3205 fails three levels down, in a paragraph inside a page, and the code reaches
  // the caller unchanged.
  struct Case {
    RecordBuilder data;
    HRESULT result;
  } cases[] = {
      {RecordBuilder().Ints(5002, {1}), E_FAIL},
      {RecordBuilder().Ints(5002, {1, 2, 3}), E_FAIL},
      {RecordBuilder().Header(5002, 8).I32(1), RGN_E_SHORTREAD},
      {RecordBuilder().I32(5101), RGN_E_SHORTREAD},
      {RecordBuilder().Record(5101, RecordBuilder().Ints(3201, {0}).Truncate(0)).Truncate(2),
       RGN_E_SHORTREAD},
      {RecordBuilder().Record(5101, RecordBuilder().Record(3201, RecordBuilder().Ints(3205, {1}))),
       E_FAIL},
      {RecordBuilder().Header(5999, -2), trelm::region::kNegativeSkipLength},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    MemoryStream stream(cases[i].data.bytes());
    CRgnPageObject box(nullptr);
    EXPECT_EQ(box.ReadData(&stream, static_cast<std::int32_t>(cases[i].data.size())),
              cases[i].result);
    // After a failed read the box has no text, so a partly read record does not show up as
    // content.
    EXPECT_TRUE(box.text.empty());
  }
  CRgnPageObject box(nullptr);
  MemoryStream stream(Bytes(8, 0));
  EXPECT_EQ(box.ReadData(nullptr, 8), E_POINTER);
  // Unlike strings, paragraphs and pages, where a zero length is an empty success, a data record
  // without a positive length is refused as a bad argument.
  EXPECT_EQ(box.ReadData(&stream, 0), E_INVALIDARG);
  EXPECT_EQ(box.ReadData(&stream, -1), E_INVALIDARG);
  // A failed skip passes on the skip's code.
  MemoryStream failing(RecordBuilder().String(5999, "abc").bytes());
  failing.FailSkipAt(1, STG_E_INVALIDFUNCTION);
  // The length 11 is the 8-byte header and the three bytes of "abc"; the tag is unknown, so the
  // reader tries to skip those three and meets the injected error.
  EXPECT_EQ(box.ReadData(&failing, 11), STG_E_INVALIDFUNCTION);
}

TEST(TextBoxData, Values5002) {
  MemoryStream stream(RecordBuilder().Ints(5002, {-3, 4}).bytes());
  CRgnPageObject box(nullptr);
  // 16 bytes are one 8-byte header and two 32-bit values, which are kept signed, as -3 shows.
  ASSERT_EQ(box.ReadData(&stream, 16), S_OK);
  EXPECT_EQ(box.values5002[0], -3);
  EXPECT_EQ(box.values5002[1], 4);
}

TEST(TextBuilding, BuildTextAppendsToExistingText) {
  CRgnObject box(nullptr, 1);
  box.text = W(u"old");
  // The page tree is filled by hand, so the building functions run without any stream or reader.
  box.pages.resize(1);
  box.pages[0].paragraphs.resize(1);
  box.pages[0].paragraphs[0].strings.resize(1);
  box.pages[0].paragraphs[0].strings[0].text = W(u"new");
  BuildText(box);
  // Text already in the object is treated like a preceding page: it stays and is followed by CR
  // LF. A caller that wants only the pages' text must clear it first.
  EXPECT_EQ(U16(box.text), u"old\r\nnew");
  UpdateTextId(box);
  EXPECT_EQ(box.textId, -1);  // the string's id
  box.pages[0].paragraphs[0].strings[0].id = 17;
  // The id is copied when the function is called, so changing a string's id has no effect on the
  // object until this runs again.
  UpdateTextId(box);
  EXPECT_EQ(box.textId, 17);
}

}  // namespace
