// Files written by CompoundFileWriter, opened with the platform's own structured storage
// (StgOpenStorage, in the mode the region loader uses): an independent reader of the format.
// Windows build only.
#include <objbase.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "tools/writer/compound_file_writer.h"

namespace {

using trelm::writer::CompoundFileWriter;
using Bytes = std::vector<std::uint8_t>;

// STGM_DIRECT and STGM_READ are both 0, which leaves the sharing flag. Storages and streams inside
// a file have to be opened with exclusive sharing, so Collect() uses the same mode for them.
constexpr DWORD kMode = STGM_DIRECT | STGM_READ | STGM_SHARE_EXCLUSIVE;  // 0x10

Bytes Pattern(std::size_t size, unsigned seed) {
  Bytes out(size);
  // k * 131 repeats every 256 bytes, so without k >> 9 all 512-byte sectors would look alike and
  // two swapped ones would go unnoticed. With seed 1, byte 0 is 7 and byte 512 is 8.
  for (std::size_t k = 0; k < size; ++k)
    out[k] = static_cast<std::uint8_t>(k * 131 + seed * 7 + (k >> 9));
  return out;
}

// Every element below `storage`: path ("A/B") to content; storages map to nullopt.
void Collect(IStorage* storage, const std::wstring& prefix,
             std::map<std::wstring, std::optional<Bytes>>& out) {
  IEnumSTATSTG* elements = nullptr;
  ASSERT_EQ(storage->EnumElements(0, nullptr, 0, &elements), S_OK);
  STATSTG stat{};
  while (elements->Next(1, &stat, nullptr) == S_OK) {
    const std::wstring name = stat.pwcsName;
    // The enumerator allocates the name and the caller frees it, so it is copied first.
    CoTaskMemFree(stat.pwcsName);
    const std::wstring path = prefix.empty() ? name : prefix + L"/" + name;
    if (stat.type == STGTY_STORAGE) {
      IStorage* child = nullptr;
      // Not an ASSERT, which would return at once and skip the releases further down.
      EXPECT_EQ(storage->OpenStorage(name.c_str(), nullptr, kMode, nullptr, 0, &child), S_OK);
      if (child) {
        out[path] = std::nullopt;
        Collect(child, path, out);
        child->Release();
      }
    } else {
      IStream* stream = nullptr;
      EXPECT_EQ(storage->OpenStream(name.c_str(), nullptr, kMode, 0, &stream), S_OK);
      if (stream) {
        Bytes content(static_cast<std::size_t>(stat.cbSize.QuadPart));
        ULONG read = 0;
        EXPECT_EQ(stream->Read(content.data(), static_cast<ULONG>(content.size()), &read), S_OK);
        EXPECT_EQ(read, content.size());
        out[path] = content;
        stream->Release();
      }
    }
  }
  elements->Release();
}

TEST(WindowsStorage, ReadsWhatTheWriterWrote) {
  std::map<std::wstring, std::optional<Bytes>> expected;
  CompoundFileWriter writer;
  unsigned seed = 0;
  // 4095 bytes still go into the mini stream, while 4096 is the first size with sectors of its
  // own. The seed grows with each stream, so mixed-up contents show.
  for (std::size_t size : {0, 1, 64, 4095, 4096, 4097, 30000}) {
    for (const wchar_t* storage : {L"Region Storage", L"Other/Deeper"}) {
      const std::wstring path = std::wstring(storage) + L"/Stream " + std::to_wstring(size);
      const Bytes content = Pattern(size, ++seed);
      // The cast relies on wchar_t having 16 bits, as it does on Windows.
      writer.AddStream(std::u16string_view(reinterpret_cast<const char16_t*>(path.c_str())),
                       content);
      expected[path] = content;
    }
  }
  // Large enough for DIFAT sectors beyond the header's 109 FAT sector numbers.
  const Bytes big = Pattern(9u << 20, 99);
  // The header's 109 FAT sectors cover 109 * 128 * 512 = 7,143,424 bytes; this stream has
  // 9,437,184.
  writer.AddStream("Big", big);
  expected[L"Big"] = big;
  writer.AddStorage("Empty");
  // "Other" is never added by itself and exists only as the parent of "Other/Deeper", yet the
  // reader lists it too.
  for (const wchar_t* storage : {L"Region Storage", L"Other", L"Other/Deeper", L"Empty"})
    expected[storage] = std::nullopt;

  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / "trelm-writer-windows-storage.cfb";
  writer.WriteFile(file.string());

  ASSERT_EQ(StgIsStorageFile(file.wstring().c_str()), S_OK);
  IStorage* root = nullptr;
  ASSERT_EQ(StgOpenStorage(file.wstring().c_str(), nullptr, kMode, nullptr, 0, &root), S_OK);
  std::map<std::wstring, std::optional<Bytes>> found;
  Collect(root, L"", found);
  // The file is open for exclusive use, so the root has to be released before the file can be
  // removed.
  root->Release();
  std::filesystem::remove(file);

  // With equal counts, finding each expected path below also proves that there is no extra
  // element.
  ASSERT_EQ(found.size(), expected.size());
  for (const auto& [path, content] : expected) {
    SCOPED_TRACE(std::string(path.begin(), path.end()));
    ASSERT_EQ(found.count(path), 1u);
    EXPECT_EQ(found[path].has_value(), content.has_value());
    if (content && found[path]) {
      EXPECT_TRUE(*found[path] == *content);
    }
  }
}

}  // namespace
