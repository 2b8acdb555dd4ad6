// An allocator that draws on a memory resource, or on the heap (operator new) when it has none.
// It belongs to its container for life: assignment and swap do not pass it on, and a copy of a
// container allocates from the heap. Containers with unlike allocators can be assigned to each
// other (the elements are copied) but must not be swapped.
#pragma once

#include <cstddef>
#include <memory>
#include <memory_resource>
#include <type_traits>

namespace trelm {

template <typename T>
class ResourceAllocator {
 public:
  using value_type = T;
  using propagate_on_container_copy_assignment = std::false_type;
  using propagate_on_container_move_assignment = std::false_type;
  using propagate_on_container_swap = std::false_type;
  using is_always_equal = std::false_type;

  ResourceAllocator() noexcept = default;
  // Null stands for the heap.
  ResourceAllocator(std::pmr::memory_resource* memory) noexcept : m_memory(memory) {}  // NOLINT
  template <typename U>
  ResourceAllocator(const ResourceAllocator<U>& other) noexcept  // NOLINT
      : m_memory(other.resource()) {}

  T* allocate(std::size_t n) {
    if (m_memory == nullptr) return std::allocator<T>().allocate(n);
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(m_memory->allocate(n * sizeof(T), alignof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (m_memory == nullptr) {
      std::allocator<T>().deallocate(p, n);
    } else {
      m_memory->deallocate(p, n * sizeof(T), alignof(T));
    }
  }

  // A container copied from another allocates from the heap.
  ResourceAllocator select_on_container_copy_construction() const noexcept { return {}; }

  std::pmr::memory_resource* resource() const noexcept { return m_memory; }

  template <typename U>
  friend bool operator==(const ResourceAllocator& a, const ResourceAllocator<U>& b) noexcept {
    return a.m_memory == b.resource();
  }

 private:
  std::pmr::memory_resource* m_memory = nullptr;
};

}  // namespace trelm
