// Checked reading of tagged records {int32 tag, int32 length, payload} from a region file stream.
// Every read either delivers exactly the bytes asked for or fails with RGN_E_SHORTREAD (also when
// the stream reports a failure of its own); nothing is ever reserved by a declared length, so a
// lying length costs at most a failed load. All sizes are checked before any arithmetic, so the
// reader is safe on a 32-bit build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/com_types.h"
#include "platform/storage.h"
#include "platform/wide_string.h"

namespace trelm::region {

// The code of a record that is to be skipped but declares a negative length: such a record cannot
// be passed over by a forward move, so the load fails with the same code as a string record of
// negative length.
inline constexpr HRESULT kNegativeSkipLength = E_INVALIDARG;

// Little-endian decoding of a 32-bit value from 4 bytes.
inline std::int32_t LoadInt32(const unsigned char* p) {
  const std::uint32_t u =
      static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
      (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
  return static_cast<std::int32_t>(u);
}

struct RecordHeader {
  std::int32_t tag = 0;
  std::int32_t length = 0;
};

class RecordReader {
 public:
  explicit RecordReader(storage::Stream* stream) : m_stream(stream) {}

  // Reads an 8-byte header; RGN_E_SHORTREAD when fewer than 8 bytes arrive.
  HRESULT ReadHeader(RecordHeader& header) {
    unsigned char bytes[8];
    const HRESULT hr = ReadExact(bytes, sizeof bytes);
    if (FAILED(hr)) return hr;
    header.tag = LoadInt32(bytes);
    header.length = LoadInt32(bytes + 4);
    return S_OK;
  }
  // Reads exactly `count` bytes into `buffer`. Bytes the stream holds ahead are taken at once;
  // the rest goes through the stream's Read.
  HRESULT ReadExact(void* buffer, std::uint32_t count) {
    if (m_stream != nullptr && m_stream->ReadAhead(buffer, count)) return S_OK;
    return ReadFromStream(buffer, count);
  }
  // Little-endian 32-bit values.
  HRESULT ReadInt32(std::int32_t& value) { return ReadInt32s(&value, 1); }
  HRESULT ReadUInt32(std::uint32_t& value) {
    std::int32_t v = 0;
    const HRESULT hr = ReadInt32(v);
    if (FAILED(hr)) return hr;
    value = static_cast<std::uint32_t>(v);
    return S_OK;
  }
  // Callers read fixed blocks of at most four values.
  HRESULT ReadInt32s(std::int32_t* values, std::size_t count) {
    unsigned char bytes[16];
    if (count > 4) return E_INVALIDARG;
    const HRESULT hr = ReadExact(bytes, static_cast<std::uint32_t>(count * 4));
    if (FAILED(hr)) return hr;
    for (std::size_t i = 0; i < count; ++i) values[i] = LoadInt32(bytes + 4 * i);
    return S_OK;
  }
  // An ANSI string payload of exactly `length` bytes: the bytes up to the first zero byte, or all
  // of them. A negative length is E_INVALIDARG. The bytes are read in bounded chunks, so memory
  // follows what the stream really holds, not what `length` claims.
  HRESULT ReadAnsiString(std::int32_t length, std::string& out);
  // A payload of exactly `length` bytes of UTF-16 little-endian text, up to its first zero unit or
  // the end of the payload. An odd last byte forms a unit whose high byte is 0, as in the text
  // records of text boxes. A negative length is E_INVALIDARG.
  HRESULT ReadUtf16String(std::int32_t length, WideString& out);
  // Moves `length` bytes forward; a negative length is kNegativeSkipLength; a failure of the
  // stream's move is passed on as it stands.
  HRESULT Skip(std::int32_t length) {
    if (length < 0) return kNegativeSkipLength;
    if (m_stream != nullptr && m_stream->SkipAhead(static_cast<std::uint32_t>(length))) {
      return S_OK;
    }
    return SkipInStream(static_cast<std::uint32_t>(length));
  }

  storage::Stream* stream() const { return m_stream; }

 private:
  HRESULT ReadFromStream(void* buffer, std::uint32_t count);
  HRESULT SkipInStream(std::uint32_t count);

  storage::Stream* m_stream;
};

}  // namespace trelm::region
