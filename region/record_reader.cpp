#include "region/record_reader.h"

#include <algorithm>
#include <array>

namespace trelm::region {

namespace {

// Payloads of variable size are read in chunks of this many bytes.
constexpr std::uint32_t kChunk = 4096;

}  // namespace

HRESULT RecordReader::ReadFromStream(void* buffer, std::uint32_t count) {
  if (count == 0) return S_OK;
  if (m_stream == nullptr) return E_POINTER;
  std::uint32_t delivered = 0;
  const HRESULT hr = m_stream->Read(buffer, count, &delivered);
  // A failed read and a short one are the same to the format: the record cannot be read whole.
  if (FAILED(hr) || delivered != count) return RGN_E_SHORTREAD;
  return S_OK;
}

HRESULT RecordReader::ReadAnsiString(std::int32_t length, std::string& out) {
  if (length < 0) return E_INVALIDARG;
  std::string text;
  bool ended = false;  // a zero byte was met: the rest is read but not kept
  std::array<char, kChunk> chunk;
  auto left = static_cast<std::uint32_t>(length);
  while (left > 0) {
    const std::uint32_t n = std::min(left, kChunk);
    const HRESULT hr = ReadExact(chunk.data(), n);
    if (FAILED(hr)) return hr;
    if (!ended) {
      const char* begin = chunk.data();
      const char* end = std::find(begin, begin + n, '\0');
      text.append(begin, end);
      ended = end != begin + n;
    }
    left -= n;
  }
  out = std::move(text);
  return S_OK;
}

HRESULT RecordReader::ReadUtf16String(std::int32_t length, WideString& out) {
  if (length < 0) return E_INVALIDARG;
  WideString text;
  bool ended = false;
  std::array<unsigned char, kChunk + 1> chunk;  // kChunk is even: a unit never spans two chunks
  auto left = static_cast<std::uint32_t>(length);
  while (left > 0) {
    const std::uint32_t n = std::min(left, kChunk);
    const HRESULT hr = ReadExact(chunk.data(), n);
    if (FAILED(hr)) return hr;
    chunk[n] = 0;  // the high byte of an odd last byte
    for (std::uint32_t i = 0; !ended && i < n; i += 2) {
      const auto unit = static_cast<OLECHAR>(chunk[i] | (chunk[i + 1] << 8));
      if (unit == 0) {
        ended = true;
      } else {
        text.push_back(unit);
      }
    }
    left -= n;
  }
  out = std::move(text);
  return S_OK;
}

HRESULT RecordReader::SkipInStream(std::uint32_t count) {
  if (count == 0) return S_OK;
  if (m_stream == nullptr) return E_POINTER;
  return m_stream->Skip(count);
}

}  // namespace trelm::region
