// The outside render engine: a COM component that rasterises text, shapes, vector lists and the
// effect layer into the intermediate buffer. The region record holds one per loaded region.
// Methods are in the interface's declaration order; the buffer is the intermediate buffer of one
// draw (four 16-bit premultiplied channels per pixel, full scale 0x7FFF, top row first).
#pragma once

#include "platform/com_types.h"

// {83615B99-0EF0-467A-AA0A-3FCEDB66B07F}
inline constexpr CLSID CLSID_RenderEngine = {
    0x83615B99, 0x0EF0, 0x467A, {0xAA, 0x0A, 0x3F, 0xCE, 0xDB, 0x66, 0xB0, 0x7F}};
// {5F0E8EA3-DA8B-40E4-8F62-8C3FD1BFE9C5}
inline constexpr IID IID_IRenderEngine = {
    0x5F0E8EA3, 0xDA8B, 0x40E4, {0x8F, 0x62, 0x8C, 0x3F, 0xD1, 0xBF, 0xE9, 0xC5}};

struct IRenderEngine : IUnknown {
  // The region file's path as LoadRegion received it; called once, before the file is opened.
  virtual HRESULT STDMETHODCALLTYPE SetRegionFile(BSTR path) = 0;
  // Text box width (right - left) for the page that follows.
  virtual HRESULT STDMETHODCALLTYPE SetTextWidth(LONG width) = 0;
  // First value of the first paragraph's triple3205.
  virtual HRESULT STDMETHODCALLTYPE SetTextValue3205(LONG value) = 0;
  // The first paragraph's value3204.
  virtual HRESULT STDMETHODCALLTYPE SetTextValue3204(LONG value) = 0;
  // Third value of the first paragraph's triple3206.
  virtual HRESULT STDMETHODCALLTYPE SetTextValue3206(LONG value) = 0;
  virtual HRESULT STDMETHODCALLTYPE EndText() = 0;
  // The page text (the caller frees it on return) with the first paragraph's value3202, value3203.
  virtual HRESULT STDMETHODCALLTYPE SetText(BSTR text, LONG value3202, LONG value3203) = 0;
  // `bytes` is width x height x 8.
  virtual HRESULT STDMETHODCALLTYPE RenderText(RECT* draw, RECT* box, RECT* clip, BYTE* buffer,
                                               LONG bytes) = 0;
  // `type` 2 to 9; `pixels` is width x height.
  virtual HRESULT STDMETHODCALLTYPE RenderShape(LONG type, RECT* draw, RECT* rect, RECT* clip,
                                                LONG drawId, BYTE* buffer, LONG pixels) = 0;
  virtual HRESULT STDMETHODCALLTYPE RenderVectorList(RECT* draw, RECT* rect, RECT* clip,
                                                     LONG vectorId, LONG drawId, BYTE* buffer,
                                                     LONG pixels) = 0;
  // `bytes` is width x height x 8; `mode` is the mode number derived from the region's effectMode.
  virtual HRESULT STDMETHODCALLTYPE RenderEffectLayer(RECT* draw, BYTE* buffer, LONG bytes,
                                                      BSTR effectPath, LONG mode) = 0;
};
