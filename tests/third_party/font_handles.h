// FreeType and HarfBuzz objects owned by the tests: a face made from a font file's bytes, as the
// engine makes faces from the bytes it is handed.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>
#include <string>
#include <vector>

namespace trelm::test {

struct FreeTypeLibraryDeleter {
  void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FreeTypeFaceDeleter {
  void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using FreeTypeLibrary = std::unique_ptr<FT_LibraryRec_, FreeTypeLibraryDeleter>;
using FreeTypeFace = std::unique_ptr<FT_FaceRec_, FreeTypeFaceDeleter>;

// A font's bytes and the face made from them (the face reads the bytes as long as it lives).
struct MemoryFace {
  FreeTypeLibrary library;
  std::vector<unsigned char> bytes;
  FreeTypeFace face;
};

// Loads a system font file; `error` says what failed when `face` is null.
MemoryFace LoadMemoryFace(const std::string& linuxPath, std::string& error);

}  // namespace trelm::test
