// Fuzz target fuzz-engine-data: bytes as the reference engine's "Engine Stream". The engine's
// reader takes them or refuses them whole; a stream it takes is drawn: every shape kind and
// vector list with the ids the stream holds, the texts of the text styles that images are named
// by, and the effect layer, into a canvas with guard pixels around it. The region file lies in a
// folder of its own beside a PNG and a JPEG, so that image fills and the effect file find images
// to draw. The same draw is also made in bands, as the draw pipeline makes it, and with the
// kernels of another instruction set, and must give the same pixels; every pixel drawn lies in
// the touched area reported. The JSON description's unpacking must pack back to the very same
// bytes whenever it gives a form at all.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <unistd.h>

#include "engine/engine_data.h"
#include "engine/reference_engine.h"
#include "fuzz/fuzz_check.h"
#include "platform/bstr.h"
#include "platform/com_ptr.h"
#include "render/engine/banded_draw.h"
#include "render/engine/touched_area.h"
#include "tests/engine/engine_kernels.h"
#include "tests/engine/image_encoding.h"
#include "tools/writer/compound_file_writer.h"
#include "tools/writer/engine_json.h"

namespace {

namespace fs = std::filesystem;

constexpr std::int32_t kWidth = 48;
constexpr std::int32_t kHeight = 40;
constexpr std::size_t kGuard = 16;
constexpr IntermediatePixel kGuardPixel{0x1234, 0x2345, 0x3456, 0x4567};
constexpr std::size_t kMaxIds = 6;

// The effect modes drawn: a drop shadow (full and at 60 %), a glow and none are drawn in bands;
// the overlay and the shadow under an overlay are drawn whole.
constexpr LONG kModes[] = {2, 0x32, 4, 0, 3, 1};
// The band heights: from one row up to more than the canvas.
constexpr std::int32_t kBandRows[] = {1, 2, 3, 5, 8, 13, 64};

[[noreturn]] void Fail(const char* what, const fs::path& path) {
  std::fprintf(stderr, "fuzz-engine-data: cannot %s %s\n", what, path.string().c_str());
  std::abort();
}

void WriteFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) Fail("write", path);
}

std::basic_string<OLECHAR> Wide(const std::string& path) {
  // Temporary paths are ASCII here, so widening each byte gives the UTF-16 path.
  std::basic_string<OLECHAR> wide;
  for (const char c : path) wide.push_back(static_cast<OLECHAR>(static_cast<unsigned char>(c)));
  return wide;
}

// A folder of this process's own, in memory where there is /dev/shm, holding the region file and
// the images its styles may name: "photo.png" (a PNG with transparency, the name the drawn page
// gives) and "logo.png" (a JPEG, recognised by content), both small.
class Folder {
 public:
  Folder() {
    std::error_code ec;
    fs::path base =
        fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path(ec);
    m_path = base / ("trelm-fuzz-engine-data-" + std::to_string(static_cast<long>(getpid())));
    fs::create_directories(m_path, ec);
    if (ec) Fail("create", m_path);
    using namespace trelm::enginetest;
    WriteFile(m_path / "photo.png", EncodePng(9, 7, TestPicture(9, 7, true), PngKind::Rgba8));
    WriteFile(m_path / "logo.png", EncodeJpeg(16, 12, TestPicture(16, 12, false), {90}));
    region = m_path / "region.rgn";
    photo = m_path / "photo.png";
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(m_path, ec);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  fs::path region;
  fs::path photo;

 private:
  fs::path m_path;
};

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

// The stream's bytes must stay those the engine reads, so the mode and the band height of a
// draw come from a hash of them.
std::uint32_t HashOf(const std::uint8_t* data, std::size_t size) {
  std::uint32_t hash = 2166136261u;
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
  return hash;
}

bool Same(const IntermediatePixel& a, const IntermediatePixel& b) {
  return a.c0 == b.c0 && a.c1 == b.c1 && a.c2 == b.c2 && a.alpha == b.alpha;
}

bool Clear(const IntermediatePixel& p) {
  return Same(p, IntermediatePixel{0, 0, 0, 0});
}

// The canvas with kGuard guard pixels before and after it.
class GuardedCanvas {
 public:
  GuardedCanvas() : m_pixels(static_cast<std::size_t>(kWidth) * kHeight + 2 * kGuard, kGuardPixel) {
    for (std::size_t i = kGuard; i < m_pixels.size() - kGuard; ++i) m_pixels[i] = {0, 0, 0, 0};
  }
  BYTE* Buffer() { return reinterpret_cast<BYTE*>(m_pixels.data() + kGuard); }
  IntermediatePixel& At(std::int32_t x, std::int32_t y) {
    return m_pixels[kGuard + static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)];
  }
  bool GuardsIntact() const {
    for (std::size_t i = 0; i < kGuard; ++i) {
      if (!Same(m_pixels[i], kGuardPixel) ||
          !Same(m_pixels[m_pixels.size() - 1 - i], kGuardPixel)) {
        return false;
      }
    }
    return true;
  }
  bool Premultiplied() const {
    for (std::size_t i = kGuard; i < m_pixels.size() - kGuard; ++i) {
      const IntermediatePixel& p = m_pixels[i];
      if (p.alpha > 0x7FFF || p.c0 > p.alpha || p.c1 > p.alpha || p.c2 > p.alpha) return false;
    }
    return true;
  }

 private:
  std::vector<IntermediatePixel> m_pixels;
};

// Every pixel of rows [top, bottom) of the canvas that is not transparent black lies in the
// engine's touched area; `at` is the row of `canvas` that holds canvas row `top`.
bool InTouchedArea(IRenderEngineTouchedArea* touched, GuardedCanvas& canvas, std::int32_t at,
                   std::int32_t top, std::int32_t bottom) {
  RECT rects[kTouchedRectCapacity];
  LONG count = -1;
  if (touched->GetTouchedArea(kTouchedRectCapacity, rects, &count) != S_OK || count < 0 ||
      count > kTouchedRectCapacity) {
    return false;
  }
  for (std::int32_t y = top; y < bottom; ++y) {
    for (std::int32_t x = 0; x < kWidth; ++x) {
      if (Clear(canvas.At(x, y - top + at))) continue;
      bool inside = false;
      for (LONG i = 0; i < count && !inside; ++i) {
        inside =
            rects[i].left <= x && x < rects[i].right && rects[i].top <= y && y < rects[i].bottom;
      }
      if (!inside) return false;
    }
  }
  return true;
}

// The element calls of a draw: a page drawn with each id as its text style, naming a file, as a
// photo's text box does; every shape kind and vector list with each id, in rectangles inside,
// across the edges and of one pixel.
void DrawElements(IRenderEngine* engine, const std::vector<std::int32_t>& ids, BYTE* buffer) {
  const LONG count = kWidth * kHeight;
  RECT draw{0, 0, kWidth, kHeight};
  RECT rects[] = {{4, 3, 40, 30}, {-10, 20, 30, 60}, {7, 7, 8, 8}};
  trelm::Bstr name(SysAllocString(OLESTR("photo.png")));
  for (const std::int32_t id : ids) {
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
}

void DrawEffect(IRenderEngine* engine, BSTR effect, LONG mode, BYTE* buffer) {
  RECT draw{0, 0, kWidth, kHeight};
  FUZZ_CHECK(
      SUCCEEDED(engine->RenderEffectLayer(&draw, buffer, kWidth * kHeight * 8, effect, mode)));
}

// The draw as the pipeline makes it without bands; `canvas` receives it.
void DrawWhole(IRenderEngine* engine, const std::vector<std::int32_t>& ids, BSTR effect, LONG mode,
               GuardedCanvas& canvas) {
  trelm::ComPtr<IRenderEngineTouchedArea> touched;
  FUZZ_CHECK(SUCCEEDED(engine->QueryInterface(
      IID_IRenderEngineTouchedArea, reinterpret_cast<void**>(touched.ReleaseAndGetAddressOf()))));
  touched->BeginTouchedArea();
  DrawElements(engine, ids, canvas.Buffer());
  DrawEffect(engine, effect, mode, canvas.Buffer());
  FUZZ_CHECK(canvas.GuardsIntact());
  FUZZ_CHECK(canvas.Premultiplied());
  FUZZ_CHECK(InTouchedArea(touched.Get(), canvas, 0, 0, kHeight));
}

// The same draw in bands of `rows`, each drawn into the buffer's first rows (the rows a band
// keeps below itself are moved up there) or, `inPlace`, at its own rows of the buffer (they are
// in place), then copied out and cleared there, as the pipeline's pass clears them; `out`
// receives the bands.
void DrawInBands(IRenderEngine* engine, const std::vector<std::int32_t>& ids, BSTR effect,
                 LONG mode, std::int32_t rows, bool inPlace, GuardedCanvas& out) {
  trelm::ComPtr<IRenderEngineTouchedArea> touched;
  trelm::ComPtr<IRenderEngineBands> bands;
  FUZZ_CHECK(SUCCEEDED(engine->QueryInterface(
      IID_IRenderEngineTouchedArea, reinterpret_cast<void**>(touched.ReleaseAndGetAddressOf()))));
  FUZZ_CHECK(SUCCEEDED(engine->QueryInterface(
      IID_IRenderEngineBands, reinterpret_cast<void**>(bands.ReleaseAndGetAddressOf()))));
  touched->BeginTouchedArea();
  GuardedCanvas buffer;
  const bool recording = bands->BeginBands(mode) == S_OK;
  DrawElements(engine, ids, buffer.Buffer());
  const bool recorded = bands->EndElements() == S_OK;
  FUZZ_CHECK(recording || !recorded);
  DrawEffect(engine, effect, mode, buffer.Buffer());
  if (!recorded) {
    FUZZ_CHECK(buffer.GuardsIntact());
    FUZZ_CHECK(InTouchedArea(touched.Get(), buffer, 0, 0, kHeight));
    for (std::int32_t y = 0; y < kHeight; ++y) {
      for (std::int32_t x = 0; x < kWidth; ++x) out.At(x, y) = buffer.At(x, y);
    }
    FUZZ_CHECK(bands->EndBands() == S_OK);
    return;
  }
  LONG ahead = -1;
  FUZZ_CHECK(bands->RowsAhead(&ahead) == S_OK && ahead >= 0);
  for (std::int32_t top = 0; top < kHeight; top += rows) {
    const std::int32_t bottom = std::min(kHeight, top + rows);
    const std::int32_t at = inPlace ? top : 0;
    FUZZ_CHECK(SUCCEEDED(
        bands->DrawBand(top, bottom, buffer.Buffer() + sizeof(IntermediatePixel) * kWidth * at)));
    FUZZ_CHECK(buffer.GuardsIntact());
    FUZZ_CHECK(InTouchedArea(touched.Get(), buffer, at, top, bottom));
    for (std::int32_t y = top; y < bottom; ++y) {
      for (std::int32_t x = 0; x < kWidth; ++x) {
        out.At(x, y) = buffer.At(x, y - top + at);
        buffer.At(x, y - top + at) = {0, 0, 0, 0};
      }
    }
  }
  // The last band keeps no rows: the buffer is left clear.
  for (std::int32_t y = 0; y < kHeight; ++y) {
    for (std::int32_t x = 0; x < kWidth; ++x) FUZZ_CHECK(Clear(buffer.At(x, y)));
  }
  FUZZ_CHECK(bands->EndBands() == S_OK);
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

  static Folder folder;
  trelm::writer::CompoundFileWriter writer;
  writer.AddStream(std::string_view("Engine Storage/Engine Stream"), bytes);
  WriteFile(folder.region, writer.Serialize());
  trelm::Bstr path(SysAllocString(Wide(folder.region.string()).c_str()));
  trelm::ComPtr<IRenderEngine> engines[2];
  for (auto& engine : engines) {
    engine.Attach(trelm::engine::CreateReferenceEngine());
    FUZZ_CHECK(engine);
    FUZZ_CHECK(engine->SetRegionFile(path.get()) == S_OK);
  }

  // Two engines draw the same twice, each once whole and once in bands, so that the bands are
  // held to the whole draw both with nothing kept yet and with what the first draw left (the
  // texts that name images, decoded images, gradients kept from their second draw on); the
  // first banded draw hands each band the buffer's first rows, the second its own rows. Each
  // draw takes the composite, gradient and blur kernels of one instruction set (the plain C
  // ones among them), which must all give the same bytes.
  static const std::vector<std::pair<const char*, int>> masks =
      trelm::enginetest::EngineFeatureMasks();
  const std::vector<std::int32_t> ids = IdsOf(data, size);
  std::uint32_t hash = HashOf(data, size);
  auto choose = [&hash](std::size_t count) {
    const std::size_t chosen = hash % count;
    hash /= static_cast<std::uint32_t>(count);
    return chosen;
  };
  const LONG mode = kModes[choose(std::size(kModes))];
  trelm::Bstr effect(SysAllocString(Wide(folder.photo.string()).c_str()));
  for (int round = 0; round < 2; ++round) {
    const std::int32_t rows = kBandRows[choose(std::size(kBandRows))];
    GuardedCanvas whole;
    {
      const trelm::enginetest::ScopedEngineKernels kernels(masks[choose(masks.size())].second);
      DrawWhole(engines[round].Get(), ids, effect.get(), mode, whole);
    }
    GuardedCanvas banded;
    {
      const trelm::enginetest::ScopedEngineKernels kernels(masks[choose(masks.size())].second);
      DrawInBands(engines[1 - round].Get(), ids, effect.get(), mode, rows, round == 1, banded);
    }
    for (std::int32_t y = 0; y < kHeight; ++y) {
      for (std::int32_t x = 0; x < kWidth; ++x) FUZZ_CHECK(Same(banded.At(x, y), whole.At(x, y)));
    }
  }
  return 0;
}
