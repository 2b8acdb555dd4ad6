// Element names on trelm's command line: how `ls` shows them, and that `cat` takes every shown
// name back to the same element.
#include "tools/trelm/element_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using trelm::tool::ParseElementPath;
using trelm::tool::ShownName;
using trelm::tool::ShownPath;

// Checks the text form of element names in both directions: ShownName and ShownPath turn UTF-16
// names into UTF-8 text, and ParseElementPath turns that text back. A name is quoted and escaped
// only where the bare form would be misread or unreadable, and each shown form is parsed again to
// prove that nothing was lost. The last table holds paths that must fail with an exact message.
TEST(ElementNames, ShownAsTheyAreOrQuoted) {
  const struct {
    // A string with its own length, since a name may hold a NUL: the six units of "Nul\0In" would
    // end after three in a plain pointer. The unpaired surrogate 0xD800 is added as a number
    // because a literal cannot spell it.
    std::u16string name;
    const char* shown;
  } cases[] = {
      {u"Region Storage", "Region Storage"},
      {u"__substg1.0_0037001F", "__substg1.0_0037001F"},
      {u"Gr\u00FC\u00DFe \U0001F600",
       "Gr\xC3\xBC\xC3\x9F"
       "e \xF0\x9F\x98\x80"},
      {u"a\"b", "a\"b"},  // a quote inside a name needs nothing
      {u"", "\"\""},
      {u" Padded ", "\" Padded \""},
      {u"End ", "\"End \""},
      {u"\"Quoted\"", "\"\\\"Quoted\\\"\""},
      {u"Tab\tName", "\"Tab\\tName\""},
      {u"Line\r\nBreak", "\"Line\\r\\nBreak\""},
      {u"\u0001Ole10Native", "\"\\x01Ole10Native\""},
      {std::u16string(u"Nul\0In", 6), "\"Nul\\x00In\""},
      {u"Del\u007F", "\"Del\\x7F\""},
      {u"C1\u0085", "\"C1\\u0085\""},
      {u"back\\slash", "\"back\\\\slash\""},
      {u"a/b", "\"a/b\""},
      {std::u16string(1, char16_t{0xD800}) + u"x", "\"\\uD800x\""},
  };
  for (const auto& c : cases) {
    const std::string shown = ShownName(c.name);
    EXPECT_EQ(shown, c.shown);
    // What ls shows, cat takes back: alone and as the last element of a path.
    std::vector<std::u16string> elements;
    std::string error;
    ASSERT_TRUE(ParseElementPath(shown, elements, error)) << shown << ": " << error;
    EXPECT_EQ(elements, std::vector<std::u16string>{c.name}) << shown;
    // The vector still holds the name from the first call, so getting exactly two elements also
    // needs the parser to replace its contents and not append.
    ASSERT_TRUE(ParseElementPath("Storage/" + shown, elements, error)) << shown << ": " << error;
    EXPECT_EQ(elements, (std::vector<std::u16string>{u"Storage", c.name})) << shown;
  }
}

TEST(ElementNames, PathsSplitAtSlashesOutsideQuotes) {
  // `shown`: the path as the tool's messages name it, which reads back as the same elements.
  const struct {
    const char* path;
    std::vector<std::u16string> elements;
    const char* shown;
  } cases[] = {
      {"Region Storage/Region Stream",
       {u"Region Storage", u"Region Stream"},
       "Region Storage/Region Stream"},
      {"/Region Storage//Region Stream/",
       {u"Region Storage", u"Region Stream"},
       "Region Storage/Region Stream"},
      {"", {}, "/"},
      {"/", {}, "/"},
      {"\"\"/x", {u"", u"x"}, "\"\"/x"},
      {"\"\"/\"\"", {u"", u""}, "\"\"/\"\""},
      {"\"a/b\"/c", {u"a/b", u"c"}, "\"a/b\"/c"},
      {" Padded /x", {u" Padded ", u"x"}, "\" Padded \"/x"},  // unquoted spaces count too
      {"\"\\u0041\\x42\"", {u"AB"}, "AB"},
  };
  for (const auto& c : cases) {
    std::vector<std::u16string> elements;
    std::string error;
    ASSERT_TRUE(ParseElementPath(c.path, elements, error)) << c.path << ": " << error;
    EXPECT_EQ(elements, c.elements) << c.path;
    EXPECT_EQ(ShownPath(elements), c.shown) << c.path;
    ASSERT_TRUE(ParseElementPath(c.shown, elements, error)) << c.shown << ": " << error;
    EXPECT_EQ(elements, c.elements) << c.shown;
  }
}

TEST(ElementNames, UnreadablePathsAreRefused) {
  const struct {
    const char* path;
    const char* error;
  } cases[] = {
      {"\"open", "a quote is not closed"},
      {"a/\"open\\\"", "a quote is not closed"},
      {"\"x\"y", "text after a closing quote"},
      {"\"\\q\"", "unknown escape \"\\q\""},
      {"\"\\x4\"", "unknown escape \"\\x4\"\""},
      {"\"\\u12G4\"", "unknown escape \"\\u12G4\""},
      {"caf\xE9", "not UTF-8"},
      {"\"caf\xE9\"", "not UTF-8"},
  };
  for (const auto& c : cases) {
    std::vector<std::u16string> elements;
    std::string error;
    EXPECT_FALSE(ParseElementPath(c.path, elements, error)) << c.path;
    EXPECT_EQ(error, c.error) << c.path;
  }
}

}  // namespace
