/*
 * Composites a cached premultiplied layer onto a video frame in place. BlendLayer walks the rows
 * and their spans and picks one of three ways for a span: a faded blend, a plain copy or a blend
 * by the pixel's alpha. Pixels outside the spans are neither read nor written.
 */
#include "hosts/gstreamer/overlay_blend.h"

#include <cstring>

namespace trelm::gst {
namespace {

// x / 255, rounded, for x up to 255 x 255.
inline std::uint32_t Div255(std::uint32_t x) {
  // The inner shift corrects for dividing by 256 instead of 255: 65025 gives (65153 + 254) >> 8 =
  // 255.
  return (x + 128 + ((x + 128) >> 8)) >> 8;
}

void BlendSpan(const std::uint8_t* o, std::uint8_t* d, std::int32_t count, int alphaByte) {
  for (std::int32_t i = 0; i < count; ++i, o += 4, d += 4) {
    const std::uint32_t keep = 255u - o[alphaByte];
    // The sum fits a byte because a premultiplied byte is at most its alpha: o 100, alpha 128 and
    // d 200 give 100 + 100 = 200.
    d[0] = static_cast<std::uint8_t>(o[0] + Div255(d[0] * keep));
    d[1] = static_cast<std::uint8_t>(o[1] + Div255(d[1] * keep));
    d[2] = static_cast<std::uint8_t>(o[2] + Div255(d[2] * keep));
    d[3] = static_cast<std::uint8_t>(o[3] + Div255(d[3] * keep));
  }
}

void BlendSpanFaded(const std::uint8_t* o, std::uint8_t* d, std::int32_t count, int alphaByte,
                    std::uint32_t opacity) {
  for (std::int32_t i = 0; i < count; ++i, o += 4, d += 4) {
    // Alpha fades with the colours: 255 at opacity 128 becomes 128, so 127/255 of the frame stays.
    const std::uint32_t keep = 255u - Div255(o[alphaByte] * opacity);
    for (int k = 0; k < 4; ++k) {
      d[k] = static_cast<std::uint8_t>(Div255(o[k] * opacity) + Div255(d[k] * keep));
    }
  }
}

}  // namespace

void BlendLayer(const LayerImage& layer, int alphaByte, std::uint8_t* frame, std::size_t stride,
                std::uint32_t opacity) {
  if (opacity == 0) return;
  for (std::int32_t y = 0; y < layer.height; ++y) {
    const std::uint8_t* source = layer.pixels.data() + static_cast<std::size_t>(y) *
                                                           static_cast<std::size_t>(layer.width) *
                                                           4;
    std::uint8_t* row = frame + static_cast<std::size_t>(y) * stride;
    for (const Span& span : layer.spans[static_cast<std::size_t>(y)]) {
      const std::uint8_t* o = source + static_cast<std::size_t>(span.begin) * 4;
      std::uint8_t* d = row + static_cast<std::size_t>(span.begin) * 4;
      const std::int32_t count = span.end - span.begin;
      if (opacity < 255) {
        BlendSpanFaded(o, d, count, alphaByte, opacity);
      } else if (span.opaque) {
        // At alpha 255 nothing of the frame is kept, so a copy gives the same bytes as BlendSpan.
        std::memcpy(d, o, static_cast<std::size_t>(count) * 4);
      } else {
        BlendSpan(o, d, count, alphaByte);
      }
    }
  }
}

}  // namespace trelm::gst
