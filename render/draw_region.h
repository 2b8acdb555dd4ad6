// DrawRegion: renders a region record into the host's output buffer.
//
// Steps, in order: allocate and clear the intermediate buffer; draw the groups through the render
// engine; let the engine apply the effect layer once; blend the background, then the grid when
// fillGrid is set, under what is there; convert into the output buffer, bottom row first. The
// background, grid and conversion passes run fused, row by row, after the effect layer; every
// output byte is the one the sequential steps give.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/com_types.h"

class CRgnRegion;

// Pixel counts from this value on are refused, as the allocation limit of the intermediate
// buffer has always been.
inline constexpr std::uint64_t kCanvasPixelLimit = 0x20000000;

struct CanvasSize {
  std::size_t pixels = 0;
  std::size_t bytes = 0;  // pixels x 8, the intermediate buffer
  LONG enginePixels = 0;  // the size arguments of the engine's operations
  LONG engineBytes = 0;
};

// Sizes of a width x height canvas, computed without any product wrapping. False when the
// canvas cannot be drawn: a negative width or height, a pixel count at the limit or above, or a
// byte count that does not fit the engine's LONG byte-count argument (or the address space).
bool ComputeCanvasSize(std::int32_t width, std::int32_t height, CanvasSize& size);

// Draws `region` into `output`, which must hold width x height x 4 bytes (DrawRegion is not told
// its size). Requires a region with an engine.
//
// The draw reports its failure to the caller: E_OUTOFMEMORY when the canvas cannot be drawn
// (ComputeCanvasSize) or an allocation fails (intermediate buffer, page text, effect path,
// background row), E_POINTER for a null output, E_FAIL for a region without an engine. On any
// failure nothing is written into the output buffer; the checks of ComputeCanvasSize and the
// null output come before the first engine call. On success every byte of the image has been
// written, and nothing else; the output is written last, after every allocation of the draw.
//
// On a canvas of 8 MiB of intermediate buffer and more, an engine that answers IRenderEngineBands
// draws a draw without the grid a band of rows at a time into a buffer of the band's rows, each
// band blended, converted and cleared just after the engine has drawn it, while it is in the cache.
HRESULT DrawRegion(CRgnRegion& region, BYTE* output, bool fillGrid);

// The rows of each band of a banded draw, for every draw that follows, whatever the canvas size
// (tests and benchmarks); 0, the default, chooses bands of 256 KiB of intermediate rows on
// canvases of 8 MiB and more (a canvas of fewer rows than a band is not banded).
void SetDrawBandRows(std::int32_t rows);
