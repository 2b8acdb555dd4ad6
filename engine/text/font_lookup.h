// Finds the font file for a family, weight and slant through the system's font configuration.
// The answers are kept for the process's life and shared by every renderer (guarded).
#pragma once

#include <string>

namespace trelm::engine {

struct FontLocation {
  std::string path;  // empty: nothing found
  int index = 0;     // face index inside the file
};

// The best match the font configuration offers for the family (it may be another family when
// the one asked for is not installed). When the configuration finds nothing, the DejaVu Sans
// file of the matching weight and slant at its Debian path, if that file exists.
FontLocation FindFont(const std::string& family, bool bold, bool italic);

// The DejaVu Sans file of that weight and slant at its Debian path (whether or not it exists).
std::string FallbackFontPath(bool bold, bool italic);

}  // namespace trelm::engine
