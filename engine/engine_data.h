// The reference engine's own data, read from the region file's "Engine Storage" at SetRegionFile
// and kept unchanged until the engine is released: shape styles by drawId (with their gradients
// and image fills), vector lists by vectorId, text styles by the first value of a paragraph's
// triple3205, and the effect parameters. engine/README.md documents the stream format and every
// value's meaning.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/image/image_placement.h"
#include "platform/com_types.h"
#include "platform/wide_string.h"

namespace trelm::engine {

// Lengths are in 1/64 pixel unless a field says otherwise.
struct ShapeStyle {
  std::int32_t drawId = 0;
  std::uint32_t fillArgb = 0;       // 0xAARRGGBB, AA the opacity; 0 fills nothing
  std::uint32_t strokeArgb = 0;     // 0: no stroke
  std::int32_t strokeWidth = 0;     // drawn inside the shape's outline
  std::int32_t cornerRadius = -1;   // rounded kinds; -1: a quarter of the shorter side
  std::int32_t lineThickness = 64;  // kinds 8 and 9
};

// Which paint of a shape style a gradient replaces.
enum class PaintPart : std::int32_t { Fill = 0, Outline = 1 };

enum class GradientKind : std::int32_t { Linear = 0, Radial = 1 };

// What a gradient does beyond its first and last stop.
enum class GradientSpread : std::int32_t { Pad = 0, Repeat = 1, Reflect = 2 };

inline constexpr std::size_t kMaxGradientStops = 16;

struct GradientStop {
  double position = 0;     // 0 to 1, never below the stop before
  std::uint32_t argb = 0;  // 0xAARRGGBB, straight alpha
};

// A gradient in the shape's box: (0, 0) is the box's top left corner, (1, 1) its bottom right,
// so it stretches with the box. Linear: along the line from (x0, y0) to (x1, y1). Radial: from
// the focus (x1, y1) out to the circle around (x0, y0) of `radius` (an ellipse in a box that is
// not square).
struct Gradient {
  std::int32_t drawId = 0;
  PaintPart part = PaintPart::Fill;
  GradientKind kind = GradientKind::Linear;
  GradientSpread spread = GradientSpread::Pad;
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;
  double radius = 0;
  std::array<GradientStop, kMaxGradientStops> stops{};
  std::size_t stopCount = 0;  // 1 to kMaxGradientStops
};

enum class ImageSource : std::int32_t {
  File = 0,       // a file name of the style
  TextStyle = 1,  // the current text of the page drawn with a text style
};

// A shape style's image: drawn in the shape, in place of its fill colour, which stays the
// fallback when there is no image to draw.
struct ImageFill {
  std::int32_t drawId = 0;
  ImageSource source = ImageSource::File;
  std::int32_t textStyleId = 0;  // ImageSource::TextStyle
  WideString file;               // ImageSource::File: the file's name, relative or absolute
  ImageFit fit = ImageFit::Cover;
  double alignX = 0.5;  // 0 left, 0.5 centre, 1 right
  double alignY = 0.5;  // 0 top, 0.5 middle, 1 bottom
};

enum class FillRule : std::int32_t { NonZero = 0, EvenOdd = 1 };

enum class PathVerb : std::uint8_t { Move = 0, Line = 1, Quadratic = 2, Cubic = 3, Close = 4 };

struct PathPoint {
  float x = 0;
  float y = 0;
};

// A filled path in view-box coordinates: (0, 0) is the object rectangle's top left corner,
// (viewWidth, viewHeight) its bottom right. `points` holds each verb's points in order (Move and
// Line one, Quadratic two, Cubic three, Close none).
struct VectorList {
  std::int32_t vectorId = 0;
  std::uint32_t fillArgb = 0;  // 0: the fill that drawId gives
  FillRule rule = FillRule::NonZero;
  std::int32_t viewWidth = 1;
  std::int32_t viewHeight = 1;
  std::vector<PathVerb> verbs;
  std::vector<PathPoint> points;
};

// The base direction of a text style's paragraphs (flags bits 2 and 3 of its 7103 record).
enum class TextStyleDirection : std::int32_t { kAuto = 0, kLeftToRight = 1, kRightToLeft = 2 };

struct TextStyle {
  std::int32_t styleId = 0;
  std::string family;  // UTF-8 font family name for the font matcher; empty: the default family
  bool bold = false;
  bool italic = false;
  std::int32_t lineSpacingPercent = 100;  // of the font's line height
  TextStyleDirection direction = TextStyleDirection::kAuto;
  std::uint32_t shadowArgb = 0;  // 0: no text shadow
  std::int32_t shadowDx = 0;     // 1/64 pixel
  std::int32_t shadowDy = 0;
};

struct EffectParameters {
  std::int32_t shadowDx = 6;    // whole pixels, positive to the right
  std::int32_t shadowDy = 6;    // whole pixels, positive downwards
  std::int32_t blurRadius = 4;  // whole pixels, 0 to 64
  std::uint32_t shadowArgb = 0xB0000000;
  std::uint32_t overlayOpacity = 255;  // 0..255, scaled by the mode's strength step
};

class EngineData {
 public:
  // Parses the bytes of "Engine Stream". On failure the data is left empty (defaults) and the
  // result names the fault: E_FAIL for a malformed stream, E_OUTOFMEMORY.
  HRESULT Parse(const std::uint8_t* bytes, std::size_t size);
  void Clear();

  const ShapeStyle* FindShapeStyle(std::int32_t drawId) const;
  const Gradient* FindGradient(std::int32_t drawId, PaintPart part) const;
  const ImageFill* FindImageFill(std::int32_t drawId) const;
  // The text style ids that image fills take their file names from, sorted, each once.
  const std::vector<std::int32_t>& ImageTextStyles() const { return m_imageTextStyles; }
  const VectorList* FindVectorList(std::int32_t vectorId) const;
  const TextStyle* FindTextStyle(std::int32_t id) const;
  const EffectParameters& effect() const { return m_effect; }
  std::vector<std::int32_t> TextStyleIds() const;

 private:
  std::vector<ShapeStyle> m_shapes;   // sorted by drawId, unique
  std::vector<Gradient> m_gradients;  // sorted by drawId and part, unique
  std::vector<ImageFill> m_images;    // sorted by drawId, unique
  std::vector<std::int32_t> m_imageTextStyles;
  std::vector<VectorList> m_vectors;    // sorted by vectorId, unique
  std::vector<TextStyle> m_textStyles;  // sorted by styleId, unique
  EffectParameters m_effect;
};

}  // namespace trelm::engine
