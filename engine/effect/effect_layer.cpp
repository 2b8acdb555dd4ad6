#include "engine/effect/effect_layer.h"

#include "engine/effect/box_blur.h"
#include "engine/raster/composite_row.h"

#include <algorithm>
#include <new>

namespace trelm::engine {
namespace {

constexpr std::uint32_t kScale = 0x7FFF;
// Under: `source` goes beneath what `target` holds.
inline void Under(IntermediatePixel& target, std::uint32_t s0, std::uint32_t s1, std::uint32_t s2,
                  std::uint32_t sa) {
  const std::uint32_t room = kScale - target.alpha;
  target.c0 = static_cast<std::uint16_t>(target.c0 + DivScale(s0 * room));
  target.c1 = static_cast<std::uint16_t>(target.c1 + DivScale(s1 * room));
  target.c2 = static_cast<std::uint16_t>(target.c2 + DivScale(s2 * room));
  target.alpha = static_cast<std::uint16_t>(target.alpha + DivScale(sa * room));
}

}  // namespace

std::uint32_t EffectStrength(std::int32_t mode) {
  const std::int32_t high = mode >= 0 ? mode >> 4 : 0;
  if (high < 1 || high > 5) return kScale;
  return static_cast<std::uint32_t>(high) * kScale / 5;
}

EffectKind EffectKindOf(std::int32_t mode) {
  const std::int32_t low = mode >= 0 ? mode & 15 : 0;
  return low <= 5 ? static_cast<EffectKind>(low) : EffectKind::None;
}

const std::vector<IntermediatePixel>* EffectLayer::Scaled(ImageCache& images,
                                                          const WideString& path,
                                                          const Canvas& canvas,
                                                          std::uint32_t opacity) {
  if (m_scaledWidth == canvas.width && m_scaledHeight == canvas.height &&
      m_scaledOpacity == opacity && m_scaledPath == path) {
    return &m_scaled;
  }
  m_scaledWidth = -1;
  const DecodedImage* found = images.Decoded(path);
  if (!found) return nullptr;
  const DecodedImage& image = *found;
  m_scaledPath = path;
  m_scaled.resize(static_cast<std::size_t>(canvas.width) * static_cast<std::size_t>(canvas.height));
  for (std::int32_t y = 0; y < canvas.height; ++y) {
    const auto sy =
        static_cast<std::int32_t>(static_cast<std::int64_t>(y) * image.height / canvas.height);
    const std::uint32_t* src = image.argb.data() + static_cast<std::size_t>(sy) * image.width;
    IntermediatePixel* dst = m_scaled.data() + static_cast<std::size_t>(y) * canvas.width;
    for (std::int32_t x = 0; x < canvas.width; ++x) {
      const auto sx =
          static_cast<std::int32_t>(static_cast<std::int64_t>(x) * image.width / canvas.width);
      const Paint paint = ScalePaint(PaintFromArgb(src[sx]), opacity);
      dst[x] = IntermediatePixel{paint.c0, paint.c1, paint.c2, paint.alpha};
    }
  }
  m_scaledWidth = canvas.width;
  m_scaledHeight = canvas.height;
  m_scaledOpacity = opacity;
  return &m_scaled;
}

// The bounds of everything with alpha on the canvas, as one rectangle (none for an empty canvas).
render::TouchedRects EffectLayer::FindContent(const Canvas& canvas) {
  std::int64_t left = canvas.width, top = canvas.height, right = 0, bottom = 0;
  for (std::int32_t y = 0; y < canvas.height; ++y) {
    const IntermediatePixel* row = canvas.pixels + static_cast<std::size_t>(y) * canvas.width;
    std::int32_t first = 0;
    while (first < canvas.width && row[first].alpha == 0) ++first;
    if (first == canvas.width) continue;
    std::int32_t last = canvas.width;
    while (row[last - 1].alpha == 0) --last;
    left = std::min<std::int64_t>(left, first);
    right = std::max<std::int64_t>(right, last);
    top = std::min<std::int64_t>(top, y);
    bottom = y + 1;
  }
  render::TouchedRects found;
  found.Add(left, top, right, bottom, canvas.width, canvas.height);
  return found;
}

bool EffectLayer::StartShadow(std::int32_t width, std::int32_t height, std::int32_t dx,
                              std::int32_t dy, std::int32_t radius, Paint colour,
                              const render::TouchedRects& content) {
  m_shadow.on = false;
  if (content.empty() || colour.alpha == 0) return false;
  // The region the shadow can reach: the content's bounds moved and grown by the radius, clipped
  // to the canvas.
  const RECT bounds = content.Bounds();
  Shadow& s = m_shadow;
  s.left = std::max<std::int64_t>(bounds.left + std::int64_t{dx} - radius, 0);
  s.top = std::max<std::int64_t>(bounds.top + std::int64_t{dy} - radius, 0);
  s.right = std::min<std::int64_t>(bounds.right + std::int64_t{dx} + radius, width);
  s.bottom = std::min<std::int64_t>(bounds.bottom + std::int64_t{dy} + radius, height);
  if (s.right <= s.left || s.bottom <= s.top) return false;
  s.dx = dx;
  s.dy = dy;
  s.radius = radius;
  s.width = static_cast<std::size_t>(s.right - s.left);
  s.height = s.bottom - s.top;
  s.content = content;
  s.tint = IntermediatePixel{colour.c0, colour.c1, colour.c2, colour.alpha};
  const std::int32_t window = 2 * radius + 1;
  s.reciprocal = radius > 0 ? BoxReciprocal(static_cast<std::uint32_t>(window)) : 0;
  // A source row must be read before its canvas row gets its shadow (dy rows later), and the
  // column sums need it `radius` rows ahead: the rows from `radius` + 1 behind to that far ahead
  // are kept in a ring. A band that takes the rows below it leaves no more than that in the
  // ring: at most max(radius - dy, 0) + dy + radius + 1 rows past the next one to composite.
  s.ahead = std::max<std::int64_t>(radius, dy);
  s.ringRows = static_cast<std::size_t>(std::min<std::int64_t>(s.height, s.ahead + radius + 2));
  m_ring.resize(s.ringRows * s.width);
  m_zero.assign(s.width, 0);
  m_sums.assign(s.width, 0);
  m_cover.resize(s.width);
  m_prefix.resize(s.width + static_cast<std::size_t>(window));
  // A row crosses each content rectangle once at most: with this room, casting the shadow
  // allocates nothing, and a band cannot run out of memory half way through its rows.
  m_spans.reserve(static_cast<std::size_t>(content.count()));
  s.ready = 0;
  s.done = 0;
  s.on = true;
  return true;
}

// Row sy of the shadow source crosses the content rectangles in stretches, in columns of the
// region: to m_spans, in order, overlaps merged.
void EffectLayer::ContentSpans(std::int64_t sy) {
  const Shadow& s = m_shadow;
  m_spans.clear();
  for (int i = 0; i < s.content.count(); ++i) {
    const RECT& r = s.content[i];
    if (sy < r.top || sy >= r.bottom) continue;
    const std::int64_t first = std::max<std::int64_t>(r.left + std::int64_t{s.dx}, s.left);
    const std::int64_t end = std::min<std::int64_t>(r.right + std::int64_t{s.dx}, s.right);
    if (first < end) {
      m_spans.push_back(
          {static_cast<std::int32_t>(first - s.left), static_cast<std::int32_t>(end - s.left)});
    }
  }
  std::sort(m_spans.begin(), m_spans.end());
  std::size_t merged = 0;
  for (const auto& span : m_spans) {
    if (merged > 0 && span.first <= m_spans[merged - 1].second) {
      m_spans[merged - 1].second = std::max(m_spans[merged - 1].second, span.second);
    } else {
      m_spans[merged++] = span;
    }
  }
  m_spans.resize(merged);
}

// Row j of the shadow source is the alpha of canvas row top + j - dy moved by dx, where that row
// crosses a content rectangle, and 0 elsewhere (the canvas holds nothing outside what was
// drawn), blurred along the row.
void EffectLayer::SourceRow(const Canvas& canvas, std::int64_t j, std::uint16_t* out) {
  const Shadow& s = m_shadow;
  const std::size_t width = s.width;
  const auto w = static_cast<std::int32_t>(width);
  const std::int32_t radius = s.radius;
  const std::int64_t sy = s.top + j - s.dy;
  ContentSpans(sy);
  if (m_spans.empty()) {
    std::fill(out, out + width, std::uint16_t{0});
    return;
  }
  // The canvas pixel under region column i of the source is at x = i + shift of row sy.
  const IntermediatePixel* row = CanvasRow(canvas, static_cast<std::int32_t>(sy));
  const std::int64_t shift = s.left - s.dx;
  if (radius == 0) {
    std::fill(out, out + width, std::uint16_t{0});
    for (const auto& [first, end] : m_spans) {
      const IntermediatePixel* source = row + (first + shift);
      for (std::int32_t i = 0; i < end - first; ++i) out[first + i] = source[i].alpha;
    }
    return;
  }
  // sums[t]: the sum of the row's values left of t - radius, so that the window around column i
  // sums to sums[i + window] - sums[i]. Only columns [low, high) can have shadow: the content's
  // stretches grown by the radius; the sums are constant across the stretches without content,
  // and only those that windows in [low, high) read are filled.
  const BlurKernels& kernels = ActiveBlurKernels();
  const std::int32_t window = 2 * radius + 1;
  const std::int32_t low = std::max(m_spans.front().first - radius, 0);
  const std::int32_t high = std::min(m_spans.back().second + radius, w);
  std::uint32_t* sums = m_prefix.data();
  std::uint32_t* prefix = sums + radius + 1;  // prefix[i]: the sum up to column i
  std::fill(sums + low, prefix + m_spans.front().first, 0u);
  std::int32_t done = m_spans.front().first;
  std::uint32_t total = 0;
  for (const auto& [first, end] : m_spans) {
    std::fill(prefix + done, prefix + first, total);
    kernels.prefixAlpha(row + (first + shift), prefix + first, end - first, total);
    total = prefix[end - 1];
    done = end;
  }
  std::fill(prefix + done, sums + high + 2 * radius + 1, total);
  std::fill(out, out + low, std::uint16_t{0});
  kernels.box(sums + low, window, out + low, high - low, s.reciprocal);
  std::fill(out + high, out + width, std::uint16_t{0});
}

// One pass over the rows, blurring each source row as it comes, summing the blurred rows down
// the columns and compositing each finished row at once, so that what is read stays in the
// cache.
void EffectLayer::AdvanceShadow(const Canvas& canvas, std::int64_t sourceEnd,
                                std::int64_t shadowEnd) {
  Shadow& s = m_shadow;
  if (!s.on) return;
  const BlurKernels& kernels = ActiveBlurKernels();
  const std::int32_t radius = s.radius;
  const auto w = static_cast<std::int32_t>(s.width);
  const std::int64_t h = s.height;
  auto prepare = [&](std::int64_t end) {
    for (end = std::min<std::int64_t>(end, h); s.ready < end; ++s.ready) {
      SourceRow(canvas, s.ready, RingRow(s.ready));
    }
  };
  if (s.done == 0 && s.top < shadowEnd) {
    prepare(s.ahead + 1);
    for (std::int64_t j = 0; j < std::min<std::int64_t>(radius, h); ++j) {
      const std::uint16_t* row = RingRow(j);
      for (std::size_t x = 0; x < s.width; ++x) m_sums[x] += row[x];
    }
  }
  for (; s.done < std::min<std::int64_t>(h, shadowEnd - s.top); ++s.done) {
    const std::int64_t j = s.done;
    prepare(j + s.ahead + 1);
    const std::uint16_t* cover = RingRow(j);
    if (radius > 0) {
      const std::uint16_t* add = j + radius < h ? RingRow(j + radius) : m_zero.data();
      const std::uint16_t* drop = j - radius - 1 >= 0 ? RingRow(j - radius - 1) : m_zero.data();
      kernels.columnStep(m_sums.data(), add, drop, m_cover.data(), w, s.reciprocal);
      cover = m_cover.data();
    }
    IntermediatePixel* target = CanvasRow(canvas, static_cast<std::int32_t>(s.top + j)) + s.left;
    kernels.compositeShadow(target, cover, w, s.tint);
  }
  // The rows below are let go after this: what the shadow will read of them, now.
  prepare(sourceEnd - s.top + s.dy);
}

bool EffectLayer::BeginShadow(std::int32_t width, std::int32_t height, std::int32_t mode,
                              const EffectParameters& parameters,
                              const render::TouchedRects& content) {
  m_shadow.on = false;
  const EffectKind kind = EffectKindOf(mode);
  if (kind != EffectKind::DropShadow && kind != EffectKind::Glow) return false;
  if (width <= 0 || height <= 0) return false;
  const bool glow = kind == EffectKind::Glow;
  try {
    return StartShadow(width, height, glow ? 0 : parameters.shadowDx,
                       glow ? 0 : parameters.shadowDy, parameters.blurRadius,
                       ScalePaint(PaintFromArgb(parameters.shadowArgb), EffectStrength(mode)),
                       content);
  } catch (const std::bad_alloc&) {
    m_shadow.on = false;
    return false;
  }
}

std::int32_t EffectLayer::ShadowLead() const {
  if (!m_shadow.on) return 0;
  const std::int64_t lead = std::max<std::int64_t>(std::int64_t{m_shadow.radius} - m_shadow.dy, 0);
  return static_cast<std::int32_t>(std::min<std::int64_t>(lead, m_shadow.content.Bounds().bottom));
}

std::int32_t EffectLayer::ShadowSourceEnd(std::int32_t bottom) const {
  if (!m_shadow.on) return bottom;
  const std::int64_t lead = ShadowLead();
  // Rows below the content cast nothing.
  return static_cast<std::int32_t>(std::max<std::int64_t>(
      std::min<std::int64_t>(bottom + lead, m_shadow.content.Bounds().bottom), bottom));
}

void EffectLayer::ShadowBand(Canvas& band, std::int32_t bottom) {
  AdvanceShadow(band, ShadowSourceEnd(bottom), bottom);
}

RECT EffectLayer::ShadowArea() const {
  if (!m_shadow.on) return RECT{0, 0, 0, 0};
  return RECT{static_cast<LONG>(m_shadow.left), static_cast<LONG>(m_shadow.top),
              static_cast<LONG>(m_shadow.right), static_cast<LONG>(m_shadow.bottom)};
}

void EffectLayer::Apply(Canvas& canvas, ImageCache& images, const WideString& imagePath,
                        std::int32_t mode, const EffectParameters& parameters,
                        const render::TouchedRects& content) {
  if (!canvas.pixels || canvas.width <= 0 || canvas.height <= 0) return;
  const EffectKind kind = EffectKindOf(mode);
  if (kind == EffectKind::None) return;
  const std::uint32_t strength = EffectStrength(mode);
  try {
    if (kind == EffectKind::DropShadow || kind == EffectKind::ShadowAndOverlay ||
        kind == EffectKind::Glow) {
      const bool glow = kind == EffectKind::Glow;
      // Nobody said where the content is: find it.
      if (StartShadow(canvas.width, canvas.height, glow ? 0 : parameters.shadowDx,
                      glow ? 0 : parameters.shadowDy, parameters.blurRadius,
                      ScalePaint(PaintFromArgb(parameters.shadowArgb), strength),
                      content.empty() ? FindContent(canvas) : content)) {
        AdvanceShadow(canvas, canvas.height, canvas.height);
        m_shadow.on = false;
      }
    }
    if (kind == EffectKind::Overlay || kind == EffectKind::ShadowAndOverlay ||
        kind == EffectKind::Underlay) {
      if (imagePath.empty()) return;
      const std::uint32_t opacity = parameters.overlayOpacity * kScale / 255 * strength / kScale;
      const std::vector<IntermediatePixel>* scaled = Scaled(images, imagePath, canvas, opacity);
      if (!scaled) return;
      const std::size_t count =
          static_cast<std::size_t>(canvas.width) * static_cast<std::size_t>(canvas.height);
      const IntermediatePixel* src = scaled->data();
      IntermediatePixel* dst = canvas.pixels;
      if (kind == EffectKind::Underlay) {
        for (std::size_t i = 0; i < count; ++i) {
          if (src[i].alpha) Under(dst[i], src[i].c0, src[i].c1, src[i].c2, src[i].alpha);
        }
      } else {
        for (std::size_t i = 0; i < count; ++i) {
          if (src[i].alpha) CompositePixel(dst[i], src[i]);
        }
      }
    }
  } catch (const std::bad_alloc&) {
    // Out of memory for the scratch: the effect is left out of this draw.
    m_scaledWidth = -1;
  }
}

}  // namespace trelm::engine
