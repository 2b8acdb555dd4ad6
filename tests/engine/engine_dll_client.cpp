// Windows: a host of TrelmRegion.dll loading regions that only a real engine draws.
//   engine-dll-client REGION_DIR draws     TrelmEngine.dll is registered: the load succeeds and
//                                          the rectangle is drawn in the style's red
//   engine-dll-client REGION_DIR absent    no engine is registered: the load fails
//   engine-dll-client REGION_DIR text LOWER_THIRD_JSON
//                                          TrelmEngine.dll is registered: the lower-third example
//                                          draws its texts, white on the name plate and dark on
//                                          the title plate
//   engine-dll-client REGION_DIR images EXAMPLES_DIR
//                                          TrelmEngine.dll is registered: the examples' images
//                                          (examples/images) drawn and written as PNG and JPEG,
//                                          then the lower third with a photo shows its gradient
//                                          plate, the logo and the headshot, and another headshot
//                                          when its text box names another file
// Exit status 0 when what was expected happened.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "component/itrelmregionobj.h"
#include "engine/image/png_file.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/image_encoding.h"
#include "tools/writer/region_writer.h"

namespace {

// The region's pixels (bottom row first, BGRA) as drawn by a new TrelmRegionObj; empty when the
// load or the draw fails. `loaded` gets LoadRegion's result.
std::vector<unsigned char> DrawRegionFile(const std::string& file, LONG width, LONG height,
                                          HRESULT& loaded) {
  std::vector<unsigned char> image;
  ITrelmRegionObj* object = nullptr;
  loaded = CoCreateInstance(CLSID_TrelmRegionObj, nullptr, CLSCTX_INPROC_SERVER,
                            IID_ITrelmRegionObj, reinterpret_cast<void**>(&object));
  if (FAILED(loaded)) {
    std::printf("TrelmRegionObj not created: 0x%08lx\n", static_cast<unsigned long>(loaded));
    return image;
  }
  const std::wstring wide(file.begin(), file.end());
  BSTR path = SysAllocString(wide.c_str());
  loaded = object->LoadRegion(path);
  SysFreeString(path);
  if (SUCCEEDED(loaded)) {
    image.assign(static_cast<std::size_t>(width) * height * 4, 0xEE);
    const HRESULT hr = object->Draw(image.data(), static_cast<LONG>(image.size()), 0);
    if (FAILED(hr)) {
      std::printf("draw failed: 0x%08lx\n", static_cast<unsigned long>(hr));
      image.clear();
    }
  }
  object->Release();
  return image;
}

int RectangleCase(const std::string& dir, bool expectDraw) {
  const std::string file = dir + "\\engine_dll.rgn";
  const nlohmann::json description = {
      {"region", {{"backgroundColor", "0xFF000000"}, {"width", 8}, {"height", 4}}},
      {"objects",
       {{"objects", {{{"type", "rect"}, {"id", 1}, {"rect", {0, 0, 4, 4}}, {"drawId", 9}}}}}},
      {"tree", {{"groups", {{{"name", "Box"}, {"flags", 1}, {"objectId", 1}}}}}}};
  trelm::writer::RegionStreams streams = trelm::writer::PackRegion(description);
  streams.extraStreams.push_back(
      {"Engine Storage/Engine Stream",
       trelm::enginetest::EngineStream(
           trelm::enginetest::ShapeStyleRecord(9, 0xFFFF0000, 0, 0, 0, 0))});
  trelm::writer::WriteRegionFile(file, streams);
  HRESULT loaded = S_OK;
  const std::vector<unsigned char> image = DrawRegionFile(file, 8, 4, loaded);
  if (!expectDraw) {
    std::printf("load without an engine: 0x%08lx\n", static_cast<unsigned long>(loaded));
    return loaded == E_FAIL ? 0 : 1;
  }
  if (image.empty()) {
    std::printf("load: 0x%08lx\n", static_cast<unsigned long>(loaded));
    return 1;
  }
  bool ok = true;
  for (int x = 0; x < 8 && ok; ++x) {
    const unsigned char* p = &image[static_cast<std::size_t>(x) * 4];
    ok = x < 4 ? (p[2] >= 254 && p[0] == 0 && p[3] >= 254) : p[3] == 0;
    if (!ok) std::printf("pixel %d: %d %d %d %d\n", x, p[0], p[1], p[2], p[3]);
  }
  std::printf("draw: %s\n", ok ? "red" : "wrong");
  return ok ? 0 : 1;
}

// Pixels inside `box` (top-down coordinates) of a bottom-up BGRA image that pass `test`.
template <typename Test>
long CountIn(const std::vector<unsigned char>& image, LONG width, LONG height,
             const std::vector<int>& box, Test test) {
  long count = 0;
  for (int y = box[1]; y < box[3]; ++y) {
    for (int x = box[0]; x < box[2]; ++x) {
      const unsigned char* p = &image[(static_cast<std::size_t>(height - 1 - y) * width + x) * 4];
      if (test(p)) ++count;
    }
  }
  return count;
}

int TextCase(const std::string& dir, const std::string& example) {
  std::ifstream in(example, std::ios::binary);
  if (!in) {
    std::printf("cannot read %s\n", example.c_str());
    return 1;
  }
  const nlohmann::json description = nlohmann::json::parse(in);
  const std::string file = dir + "\\lower-third.rgn";
  trelm::writer::WriteRegionFile(file, description);
  const LONG width = description["region"]["width"];
  const LONG height = description["region"]["height"];
  HRESULT loaded = S_OK;
  const std::vector<unsigned char> image = DrawRegionFile(file, width, height, loaded);
  if (image.empty()) {
    std::printf("load: 0x%08lx\n", static_cast<unsigned long>(loaded));
    return 1;
  }
  // The text boxes of the name (white text on the dark plate) and of the title (dark text on
  // the light plate); without text, the plates alone fill them.
  std::vector<int> nameBox;
  std::vector<int> titleBox;
  for (const auto& object : description["objects"]["objects"]) {
    if (object["type"] != "textbox") continue;
    (object["id"] == 1 ? nameBox : titleBox) = object["rect"].get<std::vector<int>>();
  }
  if (nameBox.size() != 4 || titleBox.size() != 4) return 1;
  const long white = CountIn(image, width, height, nameBox, [](const unsigned char* p) {
    return p[0] > 200 && p[1] > 200 && p[2] > 200;
  });
  const long dark = CountIn(image, width, height, titleBox, [](const unsigned char* p) {
    return p[3] > 200 && p[2] < 80 && p[1] < 80;
  });
  std::printf("text pixels: %ld on the name plate, %ld on the title plate\n", white, dark);
  return white > 1000 && dark > 1000 ? 0 : 1;
}

nlohmann::json ReadJson(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::printf("cannot read %s\n", file.c_str());
    return nullptr;
  }
  return nlohmann::json::parse(in);
}

BSTR Wide(const std::string& text) {
  const std::wstring wide(text.begin(), text.end());
  return SysAllocString(wide.c_str());
}

// Straight 0xAARRGGBB, top row first, of a bottom-up BGRA image.
std::vector<std::uint32_t> TopDown(const std::vector<unsigned char>& image, LONG width,
                                   LONG height) {
  std::vector<std::uint32_t> argb(static_cast<std::size_t>(width) * height);
  for (LONG y = 0; y < height; ++y) {
    for (LONG x = 0; x < width; ++x) {
      const unsigned char* p = &image[(static_cast<std::size_t>(height - 1 - y) * width + x) * 4];
      argb[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint32_t>(p[3]) << 24 |
                                                      static_cast<std::uint32_t>(p[2]) << 16 |
                                                      static_cast<std::uint32_t>(p[1]) << 8 | p[0];
    }
  }
  return argb;
}

bool WriteBytes(const std::string& file, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

int Channel(std::uint32_t argb, int shift) {
  return static_cast<int>((argb >> shift) & 0xFF);
}

// True when pixel (x, y) of a bottom-up BGRA image is within `tolerance` of the opaque `argb`.
bool Near(const std::vector<unsigned char>& image, LONG width, LONG height, int x, int y,
          std::uint32_t argb, int tolerance) {
  const unsigned char* p = &image[(static_cast<std::size_t>(height - 1 - y) * width + x) * 4];
  const bool close = std::abs(p[2] - Channel(argb, 16)) <= tolerance &&
                     std::abs(p[1] - Channel(argb, 8)) <= tolerance &&
                     std::abs(p[0] - Channel(argb, 0)) <= tolerance && p[3] >= 250;
  if (!close) {
    std::printf("pixel %d,%d: %d %d %d %d, expected about %08x\n", x, y, p[2], p[1], p[0], p[3],
                static_cast<unsigned>(argb));
  }
  return close;
}

int Alpha(const std::vector<unsigned char>& image, LONG width, LONG height, int x, int y) {
  return image[(static_cast<std::size_t>(height - 1 - y) * width + x) * 4 + 3];
}

int ImagesCase(const std::string& dir, const std::string& examples) {
  // The images the example names, drawn through the DLLs as render-example.sh draws them.
  std::vector<std::uint32_t> headshots[2];
  const char* names[] = {"logo", "guest-a", "guest-b"};
  for (const char* name : names) {
    const nlohmann::json description = ReadJson(examples + "\\images\\" + name + ".json");
    if (description.is_null()) return 1;
    const std::string file = dir + "\\" + name + ".rgn";
    trelm::writer::WriteRegionFile(file, description);
    const LONG width = description["region"]["width"];
    const LONG height = description["region"]["height"];
    HRESULT loaded = S_OK;
    const std::vector<unsigned char> image = DrawRegionFile(file, width, height, loaded);
    if (image.empty()) return 1;
    const std::vector<std::uint32_t> argb = TopDown(image, width, height);
    const std::string base(name);
    const bool written =
        base == "guest-b" ? WriteBytes(dir + "\\guest-b.jpg",
                                       trelm::enginetest::EncodeJpeg(width, height, argb, {90}))
                          : WriteBytes(dir + "\\" + base + ".png",
                                       trelm::enginetest::EncodePng(
                                           width, height, argb, trelm::enginetest::PngKind::Rgba8));
    if (!written) return 1;
    if (base != "logo") headshots[base == "guest-a" ? 0 : 1] = argb;
  }

  const nlohmann::json description = ReadJson(examples + "\\lower-third-photo.json");
  if (description.is_null()) return 1;
  const std::string file = dir + "\\lower-third-photo.rgn";
  trelm::writer::WriteRegionFile(file, description);
  const LONG width = description["region"]["width"];
  const LONG height = description["region"]["height"];
  ITrelmRegionObj* object = nullptr;
  if (FAILED(CoCreateInstance(CLSID_TrelmRegionObj, nullptr, CLSCTX_INPROC_SERVER,
                              IID_ITrelmRegionObj, reinterpret_cast<void**>(&object)))) {
    return 1;
  }
  BSTR path = Wide(file);
  HRESULT hr = object->LoadRegion(path);
  SysFreeString(path);
  std::vector<unsigned char> image(static_cast<std::size_t>(width) * height * 4);
  bool ok = SUCCEEDED(hr);
  for (int shot = 0; ok && shot < 2; ++shot) {
    if (shot == 1) {
      BSTR id = Wide("photo");
      BSTR text = Wide("guest-b.jpg");
      ok = SUCCEEDED(object->SetNewTextByID(id, text));
      SysFreeString(id);
      SysFreeString(text);
    }
    ok = ok && SUCCEEDED(object->Draw(image.data(), static_cast<LONG>(image.size()), 0));
    // The headshot: the 800-pixel picture covers the 200-pixel circle at (110, 782), so canvas
    // (210, 850) shows the picture at (400, 272), the forehead, shrunk four times.
    const std::uint32_t face = headshots[shot][272 * 800 + 400];
    ok = ok && Near(image, width, height, 210, 850, face, 12);
    std::printf("headshot %d: %s\n", shot, ok ? "as drawn" : "wrong");
    // The picture, to be looked at.
    const std::ptrdiff_t stride = std::ptrdiff_t{width} * 4;
    trelm::engine::WritePngFile(
        dir + "\\lower-third-photo-" + std::to_string(shot) + ".png",
        trelm::engine::BgraRows{image.data() + stride * (height - 1), width, height, -stride});
  }
  // The name plate fades from navy to clear; the logo's play mark is white.
  const int solid = Alpha(image, width, height, 300, 900);
  const int faded = Alpha(image, width, height, 1390, 900);
  std::printf("name plate: alpha %d at its left, %d at its right\n", solid, faded);
  ok = ok && solid > 220 && faded < 100;
  ok = ok && Near(image, width, height, 1770, 140, 0xFFFFFFFF, 8);
  object->Release();
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string dir = argv[1];
  const std::string mode = argv[2];
  if ((mode == "text" || mode == "images") && argc != 4) return 2;
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 3;
  const int status = mode == "text"     ? TextCase(dir, argv[3])
                     : mode == "images" ? ImagesCase(dir, argv[3])
                                        : RectangleCase(dir, mode == "draws");
  CoUninitialize();
  return status;
}
