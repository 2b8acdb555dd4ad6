// A render engine that calls back into the object that drives it, on the same thread, from
// inside LoadRegion and Draw: each such call answers E_FAIL and changes nothing, the method
// beneath it completes as if nothing had happened, and other objects serve the engine as usual.
// (Under the sanitizers, a call that got through would show as a use of freed memory.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/component/object_fixture.h"

namespace trelm::componenttest {
namespace {

constexpr LONG kWidth = 24;
constexpr LONG kHeight = 16;
constexpr std::size_t kImageBytes = static_cast<std::size_t>(kWidth) * kHeight * 4;
constexpr BYTE kUnwritten = 0x5A;

// What the callbacks tried on the object beneath them, and what they got.
struct Attempt {
  std::string call;
  HRESULT result;
};

class ReentrantCallTest : public ObjectTest {
 protected:
  void SetUp() override {
    ObjectTest::SetUp();
    const Json shape = {{"type", "rect"}, {"id", 9}, {"rect", {2, 2, 12, 8}}, {"drawId", 5}};
    Json description =
        RegionDescription(kWidth, kHeight, {{1, "Title", {u"one"}}}, Json::array({shape}),
                          Json::array({ReferenceGroup(9, "box", true)}));
    description["region"]["effectMode"] = 0x02000000;
    m_first = WriteRegion("first.rgn", description);
    m_second = WriteRegion("second.rgn", RegionDescription(8, 4, {{7, "Other", {u"two"}}}));
    testsupport::EngineBehaviour behaviour;
    behaviour.during = [this](const testsupport::EngineCall& call) { CallBack(call); };
    m_engines.SetBehaviour(behaviour);
  }

  // Every method of the object beneath, from inside one engine call; and a load of another
  // object, which must work.
  void CallBack(const testsupport::EngineCall& call) {
    if (m_inCallback || !m_object) return;  // the object's and the other's own engine calls
    m_inCallback = true;
    const std::string during = testsupport::EngineMethodName(call.method);
    ITrelmRegionObj* o = m_object;
    const Bstr path = MakeBstr(std::u16string(m_second.begin(), m_second.end()));
    const Bstr id = MakeBstr(u"Title");
    const Bstr text = MakeBstr(u"changed");
    LONG width = kSentinelLong, height = kSentinelLong, count = kSentinelLong;
    BSTR out = SentinelBstr();
    auto note = [&](const char* name, HRESULT hr) {
      m_attempts.push_back({during + ": " + name, hr});
    };
    note("LoadRegion", o->LoadRegion(path.get()));
    note("GetRegionSize", o->GetRegionSize(&width, &height));
    note("GetTextBoxCount", o->GetTextBoxCount(&count));
    note("GetIDByIndex", o->GetIDByIndex(0, &out));
    note("GetCurrentTextByIndex", o->GetCurrentTextByIndex(0, &out));
    note("SetNewTextByIndex", o->SetNewTextByIndex(0, text.get()));
    note("GetCurrentTextByID", o->GetCurrentTextByID(id.get(), &out));
    note("SetNewTextByID", o->SetNewTextByID(id.get(), text.get()));
    note("Draw", o->Draw(m_innerBuffer.data(), static_cast<LONG>(m_innerBuffer.size()), 1));
    note("SetFillGrid", o->SetFillGrid(1));
    m_outputsUntouched = m_outputsUntouched && width == kSentinelLong && height == kSentinelLong &&
                         count == kSentinelLong && out == SentinelBstr();
    m_otherLoads.push_back(Load(m_other.Get(), m_second));
    m_inCallback = false;
  }

  void ExpectEveryAttemptRefused(std::size_t atLeast) {
    EXPECT_GE(m_attempts.size(), atLeast);
    for (const Attempt& a : m_attempts) EXPECT_EQ(a.result, E_FAIL) << a.call;
    EXPECT_TRUE(m_outputsUntouched);
    EXPECT_EQ(m_innerBuffer, std::vector<BYTE>(kImageBytes, kUnwritten));
    for (const HRESULT hr : m_otherLoads) EXPECT_EQ(hr, S_OK);
    m_attempts.clear();
    m_otherLoads.clear();
  }

  // The object holds the first region as loaded, untouched by what the callbacks tried.
  void ExpectFirstRegion() {
    LONG width = 0, height = 0, count = 0;
    EXPECT_EQ(m_object->GetRegionSize(&width, &height), S_OK);
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
    ASSERT_EQ(m_object->GetTextBoxCount(&count), S_OK);
    EXPECT_EQ(count, 1);
    BSTR text = nullptr;
    ASSERT_EQ(m_object->GetCurrentTextByIndex(0, &text), S_OK);
    Bstr owned(text);
    EXPECT_EQ(BstrText(text), W(u"one"));
    EXPECT_FALSE(Impl(m_object).fillGrid);
  }

  WideString m_first;
  WideString m_second;
  ITrelmRegionObj* m_object = nullptr;  // the object the callbacks call into
  ComPtr<ITrelmRegionObj> m_other = NewObject();
  bool m_inCallback = false;
  std::vector<Attempt> m_attempts;
  std::vector<HRESULT> m_otherLoads;
  std::vector<BYTE> m_innerBuffer = std::vector<BYTE>(kImageBytes, kUnwritten);
  bool m_outputsUntouched = true;
};

TEST_F(ReentrantCallTest, CallsFromInsideLoadRegionAreRefused) {
  ComPtr<ITrelmRegionObj> object = NewObject();
  m_object = object.Get();
  // The engine's SetRegionFile calls back while the load holds a region that has just been reset.
  ASSERT_EQ(Load(m_object, m_first), S_OK);
  ExpectEveryAttemptRefused(10);
  ExpectFirstRegion();
  EXPECT_EQ(Impl(m_object).LastLoadDiagnosis().step, region::LoadStep::None);
}

TEST_F(ReentrantCallTest, CallsFromInsideDrawAreRefused) {
  ComPtr<ITrelmRegionObj> object = NewObject();
  ASSERT_EQ(Load(object.Get(), m_first), S_OK);
  m_object = object.Get();
  std::vector<BYTE> image(kImageBytes, 0);
  // Text, shape and effect layer: the engine calls back from each of its calls.
  ASSERT_EQ(m_object->Draw(image.data(), static_cast<LONG>(image.size()), 1), S_OK);
  const std::size_t engineCalls = m_engines.Log(0)->calls.size();
  EXPECT_GE(engineCalls, 4u);
  ExpectEveryAttemptRefused(10 * (engineCalls - 1));
  ExpectFirstRegion();
  // The draw beneath the refused calls drew its image: the same as a draw without callbacks.
  m_object = nullptr;
  std::vector<BYTE> again(kImageBytes, 0);
  ASSERT_EQ(object->Draw(again.data(), static_cast<LONG>(again.size()), 1), S_OK);
  EXPECT_EQ(image, again);
}

TEST_F(ReentrantCallTest, TheObjectServesCallsAgainOnceTheMethodHasReturned) {
  ComPtr<ITrelmRegionObj> object = NewObject();
  m_object = object.Get();
  ASSERT_EQ(Load(m_object, m_first), S_OK);
  m_attempts.clear();
  m_object = nullptr;
  EXPECT_EQ(object->SetNewTextByID(MakeBstr(u"Title").get(), MakeBstr(u"later").get()), S_OK);
  EXPECT_EQ(object->SetFillGrid(1), S_OK);
  EXPECT_TRUE(Impl(object.Get()).fillGrid);
  EXPECT_EQ(Load(object.Get(), m_second), S_OK);
}

}  // namespace
}  // namespace trelm::componenttest
