#include "engine/paint/gradient_rows.h"

namespace trelm::engine {

GradientRows::Set& GradientRows::Rows(const GradientRowsKey& key) {
  ++m_clock;
  Set* oldest = nullptr;
  for (Set& set : m_sets) {
    if (set.key == key) {
      set.used = m_clock;
      return set;
    }
    if (!oldest || set.used < oldest->used) oldest = &set;
  }
  if (m_sets.size() < kKeptSets) {
    m_sets.emplace_back();
    oldest = &m_sets.back();
  }
  oldest->key = GradientRowsKey{};  // no row is made while the pixels are not there
  oldest->made = 0;
  oldest->pixels.resize(8 * static_cast<std::size_t>(key.width));
  oldest->key = key;
  oldest->used = m_clock;
  return *oldest;
}

IntermediatePixel* GradientRows::Scratch(std::int32_t count) {
  if (m_scratch.size() < static_cast<std::size_t>(count)) {
    m_scratch.resize(static_cast<std::size_t>(count));
  }
  return m_scratch.data();
}

void GradientRows::Clear() {
  m_sets.clear();
  m_scratch.clear();
}

}  // namespace trelm::engine
