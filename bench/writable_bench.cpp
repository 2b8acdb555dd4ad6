// The writability check of Draw on a 1920 x 1080 output buffer, in a process with few mappings
// and with 5,000 more (a large host), through each of the Linux answers.
//
//   Writable/IsWritable/<extra mappings>        what Draw calls
//   Writable/QueryMappings/<extra mappings>     the per-mapping query (Linux 6.11 and later)
//   Writable/ReadMappingList/<extra mappings>   the mapping list, as before the query
//   Writable/ProbePages/<extra mappings>        without /proc
#include <benchmark/benchmark.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "bench/extra_mappings.h"
#include "platform/linux/writable_check.h"
#include "platform/memory.h"

namespace {

using trelm::memory::linux_check::Answer;

template <Answer (*Strategy)(std::uintptr_t, std::uintptr_t)>
bool Through(void* p, std::size_t size) {
  const auto first = reinterpret_cast<std::uintptr_t>(p);
  return Strategy(first, first + size - 1) == Answer::kWritable;
}

void Writable(benchmark::State& state, bool (*check)(void*, std::size_t)) {
  std::vector<unsigned char> buffer(std::size_t{1920} * 1080 * 4, 1);
  const trelm::bench::ExtraMappings extra(static_cast<int>(state.range(0)));
  if (!check(buffer.data(), buffer.size())) state.SkipWithError("buffer refused");
  for (auto _ : state) benchmark::DoNotOptimize(check(buffer.data(), buffer.size()));
}

void Arguments(benchmark::internal::Benchmark* b) {
  b->Arg(0)->Arg(5000)->Unit(benchmark::kMicrosecond);
}

BENCHMARK_CAPTURE(Writable, IsWritable, &trelm::memory::IsWritable)
    ->Name("Writable/IsWritable")
    ->Apply(Arguments);
BENCHMARK_CAPTURE(Writable, QueryMappings, &Through<trelm::memory::linux_check::QueryMappings>)
    ->Name("Writable/QueryMappings")
    ->Apply(Arguments);
BENCHMARK_CAPTURE(Writable, ReadMappingList, &Through<trelm::memory::linux_check::ReadMappingList>)
    ->Name("Writable/ReadMappingList")
    ->Apply(Arguments);
BENCHMARK_CAPTURE(Writable, ProbePages, &Through<trelm::memory::linux_check::ProbePages>)
    ->Name("Writable/ProbePages")
    ->Apply(Arguments);

}  // namespace
