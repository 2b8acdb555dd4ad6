#include "region/load_diagnosis.h"

#include <cstdio>

namespace trelm::region {
namespace {

std::string Hex(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}

// Stream names are ASCII.
std::string Narrow(const OLECHAR* name) {
  std::string out;
  for (; name && *name; ++name) out.push_back(static_cast<char>(*name));
  return out;
}

bool Missing(HRESULT code) {
  return code == STG_E_FILENOTFOUND || code == STG_E_PATHNOTFOUND;
}

}  // namespace

LoadCause CauseOf(const LoadDiagnosis& d) {
  if (d.step == LoadStep::None) return LoadCause::None;
  if (d.code == E_OUTOFMEMORY && (d.allocationFailed || d.step != LoadStep::ReadStream)) {
    return LoadCause::OutOfMemory;
  }
  switch (d.step) {
    case LoadStep::None:
      break;
    case LoadStep::Path:
      return LoadCause::NoSuchFile;
    case LoadStep::Engine:
    case LoadStep::EngineFile:
      return LoadCause::Engine;
    case LoadStep::File:
      if (Missing(d.code)) return LoadCause::NoSuchFile;
      // The platform's structured storage answers a file that is not a compound file so.
      if (d.code == STG_E_FILEALREADYEXISTS) return LoadCause::NotCompoundFile;
      return LoadCause::DamagedFile;
    case LoadStep::RegionStorage:
    case LoadStep::OpenStream:
      return Missing(d.code) ? LoadCause::NotRegionFile : LoadCause::DamagedFile;
    case LoadStep::ReadStream:
      return LoadCause::DamagedStream;
  }
  return LoadCause::DamagedFile;
}

std::string Describe(const LoadDiagnosis& d) {
  const std::string code = " (" + Hex(d.code) + ")";
  const std::string stream = "the stream \"" + Narrow(d.stream) + "\"";
  switch (CauseOf(d)) {
    case LoadCause::None:
      return {};
    case LoadCause::NoSuchFile:
      return "no such file";
    case LoadCause::NotCompoundFile:
      return "not a compound file";
    case LoadCause::NotRegionFile:
      if (d.step == LoadStep::RegionStorage) {
        return "not a region file: it has no storage \"Region Storage\"";
      }
      return "not a region file: " + stream + " is missing";
    case LoadCause::DamagedFile:
      if (d.code == STG_E_ACCESSDENIED) return "the file cannot be read" + code;
      if (d.step == LoadStep::OpenStream) return stream + " cannot be opened" + code;
      return "the compound file is damaged" + code;
    case LoadCause::DamagedStream:
      if (d.code == E_OUTOFMEMORY) {
        return stream + " holds an object of unknown type (at offset " + std::to_string(d.offset) +
               ")";
      }
      return stream + " is damaged: reading stopped at offset " + std::to_string(d.offset) + code;
    case LoadCause::OutOfMemory:
      return "out of memory";
    case LoadCause::Engine:
      if (d.step == LoadStep::EngineFile) return "the render engine refused the file" + code;
      return "the render engine could not be created" + code;
  }
  return "the load failed" + code;
}

}  // namespace trelm::region
