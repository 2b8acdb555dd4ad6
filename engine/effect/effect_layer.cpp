#include "engine/effect/effect_layer.h"

#include "engine/effect/box_blur.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <new>

namespace trelm::engine {
namespace {

constexpr std::uint32_t kScale = 0x7FFF;
// The largest file the effect reader takes: a 32-bit image of the largest side, with headers.
constexpr std::uintmax_t kMaxEffectFile =
    static_cast<std::uintmax_t>(kMaxBmpSide) * kMaxBmpSide * 4 + 4096;

bool ReadFileBytes(const std::string& utf8Path, std::vector<std::uint8_t>& out) {
  const std::filesystem::path path(std::u8string(utf8Path.begin(), utf8Path.end()));
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error || size > kMaxEffectFile) return false;
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  out.resize(static_cast<std::size_t>(size));
  file.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
  out.resize(static_cast<std::size_t>(file.gcount()));
  return true;
}

// Under: `source` goes beneath what `target` holds.
inline void Under(IntermediatePixel& target, std::uint32_t s0, std::uint32_t s1, std::uint32_t s2,
                  std::uint32_t sa) {
  const std::uint32_t room = kScale - target.alpha;
  target.c0 = static_cast<std::uint16_t>(target.c0 + s0 * room / kScale);
  target.c1 = static_cast<std::uint16_t>(target.c1 + s1 * room / kScale);
  target.c2 = static_cast<std::uint16_t>(target.c2 + s2 * room / kScale);
  target.alpha = static_cast<std::uint16_t>(target.alpha + sa * room / kScale);
}

}  // namespace

void DirtyRect::Add(std::int64_t l, std::int64_t t, std::int64_t r, std::int64_t b,
                    const Canvas& canvas) {
  l = std::max<std::int64_t>(l, 0);
  t = std::max<std::int64_t>(t, 0);
  r = std::min<std::int64_t>(r, canvas.width);
  b = std::min<std::int64_t>(b, canvas.height);
  if (r <= l || b <= t) return;
  if (empty()) {
    left = static_cast<std::int32_t>(l);
    top = static_cast<std::int32_t>(t);
    right = static_cast<std::int32_t>(r);
    bottom = static_cast<std::int32_t>(b);
    return;
  }
  left = std::min(left, static_cast<std::int32_t>(l));
  top = std::min(top, static_cast<std::int32_t>(t));
  right = std::max(right, static_cast<std::int32_t>(r));
  bottom = std::max(bottom, static_cast<std::int32_t>(b));
}

std::uint32_t EffectStrength(std::int32_t mode) {
  const std::int32_t high = mode >= 0 ? mode >> 4 : 0;
  if (high < 1 || high > 5) return kScale;
  return static_cast<std::uint32_t>(high) * kScale / 5;
}

EffectKind EffectKindOf(std::int32_t mode) {
  const std::int32_t low = mode >= 0 ? mode & 15 : 0;
  return low <= 5 ? static_cast<EffectKind>(low) : EffectKind::None;
}

const BmpImage* EffectLayer::Image(const std::string& path) {
  if (!m_imageTried || path != m_imagePath) {
    m_imageTried = true;
    m_imagePath = path;
    m_imageOk = false;
    m_scaledWidth = -1;
    std::vector<std::uint8_t> bytes;
    if (!path.empty() && ReadFileBytes(path, bytes)) {
      m_imageOk = ReadBmp(bytes.data(), bytes.size(), m_image) == S_OK;
    }
  }
  return m_imageOk ? &m_image : nullptr;
}

const std::vector<IntermediatePixel>* EffectLayer::Scaled(const BmpImage& image,
                                                          const Canvas& canvas,
                                                          std::uint32_t opacity) {
  if (m_scaledWidth == canvas.width && m_scaledHeight == canvas.height &&
      m_scaledOpacity == opacity) {
    return &m_scaled;
  }
  m_scaledWidth = -1;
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

void EffectLayer::DropShadow(Canvas& canvas, std::int32_t dx, std::int32_t dy, std::int32_t radius,
                             Paint colour, DirtyRect content) {
  if (content.empty()) {
    // Nobody said where the content is: find it.
    for (std::int32_t y = 0; y < canvas.height; ++y) {
      const IntermediatePixel* row = canvas.pixels + static_cast<std::size_t>(y) * canvas.width;
      for (std::int32_t x = 0; x < canvas.width; ++x) {
        if (row[x].alpha) content.Add(x, y, x + 1, y + 1, canvas);
      }
    }
    if (content.empty()) return;
  }
  // The region the shadow can reach, clipped to the canvas.
  DirtyRect region;
  region.Add(static_cast<std::int64_t>(content.left) + dx - radius,
             static_cast<std::int64_t>(content.top) + dy - radius,
             static_cast<std::int64_t>(content.right) + dx + radius,
             static_cast<std::int64_t>(content.bottom) + dy + radius, canvas);
  if (region.empty() || colour.alpha == 0) return;
  const std::int32_t w = region.right - region.left;
  const std::int32_t h = region.bottom - region.top;
  // Row j of the shadow source is the content's alpha of canvas row region.top + j - dy, moved
  // by dx; its columns [lead, lead + count) come from the content, the rest are 0.
  const std::int64_t firstColumn =
      std::max<std::int64_t>(content.left + static_cast<std::int64_t>(dx), region.left);
  const std::int64_t endColumn =
      std::min<std::int64_t>(content.right + static_cast<std::int64_t>(dx), region.right);
  const auto lead = static_cast<std::int32_t>(firstColumn - region.left);
  const auto count = static_cast<std::int32_t>(std::max<std::int64_t>(endColumn - firstColumn, 0));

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
    const std::int64_t sy = static_cast<std::int64_t>(region.top) + j - dy;
    if (sy < content.top || sy >= content.bottom || count == 0) {
      std::fill(out, out + width, std::uint16_t{0});
      return;
    }
    const IntermediatePixel* source =
        canvas.pixels + static_cast<std::size_t>(sy) * canvas.width + (firstColumn - dx);
    if (radius == 0) {
      std::fill(out, out + width, std::uint16_t{0});
      for (std::int32_t i = 0; i < count; ++i) out[lead + i] = source[i].alpha;
      return;
    }
    // prefix[t]: the sum of the row's values left of t - radius, so that the window around
    // column i sums to prefix[i + window] - prefix[i].
    std::uint32_t* prefix = m_prefix.data();
    std::fill(prefix, prefix + radius + 1 + lead, 0u);
    kernels.prefixAlpha(source, prefix + radius + 1 + lead, count, 0);
    const std::uint32_t total = prefix[radius + lead + count];
    std::fill(prefix + radius + 1 + lead + count, prefix + width + window, total);
    kernels.box(prefix, window, out, w, reciprocal);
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
        canvas.pixels + (static_cast<std::size_t>(region.top) + j) * canvas.width + region.left;
    kernels.compositeShadow(target, cover, w, tint);
  }
}

void EffectLayer::Apply(Canvas& canvas, const std::string& imagePath, std::int32_t mode,
                        const EffectParameters& parameters, DirtyRect content) {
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
      const BmpImage* image = Image(imagePath);
      if (!image) return;
      const std::uint32_t opacity = parameters.overlayOpacity * kScale / 255 * strength / kScale;
      const std::vector<IntermediatePixel>* scaled = Scaled(*image, canvas, opacity);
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
