// Allocation failures inside a method: the method answers E_OUTOFMEMORY, lets no exception out,
// writes no output parameter and leaves the object as it was.
#include <gtest/gtest.h>

#include <string>

#include "tests/component/failing_new.h"
#include "tests/component/object_fixture.h"

namespace trelm::componenttest {
namespace {

constexpr std::size_t kLimit = 1 << 20;     // allocations of 1 MiB and more fail
constexpr std::size_t kLongText = 1 << 20;  // characters: 2 MiB as UTF-16, 1 MiB as ANSI

class OutOfMemoryTest : public ObjectTest {
 protected:
  void SetUp() override {
    ObjectTest::SetUp();
    m_object = NewObject();
    ASSERT_EQ(Load(m_object.Get(),
                   WriteRegion("oom.rgn", RegionDescription(4, 3, {{1, "A", {u"alpha"}}}))),
              S_OK);
    const std::u16string text(kLongText, u'x');
    m_long = MakeBstr(text);
    ASSERT_TRUE(m_long);
  }

  WideString TextAt(LONG index) {
    BSTR text = nullptr;
    EXPECT_EQ(m_object->GetCurrentTextByIndex(index, &text), S_OK);
    Bstr owned(text);
    return BstrText(text);
  }

  ComPtr<ITrelmRegionObj> m_object;
  Bstr m_long;
};

TEST_F(OutOfMemoryTest, StringCopiesAndConversionsGiveOutOfMemory) {
  BSTR out = SentinelBstr();
  // A path whose copy fits under the limit but whose UTF-8 form for the file system does not.
  const Bstr euros = MakeBstr(std::u16string(kLongText * 2 / 5, u'\u20AC'));
  {
    FailLargeAllocations fail(kLimit);
#if !defined(_WIN32)
    EXPECT_EQ(m_object->LoadRegion(euros.get()), E_OUTOFMEMORY);
#endif
    EXPECT_EQ(m_object->SetNewTextByIndex(0, m_long.get()), E_OUTOFMEMORY);
    EXPECT_EQ(m_object->SetNewTextByID(MakeBstr(u"A").get(), m_long.get()), E_OUTOFMEMORY);
    EXPECT_EQ(m_object->GetCurrentTextByID(m_long.get(), &out), E_OUTOFMEMORY);
    EXPECT_EQ(m_object->SetNewTextByID(m_long.get(), MakeBstr(u"x").get()), E_OUTOFMEMORY);
    EXPECT_EQ(m_object->LoadRegion(m_long.get()), E_OUTOFMEMORY);
  }
  EXPECT_EQ(out, SentinelBstr());
  // Nothing changed: the text and the loaded region are as before.
  EXPECT_EQ(TextAt(0), W(u"alpha"));
  LONG width = 0;
  LONG height = 0;
  EXPECT_EQ(m_object->GetRegionSize(&width, &height), S_OK);
  EXPECT_EQ(width, 4);
  // Without the limit the same calls succeed.
  EXPECT_EQ(m_object->SetNewTextByIndex(0, m_long.get()), S_OK);
  EXPECT_EQ(TextAt(0).size(), kLongText);
}

}  // namespace
}  // namespace trelm::componenttest
