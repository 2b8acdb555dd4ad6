// Region file to JSON description: the inverse of PackRegion (tools/writer/region_schema.md).
// Records are decoded into the natural forms wherever those write the same bytes again; a record
// that they cannot reproduce (a length that differs from its content, an unknown tag, a payload
// cut short, bytes after the last record) is given in the raw forms. Packing the description
// gives streams byte-identical to the ones unpacked.
//
// The functions throw std::invalid_argument when the input cannot be described (a compound file
// that cannot be read, an element name holding '/').
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/cfb/compound_file.h"
#include "tools/writer/region_writer.h"

namespace trelm::writer {

struct Unpacked {
  nlohmann::json description;
  // The streams whose natural decoding did not pack back to their bytes and that are therefore
  // given record by record in raw form. Empty unless the decoder has a fault; tests watch it.
  std::vector<std::string> rawFallbacks;
};

// The four streams and the other elements of `streams`.
Unpacked UnpackStreams(const RegionStreams& streams);

// The same from a compound file: the storage holding the four streams ("Region Storage", else
// the root when it holds one of them), streams that are missing (in "omit"), and every other
// stream and empty storage of the file.
Unpacked UnpackRegion(const trelm::cfb::CompoundFile& file);

// Just the streams of a compound file, as UnpackRegion sees them (for comparisons).
RegionStreams ReadRegionStreams(const trelm::cfb::CompoundFile& file);

}  // namespace trelm::writer
