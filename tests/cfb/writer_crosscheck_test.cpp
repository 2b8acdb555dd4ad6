// Files made by our compound file writer read back through our reader, and in the Windows run also
// through the platform's own structured storage: the same stream bytes either way.
#include <gtest/gtest.h>

#include "tests/cfb/image_builder.h"
#include "tests/cfb/layout_check.h"
#include "tools/writer/compound_file_writer.h"

#if defined(_WIN32)
#include <filesystem>
#include <fstream>

#include "tests/cfb/platform_reader.h"
#endif

namespace trelm::cfb {
namespace {

using testing::ExpectReaderSees;
using testing::Layout;
using testing::Pattern;

std::vector<std::uint8_t> WriteLayout(const Layout& layout) {
  writer::CompoundFileWriter writer;
  for (const auto& [path, bytes] : layout) writer.AddStream(std::string_view(path), bytes);
  return writer.Serialize();
}

TEST(WriterCrossCheckTest, OurReaderReadsWhatTheWriterWrote) {
  const Layout layout = testing::MixedLayout();
  ExpectReaderSees(WriteLayout(layout), layout);
}

TEST(WriterCrossCheckTest, LargeFileWithDifatSectors) {
  // More than 109 FAT sectors: 8 MB of 512-byte sectors need 128 of them.
  Layout layout;
  layout["Big"] = Pattern(8 * 1024 * 1024, 7);
  layout["Small"] = Pattern(100, 8);
  ExpectReaderSees(WriteLayout(layout), layout);
}

#if defined(_WIN32)
TEST(WriterCrossCheckTest, PlatformReadsWhatTheWriterWrote) {
  for (const bool large : {false, true}) {
    SCOPED_TRACE(large);
    Layout layout = testing::MixedLayout();
    if (large) layout["Big"] = Pattern(8 * 1024 * 1024, 7);
    const std::vector<std::uint8_t> file = WriteLayout(layout);
    const auto path = std::filesystem::temp_directory_path() / L"cfb-writer-crosscheck.cfb";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
    for (const auto& [name, bytes] : layout) {
      SCOPED_TRACE(name);
      std::vector<std::uint8_t> got;
      ASSERT_EQ(platform::ReadStreamWithPlatform(path.wstring(), name, got), S_OK);
      EXPECT_EQ(got, bytes);
    }
    std::filesystem::remove(path);
  }
}
#endif

}  // namespace
}  // namespace trelm::cfb
