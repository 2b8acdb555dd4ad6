/*
 * Measures what was drawn on a guarded canvas, and sets up engines for the tests that draw on it.
 * The record builders each return one complete record. EngineStream wraps such records in the
 * outer container, WriteEngineFile stores the result in a compound file, and EngineReading does
 * both before it gives the file's path to a new engine. DrawShape then renders into a canvas,
 * whose pixels the GuardedCanvas methods scan.
 */
#include "tests/engine/engine_fixture.h"

#include "engine/reference_engine.h"
#include "platform/bstr.h"
#include "tools/writer/compound_file_writer.h"

namespace trelm::enginetest {

double GuardedCanvas::AlphaArea() const {
  double sum = 0;
  for (std::int32_t y = 0; y < m_height; ++y) {
    for (std::int32_t x = 0; x < m_width; ++x) sum += Alpha(x, y);
  }
  return sum;
}

// Weights each pixel's centre by its alpha, so a single opaque pixel at (3, 2) gives (3.5, 2.5).
// The outputs double as running sums and must be two different variables.
void GuardedCanvas::AlphaCentroid(double& cx, double& cy) const {
  double sum = 0;
  cx = cy = 0;
  for (std::int32_t y = 0; y < m_height; ++y) {
    for (std::int32_t x = 0; x < m_width; ++x) {
      const double a = Alpha(x, y);
      sum += a;
      cx += a * (x + 0.5);
      cy += a * (y + 0.5);
    }
  }
  // With no alpha anywhere the centroid stays (0, 0) instead of becoming 0/0.
  if (sum > 0) {
    cx /= sum;
    cy /= sum;
  }
}

bool GuardedCanvas::Premultiplied() const {
  for (std::int32_t y = 0; y < m_height; ++y) {
    for (std::int32_t x = 0; x < m_width; ++x) {
      const IntermediatePixel& p = At(x, y);
      if (p.alpha > 0x7FFF || p.c0 > p.alpha || p.c1 > p.alpha || p.c2 > p.alpha) return false;
    }
  }
  return true;
}

bool GuardedCanvas::Empty() const {
  for (std::int32_t y = 0; y < m_height; ++y) {
    for (std::int32_t x = 0; x < m_width; ++x) {
      const IntermediatePixel& p = At(x, y);
      // Colour left behind under zero alpha also counts as content, which AlphaArea would miss.
      if (p.alpha || p.c0 || p.c1 || p.c2) return false;
    }
  }
  return true;
}

ComPtr<IRenderEngine> NewEngine() {
  ComPtr<IRenderEngine> engine;
  engine.Attach(trelm::engine::CreateReferenceEngine());
  return engine;
}

HRESULT DrawShape(IRenderEngine* engine, LONG type, RECT rect, LONG drawId, GuardedCanvas& canvas) {
  // Draw() refills the canvas's own RECT, so both arguments below point at the same full-canvas
  // rectangle. The size goes in pixels here, while RenderEffectLayer is given ByteCount().
  RECT* draw = canvas.Draw();
  return engine->RenderShape(type, draw, &rect, draw, drawId, canvas.Buffer(), canvas.PixelCount());
}

std::vector<std::uint8_t> EngineStream(const writer::RecordBuilder& records) {
  writer::RecordBuilder stream;
  stream.Begin(7000).Int(7001, 1).Bytes(records.bytes()).End();
  return stream.bytes();
}

void WriteEngineFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& stream) {
  writer::CompoundFileWriter file;
  file.AddStream(std::string_view("Engine Storage/Engine Stream"), stream);
  file.WriteFile(Utf8(path));
}

ComPtr<IRenderEngine> EngineReading(const std::filesystem::path& path,
                                    const writer::RecordBuilder& records) {
  WriteEngineFile(path, EngineStream(records));
  auto engine = NewEngine();
  const std::u16string wide = path.u16string();
  // The length counts UTF-16 units, not bytes, and leaves out the terminator, which
  // SysAllocStringLen adds itself.
  Bstr bstr(SysAllocStringLen(reinterpret_cast<const OLECHAR*>(wide.data()),
                              static_cast<UINT>(wide.size())));
  // A failed load is recorded without stopping the test, so the caller still gets the engine.
  EXPECT_EQ(engine->SetRegionFile(bstr.get()), S_OK);
  return engine;
}

writer::RecordBuilder ShapeStyleRecord(std::int32_t drawId, std::uint32_t fill,
                                       std::uint32_t stroke, std::int32_t strokeWidth,
                                       std::int32_t cornerRadius, std::int32_t lineThickness) {
  writer::RecordBuilder payload;
  payload.I32(drawId).U32(fill).U32(stroke).I32(strokeWidth).I32(cornerRadius).I32(lineThickness);
  return writer::RecordBuilder().Record(7101, payload);
}

writer::RecordBuilder GradientRecord(std::int32_t drawId, std::int32_t part, std::int32_t kind,
                                     std::int32_t spread, std::array<std::int32_t, 5> geometry,
                                     const std::vector<StopRecord>& stops) {
  writer::RecordBuilder payload;
  payload.I32(drawId).I32(part).I32(kind).I32(spread);
  for (const std::int32_t v : geometry) payload.I32(v);
  // The count precedes the stops and comes from the vector, so the two agree. Two stops make 4 + 5
  // + 1 + 4 = 14 values.
  payload.I32(static_cast<std::int32_t>(stops.size()));
  for (const StopRecord& stop : stops) payload.I32(stop.position).U32(stop.argb);
  return writer::RecordBuilder().Record(7105, payload);
}

writer::RecordBuilder ImageFillRecord(std::int32_t drawId, std::int32_t source,
                                      std::int32_t textStyle, std::int32_t fit, std::int32_t alignX,
                                      std::int32_t alignY, std::string_view file) {
  writer::RecordBuilder payload;
  payload.I32(drawId).I32(source).I32(textStyle).I32(fit).I32(alignX).I32(alignY);
  // The length is in bytes, not characters: "é.png" in UTF-8 gives 6.
  payload.I32(static_cast<std::int32_t>(file.size())).Ansi(std::string(file));
  return writer::RecordBuilder().Record(7106, payload);
}

// Unlike the other records built here, this one carries no draw id.
writer::RecordBuilder EffectRecord(std::int32_t dx, std::int32_t dy, std::int32_t blur,
                                   std::uint32_t colour, std::int32_t opacity) {
  writer::RecordBuilder payload;
  payload.I32(dx).I32(dy).I32(blur).U32(colour).I32(opacity);
  return writer::RecordBuilder().Record(7104, payload);
}

std::string Utf8(const std::filesystem::path& path) {
  // u8string() gives UTF-8 whatever the system's code page. In C++20 its char8_t string doesn't
  // convert to std::string, hence the copy by iterators.
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace trelm::enginetest
