// An interface of our own beside IRenderEngine and IRenderEngineTouchedArea, found by
// QueryInterface on the engine: the engine records the elements of a draw instead of drawing
// them, then draws them a band of rows at a time, so that the draw pipeline can blend, convert
// and clear each band of the intermediate buffer while it is still in the cache. An engine that
// does not answer it draws every element as it comes.
//
// The pipeline's calls, for a draw without the fill grid, on an engine that also answers
// IRenderEngineTouchedArea:
//   BeginBands(mode)                   S_OK: the element calls that follow are recorded
//   RenderText / RenderShape / ...     as for any draw (each call's result as when drawn)
//   EndElements()                      S_OK: drawn by bands; S_FALSE: all drawn already
//   RenderEffectLayer(...)             as for any draw (a shadow or glow: cast by the bands)
//   RowsAhead(&rows)                   the rows each band draws below itself
//   DrawBand(top, bottom, band), GetTouchedArea(...)   for each band, top to bottom
//   EndBands()                         always, also when the draw fails on the way
// Every band is drawn into one small buffer of its rows, which stays in the cache from band to
// band; the buffer the recorded calls were given is left alone. Those calls must all be given
// the same draw rectangle and buffer (an engine draws a call given others at once). The band
// buffer has room for the rows from the band's top to the canvas's bottom: an effect whose
// shadow reaches up draws the content below the band there, and keeps it for the next band,
// which starts with those rows instead of drawing them again.
#pragma once

#include "platform/com_types.h"

// {2C4E41D7-8B6A-4F0E-9D3B-7A51C60E92F4}
inline constexpr IID IID_IRenderEngineBands = {
    0x2C4E41D7, 0x8B6A, 0x4F0E, {0x9D, 0x3B, 0x7A, 0x51, 0xC6, 0x0E, 0x92, 0xF4}};

struct IRenderEngineBands : IUnknown {
  // A draw begins (as BeginTouchedArea) with the effect layer of mode number `mode`. S_OK: the
  // element calls that follow are recorded with copies of what they need (their results are
  // those the drawing would give: an argument error fails the call at once). S_FALSE: the engine
  // draws this one as it comes (say, its effect needs the whole picture).
  virtual HRESULT STDMETHODCALLTYPE BeginBands(LONG mode) = 0;
  // The draw's elements have all been given. S_OK: they are recorded, for DrawBand. S_FALSE:
  // every element has been drawn into its buffer already (the record outgrew its bound, or held
  // something that is drawn whole), and the draw goes on as one without bands.
  virtual HRESULT STDMETHODCALLTYPE EndElements() = 0;
  // The rows below each band that DrawBand draws too (for the shadow of the band's rows) and
  // keeps for the next band, after the effect layer; 0 when none. A pipeline makes its bands a
  // few times as tall, so that the rows moved up at each band stay few.
  virtual HRESULT STDMETHODCALLTYPE RowsAhead(LONG* rows) = 0;
  // Draws what the recorded elements draw in rows [top, bottom) of the canvas into `band`, which
  // holds those rows: (bottom - top) rows of the draw rectangle's width, pixels as in the
  // intermediate buffer, each transparent black (but for what the band before left, below),
  // followed by room for the rows below, which are left transparent black; nothing outside them
  // is written. With a shadow or glow each band also gets the part of it in its rows, and
  // leaves drawn the RowsAhead rows below it that it
  // drew for its shadow (the next band's first rows, without their shadow yet). The next band's
  // buffer is then either the same as this one's (the engine moves those rows up to its first
  // rows and clears where they were) or begins at this band's bottom row (they are in place);
  // the caller leaves them alone in between (a band out of order, or in another buffer, has
  // them cleared where they are first). A band that reaches the canvas's bottom leaves none.
  // GetTouchedArea then reports what this band wrote, in canvas coordinates (rectangles that may
  // reach past its rows; rows the band before left count as written). E_POINTER for a null or
  // E_INVALIDARG for a misaligned band, with nothing drawn; any other failure is that of an
  // element, which the draw goes on without, as when drawn whole. S_FALSE when there is no record
  // (everything is drawn already, and what was touched stays reported).
  virtual HRESULT STDMETHODCALLTYPE DrawBand(LONG top, LONG bottom, BYTE* band) = 0;
  // The draw is over, or given up: the record is let go (with the rows a band left below
  // itself, if the draw stopped above the canvas's bottom: the caller's buffer holds them).
  virtual HRESULT STDMETHODCALLTYPE EndBands() = 0;
};
