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

  // Bytes of the stream passed so far by reads and moves (the position a plain stream would
  // have): where a failing read stopped, for the load's diagnosis.
  std::uint64_t Position() const { return m_innerPosition - Ahead(); }

 private:
  // Refills the empty buffer; the stream's failure, if any, is kept for the reads after it.
  void Fill();

  storage::Stream* m_inner;
  std::vector<std::uint8_t> m_buffer;  // the read-ahead range lies inside it
  HRESULT m_failure = S_OK;            // the stream's failure after the buffered bytes
  bool m_atEnd = false;  // the stream delivered fewer bytes than asked: nothing follows
  std::uint64_t m_innerPosition = 0;  // bytes the stream beneath delivered or moved over
};

}  // namespace trelm::region
