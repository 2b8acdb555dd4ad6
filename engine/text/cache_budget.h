// A byte budget shared by the caches of one kind in the process: every face's glyph bitmaps,
// every renderer's layouts. A host keeps many regions loaded, each with its own engine, its own
// renderer and faces; each cache bounded on its own would let the process hold that bound times
// the number of regions.
//
// Each cache counts what it holds into the budget, and before it grows asks whether it must give
// some up first: only when the caches of the process hold more than the budget and this one
// holds more than its share (the budget split evenly between the caches alive). It then gives up
// the entries it used longest ago, down to a little below its share, so that it does not give
// some up again at every entry it adds. A cache gives up only its own entries, on its own thread
// (no cache is touched from another renderer's thread), so that what its users keep of it stays
// valid, and a lookup of what is kept takes no lock. A cache only grows while the process is
// within the budget or it is within its share, so the caches of the process hold at most about
// twice the budget between them, however many there are; a glyph cache may keep the glyphs of
// the text it is drawing beyond its share while the process holds less than twice the budget
// (font_face.h).
#pragma once

#include <atomic>
#include <cstddef>

namespace trelm::engine {

class CacheBudget {
 public:
  explicit constexpr CacheBudget(std::size_t bytes) : m_bytes(bytes) {}
  CacheBudget(const CacheBudget&) = delete;
  CacheBudget& operator=(const CacheBudget&) = delete;

  // A cache is made, or goes holding `held` bytes.
  void Join() { m_caches.fetch_add(1, std::memory_order_relaxed); }
  void Leave(std::size_t held) {
    Remove(held);
    m_caches.fetch_sub(1, std::memory_order_relaxed);
  }
  void Add(std::size_t bytes) { m_held.fetch_add(bytes, std::memory_order_relaxed); }
  void Remove(std::size_t bytes) { m_held.fetch_sub(bytes, std::memory_order_relaxed); }

  // True when a cache holding `held` bytes is to give some up before it grows.
  bool OverShare(std::size_t held) const {
    return m_held.load(std::memory_order_relaxed) > m_bytes && held > Share();
  }
  // The budget split evenly between the caches alive.
  std::size_t Share() const {
    const std::size_t caches = m_caches.load(std::memory_order_relaxed);
    return m_bytes / (caches ? caches : 1);
  }

  std::size_t bytes() const { return m_bytes; }
  // What the caches of the process hold between them.
  std::size_t Held() const { return m_held.load(std::memory_order_relaxed); }

 private:
  const std::size_t m_bytes;
  std::atomic<std::size_t> m_held{0};
  std::atomic<std::size_t> m_caches{0};
};

// The glyph bitmaps of every face of the process.
CacheBudget& GlyphCacheBudget();
// The layouts kept by every renderer of the process.
CacheBudget& LayoutCacheBudget();

}  // namespace trelm::engine
