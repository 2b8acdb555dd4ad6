// The bands' rows the pipeline draws with, chosen for a test's draws.
#pragma once

#include <cstdint>

#include "render/draw_region.h"

namespace trelm::hardening {

// Chooses the bands' rows for the draws while it lives, and gives the default back.
class ChosenBandRows {
 public:
  explicit ChosenBandRows(std::int32_t rows) { SetDrawBandRows(rows); }
  ~ChosenBandRows() { SetDrawBandRows(0); }
  ChosenBandRows(const ChosenBandRows&) = delete;
  ChosenBandRows& operator=(const ChosenBandRows&) = delete;
};

}  // namespace trelm::hardening
