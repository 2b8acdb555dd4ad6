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

inline constexpr std::int32_t kRichWidth = 64;
inline constexpr std::int32_t kRichHeight = 48;
inline constexpr std::int32_t kRichTextBoxes = 2;  // listed after the tree's filter
// Bytes at the end of each rich stream that the load never reads: skipped payloads, and the record
// after the object list container. (Manager Object Stream: the 4-byte payload of the last record
// inside the container and the 12-byte record after it; Manager Tree Stream: the 4-byte payload
// of the root's last record. The first two streams end in skipped records too, but a fault there
// is no failure anyway.)
inline constexpr std::size_t kRichUnreadTail[4] = {0, 0, 16, 4};

// Canvas 64 x 48 unless told otherwise; text boxes "Title" (two pages), "Body" and an unnamed one
// the tree never shows.
RegionStreams RichRegionStreams(std::int32_t width = kRichWidth, std::int32_t height = kRichHeight);

// Builds streams for a region of `objects` objects, every fourth a text box named "box<i>" with
// the text "text <i>" (i from 0), the others shapes, on a 32 x 32 canvas. Their reference groups,
// all shown, sit in the innermost of `folders` nested folder groups (0: directly in the root).
RegionStreams ManyObjectsStreams(int objects, int folders);

}  // namespace trelm::hardening
