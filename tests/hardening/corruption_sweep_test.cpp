// Truncation and corruption sweep over the rich region: the file cut at every byte offset, every
// byte of every stream changed in turn (the streams packed again, so the container stays sound
// and the damage reaches the record readers), and every byte of the packed file changed in turn
// (the damage reaches the compound file reader). Each case must load or fail as the interface
// defines (host_session.h checks every answer), give back every byte, and take no more memory
// while loading than a small multiple of the file's size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/hardening/alloc_tracker.h"
#include "tests/hardening/host_session.h"
#include "tests/hardening/painting_engine.h"
#include "tests/hardening/rich_region.h"
#include "tests/hardening/temp_file.h"

namespace trelm::hardening {
namespace {

// What a load may take beyond the file's size: the compound file image, its tables, the record
// with every object copied once, strings widened. OTS allows its output 8 times the input.
constexpr std::int64_t kMemoryFactor = 8;
constexpr std::int64_t kMemorySlack = 64 * 1024;

AllocationCounts g_loadCounts;

struct SweepTally {
  int cases = 0;
  int loaded = 0;
  int drawn = 0;
  double worstRatio = 0;  // peak load memory / file size
  int failed = 0;
  std::vector<std::string> firstFailures;  // the first few, with what went wrong
};

class CorruptionSweep : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_engine = new ScopedPaintingEngine();
    s_streams = new RegionStreams(RichRegionStreams());
    s_file = new std::vector<std::uint8_t>(writer::SerializeRegionFile(*s_streams));
  }
  static void TearDownTestSuite() {
    delete s_file;
    delete s_streams;
    delete s_engine;
  }

  // One case: `bytes` as the region file, through a whole host session.
  void RunCase(const std::vector<std::uint8_t>& bytes, const std::string& label,
               SweepTally& tally) {
    ASSERT_TRUE(m_file.Write(bytes)) << m_file.path();
    HostSession session;
    session.choice = static_cast<std::uint8_t>(tally.cases);
    session.beforeLoad = [] { BeginAllocationWindow(); };
    session.afterLoad = [](const CRgnRegion&) { g_loadCounts = EndAllocationWindow(); };
    const std::int64_t before = LiveBytes();
    const std::string broken = RunHostSession(m_file.widePath(), session);
    const std::int64_t after = LiveBytes();
    ++tally.cases;
    tally.loaded += session.loadResult == S_OK;
    tally.drawn += session.drawn;
    const std::int64_t allowed =
        kMemoryFactor * static_cast<std::int64_t>(bytes.size()) + kMemorySlack;
    // Below a sector the fixed slack dominates; the ratio means something for real files only.
    if (bytes.size() >= 512) {
      tally.worstRatio = std::max(tally.worstRatio, static_cast<double>(g_loadCounts.peakBytes) /
                                                        static_cast<double>(bytes.size()));
    }
    std::string problem = broken;
    // (The message of a broken case is itself still allocated.)
    if (problem.empty() && before != after) {
      problem = std::to_string(after - before) + " bytes not given back";
    }
    if (problem.empty() && g_loadCounts.peakBytes > allowed) {
      problem = "the load took " + std::to_string(g_loadCounts.peakBytes) +
                " bytes for a file of " + std::to_string(bytes.size());
    }
    if (!problem.empty()) {
      ++tally.failed;
      if (tally.firstFailures.size() < 8) tally.firstFailures.push_back(label + ": " + problem);
    }
  }

  // Every case runs, so one fault does not hide the others; the first few are listed.
  static void ExpectClean(const SweepTally& tally) {
    std::string list;
    for (const std::string& failure : tally.firstFailures) list += "\n  " + failure;
    EXPECT_EQ(0, tally.failed) << "of " << tally.cases << " cases; first:" << list;
  }

  static void Report(const char* what, const SweepTally& tally) {
    std::printf("corruption sweep %s: %d cases, %d loaded, %d drawn, peak load memory %.1fx file\n",
                what, tally.cases, tally.loaded, tally.drawn, tally.worstRatio);
  }

  static ScopedPaintingEngine* s_engine;
  static RegionStreams* s_streams;
  static std::vector<std::uint8_t>* s_file;
  TempFile m_file{"sweep"};
};

ScopedPaintingEngine* CorruptionSweep::s_engine = nullptr;
RegionStreams* CorruptionSweep::s_streams = nullptr;
std::vector<std::uint8_t>* CorruptionSweep::s_file = nullptr;

TEST_F(CorruptionSweep, IntactFileLoadsAndDraws) {
  SweepTally tally;
  RunCase(*s_file, "intact", tally);
  ExpectClean(tally);
  EXPECT_EQ(1, tally.loaded);
  EXPECT_EQ(1, tally.drawn);
  Report("intact", tally);
}

TEST_F(CorruptionSweep, FileTruncatedAtEveryOffset) {
  SweepTally tally;
  for (std::size_t size = 0; size < s_file->size(); ++size) {
    const std::vector<std::uint8_t> cut(s_file->begin(), s_file->begin() + size);
    RunCase(cut, "truncated to " + std::to_string(size), tally);
  }
  Report("truncations", tally);
  ExpectClean(tally);
}

// XOR masks: every bit, the sign bit of a little-endian length's top byte, the lowest bit.
constexpr std::uint8_t kMasks[] = {0xFF, 0x80, 0x01};

TEST_F(CorruptionSweep, EveryStreamByteChanged) {
  SweepTally tally;
  for (std::size_t s = 0; s < kStreamCount; ++s) {
    const std::size_t size = StreamAt(*s_streams, s).size();
    for (std::size_t i = 0; i < size; ++i) {
      for (std::uint8_t mask : kMasks) {
        RegionStreams damaged = *s_streams;
        StreamAt(damaged, s)[i] ^= mask;
        RunCase(writer::SerializeRegionFile(damaged),
                std::string(StreamName(s)) + " byte " + std::to_string(i) + " ^ " +
                    std::to_string(mask),
                tally);
      }
    }
  }
  Report("stream bytes", tally);
  ExpectClean(tally);
}

TEST_F(CorruptionSweep, EveryFileByteChanged) {
#if defined(_WIN32)
  // On Windows a damaged container reaches the platform's structured storage, not our reader;
  // under Wine some of these cases run for minutes inside it.
  GTEST_SKIP() << "the container is the platform's on Windows";
#endif
  SweepTally tally;
  for (std::size_t i = 0; i < s_file->size(); ++i) {
    std::vector<std::uint8_t> damaged = *s_file;
    damaged[i] ^= 0xFF;
    RunCase(damaged, "file byte " + std::to_string(i) + " ^ 255", tally);
  }
  Report("file bytes", tally);
  ExpectClean(tally);
}

}  // namespace
}  // namespace trelm::hardening
