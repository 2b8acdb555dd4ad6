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

HRESULT ReadStreamWithPlatform(const std::wstring& file, const std::string& utf8Path,
                               std::vector<std::uint8_t>& out) {
  IStorage* storage = nullptr;
  HRESULT hr = StgOpenStorage(file.c_str(), nullptr, kReadMode, nullptr, 0, &storage);
  if (FAILED(hr)) return hr;
  std::size_t start = 0;
  for (std::size_t slash; (slash = utf8Path.find('/', start)) != std::string::npos;
       start = slash + 1) {
    IStorage* child = nullptr;
    hr = storage->OpenStorage(Wide(utf8Path.substr(start, slash - start)).c_str(), nullptr,
                              kReadMode, nullptr, 0, &child);
    storage->Release();
    if (FAILED(hr)) return hr;
    storage = child;
  }
  IStream* stream = nullptr;
  hr = storage->OpenStream(Wide(utf8Path.substr(start)).c_str(), nullptr, kReadMode, 0, &stream);
  storage->Release();
  if (FAILED(hr)) return hr;
  STATSTG stat{};
  hr = stream->Stat(&stat, STATFLAG_NONAME);
  if (SUCCEEDED(hr)) {
    out.assign(static_cast<std::size_t>(stat.cbSize.QuadPart), 0);
    ULONG got = 0;
    hr = out.empty() ? S_OK : stream->Read(out.data(), static_cast<ULONG>(out.size()), &got);
    if (SUCCEEDED(hr) && got != out.size()) hr = STG_E_READFAULT;
  }
  stream->Release();
  return hr;
}

}  // namespace trelm::cfb::platform
