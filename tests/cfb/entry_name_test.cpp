// Entry name order and the UTF-8 conversions of names and paths.
#include "platform/cfb/entry_name.h"

#include <gtest/gtest.h>

#include "platform/cfb/utf8.h"

namespace trelm::cfb {
namespace {

int Sign(int v) {
  return (v > 0) - (v < 0);
}

TEST(EntryNameTest, OrderIsLengthThenUpperCasedCodeUnits) {
  const struct {
    std::u16string a;
    std::u16string b;
    int order;
  } cases[] = {
      {u"A", u"B", -1},
      {u"B", u"AA", -1},          // shorter first, whatever the letters
      {u"Stream", u"sTREAM", 0},  // case-insensitive
      {u"a", u"B", -1},           // upper-cased before comparing, not raw code units
      {u"_", u"a", 1},            // upper-cased, not lower-cased: '_' > 'A' but < 'a'
      {u"abc", u"ABD", -1},
      {u"\u00E4", u"\u00C4", 0},  // a with diaeresis
      {u"\u00FF", u"\u0178", 0},  // y with diaeresis upper-cases outside Latin-1
      {u"\u03C3", u"\u03A3", 0},  // Greek sigma
      {u"\u0430", u"\u0410", 0},  // Cyrillic a
      {u"\u00DF", u"S", 1},       // sharp s has no single-unit upper case: compared as is
      {u"", u"", 0},
      {u"\U00010428", u"\U00010400", 1},  // surrogates are compared as code units, unmapped
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::u16string_view(c.a)));
    EXPECT_EQ(Sign(CompareEntryNames(c.a, c.b)), c.order);
    EXPECT_EQ(Sign(CompareEntryNames(c.b, c.a)), -c.order);
  }
}

TEST(EntryNameTest, UpperCaseUnitLeavesUnmappedUnitsAlone) {
  const struct {
    char16_t in;
    char16_t out;
  } cases[] = {{u'a', u'A'},     {u'z', u'Z'},     {u'A', u'A'},     {u'1', u'1'},
               {u'{', u'{'},     {0x00E0, 0x00C0}, {0x00F7, 0x00F7}, {0x0101, 0x0100},
               {0x1F80, 0x1F88}, {0xFF41, 0xFF21}, {0xD801, 0xD801}, {0xFFFF, 0xFFFF}};
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<int>(UpperCaseUnit(c.in)), static_cast<int>(c.out))
        << std::hex << static_cast<int>(c.in);
  }
}

TEST(Utf8Test, ConvertsWellFormedTextBothWays) {
  const struct {
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"", u""},
      {"Region Storage/Region Stream", u"Region Storage/Region Stream"},
      {"\xC3\xA9", u"\u00E9"},
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"\xEF\xBF\xBF", u"\uFFFF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16);
    EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8);
  }
}

TEST(Utf8Test, RejectsMalformedUtf8AndReplacesLoneSurrogates) {
  for (const char* bad : {"\x80", "\xC0\x80", "\xC3", "\xE2\x82", "\xED\xA0\x80",
                          "\xF4\x90\x80\x80", "\xF8\x88\x80\x80\x80", "a\xC3(b"}) {
    EXPECT_FALSE(Utf8ToUtf16(bad).has_value()) << testing::PrintToString(std::string(bad));
  }
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t{0xD800})), "\xEF\xBF\xBD");
  EXPECT_EQ(Utf16ToUtf8(u"x" + std::u16string(1, char16_t{0xDC00}) + u"y"), "x\xEF\xBF\xBDy");
}

// The exact form, for file names: what the replacing form writes, or nothing where that would
// replace a lone surrogate.
TEST(Utf8Test, ExactFormRefusesLoneSurrogates) {
  const std::u16string high(1, char16_t{0xD83D});
  const std::u16string low(1, char16_t{0xDE00});
  const struct {
    std::u16string utf16;
    bool converts;
  } cases[] = {
      {u"", true},
      {u"/data/caf\u00E9 \u20AC.png", true},
      {high + low, true},  // U+1F600 as a pair
      {high, false},
      {low, false},
      {u"a" + high + u"b", false},
      {low + high, false},
      {high + high + low, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.utf16));
    const std::optional<std::string> exact = Utf16ToUtf8Exact(c.utf16);
    ASSERT_EQ(exact.has_value(), c.converts);
    if (exact) {
      EXPECT_EQ(*exact, Utf16ToUtf8(c.utf16));
    }
  }
}

}  // namespace
}  // namespace trelm::cfb
