// LoadRegion and the object's two states: argument faults leave a loaded region untouched, load
// failures leave no region, a second load replaces the first, and the fill-grid flag is the
// object's own, untouched by any load.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/component/object_fixture.h"

namespace trelm::componenttest {
namespace {

// The two files differ in size, in number of text boxes (two against one) and in their texts, so
// each getter can tell which region is loaded.
class LoadTest : public ObjectTest {
 protected:
  void SetUp() override {
    ObjectTest::SetUp();
    m_first = WriteRegion(
        "first.rgn", RegionDescription(640, 480, {{1, "Title", {u"one"}}, {2, "Sub", {u"two"}}}));
    m_second = WriteRegion("second.rgn", RegionDescription(20, 10, {{7, "Other", {u"three"}}}));
  }

  // Checks the state without a region through the getters and Draw. Most calls answer E_FAIL, but
  // GetIDByIndex answers E_INVALIDARG, even for index 0.
  static void ExpectNoRegion(ITrelmRegionObj* object) {
    LONG width = kSentinelLong;
    LONG height = kSentinelLong;
    LONG count = kSentinelLong;
    // Two calls share this output, so the one comparison at the end shows that neither of them
    // wrote it.
    BSTR text = SentinelBstr();
    BYTE pixel[4] = {};
    EXPECT_EQ(object->GetRegionSize(&width, &height), E_FAIL);
    EXPECT_EQ(object->GetTextBoxCount(&count), E_FAIL);
    EXPECT_EQ(object->GetIDByIndex(0, &text), E_INVALIDARG);
    EXPECT_EQ(object->GetCurrentTextByID(MakeBstr(u"Title").get(), &text), E_FAIL);
    EXPECT_EQ(object->Draw(pixel, sizeof(pixel), 0), E_FAIL);
    EXPECT_EQ(width, kSentinelLong);
    EXPECT_EQ(count, kSentinelLong);
    EXPECT_EQ(text, SentinelBstr());
  }

  static WideString CurrentText(ITrelmRegionObj* object, LONG index) {
    BSTR text = nullptr;
    EXPECT_EQ(object->GetCurrentTextByIndex(index, &text), S_OK);
    Bstr owned(text);
    return BstrText(text);
  }

  WideString m_first;
  WideString m_second;
};

TEST_F(LoadTest, NewObjectHasNoRegion) {
  ComPtr<ITrelmRegionObj> object = NewObject();
  ExpectNoRegion(object.Get());
  EXPECT_FALSE(Impl(object.Get()).fillGrid);
}

TEST_F(LoadTest, LoadedRegionGivesItsSize) {
  ComPtr<ITrelmRegionObj> object = NewObject();
  ASSERT_EQ(Load(object.Get(), m_first), S_OK);
  LONG width = 0;
  LONG height = 0;
  EXPECT_EQ(object->GetRegionSize(&width, &height), S_OK);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 480);
  // The render engine received the path the host passed.
  ASSERT_EQ(m_engines.InstanceCount(), 1u);
  auto log = m_engines.Log(0);
  // The log is shared with the recording engine, so it is read under its mutex.
  std::lock_guard lock(log->mutex);
  // An ASSERT, because front() on an empty list would be undefined.
  ASSERT_FALSE(log->calls.empty());
  EXPECT_EQ(log->calls.front().method, testsupport::EngineMethod::SetRegionFile);
  EXPECT_EQ(log->calls.front().text, m_first);
}

TEST_F(LoadTest, ArgumentFaultsLeaveTheLoadedRegionUsable) {
  struct Case {
    const char* name;
    Bstr path;
  };
  std::vector<Case> cases;
  cases.push_back({"NULL", Bstr()});
  cases.push_back({"empty", MakeBstr(u"")});
  // The length is given because the string starts with a NUL: 1 + 9 characters make 10. Without it
  // the view would end at once and this case would be the same as the empty one.
  cases.push_back({"NUL first", MakeBstr(std::u16string_view(u"\0first.rgn", 10))});
  const WideString missing = MissingPath();
  cases.push_back(
      {"missing file", Bstr(SysAllocStringLen(missing.data(), static_cast<UINT>(missing.size())))});

  ComPtr<ITrelmRegionObj> object = NewObject();
  ASSERT_EQ(Load(object.Get(), m_first), S_OK);
  // Marks the loaded region. Had a refused call loaded the file again, index 0 would read "one"
  // instead of "kept".
  ASSERT_EQ(object->SetNewTextByIndex(0, MakeBstr(u"kept").get()), S_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(object->LoadRegion(c.path.get()), E_INVALIDARG);
    LONG width = 0;
    LONG height = 0;
    LONG count = 0;
    EXPECT_EQ(object->GetRegionSize(&width, &height), S_OK);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(object->GetTextBoxCount(&count), S_OK);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(CurrentText(object.Get(), 0), W(u"kept"));
  }
  // No load got far enough to create a render engine.
  EXPECT_EQ(m_engines.InstanceCount(), 1u);
}

TEST_F(LoadTest, PathEndsAtTheFirstNul) {
  // The BSTR made from this holds the good path, a NUL and further text. Load passes the full
  // length, so the tail does reach the object, and the size 20 x 10 shows that it was ignored.
  WideString withTail = m_second;
  withTail.push_back(0);
  withTail += W(u"garbage");
  ComPtr<ITrelmRegionObj> object = NewObject();
  ASSERT_EQ(Load(object.Get(), withTail), S_OK);
  LONG width = 0;
  LONG height = 0;
  EXPECT_EQ(object->GetRegionSize(&width, &height), S_OK);
  EXPECT_EQ(width, 20);
  EXPECT_EQ(height, 10);
}

// Every case starts from a good load, so the empty state afterwards comes from the failed load and
// not from a new object.
TEST_F(LoadTest, LoadFailuresLeaveNoRegion) {
  using trelm::region::LoadCause;
  struct Case {
    const char* name;
    WideString path;
    // What the object's diagnosis of the failed load says; the platforms' storages answer a
    // directory differently, so there it is not compared.
    std::optional<LoadCause> cause;
  };
  const std::vector<Case> cases = {
      {"file that is no region file", WriteNonRegionFile("plain.txt"), LoadCause::NotCompoundFile},
      {"directory", DirectoryPath(), std::nullopt},
      {"region file without its tree stream",
       WriteRegion("no-tree.rgn", Json{{"omit", {"Manager Tree Stream"}},
                                       {"region", {{"width", 5}, {"height", 5}}}}),
       LoadCause::NotRegionFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ComPtr<ITrelmRegionObj> object = NewObject();
    ASSERT_EQ(Load(object.Get(), m_first), S_OK);
    // After a successful load the diagnosis names no step, so what is read after the next load
    // belongs to that failure.
    EXPECT_EQ(Impl(object.Get()).LastLoadDiagnosis().step, trelm::region::LoadStep::None);
    EXPECT_EQ(Load(object.Get(), c.path), E_FAIL);
    if (c.cause) {
      EXPECT_EQ(trelm::region::CauseOf(Impl(object.Get()).LastLoadDiagnosis()), c.cause);
    }
    ExpectNoRegion(object.Get());
    // A later good load works again.
    EXPECT_EQ(Load(object.Get(), m_second), S_OK);
  }
}

// A missing file and an empty path end in the same diagnosis, at the Path step, although no file
// name was given in the second case.
TEST_F(LoadTest, RefusedPathsAreDiagnosedAsMissingFiles) {
  ComPtr<ITrelmRegionObj> object = NewObject();
  ASSERT_EQ(Load(object.Get(), m_first), S_OK);
  for (const WideString& path : {MissingPath(), WideString()}) {
    EXPECT_EQ(Load(object.Get(), path), E_INVALIDARG);
    const trelm::region::LoadDiagnosis d = Impl(object.Get()).LastLoadDiagnosis();
    EXPECT_EQ(d.step, trelm::region::LoadStep::Path);
    EXPECT_EQ(trelm::region::Describe(d), "no such file");
  }
  // The region loaded before stays loaded, as the refusal leaves it.
  LONG count = 0;
  EXPECT_EQ(object->GetTextBoxCount(&count), S_OK);
  EXPECT_EQ(count, 2);
}

TEST_F(LoadTest, SecondLoadReplacesTheFirst) {
  ComPtr<ITrelmRegionObj> object = NewObject();
  ASSERT_EQ(Load(object.Get(), m_first), S_OK);
  // The same file is loaded again after this, so only a region built anew from the file can show
  // "one" at index 0.
  ASSERT_EQ(object->SetNewTextByIndex(0, MakeBstr(u"replaced").get()), S_OK);
  ASSERT_EQ(Load(object.Get(), m_first), S_OK);
  EXPECT_EQ(CurrentText(object.Get(), 0), W(u"one")) << "text set before a load must be gone";

  ASSERT_EQ(Load(object.Get(), m_second), S_OK);
  LONG count = 0;
  EXPECT_EQ(object->GetTextBoxCount(&count), S_OK);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(CurrentText(object.Get(), 0), W(u"three"));
  // Each load made its own engine and the reset released the one before.
  ASSERT_EQ(m_engines.InstanceCount(), 3u);
  // Three loads make engines 0, 1 and 2. The first two must be gone while the object still lives,
  // and the third goes with the object's last reference.
  EXPECT_TRUE(m_engines.Log(0)->destroyed);
  EXPECT_TRUE(m_engines.Log(1)->destroyed);
  EXPECT_FALSE(m_engines.Log(2)->destroyed);
  object.Reset();
  EXPECT_TRUE(m_engines.AllReleased()) << "the last Release must release the render engine";
}

TEST_F(LoadTest, SetFillGridIsOnExactlyForOne) {
  struct Case {
    LONG value;
    bool on;
  };
  // -1 and 2 would pass for on in a plain non-zero test, and 0x101 would if the value were cut to
  // its low byte, which is 1.
  const Case cases[] = {{1, true}, {0, false}, {-1, false}, {2, false}, {0x101, false}};
  ComPtr<ITrelmRegionObj> object = NewObject();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // Switched on first, so that an off result must come from the call under test.
    ASSERT_EQ(object->SetFillGrid(1), S_OK);
    EXPECT_EQ(object->SetFillGrid(c.value), S_OK);
    EXPECT_EQ(Impl(object.Get()).fillGrid, c.on);
  }
}

// Takes the flag through a good load, a failed load and a refused NULL path while it is on, then
// through a good load while it is off. That rules out both a reset to off and a forced on.
TEST_F(LoadTest, FillGridHoldsAcrossLoads) {
  ComPtr<ITrelmRegionObj> object = NewObject();
  ASSERT_EQ(object->SetFillGrid(1), S_OK);
  ASSERT_EQ(Load(object.Get(), m_first), S_OK);
  EXPECT_TRUE(Impl(object.Get()).fillGrid);
  ASSERT_EQ(Load(object.Get(), WriteNonRegionFile("bad.rgn")), E_FAIL);
  EXPECT_TRUE(Impl(object.Get()).fillGrid);
  ASSERT_EQ(object->LoadRegion(nullptr), E_INVALIDARG);
  EXPECT_TRUE(Impl(object.Get()).fillGrid);
  ASSERT_EQ(object->SetFillGrid(0), S_OK);
  ASSERT_EQ(Load(object.Get(), m_second), S_OK);
  EXPECT_FALSE(Impl(object.Get()).fillGrid);
}

// One thread reads while another loads. A reader may see the old region or the new one, but never
// a mixed size or the state without a region, which would make a getter fail.
TEST_F(LoadTest, OverlappingCallsOnOneObjectSeeWholeRegions) {
  ComPtr<ITrelmRegionObj> object = NewObject();
  ASSERT_EQ(Load(object.Get(), m_first), S_OK);
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!done) {
      LONG width = 0;
      LONG height = 0;
      LONG count = 0;
      const bool sized = object->GetRegionSize(&width, &height) == S_OK;
      // Size and count come from separate calls, and a load may fall between them. The count is
      // therefore only held to 1 or 2 and not matched against the size.
      const bool counted = object->GetTextBoxCount(&count) == S_OK;
      const bool whole = (width == 640 && height == 480) || (width == 20 && height == 10);
      if (!sized || !counted || !whole || count < 1 || count > 2) ++torn;
    }
  });
  for (int i = 0; i < 200; ++i) {
    // Alternates the files, starting with the second one at i = 0, so that every load really
    // changes the size.
    ASSERT_EQ(Load(object.Get(), (i % 2) ? m_first : m_second), S_OK);
  }
  // Must come before the join, as the reader loops until it sees this.
  done = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0) << "a call saw a region in the middle of a load";
}

}  // namespace
}  // namespace trelm::componenttest
