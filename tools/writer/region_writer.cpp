/*
 * Assembles a compound file from the bytes in a RegionStreams; the serialize and write functions
 * both go through BuildRegionFile, so they produce the same elements in the same order.
 */
#include "tools/writer/region_writer.h"

#include <algorithm>

namespace trelm::writer {

CompoundFileWriter BuildRegionFile(const RegionStreams& streams) {
  CompoundFileWriter file;
  // An empty storage name puts the four streams straight into the root storage.
  const std::string prefix = streams.storageName.empty() ? "" : streams.storageName + "/";
  // Added even when omit names all four streams, which leaves the storage without them.
  if (!prefix.empty()) file.AddStorage(std::string_view(streams.storageName));
  const std::pair<const char*, const Bytes*> four[] = {{kRegionWindowStream, &streams.window},
                                                       {kRegionStream, &streams.region},
                                                       {kManagerObjectStream, &streams.objects},
                                                       {kManagerTreeStream, &streams.tree}};
  for (const auto& [name, bytes] : four) {
    // omit is compared with the bare name: "Region Stream" matches, "Region Storage/Region Stream"
    // does not. A stream with no bytes is still added unless listed here.
    if (std::find(streams.omit.begin(), streams.omit.end(), name) != streams.omit.end()) continue;
    file.AddStream(std::string_view(prefix + name), *bytes);
  }
  // Extra paths get no prefix and ignore omit, so one inside the region's storage must spell out
  // storageName itself.
  for (const std::string& path : streams.extraStorages) file.AddStorage(std::string_view(path));
  for (const auto& extra : streams.extraStreams)
    file.AddStream(std::string_view(extra.path), extra.bytes);
  return file;
}

Bytes SerializeRegionFile(const RegionStreams& streams) {
  return BuildRegionFile(streams).Serialize();
}

void WriteRegionFile(const std::string& utf8Path, const RegionStreams& streams) {
  BuildRegionFile(streams).WriteFile(utf8Path);
}

}  // namespace trelm::writer
