// Region files: a compound file whose root storage holds the storage "Region Storage" with the
// streams "Region Window Stream", "Region Stream", "Manager Object Stream" and "Manager Tree
// Stream". RegionStreams holds their bytes (and whatever else a test wants in the file);
// PackRegion turns a JSON description (tools/writer/region_schema.md) into them.
//
// The functions throw std::invalid_argument for a description they cannot turn into bytes and
// std::runtime_error when a file cannot be written; the messages say where and why.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "tools/writer/compound_file_writer.h"

namespace trelm::writer {

inline constexpr char kRegionStorage[] = "Region Storage";
inline constexpr char kRegionWindowStream[] = "Region Window Stream";
inline constexpr char kRegionStream[] = "Region Stream";
inline constexpr char kManagerObjectStream[] = "Manager Object Stream";
inline constexpr char kManagerTreeStream[] = "Manager Tree Stream";
inline constexpr char kObjectListSignature[] = "Object List (c) Firm Velmark";

using Bytes = std::vector<std::uint8_t>;

struct RegionStreams {
  Bytes window;   // "Region Window Stream"
  Bytes region;   // "Region Stream"
  Bytes objects;  // "Manager Object Stream"
  Bytes tree;     // "Manager Tree Stream"

  // Names of the four streams to leave out of the file (to make files that lack one).
  std::vector<std::string> omit;
  // The storage that holds the four streams; another name makes a file without "Region Storage",
  // an empty one puts the streams into the root storage.
  std::string storageName = kRegionStorage;

  // Further elements, by path from the root ('/' between elements), added after the four streams.
  struct ExtraStream {
    std::string path;
    Bytes bytes;
  };
  std::vector<std::string> extraStorages;
  std::vector<ExtraStream> extraStreams;
};

// The compound file of a region, ready to serialize (or to receive more elements).
CompoundFileWriter BuildRegionFile(const RegionStreams& streams);
Bytes SerializeRegionFile(const RegionStreams& streams);
void WriteRegionFile(const std::string& utf8Path, const RegionStreams& streams);

// JSON description to stream bytes, and on to a file.
RegionStreams PackRegion(const nlohmann::json& description);
void WriteRegionFile(const std::string& utf8Path, const nlohmann::json& description);

}  // namespace trelm::writer
