// A rich region built record by record: every record kind the readers know (window and region
// properties, text boxes with several pages, paragraphs and both kinds of text record, all eight
// shapes, a vector list, nested folders, repeated and unknown records in every stream and
// container), so that a sweep over it reaches every reader and every skip.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/writer/region_writer.h"

namespace trelm::hardening {

using writer::RegionStreams;

// The four streams by number, in the order the load reads them.
inline constexpr std::size_t kStreamCount = 4;
std::vector<std::uint8_t>& StreamAt(RegionStreams& streams, std::size_t i);
const char* StreamName(std::size_t i);

// Canvas 64 x 48; text boxes "Title" (two pages), "Body" and an unnamed one the tree never shows.
RegionStreams RichRegionStreams();

inline constexpr std::int32_t kRichWidth = 64;
inline constexpr std::int32_t kRichHeight = 48;
inline constexpr std::int32_t kRichTextBoxes = 2;  // listed after the tree's filter

// Builds streams for a region of `objects` shapes whose reference groups all sit in the innermost
// of `folders` nested folder groups (0: directly in the root), for the limit tests.
RegionStreams ManyObjectsStreams(int objects, int folders);

}  // namespace trelm::hardening
