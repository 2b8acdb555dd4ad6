/*
 * Turns a shape type, a rectangle and a style into vector outlines. BuildShape handles types 8 and
 * 9 as filled bars and returns early; the others choose a box, an outline kind and a radius, which
 * AddOutline draws into the fill and, for a visible outline, again into the stroke. ShapeBox
 * applies the same square rule as BuildShape, so the type tests in both must stay in step.
 */
#include "engine/shapes.h"

#include <algorithm>

namespace trelm::engine {
namespace {

struct Box {
  double left;
  double top;
  double right;
  double bottom;
  double width() const { return right - left; }
  double height() const { return bottom - top; }
};

// A 100 by 60 box at the origin gives side 60, left 20 and top 0, so (20, 0, 80, 60).
Box CentredSquare(const Box& box) {
  const double side = std::min(box.width(), box.height());
  const double left = box.left + (box.width() - side) / 2;
  const double top = box.top + (box.height() - side) / 2;
  return Box{left, top, left + side, top + side};
}

double CornerRadius(const Box& box, const ShapeStyle& style) {
  // A negative radius selects a quarter of the shorter side; otherwise the value is in 64ths of a
  // pixel, so 640 gives 10.
  if (style.cornerRadius < 0) return std::min(box.width(), box.height()) / 4;
  return style.cornerRadius / 64.0;
}

enum class Outline { RoundedRect, Ellipse };

void AddOutline(Path& path, Outline outline, const Box& box, double radius) {
  if (outline == Outline::Ellipse) {
    path.AddEllipse((box.left + box.right) / 2, (box.top + box.bottom) / 2, box.width() / 2,
                    box.height() / 2);
  } else {
    path.AddRoundedRect(box.left, box.top, box.right, box.bottom, radius);
  }
}

}  // namespace

ImageRect ShapeBox(std::int32_t type, double left, double top, double right, double bottom) {
  Box box{left, top, right, bottom};
  if ((type == 4 || type == 5 || type == 7) && box.width() > 0 && box.height() > 0) {
    box = CentredSquare(box);
  }
  return ImageRect{box.left, box.top, box.right, box.bottom};
}

bool BuildShape(std::int32_t type, double left, double top, double right, double bottom,
                const ShapeStyle& style, bool outlined, Path& fill, Path& stroke) {
  fill.Clear();
  stroke.Clear();
  if (type < kFirstShapeType || type > kLastShapeType) return false;
  const Box box{left, top, right, bottom};
  // Written as a negation so that a NaN extent also counts as empty.
  if (!(box.width() > 0) || !(box.height() > 0)) return true;  // empty: nothing to draw

  if (type == 8 || type == 9) {
    const double half = style.lineThickness / 64.0 / 2;
    if (type == 8) {
      const double centre = (box.top + box.bottom) / 2;
      fill.AddRoundedRect(box.left, centre - half, box.right, centre + half, 0);
    } else {
      const double centre = (box.left + box.right) / 2;
      fill.AddRoundedRect(centre - half, box.top, centre + half, box.bottom, 0);
    }
    return true;
  }

  Box shape = box;
  if (type == 4 || type == 5 || type == 7) shape = CentredSquare(box);
  const Outline outline = (type == 6 || type == 7) ? Outline::Ellipse : Outline::RoundedRect;
  const double radius = (type == 3 || type == 5) ? CornerRadius(shape, style) : 0;
  AddOutline(fill, outline, shape, radius);

  const double width = style.strokeWidth / 64.0;
  if (outlined && width > 0) {
    AddOutline(stroke, outline, shape, radius);
    const Box inner{shape.left + width, shape.top + width, shape.right - width,
                    shape.bottom - width};
    // The second contour makes the hole; a stroke that reaches the middle leaves the ring solid.
    if (inner.width() > 0 && inner.height() > 0) {
      // Radius 15 with width 4 gives 11 inside, which keeps the band even around the corners.
      AddOutline(stroke, outline, inner, std::max(0.0, radius - width));
    }
  }
  return true;
}

}  // namespace trelm::engine
