// A read-ahead layer over a storage stream: the region readers make many small reads (8-byte
// headers, 4-byte values), and this serves them from a buffer filled in large reads, which it
// offers as the stream's read-ahead bytes. Reads and skips give the same results as on the stream
// beneath: bytes the stream delivered before a failure are served, and the failure is reported to
// the read that needs bytes beyond them.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/storage.h"

namespace trelm::region {

class BufferedStream final : public storage::Stream {
 public:
  explicit BufferedStream(storage::Stream* inner, std::uint32_t capacity = 64 * 1024);

  HRESULT Read(void* buffer, std::uint32_t count, std::uint32_t* delivered) override;
  HRESULT Skip(std::uint32_t count) override;

  // Where the reader above stands: the bytes read and skipped from the start of the stream.
  std::uint64_t Position() const { return m_innerPosition - Ahead(); }
  // Where the last read that delivered fewer bytes than asked for began (a read of the reader
  // above, through Read), or the end of the stream when it began beyond it (after a skip past the
  // end); Position() when there was none.
  std::uint64_t ShortReadAt() const {
    if (!m_hadShortRead) return Position();
    return m_atEnd && m_endPosition < m_shortReadAt ? m_endPosition : m_shortReadAt;
  }
  // The first failure of a read of the stream beneath; S_OK when it never failed.
  HRESULT InnerFailure() const { return m_innerFailure; }

 private:
  // Refills the empty buffer; the stream's failure, if any, is kept for the reads after it.
  void Fill();
  // A read that the read-ahead bytes cannot serve whole; `done` counts what was delivered.
  HRESULT ReadSlowly(std::uint8_t* out, std::uint32_t count, std::uint32_t& done);

  storage::Stream* m_inner;
  std::vector<std::uint8_t> m_buffer;  // the read-ahead range lies inside it
  HRESULT m_failure = S_OK;            // the stream's failure after the buffered bytes
  bool m_atEnd = false;  // the stream delivered fewer bytes than asked: nothing follows
  // What the load's diagnosis reports; kept off the read-ahead path.
  std::uint64_t m_innerPosition = 0;  // bytes the stream beneath delivered or passed over
  std::uint64_t m_shortReadAt = 0;
  std::uint64_t m_endPosition = 0;  // the stream's size, once m_atEnd is known
  bool m_hadShortRead = false;
  HRESULT m_innerFailure = S_OK;
};

}  // namespace trelm::region
