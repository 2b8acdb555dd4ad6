// The full names of the image files one region names, each resolved once (ResolveImageName) and
// kept, the latest few, so that a draw that names the files the draw before named builds no
// string: a photo's text that stays as it was, a logo's fixed name, the effect file.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/wide_string.h"

namespace trelm::engine {

class ResolvedImageNames {
 public:
  // Names are kept up to this many, and only those shorter than a path may be (a longer one
  // designates nothing, and is resolved again each time it is asked for): with their full names,
  // which are shorter than a path too, at most 65 KiB.
  static constexpr std::size_t kKept = 64;

  // The region file that relative names are resolved against, as the engine was given it;
  // forgets every name resolved before. Throws std::bad_alloc.
  void SetRegionFile(WideStringView regionPath);

  // ResolveImageName(region file, name): the full name, empty when `name` is no file name. The
  // reference stays valid until the next call of Resolve or SetRegionFile. Throws std::bad_alloc
  // when a name asked for the first time cannot be kept.
  const WideString& Resolve(WideStringView name);

  // Names resolved, not found among those kept (for the tests).
  std::size_t resolutions() const { return m_resolutions; }

 private:
  struct Entry {
    WideString name;
    WideString file;
  };

  WideString m_regionPath;
  std::vector<Entry> m_entries;
  std::size_t m_next = 0;  // the entry replaced next, once all are in use
  WideString m_unkept;     // the last name too long to keep, resolved
  std::size_t m_resolutions = 0;
};

}  // namespace trelm::engine
