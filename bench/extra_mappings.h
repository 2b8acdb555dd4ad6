// A host with many mappings: `count` separate anonymous mappings (alternately writable and
// read-only, so that the kernel cannot merge neighbours) for the lifetime of the object.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <vector>

namespace trelm::bench {

class ExtraMappings {
 public:
  explicit ExtraMappings(int count) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    for (int i = 0; i < count; ++i) {
      const int protection = i % 2 ? PROT_READ : PROT_READ | PROT_WRITE;
      void* p = mmap(nullptr, page, protection, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (p != MAP_FAILED) m_mappings.push_back(p);
    }
    m_page = page;
  }
  ~ExtraMappings() {
    for (void* p : m_mappings) munmap(p, m_page);
  }
  ExtraMappings(const ExtraMappings&) = delete;
  ExtraMappings& operator=(const ExtraMappings&) = delete;

 private:
  std::vector<void*> m_mappings;
  std::size_t m_page = 0;
};

}  // namespace trelm::bench
