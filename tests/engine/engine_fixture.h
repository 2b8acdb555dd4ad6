// Shared pieces of the engine tests: a canvas with guard pixels on both sides (so that a write
// outside the buffer shows), the engine's calls with the arguments the system passes, and
// region files carrying an "Engine Storage".
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/reference_engine_registration.h"
#include "platform/com_ptr.h"
#include "platform/com_types.h"
#include "render/engine/render_engine.h"
#include "render/pixel_formats.h"
#include "tests/engine/image_encoding.h"
#include "tools/writer/record_builder.h"

namespace trelm::enginetest {

inline constexpr IntermediatePixel kGuard{0x1234, 0x5678, 0x1357, 0x2468};

class GuardedCanvas {
 public:
  static constexpr std::size_t kGuardPixels = 64;

  GuardedCanvas(std::int32_t width, std::int32_t height)
      : m_width(width),
        m_height(height),
        m_storage(static_cast<std::size_t>(width) * height + 2 * kGuardPixels, kGuard) {
    for (std::size_t i = 0; i < Count(); ++i) Pixels()[i] = IntermediatePixel{0, 0, 0, 0};
  }

  IntermediatePixel* Pixels() { return m_storage.data() + kGuardPixels; }
  BYTE* Buffer() { return reinterpret_cast<BYTE*>(Pixels()); }
  std::size_t Count() const { return static_cast<std::size_t>(m_width) * m_height; }
  LONG PixelCount() const { return static_cast<LONG>(Count()); }
  LONG ByteCount() const { return static_cast<LONG>(Count() * 8); }
  RECT* Draw() {
    m_draw = RECT{0, 0, m_width, m_height};
    return &m_draw;
  }
  std::int32_t width() const { return m_width; }
  std::int32_t height() const { return m_height; }

  const IntermediatePixel& At(std::int32_t x, std::int32_t y) const {
    return m_storage[kGuardPixels + static_cast<std::size_t>(y) * m_width + x];
  }
  IntermediatePixel& At(std::int32_t x, std::int32_t y) {
    return m_storage[kGuardPixels + static_cast<std::size_t>(y) * m_width + x];
  }
  double Alpha(std::int32_t x, std::int32_t y) const { return At(x, y).alpha / 32767.0; }

  bool GuardsIntact() const {
    for (std::size_t i = 0; i < kGuardPixels; ++i) {
      for (const IntermediatePixel& p : {m_storage[i], m_storage[m_storage.size() - 1 - i]}) {
        if (p.c0 != kGuard.c0 || p.c1 != kGuard.c1 || p.c2 != kGuard.c2 ||
            p.alpha != kGuard.alpha) {
          return false;
        }
      }
    }
    return true;
  }

  // The sum of all alpha values in units of full pixels, and its centroid.
  double AlphaArea() const;
  void AlphaCentroid(double& x, double& y) const;
  // Channels within 0..alpha and alpha within 0..0x7FFF at every pixel.
  bool Premultiplied() const;
  bool Empty() const;

 private:
  std::int32_t m_width;
  std::int32_t m_height;
  std::vector<IntermediatePixel> m_storage;
  RECT m_draw{};
};

ComPtr<IRenderEngine> NewEngine();

using engine::ReferenceEngineRegistration;

HRESULT DrawShape(IRenderEngine* engine, LONG type, RECT rect, LONG drawId, GuardedCanvas& canvas);

// "Engine Stream" bytes: the container with the signature, then `records`.
std::vector<std::uint8_t> EngineStream(const writer::RecordBuilder& records);

// A compound file holding "Engine Storage/Engine Stream" with `stream` (no region streams).
void WriteEngineFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& stream);

// A new engine that has read `records` (in the stream's container) from a region file written
// at `path`; the test fails when SetRegionFile does.
ComPtr<IRenderEngine> EngineReading(const std::filesystem::path& path,
                                    const writer::RecordBuilder& records);

// Records of the format, for building streams.
writer::RecordBuilder ShapeStyleRecord(std::int32_t drawId, std::uint32_t fill,
                                       std::uint32_t stroke, std::int32_t strokeWidth,
                                       std::int32_t cornerRadius, std::int32_t lineThickness);
// A gradient (7105): `geometry` x0, y0, x1, y1, radius and stops {position, colour}, fractions in
// 1/65536.
struct StopRecord {
  std::int32_t position;
  std::uint32_t argb;
};
writer::RecordBuilder GradientRecord(std::int32_t drawId, std::int32_t part, std::int32_t kind,
                                     std::int32_t spread, std::array<std::int32_t, 5> geometry,
                                     const std::vector<StopRecord>& stops);
// An image fill (7106): alignments in 1/65536, `file` as UTF-8 bytes.
writer::RecordBuilder ImageFillRecord(std::int32_t drawId, std::int32_t source,
                                      std::int32_t textStyle, std::int32_t fit, std::int32_t alignX,
                                      std::int32_t alignY, std::string_view file);
writer::RecordBuilder EffectRecord(std::int32_t dx, std::int32_t dy, std::int32_t blur,
                                   std::uint32_t colour, std::int32_t opacity);

std::string Utf8(const std::filesystem::path& path);

}  // namespace trelm::enginetest
