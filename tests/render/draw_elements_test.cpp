// Element drawing: the engine calls a tree of groups gives, in order and with their arguments.
#include <gtest/gtest.h>

#include <vector>

#include "render/draw_elements.h"
#include "render/draw_region.h"
#include "tests/render/region_fixture.h"

namespace {

using trelm::WideString;
using trelm::rendertest::PageValues;
using trelm::rendertest::RegionFixture;
using trelm::testsupport::EngineCall;
using trelm::testsupport::EngineMethod;
using trelm::testsupport::MakeCall;

// The seven calls of one page.
void AppendPage(std::vector<EngineCall>& calls, const RECT& draw, const RECT& box,
                const WideString& text, PageValues v, BYTE* buffer, LONG bytes) {
  // A page's calls are compared as an ordered list, so this order is part of the check. The width
  // comes from the box, not the canvas: a box from 10 to 110 gives 100.
  calls.push_back(MakeCall(EngineMethod::SetTextWidth, {box.right - box.left}));
  calls.push_back(MakeCall(EngineMethod::SetTextValue3204, {v.value3204}));
  calls.push_back(MakeCall(EngineMethod::SetTextValue3205, {v.first3205}));
  calls.push_back(MakeCall(EngineMethod::SetTextValue3206, {v.third3206}));
  calls.push_back(MakeCall(EngineMethod::SetText, {v.value3202, v.value3203}, {}, text));
  // The canvas rectangle is expected twice, on both sides of the box, and the size is in bytes
  // here, unlike for shapes and vector lists.
  calls.push_back(MakeCall(EngineMethod::RenderText, {}, {draw, box, draw}, {}, buffer, bytes));
  calls.push_back(MakeCall(EngineMethod::EndText));
}

void ExpectCalls(const std::vector<EngineCall>& actual, const std::vector<EngineCall>& expected) {
  EXPECT_EQ(actual, expected) << "actual:\n"
                              << trelm::testsupport::FormatCalls(actual) << "expected:\n"
                              << trelm::testsupport::FormatCalls(expected);
}

// One region with every kind of element, hidden and missing objects, duplicate references and
// duplicate ids; the whole draw goes through DrawRegion.
TEST(DrawElements, CallSequenceOfARegion) {
  // DrawRegion supplies the buffer itself, so its address is known only inside the render
  // callback. It is kept here for building the expected calls, which thereby also check that each
  // drawing call got the same buffer.
  BYTE* seenBuffer = nullptr;
  trelm::testsupport::EngineBehaviour behaviour;
  ULONG referencesDuringShape = 0;
  // The callback has to exist before the fixture that takes it, so it reaches the fixture through
  // this pointer, captured by reference and set before anything is drawn.
  RegionFixture* fixture = nullptr;
  behaviour.render = [&](const EngineCall& call, BYTE* buffer) {
    seenBuffer = buffer;
    if (call.method == EngineMethod::RenderShape || call.method == EngineMethod::RenderVectorList) {
      // The highest count is kept, because the extra reference exists only while the draw is
      // running and can't be seen afterwards.
      referencesDuringShape = std::max(referencesDuringShape, fixture->references());
    }
  };
  RegionFixture f(behaviour);
  fixture = &f;
  CRgnRegion& region = f.region;
  region.width = 30;
  region.height = 20;
  region.effectMode = 0x41000000;
  // The narrow byte E9 has to reach the engine as the wide character U+00E9, as the last expected
  // call shows.
  region.effectPath = "fx\\caf\xe9.fx";
  const RECT draw = {0, 0, 30, 20};
  // The engine draws into 8-byte pixels: text and the effect layer are given 4800 bytes, shapes
  // and vector lists a count of 600 pixels.
  const LONG bytes = 30 * 20 * 8;
  const LONG pixels = 30 * 20;

  const RECT boxRect = {10, 20, 110, 70};
  const PageValues first{3, 4, 5, 6, 7};
  const PageValues third{13, 14, 15, 16, 17};
  // This reference is read again after many more AddObject calls, so the test relies on the
  // fixture keeping earlier objects in place.
  CRgnObject& box = f.AddObject(kRgnTextBox, 10, true, boxRect);
  box.pages.push_back(RegionFixture::MakePage(OLESTR("first page\r\nline two"), first));
  // Of the five pages only the first and the last are expected: a zero 3202 value, a zero 3203
  // value or a missing paragraph skips that page without ending the box.
  box.pages.push_back(RegionFixture::MakePage(OLESTR("zero 3202"), {0, 4, 5, 6, 7}));
  box.pages.push_back(RegionFixture::MakePage(OLESTR("no paragraphs"), first, 0));
  box.pages.push_back(RegionFixture::MakePage(OLESTR("zero 3203"), {3, 0, 5, 6, 7}));
  box.pages.push_back(RegionFixture::MakePage(OLESTR("third"), third, 1));
  CRgnObject& emptyBox = f.AddObject(kRgnTextBox, 11, true);
  (void)emptyBox;
  CRgnObject& hiddenBox = f.AddObject(kRgnTextBox, 12, false);
  hiddenBox.pages.push_back(RegionFixture::MakePage(OLESTR("hidden"), first));

  const RECT rectRect = {1, 1, 9, 9};
  const RECT circleRect = {2, 3, 12, 13};
  const RECT listRect = {4, 4, 8, 8};
  f.AddObject(kRgnRect, 20, true, rectRect, 70);
  f.AddObject(kRgnCircle, 21, true, circleRect, 71);
  f.AddObject(kRgnVLine, 22, true, rectRect, -1);  // no drawId: not drawn
  f.AddObject(kRgnOval, 23, false, rectRect, 73);  // hidden
  // A vector id of -1 does not stop the draw, and is passed on as it is; only a missing drawId
  // does.
  f.AddObject(kRgnVectorList, 30, true, listRect, 80, -1);
  f.AddObject(kRgnVectorList, 31, true, listRect, -1, 4);  // no drawId
  f.AddObject(kRgnVectorList, 32, true, listRect, 81, 6);
  // Types 0 and 11 are referenced below but give no call.
  f.AddObject(0, 40, true);
  f.AddObject(11, 41, true);
  f.AddObject(kRgnRoundRect, 50, true, rectRect, 100);
  f.AddObject(kRgnHLine, 50, true, rectRect, 200);  // same id: never found
  f.AddObject(kRgnSquare, 0, false, rectRect, 300);

  // Groups are walked depth first, in order. Reference 20 draws the rectangle, then the folder
  // gives box 10, nothing for the unknown id 99, circle 21, and the rectangle once more.
  region.groups.push_back(f.Reference(20));
  region.groups.push_back(
      f.Folder({f.Reference(10), f.Folder({f.Reference(99), f.Reference(21)}), f.Reference(20)},
               /*objectId=*/21));         // a folder never draws an object itself
  region.groups.push_back(f.Folder({}));  // empty folder: names id 0
  // Seven of these eleven references draw nothing. Only 30, 50, 32 and the second 50 give calls,
  // and both 50s find the round rectangle added first, with drawId 100.
  for (std::int32_t id : {22, 23, 30, 31, 11, 12, 40, 41, 50, 32, 50}) {
    region.groups.push_back(f.Reference(id));
  }

  std::vector<BYTE> output(30 * 20 * 4);
  ASSERT_EQ(DrawRegion(region, output.data(), false), S_OK);
  ASSERT_NE(seenBuffer, nullptr);
  BYTE* b = seenBuffer;

  std::vector<EngineCall> expected;
  auto shape = [&](LONG type, const RECT& rect, LONG drawId) {
    expected.push_back(
        MakeCall(EngineMethod::RenderShape, {type, drawId}, {draw, rect, draw}, {}, b, pixels));
  };
  auto list = [&](LONG vectorId, LONG drawId) {
    expected.push_back(MakeCall(EngineMethod::RenderVectorList, {vectorId, drawId},
                                {draw, listRect, draw}, {}, b, pixels));
  };
  shape(kRgnRect, rectRect, 70);
  AppendPage(expected, draw, boxRect, OLESTR("first page\r\nline two"), first, b, bytes);
  AppendPage(expected, draw, boxRect, OLESTR("third"), third, b, bytes);
  shape(kRgnCircle, circleRect, 71);
  shape(kRgnRect, rectRect, 70);
  list(-1, 80);
  shape(kRgnRoundRect, rectRect, 100);
  list(6, 81);
  shape(kRgnRoundRect, rectRect, 100);
  // The effect layer comes after all the elements; mode 21 is derived from effectMode 0x41000000.
  expected.push_back(MakeCall(EngineMethod::RenderEffectLayer, {21}, {draw},
                              OLESTR("fx\\caf\u00e9.fx"), b, bytes));
  // No touched area was set in the behaviour, so the record has no calls asking about one.
  ExpectCalls(f.calls(), expected);

  // Every page drawn was handed the record as its owner; the reference taken around shapes and
  // vector lists was given back.
  EXPECT_EQ(box.pages[0].owner, &region);
  EXPECT_EQ(box.pages[4].owner, &region);
  // A hidden box is left before its pages are given an owner.
  EXPECT_EQ(hiddenBox.pages[0].owner, nullptr);
  // One reference is the fixture's own, the second is held during the call.
  EXPECT_EQ(referencesDuringShape, 2u);
  EXPECT_EQ(f.references(), 1u);
}

// A replaced first page text is drawn with the first paragraph's values; later pages keep theirs.
TEST(DrawElements, TextBoxPagesDrawTheirOwnText) {
  RegionFixture f;
  const RECT boxRect = {0, 0, 40, 10};
  CRgnObject& box = f.AddObject(kRgnTextBox, 1, true, boxRect);
  const PageValues a{1, 2, 3, 4, 5}, b{6, 7, 8, 9, 10}, c{11, 12, 13, 14, 15};
  box.pages.push_back(RegionFixture::MakePage(OLESTR("replaced text"), a));
  box.pages.push_back(RegionFixture::MakePage(OLESTR("two"), b));
  box.pages.push_back(RegionFixture::MakePage(OLESTR(""), c));
  BYTE buffer[8] = {};
  const RECT draw = {0, 0, 1, 1};
  // The box is drawn directly, without DrawRegion, so the caller's buffer appears in the calls;
  // one pixel makes 8 bytes.
  ASSERT_EQ(DrawTextBox(box, buffer, draw), S_OK);
  std::vector<EngineCall> expected;
  AppendPage(expected, draw, boxRect, OLESTR("replaced text"), a, buffer, 8);
  AppendPage(expected, draw, boxRect, OLESTR("two"), b, buffer, 8);
  // This third page starts at call 14, so its SetText is call 2 * 7 + 4 = 18, counted from 0.
  AppendPage(expected, draw, boxRect, OLESTR(""), c, buffer, 8);
  ExpectCalls(f.calls(), expected);
  // An empty page text still reaches the engine as an empty, non-null string.
  EXPECT_FALSE(f.calls()[2 * 7 + 4].textIsNull);
}

TEST(DrawElements, NothingWithoutBufferOrShownFlag) {
  RegionFixture f;
  CRgnObject& box = f.AddObject(kRgnTextBox, 1, true);
  box.pages.push_back(RegionFixture::MakePage(OLESTR("text"), {}));
  // DrawTextPage is called directly here, so the test sets the owner itself.
  box.pages[0].owner = &f.region;
  EXPECT_EQ(DrawTextPage(box.pages[0], nullptr, RECT{0, 0, 1, 1}, box.rect), S_OK);
  CRgnObject& hidden = f.AddObject(kRgnRect, 2, false);
  BYTE buffer[8] = {};
  // Neither function's result is checked, so the empty call list at the end is what shows that the
  // hidden object was passed over.
  DrawShape(hidden, buffer, RECT{0, 0, 1, 1});
  DrawVectorList(hidden, buffer, RECT{0, 0, 1, 1});
  // The box was added as shown; clearing its flags hides it, and DrawTextBox still reports
  // success.
  box.flags = 0;
  EXPECT_EQ(DrawTextBox(box, buffer, RECT{0, 0, 1, 1}), S_OK);
  EXPECT_TRUE(f.calls().empty()) << trelm::testsupport::FormatCalls(f.calls());
}

}  // namespace
