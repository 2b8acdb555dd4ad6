// The index behind FindObjectById: object id -> position of the first object in array order
// with that id. Entries are kept in a flat array sorted by (id, position). Objects are appended in
// position order and their ids mostly ascend, so appending usually keeps the order; otherwise the
// new entries are sorted and merged in at the next lookup. Lookups are binary searches, so no
// choice of ids makes the index slower than n log n, and a load allocates a handful of times for
// it rather than once per object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace trelm::region {

class ObjectIdIndex {
 public:
  static constexpr std::size_t kNone = SIZE_MAX;

  // Records that the object at `position` has `id`. Positions must be added in ascending order.
  void Insert(std::int32_t id, std::size_t position);
  // The smallest position recorded for `id`, or kNone.
  std::size_t Find(std::int32_t id) const;
  // Forgets every entry; the array keeps its room.
  void Clear();

 private:
  struct Entry {
    std::int32_t id;
    std::size_t position;
  };

  // Sorts the entries after m_sorted and merges them into the sorted ones.
  void Sort() const;

  mutable std::vector<Entry> m_entries;
  mutable std::size_t m_sorted = 0;  // m_entries[0, m_sorted) are in order
};

}  // namespace trelm::region
