// The three ways the Linux build answers whether a range of this process's memory may be written,
// best first. IsWritable (platform/memory.h) takes the first that can answer; tests call each.
//
// Each takes the range's first and last byte (first <= last) and writes nothing a reader of the
// memory could see.
#pragma once

#include <cstdint>

namespace trelm::memory::linux_check {

enum class Answer { kWritable, kNotWritable, kCannotTell };

// The kernel's per-mapping query on /proc/self/maps (PROCMAP_QUERY, Linux 6.11 and later): one
// lookup per mapping that covers the range, whatever the number of mappings of the process.
// kCannotTell when /proc is not mounted, the kernel lacks the query, or a sandbox refuses it.
// The file stays open between calls (a descriptor with close-on-exec), and is opened again in a
// child after a fork and when its descriptor has been closed or given to another file.
Answer QueryMappings(std::uintptr_t first, std::uintptr_t last);

// The text of /proc/self/maps, read up to the mapping that decides. kCannotTell when it cannot be
// opened or read.
Answer ReadMappingList(std::uintptr_t first, std::uintptr_t last);

// Without /proc: the kernel is asked to fault the range in for writing (MADV_POPULATE_WRITE,
// which touches no byte), and when that fails, one word of every page is put through an atomic
// add of 0 in the kernel (futex FUTEX_WAKE_OP), which fails with EFAULT where the page cannot be
// written. The pages of the range end up mapped for writing, as the draw's own writes would leave
// them. Memory whose write would raise SIGBUS (a file mapping past the file's end) is refused too.
Answer ProbePages(std::uintptr_t first, std::uintptr_t last);

}  // namespace trelm::memory::linux_check
