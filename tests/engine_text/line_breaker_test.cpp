#include "engine/text/line_breaker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trelm::engine {
namespace {

// Every character is one unit of advance 1, except 'W' (advance 5) and '!' (advance 0); ' ' is a
// space. A line may start after a space or a '-', and must start after a '!'.
std::vector<BreakUnit> Clusters(const std::string& text) {
  std::vector<BreakUnit> units;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const char before = i ? text[i - 1] : '\0';
    BreakUnit unit;
    unit.advance = c == 'W' ? 5 : c == '!' ? 0 : 1;
    unit.space = c == ' ';
    unit.breakAllowed = c != ' ' && (before == ' ' || before == '-' || before == '!');
    unit.breakRequired = before == '!';
    units.push_back(unit);
  }
  return units;
}

// The lines as the text they hold, trailing spaces left off, joined by '|'.
std::string Lines(const std::string& text, std::int64_t width) {
  std::string joined;
  const std::vector<BrokenLine> lines = BreakLines(Clusters(text), width);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) joined += '|';
    joined += text.substr(lines[i].first, lines[i].inkEnd - lines[i].first);
  }
  return joined;
}

struct BreakCase {
  const char* text;
  std::int64_t width;
  const char* lines;
};

class LineBreakerTest : public ::testing::TestWithParam<BreakCase> {};

TEST_P(LineBreakerTest, BreaksAsExpected) {
  const BreakCase& c = GetParam();
  EXPECT_EQ(Lines(c.text, c.width), c.lines) << "text \"" << c.text << "\" width " << c.width;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineBreakerTest,
    ::testing::Values(
        BreakCase{"", 10, ""},                        // an empty line is still one line
        BreakCase{"abc", 10, "abc"},                  // fits
        BreakCase{"abc def", 7, "abc def"},           // exactly the width
        BreakCase{"abc def", 6, "abc|def"},           // one over: the word moves down
        BreakCase{"abc   def", 5, "abc|def"},         // spaces hang at the end of the line
        BreakCase{"ab cd ef gh", 5, "ab cd|ef gh"},   // greedy: as many words as fit
        BreakCase{"abcdefgh", 3, "abc|def|gh"},       // a long word breaks between characters
        BreakCase{"ab cdefghij", 4, "ab|cdef|ghij"},  // the long word starts on its own line
        BreakCase{"abcdef gh", 4, "abcd|ef|gh"},      // broken word, then normal wrapping
        BreakCase{"  abc", 3, "  a|bc"},              // leading spaces count on the first line
        BreakCase{"a W b", 3, "a|W|b"},               // a cluster wider than the line sits alone
        BreakCase{"WW", 4, "W|W"}, BreakCase{"   ", 1, ""},   // only spaces: one empty line
        BreakCase{"abc ", 3, "abc"},                          // a trailing space makes no new line
        BreakCase{"a b c", 0, "a|b|c"},                       // no width: one word per line
        BreakCase{"well-known fact", 7, "well-|known|fact"},  // after a hyphen
        BreakCase{"well-known", 4, "well|-|know|n"},          // between units where no break fits
        BreakCase{"ab!cd", 10, "ab!|cd"},                     // a required break, though it fits
        BreakCase{"ab !cd", 10, "ab !|cd"},                   // a required break after a space
        BreakCase{"!!", 10, "!|!"},     // required breaks make lines of their own
        BreakCase{"ab  ", 1, "a|b"}));  // a word broken, then its trailing spaces

TEST(LineBreakerTest, WidthsLeaveOutTrailingSpacesAndCoverEveryCluster) {
  const std::string text = "ab  cdef g  ";
  const std::vector<BrokenLine> lines = BreakLines(Clusters(text), 6);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].width, 2);  // "ab"
  EXPECT_EQ(lines[1].width, 6);  // "cdef g"
  // The lines tile the clusters: each starts where the previous one ended.
  EXPECT_EQ(lines[0].first, 0u);
  EXPECT_EQ(lines[0].end, lines[1].first);
  EXPECT_EQ(lines[1].end, text.size());
}

}  // namespace
}  // namespace trelm::engine
