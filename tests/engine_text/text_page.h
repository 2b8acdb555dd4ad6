// One page's text sequence as the engine forwards it, for tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/text/text_renderer.h"

namespace trelm::engine::text_test {

struct TextPage {
  RECT box{0, 0, 0, 0};
  std::u16string text;
  std::int32_t size = 16;             // value3202
  std::uint32_t argb = 0xFF000000;    // value3203
  std::int32_t align = 0;             // value3204
  std::int32_t style = 0;             // first value of triple3205
  std::int32_t verticalAlign = 0;     // third value of triple3206
  std::optional<std::int32_t> width;  // SetTextWidth; none: the box's width
};

// SetWidth .. SetText, Render into `canvas` with `clip`, End; returns Render's result.
inline HRESULT RenderPage(TextRenderer& renderer, Canvas& canvas, const TextPage& page,
                          const RECT& clip) {
  renderer.SetWidth(page.width ? *page.width : page.box.right - page.box.left);
  renderer.SetValue3204(page.align);
  renderer.SetValue3205(page.style);
  renderer.SetValue3206(page.verticalAlign);
  renderer.SetText(reinterpret_cast<const OLECHAR*>(page.text.data()), page.text.size(), page.size,
                   static_cast<std::int32_t>(page.argb));
  const HRESULT hr = renderer.Render(canvas, page.box, clip);
  renderer.End();
  return hr;
}

inline HRESULT RenderPage(TextRenderer& renderer, Canvas& canvas, const TextPage& page) {
  return RenderPage(renderer, canvas, page, RECT{0, 0, canvas.width, canvas.height});
}

}  // namespace trelm::engine::text_test
