// The Linux binding of the storage interface: paths, result codes, reads and skips, lifetimes.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "platform/cfb/format.h"
#include "platform/cfb/utf8.h"
#include "platform/storage.h"
#include "tests/cfb/image_builder.h"

namespace trelm::storage {
namespace {

using cfb::testing::BuiltImage;
using cfb::testing::ImageBuilder;
using cfb::testing::Pattern;

// Each test works in its own directory, named after process and test, so parallel runs do not
// touch each other's files.
class StorageLinuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = std::filesystem::temp_directory_path() /
            ("storage-linux-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(m_dir);
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  // Entries are numbered in the order they are added, after the root at 0: "Region Storage" is 1,
  // which the looped case relies on. The 5000-byte stream lies above the format's usual 4096-byte
  // cutoff, the 10- and 100-byte ones below it, so both ways of storing data are read.
  static BuiltImage RegionImage() {
    ImageBuilder builder;
    const auto storage = builder.AddStorage(u"Region Storage");
    const auto big = builder.AddStream(u"Region Stream", Pattern(5000, 1));
    const auto small = builder.AddStream(u"Small", Pattern(10, 2));
    const auto empty = builder.AddStream(u"Empty", {});
    const auto top = builder.AddStream(u"Top", Pattern(100, 3));
    builder.SetChildren(0, {top, storage});
    builder.SetChildren(storage, {empty, small, big});
    return builder.Build();
  }

  std::u16string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const auto path = m_dir / name;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the path is handed out. Opening truncates, so writing the same name again replaces
    // the file.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return Path(name);
  }
  // The optional is dereferenced unchecked: names passed in must be valid UTF-8.
  std::u16string Path(const std::string& name) const {
    return *cfb::Utf8ToUtf16((m_dir / name).string());
  }

  std::filesystem::path m_dir;
};

TEST_F(StorageLinuxTest, ProbeAndOpenGiveThePlatformsCodes) {
  const std::u16string good = Write("r\xC3\xA9gion.rgn", RegionImage().bytes);
  BuiltImage looped = RegionImage();
  // Turns the child link of "Region Storage" back to entry 0, the root, which makes a loop in the
  // directory.
  looped.Put32(looped.EntryOffset(1) + cfb::format::kEntryChild, 0);
  BuiltImage truncated = RegionImage();
  // The start of the file survives, enough for the probe to recognise it, but opening needs data
  // that has been cut off.
  truncated.bytes.resize(1024);
  // For a file that exists but is no compound file, the probe's answer is S_FALSE. That is a
  // success code, so it has to be compared with S_OK and not tested with SUCCEEDED.
  const struct {
    std::u16string path;
    HRESULT probe;
    HRESULT open;
  } cases[] = {
      {good, S_OK, S_OK},
      {Write("empty", {}), S_FALSE, STG_E_FILEALREADYEXISTS},
      {Write("text", {'n', 'o', 't', ' ', 'a', ' ', 'c', 'f', 'b', '\n'}), S_FALSE,
       STG_E_FILEALREADYEXISTS},
      {Path("missing"), STG_E_FILENOTFOUND, STG_E_FILENOTFOUND},
      {Write("looped", looped.bytes), S_OK, STG_E_DOCFILECORRUPT},
      {Write("truncated", truncated.bytes), S_OK, STG_E_READFAULT},
      {Path("") + u"/a" + std::u16string(1, char16_t{0xD800}), STG_E_INVALIDNAME,
       STG_E_INVALIDNAME},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(cfb::Utf16ToUtf8(c.path));
    EXPECT_EQ(IsStorageFile(c.path.c_str()), c.probe);
    // A fresh pointer for each case, so a non-null root can only come from this open.
    std::unique_ptr<Storage> root;
    EXPECT_EQ(OpenStorageFile(c.path.c_str(), root), c.open);
    EXPECT_EQ(root != nullptr, c.open == S_OK);
  }
}

// Names match without regard to case, only direct children are searched, and an element of the
// wrong kind gives the same code as a missing one.
TEST_F(StorageLinuxTest, ElementsOpenByNameAndKind) {
  std::unique_ptr<Storage> root;
  ASSERT_EQ(OpenStorageFile(Write("r", RegionImage().bytes).c_str(), root), S_OK);
  const struct {
    const char16_t* name;
    bool asStorage;
    HRESULT code;
  } cases[] = {
      {u"Region Storage", true, S_OK},
      {u"REGION storage", true, S_OK},
      {u"Top", false, S_OK},
      {u"Top", true, STG_E_FILENOTFOUND},              // a stream opened as storage
      {u"Region Storage", false, STG_E_FILENOTFOUND},  // a storage opened as stream
      {u"Missing", true, STG_E_FILENOTFOUND},
      {u"Missing", false, STG_E_FILENOTFOUND},
      {u"Small", false, STG_E_FILENOTFOUND},  // lives one level down
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(cfb::Utf16ToUtf8(c.name));
    if (c.asStorage) {
      std::unique_ptr<Storage> storage;
      EXPECT_EQ(root->OpenStorage(c.name, storage), c.code);
      EXPECT_EQ(storage != nullptr, c.code == S_OK);
    } else {
      std::unique_ptr<Stream> stream;
      EXPECT_EQ(root->OpenStream(c.name, stream), c.code);
      EXPECT_EQ(stream != nullptr, c.code == S_OK);
    }
  }
}

// One stream is read in sequence, so each expected offset follows from the calls before it: 8 read
// + 4000 skipped = 4008, + 600 read = 4608, which leaves 392 of the 5000 bytes.
TEST_F(StorageLinuxTest, ReadsAndSkipsLikeAStream) {
  std::unique_ptr<Storage> root;
  ASSERT_EQ(OpenStorageFile(Write("r", RegionImage().bytes).c_str(), root), S_OK);
  std::unique_ptr<Storage> storage;
  ASSERT_EQ(root->OpenStorage(u"Region Storage", storage), S_OK);
  std::unique_ptr<Stream> stream;
  ASSERT_EQ(storage->OpenStream(u"Region Stream", stream), S_OK);
  const std::vector<std::uint8_t> all = Pattern(5000, 1);

  std::uint8_t buf[600];
  // 12345 is a value no read here can deliver, so a Read that leaves the count unset is noticed.
  std::uint32_t delivered = 12345;
  ASSERT_EQ(stream->Read(buf, 8, &delivered), S_OK);
  ASSERT_EQ(delivered, 8u);
  EXPECT_EQ(0, std::memcmp(buf, all.data(), 8));
  ASSERT_EQ(stream->Skip(4000), S_OK);
  ASSERT_EQ(stream->Read(buf, 600, &delivered), S_OK);
  ASSERT_EQ(delivered, 600u);
  EXPECT_EQ(0, std::memcmp(buf, &all[4008], 600));
  // A read that reaches the end still returns S_OK; only the delivered count shows that it fell
  // short.
  ASSERT_EQ(stream->Read(buf, 600, &delivered), S_OK);  // the last 392 bytes
  ASSERT_EQ(delivered, 392u);
  EXPECT_EQ(0, std::memcmp(buf, &all[4608], 392));
  // The position is already 5000. Adding 0xFFFFFFFF in 32 bits would wrap to 4999, and the next
  // read would then deliver one byte instead of none.
  ASSERT_EQ(stream->Skip(0xFFFFFFFF), S_OK);
  delivered = 12345;
  ASSERT_EQ(stream->Read(buf, 600, &delivered), S_OK);
  EXPECT_EQ(delivered, 0u);

  std::unique_ptr<Stream> empty;
  ASSERT_EQ(storage->OpenStream(u"Empty", empty), S_OK);
  delivered = 12345;
  ASSERT_EQ(empty->Read(buf, 1, &delivered), S_OK);
  EXPECT_EQ(delivered, 0u);

  // Skipping past the end of a small stream, then reading.
  std::unique_ptr<Stream> small;
  ASSERT_EQ(storage->OpenStream(u"small", small), S_OK);
  // One byte more than the stream holds: skipping beyond the end succeeds, and the read after it
  // delivers nothing.
  ASSERT_EQ(small->Skip(11), S_OK);
  ASSERT_EQ(small->Read(buf, 1, &delivered), S_OK);
  EXPECT_EQ(delivered, 0u);
}

// Parents are dropped one step ahead of use: root goes before the stream is looked up, the storage
// before the stream is read. Each object must therefore keep alive whatever data it needs.
TEST_F(StorageLinuxTest, FileIsReadAtOpenAndElementsOutliveTheirParents) {
  const std::u16string path = Write("r", RegionImage().bytes);
  std::unique_ptr<Storage> root;
  ASSERT_EQ(OpenStorageFile(path.c_str(), root), S_OK);
  std::unique_ptr<Storage> storage;
  ASSERT_EQ(root->OpenStorage(u"Region Storage", storage), S_OK);
  // Replacing the file after the open does not reach what was opened.
  Write("r", std::vector<std::uint8_t>(8192, 0x55));
  root.reset();
  std::unique_ptr<Stream> stream;
  ASSERT_EQ(storage->OpenStream(u"Small", stream), S_OK);
  storage.reset();
  // Larger than the 10-byte stream, so the delivered count shows the stream's length and not the
  // buffer's.
  std::uint8_t buf[16];
  std::uint32_t delivered = 0;
  ASSERT_EQ(stream->Read(buf, sizeof buf, &delivered), S_OK);
  ASSERT_EQ(delivered, 10u);
  EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + 10), Pattern(10, 2));
  // The probe looks at the file as it is now, 8192 bytes of 0x55, which confirms that the
  // replacement took place while the stream still gave the old bytes.
  EXPECT_EQ(IsStorageFile(path.c_str()), S_FALSE);
}

}  // namespace
}  // namespace trelm::storage
