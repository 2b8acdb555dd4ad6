// Fault injection along a full load and a full draw of the rich region: the n-th allocation, the
// n-th stream read (failing, or delivering half) and the n-th skip fail, for every n the operation
// reaches. Every run must end with the code of the failing step, leave the record reset, and give
// back every byte it took.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "component/trelm_region_obj.h"
#include "platform/bstr.h"
#include "platform/com_ptr.h"
#include "platform/hresult_text.h"
#include "region/group.h"
#include "region/region.h"
#include "render/draw_region.h"
#include "tests/hardening/alloc_tracker.h"
#include "tests/hardening/fault_storage.h"
#include "tests/hardening/painting_engine.h"
#include "tests/hardening/rich_region.h"
#include "tests/hardening/temp_file.h"
#include "tests/support/memory_stream.h"

namespace trelm::hardening {
namespace {

// Stream names are ASCII.
std::string Narrow(const OLECHAR* name) {
  std::string out;
  for (; name && *name; ++name) out.push_back(static_cast<char>(*name));
  return out;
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
    for (const auto& [hr, count] : results) std::printf(" %s x%d", HresultText(hr).c_str(), count);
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
    trelm::region::LoadCause cause;
    AllocationCounts counts;
    const std::int64_t before = LiveBytes();
    {
      CRgnRegion region;
      trelm::region::LoadDiagnosis why;
      BeginAllocationWindow(n);
      hr = region.Load(s_file->widePath(), &why);
      counts = EndAllocationWindow();
      reset = IsReset(region);
      cause = trelm::region::CauseOf(why);
    }
    const std::int64_t after = LiveBytes();
    if (!counts.failed) {
      ASSERT_EQ(S_OK, hr);
      break;
    }
    SCOPED_TRACE("allocation " + std::to_string(n));
    ++results[hr];
    // The storage layer reports exhaustion with its own code, as the platform's does.
    EXPECT_TRUE(hr == E_OUTOFMEMORY || hr == STG_E_INSUFFICIENTMEMORY) << HresultText(hr);
    EXPECT_EQ(cause, trelm::region::LoadCause::OutOfMemory);
    EXPECT_TRUE(reset);
    EXPECT_EQ(before, after) << "bytes not given back";
    EXPECT_EQ(0, LiveEngines());
  }
  EXPECT_GT(n, 50u) << "the load made suspiciously few allocations";
  Report("allocations/load", n - 1, results);
}

TEST_F(FaultInjection, EveryAllocationOfTheDraw) {
  CRgnRegion region;
  ASSERT_EQ(S_OK, region.Load(s_file->widePath()));
  const std::size_t bytes = static_cast<std::size_t>(kRichWidth) * kRichHeight * 4;
  std::vector<BYTE> reference(bytes);
  ASSERT_EQ(S_OK, DrawRegion(region, reference.data(), true));

  std::map<HRESULT, int> results;
  std::uint64_t n = 1;
  for (;; ++n) {
    std::vector<BYTE> out(bytes, 0xA5);
    const std::int64_t before = LiveBytes();
    BeginAllocationWindow(n);
    const HRESULT hr = DrawRegion(region, out.data(), true);
    const AllocationCounts counts = EndAllocationWindow();
    const std::int64_t after = LiveBytes();
    if (!counts.failed) {
      ASSERT_EQ(S_OK, hr);
      EXPECT_EQ(reference, out);
      break;
    }
    SCOPED_TRACE("allocation " + std::to_string(n));
    ++results[hr];
    EXPECT_EQ(HresultText(E_OUTOFMEMORY), HresultText(hr));
    EXPECT_EQ(std::vector<BYTE>(bytes, 0xA5), out) << "a failed draw wrote into the output";
    EXPECT_EQ(before, after) << "bytes not given back";
    // Nothing of the failed draw stays behind: the next one gives the same image.
    std::vector<BYTE> again(bytes);
    EXPECT_EQ(S_OK, DrawRegion(region, again.data(), true));
    EXPECT_EQ(reference, again);
  }
  EXPECT_GT(n, 1u);
  Report("allocations/draw", n - 1, results);
}

// Draw through the component, with and without the erase, into a buffer longer than the image:
// whichever allocation fails, Draw answers E_OUTOFMEMORY and leaves every byte of the host's
// buffer as it was; the run that fails nothing gives the image, and behind it zeros when the
// erase is asked for and the host's bytes when not.
TEST_F(FaultInjection, EveryAllocationOfADrawLeavesTheHostBufferAsItWas) {
  const Bstr path(SysAllocString(s_file->widePath()));
  ComPtr<ITrelmRegionObj> obj;
  ASSERT_EQ(S_OK, CTrelmRegionObj::CreatorClass::CreateInstance(
                      nullptr, IID_ITrelmRegionObj,
                      reinterpret_cast<void**>(obj.ReleaseAndGetAddressOf())));
  ASSERT_EQ(S_OK, obj->LoadRegion(path.get()));
  ASSERT_EQ(S_OK, obj->SetFillGrid(1));
  const std::size_t image = static_cast<std::size_t>(kRichWidth) * kRichHeight * 4;
  const std::size_t tail = 37;
  std::vector<BYTE> reference(image);
  ASSERT_EQ(S_OK, obj->Draw(reference.data(), static_cast<LONG>(image), 0));

  for (const LONG wasErased : {1, 0}) {
    SCOPED_TRACE(wasErased ? "erase" : "no erase");
    std::uint64_t n = 1;
    for (;; ++n) {
      std::vector<BYTE> buffer(image + tail, 0xA5);
      BeginAllocationWindow(n);
      const HRESULT hr = obj->Draw(buffer.data(), static_cast<LONG>(buffer.size()), wasErased);
      const bool failed = EndAllocationWindow().failed;
      if (!failed) {
        ASSERT_EQ(S_OK, hr);
        EXPECT_TRUE(std::equal(reference.begin(), reference.end(), buffer.begin()));
        const BYTE behind = wasErased ? 0 : 0xA5;
        EXPECT_EQ(
            std::vector<BYTE>(tail, behind),
            std::vector<BYTE>(buffer.begin() + static_cast<std::ptrdiff_t>(image), buffer.end()));
        break;
      }
      SCOPED_TRACE("allocation " + std::to_string(n));
      EXPECT_EQ(HresultText(E_OUTOFMEMORY), HresultText(hr));
      EXPECT_EQ(std::vector<BYTE>(image + tail, 0xA5), buffer) << "a failed draw wrote";
    }
    EXPECT_GT(n, 1u);
  }
}

// What one host session hands the component, all made before the allocation window opens, so
// that every allocation counted is the component's own.
struct SessionInputs {
  Bstr path;
  Bstr firstText{SysAllocString(OLESTR("first replaced"))};
  Bstr secondText{SysAllocString(OLESTR("second replaced"))};
  Bstr body{SysAllocString(OLESTR("Body"))};
  std::vector<BYTE> image =
      std::vector<BYTE>(static_cast<std::size_t>(kRichWidth) * kRichHeight * 4);
};

// The calls of one host session on the component, each with the results it may give when an
// allocation fails inside it, or before it (so that nothing is loaded). LoadRegion's check that
// the file exists, and Draw's check that the buffer is writable, cannot tell a failed allocation
// from a failed check, so they answer E_INVALIDARG for both.
struct SessionStep {
  const char* name;
  HRESULT (*run)(ITrelmRegionObj* obj, SessionInputs& in);
  HRESULT mayFail[3];
};

const SessionStep kSession[] = {
    {"LoadRegion",
     [](ITrelmRegionObj* obj, SessionInputs& in) { return obj->LoadRegion(in.path.get()); },
     {E_FAIL, E_OUTOFMEMORY, E_INVALIDARG}},
    {"GetTextBoxCount",
     [](ITrelmRegionObj* obj, SessionInputs&) {
       LONG count = 0;
       const HRESULT hr = obj->GetTextBoxCount(&count);
       return hr == S_OK && count != kRichTextBoxes ? E_UNEXPECTED : hr;
     },
     {E_FAIL, E_FAIL, E_FAIL}},
    {"GetIDByIndex",
     [](ITrelmRegionObj* obj, SessionInputs&) {
       BSTR id = nullptr;
       const HRESULT hr = obj->GetIDByIndex(0, &id);
       SysFreeString(id);
       return hr;
     },
     {E_OUTOFMEMORY, E_INVALIDARG, E_INVALIDARG}},
    {"SetNewTextByIndex",
     [](ITrelmRegionObj* obj, SessionInputs& in) {
       return obj->SetNewTextByIndex(0, in.firstText.get());
     },
     {E_OUTOFMEMORY, E_INVALIDARG, E_INVALIDARG}},
    {"SetNewTextByID",
     [](ITrelmRegionObj* obj, SessionInputs& in) {
       return obj->SetNewTextByID(in.body.get(), in.secondText.get());
     },
     {E_OUTOFMEMORY, E_FAIL, E_FAIL}},
    {"GetCurrentTextByIndex",
     [](ITrelmRegionObj* obj, SessionInputs&) {
       BSTR text = nullptr;
       const HRESULT hr = obj->GetCurrentTextByIndex(1, &text);
       SysFreeString(text);
       return hr;
     },
     {E_OUTOFMEMORY, E_INVALIDARG, E_INVALIDARG}},
    {"Draw",
     [](ITrelmRegionObj* obj, SessionInputs& in) {
       obj->SetFillGrid(1);
       return obj->Draw(in.image.data(), static_cast<LONG>(in.image.size()), 1);
     },
     {E_OUTOFMEMORY, E_FAIL, E_INVALIDARG}},
};

// Runs the session; false and a message when a call answered what it may not. (The message goes
// into a fixed buffer: the allocations of the test itself must not count.)
bool RunSession(ITrelmRegionObj* obj, SessionInputs& in, bool mayFail, char (&message)[96]) {
  for (const SessionStep& step : kSession) {
    const HRESULT hr = step.run(obj, in);
    if (hr == S_OK) continue;
    if (mayFail && (hr == step.mayFail[0] || hr == step.mayFail[1] || hr == step.mayFail[2])) {
      continue;
    }
    std::snprintf(message, sizeof message, "%s gave 0x%08X", step.name, static_cast<unsigned>(hr));
    return false;
  }
  return true;
}

TEST_F(FaultInjection, EveryAllocationOfAHostSession) {
  std::vector<BYTE> reference;
  {
    SessionInputs in;
    in.path = Bstr(SysAllocString(s_file->widePath()));
    ComPtr<ITrelmRegionObj> obj;
    ASSERT_EQ(S_OK, CTrelmRegionObj::CreatorClass::CreateInstance(
                        nullptr, IID_ITrelmRegionObj,
                        reinterpret_cast<void**>(obj.ReleaseAndGetAddressOf())));
    char message[96] = {};
    ASSERT_TRUE(RunSession(obj.Get(), in, false, message)) << message;
    reference = in.image;
  }
  std::uint64_t n = 1;
  for (;; ++n) {
    char message[96] = {};
    char again[96] = {};
    bool ok;
    bool reached;
    bool recovered;
    bool sameImage;
    const std::int64_t before = LiveBytes();
    {
      SessionInputs in;
      in.path = Bstr(SysAllocString(s_file->widePath()));
      ComPtr<ITrelmRegionObj> obj;
      BeginAllocationWindow(n);
      const HRESULT created = CTrelmRegionObj::CreatorClass::CreateInstance(
          nullptr, IID_ITrelmRegionObj, reinterpret_cast<void**>(obj.ReleaseAndGetAddressOf()));
      ok = created == S_OK ? RunSession(obj.Get(), in, true, message)
                           : created == E_OUTOFMEMORY && !obj;
      reached = EndAllocationWindow().failed;
      // After the failure the object works as if nothing had happened.
      recovered = !obj || RunSession(obj.Get(), in, false, again);
      sameImage = !obj || in.image == reference;
    }
    const std::int64_t after = LiveBytes();
    if (!reached) {
      EXPECT_TRUE(ok) << message;
      break;
    }
    SCOPED_TRACE("allocation " + std::to_string(n));
    EXPECT_TRUE(ok) << message;
    EXPECT_TRUE(recovered) << "after the failure: " << again;
    EXPECT_TRUE(sameImage) << "after the failure the image differs";
    EXPECT_EQ(before, after) << "bytes not given back";
    EXPECT_EQ(0, LiveEngines());
  }
  EXPECT_GT(n, 50u);
  Report("allocations/host session", n - 1, {});
}

// What a stream reader may answer when a stream call fails: a failed or short read is
// RGN_E_SHORTREAD (the stream's own code may stand for a failed one), except for a header at the
// top level of the first two streams, which only ends that stream; a failed skip is the skip's
// code. In the tree, a reference group whose reading failed still looks up its object, so a
// failure before its 10204 record ends in E_FAIL (no objectId) and one inside it in E_POINTER
// (no such object).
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

// The four stream readers of the load, in its order, each over a decorated copy of its stream;
// the first failure ends the reading, as in the load.
HRESULT ReadStreams(CRgnRegion& region, RegionStreams& streams) {
  using Step = HRESULT (*)(CRgnRegion&, storage::Stream*);
  const Step steps[kStreamCount] = {
      [](CRgnRegion& r, storage::Stream* s) { return r.ReadWindowStream(s); },
      [](CRgnRegion& r, storage::Stream* s) { return r.ReadRegionStream(s); },
      [](CRgnRegion& r, storage::Stream* s) { return r.ReadObjectStream(s); },
      [](CRgnRegion& r, storage::Stream* s) { return ReadTreeStream(r, s); },
  };
  for (std::size_t i = 0; i < kStreamCount; ++i) {
    const std::vector<std::uint8_t>& bytes = StreamAt(streams, i);
    std::unique_ptr<storage::Stream> stream =
        MakeFaultStream(std::make_unique<trelm::testsupport::MemoryStream>(bytes), StreamName(i));
    const HRESULT hr = steps[i](region, stream.get());
    if (FAILED(hr)) return hr;
  }
  FilterTextBoxes(region);
  return S_OK;
}

struct StreamFaultCase {
  StreamFault fault;
  const char* name;
};

class StreamFaults : public FaultInjection,
                     public ::testing::WithParamInterface<StreamFaultCase> {};
using StreamFaultsByOffset = StreamFaults;

std::string CaseName(const ::testing::TestParamInfo<StreamFaultCase>& param) {
  switch (param.param.fault) {
    case StreamFault::ReadError:
      return "ReadError";
    case StreamFault::ShortRead:
      return "ShortRead";
    default:
      return "SkipError";
  }
}

// Every Read or Skip call that the record readers make, straight on the streams (the load puts a
// read-ahead buffer between them and the storage, which serves most calls itself).
TEST_P(StreamFaults, EveryCallOfTheRecordReaders) {
  const StreamFault fault = GetParam().fault;
  RegionStreams streams = RichRegionStreams();
  ArmStreamFault(StreamFault::None, 0);
  {
    CRgnRegion region;
    ASSERT_EQ(S_OK, ReadStreams(region, streams));
  }
  const StreamFaultCounts baseline = StreamFaultResult();
  const std::uint64_t calls = fault == StreamFault::SkipError ? baseline.skips : baseline.reads;
  ASSERT_GT(calls, 0u);

  std::map<HRESULT, int> results;
  for (std::uint64_t n = 1; n <= calls; ++n) {
    HRESULT hr;
    const std::int64_t before = LiveBytes();
    {
      CRgnRegion region;
      ArmStreamFault(fault, n);
      hr = ReadStreams(region, streams);
    }
    const std::int64_t after = LiveBytes();
    const StreamFaultCounts counts = StreamFaultResult();
    SCOPED_TRACE("call " + std::to_string(n) + " in " + std::string(counts.faultStream));
    ASSERT_TRUE(counts.injected);
    ++results[hr];
    EXPECT_EQ(1u, Allowed(fault, counts.faultStream).count(hr)) << HresultText(hr);
    EXPECT_EQ(before, after) << "bytes not given back";
  }
  ArmStreamFault(StreamFault::None, 0);
  Report(GetParam().name, calls, results);
}

// Through the load: every stream of the file fails, or ends, at every byte offset.
TEST_P(StreamFaultsByOffset, EveryOffsetThroughTheLoad) {
  const StreamFault fault = GetParam().fault;
  ArmStreamFault(StreamFault::None, 0);
  {
    CRgnRegion region;
    ASSERT_EQ(S_OK, region.Load(s_file->widePath()));
  }
  ASSERT_EQ(1u, StreamFaultResult().opens)
      << "the storage open is not wrapped: check the --wrap symbol";

  RegionStreams streams = RichRegionStreams();
  std::map<HRESULT, int> results;
  std::uint64_t points = 0;
  for (std::size_t s = 0; s < kStreamCount; ++s) {
    const std::size_t size = StreamAt(streams, s).size();
    for (std::size_t offset = 0; offset <= size; ++offset) {
      HRESULT hr;
      ::testing::AssertionResult reset = ::testing::AssertionSuccess();
      bool loaded;
      trelm::region::LoadDiagnosis why;
      const std::int64_t before = LiveBytes();
      {
        CRgnRegion region;
        ArmStreamFaultAt(fault, StreamName(s), offset);
        hr = region.Load(s_file->widePath(), &why);
        loaded = region.loaded;
        if (FAILED(hr)) reset = IsReset(region);
      }
      const std::int64_t after = LiveBytes();
      ++points;
      SCOPED_TRACE(std::string(StreamName(s)) + " at byte " + std::to_string(offset));
      ASSERT_TRUE(StreamFaultResult().injected);
      ++results[hr];
      // A fault at or after the last byte the load needs changes nothing: the reading never
      // asks for more.
      const std::size_t needed = size - kRichUnreadTail[s];
      const std::set<HRESULT> allowed =
          offset >= needed ? std::set<HRESULT>{S_OK} : Allowed(fault, StreamName(s));
      EXPECT_EQ(1u, allowed.count(hr)) << HresultText(hr);
      EXPECT_TRUE(reset);
      EXPECT_EQ(SUCCEEDED(hr), loaded);
      // The diagnosis names the stream, and tells a stream that failed from one that ended.
      if (FAILED(hr)) {
        EXPECT_EQ(trelm::region::CauseOf(why), trelm::region::LoadCause::DamagedStream);
        EXPECT_EQ(Narrow(why.stream), StreamName(s));
        EXPECT_EQ(why.readFailure, fault == StreamFault::ReadError ? kInjectedReadError : S_OK);
      }
      EXPECT_EQ(before, after) << "bytes not given back";
      EXPECT_EQ(0, LiveEngines());
    }
  }
  ArmStreamFault(StreamFault::None, 0);
  Report((std::string(GetParam().name) + " by offset, through the load").c_str(), points, results);
}

INSTANTIATE_TEST_SUITE_P(Streams, StreamFaults,
                         ::testing::Values(StreamFaultCase{StreamFault::ReadError, "failed reads"},
                                           StreamFaultCase{StreamFault::ShortRead, "short reads"},
                                           StreamFaultCase{StreamFault::SkipError, "failed skips"}),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(Streams, StreamFaultsByOffset,
                         ::testing::Values(StreamFaultCase{StreamFault::ReadError, "failed reads"},
                                           StreamFaultCase{StreamFault::ShortRead, "short reads"}),
                         CaseName);

}  // namespace
}  // namespace trelm::hardening
