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
  const std::size_t count = 8 * static_cast<std::size_t>(key.width);
  const std::size_t bytes = count * sizeof(IntermediatePixel);
  if (m_sets.size() < kKeptSets && (!oldest || HeldBytes() + bytes <= kKeptBytes)) {
    m_sets.emplace_back();
    oldest = &m_sets.back();
  }
  Set& given = *oldest;
  given.key = GradientRowsKey{};  // no row is made while the pixels are not there
  given.made = 0;
  // Rows too short are made anew rather than grown; rows made for a much wider stretch give
  // back what this one does not need.
  if (given.pixels.capacity() < count || given.pixels.capacity() > 2 * count) Release(given);
  // Within the bytes kept: the other rows used longest ago go first.
  auto heldBesides = [&] {
    return HeldBytes() - given.pixels.capacity() * sizeof(IntermediatePixel);
  };
  while (heldBesides() + bytes > kKeptBytes) {
    Set* released = nullptr;
    for (Set& set : m_sets) {
      if (&set != &given && set.pixels.capacity() != 0 &&
          (!released || set.used < released->used)) {
        released = &set;
      }
    }
    if (!released) break;
    Release(*released);
  }
  given.pixels.resize(count);
  given.key = key;
  given.used = m_clock;
  return given;
}

void GradientRows::Release(Set& set) {
  set.key = GradientRowsKey{};  // no row is made while the pixels are not there
  set.made = 0;
  std::vector<IntermediatePixel>().swap(set.pixels);
}

IntermediatePixel* GradientRows::Scratch(std::int32_t count) {
  if (m_scratch.size() < static_cast<std::size_t>(count)) {
    m_scratch.resize(static_cast<std::size_t>(count));
  }
  return m_scratch.data();
}

std::size_t GradientRows::HeldBytes() const {
  std::size_t bytes = 0;
  for (const Set& set : m_sets) bytes += set.pixels.capacity() * sizeof(IntermediatePixel);
  return bytes;
}

void GradientRows::Clear() {
  m_sets.clear();
  m_scratch.clear();
}

}  // namespace trelm::engine
