/*
 * Opens a compound file and turns a failure into one line on stderr, with a reason chosen by the
 * status code. The caller owns the returned file; on null the message is already printed.
 */
#include "tools/trelm/compound_input.h"

#include <iostream>

namespace trelm::tool {

std::unique_ptr<trelm::cfb::CompoundFile> OpenCompoundInput(const std::string& command,
                                                            const std::string& path) {
  std::unique_ptr<trelm::cfb::CompoundFile> file;
  const trelm::cfb::Status status = trelm::cfb::CompoundFile::OpenFile(path, file);
  // An ok status without an object counts as a failure too, so the caller need only test the
  // pointer.
  if (status.ok() && file) return file;
  std::cerr << "trelm " << command << ": " << path << ": ";
  switch (status.code) {
    case STG_E_FILENOTFOUND:
      std::cerr << "no such file";
      break;
    case STG_E_FILEALREADYEXISTS:
      std::cerr << "not a compound file";
      // A file with the signature has a header field out of range: the reader names it.
      if (trelm::cfb::CompoundFile::ProbeFile(path) == S_OK && !status.message.empty()) {
        std::cerr << " (" << status.message << ")";
      }
      break;
    case STG_E_ACCESSDENIED:
      std::cerr << "cannot be read";
      break;
    default:
      std::cerr << "damaged compound file";
      if (!status.message.empty()) std::cerr << " (" << status.message << ")";
      break;
  }
  std::cerr << "\n";
  return nullptr;
}

}  // namespace trelm::tool
