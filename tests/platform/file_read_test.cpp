// Reading a file by name: regular files only, nothing else opened or read, and no wait on a pipe.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_read.h"
#include "tests/support/temp_files.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace trelm {
namespace {

using files::FileIdentity;
using files::ReadRegularFile;
using files::RegularFileIdentity;

WideString Wide(const char* ascii) {
  WideString out;
  for (const char* p = ascii; *p; ++p) out += static_cast<OLECHAR>(*p);
  return out;
}

class FileReadTest : public ::testing::Test {
 protected:
  testsupport::TempDir m_dir;
};

TEST_F(FileReadTest, ReadsARegularFileWholeAndSaysWhichVersionItRead) {
  const std::vector<std::uint8_t> bytes = {1, 2, 3, 0, 255, 7};
  testsupport::WriteFile(m_dir.File("photo.jpg"), bytes);
  const WideString path = testsupport::ToWide(m_dir.File("photo.jpg"));
  std::vector<std::uint8_t> out = {9, 9};
  FileIdentity read;
  ASSERT_EQ(ReadRegularFile(path.c_str(), 1 << 20, out, &read), S_OK);
  EXPECT_EQ(out, bytes);
  FileIdentity looked;
  ASSERT_EQ(RegularFileIdentity(path.c_str(), looked), S_OK);
  EXPECT_EQ(looked, read);
  EXPECT_EQ(looked.size, bytes.size());

  // Another file, or the same one with other content, has another identity.
  testsupport::WriteFile(m_dir.File("other.jpg"), bytes);
  FileIdentity other;
  ASSERT_EQ(RegularFileIdentity(testsupport::ToWide(m_dir.File("other.jpg")).c_str(), other), S_OK);
  EXPECT_NE(other, read);
  testsupport::WriteFile(m_dir.File("photo.jpg"), {1, 2, 3});
  ASSERT_EQ(RegularFileIdentity(path.c_str(), looked), S_OK);
  EXPECT_NE(looked, read);

  // Empty files are files.
  testsupport::WriteFile(m_dir.File("empty"), {});
  ASSERT_EQ(ReadRegularFile(testsupport::ToWide(m_dir.File("empty")).c_str(), 10, out), S_OK);
  EXPECT_TRUE(out.empty());
}

TEST_F(FileReadTest, RefusesAFileBeyondTheLimitBeforeReadingIt) {
  testsupport::WriteFile(m_dir.File("big"), std::vector<std::uint8_t>(1000, 7));
  const WideString path = testsupport::ToWide(m_dir.File("big"));
  std::vector<std::uint8_t> out;
  EXPECT_EQ(ReadRegularFile(path.c_str(), 999, out), files::kFileTooLarge);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(ReadRegularFile(path.c_str(), 1000, out), S_OK);
  EXPECT_EQ(out.size(), 1000u);
}

TEST_F(FileReadTest, RefusesWhatIsNoRegularFile) {
  std::filesystem::create_directory(m_dir.File("folder"));
  std::vector<WideString> names = {
      WideString(),
      testsupport::ToWide(m_dir.File("missing.png")),
      testsupport::ToWide(m_dir.File("folder")),
      testsupport::ToWide(m_dir.path()),
  };
#if defined(_WIN32)
  // Devices and pipes, in every spelling that reaches them.
  for (const char* device : {"CON", "NUL", "COM1", "\\\\.\\NUL", "\\\\.\\pipe\\trelm-none",
                             "\\\\?\\GLOBALROOT\\Device\\Null"}) {
    names.push_back(Wide(device));
  }
  // A device name inside a folder names a file there, which does not exist.
  names.push_back(testsupport::ToWide(m_dir.File("nul")));
  names.push_back(testsupport::ToWide(m_dir.File("con.png")));
#else
  for (const char* device : {"/dev/null", "/dev/zero", "/dev/tty", "/proc/self"}) {
    names.push_back(Wide(device));
  }
  // A FIFO without a writer: opening it for reading would wait for one.
  ASSERT_EQ(::mkfifo(m_dir.File("fifo").c_str(), 0600), 0);
  names.push_back(testsupport::ToWide(m_dir.File("fifo")));
  // A name with a lone surrogate, which no file name on the system can hold; the file that its
  // replacement by U+FFFD would name is there.
  testsupport::WriteFile(m_dir.File("\xEF\xBF\xBD"), {1});
  WideString lone = testsupport::ToWide(m_dir.File("x"));
  lone.back() = static_cast<OLECHAR>(0xD800);
  names.push_back(lone);
#endif
#if !defined(_WIN32)
  // A read that waits on the FIFO ends the test program instead of hanging it.
  ::alarm(20);
#endif
  for (const WideString& name : names) {
    std::vector<std::uint8_t> out = {1};
    EXPECT_EQ(ReadRegularFile(name.c_str(), 1 << 20, out), E_FAIL) << testing::PrintToString(name);
    EXPECT_TRUE(out.empty());
    FileIdentity identity;
    EXPECT_EQ(RegularFileIdentity(name.c_str(), identity), E_FAIL);
  }
#if !defined(_WIN32)
  ::alarm(0);
#endif
  std::vector<std::uint8_t> out;
  EXPECT_EQ(ReadRegularFile(nullptr, 10, out), E_FAIL);
}

#if !defined(_WIN32)
TEST_F(FileReadTest, FollowsSymbolicLinksToRegularFilesOnly) {
  testsupport::WriteFile(m_dir.File("target.png"), {4, 5});
  std::filesystem::create_symlink(m_dir.File("target.png"), m_dir.File("link.png"));
  std::filesystem::create_symlink("/dev/zero", m_dir.File("device.png"));
  std::vector<std::uint8_t> out;
  EXPECT_EQ(ReadRegularFile(testsupport::ToWide(m_dir.File("link.png")).c_str(), 10, out), S_OK);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{4, 5}));
  EXPECT_EQ(ReadRegularFile(testsupport::ToWide(m_dir.File("device.png")).c_str(), 10, out),
            E_FAIL);
}
#endif

}  // namespace
}  // namespace trelm
