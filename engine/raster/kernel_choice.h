// The kernel table in use, chosen on first use by `Choose` (which tests the processor, see
// render/cpu_id.h) and published with an atomic store; Select() chooses again, after a test or
// benchmark masked processor features.
#pragma once

#include <atomic>

namespace trelm::engine {

template <typename Kernels, const Kernels& (*Choose)()>
class KernelChoice {
 public:
  static const Kernels& Active() {
    const Kernels* kernels = s_active.load(std::memory_order_acquire);
    if (!kernels) {
      kernels = &Choose();
      s_active.store(kernels, std::memory_order_release);
    }
    return *kernels;
  }
  static void Select() { s_active.store(&Choose(), std::memory_order_release); }

 private:
  static inline std::atomic<const Kernels*> s_active{nullptr};
};

}  // namespace trelm::engine
