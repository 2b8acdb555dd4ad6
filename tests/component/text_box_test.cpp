// The six text box methods on a region whose tree lists some text boxes and hides others: the
// numbering through the filtered list, lookups by ID (exact bytes, lowest number wins, only listed
// text boxes), the string conversions at the interface, and text replacement.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "component/text_box_access.h"
#include "tests/component/object_fixture.h"

namespace trelm::componenttest {
namespace {

// Text boxes in object list order; the listed ones are numbered 0 to 6.
const std::vector<TextBoxSetup>& Boxes() {
  // Built once, on the first call, and shared by the tests. Order matters: a text box takes the
  // next index only if it is shown and named, so objects 1, 3, 4, 5, 6, 7 and 8 become indexes 0
  // to 6, while 2 and 9 get none.
  static const std::vector<TextBoxSetup> boxes = {
      {1, "Title", {u"first"}},
      {2, "Hidden", {u"secret"}, /*shown=*/false},
      {3, "title", {u"lower"}},
      {4, "Title", {u"second"}},
      {5, "", {u"nameless"}},
      {6, "Caf\u00e9", {u"coffee"}},  // written in Windows-1252: the byte 0xE9
      {7, "?", {u"question"}},
      {8, "Pages", {u"P1", u"P2"}},
      {9, "Orphan", {u"orphan"}, true, /*named=*/false},
  };
  return boxes;
}

// The listed text boxes as the interface gives them: ID and current text.
struct Listed {
  std::u16string id;
  std::u16string text;
};
// The position here is the index the interface uses, and the size is the count it must report, so
// a change to Boxes() needs the matching change here.
const std::vector<Listed> kListed = {
    {u"Title", u"first"},      {u"title", u"lower"}, {u"Title", u"second"},   {u"", u"nameless"},
    {u"Caf\u00e9", u"coffee"}, {u"?", u"question"},  {u"Pages", u"P1\r\nP2"},
};

class TextBoxTest : public ObjectTest {
 protected:
  void SetUp() override {
    ObjectTest::SetUp();
    // The shape and its group put a graphic object with the ID Shape into the region, so a lookup
    // of that ID that finds nothing has passed over an existing object.
    const Json shape = {{"type", "rect"}, {"id", 20}, {"rect", {0, 0, 2, 2}}, {"drawId", 1}};
    m_path = WriteRegion("boxes.rgn",
                         RegionDescription(8, 8, Boxes(), Json::array({shape}),
                                           Json::array({ReferenceGroup(20, "Shape", true)})));
    m_object = NewObject();
    ASSERT_EQ(Load(m_object.Get(), m_path), S_OK);
  }

  WideString TextAt(LONG index) {
    BSTR text = nullptr;
    EXPECT_EQ(m_object->GetCurrentTextByIndex(index, &text), S_OK);
    Bstr owned(text);
    EXPECT_NE(text, nullptr);
    return BstrText(text);
  }

  // A miss also answers S_OK, with an empty string, so this helper serves hits and misses alike
  // and the caller tells them apart by the text.
  WideString TextById(const Bstr& id) {
    BSTR text = nullptr;
    EXPECT_EQ(m_object->GetCurrentTextByID(id.get(), &text), S_OK);
    Bstr owned(text);
    EXPECT_NE(text, nullptr) << "an empty answer is an empty BSTR, not NULL";
    return BstrText(text);
  }

  std::vector<WideString> AllTexts() {
    std::vector<WideString> texts;
    for (LONG i = 0; i < static_cast<LONG>(kListed.size()); ++i) texts.push_back(TextAt(i));
    return texts;
  }

  // The text box object with `id` in the region, listed or not.
  CRgnObject& ObjectWithId(int id) {
    // Goes past the interface to the loaded region, which is how the tests reach objects 2 and 9
    // and the single pages. The reference points into that region, so use it only while the region
    // stays loaded.
    CRgnObject* object = Impl(m_object.Get()).region.FindObjectById(id);
    EXPECT_NE(object, nullptr);
    return *object;
  }

  WideString m_path;
  ComPtr<ITrelmRegionObj> m_object;
};

TEST_F(TextBoxTest, ListsExactlyTheShownTextBoxesInObjectOrder) {
  LONG count = 0;
  ASSERT_EQ(m_object->GetTextBoxCount(&count), S_OK);
  // Stops the test on a wrong count, because the loop below indexes kListed with every i below
  // count.
  ASSERT_EQ(count, static_cast<LONG>(kListed.size()));
  for (LONG i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    BSTR id = nullptr;
    ASSERT_EQ(m_object->GetIDByIndex(i, &id), S_OK);
    Bstr owned(id);
    ASSERT_NE(id, nullptr) << "an empty ID is an empty BSTR, not NULL";
    EXPECT_EQ(BstrText(id), W(kListed[i].id));
    EXPECT_EQ(TextAt(i), W(kListed[i].text));
  }
}

TEST_F(TextBoxTest, LookupByIdTable) {
  struct Case {
    const char* name;
    std::u16string id;
    std::u16string text;  // empty: nothing found
  };
  // The explicit lengths 10 and 4 keep the embedded NULs; without them the literals would end
  // there. U+4E2D has no Windows-1252 form and turns into a question mark, which is the real ID of
  // object 7, hence its text. C3 A9 are the UTF-8 bytes of the accented e, but the stored ID holds
  // the single byte E9, so the two do not match.
  const Case cases[] = {
      {"duplicate IDs: the lowest number wins", u"Title", u"first"},
      {"IDs are case-sensitive (lower)", u"title", u"lower"},
      {"IDs are case-sensitive (upper)", u"TITLE", u""},
      {"hidden text box is not reachable", u"Hidden", u""},
      {"text box no group names is not reachable", u"Orphan", u""},
      {"graphic object is never found", u"Shape", u""},
      {"ANSI code page character", u"Caf\u00e9", u"coffee"},
      {"ID ends at an embedded NUL", std::u16string(u"Title\0junk", 10), u"first"},
      {"NUL first looks for the empty ID", std::u16string(u"\0abc", 4), u"nameless"},
      {"unrepresentable character becomes the default character", u"\u4E2D", u"question"},
      {"the UTF-8 form of an ID is another ID", u"Caf\u00c3\u00a9", u""},
      {"unknown ID", u"nobody", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TextById(MakeBstr(c.id)), W(c.text));
  }
}

TEST_F(TextBoxTest, IdsReadBackFindTheirTextBoxOrALowerOneWithTheSameId) {
  for (LONG i = 0; i < static_cast<LONG>(kListed.size()); ++i) {
    SCOPED_TRACE(i);
    BSTR id = nullptr;
    ASSERT_EQ(m_object->GetIDByIndex(i, &id), S_OK);
    Bstr owned(id);
    if (SysStringLen(id) == 0) continue;  // an empty ID cannot be passed in
    // The search ends at i at the latest, since an entry matches itself. For i = 2 it stops at 0,
    // so the ID Title read from index 2 must lead to the text "first", not "second".
    LONG first = 0;
    while (kListed[first].id != kListed[i].id) ++first;
    EXPECT_EQ(TextById(owned), W(kListed[first].text));
  }
}

TEST_F(TextBoxTest, SetByIdReachesOnlyTheLowestNumberedDuplicate) {
  ASSERT_EQ(m_object->SetNewTextByID(MakeBstr(u"Title").get(), MakeBstr(u"new").get()), S_OK);
  EXPECT_EQ(TextAt(0), W(u"new"));
  EXPECT_EQ(TextAt(2), W(u"second")) << "the other duplicate stays reachable by index, unchanged";
}

TEST_F(TextBoxTest, SetByIdOfAnUnreachableTextBoxChangesNothing) {
  const std::vector<WideString> before = AllTexts();
  for (const char16_t* id : {u"Hidden", u"Orphan", u"Shape", u"TITLE", u"nobody"}) {
    SCOPED_TRACE(std::string(id, id + std::char_traits<char16_t>::length(id)));
    // A write that finds no text box still answers S_OK; only the comparisons after the loop can
    // show that nothing was written.
    EXPECT_EQ(m_object->SetNewTextByID(MakeBstr(id).get(), MakeBstr(u"x").get()), S_OK);
  }
  EXPECT_EQ(AllTexts(), before);
  // Objects 2 and 9 have no index, so AllTexts cannot show a change to them.
  EXPECT_EQ(ObjectWithId(2).text, W(u"secret"));
  EXPECT_EQ(ObjectWithId(9).text, W(u"orphan"));
}

TEST_F(TextBoxTest, ReplacementReachesTheFirstPageOnly) {
  const LONG pages = 6;
  CRgnObject& box = ObjectWithId(8);
  ASSERT_EQ(box.pages.size(), 2u);
  ASSERT_EQ(m_object->SetNewTextByIndex(pages, MakeBstr(u"New\r\nText").get()), S_OK);
  // The new text is read back alone: P2 is still stored in the second page, yet no longer joined
  // on.
  EXPECT_EQ(TextAt(pages), W(u"New\r\nText"));
  EXPECT_EQ(box.pages[0].text, W(u"New\r\nText")) << "not split into pages or paragraphs";
  EXPECT_EQ(box.pages[1].text, W(u"P2"));
  ASSERT_FALSE(box.pages[0].paragraphs.empty());
  EXPECT_EQ(box.pages[0].paragraphs[0].text, W(u"P1")) << "paragraph texts are not touched";
}

TEST_F(TextBoxTest, WritingTheCurrentTextBackPutsItAllIntoTheFirstPage) {
  const LONG pages = 6;
  const WideString current = TextAt(pages);
  ASSERT_EQ(current, W(u"P1\r\nP2"));
  Bstr text(SysAllocStringLen(current.data(), static_cast<UINT>(current.size())));
  ASSERT_EQ(m_object->SetNewTextByIndex(pages, text.get()), S_OK);
  CRgnObject& box = ObjectWithId(8);
  // Reading joined both pages, and writing put the joined text into page 0 without clearing page
  // 1, so P2 is now stored twice.
  EXPECT_EQ(box.pages[0].text, W(u"P1\r\nP2"));
  EXPECT_EQ(box.pages[1].text, W(u"P2"));
}

TEST_F(TextBoxTest, NewTextEndsAtTheFirstNulAndNullIsEmpty) {
  struct Case {
    const char* name;
    Bstr text;
    std::u16string stored;
  };
  std::vector<Case> cases;
  cases.push_back({"NULL", Bstr(), u""});
  cases.push_back({"empty", MakeBstr(u""), u""});
  cases.push_back({"embedded NUL", MakeBstr(std::u16string_view(u"ab\0cd", 5)), u"ab"});
  cases.push_back({"NUL first", MakeBstr(std::u16string_view(u"\0cd", 3)), u""});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts a known text in first, so that an empty result proves this case's write happened and is
    // not left over from the case before.
    ASSERT_EQ(m_object->SetNewTextByIndex(0, MakeBstr(u"before").get()), S_OK);
    ASSERT_EQ(m_object->SetNewTextByIndex(0, c.text.get()), S_OK);
    EXPECT_EQ(TextAt(0), W(c.stored));
    // The cut is made when storing, not merely when reading: for the embedded NUL the page itself
    // holds just "ab".
    EXPECT_EQ(ObjectWithId(1).pages[0].text, W(c.stored));
  }
  // The same through the ID.
  ASSERT_EQ(m_object->SetNewTextByID(MakeBstr(u"title").get(),
                                     MakeBstr(std::u16string_view(u"x\0y", 3)).get()),
            S_OK);
  EXPECT_EQ(TextAt(1), W(u"x"));
}

TEST_F(TextBoxTest, EveryBstrHandedOutIsItsOwn) {
  BSTR a = nullptr;
  BSTR b = nullptr;
  BSTR c = nullptr;
  ASSERT_EQ(m_object->GetIDByIndex(0, &a), S_OK);
  ASSERT_EQ(m_object->GetIDByIndex(0, &b), S_OK);
  ASSERT_EQ(m_object->GetCurrentTextByID(MakeBstr(u"Title").get(), &c), S_OK);
  EXPECT_NE(a, b);
  EXPECT_NE(c, nullptr);
  a[0] = 'X';  // the caller owns it and may write it
  c[0] = 'X';
  SysFreeString(a);
  SysFreeString(c);
  // b came from the same call as a and still reads Title after a was overwritten and freed, so the
  // two share no memory.
  EXPECT_EQ(BstrText(b), W(u"Title"));
  SysFreeString(b);
  // c was read from this text and its first letter overwritten; the text is unchanged, so c was a
  // copy.
  EXPECT_EQ(TextAt(0), W(u"first"));
  BSTR again = nullptr;
  ASSERT_EQ(m_object->GetIDByIndex(0, &again), S_OK);
  EXPECT_EQ(BstrText(again), W(u"Title"));
  SysFreeString(again);

  // An empty ID, and an ID that finds nothing, each give a new empty BSTR.
  BSTR empty1 = nullptr;
  BSTR empty2 = nullptr;
  ASSERT_EQ(m_object->GetIDByIndex(3, &empty1), S_OK);
  ASSERT_EQ(m_object->GetCurrentTextByID(MakeBstr(u"nobody").get(), &empty2), S_OK);
  ASSERT_NE(empty1, nullptr);
  ASSERT_NE(empty2, nullptr);
  EXPECT_EQ(SysStringLen(empty1), 0u);
  EXPECT_EQ(SysStringLen(empty2), 0u);
  SysFreeString(empty1);
  SysFreeString(empty2);
}

TEST_F(TextBoxTest, FindTextBoxSearchesTheListOnly) {
  CRgnRegion& region = Impl(m_object.Get()).region;
  // Pointers are compared, not texts, which tells object 1 from object 4 with the same ID.
  EXPECT_EQ(component::FindTextBox(region, "Title"), &ObjectWithId(1));
  EXPECT_EQ(component::FindTextBox(region, "Caf\xE9"), &ObjectWithId(6));
  EXPECT_EQ(component::FindTextBox(region, "Hidden"), nullptr);
  EXPECT_EQ(component::FindTextBox(region, "Shape"), nullptr);
  EXPECT_EQ(component::FindTextBox(region, ""), &ObjectWithId(5));
}

}  // namespace
}  // namespace trelm::componenttest
