// The bytes of the fonts the renderers of the process draw with, held once for the process: the
// same font loaded by any number of renderers, on any threads, is read (Windows: copied out of
// GDI) or mapped (Linux) once, and freed when the last face made over it goes. Two sources whose
// bytes are the same (on Windows, the faces of one collection, each handed over as the whole
// collection; a font file and a copy of it) share one buffer too.
//
// The faces made over the bytes stay each renderer's own: FreeType faces are not to be used
// from two threads at once; HarfBuzz blobs are immutable and counted thread-safely.
#pragma once

#include <hb.h>

#include <cstddef>
#include <cstdint>

#include "engine/text/font_lookup.h"

namespace trelm::engine {

// The bytes of `source` as a HarfBuzz blob (the caller owns the reference) and the face's index
// inside them, loaded through LoadFontBytes when no renderer holds them yet; null when the font
// cannot be read.
hb_blob_t* SharedFontBytes(const FontSource& source, int& index);

// The font buffers alive in the process and their bytes.
struct FontBytesHeld {
  std::size_t buffers = 0;
  std::uint64_t bytes = 0;
  bool operator==(const FontBytesHeld& other) const = default;
};
FontBytesHeld HeldFontBytes();

}  // namespace trelm::engine
