// The eight shape kinds (types 2 to 9) as paths in canvas pixels, from the object's rectangle
// and its style. engine/README.md describes each kind's geometry.
#pragma once

#include <cstdint>

#include "engine/engine_data.h"
#include "engine/image/image_placement.h"
#include "engine/raster/path.h"

namespace trelm::engine {

inline constexpr std::int32_t kFirstShapeType = 2;
inline constexpr std::int32_t kLastShapeType = 9;

// The shape's fill outline into `fill` and, when `outlined` and the style's outline has a width,
// the ring of the outline (to be filled even-odd) into `stroke`. Both are cleared first. False
// for a type that is no shape kind.
// `left`, `top`, `right`, `bottom`: the object's rectangle in canvas pixels.
bool BuildShape(std::int32_t type, double left, double top, double right, double bottom,
                const ShapeStyle& style, bool outlined, Path& fill, Path& stroke);

// The box that a shape's gradients and images are laid out in: the largest centred square for
// the square kinds (4, 5, 7), so that a round headshot is centred and undistorted, and the
// object's rectangle for the others.
ImageRect ShapeBox(std::int32_t type, double left, double top, double right, double bottom);

}  // namespace trelm::engine
