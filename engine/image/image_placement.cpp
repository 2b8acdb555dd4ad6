/*
 * Fits an image into a box and resamples it there in two separable passes. PlaceInBox gives the
 * exact rectangle, which may stick out of the box, and PlacedPixels rounds it outwards to whole
 * pixels and cuts it to those wanted. ResampleImage has BuildTaps work out the source pixels and
 * weights of each axis on its own, then blends source rows into one row of float sums and blends
 * those sums across into target pixels. Both passes work on premultiplied values.
 */
#include "engine/image/image_placement.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace trelm::engine {
namespace {

// The source pixels and weights that make each target pixel along one axis.
struct Taps {
  std::vector<std::int32_t> first;  // per target pixel: its first source pixel
  std::vector<std::int32_t> count;  // and how many follow
  std::vector<std::size_t> offset;  // where its weights start in `weights`
  std::vector<float> weights;       // per source pixel: the share it gives
  std::int32_t lowest = 0;          // the source pixels any target pixel reads
  std::int32_t highest = 0;         // (exclusive)
};

// Target pixels [o0, o1) of an axis on which source pixels [0, n) are laid over [p0, p1).
// Weights sum to the part of each target pixel that [p0, p1) covers.
void BuildTaps(std::int32_t n, double p0, double p1, std::int32_t o0, std::int32_t o1, Taps& taps) {
  // Above 1 the axis shrinks, otherwise it is enlarged or kept: 3 source pixels over 2 target
  // pixels give 1.5.
  const double scale = n / (p1 - p0);  // source pixels per target pixel
  taps.lowest = n;
  taps.highest = 0;
  const auto outputs = static_cast<std::size_t>(o1 - o0);
  taps.first.assign(outputs, 0);
  taps.count.assign(outputs, 0);
  taps.offset.assign(outputs, 0);
  taps.weights.clear();
  for (std::int32_t i = o0; i < o1; ++i) {
    const auto at = static_cast<std::size_t>(i - o0);
    taps.offset[at] = taps.weights.size();
    // The target pixel is cut to the placed range, so with p0 = 0.25 pixel 0 has 0.75 covered and
    // its weights sum to 0.75, which becomes its opacity.
    const double low = std::max<double>(i, p0);
    const double high = std::min<double>(i + 1.0, p1);
    const double covered = high - low;
    // A pixel outside the range keeps a count of 0 and so comes out transparent.
    if (!(covered > 0)) continue;
    std::int32_t first = 0;
    // A scale of exactly 1 takes the bilinear branch: placed on whole pixels, it gives a fraction
    // of 0 and one weight of 1, a plain copy.
    if (scale > 1) {
      // Shrinking: the area average of the source pixels under the covered part.
      const double a = std::clamp((low - p0) * scale, 0.0, static_cast<double>(n));
      const double b = std::clamp((high - p0) * scale, 0.0, static_cast<double>(n));
      // Rounding may bring a up to n; the limit keeps first on a real source pixel, and end is at
      // least first + 1, so there is always one tap.
      first = std::min(static_cast<std::int32_t>(std::floor(a)), n - 1);
      const std::int32_t end = std::clamp(static_cast<std::int32_t>(std::ceil(b)), first + 1, n);
      for (std::int32_t k = first; k < end; ++k) {
        const double share = std::min(k + 1.0, b) - std::max<double>(k, a);
        // Shares are in source pixels, and dividing by scale turns them into parts of the target
        // pixel. For 3 pixels over 2, target 0 spans 0 to 1.5: shares 1 and 0.5 become weights
        // 0.667 and 0.333.
        taps.weights.push_back(static_cast<float>(std::max(share, 0.0) / scale));
      }
    } else {
      // Enlarging: bilinear between the two source pixels nearest the covered part's centre.
      const double centre =
          std::clamp(((low + high) / 2 - p0) * scale - 0.5, 0.0, static_cast<double>(n - 1));
      // Centre counts from the middle of source pixel 0, hence the 0.5 taken off, and its clamp
      // repeats the edge pixels. With 2 pixels over 4, target 1 gives 1.5 * 0.5 - 0.5 = 0.25, so
      // weights 0.75 and 0.25.
      first = static_cast<std::int32_t>(std::floor(centre));
      const double fraction = centre - first;
      taps.weights.push_back(static_cast<float>((1 - fraction) * covered));
      // On the last source pixel the clamp makes the fraction 0, so leaving out the second tap
      // loses no weight.
      if (first + 1 < n && fraction > 0) {
        taps.weights.push_back(static_cast<float>(fraction * covered));
      }
    }
    taps.first[at] = first;
    taps.count[at] = static_cast<std::int32_t>(taps.weights.size() - taps.offset[at]);
    taps.lowest = std::min(taps.lowest, first);
    taps.highest = std::max(taps.highest, first + taps.count[at]);
  }
  // When no pixel was covered, lowest is still n and highest 0; their negative difference would
  // turn into a huge size in ResampleImage.
  if (taps.highest < taps.lowest) taps.lowest = taps.highest = 0;
}

// Premultiplied sums are kept with 1.0 = 255 * 255 (a straight channel times its alpha).
constexpr float kToScale = 32767.0f / 65025.0f;

// Rounds to nearest and keeps the result within 0 and ceiling. Callers pass the pixel's own alpha
// as the ceiling for colours, because a premultiplied colour must not exceed its alpha, even by a
// rounding step.
std::uint16_t ToScale(float value, std::uint16_t ceiling) {
  const float scaled = value * kToScale + 0.5f;
  if (!(scaled > 0)) return 0;
  return static_cast<std::uint16_t>(std::min(scaled, static_cast<float>(ceiling)));
}

}  // namespace

ImageRect PlaceInBox(std::int32_t width, std::int32_t height, const ImageRect& box, ImageFit fit,
                     double alignX, double alignY) {
  const double boxWidth = box.right - box.left;
  const double boxHeight = box.bottom - box.top;
  // An image without pixels has no proportions to keep and would divide by zero below.
  if (fit == ImageFit::Stretch || width <= 0 || height <= 0) return box;
  const double sx = boxWidth / width;
  const double sy = boxHeight / height;
  // A 400 x 200 image in a 100 x 100 box has ratios 0.25 and 0.5. Cover takes 0.5 and places 200 x
  // 100, centred at left = -50; contain takes 0.25 and places 100 x 50, centred at top = 25.
  const double scale = fit == ImageFit::Cover ? std::max(sx, sy) : std::min(sx, sy);
  const double placedWidth = width * scale;
  const double placedHeight = height * scale;
  const double left = box.left + (boxWidth - placedWidth) * alignX;
  const double top = box.top + (boxHeight - placedHeight) * alignY;
  return ImageRect{left, top, left + placedWidth, top + placedHeight};
}

PixelRect PlacedPixels(const ImageRect& placed, const PixelRect& needed) {
  PixelRect out;
  auto floorOf = [](double v) {
    // The clamp comes before the cast, since converting a double outside the range of int32 is
    // undefined.
    return static_cast<std::int32_t>(std::clamp(std::floor(v), -2147483648.0, 2147483647.0));
  };
  auto ceilOf = [](double v) {
    return static_cast<std::int32_t>(std::clamp(std::ceil(v), -2147483648.0, 2147483647.0));
  };
  // Written as negated comparisons so that a NaN edge also gives the empty rectangle.
  if (!(placed.right > placed.left) || !(placed.bottom > placed.top)) return out;
  out.left = std::max(needed.left, floorOf(placed.left));
  out.top = std::max(needed.top, floorOf(placed.top));
  out.right = std::min(needed.right, ceilOf(placed.right));
  out.bottom = std::min(needed.bottom, ceilOf(placed.bottom));
  // Every empty result becomes all zeros, so callers may test one axis alone, as ResampleImage
  // does.
  if (out.right <= out.left || out.bottom <= out.top) out = PixelRect{};
  return out;
}

HRESULT ResampleImage(const DecodedImage& image, const ImageRect& placed, const PixelRect& needed,
                      PlacedImage& out) {
  out = PlacedImage{};
  const PixelRect area = PlacedPixels(placed, needed);
  if (image.width <= 0 || image.height <= 0 || area.right <= area.left) return S_OK;
  try {
    Taps columns;
    Taps rows;
    BuildTaps(image.width, placed.left, placed.right, area.left, area.right, columns);
    BuildTaps(image.height, placed.top, placed.bottom, area.top, area.bottom, rows);
    const auto width = static_cast<std::size_t>(area.right - area.left);
    const auto height = static_cast<std::size_t>(area.bottom - area.top);
    out.pixels.resize(width * height);
    out.left = area.left;
    out.top = area.top;
    out.width = static_cast<std::int32_t>(width);
    out.height = static_cast<std::int32_t>(height);

    // One row of vertical sums over the source columns the row's pixels read, four channels
    // (blue, green, red, alpha) each.
    const auto span = static_cast<std::size_t>(columns.highest - columns.lowest);
    std::vector<float> sums(span * 4);
    bool opaque = true;
    for (std::size_t j = 0; j < height; ++j) {
      std::fill(sums.begin(), sums.end(), 0.0f);
      const float* rowWeights = rows.weights.data() + rows.offset[j];
      for (std::int32_t t = 0; t < rows.count[j]; ++t) {
        const float w = rowWeights[t];
        // The row index is widened before the multiplication, so a large image cannot overflow 32
        // bits. Sums start at source column columns.lowest, not at column 0.
        const std::uint32_t* src = image.argb.data() +
                                   static_cast<std::size_t>(rows.first[j] + t) * image.width +
                                   columns.lowest;
        float* sum = sums.data();
        for (std::size_t c = 0; c < span; ++c, sum += 4) {
          const std::uint32_t p = src[c];
          const std::uint32_t a = p >> 24;
          if (a == 0) continue;
          sum[0] += w * static_cast<float>((p & 0xFF) * a);
          sum[1] += w * static_cast<float>(((p >> 8) & 0xFF) * a);
          sum[2] += w * static_cast<float>(((p >> 16) & 0xFF) * a);
          // Alpha is multiplied by 255 to share the colours' scale: an opaque white pixel adds
          // 65025 times w to all four sums.
          sum[3] += w * static_cast<float>(a * 255);
        }
      }
      IntermediatePixel* target = out.pixels.data() + j * width;
      for (std::size_t i = 0; i < width; ++i) {
        const float* colWeights = columns.weights.data() + columns.offset[i];
        const float* sum =
            sums.data() + static_cast<std::size_t>(columns.first[i] - columns.lowest) * 4;
        float b = 0, g = 0, r = 0, a = 0;
        for (std::int32_t t = 0; t < columns.count[i]; ++t, sum += 4) {
          const float w = colWeights[t];
          b += w * sum[0];
          g += w * sum[1];
          r += w * sum[2];
          a += w * sum[3];
        }
        // Alpha is converted first because it caps the three colours.
        const std::uint16_t alpha = ToScale(a, kFullScale);
        target[i] =
            IntermediatePixel{ToScale(b, alpha), ToScale(g, alpha), ToScale(r, alpha), alpha};
        // One partly covered edge pixel is enough to make the whole copy not opaque.
        opaque = opaque && alpha == kFullScale;
      }
    }
    out.opaque = opaque;
    return S_OK;
  } catch (const std::bad_alloc&) {
    // The size may already be set and the pixels half made when an allocation fails, so all of it
    // is dropped.
    out = PlacedImage{};
    return E_OUTOFMEMORY;
  }
}

}  // namespace trelm::engine
