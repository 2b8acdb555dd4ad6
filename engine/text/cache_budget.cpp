/*
 * Hands out two separate process-wide budgets of 64 MiB each, one per cache kind.
 */
#include "engine/text/cache_budget.h"

namespace trelm::engine {

CacheBudget& GlyphCacheBudget() {
  static CacheBudget budget(std::size_t{64} << 20);
  return budget;
}

CacheBudget& LayoutCacheBudget() {
  static CacheBudget budget(std::size_t{64} << 20);
  return budget;
}

}  // namespace trelm::engine
