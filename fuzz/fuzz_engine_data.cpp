// Fuzz target fuzz-engine-data: bytes as the reference engine's "Engine Stream". The engine's
// reader takes them or refuses them whole; a stream it takes is drawn: every shape kind and
// vector list with the ids the stream holds, the texts of the text styles that images are named
// by, and the effect layer, into a canvas with guard pixels around it. The JSON description's
// unpacking must pack back to the very same bytes whenever it gives a form at all.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/engine_data.h"
#include "engine/reference_engine.h"
#include "fuzz/fuzz_check.h"
#include "platform/bstr.h"
#include "platform/com_ptr.h"
#include "tests/hardening/temp_file.h"
#include "tools/writer/compound_file_writer.h"
#include "tools/writer/engine_json.h"

namespace {

constexpr std::int32_t kWidth = 48;
constexpr std::int32_t kHeight = 40;
constexpr std::size_t kGuard = 16;
constexpr IntermediatePixel kGuardPixel{0x1234, 0x2345, 0x3456, 0x4567};
constexpr std::size_t kMaxIds = 6;

std::int32_t Le32(const std::uint8_t* p) {
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
      static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}

// The first value of every record inside the container (a drawId, vectorId or styleId), at most
// kMaxIds of them, each once.
std::vector<std::int32_t> IdsOf(const std::uint8_t* data, std::size_t size) {
  std::vector<std::int32_t> ids;
  if (size < 8) return ids;
  std::size_t at = 8;
  while (at + 12 <= size && ids.size() < kMaxIds) {
    const std::int32_t length = Le32(data + at + 4);
    if (length < 4 || static_cast<std::size_t>(length) > size - at - 8) break;
    const std::int32_t id = Le32(data + at + 8);
    bool known = false;
    for (const std::int32_t seen : ids) known = known || seen == id;
    if (!known) ids.push_back(id);
    at += 8 + static_cast<std::size_t>(length);
  }
  return ids;
}

bool Premultiplied(const std::vector<IntermediatePixel>& pixels) {
  for (std::size_t i = kGuard; i < pixels.size() - kGuard; ++i) {
    const IntermediatePixel& p = pixels[i];
    if (p.alpha > 0x7FFF || p.c0 > p.alpha || p.c1 > p.alpha || p.c2 > p.alpha) return false;
  }
  return true;
}

bool GuardsIntact(const std::vector<IntermediatePixel>& pixels) {
  for (std::size_t i = 0; i < kGuard; ++i) {
    for (const IntermediatePixel& p : {pixels[i], pixels[pixels.size() - 1 - i]}) {
      if (p.c0 != kGuardPixel.c0 || p.c1 != kGuardPixel.c1 || p.c2 != kGuardPixel.c2 ||
          p.alpha != kGuardPixel.alpha) {
        return false;
      }
    }
  }
  return true;
}

void Draw(IRenderEngine* engine, const std::vector<std::int32_t>& ids) {
  std::vector<IntermediatePixel> pixels(static_cast<std::size_t>(kWidth) * kHeight + 2 * kGuard,
                                        kGuardPixel);
  for (std::size_t i = kGuard; i < pixels.size() - kGuard; ++i) pixels[i] = {0, 0, 0, 0};
  BYTE* buffer = reinterpret_cast<BYTE*>(pixels.data() + kGuard);
  const LONG count = kWidth * kHeight;
  RECT draw{0, 0, kWidth, kHeight};
  // Rectangles inside, across the edges, and of one pixel.
  RECT rects[] = {{4, 3, 40, 30}, {-10, 20, 30, 60}, {7, 7, 8, 8}};
  trelm::Bstr name(SysAllocString(OLESTR("photo.png")));
  for (const std::int32_t id : ids) {
    // A page drawn with the id as its text style, naming a file, as a photo's text box does.
    RECT box{0, 0, kWidth, 10};
    engine->SetTextWidth(kWidth);
    engine->SetTextValue3204(0);
    engine->SetTextValue3205(id);
    engine->SetTextValue3206(0);
    engine->SetText(name.get(), 12, 0x00FFFFFF);
    engine->RenderText(&draw, &box, &draw, buffer, count * 8);
    engine->EndText();
    for (RECT& rect : rects) {
      for (LONG type = 2; type <= 9; ++type) {
        FUZZ_CHECK(SUCCEEDED(engine->RenderShape(type, &draw, &rect, &draw, id, buffer, count)));
      }
      for (const std::int32_t other : ids) {
        FUZZ_CHECK(
            SUCCEEDED(engine->RenderVectorList(&draw, &rect, &draw, id, other, buffer, count)));
      }
    }
  }
  trelm::Bstr effect(SysAllocString(OLESTR("")));
  FUZZ_CHECK(SUCCEEDED(engine->RenderEffectLayer(&draw, buffer, count * 8, effect.get(), 2)));
  FUZZ_CHECK(GuardsIntact(pixels));
  FUZZ_CHECK(Premultiplied(pixels));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  trelm::engine::EngineData parsed;
  const HRESULT hr = parsed.Parse(data, size);
  FUZZ_CHECK(hr == S_OK || hr == E_FAIL);

  if (const auto form = trelm::writer::UnpackEngine(bytes)) {
    FUZZ_CHECK(trelm::writer::PackEngine(*form, "engine") == bytes);
  }
  if (hr != S_OK) return 0;

  static trelm::hardening::TempFile file("fuzz-engine-data");
  trelm::writer::CompoundFileWriter writer;
  writer.AddStream(std::string_view("Engine Storage/Engine Stream"), bytes);
  if (!file.Write(writer.Serialize())) {
    std::fprintf(stderr, "fuzz-engine-data: cannot write %s\n", file.path().c_str());
    std::abort();
  }
  trelm::ComPtr<IRenderEngine> engine;
  engine.Attach(trelm::engine::CreateReferenceEngine());
  FUZZ_CHECK(engine);
  trelm::Bstr path(SysAllocString(file.widePath()));
  FUZZ_CHECK(engine->SetRegionFile(path.get()) == S_OK);
  Draw(engine.Get(), IdsOf(data, size));
  return 0;
}
