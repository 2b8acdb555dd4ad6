// The storage interface through platform/storage.h: paths, result codes, reads and skips. On
// Linux this tests our binding over the compound file reader; the Windows run puts the platform's
// structured storage through the same cases, so the Linux codes are checked against the codes
// they imitate. Where the two differ by design, the table says so.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "platform/cfb/format.h"
#include "platform/cfb/utf8.h"
#include "platform/storage.h"
#include "platform/wide_string.h"
#include "tests/cfb/image_builder.h"

namespace trelm::storage {
namespace {

using cfb::testing::BuiltImage;
using cfb::testing::ImageBuilder;
using cfb::testing::Pattern;

WideString Wide(std::u16string_view text) {
  return WideString(text.begin(), text.end());
}
std::string Narrow(const WideString& text) {
  return cfb::Utf16ToUtf8(std::u16string(text.begin(), text.end()));
}

#if defined(_WIN32)
constexpr bool kPlatform = true;
#else
constexpr bool kPlatform = false;
#endif

class StorageBindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = std::filesystem::temp_directory_path() /
            ("storage-binding-" + std::to_string(std::random_device{}()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(m_dir);
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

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

  WideString Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const auto path = m_dir / std::filesystem::path(std::u8string(name.begin(), name.end()));
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return Path(name);
  }
  WideString Path(const std::string& name) const {
    const std::u8string u8 =
        (m_dir / std::filesystem::path(std::u8string(name.begin(), name.end()))).u8string();
    return Wide(*cfb::Utf8ToUtf16(std::string(u8.begin(), u8.end())));
  }

  std::filesystem::path m_dir;
};

TEST_F(StorageBindingTest, ProbeAndOpenGiveThePlatformsCodes) {
  const WideString good = Write("r\xC3\xA9gion.rgn", RegionImage().bytes);
  BuiltImage looped = RegionImage();
  looped.Put32(looped.EntryOffset(1) + cfb::format::kEntryChild, 0);
  BuiltImage truncated = RegionImage();
  truncated.bytes.resize(1024);
  const struct {
    WideString path;
    HRESULT probe;
    HRESULT open;
  } cases[] = {
      {good, S_OK, S_OK},
      {Write("empty", {}), S_FALSE, STG_E_FILEALREADYEXISTS},
      {Write("text", {'n', 'o', 't', ' ', 'a', ' ', 'c', 'f', 'b', '\n'}), S_FALSE,
       STG_E_FILEALREADYEXISTS},
      {Path("missing"), STG_E_FILENOTFOUND, STG_E_FILENOTFOUND},
      {Path("missing-dir/file"), STG_E_FILENOTFOUND, STG_E_PATHNOTFOUND},
      {Path("text/file"), STG_E_FILENOTFOUND, STG_E_PATHNOTFOUND},
      {WideString(), STG_E_FILENOTFOUND, STG_E_PATHNOTFOUND},
      {Path("."), STG_E_FILENOTFOUND, STG_E_ACCESSDENIED},  // a directory
      {Write("truncated", truncated.bytes), S_OK, STG_E_READFAULT},
      // A storage whose child is the root: the file opens; only a lookup that runs into the
      // loop fails (DamageOnTheWayFailsTheLookupOnly).
      {Write("looped", looped.bytes), S_OK, S_OK},
      // A lone surrogate can be part of a Windows file name, never of a UTF-8 one: either way
      // no such file exists here.
      {Path("a") + Wide(std::u16string(1, char16_t{0xD800})), STG_E_FILENOTFOUND,
       STG_E_FILENOTFOUND},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.path));
    EXPECT_EQ(IsStorageFile(c.path.c_str()), c.probe);
    std::unique_ptr<Storage> root;
    EXPECT_EQ(OpenStorageFile(c.path.c_str(), root), c.open);
    EXPECT_EQ(root != nullptr, c.open == S_OK);
  }
}

TEST_F(StorageBindingTest, ElementsOpenByNameAndKind) {
  std::unique_ptr<Storage> root;
  ASSERT_EQ(OpenStorageFile(Write("r", RegionImage().bytes).c_str(), root), S_OK);
  const struct {
    const OLECHAR* name;
    bool asStorage;
    HRESULT code;
  } cases[] = {
      {OLESTR("Region Storage"), true, S_OK},
      {OLESTR("REGION storage"), true, S_OK},
      {OLESTR("Top"), false, S_OK},
      {OLESTR("tOP"), false, S_OK},
      {OLESTR("Top"), true, STG_E_FILENOTFOUND},              // a stream opened as storage
      {OLESTR("Region Storage"), false, STG_E_FILENOTFOUND},  // a storage opened as stream
      {OLESTR("Missing"), true, STG_E_FILENOTFOUND},
      {OLESTR("Missing"), false, STG_E_FILENOTFOUND},
      {OLESTR("Small"), false, STG_E_FILENOTFOUND},  // lives one level down
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.name));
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

TEST_F(StorageBindingTest, DamageOnTheWayFailsTheLookupOnly) {
  // "Region Storage" has the root as its child: its streams cannot be found, the rest of the file
  // reads as usual, on the platform as here.
  BuiltImage looped = RegionImage();
  looped.Put32(looped.EntryOffset(1) + cfb::format::kEntryChild, 0);
  std::unique_ptr<Storage> root;
  ASSERT_EQ(OpenStorageFile(Write("looped", looped.bytes).c_str(), root), S_OK);
  std::unique_ptr<Stream> top;
  EXPECT_EQ(root->OpenStream(OLESTR("Top"), top), S_OK);
  std::unique_ptr<Storage> storage;
  ASSERT_EQ(root->OpenStorage(OLESTR("Region Storage"), storage), S_OK);
  std::unique_ptr<Stream> stream;
  std::string reason;
  const HRESULT hr = storage->OpenStream(OLESTR("Region Stream"), stream, &reason);
  EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
  EXPECT_FALSE(stream);
  if (!kPlatform) {
    EXPECT_EQ(hr, STG_E_DOCFILECORRUPT);
    EXPECT_EQ(reason,
              "directory entry 1 links to entry 0, reached before: a loop or a shared link");
  }
}

#if !defined(_WIN32)
// Our binding gives the reader's words beside the code (the platform has codes only).
TEST_F(StorageBindingTest, RefusalsCarryTheReadersWords) {
  BuiltImage byteOrder = RegionImage();
  byteOrder.Put16(cfb::format::kHeaderByteOrder, 0xFEFF);
  std::unique_ptr<Storage> root;
  std::string reason;
  EXPECT_EQ(OpenStorageFile(Write("order", byteOrder.bytes).c_str(), root, &reason),
            STG_E_FILEALREADYEXISTS);
  EXPECT_EQ(reason, "byte order 0xFEFF, expected 0xFFFE");
  BuiltImage chain = RegionImage();
  chain.SetFat(chain.chains[2][3], chain.chains[2][1]);  // "Region Stream" loops
  ASSERT_EQ(OpenStorageFile(Write("chain", chain.bytes).c_str(), root), S_OK);
  std::unique_ptr<Storage> storage;
  ASSERT_EQ(root->OpenStorage(OLESTR("Region Storage"), storage), S_OK);
  std::unique_ptr<Stream> stream;
  EXPECT_EQ(storage->OpenStream(OLESTR("Region Stream"), stream, &reason), STG_E_DOCFILECORRUPT);
  EXPECT_EQ(reason, "sector chain of a stream loops");
}
#endif

TEST_F(StorageBindingTest, ExclusiveSharingIsThePlatformsAlone) {
  // The platform holds the file open with exclusive sharing while the root lives; our binding has
  // closed it after reading it whole, so a second opener is not refused.
  const WideString path = Write("r", RegionImage().bytes);
  std::unique_ptr<Storage> first;
  ASSERT_EQ(OpenStorageFile(path.c_str(), first), S_OK);
  std::unique_ptr<Storage> second;
  EXPECT_EQ(OpenStorageFile(path.c_str(), second), kPlatform ? STG_E_SHAREVIOLATION : S_OK);
  first.reset();
  EXPECT_EQ(OpenStorageFile(path.c_str(), second), S_OK);
}

TEST_F(StorageBindingTest, ReadsAndSkipsLikeAStream) {
  std::unique_ptr<Storage> root;
  ASSERT_EQ(OpenStorageFile(Write("r", RegionImage().bytes).c_str(), root), S_OK);
  std::unique_ptr<Storage> storage;
  ASSERT_EQ(root->OpenStorage(OLESTR("Region Storage"), storage), S_OK);
  std::unique_ptr<Stream> stream;
  ASSERT_EQ(storage->OpenStream(OLESTR("Region Stream"), stream), S_OK);
  const std::vector<std::uint8_t> all = Pattern(5000, 1);

  std::uint8_t buf[600];
  std::uint32_t delivered = 12345;
  ASSERT_EQ(stream->Read(buf, 8, &delivered), S_OK);
  ASSERT_EQ(delivered, 8u);
  EXPECT_EQ(0, std::memcmp(buf, all.data(), 8));
  ASSERT_EQ(stream->Skip(4000), S_OK);
  ASSERT_EQ(stream->Read(buf, 600, &delivered), S_OK);
  ASSERT_EQ(delivered, 600u);
  EXPECT_EQ(0, std::memcmp(buf, &all[4008], 600));
  ASSERT_EQ(stream->Read(buf, 600, &delivered), S_OK);  // the last 392 bytes
  ASSERT_EQ(delivered, 392u);
  EXPECT_EQ(0, std::memcmp(buf, &all[4608], 392));
  ASSERT_EQ(stream->Skip(0xFFFFFFFF), S_OK);
  delivered = 12345;
  ASSERT_EQ(stream->Read(buf, 600, &delivered), S_OK);
  EXPECT_EQ(delivered, 0u);

  std::unique_ptr<Stream> empty;
  ASSERT_EQ(storage->OpenStream(OLESTR("Empty"), empty), S_OK);
  delivered = 12345;
  ASSERT_EQ(empty->Read(buf, 1, &delivered), S_OK);
  EXPECT_EQ(delivered, 0u);

  // Skipping past the end of a small stream, then reading.
  std::unique_ptr<Stream> small;
  ASSERT_EQ(storage->OpenStream(OLESTR("small"), small), S_OK);
  ASSERT_EQ(small->Skip(11), S_OK);
  ASSERT_EQ(small->Read(buf, 1, &delivered), S_OK);
  EXPECT_EQ(delivered, 0u);
}

#if !defined(_WIN32)
// Our binding reads the file whole at open and closes it. (The platform keeps the file open and
// reverts the elements below a storage when that storage is released.)
TEST_F(StorageBindingTest, FileIsReadAtOpenAndElementsOutliveTheirParents) {
  const WideString path = Write("r", RegionImage().bytes);
  std::unique_ptr<Storage> root;
  ASSERT_EQ(OpenStorageFile(path.c_str(), root), S_OK);
  std::unique_ptr<Storage> storage;
  ASSERT_EQ(root->OpenStorage(OLESTR("Region Storage"), storage), S_OK);
  // Replacing the file after the open does not reach what was opened.
  Write("r", std::vector<std::uint8_t>(8192, 0x55));
  root.reset();
  std::unique_ptr<Stream> stream;
  ASSERT_EQ(storage->OpenStream(OLESTR("Small"), stream), S_OK);
  storage.reset();
  std::uint8_t buf[16];
  std::uint32_t delivered = 0;
  ASSERT_EQ(stream->Read(buf, sizeof buf, &delivered), S_OK);
  ASSERT_EQ(delivered, 10u);
  EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + 10), Pattern(10, 2));
  EXPECT_EQ(IsStorageFile(path.c_str()), S_FALSE);
}
#endif

}  // namespace
}  // namespace trelm::storage
