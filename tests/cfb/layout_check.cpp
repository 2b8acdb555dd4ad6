/*
 * Supplies a sample set of streams and compares what CompoundFile returns for a file with the
 * content expected of it. The comparison reads each stream twice, collecting on the way the names
 * that its path implies for each storage, then enumerates those storages against the collected
 * names.
 */
#include "tests/cfb/layout_check.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/cfb/compound_file.h"
#include "platform/cfb/entry_name.h"
#include "platform/cfb/utf8.h"
#include "tests/cfb/image_builder.h"

namespace trelm::cfb::testing {

Layout MixedLayout() {
  Layout layout;
  layout["Region Storage/Region Window Stream"] = {};
  layout["Region Storage/Region Stream"] = Pattern(40, 1);
  // Exactly the mini stream cutoff, so a regular stream; the 4095-byte Leaf below is the largest
  // that stays small.
  layout["Region Storage/Manager Object Stream"] = Pattern(4096, 2);
  layout["Region Storage/Manager Tree Stream"] = Pattern(70000, 3);
  layout["Region Storage/Nested/Deeper/Leaf"] = Pattern(4095, 4);
  layout["Other"] = Pattern(1, 5);
  for (int i = 0; i < 150; ++i) {
    // Sizes run from 0 to 5513 and cross the cutoff between i = 110 (4070 bytes) and i = 111
    // (4107).
    layout["Many/Stream " + std::to_string(i)] = Pattern(static_cast<std::size_t>(i * 37), 6);
  }
  // '_' and '[' sort after the letters once those are upper-cased; accented and Greek letters
  // after all of ASCII.
  for (const char* name : {"_u", "ap", "Ze", "[x]", "a~",
                           "\xC3\xA9"
                           "clair",
                           "\xCE\xA9mega", "b", "B1", "zz", "\xC3\xA4r"}) {
    layout[std::string("Names/") + name] = Pattern(10 + std::string(name).size(), 9);
  }
  return layout;
}

// The ASSERT macros return from this function only; a caller that must stop has to check for a
// fatal failure itself. An empty layout checks nothing beyond opening.
void ExpectReaderSees(const std::vector<std::uint8_t>& file, const Layout& layout) {
  std::unique_ptr<CompoundFile> cf;
  const Status status = CompoundFile::Open(file, cf);
  ASSERT_TRUE(status.ok()) << std::hex << status.code << " " << status.message;
  std::map<std::string, std::set<std::string>> expectedChildren;
  for (const auto& [path, bytes] : layout) {
    SCOPED_TRACE(path);
    std::vector<std::uint8_t> got;
    ASSERT_TRUE(cf->ReadStream(path, got).ok());
    EXPECT_EQ(got, bytes);
    std::string capitals = path;
    for (char& c : capitals) {
      // Only ASCII letters change, which leaves the bytes of multi-byte UTF-8 characters intact.
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    // Cleared so that the second comparison cannot pass on the first read's bytes.
    got.clear();
    EXPECT_TRUE(cf->ReadStream(capitals, got).ok());
    EXPECT_EQ(got, bytes);
    std::string parent;
    std::size_t start = 0;
    // "A/B/C" records A under the empty path (the root), B under "A" and C under "A/B". Sets
    // absorb storages shared by several streams.
    for (std::size_t slash; (slash = path.find('/', start)) != std::string::npos;
         start = slash + 1) {
      expectedChildren[parent].insert(path.substr(start, slash - start));
      parent = path.substr(0, slash);
    }
    expectedChildren[parent].insert(path.substr(start));
  }
  // Enumeration gives exactly the elements written, in the directory's order.
  for (const auto& [parent, names] : expectedChildren) {
    SCOPED_TRACE(parent);
    EntryInfo storage;
    ASSERT_TRUE(cf->FindPath(std::string_view(parent), storage).ok());
    std::vector<EntryInfo> children;
    ASSERT_TRUE(cf->Children(storage.index, children).ok());
    std::set<std::string> got;
    for (std::size_t i = 0; i < children.size(); ++i) {
      got.insert(Utf16ToUtf8(children[i].name));
      if (i > 0) {
        // Strictly less, because the set would hide both a wrong order and a child reported twice.
        EXPECT_LT(CompareEntryNames(children[i - 1].name, children[i].name), 0)
            << Utf16ToUtf8(children[i].name);
      }
    }
    EXPECT_EQ(got, names);
  }
}

}  // namespace trelm::cfb::testing
