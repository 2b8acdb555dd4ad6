#include "region/record_reader.h"

#include <algorithm>
#include <array>

namespace trelm::region {

namespace {

// Payloads of variable size are read in chunks of this many bytes.
constexpr std::uint32_t kChunk = 4096;

}  // namespace

HRESULT RecordReader::ReadExact(void* buffer, std::uint32_t count) {
  if (count == 0) return S_OK;
  if (m_stream == nullptr) return E_POINTER;
  std::uint32_t delivered = 0;
  const HRESULT hr = m_stream->Read(buffer, count, &delivered);
  // A failed read and a short one are the same to the format: the record cannot be read whole.
  if (FAILED(hr) || delivered != count) return RGN_E_SHORTREAD;
  return S_OK;
}

HRESULT RecordReader::ReadHeader(RecordHeader& header) {
  unsigned char bytes[8];
  const HRESULT hr = ReadExact(bytes, sizeof bytes);
  if (FAILED(hr)) return hr;
  header.tag = LoadInt32(bytes);
  header.length = LoadInt32(bytes + 4);
  return S_OK;
}

HRESULT RecordReader::ReadInt32(std::int32_t& value) {
  unsigned char bytes[4];
  const HRESULT hr = ReadExact(bytes, sizeof bytes);
  if (FAILED(hr)) return hr;
  value = LoadInt32(bytes);
  return S_OK;
}

HRESULT RecordReader::ReadUInt32(std::uint32_t& value) {
  std::int32_t v = 0;
  const HRESULT hr = ReadInt32(v);
  if (FAILED(hr)) return hr;
  value = static_cast<std::uint32_t>(v);
  return S_OK;
}

HRESULT RecordReader::ReadInt32s(std::int32_t* values, std::size_t count) {
  // Callers read fixed blocks of at most four values.
  unsigned char bytes[16];
  if (count > 4) return E_INVALIDARG;
  const HRESULT hr = ReadExact(bytes, static_cast<std::uint32_t>(count * 4));
  if (FAILED(hr)) return hr;
  for (std::size_t i = 0; i < count; ++i) values[i] = LoadInt32(bytes + 4 * i);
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

HRESULT RecordReader::Skip(std::int32_t length) {
  if (length < 0) return kNegativeSkipLength;
  if (length == 0) return S_OK;
  if (m_stream == nullptr) return E_POINTER;
  return m_stream->Skip(static_cast<std::uint32_t>(length));
}

}  // namespace trelm::region
