#include "engine/reference_engine.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <string>

#include "engine/draw_record.h"
#include "engine/effect/effect_layer.h"
#include "engine/engine_data.h"
#include "engine/image/image_cache.h"
#include "engine/image/resolved_image_names.h"
#include "engine/kept_rows.h"
#include "engine/paint/gradient_painter.h"
#include "engine/paint/gradient_ramp.h"
#include "engine/paint/image_painter.h"
#include "engine/raster/canvas.h"
#include "engine/raster/path.h"
#include "engine/raster/rasterizer.h"
#include "engine/raster/solid_painter.h"
#include "engine/shapes.h"
#include "platform/bstr.h"
#include "platform/cfb/compound_file.h"
#include "platform/cfb/utf8.h"
#include "platform/com_runtime.h"
#include "platform/plain_class_factory.h"
#include "platform/plain_object.h"
#include "render/engine/banded_draw.h"
#include "render/engine/touched_area.h"
#include "render/engine/touched_rects.h"
#if defined(TRELM_ENGINE_TEXT)
#include "engine/text/text_renderer.h"
#endif

namespace trelm::engine {
namespace {

using trelm::render::TouchedRects;

constexpr char kEngineStream[] = "Engine Storage/Engine Stream";

std::atomic<long> g_liveCount{0};  // engines, factories and server locks

std::string Utf8Of(BSTR text) {
  const UINT length = SysStringLen(text);
  if (!text || length == 0) return {};
  return cfb::Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text),
                                              static_cast<std::size_t>(length)));
}

// The canvas over `buffer` that the draw rectangle describes, after checking that the size the
// caller gave (in pixels or bytes, `unit` bytes per counted element) matches it. E_POINTER for a
// missing pointer, E_INVALIDARG for an inconsistent size; S_FALSE for an empty canvas.
HRESULT CanvasOf(const RECT* draw, BYTE* buffer, LONG size, std::int64_t unit, Canvas& canvas) {
  if (!draw) return E_POINTER;
  const std::int64_t width = static_cast<std::int64_t>(draw->right) - draw->left;
  const std::int64_t height = static_cast<std::int64_t>(draw->bottom) - draw->top;
  if (width < 0 || height < 0 || size < 0) return E_INVALIDARG;
  // Both sides are below 2^32, so a product above 2^31 already exceeds any size argument.
  if (width > 0 && height > (std::int64_t{1} << 31) / width) return E_INVALIDARG;
  if (width * height * 8 != static_cast<std::int64_t>(size) * unit) return E_INVALIDARG;
  if (width == 0 || height == 0) return S_FALSE;
  if (!buffer) return E_POINTER;
  if (reinterpret_cast<std::uintptr_t>(buffer) % alignof(IntermediatePixel) != 0) {
    return E_INVALIDARG;
  }
  canvas = Canvas{};
  canvas.pixels = reinterpret_cast<IntermediatePixel*>(buffer);
  canvas.width = static_cast<std::int32_t>(width);
  canvas.height = static_cast<std::int32_t>(height);
  return S_OK;
}

std::int32_t Saturate(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// The clip rectangle in canvas coordinates (the canvas's origin is the draw rectangle's top
// left corner); a null clip clips nothing.
void ApplyClip(Canvas& canvas, const RECT* draw, const RECT* clip) {
  if (!clip) return;
  canvas.clipLeft = Saturate(static_cast<std::int64_t>(clip->left) - draw->left);
  canvas.clipTop = Saturate(static_cast<std::int64_t>(clip->top) - draw->top);
  canvas.clipRight = Saturate(static_cast<std::int64_t>(clip->right) - draw->left);
  canvas.clipBottom = Saturate(static_cast<std::int64_t>(clip->bottom) - draw->top);
}

// It keeps the rectangles of what it draws: they bound the content that casts the shadow, and
// they tell the draw pipeline where to work (IRenderEngineTouchedArea). A draw without an effect,
// or with a drop shadow or a glow, can be drawn in bands of rows (IRenderEngineBands):
// constant-colour fills and texts are recorded, and drawn band by band, each band with its part
// of the shadow; the first element that is painted otherwise (an image or a
// gradient) or that the record has no room for draws the record at once, and the rest of the
// draw is drawn as it comes.
class ReferenceEngine final
    : public com::PlainObject<
          com::Implements<IRenderEngine, IID_IRenderEngine>,
          com::Implements<IRenderEngineTouchedArea, IID_IRenderEngineTouchedArea>,
          com::Implements<IRenderEngineBands, IID_IRenderEngineBands>> {
 public:
  ReferenceEngine() { ++g_liveCount; }

  HRESULT STDMETHODCALLTYPE SetRegionFile(BSTR path) override {
    try {
      EndBands();
      m_data.Clear();
      m_images.Clear();
      m_imageTexts.clear();
      m_ramps.clear();
      m_nextRamp = 0;
      m_gradientRows.Clear();
      m_imageNames.SetRegionFile(WideStringView(path ? path : OLESTR(""), SysStringLen(path)));
      m_regionPath = Utf8Of(path);
      if (m_regionPath.empty()) return S_OK;
      // The compound file reader takes the whole file into memory and closes it at once, so the
      // system's exclusive open that follows finds the file free.
      std::unique_ptr<cfb::CompoundFile> file;
      if (!cfb::CompoundFile::OpenFile(m_regionPath, file).ok()) return S_OK;
      cfb::EntryInfo entry;
      if (!file->FindPath(std::string_view(kEngineStream), entry).ok() ||
          entry.type != cfb::EntryType::Stream) {
        return S_OK;
      }
      std::vector<std::uint8_t> bytes;
      const cfb::Status read = file->ReadStream(entry.index, bytes);
      file.reset();
      if (!read.ok()) return read.code == E_OUTOFMEMORY ? E_OUTOFMEMORY : E_FAIL;
      const HRESULT hr = m_data.Parse(bytes.data(), bytes.size());
      if (FAILED(hr)) return hr;
      PrepareText();
      return S_OK;
    } catch (const std::bad_alloc&) {
      m_data.Clear();
      return E_OUTOFMEMORY;
    }
  }

  HRESULT STDMETHODCALLTYPE SetTextWidth(LONG width) override {
    m_textValues.width = width;
#if defined(TRELM_ENGINE_TEXT)
    if (!Text()) return E_OUTOFMEMORY;
    m_text->SetWidth(width);
#else
    (void)width;
#endif
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetTextValue3205(LONG value) override {
    m_textStyle = value;
    m_textValues.value3205 = value;
#if defined(TRELM_ENGINE_TEXT)
    if (!Text()) return E_OUTOFMEMORY;
    m_text->SetValue3205(value);
#else
    (void)value;
#endif
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetTextValue3204(LONG value) override {
    m_textValues.value3204 = value;
#if defined(TRELM_ENGINE_TEXT)
    if (!Text()) return E_OUTOFMEMORY;
    m_text->SetValue3204(value);
#else
    (void)value;
#endif
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetTextValue3206(LONG value) override {
    m_textValues.value3206 = value;
#if defined(TRELM_ENGINE_TEXT)
    if (!Text()) return E_OUTOFMEMORY;
    m_text->SetValue3206(value);
#else
    (void)value;
#endif
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE EndText() override {
    m_textValues = TextValues{};
    m_pageText.clear();
    m_pageTextKept = false;
#if defined(TRELM_ENGINE_TEXT)
    if (m_text) m_text->End();
#endif
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetText(BSTR text, LONG value3202, LONG value3203) override {
    if (!KeepImageText(text)) return E_OUTOFMEMORY;
#if defined(TRELM_ENGINE_TEXT)
    if (!Text()) return E_OUTOFMEMORY;
    m_textValues.value3202 = value3202;
    m_textValues.value3203 = value3203;
    if (m_bands == Bands::Recording) {
      // The page text for the record; without room for it the draw goes on without bands.
      try {
        m_pageText.assign(text ? text : OLESTR(""), SysStringLen(text));
        m_pageTextKept = true;
      } catch (const std::bad_alloc&) {
        DrawRecorded();
      }
    }
    return m_text->SetText(text, SysStringLen(text), value3202, value3203);
#else
    (void)text;
    (void)value3202;
    (void)value3203;
    return S_OK;
#endif
  }

  HRESULT STDMETHODCALLTYPE RenderText(RECT* draw, RECT* box, RECT* clip, BYTE* buffer,
                                       LONG bytes) override {
    if (!box) return E_POINTER;
    Canvas canvas;
    const HRESULT hr = CanvasOf(draw, buffer, bytes, 1, canvas);
    if (hr != S_OK) return SUCCEEDED(hr) ? S_OK : hr;
    const RECT local = Offset(*box, *draw);
    const RECT localClip = clip ? Offset(*clip, *draw) : RECT{0, 0, canvas.width, canvas.height};
#if defined(TRELM_ENGINE_TEXT)
    if (!Text()) return E_OUTOFMEMORY;
    if (m_bands == Bands::Recording && m_pageTextKept && RecordText(canvas, local, localClip)) {
      return S_OK;
    }
    DrawRecorded();
    try {
      // The renderer draws the style's shadow itself, inside the box like the text.
      RECT inked{0, 0, 0, 0};
      const HRESULT result = m_text->Render(canvas, local, localClip, &inked);
      Touch(inked.left, inked.top, inked.right, inked.bottom, canvas);
      return result;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
#else
    (void)local;
    (void)localClip;
    return S_OK;
#endif
  }

  HRESULT STDMETHODCALLTYPE RenderShape(LONG type, RECT* draw, RECT* rect, RECT* clip, LONG drawId,
                                        BYTE* buffer, LONG pixels) override {
    if (!rect) return E_POINTER;
    if (type < kFirstShapeType || type > kLastShapeType) return E_INVALIDARG;
    Canvas canvas;
    const HRESULT hr = CanvasOf(draw, buffer, pixels, 8, canvas);
    if (hr != S_OK) return SUCCEEDED(hr) ? S_OK : hr;
    if (m_bands == Bands::Recorded) DrawRecorded();  // an element after the record's end
    ApplyClip(canvas, draw, clip);
    try {
      ShapeStyle style;
      if (const ShapeStyle* found = m_data.FindShapeStyle(drawId)) {
        style = *found;
      } else {
        style.fillArgb = static_cast<std::uint32_t>(drawId);
      }
      const double left = static_cast<double>(rect->left) - draw->left;
      const double top = static_cast<double>(rect->top) - draw->top;
      const double right = static_cast<double>(rect->right) - draw->left;
      const double bottom = static_cast<double>(rect->bottom) - draw->top;
      const Gradient* outline = m_data.FindGradient(drawId, PaintPart::Outline);
      BuildShape(type, left, top, right, bottom, style, outline || style.strokeArgb != 0, m_fill,
                 m_stroke);
      const ImageRect box = ShapeBox(type, left, top, right, bottom);
      FillWithPaint(canvas, m_fill, FillRule::NonZero, drawId, style.fillArgb, box);
      if (outline) {
        FillWithGradient(canvas, m_stroke, FillRule::EvenOdd, *outline, box);
      } else if (style.strokeArgb != 0) {
        FillPath(canvas, m_stroke, FillRule::EvenOdd, style.strokeArgb);
      }
      return S_OK;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }

  HRESULT STDMETHODCALLTYPE RenderVectorList(RECT* draw, RECT* rect, RECT* clip, LONG vectorId,
                                             LONG drawId, BYTE* buffer, LONG pixels) override {
    if (!rect) return E_POINTER;
    Canvas canvas;
    const HRESULT hr = CanvasOf(draw, buffer, pixels, 8, canvas);
    if (hr != S_OK) return SUCCEEDED(hr) ? S_OK : hr;
    if (m_bands == Bands::Recorded) DrawRecorded();  // an element after the record's end
    ApplyClip(canvas, draw, clip);
    const VectorList* list = m_data.FindVectorList(vectorId);
    if (!list) return S_OK;
    // The list's own colour, or the paint that the drawId gives: its style's image, gradient or
    // colour, or the drawId itself read as a colour.
    const ShapeStyle* style = m_data.FindShapeStyle(drawId);
    const std::uint32_t styleFill = style ? style->fillArgb : static_cast<std::uint32_t>(drawId);
    const bool painted =
        m_data.FindImageFill(drawId) || m_data.FindGradient(drawId, PaintPart::Fill);
    if (list->fillArgb == 0 && styleFill == 0 && !painted) return S_OK;
    try {
      const double left = static_cast<double>(rect->left) - draw->left;
      const double top = static_cast<double>(rect->top) - draw->top;
      const double sx = (static_cast<double>(rect->right) - rect->left) / list->viewWidth;
      const double sy = (static_cast<double>(rect->bottom) - rect->top) / list->viewHeight;
      m_fill.Clear();
      std::size_t p = 0;
      auto X = [&](std::size_t i) { return left + list->points[i].x * sx; };
      auto Y = [&](std::size_t i) { return top + list->points[i].y * sy; };
      for (const PathVerb verb : list->verbs) {
        switch (verb) {
          case PathVerb::Move:
            m_fill.MoveTo(X(p), Y(p));
            p += 1;
            break;
          case PathVerb::Line:
            m_fill.LineTo(X(p), Y(p));
            p += 1;
            break;
          case PathVerb::Quadratic:
            m_fill.QuadraticTo(X(p), Y(p), X(p + 1), Y(p + 1));
            p += 2;
            break;
          case PathVerb::Cubic:
            m_fill.CubicTo(X(p), Y(p), X(p + 1), Y(p + 1), X(p + 2), Y(p + 2));
            p += 3;
            break;
          case PathVerb::Close:
            m_fill.Close();
            break;
        }
      }
      m_fill.Close();
      if (list->fillArgb != 0) {
        FillPath(canvas, m_fill, list->rule, list->fillArgb);
      } else {
        const ImageRect box{left, top, static_cast<double>(rect->right) - draw->left,
                            static_cast<double>(rect->bottom) - draw->top};
        FillWithPaint(canvas, m_fill, list->rule, drawId, styleFill, box);
      }
      return S_OK;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }

  HRESULT STDMETHODCALLTYPE RenderEffectLayer(RECT* draw, BYTE* buffer, LONG bytes, BSTR effectPath,
                                              LONG mode) override {
    // The shadow and the glow of recorded elements are cast band by band.
    Canvas canvas;
    const HRESULT hr = CanvasOf(draw, buffer, bytes, 1, canvas);
    if (m_bands == Bands::Recorded && hr == S_OK && BeginShadowBands(canvas, mode)) {
      m_drawEnded = true;
      m_images.EndDraw();
      return S_OK;
    }
    // Any other effect is cast by the whole picture: one asked for after the elements were
    // recorded draws them first.
    if (m_bands == Bands::Recording ||
        (m_bands == Bands::Recorded && EffectKindOf(mode) != EffectKind::None)) {
      DrawRecorded();
    }
    NewDrawIfEnded();
    m_drawEnded = true;  // the next element starts the next draw
    if (hr != S_OK) return SUCCEEDED(hr) ? S_OK : hr;
    const TouchedRects content = m_touched;
    TouchEffect(canvas, mode);
    try {
      m_effect.Apply(canvas, m_images, EffectFile(effectPath), mode, m_data.effect(), content);
      m_images.EndDraw();
      return S_OK;
    } catch (const std::bad_alloc&) {
      m_images.EndDraw();
      return E_OUTOFMEMORY;
    }
  }

  HRESULT STDMETHODCALLTYPE BeginTouchedArea() override {
    m_touched.Clear();
    m_drawEnded = false;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTouchedArea(LONG capacity, RECT* rects, LONG* count) override {
    return m_touched.Report(capacity, rects, count);
  }

  HRESULT STDMETHODCALLTYPE BeginBands(LONG mode) override {
    BeginTouchedArea();
    m_record.Clear();
    m_pageText.clear();
    m_pageTextKept = false;
    m_effect.EndShadow();
    m_shadowBands = false;
    m_kept.Forget();
    m_bandDrawn = false;
    const EffectKind kind = EffectKindOf(mode);
    m_bands = kind == EffectKind::None || kind == EffectKind::DropShadow || kind == EffectKind::Glow
                  ? Bands::Recording
                  : Bands::Off;
    return m_bands == Bands::Recording ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE EndElements() override {
    if (m_bands != Bands::Recording) return S_FALSE;
    m_bands = Bands::Recorded;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DrawBand(LONG top, LONG bottom, BYTE* band) override {
    // Without a record everything is drawn already, and what was touched stays reported.
    if (m_bands != Bands::Recorded) return S_FALSE;
    if (!band) return E_POINTER;
    if (reinterpret_cast<std::uintptr_t>(band) % alignof(IntermediatePixel) != 0) {
      return E_INVALIDARG;
    }
    m_touched.Clear();
    m_drawEnded = false;
    auto* pixels = reinterpret_cast<IntermediatePixel*>(band);
    m_bandDrawn = true;
    if (!m_shadowBands) return DrawElements(top, bottom, pixels);
    return DrawShadowBand(top, bottom, pixels);
  }
  HRESULT STDMETHODCALLTYPE RowsAhead(LONG* rows) override {
    if (!rows) return E_POINTER;
    *rows = m_shadowBands ? m_effect.ShadowLead() : 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE EndBands() override {
    m_kept.Forget();
    m_effect.EndShadow();
    m_shadowBands = false;
    m_bandDrawn = false;
    m_record.Clear();
    m_pageText.clear();
    m_pageTextKept = false;
    m_bands = Bands::Off;
    return S_OK;
  }

 private:
  ~ReferenceEngine() override {
    --g_liveCount;
  }

  // A draw that has had its effect layer is over: what the next element draws starts the next
  // one, for a caller that does not say when a draw begins.
  void NewDrawIfEnded() {
    if (!m_drawEnded) return;
    m_touched.Clear();
    m_drawEnded = false;
  }

  void Touch(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom,
             const Canvas& canvas) {
    NewDrawIfEnded();
    m_touched.Add(left, top, right, bottom, canvas.width, canvas.height);
  }

  // What the effect of `mode` may write, added to what the elements touched: the shadow (or
  // glow) of each touched rectangle, moved by the offset and grown by the blur's reach; the
  // image overlay and underlay cover the whole canvas. A shadow over nothing drawn searches the
  // whole canvas for content, which then counts as touched everywhere.
  void TouchEffect(const Canvas& canvas, LONG mode) {
    const EffectKind kind = EffectKindOf(mode);
    const bool image = kind == EffectKind::Overlay || kind == EffectKind::ShadowAndOverlay ||
                       kind == EffectKind::Underlay;
    const bool shadow = kind == EffectKind::DropShadow || kind == EffectKind::ShadowAndOverlay ||
                        kind == EffectKind::Glow;
    if (image || (shadow && m_touched.empty())) {
      m_touched.Add(0, 0, canvas.width, canvas.height, canvas.width, canvas.height);
      return;
    }
    if (!shadow) return;
    const EffectParameters& effect = m_data.effect();
    const std::int64_t dx = kind == EffectKind::Glow ? 0 : effect.shadowDx;
    const std::int64_t dy = kind == EffectKind::Glow ? 0 : effect.shadowDy;
    const std::int64_t reach = std::max(effect.blurRadius, 0);
    TouchedRects content = m_touched;
    for (int i = 0; i < content.count(); ++i) {
      m_touched.Add(content[i].left + dx - reach, content[i].top + dy - reach,
                    content[i].right + dx + reach, content[i].bottom + dy + reach, canvas.width,
                    canvas.height);
    }
  }

  static RECT Offset(const RECT& rect, const RECT& draw) {
    return RECT{Saturate(static_cast<std::int64_t>(rect.left) - draw.left),
                Saturate(static_cast<std::int64_t>(rect.top) - draw.top),
                Saturate(static_cast<std::int64_t>(rect.right) - draw.left),
                Saturate(static_cast<std::int64_t>(rect.bottom) - draw.top)};
  }

  void FillPath(Canvas& canvas, const Path& path, FillRule rule, std::uint32_t argb) {
    const Paint paint = PaintFromArgb(argb);
    if (path.empty() || paint.alpha == 0) return;
    if (m_bands == Bands::Recording && RecordFill(canvas, path, rule, paint)) return;
    SolidPainter painter(canvas, paint);
    Fill(canvas, path, rule, painter);
  }

  // The fill of drawId: its image when there is one to draw, else its fill gradient, else
  // `argb` (0: nothing).
  void FillWithPaint(Canvas& canvas, const Path& path, FillRule rule, std::int32_t drawId,
                     std::uint32_t argb, const ImageRect& box) {
    if (path.empty()) return;
    if (const ImageFill* image = m_data.FindImageFill(drawId)) {
      if (FillWithImage(canvas, path, rule, *image, box)) return;
    }
    if (const Gradient* gradient = m_data.FindGradient(drawId, PaintPart::Fill)) {
      FillWithGradient(canvas, path, rule, *gradient, box);
      return;
    }
    if (argb != 0) FillPath(canvas, path, rule, argb);
  }

  void FillWithGradient(Canvas& canvas, const Path& path, FillRule rule, const Gradient& gradient,
                        const ImageRect& box) {
    if (path.empty()) return;
    // Gradients and images are drawn whole: their caches count one ask per element and draw.
    DrawRecorded();
    GradientPainter painter(canvas, gradient, Ramp(gradient), box, m_gradientRows);
    if (painter.PerPixel()) {
      // Colours that take a computation each are made once for a box that stays where it is
      // (their dither is fixed on the canvas): from its second draw on they are kept in the image
      // cache and composited from there. They are made over every pixel the path reaches, which
      // can lie past the box (a line thicker than its rectangle, a vector list's points outside
      // its view box).
      ImagePlacementKey key;
      key.box = box;
      key.needed =
          Needed(canvas,
                 ImageRect{std::min(box.left, path.left()), std::min(box.top, path.top()),
                           std::max(box.right, path.right()), std::max(box.bottom, path.bottom())});
      const PlacedImage* made = m_images.MadeWhenAskedAgain(
          &gradient, key, key.needed,
          [&](PlacedImage& out) { return painter.Render(key.needed, out); });
      if (made) {
        ImagePainter copy(canvas, *made, 0, 0);
        Fill(canvas, path, rule, copy);
        return;
      }
      // A radial gradient's box moved by whole pixels keeps the ramp entry of each of its pixels:
      // from the second draw of a box of that size and place within a pixel (anywhere on the
      // canvas, moved or not), the entries of its whole pixels are made and kept, and each frame
      // dithers them where they lie. Boxes larger than the canvas are painted directly.
      GradientPainter::BoxPlace place;
      if (painter.Place(place) && place.columns > 0 && place.rows > 0 &&
          place.columns <= std::int64_t{canvas.width} * canvas.height / place.rows) {
        ImagePlacementKey entriesKey;
        entriesKey.box = place.geometry;
        entriesKey.needed = PixelRect{0, 0, static_cast<std::int32_t>(place.columns),
                                      static_cast<std::int32_t>(place.rows)};
        // Kept under another address of the gradient than its pixels made for one place.
        const PlacedImage* entries = m_images.MadeWhenAskedAgain(
            &gradient.radius, entriesKey, entriesKey.needed,
            [&](PlacedImage& out) { return painter.RenderEntries(entriesKey.needed, out); });
        if (entries) painter.UseEntries(*entries);
      }
    }
    Fill(canvas, path, rule, painter);
    painter.Finish();
  }

  // The pixels of `box` on the canvas, inside its clip.
  static PixelRect Needed(const Canvas& canvas, const ImageRect& box) {
    auto pixel = [](double v) { return static_cast<std::int64_t>(std::clamp(v, -4e9, 4e9)); };
    const std::int64_t left =
        std::max<std::int64_t>({0, canvas.clipLeft, pixel(std::floor(box.left))});
    const std::int64_t top =
        std::max<std::int64_t>({0, canvas.clipTop, pixel(std::floor(box.top))});
    const std::int64_t right =
        std::min<std::int64_t>({canvas.width, canvas.clipRight, pixel(std::ceil(box.right))});
    const std::int64_t bottom =
        std::min<std::int64_t>({canvas.height, canvas.clipBottom, pixel(std::ceil(box.bottom))});
    if (right <= left || bottom <= top) return PixelRect{};
    return PixelRect{static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
                     static_cast<std::int32_t>(right), static_cast<std::int32_t>(bottom)};
  }

  // False when there is no image to draw: the caller paints the fallback.
  bool FillWithImage(Canvas& canvas, const Path& path, FillRule rule, const ImageFill& fill,
                     const ImageRect& box) {
    DrawRecorded();
    WideStringView name = fill.file;
    if (fill.source == ImageSource::TextStyle) {
      const WideString* text = ImageText(fill.textStyleId);
      if (!text) return false;
      name = *text;
    }
    const WideString& file = m_imageNames.Resolve(name);
    if (file.empty() || !(box.right > box.left) || !(box.bottom > box.top)) return false;
    // The placement is made in a grid whose origin is the box's top left pixel, so a shape that
    // moves by whole pixels keeps its resampled image.
    const double originX = std::floor(std::clamp(box.left, -1e9, 1e9));
    const double originY = std::floor(std::clamp(box.top, -1e9, 1e9));
    ImagePlacementKey key;
    key.fit = fill.fit;
    key.alignX = fill.alignX;
    key.alignY = fill.alignY;
    key.box =
        ImageRect{box.left - originX, box.top - originY, box.right - originX, box.bottom - originY};
    // The pixels wanted: the box's part of the canvas and its clip.
    const PixelRect needed = Needed(canvas, box);
    if (needed.right <= needed.left) return true;  // nothing of it on the canvas
    const auto ox = static_cast<std::int32_t>(originX);
    const auto oy = static_cast<std::int32_t>(originY);
    key.needed =
        PixelRect{needed.left - ox, needed.top - oy, needed.right - ox, needed.bottom - oy};
    const PlacedImage* placed = m_images.Placed(file, key);
    if (!placed) return false;
    ImagePainter painter(canvas, *placed, ox, oy);
    Fill(canvas, path, rule, painter);
    return true;
  }

  // The ramp of a gradient, made on first use and kept among the last kKeptRamps.
  const GradientRamp& Ramp(const Gradient& gradient) {
    for (const auto& [owner, ramp] : m_ramps) {
      if (owner == &gradient) return *ramp;
    }
    auto ramp = std::make_unique<GradientRamp>();
    ramp->Build(gradient);
    if (m_ramps.size() < kKeptRamps) {
      m_ramps.emplace_back(&gradient, std::move(ramp));
      return *m_ramps.back().second;
    }
    auto& slot = m_ramps[m_nextRamp];
    m_nextRamp = (m_nextRamp + 1) % kKeptRamps;
    slot = {&gradient, std::move(ramp)};
    return *slot.second;
  }

  const WideString* ImageText(std::int32_t styleId) const {
    for (const auto& [style, text] : m_imageTexts) {
      if (style == styleId) return &text;
    }
    return nullptr;
  }

  void Fill(Canvas& canvas, const Path& path, FillRule rule, SpanPainter& painter) {
    if (path.empty()) return;
    // Touched first: a fill that runs out of memory half way leaves its pixels reported.
    TouchBounds(path.left(), path.top(), path.right(), path.bottom(), canvas);
    m_rasterizer.Fill(canvas, path, rule, painter);
  }

  // The bounds of a path, grown to whole pixels; the touched rectangles clamp them to the canvas.
  void TouchBounds(double left, double top, double right, double bottom, const Canvas& canvas) {
    NewDrawIfEnded();
    AddBounds(m_touched, left, top, right, bottom, canvas);
  }
  static void AddBounds(TouchedRects& rects, double left, double top, double right, double bottom,
                        const Canvas& canvas) {
    auto bound = [](double value) {
      return static_cast<std::int64_t>(std::clamp(value, -1e15, 1e15));
    };
    rects.Add(bound(std::floor(left)), bound(std::floor(top)), bound(std::ceil(right)) + 1,
              bound(std::ceil(bottom)) + 1, canvas.width, canvas.height);
  }

  // Adds a constant-colour fill to the record; false when it is drawn now instead (the record
  // then drawn, and given up for the rest of the draw).
  bool RecordFill(const Canvas& canvas, const Path& path, FillRule rule, Paint paint) {
    try {
      if (m_record.AddFill(canvas, path, rule, paint, m_rasterizer)) return true;
    } catch (const std::bad_alloc&) {
    }
    DrawRecorded();
    return false;
  }

#if defined(TRELM_ENGINE_TEXT)
  // As RecordFill for the page text collected since the last EndText.
  bool RecordText(const Canvas& canvas, const RECT& box, const RECT& clip) {
    try {
      if (m_record.AddText(canvas, box, clip, m_textValues, m_pageText)) return true;
    } catch (const std::bad_alloc&) {
    }
    DrawRecorded();
    return false;
  }
#endif

  // The shadow (or glow) of `mode` over the recorded elements begun, to be cast band by band;
  // false when the record is to be drawn whole (another effect, another buffer, bands drawn
  // already).
  bool BeginShadowBands(const Canvas& canvas, LONG mode) {
    m_shadowBands = false;
    // Once bands are drawn, an effect is cast by the record drawn whole.
    const EffectKind kind = EffectKindOf(mode);
    if (m_record.empty() || m_bandDrawn ||
        (kind != EffectKind::DropShadow && kind != EffectKind::Glow)) {
      return false;
    }
    // What the elements can write: a fill's bounds, a text's box in its clip.
    TouchedRects content;
    for (const RecordedElement& element : m_record.elements()) {
      const Canvas& drawn = element.canvas;
      if (drawn.pixels != canvas.pixels || drawn.width != canvas.width ||
          drawn.height != canvas.height) {
        return false;
      }
      if (element.kind == RecordedElement::Kind::Fill) {
        AddBounds(content, element.left, element.top, element.right, element.bottom, canvas);
      } else {
        // A text (its own shadow too) stays inside its box and its clip.
        content.Add(std::max(element.box.left, element.clip.left),
                    std::max(element.box.top, element.clip.top),
                    std::min(element.box.right, element.clip.right),
                    std::min(element.box.bottom, element.clip.bottom), canvas.width, canvas.height);
      }
    }
    // A shadow that casts nothing (say, of a clear colour) leaves bands without it.
    m_shadowBands =
        m_effect.BeginShadow(canvas.width, canvas.height, mode, m_data.effect(), content);
    m_bandCanvas = canvas;
    m_shadowNext = 0;
    m_kept.Forget();
    return true;
  }

  // A band of a draw with a shadow: the content of the band and of the rows below it that its
  // shadow needs, drawn into `band` (which has room for them), and the band's shadow. The rows
  // below are kept for the next band, which starts with them: the band before's are moved to
  // the first rows of `band` unless they are there already, and only the rows below them are
  // drawn.
  HRESULT DrawShadowBand(LONG top, LONG bottom, IntermediatePixel* band) {
    // The shadow reads rows of earlier bands from its ring: a band out of their order (which
    // the pipeline never asks for) ends it, and the rest is drawn without.
    if (top != m_shadowNext || bottom <= top) {
      m_kept.Clear();
      m_shadowBands = false;
      m_effect.EndShadow();
      return DrawElements(top, bottom, band);
    }
    m_shadowNext = bottom;
    const std::int32_t width = m_bandCanvas.width;
    LONG from = top;
    if (m_kept.MoveTo(band, m_touched)) {
      from = std::max<LONG>(from, m_kept.end());
    } else {
      m_kept.Clear();
    }
    m_kept.Forget();
    const std::int32_t end = std::max<std::int32_t>(
        std::min(m_effect.ShadowSourceEnd(bottom), m_bandCanvas.height), bottom);
    const HRESULT hr =
        DrawElements(from, end, band + static_cast<std::ptrdiff_t>(from - top) * width);
    Canvas canvas = m_bandCanvas;
    canvas.pixels = band;
    canvas.firstRow = top;
    m_effect.ShadowBand(canvas, bottom);
    m_kept.Keep(CanvasRow(canvas, bottom), width, bottom, end, m_touched);
    const RECT shadow = m_effect.ShadowArea();
    m_touched.Add(shadow.left, std::max<LONG>(shadow.top, top), shadow.right,
                  std::min<LONG>(shadow.bottom, bottom), canvas.width, canvas.height);
    return hr;
  }

  // The record drawn whole, now, and the rest of the draw drawn as it comes.
  void DrawRecorded() {
    if (m_bands == Bands::Off) return;
    m_bands = Bands::Off;
    DrawElements(INT32_MIN, INT32_MAX, nullptr);
    m_record.Clear();
  }

  // What the recorded elements draw in rows [top, bottom), in their order, into `band` holding
  // those rows (null: into the canvas they were given); the first failure.
  HRESULT DrawElements(LONG top, LONG bottom, IntermediatePixel* band) {
    HRESULT result = S_OK;
    for (const RecordedElement& element : m_record.elements()) {
      if (element.rowBottom <= top || element.rowTop >= bottom) continue;
      Canvas canvas = element.canvas;
      canvas.clipTop = std::max<std::int32_t>(canvas.clipTop, top);
      canvas.clipBottom = std::min<std::int32_t>(canvas.clipBottom, bottom);
      if (band) {
        canvas.pixels = band;
        canvas.firstRow = top;
      }
      HRESULT hr = S_OK;
      try {
        if (element.kind == RecordedElement::Kind::Fill) {
          TouchBounds(element.left, element.top, element.right, element.bottom, canvas);
          SolidPainter painter(canvas, element.paint);
          m_rasterizer.FillSorted(canvas, m_record.edges(element), element.edgeCount, element.top,
                                  element.bottom, element.rule, painter);
        } else {
          hr = DrawRecordedText(canvas, element, top, bottom);
        }
      } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
      }
      if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    return result;
  }

  HRESULT DrawRecordedText(Canvas& canvas, const RecordedElement& element, LONG top, LONG bottom) {
#if defined(TRELM_ENGINE_TEXT)
    if (!Text()) return E_OUTOFMEMORY;
    const TextValues& v = element.values;
    const WideStringView text = m_record.text(element);
    m_text->SetWidth(v.width);
    m_text->SetValue3204(v.value3204);
    m_text->SetValue3205(v.value3205);
    m_text->SetValue3206(v.value3206);
    HRESULT hr = m_text->SetText(text.data(), text.size(), v.value3202, v.value3203);
    if (SUCCEEDED(hr)) {
      RECT clip = element.clip;
      clip.top = std::max(clip.top, top);
      clip.bottom = std::min(clip.bottom, bottom);
      RECT inked{0, 0, 0, 0};
      hr = m_text->Render(canvas, element.box, clip, &inked);
      Touch(inked.left, inked.top, inked.right, inked.bottom, canvas);
    }
    m_text->End();
    return hr;
#else
    (void)canvas;
    (void)element;
    (void)top;
    (void)bottom;
    return S_OK;
#endif
  }

  // The effect file's full name: a relative name is taken from the region file's folder.
  const WideString& EffectFile(BSTR effectPath) {
    return m_imageNames.Resolve(
        WideStringView(effectPath ? effectPath : OLESTR(""), SysStringLen(effectPath)));
  }

  // The page text of a text style that image fills take their file names from: the latest page
  // drawn with that style names the image for the shapes drawn after it.
  bool KeepImageText(BSTR page) {
    const std::vector<std::int32_t>& styles = m_data.ImageTextStyles();
    if (!std::binary_search(styles.begin(), styles.end(), m_textStyle)) return true;
    const WideStringView name(page ? page : OLESTR(""), SysStringLen(page));
    try {
      for (auto& [style, text] : m_imageTexts) {
        if (style == m_textStyle) {
          text.assign(name);
          return true;
        }
      }
      m_imageTexts.emplace_back(m_textStyle, WideString(name));
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }

#if defined(TRELM_ENGINE_TEXT)
  static_assert(static_cast<int>(TextStyleDirection::kAuto) ==
                    static_cast<int>(TextDirection::kAuto) &&
                static_cast<int>(TextStyleDirection::kLeftToRight) ==
                    static_cast<int>(TextDirection::kLeftToRight) &&
                static_cast<int>(TextStyleDirection::kRightToLeft) ==
                    static_cast<int>(TextDirection::kRightToLeft));

  TextRenderer* Text() {
    if (!m_text) {
      try {
        m_text = std::make_unique<TextRenderer>();
        m_text->SetStyleLookup([this](std::int32_t id) -> std::optional<TextLook> {
          const TextStyle* style = m_data.FindTextStyle(id);
          if (!style) return std::nullopt;
          TextLook look;
          if (!style->family.empty()) look.family = style->family;
          look.bold = style->bold;
          look.italic = style->italic;
          look.lineSpacingPercent = style->lineSpacingPercent;
          look.direction = static_cast<TextDirection>(style->direction);
          look.shadowArgb = style->shadowArgb;
          look.shadowDx = style->shadowDx;
          look.shadowDy = style->shadowDy;
          return look;
        });
      } catch (const std::bad_alloc&) {
        m_text.reset();
      }
    }
    return m_text.get();
  }
#endif

  // Loads the fonts of the file's text styles now, so that the first draw loads none.
  void PrepareText() {
#if defined(TRELM_ENGINE_TEXT)
    if (!Text()) return;
    for (std::int32_t id : m_data.TextStyleIds()) m_text->Prepare(id);
#endif
  }

  EngineData m_data;
  std::string m_regionPath;         // UTF-8
  ResolvedImageNames m_imageNames;  // against the region file, as the system named it
  ImageCache m_images;
  // A ramp takes 8 KiB: up to 256 are kept (2 MiB), so that a region with many gradients does not
  // make them again at every frame (nor what is kept under a ramp's serial).
  static constexpr std::size_t kKeptRamps = 256;
  std::vector<std::pair<const Gradient*, std::unique_ptr<GradientRamp>>> m_ramps;
  std::size_t m_nextRamp = 0;
  GradientRows m_gradientRows;
  // The latest page text of each text style that image fills name, by style id.
  std::vector<std::pair<std::int32_t, WideString>> m_imageTexts;
  LONG m_textStyle = 0;  // of the page being drawn
  Rasterizer m_rasterizer;
  Path m_fill;
  Path m_stroke;
  EffectLayer m_effect;
  // Where a banded draw is: recording its elements, holding them for DrawBand, or not banded.
  enum class Bands { Off, Recording, Recorded };
  Bands m_bands = Bands::Off;
  DrawRecord m_record;
  bool m_shadowBands = false;  // the record's shadow is cast band by band, over m_bandCanvas
  Canvas m_bandCanvas;
  KeptRows m_kept;              // the rows the last band drew below itself
  LONG m_shadowNext = 0;        // the top of the band the shadow goes on with
  bool m_bandDrawn = false;     // DrawBand has drawn a band of the record
  TextValues m_textValues;      // of the page being drawn
  WideString m_pageText;        // its text, while recording
  bool m_pageTextKept = false;  // m_pageText holds the text of the page being drawn
  TouchedRects m_touched;       // what this draw has touched so far
  bool m_drawEnded = false;     // the effect layer of the last draw has run
#if defined(TRELM_ENGINE_TEXT)
  std::unique_ptr<TextRenderer> m_text;
#endif
};

// A factory, and each server lock, keeps the module loaded as a live engine does.
void CountLock(bool lock) {
  if (lock) {
    ++g_liveCount;
  } else {
    --g_liveCount;
  }
}

}  // namespace

IRenderEngine* CreateReferenceEngine() {
  return new (std::nothrow) ReferenceEngine();
}

IClassFactory* CreateReferenceEngineFactory() {
  return new (std::nothrow)
      com::PlainClassFactory<IRenderEngine>(&CreateReferenceEngine, &CountLock);
}

bool ReferenceEngineCanUnload() {
  return g_liveCount.load() == 0;
}

HRESULT InstallAsDefaultEngine() {
#if defined(_WIN32)
  return S_FALSE;
#else
  static std::atomic<bool> installed{false};
  if (installed.exchange(true)) return S_FALSE;
  IClassFactory* factory = CreateReferenceEngineFactory();
  if (!factory) {
    installed = false;
    return E_OUTOFMEMORY;
  }
  const HRESULT hr = com::SetDefaultClassObject(CLSID_RenderEngine, factory);
  factory->Release();
  if (FAILED(hr)) installed = false;
  return hr;
#endif
}

}  // namespace trelm::engine
