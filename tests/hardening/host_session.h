// What a host does with one region file, with every answer checked against the defined one:
// create the component, LoadRegion, list the text boxes (identifiers and texts, also by
// identifier), replace one text and read it back, then Draw into a buffer of exactly the image's
// size (after checking that one byte less is refused), and release everything. Shared by the
// fuzz-load target and the corruption sweep.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com_types.h"

class CRgnRegion;

namespace trelm::hardening {

struct HostSession {
  // Images above this many pixels are not drawn (a fuzzer or sweep should not spend its time
  // filling large canvases).
  std::int64_t pixelBudget = 1 << 16;
  // Picks the text box replaced, the fill grid and the erase flag.
  std::uint8_t choice = 0;
  // Called around LoadRegion, e.g. to count what the load allocates; `region` is the
  // component's record.
  void (*beforeLoad)() = nullptr;
  void (*afterLoad)(const CRgnRegion& region) = nullptr;

  // Filled by Run.
  HRESULT loadResult = E_UNEXPECTED;
  bool drawn = false;
};

// Empty when every answer was as defined; else what was not, and where.
std::string RunHostSession(const OLECHAR* path, HostSession& session);

}  // namespace trelm::hardening
