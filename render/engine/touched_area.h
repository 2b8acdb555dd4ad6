// An interface of our own beside IRenderEngine, found by QueryInterface on the engine: the engine
// tells which parts of the intermediate buffer it wrote during a draw, so that the draw pipeline
// clears, blends and converts only those and writes the rest of the output from a clear row. An
// engine that does not answer it is taken to have written anywhere on the canvas.
//
// The pipeline calls BeginTouchedArea before the first element of a draw and GetTouchedArea
// after RenderEffectLayer.
#pragma once

#include "platform/com_types.h"

// {5BA399DA-4CE2-47B3-9FCE-19DE8FB4B5B9}
inline constexpr IID IID_IRenderEngineTouchedArea = {
    0x5BA399DA, 0x4CE2, 0x47B3, {0x9F, 0xCE, 0x19, 0xDE, 0x8F, 0xB4, 0xB5, 0xB9}};

// The number of rectangles the pipeline has room for.
inline constexpr LONG kTouchedRectCapacity = 32;

struct IRenderEngineTouchedArea : IUnknown {
  // A draw begins: what the engine touched before is forgotten.
  virtual HRESULT STDMETHODCALLTYPE BeginTouchedArea() = 0;
  // Rectangles {left, top, right, bottom} in the coordinates of the draw rectangle whose union
  // holds every pixel of the intermediate buffer that the engine has written since
  // BeginTouchedArea, the effect layer's included; they may overlap and reach past the canvas.
  // At most `capacity` are written to `rects` and their number to *count; 0 means nothing was
  // written. An engine that cannot say it in `capacity` rectangles gives fewer, larger ones. Any
  // failure, or a count out of range, makes the whole canvas count as touched.
  virtual HRESULT STDMETHODCALLTYPE GetTouchedArea(LONG capacity, RECT* rects, LONG* count) = 0;
};
