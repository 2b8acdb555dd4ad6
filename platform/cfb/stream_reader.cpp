/*
 * Reads one stream sequentially from an image of the file held in memory. Read maps the current
 * position through the stream's sector list to an image offset, copies to the end of that sector
 * at most, and repeats. Skip moves the same position without touching the image.
 */
#include <algorithm>
#include <cstring>

#include "platform/cfb/compound_file.h"
#include "platform/cfb/format.h"
#include "platform/cfb/image.h"

namespace trelm::cfb {

StreamReader::StreamReader(std::shared_ptr<const Image> image, std::uint64_t size,
                           bool inMiniStream, std::vector<std::uint32_t> sectors)
    : m_image(std::move(image)),
      m_size(size),
      m_inMiniStream(inMiniStream),
      m_sectors(std::move(sectors)) {}

// Every sector of the chain was checked against the file (and, for a small stream, against the
// mini stream) when the stream was opened, so the copies below stay inside the image.
Status StreamReader::Read(void* buffer, std::size_t count, std::size_t* delivered) {
  const Image& image = *m_image;
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::size_t done = 0;
  if (out == nullptr && count != 0) {
    if (delivered) *delivered = 0;
    return Status{E_INVALIDARG, "no buffer to read into"};
  }
  const std::uint32_t shift = m_inMiniStream ? format::kMiniSectorShift : image.sectorShift;
  const std::uint64_t unit = std::uint64_t{1} << shift;
  while (done < count && m_position < m_size) {
    const std::uint64_t index = m_position >> shift;
    const std::uint64_t within = m_position & (unit - 1);
    // A run ends at the sector's end, as the next listed sector may lie anywhere. With 512-byte
    // sectors, size 1300, position 1000 and count 400, the runs are 24 and 276 bytes.
    const std::uint64_t run =
        std::min<std::uint64_t>({unit - within, m_size - m_position, count - done});
    std::uint64_t offset = 0;
    if (m_inMiniStream) {
      const std::uint64_t miniOffset =
          (static_cast<std::uint64_t>(m_sectors[static_cast<std::size_t>(index)]) << shift) +
          within;
      // With shifts 6 and 9, byte 5 of mini sector 10 is mini stream offset 645: container 1, byte
      // 133.
      const std::uint64_t container = miniOffset >> image.sectorShift;
      offset = image.SectorOffset(image.miniStreamSectors[static_cast<std::size_t>(container)]) +
               (miniOffset & (image.sectorSize - 1));
    } else {
      offset = image.SectorOffset(m_sectors[static_cast<std::size_t>(index)]) + within;
    }
    std::memcpy(out + done, image.bytes.data() + offset, static_cast<std::size_t>(run));
    done += static_cast<std::size_t>(run);
    m_position += run;
  }
  // A short read still returns Ok, so callers must check `delivered`.
  if (delivered) *delivered = done;
  return Status::Ok();
}

void StreamReader::Skip(std::uint64_t count) {
  // Saturates, since a wrapped position would land back inside the stream.
  m_position = count > UINT64_MAX - m_position ? UINT64_MAX : m_position + count;
}

}  // namespace trelm::cfb
