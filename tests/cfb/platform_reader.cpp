/*
 * Walks from the root storage down to one stream and copies its contents out. Each step runs only
 * while the result so far is a success, so the first failure is what the caller gets, and whatever
 * was opened by then is still released.
 */
#include "tests/cfb/platform_reader.h"

#include <objbase.h>

#include "platform/cfb/utf8.h"

namespace trelm::cfb::platform {
namespace {

constexpr DWORD kReadMode = STGM_DIRECT | STGM_READ | STGM_SHARE_EXCLUSIVE;  // 0x10

std::wstring Wide(const std::string& utf8) {
  const std::u16string text = Utf8ToUtf16(utf8).value_or(u"");
  return std::wstring(text.begin(), text.end());
}

}  // namespace

// Releasing a storage reverts the elements opened below it, so every storage on the path stays
// held until the stream has been read.
HRESULT ReadStreamWithPlatform(const std::wstring& file, const std::string& utf8Path,
                               std::vector<std::uint8_t>& out) {
  std::vector<IStorage*> held;
  IStorage* root = nullptr;
  HRESULT hr = StgOpenStorage(file.c_str(), nullptr, kReadMode, nullptr, 0, &root);
  if (FAILED(hr)) return hr;
  held.push_back(root);
  std::size_t start = 0;
  // For "A/B/S" this opens "A", then "B" inside it, and leaves start at "S" for OpenStream.
  for (std::size_t slash; SUCCEEDED(hr) && (slash = utf8Path.find('/', start)) != std::string::npos;
       start = slash + 1) {
    IStorage* child = nullptr;
    hr = held.back()->OpenStorage(Wide(utf8Path.substr(start, slash - start)).c_str(), nullptr,
                                  kReadMode, nullptr, 0, &child);
    if (SUCCEEDED(hr)) held.push_back(child);
  }
  IStream* stream = nullptr;
  if (SUCCEEDED(hr)) {
    hr = held.back()->OpenStream(Wide(utf8Path.substr(start)).c_str(), nullptr, kReadMode, 0,
                                 &stream);
  }
  if (SUCCEEDED(hr)) {
    STATSTG stat{};
    // STATFLAG_NONAME leaves out the name, which the caller would otherwise have to free.
    hr = stream->Stat(&stat, STATFLAG_NONAME);
    if (SUCCEEDED(hr)) {
      out.assign(static_cast<std::size_t>(stat.cbSize.QuadPart), 0);
      ULONG got = 0;
      // An empty stream is not read at all; got stays 0 and equals the size.
      hr = out.empty() ? S_OK : stream->Read(out.data(), static_cast<ULONG>(out.size()), &got);
      // Fewer bytes than Stat announced count as a failure, so S_OK means out is complete.
      if (SUCCEEDED(hr) && got != out.size()) hr = STG_E_READFAULT;
    }
    stream->Release();
  }
  while (!held.empty()) {
    held.back()->Release();
    held.pop_back();
  }
  return hr;
}

}  // namespace trelm::cfb::platform
