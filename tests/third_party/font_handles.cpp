/*
 * Opens a font from memory in three steps, library, bytes and face, and returns early with a null
 * face and a message when one fails.
 */
#include "tests/third_party/font_handles.h"

#include "tests/third_party/system_files.h"

namespace trelm::test {

MemoryFace LoadMemoryFace(const std::string& linuxPath, std::string& error) {
  MemoryFace result;
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) {
    error = "FT_Init_FreeType failed";
    return result;
  }
  result.library.reset(library);
  result.bytes = ReadSystemFile(linuxPath);
  if (result.bytes.empty()) {
    error = "cannot read " + SystemFilePath(linuxPath);
    return result;
  }
  FT_Face face = nullptr;
  // Uses result.bytes and not a temporary: FreeType keeps the pointer, and moving the vector on
  // return leaves its storage in place.
  const FT_Error status = FT_New_Memory_Face(library, result.bytes.data(),
                                             static_cast<FT_Long>(result.bytes.size()), 0, &face);
  if (status != 0) {
    error = "FT_New_Memory_Face failed with " + std::to_string(status);
    return result;
  }
  result.face.reset(face);
  return result;
}

}  // namespace trelm::test
