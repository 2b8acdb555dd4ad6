// Times Draw of region files as a host calls it, on either platform, for comparing the 32-bit
// Windows DLL pair under Wine with the Linux build on the same files and the same core.
//
//   trelm-draw-timer [--frames N] [--rounds R] FILE...
//
// Windows: the component comes from CoCreateInstance of TrelmRegionObj, so from the registered
// TrelmRegion.dll, and draws with whatever engine is registered (TrelmEngine.dll). Linux: the
// component object of this build, with the reference engine registered in the class table.
// Each file is loaded into its own object and drawn once; then R rounds of N frames each
// (Draw with the erase into a buffer of the image's size). One line per file, tab-separated:
//   file  width  height  median ms per frame over the rounds  fastest round's ms per frame
#if defined(_WIN32)
#include <windows.h>
// After windows.h, which they need.
#include <objbase.h>
#include <oleauto.h>

#include "TrelmRegion.h"
#else
#include "component/trelm_region_obj.h"
#include "engine/reference_engine_registration.h"
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/com_ptr.h"

namespace {

using Clock = std::chrono::steady_clock;

// The path as the interface takes it.
BSTR PathBstr(const std::string& path) {
  std::vector<OLECHAR> wide;
  for (unsigned char c : path) wide.push_back(static_cast<OLECHAR>(c));  // ASCII paths only
  return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

trelm::ComPtr<ITrelmRegionObj> NewObject() {
  trelm::ComPtr<ITrelmRegionObj> object;
#if defined(_WIN32)
  CoCreateInstance(CLSID_TrelmRegionObj, nullptr, CLSCTX_INPROC_SERVER, IID_ITrelmRegionObj,
                   reinterpret_cast<void**>(object.ReleaseAndGetAddressOf()));
#else
  CTrelmRegionObj::CreatorClass::CreateInstance(
      nullptr, IID_ITrelmRegionObj, reinterpret_cast<void**>(object.ReleaseAndGetAddressOf()));
#endif
  return object;
}

int Run(int frames, int rounds, const std::vector<std::string>& files) {
  int failures = 0;
  for (const std::string& file : files) {
    trelm::ComPtr<ITrelmRegionObj> object = NewObject();
    BSTR path = PathBstr(file);
    LONG width = 0, height = 0;
    const bool loaded = object && object->LoadRegion(path) == S_OK &&
                        object->GetRegionSize(&width, &height) == S_OK && width > 0 && height > 0;
    SysFreeString(path);
    if (!loaded) {
      std::fprintf(stderr, "%s: cannot create the object or load the file\n", file.c_str());
      ++failures;
      continue;
    }
    std::vector<BYTE> image(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    const LONG bytes = static_cast<LONG>(image.size());
    if (object->Draw(image.data(), bytes, 1) != S_OK) {
      std::fprintf(stderr, "%s: Draw failed\n", file.c_str());
      ++failures;
      continue;
    }
    std::vector<double> perFrame;
    for (int r = 0; r < rounds; ++r) {
      const Clock::time_point start = Clock::now();
      for (int f = 0; f < frames; ++f) object->Draw(image.data(), bytes, 1);
      const double ms =
          std::chrono::duration<double, std::milli>(Clock::now() - start).count() / frames;
      perFrame.push_back(ms);
    }
    std::sort(perFrame.begin(), perFrame.end());
    std::printf("%s\t%ld\t%ld\t%.4f\t%.4f\n", file.c_str(), static_cast<long>(width),
                static_cast<long>(height), perFrame[perFrame.size() / 2], perFrame.front());
    std::fflush(stdout);
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 50;
  int rounds = 5;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
      frames = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else {
      files.push_back(argv[i]);
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: trelm-draw-timer [--frames N] [--rounds R] FILE...\n");
    return 2;
  }
#if defined(_WIN32)
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 1;
  const int result = Run(frames, rounds, files);
  CoUninitialize();
  return result;
#else
  const trelm::engine::ReferenceEngineRegistration registration;
  if (FAILED(registration.result())) return 1;
  return Run(frames, rounds, files);
#endif
}
