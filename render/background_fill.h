// The background colour put behind everything the engine drew.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "platform/com_types.h"
#include "render/pixel_formats.h"

// The source pixel of a backgroundColor C. The top byte is a transparency: 0 gives full coverage
// 0x7F80, 0xFF no background at all.
SourcePixel BackgroundPixel(std::uint32_t backgroundColor);

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using BackgroundRow = std::unique_ptr<SourcePixel[], FreeDeleter>;

// A row of `width` background pixels, or null when it cannot be allocated. As for the
// intermediate buffer, a row whose byte count does not fit in 32 bits is not attempted.
BackgroundRow MakeBackgroundRow(std::int32_t width, std::uint32_t backgroundColor);

// Blends the background under every row of the buffer (width x height intermediate pixels of the
// draw rectangle r), after running SelectRowBlend. E_OUTOFMEMORY, with nothing blended, when the
// background row cannot be allocated or r has a negative size; else S_OK.
HRESULT FillBackground(RECT r, std::uint32_t backgroundColor, BYTE* buffer);
