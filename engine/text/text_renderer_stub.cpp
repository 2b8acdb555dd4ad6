// The renderer where the font libraries are not available (the Windows build): it keeps the
// values of the text sequence and draws nothing.
#include <algorithm>
#include <new>

#include "engine/text/text_renderer.h"

namespace trelm::engine {

// Each setter overwrites its own field of one Impl that lives as long as the renderer, and End
// resets all of them except the style lookup. Render and Stats answer without reading any field,
// so no order of calls is needed here.
struct TextRenderer::Impl {
  TextStyleLookup lookup;
  std::int32_t width = 0;
  std::int32_t value3204 = 0;
  std::int32_t value3205 = 0;
  std::int32_t value3206 = 0;
  std::u16string text;
  std::int32_t value3202 = 0;
  std::int32_t value3203 = 0;
};

TextRenderer::TextRenderer() : m_impl(std::make_unique<Impl>()) {}
// Defaulted here, where Impl is complete, because unique_ptr cannot delete the type the header
// only declares.
TextRenderer::~TextRenderer() = default;

void TextRenderer::SetStyleLookup(TextStyleLookup lookup) {
  m_impl->lookup = std::move(lookup);
}
void TextRenderer::Prepare(std::int32_t) {}
void TextRenderer::SetWidth(std::int32_t width) {
  m_impl->width = width;
}
void TextRenderer::SetValue3204(std::int32_t value) {
  m_impl->value3204 = value;
}
void TextRenderer::SetValue3205(std::int32_t value) {
  m_impl->value3205 = value;
}
void TextRenderer::SetValue3206(std::int32_t value) {
  m_impl->value3206 = value;
}

HRESULT TextRenderer::SetText(const OLECHAR* text, std::size_t length, std::int32_t value3202,
                              std::int32_t value3203) {
  // A null pointer counts as empty text whatever length came with it, so the loop below never
  // reads through it.
  if (!text) length = 0;
  length = std::min(length, kMaxTextLength);
  try {
    // The only step that can throw; the colour and size are stored after it, so a failure leaves
    // their earlier values beside an empty text.
    m_impl->text.assign(length, u'\0');
    for (std::size_t i = 0; i < length; ++i) m_impl->text[i] = static_cast<char16_t>(text[i]);
  } catch (const std::bad_alloc&) {
    m_impl->text.clear();
    return E_OUTOFMEMORY;
  }
  m_impl->value3202 = value3202;
  m_impl->value3203 = value3203;
  return S_OK;
}

HRESULT TextRenderer::Render(Canvas&, const RECT&, const RECT&, RECT* inked) {
  // Left equals right, which tells the caller that no pixel was drawn.
  if (inked) *inked = RECT{0, 0, 0, 0};
  return S_OK;
}

void TextRenderer::End() {
  m_impl->width = 0;
  m_impl->value3204 = 0;
  m_impl->value3205 = 0;
  m_impl->value3206 = 0;
  m_impl->text.clear();
  m_impl->value3202 = 0;
  m_impl->value3203 = 0;
}

TextRendererStats TextRenderer::Stats() const {
  return {};
}

}  // namespace trelm::engine
