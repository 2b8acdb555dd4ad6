// Windows: a host of TrelmRegion.dll loading a region whose rectangle only a real engine draws.
//   engine-dll-client REGION_DIR draws     TrelmEngine.dll is registered: the load succeeds and
//                                          the rectangle is drawn in the style's red
//   engine-dll-client REGION_DIR absent    no engine is registered: the load fails
// Exit status 0 when what was expected happened.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "component/itrelmregionobj.h"
#include "tests/engine/engine_fixture.h"
#include "tools/writer/region_writer.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string dir = argv[1];
  const bool expectDraw = std::string(argv[2]) == "draws";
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

  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 3;
  int status = 1;
  ITrelmRegionObj* object = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_TrelmRegionObj, nullptr, CLSCTX_INPROC_SERVER,
                                IID_ITrelmRegionObj, reinterpret_cast<void**>(&object));
  if (FAILED(hr)) {
    std::printf("TrelmRegionObj not created: 0x%08lx\n", static_cast<unsigned long>(hr));
  } else {
    const std::wstring wide(file.begin(), file.end());
    BSTR path = SysAllocString(wide.c_str());
    hr = object->LoadRegion(path);
    SysFreeString(path);
    if (!expectDraw) {
      std::printf("load without an engine: 0x%08lx\n", static_cast<unsigned long>(hr));
      status = hr == E_FAIL ? 0 : 1;
    } else if (FAILED(hr)) {
      std::printf("load failed: 0x%08lx\n", static_cast<unsigned long>(hr));
    } else {
      std::vector<unsigned char> image(8 * 4 * 4, 0xEE);
      hr = object->Draw(image.data(), static_cast<LONG>(image.size()), 0);
      bool ok = SUCCEEDED(hr);
      for (int x = 0; x < 8 && ok; ++x) {
        const unsigned char* p = &image[static_cast<std::size_t>(x) * 4];
        ok = x < 4 ? (p[2] >= 254 && p[0] == 0 && p[3] >= 254) : p[3] == 0;
        if (!ok) std::printf("pixel %d: %d %d %d %d\n", x, p[0], p[1], p[2], p[3]);
      }
      std::printf("draw: 0x%08lx, %s\n", static_cast<unsigned long>(hr), ok ? "red" : "wrong");
      status = ok ? 0 : 1;
    }
    object->Release();
  }
  CoUninitialize();
  return status;
}
