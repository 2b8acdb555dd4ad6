// Limits: canvases of zero, negative and huge size, pixel counts at and past the allocation limit
// (also those whose 32-bit product wraps), a Draw buffer one byte short, folder groups nested up
// to and far past the depth limit, and regions of thousands of objects and groups. Each gives the
// result the interface defines, writes nothing it should not, and allocates nothing out of
// proportion.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "component/trelm_region_obj.h"
#include "platform/bstr.h"
#include "platform/com_ptr.h"
#include "platform/hresult_text.h"
#include "platform/wide_string.h"
#include "region/group.h"
#include "region/region.h"
#include "render/draw_region.h"
#include "tests/hardening/alloc_tracker.h"
#include "tests/hardening/painting_engine.h"
#include "tests/hardening/rich_region.h"
#include "tests/hardening/temp_file.h"

namespace trelm::hardening {
namespace {

ComPtr<ITrelmRegionObj> NewObject() {
  ComPtr<ITrelmRegionObj> obj;
  EXPECT_EQ(S_OK, CTrelmRegionObj::CreatorClass::CreateInstance(
                      nullptr, IID_ITrelmRegionObj,
                      reinterpret_cast<void**>(obj.ReleaseAndGetAddressOf())));
  return obj;
}

HRESULT Load(ITrelmRegionObj* obj, const TempFile& file) {
  Bstr path(SysAllocString(file.widePath()));
  return obj->LoadRegion(path.get());
}

class Limits : public ::testing::Test {
 protected:
  ScopedPaintingEngine m_engine;
  TempFile m_file{"limits"};
};

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

struct CanvasCase {
  std::int32_t width;
  std::int32_t height;
  HRESULT draw;        // Draw into a 64-byte buffer
  HRESULT drawRegion;  // DrawRegion into a 64-byte buffer
};

// Results for canvases that a 64-byte buffer cannot hold, or that have no pixels. An empty
// canvas draws nothing and succeeds; a negative one, or one at or past the pixel limit, or one
// whose intermediate buffer would pass the engine's 32-bit byte count, cannot be drawn
// (DrawRegion: E_OUTOFMEMORY, the code of the allocation limit); Draw refuses a buffer smaller
// than the image before it draws (E_INVALIDARG), and passes DrawRegion's out-of-memory on.
const CanvasCase kCanvases[] = {
    {0, 0, S_OK, S_OK},
    {0, 48, S_OK, S_OK},
    {64, 0, S_OK, S_OK},
    {kMax, 0, S_OK, S_OK},  // no pixels, however wide: nothing may be sized by the width alone
    {0, kMax, S_OK, S_OK},
    {-1, 48, E_OUTOFMEMORY, E_OUTOFMEMORY},
    {64, -1, E_OUTOFMEMORY, E_OUTOFMEMORY},
    {-4, -4, E_OUTOFMEMORY, E_OUTOFMEMORY},  // a positive product of negative sizes
    {kMin, kMin, E_OUTOFMEMORY, E_OUTOFMEMORY},
    {kMax, 1, E_INVALIDARG, E_OUTOFMEMORY},
    {65536, 8192, E_INVALIDARG, E_OUTOFMEMORY},   // exactly the pixel limit, 0x20000000
    {65536, 65536, E_INVALIDARG, E_OUTOFMEMORY},  // 2^32 pixels: 0 in 32-bit arithmetic
    {65536, 65537, E_INVALIDARG, E_OUTOFMEMORY},  // wraps to 65536 pixels
    {23170, 23170, E_INVALIDARG, E_OUTOFMEMORY},  // under the limit, but 8 bytes each pass 2^31
    {4, 4, S_OK, S_OK},                           // fits the buffer exactly
};

TEST_F(Limits, CanvasSizes) {
  for (const CanvasCase& c : kCanvases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    ASSERT_TRUE(m_file.Write(writer::SerializeRegionFile(RichRegionStreams(c.width, c.height))));

    ComPtr<ITrelmRegionObj> obj = NewObject();
    ASSERT_EQ(S_OK, Load(obj.Get(), m_file));
    LONG width = 0;
    LONG height = 0;
    ASSERT_EQ(S_OK, obj->GetRegionSize(&width, &height));
    EXPECT_EQ(c.width, width);
    EXPECT_EQ(c.height, height);

    BYTE buffer[64];
    const bool fits = c.draw == S_OK && c.width > 0 && c.height > 0;
    std::memset(buffer, 0xA5, sizeof buffer);
    BeginAllocationWindow();
    EXPECT_EQ(HresultText(c.draw), HresultText(obj->Draw(buffer, sizeof buffer, 0)));
    const AllocationCounts draw = EndAllocationWindow();
    EXPECT_LT(draw.peakBytes, 1 << 20) << "Draw allocated out of proportion";
    int written = 0;
    for (BYTE b : buffer) written += b != 0xA5;
    if (!fits) {
      EXPECT_EQ(0, written) << "bytes written";
    }

    CRgnRegion& region = static_cast<CTrelmRegionObj*>(obj.Get())->region;
    std::memset(buffer, 0xA5, sizeof buffer);
    BeginAllocationWindow();
    EXPECT_EQ(HresultText(c.drawRegion), HresultText(DrawRegion(region, buffer, true)));
    const AllocationCounts direct = EndAllocationWindow();
    EXPECT_LT(direct.peakBytes, 1 << 20) << "DrawRegion allocated out of proportion";
    written = 0;
    for (BYTE b : buffer) written += b != 0xA5;
    if (!fits) {
      EXPECT_EQ(0, written) << "bytes written by DrawRegion";
    }
  }
}

TEST_F(Limits, DrawBufferOneByteShort) {
  const std::int32_t w = 333;
  const std::int32_t h = 77;
  ASSERT_TRUE(m_file.Write(writer::SerializeRegionFile(RichRegionStreams(w, h))));
  ComPtr<ITrelmRegionObj> obj = NewObject();
  ASSERT_EQ(S_OK, Load(obj.Get(), m_file));
  const std::size_t bytes = static_cast<std::size_t>(w) * h * 4;
  // The buffer is allocated at exactly the size given, so a write past it is caught.
  for (LONG size : {static_cast<LONG>(bytes - 1), static_cast<LONG>(bytes - 4), LONG{1}}) {
    std::vector<BYTE> buffer(static_cast<std::size_t>(size), 0xA5);
    EXPECT_EQ(E_INVALIDARG, obj->Draw(buffer.data(), size, 1)) << size;
    EXPECT_EQ(std::vector<BYTE>(buffer.size(), 0xA5), buffer) << size << ": written";
  }
  std::vector<BYTE> exact(bytes, 0xA5);
  EXPECT_EQ(S_OK, obj->Draw(exact.data(), static_cast<LONG>(bytes), 0));
}

struct DepthCase {
  int folders;
  HRESULT load;
};

TEST_F(Limits, FolderNesting) {
  const DepthCase cases[] = {
      {kMaxGroupDepth, S_OK}, {kMaxGroupDepth + 1, E_FAIL}, {100000, E_FAIL}};
  for (const DepthCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.folders) + " folders");
    ASSERT_TRUE(m_file.Write(writer::SerializeRegionFile(ManyObjectsStreams(8, c.folders))));
    ComPtr<ITrelmRegionObj> obj = NewObject();
    EXPECT_EQ(HresultText(c.load), HresultText(Load(obj.Get(), m_file)));
    if (c.load != S_OK) continue;
    const std::uint64_t before = EngineElementCalls();
    std::vector<BYTE> image(32 * 32 * 4);
    EXPECT_EQ(S_OK, obj->Draw(image.data(), static_cast<LONG>(image.size()), 1));
    EXPECT_EQ(8u, EngineElementCalls() - before) << "elements drawn";
  }
}

TEST_F(Limits, ThousandsOfObjectsAndGroups) {
  const int objects = 6000;
  ASSERT_TRUE(m_file.Write(writer::SerializeRegionFile(ManyObjectsStreams(objects, 3))));
  ComPtr<ITrelmRegionObj> obj = NewObject();
  ASSERT_EQ(S_OK, Load(obj.Get(), m_file));
  LONG count = 0;
  ASSERT_EQ(S_OK, obj->GetTextBoxCount(&count));
  EXPECT_EQ(objects / 4, count);

  // The last text box by number and by identifier.
  BSTR id = nullptr;
  ASSERT_EQ(S_OK, obj->GetIDByIndex(count - 1, &id));
  Bstr idHolder(id);
  EXPECT_EQ(WideString(OLESTR("box5996")), WideString(id, SysStringLen(id)));
  BSTR text = nullptr;
  ASSERT_EQ(S_OK, obj->GetCurrentTextByID(id, &text));
  Bstr textHolder(text);
  EXPECT_EQ(WideString(OLESTR("text 5996")), WideString(text, SysStringLen(text)));

  Bstr replacement(SysAllocString(OLESTR("new")));
  EXPECT_EQ(S_OK, obj->SetNewTextByID(id, replacement.get()));
  BSTR back = nullptr;
  ASSERT_EQ(S_OK, obj->GetCurrentTextByIndex(count - 1, &back));
  Bstr backHolder(back);
  EXPECT_EQ(WideString(OLESTR("new")), WideString(back, SysStringLen(back)));

  const std::uint64_t before = EngineElementCalls();
  std::vector<BYTE> image(32 * 32 * 4);
  EXPECT_EQ(S_OK, obj->Draw(image.data(), static_cast<LONG>(image.size()), 1));
  EXPECT_EQ(static_cast<std::uint64_t>(objects), EngineElementCalls() - before)
      << "every object drawn once, in one pass";
}

}  // namespace
}  // namespace trelm::hardening
