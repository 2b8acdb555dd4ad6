/*
 * Walks the group tree and turns each leaf's object into calls on the render engine held by the
 * object's owner. A leaf is resolved by id, then dispatched on its type to the text, shape or
 * vector list routine. The buffer and draw rectangle pass through unchanged, and the engine does
 * the writing. Only the text path can fail, and its failure climbs back through the recursion and
 * stops the remaining siblings.
 */
#include "render/draw_elements.h"

#include <cstdint>

#include "platform/bstr.h"
#include "platform/com_ptr.h"
#include "region/region.h"
#include "render/engine/render_engine.h"

namespace {

constexpr std::int32_t kShownFlag = 0x1;
constexpr std::int32_t kNoDrawId = -1;

bool IsShown(const CRgnObject& object) {
  return (object.flags & kShownFlag) != 0;
}

// The buffer's size in pixels as the engine receives it. DrawRegion keeps width x height x 8
// within a LONG, so neither product wraps.
LONG PixelCount(const RECT& r) {
  return static_cast<LONG>(static_cast<std::int64_t>(r.right - r.left) * (r.bottom - r.top));
}

}  // namespace

HRESULT DrawGroup(const CRgnGroup& group, BYTE* buffer, RECT r) {
  // A group with children never looks at its own objectId; only a leaf refers to an object.
  if (!group.children.empty()) {
    for (const CRgnGroup& child : group.children) {
      const HRESULT hr = DrawGroup(child, buffer, r);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }
  if (!group.owner) return S_OK;
  CRgnObject* object = group.owner->FindObjectById(group.objectId);
  // An id that finds no object is skipped as a hidden one is, so the rest of the tree still draws.
  if (!object || !IsShown(*object)) return S_OK;
  return DrawObjectByType(*object, buffer, r);
}

HRESULT DrawObjectByType(CRgnObject& object, BYTE* buffer, RECT r) {
  switch (object.type) {
    case kRgnTextBox:
      return DrawTextBox(object, buffer, r);
    case kRgnRect:
    case kRgnRoundRect:
    case kRgnSquare:
    case kRgnRoundSquare:
    case kRgnOval:
    case kRgnCircle:
    case kRgnHLine:
    case kRgnVLine:
      DrawShape(object, buffer, r);
      return S_OK;
    case kRgnVectorList:
      DrawVectorList(object, buffer, r);
      return S_OK;
    default:
      return S_OK;
  }
}

HRESULT DrawTextBox(CRgnObject& object, BYTE* buffer, RECT r) {
  if (!IsShown(object)) return S_OK;
  for (CRgnPage& page : object.pages) {
    // DrawTextPage reaches the engine through the page's owner, so this must come before the call.
    page.owner = object.owner;
    const HRESULT hr = DrawTextPage(page, buffer, r, object.rect);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// r and box are copies, so an engine that writes through the pointers given to RenderText changes
// neither the object's rect nor the next page's rectangles.
HRESULT DrawTextPage(CRgnPage& page, BYTE* buffer, RECT r, RECT box) {
  if (!buffer) return S_OK;
  // The page reader can produce a page without paragraphs; such a page has no values to draw it
  // with and is skipped like one whose first paragraph lacks them.
  if (page.paragraphs.empty()) return S_OK;
  const CRgnParagraph& p = page.paragraphs.front();
  if (p.value3202 == 0 || p.value3203 == 0) return S_OK;
  if (!page.owner) return S_OK;
  IRenderEngine* engine = page.owner->engine.Get();
  if (!engine) return S_OK;

  // The width of a rectangle read from the file: wraps as 32-bit arithmetic does, never overflows.
  engine->SetTextWidth(static_cast<LONG>(static_cast<std::uint32_t>(box.right) -
                                         static_cast<std::uint32_t>(box.left)));
  engine->SetTextValue3204(p.value3204);
  engine->SetTextValue3205(p.triple3205[0]);
  engine->SetTextValue3206(p.triple3206[2]);
  {
    // The length is passed explicitly, so embedded nulls survive, and an empty page gives an empty
    // string, not null: null here means the allocation failed. The block frees the string before
    // RenderText runs, so the engine cannot count on this pointer after SetText returns.
    trelm::Bstr text(SysAllocStringLen(page.text.data(), static_cast<UINT>(page.text.size())));
    if (!text) return E_OUTOFMEMORY;
    engine->SetText(text.get(), p.value3202, p.value3203);
  }
  // RenderText takes the buffer's size in bytes, 8 per pixel, where the shape calls take pixels:
  // 100 x 50 gives 40000 here and 5000 from PixelCount.
  const LONG bytes =
      static_cast<LONG>(static_cast<std::int64_t>(r.right - r.left) * (r.bottom - r.top) * 8);
  engine->RenderText(&r, &box, &r, buffer, bytes);
  engine->EndText();
  return S_OK;
}

void DrawShape(CRgnObject& object, BYTE* buffer, RECT r) {
  if (!IsShown(object) || object.drawId == kNoDrawId || !object.owner) return;
  // The local reference keeps the engine alive until the call returns, even if the owner lets go
  // of it meanwhile.
  const trelm::ComPtr<IRenderEngine> engine(object.owner->engine.Get());
  if (!engine) return;
  engine->RenderShape(object.type, &r, &object.rect, &r, object.drawId, buffer, PixelCount(r));
}

void DrawVectorList(CRgnObject& object, BYTE* buffer, RECT r) {
  if (!IsShown(object) || object.drawId == kNoDrawId || !object.owner) return;
  const trelm::ComPtr<IRenderEngine> engine(object.owner->engine.Get());
  if (!engine) return;
  // Unlike a shape, which passes its type, a vector list is identified to the engine by vectorId,
  // alongside drawId.
  engine->RenderVectorList(&r, &object.rect, &r, object.vectorId, object.drawId, buffer,
                           PixelCount(r));
}
