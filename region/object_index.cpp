/*
 * Keeps a sorted run at the front of the array and leaves out-of-order entries behind it until a
 * lookup, so Find, though const, may reorder the array.
 */
#include "region/object_index.h"

#include <algorithm>

namespace trelm::region {

void ObjectIdIndex::Insert(std::int32_t id, std::size_t position) {
  // Equal ids count as in order because positions ascend: 5, 7, 7 gives m_sorted 3; a following 6
  // leaves it at 3, and so does a 9 after that, until Sort runs.
  const bool inOrder =
      m_sorted == m_entries.size() && (m_entries.empty() || id >= m_entries.back().id);
  m_entries.push_back(Entry{id, position});
  if (inOrder) m_sorted = m_entries.size();
}

void ObjectIdIndex::Sort() const {
  const auto byIdThenPosition = [](const Entry& a, const Entry& b) {
    return a.id != b.id ? a.id < b.id : a.position < b.position;
  };
  const auto middle = m_entries.begin() + static_cast<std::ptrdiff_t>(m_sorted);
  std::sort(middle, m_entries.end(), byIdThenPosition);
  std::inplace_merge(m_entries.begin(), middle, m_entries.end(), byIdThenPosition);
  m_sorted = m_entries.size();
}

std::size_t ObjectIdIndex::Find(std::int32_t id) const {
  if (m_sorted != m_entries.size()) Sort();
  // Ties are ordered by position, so the first match holds the smallest one.
  const auto it = std::lower_bound(m_entries.begin(), m_entries.end(), id,
                                   [](const Entry& e, std::int32_t key) { return e.id < key; });
  return it != m_entries.end() && it->id == id ? it->position : kNone;
}

void ObjectIdIndex::Clear() {
  m_entries.clear();
  // A stale count would put Sort's middle past the end.
  m_sorted = 0;
}

}  // namespace trelm::region
