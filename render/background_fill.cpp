/*
 * Puts one solid colour under the drawn pixels of a buffer. The colour is expanded once into a
 * source pixel and repeated across one heap row, and that same row is then blended under each
 * buffer row in turn. The blend goes through the shared BlendRowUnder pointer, so SelectRowBlend
 * runs before the pointer is first loaded.
 */
#include "render/background_fill.h"

#include <cstddef>

#include "render/row_blend.h"

// The low byte becomes the first channel. Only the top byte is inverted: 0x40 gives an alpha of
// (255 - 64) * 128 = 24448.
SourcePixel BackgroundPixel(std::uint32_t backgroundColor) {
  const std::uint32_t c = backgroundColor;
  return SourcePixel{static_cast<std::uint16_t>((c & 0xFF) * 128),
                     static_cast<std::uint16_t>(((c >> 8) & 0xFF) * 128),
                     static_cast<std::uint16_t>(((c >> 16) & 0xFF) * 128),
                     static_cast<std::uint16_t>((255 - ((c >> 24) & 0xFF)) * 128)};
}

BackgroundRow MakeBackgroundRow(std::int32_t width, std::uint32_t backgroundColor) {
  if (width < 0) return nullptr;
  const std::uint64_t bytes = static_cast<std::uint64_t>(width) * sizeof(SourcePixel);
  // The product is formed in 64 bits, so it cannot wrap before this test.
  if (bytes > 0xFFFFFFFFu || bytes > SIZE_MAX) return nullptr;
  // A zero-length row is still allocated, as a draw of width 0 allocates it.
  BackgroundRow row(static_cast<SourcePixel*>(std::calloc(1, bytes ? bytes : 1)));
  if (!row) return nullptr;
  const SourcePixel pixel = BackgroundPixel(backgroundColor);
  for (std::int32_t i = 0; i < width; ++i) row[i] = pixel;
  return row;
}

HRESULT FillBackground(RECT r, std::uint32_t backgroundColor, BYTE* buffer) {
  const std::int32_t w = r.right - r.left;
  const std::int32_t h = r.bottom - r.top;
  // The row depends on the width alone, so a negative height has to be caught here; a negative
  // width comes back as a null row.
  if (h < 0) return E_OUTOFMEMORY;
  const BackgroundRow row = MakeBackgroundRow(w, backgroundColor);
  if (!row) return E_OUTOFMEMORY;
  SelectRowBlend();
  auto* destination = static_cast<IntermediatePixel*>(static_cast<void*>(buffer));
  for (std::int32_t y = 0; y < h; ++y) {
    BlendRowUnder.load(std::memory_order_acquire)(
        destination + static_cast<std::size_t>(w) * static_cast<std::size_t>(y), row.get(), w);
  }
  return S_OK;
}
