/*
 * Searches the kept entries from front to back and resolves a name on a miss; up to kKept entries
 * are appended, then m_next goes round them and replaces the oldest.
 */
#include "engine/image/resolved_image_names.h"

#include "engine/image/image_name.h"

namespace trelm::engine {

void ResolvedImageNames::SetRegionFile(WideStringView regionPath) {
  m_entries.clear();
  m_next = 0;
  m_unkept.clear();
  m_regionPath.clear();  // without room for the new name, no relative name designates a file
  m_regionPath.assign(regionPath);
}

const WideString& ResolvedImageNames::Resolve(WideStringView name) {
  for (const Entry& entry : m_entries) {
    if (WideStringView(entry.name) == name) return entry.file;
  }
  ++m_resolutions;
  if (name.size() >= MAX_PATH) {
    m_unkept = ResolveImageName(m_regionPath, name);
    return m_unkept;
  }
  // Resolved before an entry is touched, so an allocation that throws leaves the kept names as
  // they were.
  Entry resolved{WideString(name), ResolveImageName(m_regionPath, name)};
  if (m_entries.size() < kKept) {
    m_entries.reserve(kKept);
    m_entries.push_back(std::move(resolved));
    return m_entries.back().file;
  }
  Entry& slot = m_entries[m_next];
  m_next = (m_next + 1) % kKept;
  slot = std::move(resolved);
  return slot.file;
}

}  // namespace trelm::engine
