// The reference engine's own data, read from the region file's "Engine Storage" at SetRegionFile
// and kept unchanged until the engine is released: shape styles by drawId, vector lists by
// vectorId, text styles by the first value of a paragraph's triple3205, and the effect
// parameters. engine/README.md documents the stream format and every value's meaning.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com_types.h"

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
  const VectorList* FindVectorList(std::int32_t vectorId) const;
  const TextStyle* FindTextStyle(std::int32_t id) const;
  const EffectParameters& effect() const { return m_effect; }
  std::vector<std::int32_t> TextStyleIds() const;

 private:
  std::vector<ShapeStyle> m_shapes;     // sorted by drawId, unique
  std::vector<VectorList> m_vectors;    // sorted by vectorId, unique
  std::vector<TextStyle> m_textStyles;  // sorted by styleId, unique
  EffectParameters m_effect;
};

}  // namespace trelm::engine
