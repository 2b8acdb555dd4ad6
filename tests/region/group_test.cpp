// The tree of groups: root container, folder and reference groups, their application to objects,
// the text box filter and the nesting limit.
#include "region/group.h"

#include <gtest/gtest.h>

#include <climits>

#include "region/record_reader.h"
#include "region/region.h"
#include "tests/region/builders.h"
#include "tests/support/memory_stream.h"

namespace {

using namespace trelm::regiontest;
using trelm::testsupport::MemoryStream;

// A region with text boxes of ids 1, 2, 3 and a rectangle of id 4, in that order.
void AddObjects(CRgnRegion& region) {
  // Ids run from 1 to 3 while positions in region.objects run from 0 to 2, so id n sits at index n
  // - 1. The tests below depend on this, because textBoxes holds indexes and the tree records hold
  // ids.
  for (std::int32_t id : {1, 2, 3}) {
    CRgnObject box(&region, 1);
    box.id = id;
    region.AppendObject(std::move(box));
  }
  // The rectangle is appended last and so gets index 3. Its type is 2, not the text box type 1, so
  // it must stay out of textBoxes even when a reference shows it.
  CRgnObject rect(&region, 2);
  rect.id = 4;
  region.AppendObject(std::move(rect));
}

// The filter has to run after the read, because it goes by the flags that the references have just
// written into the objects. A failed read skips it and returns the reader's code, so a test can
// still look at what was applied before the failure.
HRESULT ReadTree(CRgnRegion& region, const Bytes& bytes) {
  MemoryStream stream(bytes);
  const HRESULT hr = ReadTreeStream(region, &stream);
  if (SUCCEEDED(hr)) FilterTextBoxes(region);
  return hr;
}

TEST(Tree, ReferencesNameObjectsAndTheFilterKeepsObjectListOrder) {
  CRgnRegion region;
  AddObjects(region);
  // Tree order 3, 1; object 2 named but hidden; the rectangle shown.
  const Bytes tree = TreeStream({Folder("top", {Reference(3, "third", 1), Reference(4, "rect", 1)}),
                                 Reference(2, "second", 0), Reference(1, "first", 1)});
  ASSERT_EQ(ReadTree(region, tree), S_OK);
  // These are indexes, not ids: 0 and 2 are the boxes with ids 1 and 3. The tree names 3 before 1,
  // so the ascending order comes from the object list. Id 2 drops out through its flags of 0, the
  // rectangle through its type.
  EXPECT_EQ(region.textBoxes, (std::vector<std::int32_t>{0, 2}));
  EXPECT_EQ(region.objects[0].name, "first");
  EXPECT_EQ(region.objects[1].name, "second");
  EXPECT_EQ(region.objects[1].flags, 0);
  EXPECT_EQ(region.objects[2].name, "third");
  EXPECT_EQ(region.objects[3].flags, 1);
  ASSERT_EQ(region.groups.size(), 3u);
  EXPECT_EQ(region.groups[0].name, "top");
  ASSERT_EQ(region.groups[0].children.size(), 2u);
  EXPECT_EQ(region.groups[0].children[0].objectId, 3);
  // A group nested in a folder needs the owner as well: ReadReferenceGroup takes no region, so the
  // group is its only way to the objects.
  EXPECT_EQ(region.groups[0].children[1].owner, &region);
  EXPECT_EQ(region.groups[2].objectId, 1);
}

TEST(Tree, LaterReferenceWinsAndUnnamedObjectsStayHidden) {
  CRgnRegion region;
  AddObjects(region);
  RecordBuilder noName;  // a reference without 10202: empty name
  noName.Int(10203, 1).Int(10204, 3);
  // The third record has tag 10301 but the payload of a reference, and it must be applied like
  // one: its flags of 1 are what brings index 2 into textBoxes below.
  const Bytes tree = TreeStream(
      {Reference(1, "a", 1), Reference(1, "b", 0), RecordBuilder().Record(10301, noName)});
  // Set beforehand so that the reference without a name is seen to clear an old name rather than
  // leave it.
  region.objects[2].name = "old";
  ASSERT_EQ(ReadTree(region, tree), S_OK);
  EXPECT_EQ(region.objects[0].name, "b");
  EXPECT_EQ(region.objects[0].flags, 0);
  EXPECT_EQ(region.objects[1].name, "");
  EXPECT_EQ(region.objects[2].name, "");
  // Id 1 was shown by its first reference and hidden again by its second; id 2 is named by none
  // and keeps its hidden state.
  EXPECT_EQ(region.textBoxes, (std::vector<std::int32_t>{2}));
}

TEST(Tree, RootValuesAndEmptyRoot) {
  CRgnRegion region;
  AddObjects(region);
  RecordBuilder root;
  // The name ends at its first zero character, so the "x" behind it must not appear in rootName.
  root.Record(10102, RecordBuilder().Utf16(u"R\u00F6ot").U16(0).Utf16(u"x"));
  root.Header(10103, 8).I32(-5).I32(0);  // 4 bytes read whatever the length; count takes 8
  root.String(10999, "skipped");
  const Bytes tree = RecordBuilder().Record(10101, root).bytes();
  ASSERT_EQ(ReadTree(region, tree), S_OK);
  EXPECT_EQ(region.rootName, W(u"R\u00F6ot"));
  EXPECT_EQ(region.rootFlags, -5);
  EXPECT_TRUE(region.groups.empty());
  EXPECT_TRUE(region.textBoxes.empty());  // nothing shown: the filter empties the list

  CRgnRegion empty;
  AddObjects(empty);
  // A root of length 0 is a valid empty tree, whereas a folder or reference of length 0 inside the
  // root is refused with E_INVALIDARG (see the cases of TreeFailure).
  ASSERT_EQ(ReadTree(empty, RecordBuilder().Header(10101, 0).bytes()), S_OK);
  EXPECT_TRUE(empty.groups.empty());
  EXPECT_TRUE(empty.textBoxes.empty());
}

TEST(Tree, FolderValuesAndFlagsReadAsFourBytes) {
  CRgnRegion region;
  AddObjects(region);
  RecordBuilder folder;
  // Of two name records in one folder the later one wins.
  folder.String(10102, "first").String(10102, "second");
  folder.Header(10103, 8).I32(6).I32(0);  // 4 bytes read, the other 4 become the next header
  folder.I32(0);                          // ... {0, 0}: an empty record of another tag
  folder.Bytes(Reference(1, "r", 1).bytes());
  const Bytes tree = TreeStream({RecordBuilder().Record(10101, folder)});
  ASSERT_EQ(ReadTree(region, tree), S_OK);
  ASSERT_EQ(region.groups.size(), 1u);
  EXPECT_EQ(region.groups[0].name, "second");
  EXPECT_EQ(region.groups[0].flags, 6);
  EXPECT_EQ(region.groups[0].objectId, 0);
  ASSERT_EQ(region.groups[0].children.size(), 1u);
  EXPECT_EQ(region.objects[0].name, "r");
}

struct TreeCase {
  const char* name;
  Bytes tree;
  HRESULT result;
};

class TreeFailure : public testing::TestWithParam<TreeCase> {};

// The usual four objects are present, so a row that names id 1 gets past the object lookup and
// fails only for the reason it is about.
TEST_P(TreeFailure, Result) {
  CRgnRegion region;
  AddObjects(region);
  EXPECT_EQ(ReadTree(region, GetParam().tree), GetParam().result);
}

// Joins records without a header of their own; the caller wraps the result in the 10201 record
// whose length then covers them all.
RecordBuilder RefPayload(std::initializer_list<RecordBuilder> records) {
  RecordBuilder b;
  for (const auto& r : records) b.Bytes(r.bytes());
  return b;
}

// The codes tell the kinds of damage apart: a length that is not allowed gives E_INVALIDARG, an
// object id that is absent or 0 gives E_FAIL, an id that no object has gives E_POINTER, and a
// stream that ends early gives RGN_E_SHORTREAD. Inside a reference, id and flags must be exactly 4
// bytes long, unlike the flags of the root and of folders, which accept a length of 8.
INSTANTIATE_TEST_SUITE_P(
    Cases, TreeFailure,
    testing::Values(
        TreeCase{"EmptyStream", {}, RGN_E_SHORTREAD},
        TreeCase{"FirstRecordNotRoot", RecordBuilder().Header(10201, 0).bytes(), E_FAIL},
        TreeCase{"RootCountBeyondStream", RecordBuilder().Header(10101, 100).bytes(),
                 RGN_E_SHORTREAD},
        TreeCase{"FolderOfLength0", TreeStream({RecordBuilder().Header(10101, 0)}), E_INVALIDARG},
        TreeCase{"ReferenceOfLength0", TreeStream({RecordBuilder().Header(10201, 0)}),
                 E_INVALIDARG},
        TreeCase{"NestedFolderOfNegativeLength",
                 TreeStream({Folder("f", {RecordBuilder().Header(10101, -1)})}), E_INVALIDARG},
        TreeCase{"ReferenceWithout10204",
                 TreeStream({RecordBuilder().Record(10201, RecordBuilder().Int(10203, 1))}),
                 E_FAIL},
        TreeCase{"ReferenceToId0", TreeStream({Reference(0, "z", 1)}), E_FAIL},
        TreeCase{"ReferenceToMissingId", TreeStream({Reference(99, "z", 1)}), E_POINTER},
        TreeCase{"ObjectIdOfLength8",
                 TreeStream({RecordBuilder().Record(10201, RecordBuilder().Ints(10204, {1, 0}))}),
                 E_FAIL},
        TreeCase{
            "FlagsOfLength8",
            TreeStream({RecordBuilder().Record(10201,
                                               RefPayload({RecordBuilder().Int(10204, 1),
                                                           RecordBuilder().Ints(10203, {1, 0})}))}),
            E_FAIL},
        TreeCase{
            "NameOfNegativeLength",
            TreeStream({RecordBuilder().Record(10201,
                                               RefPayload({RecordBuilder().Int(10204, 1),
                                                           RecordBuilder().Header(10202, -1)}))}),
            E_INVALIDARG},
        TreeCase{"FolderNameOfNegativeLength",
                 TreeStream({RecordBuilder().Record(10101, RecordBuilder().Header(10102, -1))}),
                 E_INVALIDARG},
        TreeCase{"RootNameOfNegativeLength", TreeStream({RecordBuilder().Header(10102, -2)}),
                 E_INVALIDARG},
        TreeCase{"SkippedNegative", TreeStream({RecordBuilder().Header(10555, -2)}),
                 trelm::region::kNegativeSkipLength},
        // A short read inside a reference still resolves the group: with no 10204 read yet, the
        // answer is the E_FAIL of objectId 0.
        TreeCase{
            "ReferenceCutShort",
            RecordBuilder().Header(10101, 40).Header(10201, 30).Header(10202, 4).Ansi("ab").bytes(),
            E_FAIL},
        TreeCase{"ReferenceCutShortAfterId",
                 RecordBuilder()
                     .Header(10101, 60)
                     .Header(10201, 40)
                     .Int(10204, 1)
                     .Header(10202, 4)
                     .Ansi("ab")
                     .bytes(),
                 RGN_E_SHORTREAD},
        TreeCase{"FolderHeaderCutShort",
                 RecordBuilder().Header(10101, 30).Header(10101, 20).I32(1).bytes(),
                 RGN_E_SHORTREAD},
        TreeCase{"HugeRootCount",
                 RecordBuilder().Header(10101, INT_MAX).Bytes(Reference(1, "a", 1).bytes()).bytes(),
                 RGN_E_SHORTREAD}),
    [](const auto& param) { return std::string(param.param.name); });

// References take effect one by one as they are read, not after the whole tree has proved good, so
// a failure further on leaves the earlier changes in the objects.
TEST(Tree, ReferenceAppliedBeforeAFailureIsDiscardedWithTheLoad) {
  // The first reference is applied; the second fails the tree. (Load resets the record then.)
  CRgnRegion region;
  AddObjects(region);
  EXPECT_EQ(ReadTree(region, TreeStream({Reference(1, "a", 1), Reference(77, "b", 1)})), E_POINTER);
  EXPECT_EQ(region.objects[0].name, "a");
}

// A root holding a chain of `depth` folders with one reference at the bottom, written front to
// back: every folder's length counts the headers of the folders inside it and the reference.
Bytes Chain(int depth) {
  const Bytes reference = Reference(1, "deep", 1).bytes();
  RecordBuilder b;
  // Runs depth + 1 times, since level 0 is the root. The reference takes 44 bytes, so Chain(2)
  // writes the lengths 60, 52 and 44.
  for (int level = 0; level <= depth; ++level) {
    b.Header(10101, static_cast<std::int32_t>(8 * (depth - level) + reference.size()));
  }
  b.Bytes(reference);
  return b.bytes();
}

TEST(Tree, NestingLimit) {
  {
    CRgnRegion region;
    AddObjects(region);
    ASSERT_EQ(ReadTree(region, Chain(kMaxGroupDepth)), S_OK);
    EXPECT_EQ(region.objects[0].name, "deep");
    const CRgnGroup* g = &region.groups[0];
    int depth = 1;
    // Stops at the innermost folder: its only child is the reference, which has no children. The
    // count starts at 1 for the folder directly below the root, so the root itself does not count
    // towards the limit.
    while (!g->children.empty() && !g->children[0].children.empty()) {
      g = &g->children[0];
      ++depth;
    }
    EXPECT_EQ(depth, kMaxGroupDepth);
    // Copying and destroying a tree of the largest depth works (recursively).
    const std::vector<CRgnGroup> copy = region.groups;
    EXPECT_EQ(copy[0].children.size(), 1u);
  }
  CRgnRegion region;
  AddObjects(region);
  // One folder more than the limit is enough to fail, which together with the success above pins
  // the limit exactly.
  EXPECT_EQ(ReadTree(region, Chain(kMaxGroupDepth + 1)), E_FAIL);
  // Far beyond the limit: fails, never exhausts the stack.
  CRgnRegion deep;
  AddObjects(deep);
  EXPECT_EQ(ReadTree(deep, Chain(100000)), E_FAIL);
}

TEST(Tree, GroupReadersWithoutStream) {
  CRgnGroup group(nullptr);
  // The length of 8 is acceptable, so the missing stream is the only thing to refuse. Mind that
  // the two readers take stream and group in opposite order.
  EXPECT_EQ(ReadFolderGroup(group, nullptr, 8), E_POINTER);
  EXPECT_EQ(ReadReferenceGroup(nullptr, group, 8), E_POINTER);
  MemoryStream stream(Bytes(16, 0));
  // Here the stream is present and holds 16 bytes, so the refusal comes from the length alone, be
  // it zero or negative.
  EXPECT_EQ(ReadFolderGroup(group, &stream, 0), E_INVALIDARG);
  EXPECT_EQ(ReadReferenceGroup(&stream, group, -1), E_INVALIDARG);
}

}  // namespace
