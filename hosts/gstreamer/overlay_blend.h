// Blending the cached layer over a video frame: only the spans of each row that the graphic
// covers are touched; opaque spans at full opacity are copies.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hosts/gstreamer/region_layer.h"

namespace trelm::gst {

// Blends `layer` (premultiplied, in the frame's byte order, of the frame's size) over the frame's
// pixels, scaled by `opacity` (0 to 255): every byte becomes o + d x (255 - a) / 255, where o is
// the layer's byte and a its alpha, both scaled by the opacity first.
void BlendLayer(const LayerImage& layer, int alphaByte, std::uint8_t* frame, std::size_t stride,
                std::uint32_t opacity);

}  // namespace trelm::gst
