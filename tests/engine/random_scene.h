// The random scenes of the engine's exact-output tests: an engine stream of shape styles, vector
// lists and an effect, and the element calls drawn with them, from one seed. The same seed gives
// the same scene on every platform.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/bstr.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/temp_files.h"

namespace trelm::enginetest {

using writer::RecordBuilder;

// The scene's random numbers: mt19937 is the same sequence everywhere; the distributions of the
// standard library are not, so values are taken from it directly.
class Dice {
 public:
  explicit Dice(std::uint32_t seed) : m_random(seed) {}
  std::uint32_t Bits() { return static_cast<std::uint32_t>(m_random()); }
  // A value in [low, high].
  std::int32_t In(std::int32_t low, std::int32_t high) {
    return low + static_cast<std::int32_t>(Bits() % static_cast<std::uint32_t>(high - low + 1));
  }
  bool OneIn(std::uint32_t n) { return Bits() % n == 0; }
  // A colour, often opaque or nearly so, sometimes invisible.
  std::uint32_t Colour() {
    const std::uint32_t rgb = Bits() & 0xFFFFFF;
    switch (Bits() % 5) {
      case 0:
        return 0xFF000000u | rgb;
      case 1:
        return (Bits() % 3 == 0 ? 0u : 0xF0000000u) | rgb;
      default:
        return (Bits() << 24) | rgb;
    }
  }

 private:
  std::mt19937 m_random;
};

inline RecordBuilder RandomVectorList(Dice& dice, std::int32_t id) {
  RecordBuilder payload;
  payload.I32(id).U32(dice.OneIn(3) ? 0u : dice.Colour()).I32(dice.In(0, 1)).I32(100).I32(100);
  const std::int32_t subpaths = dice.In(1, 3);
  for (std::int32_t s = 0; s < subpaths; ++s) {
    payload.I32(0).I32(dice.In(-20, 120)).I32(dice.In(-20, 120));
    const std::int32_t verbs = dice.In(2, 7);
    for (std::int32_t v = 0; v < verbs; ++v) {
      const std::int32_t verb = dice.In(1, 3);
      payload.I32(verb);
      for (std::int32_t point = 0; point < verb; ++point) {
        payload.I32(dice.In(-20, 120)).I32(dice.In(-20, 120));
      }
    }
    payload.I32(4);
  }
  return RecordBuilder().Record(7102, payload);
}

inline std::vector<std::uint8_t> RandomEngineStream(Dice& dice) {
  RecordBuilder records;
  // One value per statement: the order in which a call's arguments are evaluated differs
  // between compilers.
  for (std::int32_t id = 1; id <= 8; ++id) {
    const std::uint32_t stroke = dice.OneIn(2) ? dice.Colour() : 0;
    const std::uint32_t fill = dice.OneIn(6) ? 0 : dice.Colour();
    const std::int32_t strokeWidth = dice.In(0, 64 * 12);
    const std::int32_t cornerRadius = dice.OneIn(3) ? -1 : dice.In(0, 64 * 40);
    const std::int32_t lineThickness = dice.In(0, 64 * 8);
    records.Bytes(
        ShapeStyleRecord(id, fill, stroke, strokeWidth, cornerRadius, lineThickness).bytes());
  }
  for (std::int32_t id = 1; id <= 4; ++id) records.Bytes(RandomVectorList(dice, id).bytes());
  // Offsets beyond the blur's reach and the canvas, and radii up to the largest.
  const std::uint32_t shadow = dice.OneIn(2) ? (dice.Bits() << 24) : dice.Colour();
  const bool distant = dice.OneIn(3);
  const std::int32_t dx = distant ? dice.In(-60, 60) : dice.In(-15, 15);
  const std::int32_t dy = distant ? dice.In(-60, 60) : dice.In(-15, 15);
  const std::int32_t blur = dice.OneIn(4) ? dice.In(21, 64) : dice.In(0, 20);
  records.Bytes(EffectRecord(dx, dy, blur, shadow, 255).bytes());
  return EngineStream(records);
}

inline RECT RandomRect(Dice& dice, std::int32_t width, std::int32_t height) {
  return RECT{dice.In(-width / 4 - 2, width + 2), dice.In(-height / 4 - 2, height + 2),
              dice.In(-2, width + width / 4 + 2), dice.In(-2, height + height / 4 + 2)};
}

// A new engine that has read the scene's engine stream (the dice's first numbers), written to a
// region file in `dir`.
inline ComPtr<IRenderEngine> RandomSceneEngine(Dice& dice, std::uint32_t seed,
                                               const testsupport::TempDir& dir) {
  const std::filesystem::path file = dir.File("scene-" + std::to_string(seed) + ".rgn");
  WriteEngineFile(file, RandomEngineStream(dice));
  auto engine = NewEngine();
  const WideString wide = testsupport::ToWide(file);
  Bstr path(SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size())));
  EXPECT_EQ(engine->SetRegionFile(path.get()), S_OK);
  return engine;
}

// The effect mode the scene draws after its elements.
inline LONG RandomEffectMode(Dice& dice) {
  const LONG modes[] = {2, 4, 3, 2 + 16 * 2, 4 + 16 * 4, 4 + 16 * 1};
  return modes[dice.Bits() % 6];
}

// The scene's 40 shapes and vector lists, drawn into `canvas` (each call expected to succeed).
inline void DrawRandomElements(Dice& dice, IRenderEngine* engine, GuardedCanvas& canvas) {
  const std::int32_t width = canvas.width();
  const std::int32_t height = canvas.height();
  for (int i = 0; i < 40; ++i) {
    RECT rect = RandomRect(dice, width, height);
    RECT clip = RandomRect(dice, width, height);
    RECT* clipArgument = dice.OneIn(3) ? &clip : nullptr;
    const LONG drawId = dice.OneIn(4) ? static_cast<LONG>(dice.Colour()) : dice.In(1, 8);
    if (dice.OneIn(4)) {
      EXPECT_EQ(engine->RenderVectorList(canvas.Draw(), &rect, clipArgument, dice.In(1, 4), drawId,
                                         canvas.Buffer(), canvas.PixelCount()),
                S_OK);
    } else {
      EXPECT_EQ(engine->RenderShape(dice.In(2, 9), canvas.Draw(), &rect, clipArgument, drawId,
                                    canvas.Buffer(), canvas.PixelCount()),
                S_OK);
    }
  }
}

}  // namespace trelm::enginetest
