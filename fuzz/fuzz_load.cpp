// Fuzz target fuzz-load: arbitrary bytes as a region file through the whole path a host takes
// (tests/hardening/host_session.h): LoadRegion through the compound file reader and every stream
// reader, the text box list, a text replacement, and a Draw into a buffer of the image's size.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/hardening/host_session.h"
#include "tests/hardening/painting_engine.h"
#include "tests/hardening/temp_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static trelm::hardening::ScopedPaintingEngine engine;
  static trelm::hardening::TempFile file("fuzz-load");
  if (FAILED(engine.result()) || !file.Write(data, size)) {
    std::fprintf(stderr, "fuzz-load: cannot register the engine or write %s\n",
                 file.path().c_str());
    std::abort();
  }
  trelm::hardening::HostSession session;
  session.choice = size > 0 ? data[size - 1] : 0;
  const std::string broken = trelm::hardening::RunHostSession(file.widePath(), session);
  if (!broken.empty()) {
    std::fprintf(stderr, "fuzz-load: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
