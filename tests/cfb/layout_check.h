// A file's expected content as a map from stream path to bytes, and the check that our reader
// finds exactly that: every stream's bytes (by its path and by its path in capitals), and every
// storage's children.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace trelm::cfb::testing {

// Stream path ("A/B/C", storages on the way implied) -> content.
using Layout = std::map<std::string, std::vector<std::uint8_t>>;

// The four region streams, nested storages, a stream of more than 4096 bytes, empty and
// one-byte streams, 150 streams in one storage, and names that sort differently upper-cased.
Layout MixedLayout();

void ExpectReaderSees(const std::vector<std::uint8_t>& file, const Layout& layout);

}  // namespace trelm::cfb::testing
