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

void EffectLayer::DropShadow(Canvas& canvas, std::int32_t dx, std::int32_t dy, std::int32_t radius,
                             Paint colour, const render::TouchedRects& drawn) {
  // Nobody said where the content is: find it.
  const render::TouchedRects content = drawn.empty() ? FindContent(canvas) : drawn;
  if (content.empty() || colour.alpha == 0) return;
  // The region the shadow can reach: the content's bounds moved and grown by the radius, clipped
  // to the canvas.
  const RECT bounds = content.Bounds();
  const std::int64_t regionLeft =
      std::max<std::int64_t>(bounds.left + std::int64_t{dx} - radius, 0);
  const std::int64_t regionTop = std::max<std::int64_t>(bounds.top + std::int64_t{dy} - radius, 0);
  const std::int64_t regionRight =
      std::min<std::int64_t>(bounds.right + std::int64_t{dx} + radius, canvas.width);
  const std::int64_t regionBottom =
      std::min<std::int64_t>(bounds.bottom + std::int64_t{dy} + radius, canvas.height);
  if (regionRight <= regionLeft || regionBottom <= regionTop) return;
  const auto w = static_cast<std::int32_t>(regionRight - regionLeft);
  const auto h = static_cast<std::int32_t>(regionBottom - regionTop);

  // Row j of the shadow source is the alpha of canvas row regionTop + j - dy moved by dx, where
  // that row crosses a content rectangle, and 0 elsewhere (the canvas holds nothing outside
  // what was drawn). Its stretches of content, in columns of the region, go to m_spans.
  auto contentSpans = [&](std::int64_t sy) {
    m_spans.clear();
    for (int i = 0; i < content.count(); ++i) {
      const RECT& r = content[i];
      if (sy < r.top || sy >= r.bottom) continue;
      const std::int64_t first = std::max<std::int64_t>(r.left + std::int64_t{dx}, regionLeft);
      const std::int64_t end = std::min<std::int64_t>(r.right + std::int64_t{dx}, regionRight);
      if (first < end) {
        m_spans.push_back({static_cast<std::int32_t>(first - regionLeft),
                           static_cast<std::int32_t>(end - regionLeft)});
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
  };

  // One pass over the rows, blurring each source row as it comes, summing the blurred rows down
  // the columns and compositing each finished row at once, so that what is read stays in the
  // cache. A source row must be read before its canvas row gets its shadow (dy rows later), and
  // the column sums need it `radius` rows ahead: the rows from `radius` + 1 behind to that far
  // ahead are kept in a ring.
  const BlurKernels& kernels = ActiveBlurKernels();
  const std::int32_t window = 2 * radius + 1;
  const std::uint32_t reciprocal =
      radius > 0 ? BoxReciprocal(static_cast<std::uint32_t>(window)) : 0;
  const std::int64_t ahead = std::max<std::int64_t>(radius, dy);
  const auto ringRows = static_cast<std::size_t>(std::min<std::int64_t>(h, ahead + radius + 2));
  const auto width = static_cast<std::size_t>(w);
  m_ring.resize(ringRows * width);
  m_zero.assign(width, 0);
  m_sums.assign(width, 0);
  m_cover.resize(width);
  m_prefix.resize(width + static_cast<std::size_t>(window));
  auto ringRow = [&](std::int64_t j) {
    return m_ring.data() + static_cast<std::size_t>(j) % ringRows * width;
  };
  auto sourceRow = [&](std::int64_t j, std::uint16_t* out) {
    const std::int64_t sy = regionTop + j - dy;
    contentSpans(sy);
    if (m_spans.empty()) {
      std::fill(out, out + width, std::uint16_t{0});
      return;
    }
    // The canvas pixel under region column i of the source is at x = i + shift of row sy.
    const IntermediatePixel* row = canvas.pixels + static_cast<std::ptrdiff_t>(sy) * canvas.width;
    const std::int64_t shift = regionLeft - dx;
    if (radius == 0) {
      std::fill(out, out + width, std::uint16_t{0});
      for (const auto& [first, end] : m_spans) {
        const IntermediatePixel* source = row + (first + shift);
        for (std::int32_t i = 0; i < end - first; ++i) out[first + i] = source[i].alpha;
      }
      return;
    }
    // sums[t]: the sum of the row's values left of t - radius, so that the window around column
    // i sums to sums[i + window] - sums[i]. Only columns [low, high) can have shadow: the
    // content's stretches grown by the radius; the sums are constant across the stretches
    // without content, and only those that windows in [low, high) read are filled.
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
    kernels.box(sums + low, window, out + low, high - low, reciprocal);
    std::fill(out + high, out + width, std::uint16_t{0});
  };
  std::int64_t ready = 0;  // rows [0, ready) are in the ring
  auto prepare = [&](std::int64_t end) {
    for (end = std::min<std::int64_t>(end, h); ready < end; ++ready) {
      sourceRow(ready, ringRow(ready));
    }
  };

  const IntermediatePixel tint{colour.c0, colour.c1, colour.c2, colour.alpha};
  prepare(ahead + 1);
  for (std::int64_t j = 0; j < std::min<std::int64_t>(radius, h); ++j) {
    const std::uint16_t* row = ringRow(j);
    for (std::size_t x = 0; x < width; ++x) m_sums[x] += row[x];
  }
  for (std::int64_t j = 0; j < h; ++j) {
    prepare(j + ahead + 1);
    const std::uint16_t* cover = ringRow(j);
    if (radius > 0) {
      const std::uint16_t* add = j + radius < h ? ringRow(j + radius) : m_zero.data();
      const std::uint16_t* drop = j - radius - 1 >= 0 ? ringRow(j - radius - 1) : m_zero.data();
      kernels.columnStep(m_sums.data(), add, drop, m_cover.data(), w, reciprocal);
      cover = m_cover.data();
    }
    IntermediatePixel* target =
        canvas.pixels + (regionTop + j) * static_cast<std::ptrdiff_t>(canvas.width) + regionLeft;
    kernels.compositeShadow(target, cover, w, tint);
  }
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
      DropShadow(canvas, glow ? 0 : parameters.shadowDx, glow ? 0 : parameters.shadowDy,
                 parameters.blurRadius, ScalePaint(PaintFromArgb(parameters.shadowArgb), strength),
                 content);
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
