// ICU as the text layout uses it: line break opportunities (with the dictionaries of the scripts
// written without spaces), grapheme clusters, the bidirectional algorithm, the properties runs are
// itemised by, normalisation. On Windows every case also shows that the item it needs was kept in
// the trimmed data.
#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

std::vector<int32_t> Boundaries(icu::BreakIterator& it, const std::u16string& text) {
  icu::UnicodeString s(text.data(), static_cast<int32_t>(text.size()));
  it.setText(s);
  std::vector<int32_t> result;
  for (int32_t p = it.first(); p != icu::BreakIterator::DONE; p = it.next()) result.push_back(p);
  return result;
}

struct LineBreakCase {
  const char* name;
  const char* locale;
  std::u16string text;
  std::vector<int32_t> boundaries;  // UTF-16 offsets where a line may start, and the end
};
void PrintTo(const LineBreakCase& c, std::ostream* os) {
  *os << c.name;
}

// Without its dictionary, a run of Thai, Lao, Khmer or Burmese has no break opportunity inside.
const LineBreakCase kLineBreakCases[] = {
    {"LatinAfterSpaceAndHyphen", "en", u"hello wide-world", {0, 6, 11, 16}},
    // ภาษา ไทย ง่าย นิด เดียว
    {"ThaiWords", "th", u"ภาษาไทยง่ายนิดเดียว", {0, 4, 7, 11, 14, 19}},
    // ພາສາ ລາວ
    {"LaoWords", "lo", u"ພາສາລາວ", {0, 4, 7}},
    // ខ្ញុំ ចង់ទៅ ផ្សារ
    {"KhmerWords", "km", u"ខ្ញុំចង់ទៅផ្សារ", {0, 5, 10, 15}},
    // ကျွန်တော် ကျောင်း သွား မယ်
    {"BurmeseWords", "my", u"ကျွန်တော်ကျောင်းသွားမယ်", {0, 9, 16, 20, 23}},
    // Between ideographs and kana; not after the opening bracket, not before the closing one or
    // the full stop; before the small kana ょ, which the Japanese locale's normal rules allow
    // (the root rules do not).
    {"JapaneseIdeographsAndKana",
     "ja",
     u"東京（とうきょう）へ行く。",
     {0, 1, 2, 4, 5, 6, 7, 9, 10, 11, 13}},
};

class IcuLineBreak : public ::testing::TestWithParam<LineBreakCase> {};

TEST_P(IcuLineBreak, OpportunitiesAsTheLocaleRulesGiveThem) {
  const LineBreakCase& c = GetParam();
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(
      icu::BreakIterator::createLineInstance(icu::Locale(c.locale), status));
  ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  EXPECT_EQ(Boundaries(*it, c.text), c.boundaries);
}

INSTANTIATE_TEST_SUITE_P(Scripts, IcuLineBreak, ::testing::ValuesIn(kLineBreakCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(IcuCharacterBreak, ClustersKeepMarksAndEmojiSequencesTogether) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  // e + combining acute, man ZWJ woman ZWJ girl (one family emoji), x.
  const std::u16string text = u"e\u0301\U0001F468\u200D\U0001F469\u200D\U0001F467x";
  EXPECT_EQ(Boundaries(*it, text), (std::vector<int32_t>{0, 2, 10, 11}));
}

struct BidiCase {
  const char* name;
  std::u16string text;
  UBiDiLevel paragraphLevel;       // from the first strong character
  std::vector<UBiDiLevel> levels;  // per UTF-16 unit
  std::vector<int32_t> visualMap;  // logical index of each visual position, left to right
};
void PrintTo(const BidiCase& c, std::ostream* os) {
  *os << c.name;
}

const BidiCase kBidiCases[] = {
    // "price 123 dinar": right to left, the number keeps its order.
    {"ArabicWithDigits",
     u"السعر 123 دينار",
     1,
     {1, 1, 1, 1, 1, 1, 2, 2, 2, 1, 1, 1, 1, 1, 1},
     {14, 13, 12, 11, 10, 9, 6, 7, 8, 5, 4, 3, 2, 1, 0}},
    // Left to right with an Arabic word: digits after Arabic letters are Arabic numbers.
    {"LatinWithArabicWordAndNumber",
     u"Name: سلام 42",
     0,
     {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 2},
     {0, 1, 2, 3, 4, 5, 11, 12, 10, 9, 8, 7, 6}},
};

class IcuBidi : public ::testing::TestWithParam<BidiCase> {};

TEST_P(IcuBidi, LevelsAndVisualOrder) {
  const BidiCase& c = GetParam();
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UBiDi, decltype(&ubidi_close)> bidi(ubidi_open(), &ubidi_close);
  const auto length = static_cast<int32_t>(c.text.size());
  ubidi_setPara(bidi.get(), c.text.data(), length, UBIDI_DEFAULT_LTR, nullptr, &status);
  ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  EXPECT_EQ(ubidi_getParaLevel(bidi.get()), c.paragraphLevel);
  const UBiDiLevel* levels = ubidi_getLevels(bidi.get(), &status);
  ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  EXPECT_EQ(std::vector<UBiDiLevel>(levels, levels + length), c.levels);
  std::vector<int32_t> visual(length);
  ubidi_getVisualMap(bidi.get(), visual.data(), &status);
  ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  EXPECT_EQ(visual, c.visualMap);
}

INSTANTIATE_TEST_SUITE_P(Paragraphs, IcuBidi, ::testing::ValuesIn(kBidiCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(IcuProperties, ScriptsAndEmojiPresentation) {
  struct ScriptCase {
    UChar32 c;
    UScriptCode script;
  };
  const ScriptCase scripts[] = {{0x0E01, USCRIPT_THAI},       {0x0627, USCRIPT_ARABIC},
                                {0x6F22, USCRIPT_HAN},        {0x3042, USCRIPT_HIRAGANA},
                                {0x0915, USCRIPT_DEVANAGARI}, {0x0030, USCRIPT_COMMON},
                                {0x0301, USCRIPT_INHERITED}};
  for (const ScriptCase& s : scripts) {
    UErrorCode status = U_ZERO_ERROR;
    EXPECT_EQ(uscript_getScript(s.c, &status), s.script) << std::hex << s.c;
    EXPECT_TRUE(U_SUCCESS(status));
  }
  // The prolonged sound mark is Common, used by both kana scripts.
  EXPECT_TRUE(uscript_hasScript(0x30FC, USCRIPT_HIRAGANA));
  EXPECT_TRUE(uscript_hasScript(0x30FC, USCRIPT_KATAKANA));

  // Emoji properties come from their own data item: without it every answer is false.
  EXPECT_TRUE(u_hasBinaryProperty(0x1F600, UCHAR_EMOJI_PRESENTATION));
  EXPECT_TRUE(u_hasBinaryProperty(0x2764, UCHAR_EMOJI));
  EXPECT_FALSE(u_hasBinaryProperty(0x2764, UCHAR_EMOJI_PRESENTATION));
  EXPECT_TRUE(u_hasBinaryProperty(0x1F9D1, UCHAR_EXTENDED_PICTOGRAPHIC));
  EXPECT_FALSE(u_hasBinaryProperty(u'A', UCHAR_EXTENDED_PICTOGRAPHIC));
}

TEST(IcuNormalization, ComposesAndFoldsCompatibilityForms) {
  struct Case {
    const icu::Normalizer2* (*instance)(UErrorCode&);
    std::u16string in, out;
  };
  const Case cases[] = {
      {&icu::Normalizer2::getNFCInstance, u"e\u0301", u"\u00E9"},
      {&icu::Normalizer2::getNFDInstance, u"\u00E9", u"e\u0301"},
      {&icu::Normalizer2::getNFKCInstance, u"\uFB01\u2460", u"fi1"},   // ﬁ ①
      {&icu::Normalizer2::getNFKCCasefoldInstance, u"\u1E9E", u"ss"},  // ẞ
  };
  for (const Case& c : cases) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = c.instance(status);
    ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    icu::UnicodeString out =
        n->normalize(icu::UnicodeString(c.in.data(), static_cast<int32_t>(c.in.size())), status);
    ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    EXPECT_EQ(std::u16string(out.getBuffer(), out.length()), c.out);
  }
}

}  // namespace
