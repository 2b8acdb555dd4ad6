// Windows run only: compound files written by the platform's own structured storage, in both
// versions, read with our reader.
#include <gtest/gtest.h>

#include <objbase.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/cfb/compound_file.h"
#include "platform/cfb/utf8.h"
#include "tests/cfb/image_builder.h"
#include "tests/cfb/layout_check.h"
#include "tests/cfb/platform_reader.h"

namespace trelm::cfb {
namespace {

using testing::Layout;
using testing::Pattern;

// The file and every storage and stream created or opened below it use this mode. The create calls
// add STGM_CREATE; the OpenStorage call does not.
constexpr DWORD kWriteMode = STGM_DIRECT | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr GUID kClass = {
    0x11223344, 0x5566, 0x7788, {0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF0, 0x01}};

// Input that is not valid UTF-8 becomes an empty name. Copying unit by unit keeps surrogate pairs
// intact because wchar_t is 16 bits wide on Windows.
std::wstring Wide(const std::string& utf8) {
  const std::u16string text = Utf8ToUtf16(utf8).value_or(u"");
  return std::wstring(text.begin(), text.end());
}

// Writes `layout` below `root`; the storage "Region Storage" gets kClass. Releasing a storage
// reverts what was opened below it, so the storages on a path stay held until its stream is
// written.
HRESULT WriteLayout(IStorage* root, const Layout& layout) {
  for (const auto& [path, bytes] : layout) {
    // The extra reference on root lets the release loop treat it like the opened children, while
    // the caller's own reference survives.
    std::vector<IStorage*> held{root};
    root->AddRef();
    std::size_t start = 0;
    HRESULT hr = S_OK;
    // For "Sizes/Big" the slash is at 5, so "Sizes" is opened and start becomes 6; the next search
    // finds none and "Big" is left as the stream name. A path without a slash puts its stream
    // directly in root.
    for (std::size_t slash; SUCCEEDED(hr) && (slash = path.find('/', start)) != std::string::npos;
         start = slash + 1) {
      const std::wstring name = Wide(path.substr(start, slash - start));
      IStorage* child = nullptr;
      // Opening comes first because several paths share a storage: creating "Sizes" again with
      // STGM_CREATE would replace it and lose the streams already written there.
      hr = held.back()->OpenStorage(name.c_str(), nullptr, kWriteMode, nullptr, 0, &child);
      if (FAILED(hr)) {
        hr = held.back()->CreateStorage(name.c_str(), kWriteMode | STGM_CREATE, 0, 0, &child);
        if (SUCCEEDED(hr) && name == L"Region Storage") hr = child->SetClass(kClass);
      }
      // A child whose SetClass failed is held too, so it is still released below.
      if (child) held.push_back(child);
    }
    if (SUCCEEDED(hr)) {
      IStream* stream = nullptr;
      hr = held.back()->CreateStream(Wide(path.substr(start)).c_str(), kWriteMode | STGM_CREATE, 0,
                                     0, &stream);
      if (SUCCEEDED(hr)) {
        ULONG written = 0;
        // An empty stream only needs to exist; written stays 0 and matches its size.
        if (!bytes.empty()) {
          hr = stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
        }
        if (SUCCEEDED(hr) && written != bytes.size()) hr = STG_E_WRITEFAULT;
        stream->Release();
      }
    }
    while (!held.empty()) {
      held.back()->Release();
      held.pop_back();
    }
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// A file that cannot be opened yields an empty vector, not an error.
std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class PlatformCrossCheckTest : public ::testing::TestWithParam<int> {};

TEST_P(PlatformCrossCheckTest, OurReaderReadsWhatThePlatformWrote) {
  const int version = GetParam();
  const auto path = std::filesystem::temp_directory_path() /
                    (L"cfb-platform-v" + std::to_wstring(version) + L".cfb");
  Layout layout = testing::MixedLayout();
  // The sizes straddle the format's 4096-byte cutoff: 4095 bytes go into the mini stream, 4096
  // into regular sectors, and 300000 need a long chain (586 sectors of 512 bytes, 74 of 4096).
  layout["Sizes/Big"] = Pattern(300000, 11);
  layout["Sizes/Cutoff"] = Pattern(4096, 12);
  layout["Sizes/BelowCutoff"] = Pattern(4095, 13);
  IStorage* root = nullptr;
  if (version == 3) {
    ASSERT_EQ(StgCreateDocfile(path.c_str(), kWriteMode | STGM_CREATE, 0, &root), S_OK);
  } else {
    // StgCreateDocfile writes 512-byte sectors, which is version 3; 4096-byte sectors, version 4,
    // have to be requested through these options.
    STGOPTIONS options{};
    options.usVersion = 1;
    options.ulSectorSize = 4096;
    ASSERT_EQ(StgCreateStorageEx(path.c_str(), kWriteMode | STGM_CREATE, STGFMT_DOCFILE, 0,
                                 &options, nullptr, IID_IStorage, reinterpret_cast<void**>(&root)),
              S_OK);
  }
  // The result is checked only after root is released, so a failed write does not leave the file
  // open. The release also has to precede the read, since root holds the file with exclusive
  // sharing.
  const HRESULT written = WriteLayout(root, layout);
  root->Release();
  ASSERT_EQ(written, S_OK);

  const std::vector<std::uint8_t> file = ReadFileBytes(path);
  testing::ExpectReaderSees(file, layout);
  std::unique_ptr<CompoundFile> cf;
  ASSERT_TRUE(CompoundFile::Open(file, cf).ok());
  EXPECT_EQ(cf->majorVersion(), version);
  EntryInfo storage;
  ASSERT_TRUE(cf->FindPath(std::string_view("Region Storage"), storage).ok());
  ASSERT_TRUE(storage.clsid.has_value());
  EXPECT_TRUE(IsEqualGUID(*storage.clsid, kClass));

  // And through the path the Linux binding mirrors: the platform's own reads agree.
  std::vector<std::uint8_t> got;
  ASSERT_EQ(platform::ReadStreamWithPlatform(path.wstring(), "Sizes/Big", got), S_OK);
  EXPECT_EQ(got, layout["Sizes/Big"]);
  std::filesystem::remove(path);
}

// The parameter is also the major version expected in the file; the tests are named v3 and v4.
INSTANTIATE_TEST_SUITE_P(Versions, PlatformCrossCheckTest, ::testing::Values(3, 4),
                         [](const auto& param) { return "v" + std::to_string(param.param); });

}  // namespace
}  // namespace trelm::cfb
