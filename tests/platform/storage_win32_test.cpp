// The storage binding over OLE structured storage, against a compound file that the test makes
// with StgCreateDocfile.
#include <objbase.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/storage.h"

namespace {

namespace storage = trelm::storage;

// STGM_CREATE replaces a file left at the same path. The elements inside are made without it, so
// there an existing name would be an error.
constexpr DWORD kCreateMode = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_DIRECT;

class StorageWin32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    // SUCCEEDED also admits S_FALSE, which COM returns when the thread is already initialized and
    // which needs its CoUninitialize just the same.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    // The process ID keeps test programs running at the same time out of each other's directory.
    m_dir = std::filesystem::temp_directory_path() /
            ("trelm-storage-test-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::create_directories(m_dir);
    m_file = (m_dir / L"region.rgn").wstring();
    MakeFile();
  }
  void TearDown() override {
    // With an error code passed, remove_all reports a failure there instead of throwing out of
    // TearDown.
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
    CoUninitialize();
  }

  // Root > "Region Storage" > "Region Stream" holding the bytes 0, 1, 2, ... 99.
  void MakeFile() {
    IStorage* root = nullptr;
    ASSERT_EQ(StgCreateDocfile(m_file.c_str(), kCreateMode, 0, &root), S_OK);
    IStorage* inner = nullptr;
    ASSERT_EQ(root->CreateStorage(L"Region Storage", kCreateMode & ~STGM_CREATE, 0, 0, &inner),
              S_OK);
    IStream* stream = nullptr;
    ASSERT_EQ(inner->CreateStream(L"Region Stream", kCreateMode & ~STGM_CREATE, 0, 0, &stream),
              S_OK);
    unsigned char bytes[100];
    // Each byte equals its offset, so a value read back tells where the stream stood: a first byte
    // of 30 means offset 30.
    for (int i = 0; i < 100; ++i) bytes[i] = static_cast<unsigned char>(i);
    ULONG written = 0;
    ASSERT_EQ(stream->Write(bytes, sizeof bytes, &written), S_OK);
    ASSERT_EQ(written, sizeof bytes);
    // The file was created for exclusive use, so all three must be released before a test can open
    // it.
    stream->Release();
    inner->Release();
    root->Release();
  }

  // The elements as a load holds them: the root and "Region Storage" stay open while the stream
  // is read.
  struct Opened {
    // Members are destroyed in reverse order: the stream first, then inner, then root, so no
    // element outlives the one it was opened from.
    std::unique_ptr<storage::Storage> root, inner;
    std::unique_ptr<storage::Stream> stream;
  };
  // Uses EXPECT because ASSERT cannot return from a function with a result. After a failed step
  // the later pointers stay null, so callers must check stream before using it.
  Opened OpenRegionStream() {
    Opened o;
    EXPECT_EQ(storage::OpenStorageFile(m_file.c_str(), o.root), S_OK);
    if (!o.root) return o;
    EXPECT_EQ(o.root->OpenStorage(L"Region Storage", o.inner), S_OK);
    if (!o.inner) return o;
    EXPECT_EQ(o.inner->OpenStream(L"Region Stream", o.stream), S_OK);
    return o;
  }

  std::filesystem::path m_dir;
  std::wstring m_file;
};

TEST_F(StorageWin32Test, TellsCompoundFilesFromOthers) {
  EXPECT_EQ(storage::IsStorageFile(m_file.c_str()), S_OK);
  const std::filesystem::path plainPath = m_dir / L"plain.txt";
  std::ofstream(plainPath) << "not a compound file, but long enough to hold a header's worth";
  const std::wstring plain = plainPath.wstring();
  // S_FALSE counts as success under SUCCEEDED, so the answer "no" shows only by comparing the
  // exact code. A missing file is a real failure instead.
  EXPECT_EQ(storage::IsStorageFile(plain.c_str()), S_FALSE);
  const std::wstring missing = (m_dir / L"missing.rgn").wstring();
  EXPECT_TRUE(FAILED(storage::IsStorageFile(missing.c_str())));
  std::unique_ptr<storage::Storage> root;
  EXPECT_TRUE(FAILED(storage::OpenStorageFile(plain.c_str(), root)));
  EXPECT_EQ(root, nullptr);
}

TEST_F(StorageWin32Test, ReadsAndSkipsForward) {
  Opened opened = OpenRegionStream();
  ASSERT_NE(opened.stream, nullptr);
  storage::Stream* stream = opened.stream.get();
  unsigned char buffer[16] = {};
  // A value no read here can deliver, so a count that Read fails to write is noticed.
  std::uint32_t delivered = 0xDEAD;
  ASSERT_EQ(stream->Read(buffer, 10, &delivered), S_OK);
  EXPECT_EQ(delivered, 10u);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(buffer[9], 9);
  // Skip counts from the current position: 10 bytes read plus 20 skipped puts the next read at
  // offset 30.
  ASSERT_EQ(stream->Skip(20), S_OK);
  ASSERT_EQ(stream->Read(buffer, 5, &delivered), S_OK);
  EXPECT_EQ(delivered, 5u);
  EXPECT_EQ(buffer[0], 30);
  EXPECT_EQ(buffer[4], 34);
  ASSERT_EQ(stream->Skip(60), S_OK);  // to 95
  // A short read may report S_OK or S_FALSE, so only success is required and the count tells the
  // rest: offsets 95 to 99 are 5 bytes of the 16 asked for.
  ASSERT_TRUE(SUCCEEDED(stream->Read(buffer, 16, &delivered)));
  EXPECT_EQ(delivered, 5u) << "a read at the end delivers what is left";
  EXPECT_EQ(buffer[0], 95);
  EXPECT_EQ(stream->Skip(1000), S_OK) << "moving past the end succeeds";
  // Set again because the 5 from the last read would hide whether this one writes its count.
  delivered = 0xDEAD;
  ASSERT_TRUE(SUCCEEDED(stream->Read(buffer, 4, &delivered)));
  EXPECT_EQ(delivered, 0u);
}

TEST_F(StorageWin32Test, MissingElementsFailWithTheCodeOfTheOpen) {
  std::unique_ptr<storage::Storage> root, inner;
  std::unique_ptr<storage::Stream> stream;
  ASSERT_EQ(storage::OpenStorageFile(m_file.c_str(), root), S_OK);
  EXPECT_EQ(root->OpenStorage(L"No Such Storage", inner), STG_E_FILENOTFOUND);
  EXPECT_EQ(inner, nullptr);
  // Reuses the root after a failed open: a missing name must not spoil the parent for later opens.
  // The same is shown for inner and its stream below.
  ASSERT_EQ(root->OpenStorage(L"Region Storage", inner), S_OK);
  EXPECT_EQ(inner->OpenStream(L"No Such Stream", stream), STG_E_FILENOTFOUND);
  EXPECT_EQ(stream, nullptr);
  EXPECT_EQ(inner->OpenStream(L"Region Stream", stream), S_OK);
}

TEST_F(StorageWin32Test, TheFileIsHeldExclusivelyUntilEveryElementIsGone) {
  std::unique_ptr<storage::Storage> second;
  {
    // The block sets the lifetime of the open elements; second is declared outside it so that the
    // same pointer can be tried again after they are gone.
    Opened opened = OpenRegionStream();
    ASSERT_NE(opened.stream, nullptr);
    EXPECT_TRUE(FAILED(storage::OpenStorageFile(m_file.c_str(), second)))
        << "the open file is shared with nobody";
    EXPECT_EQ(second, nullptr);
  }
  // Destroying the wrappers released every element, so the file can be opened again.
  EXPECT_EQ(storage::OpenStorageFile(m_file.c_str(), second), S_OK);
}

}  // namespace
