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
  Path,           // LoadRegion's own check: the path is empty, or nothing exists under it; and
                  // the load's first handling of the path (its copy, its directory)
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
  // ReadStream: where in the stream the damage was found: the start of the read that the stream
  // could not satisfy (the end of the stream, for a read that began beyond it after a skip), or
  // where the reader stood when it refused a record.
  std::uint64_t offset = 0;
  // An allocation failed. The stream readers also answer an object of a type they do not know
  // with E_OUTOFMEMORY; that one is damage, not memory.
  bool allocationFailed = false;
  // ReadStream: the stream's own failure beneath the readers' short read; S_OK when the stream
  // delivered all it held and the records were wrong.
  HRESULT readFailure = S_OK;
  // What the storage says beyond its code, where it says more: on Linux the compound file
  // reader's words for a refused file, storage or stream ("byte order 0xFEFF, expected 0xFFFE",
  // "sector chain of a stream loops"); for a path that names a directory, that. Empty where the
  // code is all there is (the platform's structured storage gives codes only).
  std::string detail{};
};

// What a host is told: the classes of failure a person can tell apart.
enum class LoadCause : std::uint8_t {
  None,
  NoSuchFile,       // no file under the path (or an empty path, or a directory)
  NotCompoundFile,  // the file is not a compound file
  NotRegionFile,    // a compound file without the storage or one of the streams of a region
  DamagedFile,      // the compound file's own structure is damaged or cannot be read
  DamagedStream,    // a stream of the region holds records that cannot be read
  OutOfMemory,
  Engine,  // the render engine could not be created or refused the file
};

LoadCause CauseOf(const LoadDiagnosis& diagnosis);

// One sentence, without a trailing full stop and without the file's path. Empty when nothing
// failed. For example:
//   no such file
//   not a compound file (byte order 0xFEFF, expected 0xFFFE)
//   not a region file: no storage "Region Storage"
//   not a region file: no stream "Manager Tree Stream" in "Region Storage"
//   damaged stream "Region Stream" (sector chain of a stream loops)
//   damaged record at offset 120 of stream "Manager Object Stream": the stream ends inside a record
// Throws std::bad_alloc when memory runs out.
std::string Describe(const LoadDiagnosis& diagnosis);

}  // namespace trelm::region
