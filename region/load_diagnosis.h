// Why a load failed, in terms a person can act on. The region record's Load fills it in as it goes
// (the component keeps the last one of each object), so that a tool or a host library can say
// what was wrong with a file from the very load the component ran, without loading it again.
// The component's own answer to a failed load stays E_FAIL; this is told only to those who ask.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com_types.h"

namespace trelm::region {

// The step of the load that failed, in the order the load takes them.
enum class LoadStep : std::uint8_t {
  None,           // nothing failed (or nothing was loaded yet)
  Path,           // LoadRegion's own check: the path is empty, or nothing exists under it
  Engine,         // creating the render engine, running it, asking it for its interface
  EngineFile,     // the render engine refused the region file (SetRegionFile)
  File,           // probing or opening the compound file
  RegionStorage,  // opening the storage "Region Storage"
  OpenStream,     // opening one of the four streams
  ReadStream,     // reading one of the four streams
};

struct LoadDiagnosis {
  LoadStep step = LoadStep::None;
  HRESULT code = S_OK;              // the failure's own code
  const OLECHAR* stream = nullptr;  // OpenStream, ReadStream: the stream's name (static)
  std::uint64_t offset = 0;         // ReadStream: bytes of the stream read when it failed
  // An allocation failed. The stream readers also answer an object of a type they do not know
  // with E_OUTOFMEMORY; that one is damage, not memory.
  bool allocationFailed = false;
};

// What a host is told: the classes of failure a person can tell apart.
enum class LoadCause : std::uint8_t {
  None,
  NoSuchFile,       // no file under the path (or an empty path)
  NotCompoundFile,  // the file is not a compound file
  NotRegionFile,    // a compound file without the storage or one of the streams of a region
  DamagedFile,      // the compound file's own structure is damaged or cannot be read
  DamagedStream,    // a stream of the region holds records that cannot be read
  OutOfMemory,
  Engine,  // the render engine could not be created or refused the file
};

LoadCause CauseOf(const LoadDiagnosis& diagnosis);

// One sentence, without a trailing full stop: "not a compound file", "the stream \"Region
// Stream\" is missing", "the stream \"Manager Object Stream\" is damaged: reading stopped at
// offset 120 (0xC7000006)". Empty when nothing failed.
std::string Describe(const LoadDiagnosis& diagnosis);

}  // namespace trelm::region
