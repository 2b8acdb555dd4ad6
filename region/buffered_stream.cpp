/*
 * Serves small reads from a buffer and passes large ones straight to the inner stream. Read and
 * Skip try the held bytes first and turn to the inner stream when those fall short.
 * m_innerPosition counts what the inner stream delivered or passed over, so the reader stands at
 * that count less the bytes still held.
 */
#include "region/buffered_stream.h"

#include <algorithm>
#include <cstring>

namespace trelm::region {

BufferedStream::BufferedStream(storage::Stream* inner, std::uint32_t capacity)
    : m_inner(inner), m_buffer(capacity) {
  m_ahead = m_aheadEnd = m_buffer.data();
}

void BufferedStream::Fill() {
  std::uint32_t got = 0;
  const HRESULT hr =
      m_inner->Read(m_buffer.data(), static_cast<std::uint32_t>(m_buffer.size()), &got);
  // Clamped so that an overstated count cannot push m_aheadEnd beyond the buffer.
  got = std::min<std::uint32_t>(got, static_cast<std::uint32_t>(m_buffer.size()));
  m_ahead = m_buffer.data();
  m_aheadEnd = m_ahead + got;
  m_innerPosition += got;
  // Bytes that came with the failure are still served first. m_innerFailure keeps the earliest
  // failure even after Skip clears m_failure.
  if (FAILED(hr)) {
    m_failure = hr;
    if (SUCCEEDED(m_innerFailure)) m_innerFailure = hr;
  } else if (got < m_buffer.size()) {
    m_atEnd = true;
    m_endPosition = m_innerPosition;
  }
}

HRESULT BufferedStream::Read(void* buffer, std::uint32_t count, std::uint32_t* delivered) {
  if (ReadAhead(buffer, count)) {  // the usual case: a small read inside the buffer
    if (delivered) *delivered = count;
    return S_OK;
  }
  // Taken before ReadSlowly moves the position.
  const std::uint64_t start = Position();
  std::uint32_t done = 0;
  const HRESULT hr = ReadSlowly(static_cast<std::uint8_t*>(buffer), count, done);
  if (delivered) *delivered = done;
  if (FAILED(hr) || done < count) {
    m_hadShortRead = true;
    m_shortReadAt = start;
  }
  return hr;
}

HRESULT BufferedStream::ReadSlowly(std::uint8_t* out, std::uint32_t count, std::uint32_t& done) {
  // With 10 bytes held and a 64 KiB buffer, a read of 300 copies 10, refills and copies 290; a
  // read of 70000 copies 10 and reads 69990 directly.
  while (done < count) {
    if (Ahead() == 0) {
      if (FAILED(m_failure)) return m_failure;
      if (m_atEnd) break;
      // A large read goes to the stream directly.
      if (count - done >= m_buffer.size()) {
        std::uint32_t got = 0;
        const HRESULT hr = m_inner->Read(out + done, count - done, &got);
        got = std::min(got, count - done);
        done += got;
        m_innerPosition += got;
        // Not kept in m_failure, so a later read tries the inner stream again.
        if (FAILED(hr)) {
          if (SUCCEEDED(m_innerFailure)) m_innerFailure = hr;
          return hr;
        }
        if (done < count) {
          m_atEnd = true;
          m_endPosition = m_innerPosition;
        }
        return hr;
      }
      Fill();
      continue;
    }
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(Ahead(), count - done));
    std::memcpy(out + done, m_ahead, n);
    m_ahead += n;
    done += n;
  }
  return S_OK;
}

HRESULT BufferedStream::Skip(std::uint32_t count) {
  if (SkipAhead(count)) return S_OK;
  // Cannot wrap, since SkipAhead refused: with 100 bytes held, a skip of 250 leaves 150 for the
  // inner stream.
  count -= static_cast<std::uint32_t>(Ahead());
  m_ahead = m_aheadEnd;
  if (m_atEnd) {  // past the end, as a seek allows
    m_innerPosition += count;
    return S_OK;
  }
  // The stream stands after the buffered bytes; a failure kept for them does not stop a move.
  m_failure = S_OK;
  const HRESULT hr = m_inner->Skip(count);
  if (SUCCEEDED(hr)) m_innerPosition += count;
  return hr;
}

}  // namespace trelm::region
