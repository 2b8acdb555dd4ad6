// Fault injection along a full load and a full draw of the rich region: the n-th allocation, the
// n-th stream read (failing, or delivering half) and the n-th skip fail, for every n the operation
// reaches. Every run must end with the code of the failing step, leave the record reset, and give
// back every byte it took.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "region/region.h"
#include "tests/hardening/alloc_tracker.h"
#include "tests/hardening/fault_storage.h"
#include "tests/hardening/painting_engine.h"
#include "tests/hardening/rich_region.h"
#include "tests/hardening/temp_file.h"

namespace trelm::hardening {
namespace {

std::string Hex(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}

::testing::AssertionResult IsReset(const CRgnRegion& region) {
  if (region.loaded || region.engine || !region.objects.empty() || !region.textBoxes.empty() ||
      !region.groups.empty()) {
    return ::testing::AssertionFailure()
           << "record not reset: loaded " << region.loaded << ", engine "
           << (region.engine ? "set" : "null") << ", " << region.objects.size() << " objects, "
           << region.textBoxes.size() << " text boxes, " << region.groups.size() << " groups";
  }
  return ::testing::AssertionSuccess();
}

class FaultInjection : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_engine = new ScopedPaintingEngine();
    s_file = new TempFile("faults");
    ASSERT_TRUE(s_file->Write(writer::SerializeRegionFile(RichRegionStreams())));
    // One load first, so that whatever the program sets up once (the class table, code page
    // tables) is not taken for a leak of the first counted run.
    CRgnRegion warmUp;
    ASSERT_EQ(S_OK, warmUp.Load(s_file->widePath()));
  }
  static void TearDownTestSuite() {
    delete s_file;
    delete s_engine;
  }

  static void Report(const char* what, std::uint64_t points,
                     const std::map<HRESULT, int>& results) {
    std::printf("fault-injection %s: %llu points;", what, static_cast<unsigned long long>(points));
    for (const auto& [hr, count] : results) std::printf(" %s x%d", Hex(hr).c_str(), count);
    std::printf("\n");
  }

  static ScopedPaintingEngine* s_engine;
  static TempFile* s_file;
};

ScopedPaintingEngine* FaultInjection::s_engine = nullptr;
TempFile* FaultInjection::s_file = nullptr;

TEST_F(FaultInjection, EveryAllocationOfTheLoad) {
  std::map<HRESULT, int> results;
  std::uint64_t n = 1;
  for (;; ++n) {
    HRESULT hr;
    bool reset;
    AllocationCounts counts;
    const std::int64_t before = LiveBytes();
    {
      CRgnRegion region;
      BeginAllocationWindow(n);
      hr = region.Load(s_file->widePath());
      counts = EndAllocationWindow();
      reset = IsReset(region);
    }
    const std::int64_t after = LiveBytes();
    if (!counts.failed) {
      ASSERT_EQ(S_OK, hr);
      break;
    }
    SCOPED_TRACE("allocation " + std::to_string(n));
    ++results[hr];
    // The storage layer reports exhaustion with its own code, as the platform's does.
    EXPECT_TRUE(hr == E_OUTOFMEMORY || hr == STG_E_INSUFFICIENTMEMORY) << Hex(hr);
    EXPECT_TRUE(reset);
    EXPECT_EQ(before, after) << "bytes not given back";
    EXPECT_EQ(0, LiveEngines());
  }
  EXPECT_GT(n, 50u) << "the load made suspiciously few allocations";
  Report("allocations/load", n - 1, results);
}

struct StreamFaultCase {
  StreamFault fault;
  const char* name;
};

class StreamFaults : public FaultInjection,
                     public ::testing::WithParamInterface<StreamFaultCase> {};

// What a load may answer when a stream call fails: a failed or short read is RGN_E_SHORTREAD
// (the stream's own code may stand for a failed one), except for a header at the top level of the
// first two streams, which only ends that stream; a failed skip is the skip's code. In the tree, a
// reference group whose reading failed still looks up its object, so a failure before its 10204
// record ends in E_FAIL (no objectId) and one inside it in E_POINTER (no such object).
std::set<HRESULT> Allowed(StreamFault fault, const std::string& stream) {
  const bool topLevelEnds = stream == "Region Window Stream" || stream == "Region Stream";
  const bool tree = stream == "Manager Tree Stream";
  std::set<HRESULT> allowed;
  switch (fault) {
    case StreamFault::ReadError:
      allowed = {RGN_E_SHORTREAD, kInjectedReadError};
      break;
    case StreamFault::ShortRead:
      allowed = {RGN_E_SHORTREAD};
      break;
    case StreamFault::SkipError:
      allowed = {kInjectedSkipError};
      break;
    case StreamFault::None:
      break;
  }
  if (topLevelEnds && fault != StreamFault::SkipError) allowed.insert(S_OK);
  if (tree) allowed.insert({E_FAIL, E_POINTER});
  return allowed;
}

TEST_P(StreamFaults, EveryCallOfTheLoad) {
  const StreamFault fault = GetParam().fault;
  ArmStreamFault(StreamFault::None, 0);
  {
    CRgnRegion region;
    ASSERT_EQ(S_OK, region.Load(s_file->widePath()));
  }
  const StreamFaultCounts baseline = StreamFaultResult();
  ASSERT_EQ(1u, baseline.opens) << "the storage open is not wrapped: check the --wrap symbol";
  const std::uint64_t calls = fault == StreamFault::SkipError ? baseline.skips : baseline.reads;
  ASSERT_GT(calls, 0u);

  std::map<HRESULT, int> results;
  for (std::uint64_t n = 1; n <= calls; ++n) {
    HRESULT hr;
    ::testing::AssertionResult reset = ::testing::AssertionSuccess();
    bool loaded;
    const std::int64_t before = LiveBytes();
    {
      CRgnRegion region;
      ArmStreamFault(fault, n);
      hr = region.Load(s_file->widePath());
      loaded = region.loaded;
      if (FAILED(hr)) reset = IsReset(region);
    }
    const std::int64_t after = LiveBytes();
    const StreamFaultCounts counts = StreamFaultResult();
    SCOPED_TRACE("call " + std::to_string(n) + " in " + std::string(counts.faultStream));
    ASSERT_TRUE(counts.injected);
    ++results[hr];
    EXPECT_EQ(1u, Allowed(fault, counts.faultStream).count(hr)) << Hex(hr);
    EXPECT_TRUE(reset);
    EXPECT_EQ(SUCCEEDED(hr), loaded);
    EXPECT_EQ(before, after) << "bytes not given back";
    EXPECT_EQ(0, LiveEngines());
  }
  ArmStreamFault(StreamFault::None, 0);
  Report(GetParam().name, calls, results);
}

INSTANTIATE_TEST_SUITE_P(Load, StreamFaults,
                         ::testing::Values(StreamFaultCase{StreamFault::ReadError, "failed reads"},
                                           StreamFaultCase{StreamFault::ShortRead, "short reads"},
                                           StreamFaultCase{StreamFault::SkipError, "failed skips"}),
                         [](const ::testing::TestParamInfo<StreamFaultCase>& param) {
                           switch (param.param.fault) {
                             case StreamFault::ReadError:
                               return std::string("ReadError");
                             case StreamFault::ShortRead:
                               return std::string("ShortRead");
                             default:
                               return std::string("SkipError");
                           }
                         });

}  // namespace
}  // namespace trelm::hardening
