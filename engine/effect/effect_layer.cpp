#include "engine/effect/effect_layer.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <new>

namespace trelm::engine {
namespace {

constexpr std::uint32_t kScale = 0x7FFF;
constexpr int kBlurPasses = 1;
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

// x / 0x7FFF, truncated, for x up to 0x7FFF * 0x7FFF, without a division.
inline std::uint32_t DivScale(std::uint32_t x) {
  return (x + (x >> 15) + 1) >> 15;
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

// floor(sum / window) as a multiplication: exact enough for sums below 2^23, and never above
// the largest input value.
struct Divider {
  explicit Divider(std::uint32_t window)
      : m_reciprocal(((std::uint64_t{1} << 32) + window - 1) / window) {}
  std::uint16_t operator()(std::uint32_t sum) const {
    return static_cast<std::uint16_t>((sum * m_reciprocal) >> 32);
  }
  std::uint64_t m_reciprocal;
};

// Box blur of one row of `count` values in place, radius r, edges treated as zero.
void BoxBlurRow(std::uint16_t* values, std::size_t count, std::int32_t r,
                std::vector<std::uint32_t>& line) {
  line.assign(values, values + count);
  const Divider divide(2 * static_cast<std::uint32_t>(r) + 1);
  std::uint32_t sum = 0;
  const auto n = static_cast<std::int64_t>(count);
  for (std::int64_t i = 0; i < std::min<std::int64_t>(r, n); ++i) {
    sum += line[static_cast<std::size_t>(i)];
  }
  for (std::int64_t i = 0; i < n; ++i) {
    if (i + r < n) sum += line[static_cast<std::size_t>(i + r)];
    if (i - r - 1 >= 0) sum -= line[static_cast<std::size_t>(i - r - 1)];
    values[i] = divide(sum);
  }
}

// Box blur of the columns of a w x h plane from `in` into `out`, radius r, sweeping rows so that
// memory is read in order: `sums` holds the running sum of each column.
void BoxBlurColumns(const std::uint16_t* in, std::uint16_t* out, std::size_t w, std::size_t h,
                    std::int32_t r, std::vector<std::uint32_t>& sums) {
  sums.assign(w, 0);
  const Divider divide(2 * static_cast<std::uint32_t>(r) + 1);
  const auto rows = static_cast<std::int64_t>(h);
  for (std::int64_t y = 0; y < std::min<std::int64_t>(r, rows); ++y) {
    const std::uint16_t* row = in + static_cast<std::size_t>(y) * w;
    for (std::size_t x = 0; x < w; ++x) sums[x] += row[x];
  }
  for (std::int64_t y = 0; y < rows; ++y) {
    if (y + r < rows) {
      const std::uint16_t* add = in + static_cast<std::size_t>(y + r) * w;
      for (std::size_t x = 0; x < w; ++x) sums[x] += add[x];
    }
    if (y - r - 1 >= 0) {
      const std::uint16_t* drop = in + static_cast<std::size_t>(y - r - 1) * w;
      for (std::size_t x = 0; x < w; ++x) sums[x] -= drop[x];
    }
    std::uint16_t* row = out + static_cast<std::size_t>(y) * w;
    for (std::size_t x = 0; x < w; ++x) row[x] = divide(sums[x]);
  }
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
  const auto w = static_cast<std::size_t>(region.right - region.left);
  const auto h = static_cast<std::size_t>(region.bottom - region.top);
  m_plane.assign(w * h, 0);
  // The content moved by (dx, dy), column range computed once for every row.
  const std::int64_t firstColumn =
      std::max<std::int64_t>(content.left + static_cast<std::int64_t>(dx), region.left);
  const std::int64_t endColumn =
      std::min<std::int64_t>(content.right + static_cast<std::int64_t>(dx), region.right);
  for (std::size_t j = 0; j < h && firstColumn < endColumn; ++j) {
    const std::int64_t sy =
        static_cast<std::int64_t>(region.top) + static_cast<std::int64_t>(j) - dy;
    if (sy < content.top || sy >= content.bottom) continue;
    const IntermediatePixel* source =
        canvas.pixels + static_cast<std::size_t>(sy) * canvas.width + (firstColumn - dx);
    std::uint16_t* target =
        m_plane.data() + j * w + static_cast<std::size_t>(firstColumn - region.left);
    const auto count = static_cast<std::size_t>(endColumn - firstColumn);
    for (std::size_t i = 0; i < count; ++i) target[i] = source[i].alpha;
  }
  if (radius > 0) {
    // A box blur each way, as fast for any radius (one pass keeps a full draw within its
    // frame budget; a second would bring it closer to a Gaussian).
    m_spare.resize(w * h);
    for (int pass = 0; pass < kBlurPasses; ++pass) {
      for (std::size_t j = 0; j < h; ++j) BoxBlurRow(m_plane.data() + j * w, w, radius, m_line);
      BoxBlurColumns(m_plane.data(), m_spare.data(), w, h, radius, m_line);
      m_plane.swap(m_spare);
    }
  }
  // A black shadow (the usual one) adds to alpha only.
  const bool black = colour.c0 == 0 && colour.c1 == 0 && colour.c2 == 0;
  for (std::size_t j = 0; j < h; ++j) {
    IntermediatePixel* row =
        canvas.pixels + (static_cast<std::size_t>(region.top) + j) * canvas.width + region.left;
    const std::uint16_t* covers = m_plane.data() + j * w;
    for (std::size_t i = 0; i < w; ++i) {
      const std::uint32_t cover = covers[i];
      IntermediatePixel& p = row[i];
      // Long runs lie under opaque content or outside the shadow: skipped, well predicted.
      if (cover == 0 || p.alpha == kScale) continue;
      const std::uint32_t room = kScale - p.alpha;
      // Both factors at most 0x7FFF; DivScale(a * b) is the truncated a * b / 0x7FFF.
      const std::uint32_t scaled = DivScale(cover * room);
      if (!black) {
        p.c0 = static_cast<std::uint16_t>(p.c0 + DivScale(colour.c0 * scaled));
        p.c1 = static_cast<std::uint16_t>(p.c1 + DivScale(colour.c1 * scaled));
        p.c2 = static_cast<std::uint16_t>(p.c2 + DivScale(colour.c2 * scaled));
      }
      p.alpha = static_cast<std::uint16_t>(p.alpha + DivScale(colour.alpha * scaled));
    }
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
