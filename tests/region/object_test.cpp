// Region objects: the class family, object records, the shape and vector list readers, the
// object list inside the 9000 container.
#include "region/object.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "region/record_reader.h"
#include "region/region.h"
#include "tests/region/builders.h"
#include "tests/support/memory_stream.h"

namespace {

using namespace trelm::regiontest;
using trelm::testsupport::MemoryStream;

// Types 1 to 10 are the whole valid range. MakeObjectForType refuses 0 and 11, while
// RuntimeClassForType(0) still answers, with the record of CRgnObject, so a class record for a
// number does not mean that an object of that type can be made.
TEST(RegionObject, ClassRecordsNameEveryClassAndItsBase) {
  struct Case {
    std::int32_t type;
    const char* name;
    // The text a new object starts with, before anything is read into it: empty for type 1, a
    // placeholder for the graphic types.
    const char* text;
  } cases[] = {
      {1, "CRgnPageObject", ""},
      {2, "CRgnRectObject", "NoValue"},
      {3, "CRgnRoundRectObject", "NoValue"},
      {4, "CRgnSquareObject", "NoValue"},
      {5, "CRgnRoundSquareObject", "NoValue"},
      {6, "CRgnOvalObject", "NoValue"},
      {7, "CRgnCircleObject", "NoValue"},
      {8, "CRgnHLineObject", "NoValue"},
      {9, "CRgnVLineObject", "NoValue"},
      {10, "CRgnVectorListObject", "NoValue"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CRgnObjectHolder object;
    // ASSERT rather than EXPECT, because the lines below dereference the holder, which is empty
    // after a refusal.
    ASSERT_TRUE(MakeObjectForType(nullptr, c.type, object));
    EXPECT_EQ(object->type, c.type);
    EXPECT_STREQ(object->GetRuntimeClass()->m_lpszClassName, c.name);
    // Compares addresses, not names: the object and the lookup by number must share one class
    // record, since IsKindOf walks the base chain by pointer.
    EXPECT_EQ(object->GetRuntimeClass(), RuntimeClassForType(c.type));
    EXPECT_TRUE(object->IsKindOf(RUNTIME_CLASS(CRgnObject)));
    EXPECT_EQ(object->IsKindOf(RUNTIME_CLASS(CRgnGraphicObject)), c.type != 1);
    // With a null creation function, CRuntimeClass::CreateObject yields no object, so MFC's
    // dynamic creation cannot stand in for MakeObjectForType.
    EXPECT_EQ(object->GetRuntimeClass()->m_pfnCreateObject, nullptr);
    // Copying unit by unit into a narrow string loses nothing here, since the expected texts are
    // plain ASCII.
    EXPECT_EQ(std::string(object->text.begin(), object->text.end()), c.text);
    EXPECT_EQ(object->drawId, -1);
    EXPECT_EQ(object->vectorId, -1);
    EXPECT_EQ(object->textId, -1);
  }
  EXPECT_STREQ(RUNTIME_CLASS(CRgnGraphicObject)->m_lpszClassName, "CRgnGraphicObject");
  EXPECT_EQ(RUNTIME_CLASS(CRgnGraphicObject)->m_pBaseClass, RUNTIME_CLASS(CRgnObject));
  EXPECT_STREQ(RuntimeClassForType(0)->m_lpszClassName, "CRgnObject");
  CRgnObjectHolder none;
  // Fills the holder first, so that the refusal of type 0 has an object to destroy. A caller must
  // not count on its old object after a failed call.
  ASSERT_TRUE(MakeObjectForType(nullptr, 1, none));
  EXPECT_FALSE(MakeObjectForType(nullptr, 0, none));
  EXPECT_FALSE(none);  // the object it held is destroyed
  EXPECT_FALSE(MakeObjectForType(nullptr, 11, none));
  // Groups and text content answer with the root class's record.
  EXPECT_EQ(CRgnGroup(nullptr).GetRuntimeClass(), RUNTIME_CLASS(CObject));
  EXPECT_EQ(CRgnPage().GetRuntimeClass(), RUNTIME_CLASS(CObject));
}

// SetTextId may be called on objects of either kind, but a shape drops the value: 42 set on the
// rectangle still reads back as -1.
TEST(RegionObject, TextIdIsKeptOnlyByTextBoxes) {
  CRgnPageObject box(nullptr);
  box.SetTextId(42);
  EXPECT_EQ(box.GetTextId(), 42);
  CRgnRectObject rect(nullptr);
  rect.SetTextId(42);
  EXPECT_EQ(rect.GetTextId(), -1);
  // The field is checked besides the getter, which could return -1 and hide a stored 42.
  EXPECT_EQ(rect.textId, -1);
  MemoryStream stream(Bytes(16, 0));
  CRgnObject base(nullptr, 1);
  // The stream holds 16 bytes and 12 are asked for, so the result does not come from a lack of
  // data: the base class has no data reader of its own.
  EXPECT_EQ(base.ReadData(&stream, 12), E_NOTIMPL);
}

TEST(RegionObject, MoveToAndSetSize) {
  CRgnObject object(nullptr, 2);
  object.rect = {10, 20, 50, 60};
  // Small extents are raised: a width of 2 puts right at 10 + 4 = 14, while the height of 10 is
  // kept and bottom becomes 20 + 10 = 30. The 10 by 10 call further down keeps its width, so this
  // is not a doubling.
  object.SetSize(2, 10);
  EXPECT_EQ(object.rect.left, 10);
  EXPECT_EQ(object.rect.top, 20);
  EXPECT_EQ(object.rect.right, 14);
  EXPECT_EQ(object.rect.bottom, 30);
  // Moving carries the size along: the 4 by 10 rectangle keeps the raised width, not the 2 once
  // asked for.
  object.MoveTo(0, 0);
  EXPECT_EQ(object.rect.left, 0);
  EXPECT_EQ(object.rect.top, 0);
  EXPECT_EQ(object.rect.right, 4);
  EXPECT_EQ(object.rect.bottom, 10);
  // Extents beyond the 32-bit range wrap instead of overflowing (UBSan watches this).
  object.rect = {INT_MAX - 1, 0, INT_MAX, 1};
  // left is 0x7FFFFFFE, and adding 10 gives 0x80000008, which is negative as a signed 32-bit
  // value.
  object.SetSize(10, 10);
  EXPECT_EQ(object.rect.right, static_cast<std::int32_t>(0x80000008u));
  // No expectation follows: the call is there to run the arithmetic. The rectangle now spans from
  // 2147483646 to -2147483640, so its width of 10 can only be found by wrapping subtraction.
  object.MoveTo(INT_MAX, INT_MIN);
}

// The change is made three levels down, in a string of a paragraph of a page. If a copy shared any
// of these levels with its source, the original would read "y" too.
TEST(RegionObject, CopyIsDeep) {
  CRgnObject original(nullptr, 1);
  original.pages.resize(1);
  original.pages[0].paragraphs.resize(1);
  original.pages[0].paragraphs[0].strings.resize(1);
  original.pages[0].paragraphs[0].strings[0].text = W(u"x");
  CRgnObject copy(original);
  copy.pages[0].paragraphs[0].strings[0].text = W(u"y");
  EXPECT_EQ(original.pages[0].paragraphs[0].strings[0].text, W(u"x"));
  // A copy of a derived object is a CRgnObject.
  CRgnRectObject rect(nullptr);
  // Slicing drops the derived class but copies the type field, so the two disagree afterwards: the
  // class record says CRgnObject and type still says 2. Code that handles such copies has to go by
  // type.
  CRgnObject sliced(rect);
  EXPECT_EQ(sliced.GetRuntimeClass(), RUNTIME_CLASS(CRgnObject));
  EXPECT_EQ(sliced.type, 2);
}

// ---- ReadObjectRecord ---------------------------------------------------------------------

struct RecordCase {
  // Used as the test name suffix, so it must be unique within the suite and made of letters and
  // digits, as GoogleTest requires.
  const char* name;
  // The contents of an object record without its own 9101 header: the class record first, then the
  // nested records.
  RecordBuilder payload;
  std::optional<std::int32_t> length;  // the length handed to the reader; default: payload size
  HRESULT result;
  // Checked apart from the result, because a failure after the class record has been accepted
  // leaves a partly read object in the holder.
  bool madeObject;
};

class ObjectRecord : public testing::TestWithParam<RecordCase> {};

TEST_P(ObjectRecord, Result) {
  const RecordCase& c = GetParam();
  MemoryStream stream(c.payload.bytes());
  CRgnObjectHolder object;
  const auto length = c.length.value_or(static_cast<std::int32_t>(c.payload.size()));
  EXPECT_EQ(ReadObjectRecord(nullptr, &stream, length, object), c.result);
  EXPECT_EQ(static_cast<bool>(object), c.madeObject);
}

RecordBuilder Nested(std::int32_t type, const RecordBuilder& nested) {
  return ObjectPayload(type, nested);
}

// The class record takes 12 bytes: tag 9102, length 4, the type. Failures there leave the holder
// empty, and an unsupported type gives E_OUTOFMEMORY. Later failures keep the object. Known
// records are strict about length: 8 is wrong for an id and 12 for a rectangle. An unknown tag is
// passed over unless its length is negative. A vector list needs a second block after the first,
// so a lone 12-byte block ends in a short read.
INSTANTIATE_TEST_SUITE_P(
    Cases, ObjectRecord,
    testing::Values(
        RecordCase{"ClassOnly", ObjectPayload(2), {}, S_OK, true},
        RecordCase{"ShorterThan12", ObjectPayload(2), 11, E_FAIL, false},
        RecordCase{"ClassRecordCutShort", RecordBuilder().I32(9102).I32(4), 12, RGN_E_SHORTREAD,
                   false},
        RecordCase{"WrongClassTag", RecordBuilder().I32(9103).I32(4).I32(2), {}, E_FAIL, false},
        RecordCase{"TypeZero", ObjectPayload(0), {}, E_OUTOFMEMORY, false},
        RecordCase{"TypeEleven", ObjectPayload(11), {}, E_OUTOFMEMORY, false},
        RecordCase{"IdOfLength8", Nested(2, RecordBuilder().Ints(9103, {1, 2})), {}, E_FAIL, true},
        RecordCase{
            "RectOfLength12", Nested(2, RecordBuilder().Ints(9104, {1, 2, 3})), {}, E_FAIL, true},
        RecordCase{"IdCutShort",
                   Nested(2, RecordBuilder().Header(9103, 4).I32(0).Truncate(2)),
                   {},
                   RGN_E_SHORTREAD,
                   true},
        RecordCase{"NestedHeaderCutShort",
                   Nested(2, RecordBuilder().I32(9103)),
                   {},
                   RGN_E_SHORTREAD,
                   true},
        RecordCase{
            "DataOfLength0", Nested(2, RecordBuilder().Header(9201, 0)), {}, E_INVALIDARG, true},
        RecordCase{"DataOfNegativeLength",
                   Nested(2, RecordBuilder().Header(9301, -4)),
                   {},
                   E_INVALIDARG,
                   true},
        RecordCase{"ShapeDataOf8",
                   Nested(2, RecordBuilder().Record(9201, RecordBuilder().I32(9202).I32(4))),
                   {},
                   E_FAIL,
                   true},
        RecordCase{"ShapeDataWrongTag",
                   Nested(3, RecordBuilder().Record(9201, RecordBuilder().I32(9203).I32(4).I32(1))),
                   {},
                   E_FAIL,
                   true},
        RecordCase{
            "VectorSecondBlockWrongTag",
            Nested(10, RecordBuilder().Record(
                           9201, RecordBuilder().I32(9202).I32(4).I32(1).I32(9202).I32(4).I32(2))),
            {},
            E_FAIL,
            true},
        RecordCase{"VectorSecondBlockMissing",
                   Nested(10, RecordBuilder().Record(9201, ShapeData(1))),
                   {},
                   RGN_E_SHORTREAD,
                   true},
        RecordCase{"UnknownNestedSkipped",
                   Nested(2, RecordBuilder().String(7777, "junk").Int(9103, 5)),
                   {},
                   S_OK,
                   true},
        RecordCase{"UnknownNestedNegative",
                   Nested(2, RecordBuilder().Header(7777, -1)),
                   {},
                   trelm::region::kNegativeSkipLength,
                   true},
        // Compared unsigned, a negative record length passes the size test; nothing is counted.
        RecordCase{"NegativeLength", ObjectPayload(4), -1, S_OK, true}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(ObjectRecordFields, LastRecordWinsAndDataRecordsAreReadAgain) {
  RecordBuilder nested;
  // Each field comes twice with different values, so the expectations of 7 and 5 to 8 show that a
  // repeat overwrites the earlier value instead of failing or being ignored.
  nested.Int(9103, 1).Ints(9104, {1, 2, 3, 4}).Int(9103, 7).Ints(9104, {5, 6, 7, 8});
  // Tags 9201 and 9301 both lead to the object's data reader. The second run replaces 11 and 12
  // with 21 and 22.
  nested.Record(9201, VectorData(11, 12)).Record(9301, VectorData(21, 22));
  const RecordBuilder payload = ObjectPayload(10, nested);
  MemoryStream stream(payload.bytes());
  CRgnObjectHolder object;
  ASSERT_EQ(ReadObjectRecord(nullptr, &stream, static_cast<std::int32_t>(payload.size()), object),
            S_OK);
  EXPECT_EQ(object->id, 7);
  EXPECT_EQ(object->rect.left, 5);
  EXPECT_EQ(object->rect.bottom, 8);
  EXPECT_EQ(object->drawId, 21);
  EXPECT_EQ(object->vectorId, 22);
  EXPECT_EQ(stream.position(), payload.size());
}

TEST(ObjectRecordFields, ShapeReadsTwelveBytesWhateverItsLength) {
  // A data record declaring 20 bytes: the shape reader takes 12; the object record's count then
  // passes over the declared 20, and the next nested header follows.
  RecordBuilder data = ShapeData(9);
  // The padding has to be zeros: these 8 bytes are later taken for a header, and zeros make it tag
  // 0 with length 0, which an object record accepts and passes over.
  data.I32(0).I32(0);
  RecordBuilder nested;
  nested.Record(9201, data).Int(9103, 3);
  const RecordBuilder payload = ObjectPayload(2, nested);
  MemoryStream stream(payload.bytes());
  CRgnObjectHolder object;
  ASSERT_EQ(ReadObjectRecord(nullptr, &stream, static_cast<std::int32_t>(payload.size()), object),
            S_OK);
  EXPECT_EQ(object->drawId, 9);
  // The count passed over the declared 20 bytes, but the stream is 8 bytes behind: those 8 bytes
  // are read as the header of an empty record, and the 9103 record follows.
  EXPECT_EQ(object->id, 3);
  // The payload is 12 + 28 + 12 = 52 bytes. After the data record the count stands at 40 and the
  // stream at 32; after the empty record, at 48 and 40. As 48 is still below 52, one more header
  // is read, and the id ends at 52.
  EXPECT_EQ(stream.position(), payload.size());
}

// Read and skip failures are reported differently. A failed read becomes RGN_E_SHORTREAD at
// whichever of the three calls it happens, while a failed skip returns the stream's own code
// unchanged.
TEST(ObjectRecordFields, ReaderFailuresOfStream) {
  const RecordBuilder payload = ObjectPayload(2, RecordBuilder().Record(9201, ShapeData(4)));
  for (std::uint32_t call = 1; call <= 3; ++call) {
    SCOPED_TRACE(call);
    MemoryStream stream(payload.bytes());
    stream.FailReadAt(call);
    CRgnObjectHolder object;
    EXPECT_EQ(ReadObjectRecord(nullptr, &stream, static_cast<std::int32_t>(payload.size()), object),
              RGN_E_SHORTREAD);
  }
  // Tag 1234 is unknown to the object record, which makes the reader call the stream's skip.
  const RecordBuilder skipped = ObjectPayload(2, RecordBuilder().String(1234, "abc"));
  MemoryStream stream(skipped.bytes());
  stream.FailSkipAt(1, STG_E_INVALIDFUNCTION);
  CRgnObjectHolder object;
  EXPECT_EQ(ReadObjectRecord(nullptr, &stream, static_cast<std::int32_t>(skipped.size()), object),
            STG_E_INVALIDFUNCTION);
  EXPECT_TRUE(object);
}

TEST(GraphicData, NoStreamAndShortLengths) {
  CRgnRectObject rect(nullptr);
  CRgnVectorListObject vectors(nullptr);
  CRgnGraphicObject graphic(nullptr, 2);
  EXPECT_EQ(rect.ReadData(nullptr, 12), E_POINTER);
  EXPECT_EQ(vectors.ReadData(nullptr, 24), E_POINTER);
  // Unlike the two derived readers above, this one answers a null stream with E_FAIL, not
  // E_POINTER.
  EXPECT_EQ(graphic.ReadData(nullptr, 12), E_FAIL);
  MemoryStream stream(ShapeData(5).bytes());
  EXPECT_EQ(graphic.ReadData(&stream, 11), E_FAIL);
  // The refusal at 11 bytes comes before any read. The next call relies on that, as it needs the
  // block from its first byte.
  EXPECT_EQ(stream.readCalls(), 0u);
  // CRgnGraphicObject's own reader compares unsigned: a negative length reads the block.
  EXPECT_EQ(graphic.ReadData(&stream, -1), S_OK);
  EXPECT_EQ(graphic.drawId, 5);
}

// ---- object list --------------------------------------------------------------------------

TEST(ObjectList, FileOrderAndTextBoxIndices) {
  RecordBuilder records;
  records.Bytes(ShapeRecord(2, 10, 1).bytes());
  records.Bytes(TextBoxRecord(11, {Page({Paragraph({WideString(u"a")})})}).bytes());
  records.String(4321, "between");  // another tag: passed over
  records.Bytes(ShapeRecord(7, 12, 2).bytes());
  records.Bytes(TextBoxRecord(13, {}).bytes());
  CRgnRegion region;
  MemoryStream stream(ObjectStream(records));
  ASSERT_EQ(region.ReadObjectStream(&stream), S_OK);
  ASSERT_EQ(region.objects.size(), 4u);
  const std::int32_t ids[] = {10, 11, 12, 13};
  const std::int32_t types[] = {2, 1, 7, 1};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(region.objects[i].id, ids[i]);
    EXPECT_EQ(region.objects[i].type, types[i]);
    EXPECT_EQ(region.objects[i].owner, &region);
  }
  // These are positions in objects, not ids. The record with tag 4321 appends nothing, so the
  // second text box sits at 3.
  EXPECT_EQ(region.textBoxes, (std::vector<std::int32_t>{1, 3}));
  EXPECT_EQ(region.objects[1].text, W(u"a"));
  // A text box read without pages keeps the initial -1.
  EXPECT_EQ(region.objects[3].textId, -1);
}

TEST(ObjectList, FindObjectByIdGivesTheFirstInArrayOrder) {
  CRgnRegion region;
  for (std::int32_t id : {5, 6, 5, 0}) {
    CRgnObject object(&region, 2);
    object.id = id;
    // Stores the position at insertion, so the checks can tell the two objects with id 5 apart: 0
    // is the first, 2 the later one.
    object.drawId = static_cast<std::int32_t>(region.objects.size());
    region.AppendObject(std::move(object));
  }
  ASSERT_NE(region.FindObjectById(5), nullptr);
  EXPECT_EQ(region.FindObjectById(5)->drawId, 0);
  EXPECT_EQ(region.FindObjectById(6)->drawId, 1);
  EXPECT_EQ(region.FindObjectById(7), nullptr);
  // Objects put into the array directly are found as well.
  CRgnObject extra(&region, 2);
  extra.id = 7;
  // Goes round AppendObject after a lookup of 7 has already missed, so an answer remembered from
  // before the change would be wrong here.
  region.objects.push_back(extra);
  ASSERT_NE(region.FindObjectById(7), nullptr);
  EXPECT_EQ(region.FindObjectById(7), &region.objects.back());
  // Every later object moves down one place: the ids are now 6, 5, 0, 7. The first 5 is the one
  // formerly at position 2, now at 1, so positions noted before the erase no longer hold.
  region.objects.erase(region.objects.begin());
  EXPECT_EQ(region.FindObjectById(5), &region.objects[1]);
  region.Reset();
  EXPECT_EQ(region.FindObjectById(5), nullptr);
}

struct ListCase {
  const char* name;
  // The whole stream as ReadObjectStream gets it, including whatever stands before or after the
  // 9000 container.
  Bytes stream;
  HRESULT result;
  std::size_t objects;  // appended before the failure
};

class ObjectStreamFailure : public testing::TestWithParam<ListCase> {};

TEST_P(ObjectStreamFailure, Result) {
  const ListCase& c = GetParam();
  CRgnRegion region;
  MemoryStream stream(c.stream);
  EXPECT_EQ(region.ReadObjectStream(&stream), c.result);
  // A failed read does not roll back: objects appended before the failure stay in the region, and
  // a caller that wants none of them has to clear it.
  EXPECT_EQ(region.objects.size(), c.objects);
}

// Adds no signature record, unlike ObjectStream, so a case can put a wrong one, or none, at the
// start of the container.
Bytes Container(const RecordBuilder& inside, std::optional<std::int32_t> length = {}) {
  return RecordBuilder().Begin(9000).Bytes(inside.bytes()).End(length).bytes();
}

// Takes the first part by value, so the appending works on its own copy and the caller's bytes
// stay as they were.
Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Records before the container are skipped, and there a length of 0 does no harm; inside it, 0 is
// an error for known and unknown tags alike. The first record inside must be the signature,
// compared with case and in full, though text after a zero byte is ignored. A truncated stream
// gives RGN_E_SHORTREAD, as with 3 bytes present of a declared 28. An error from an object record,
// such as E_OUTOFMEMORY for type 11, is passed on as it is.
INSTANTIATE_TEST_SUITE_P(
    Cases, ObjectStreamFailure,
    testing::Values(
        ListCase{"SignatureOnly", ObjectStream({}), S_OK, 0},
        ListCase{"NoContainer", RecordBuilder().String(1, "x").bytes(), RGN_E_SHORTREAD, 0},
        ListCase{"Empty", Bytes{}, RGN_E_SHORTREAD, 0},
        ListCase{"RecordsBeforeContainerSkipped",
                 Concat(RecordBuilder().Header(9101, 0).String(9001, "x").bytes(),
                        ObjectStream(ShapeRecord(2, 1, 1))),
                 S_OK, 1},
        ListCase{"NegativeLengthBeforeContainer",
                 Concat(RecordBuilder().Header(5, -8).bytes(), ObjectStream({})),
                 trelm::region::kNegativeSkipLength, 0},
        ListCase{"FirstRecordNotSignature",
                 Container(RecordBuilder().Bytes(ShapeRecord(2, 1, 1).bytes())), E_FAIL, 0},
        ListCase{"SignatureCase",
                 Container(RecordBuilder().String(9001, "object list (c) firm velmark")), E_FAIL,
                 0},
        ListCase{"SignatureTruncatedText",
                 Container(RecordBuilder().String(9001, "Object List (c) Firm Velmar")), E_FAIL, 0},
        ListCase{"SignatureWithTerminator",
                 Container(RecordBuilder().Record(
                     9001, RecordBuilder().Ansi(kSignature).Ansi(std::string_view("\0zz", 3)))),
                 S_OK, 0},
        ListCase{"SignatureNegativeLength", Container(RecordBuilder().Header(9001, -1)),
                 E_INVALIDARG, 0},
        ListCase{"SignatureCutShort",
                 RecordBuilder().Header(9000, 40).Header(9001, 28).Ansi("Obj").bytes(),
                 RGN_E_SHORTREAD, 0},
        ListCase{"ZeroLengthInsideContainer",
                 ObjectStream(RecordBuilder().Bytes(ShapeRecord(2, 1, 1).bytes()).Header(4444, 0)),
                 E_FAIL, 1},
        ListCase{"ZeroLengthObjectRecord", ObjectStream(RecordBuilder().Header(9101, 0)), E_FAIL,
                 0},
        ListCase{"ZeroLengthOutsideContainer",
                 Concat(RecordBuilder().Header(4444, 0).bytes(), ObjectStream({})), S_OK, 0},
        ListCase{
            "HeaderCutShortInside",
            Concat(RecordBuilder().Header(9000, 100).String(9001, kSignature).bytes(), Bytes{1, 2}),
            RGN_E_SHORTREAD, 0},
        ListCase{"FailedObjectKeepsEarlierOnes",
                 ObjectStream(RecordBuilder()
                                  .Bytes(ShapeRecord(2, 1, 1).bytes())
                                  .Record(9101, ObjectPayload(11))),
                 E_OUTOFMEMORY, 1},
        // A huge count over a short stream ends in a short read, not in a huge allocation.
        ListCase{"HugeContainerCount",
                 Concat(RecordBuilder().Header(9000, INT_MAX).String(9001, kSignature).bytes(),
                        ShapeRecord(2, 1, 1).bytes()),
                 RGN_E_SHORTREAD, 1},
        // What follows the container is not read.
        ListCase{"AfterContainerIgnored", Concat(ObjectStream({}), Bytes{1, 2, 3}), S_OK, 0}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
