// Draw's own part: the erase of exactly `size` bytes when asked, the refusal of a buffer smaller
// than the image before anything is written (with the image size computed so that no region
// size can wrap it), and the fill-grid flag handed to the draw.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "render/draw_region.h"
#include "tests/component/object_fixture.h"

namespace trelm::componenttest {
namespace {

constexpr BYTE kOld = 0xAB;

class DrawTest : public ObjectTest {
 protected:
  ComPtr<ITrelmRegionObj> Loaded(int width, int height) {
    ComPtr<ITrelmRegionObj> object = NewObject();
    const WideString path =
        WriteRegion("draw-" + std::to_string(width) + "x" + std::to_string(height) + ".rgn",
                    RegionDescription(width, height, {{1, "A", {u"a"}}}));
    EXPECT_EQ(Load(object.Get(), path), S_OK);
    return object;
  }

  // Calls the engine received after the load's SetRegionFile.
  std::size_t DrawCalls() const {
    auto log = m_engines.Log(m_engines.InstanceCount() - 1);
    std::lock_guard lock(log->mutex);
    return log->calls.size() - 1;
  }
};

TEST_F(DrawTest, EraseCoversExactlySizeBytes) {
  struct Case {
    LONG wasErased;
    bool erased;
  };
  const Case cases[] = {{1, true}, {-1, true}, {0x100, true}, {0, false}};
  ComPtr<ITrelmRegionObj> object = Loaded(2, 2);  // a 16-byte image
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wasErased);
    std::vector<BYTE> buffer(80, kOld);
    // The last 16 bytes lie outside what Draw is given.
    ASSERT_EQ(object->Draw(buffer.data(), 64, c.wasErased), S_OK);
    for (std::size_t i = 16; i < 64; ++i) {
      ASSERT_EQ(buffer[i], c.erased ? 0 : kOld) << "byte " << i << " behind the image";
    }
    for (std::size_t i = 64; i < 80; ++i) ASSERT_EQ(buffer[i], kOld) << "byte " << i;
  }
}

TEST_F(DrawTest, BufferSmallerThanTheImageIsRefusedUntouched) {
  struct Case {
    int width;
    int height;
    LONG size;
    HRESULT expected;
  };
  const Case cases[] = {
      {2, 2, 15, E_INVALIDARG},
      {2, 2, 16, S_OK},
      {3, 1, 11, E_INVALIDARG},
      // Image sizes that wrap in 32-bit arithmetic: 2^32 and 2^34 bytes, and a pixel count that
      // overflows a signed 32-bit product.
      {0x40000000, 1, 64, E_INVALIDARG},
      {65536, 65536, 64, E_INVALIDARG},
      {46341, 46341, 64, E_INVALIDARG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", size " << c.size);
    ComPtr<ITrelmRegionObj> object = Loaded(c.width, c.height);
    std::vector<BYTE> buffer(64, kOld);
    EXPECT_EQ(object->Draw(buffer.data(), c.size, 1), c.expected);
    if (c.expected != S_OK) {
      EXPECT_EQ(buffer, std::vector<BYTE>(64, kOld)) << "a refused Draw wrote the buffer";
      EXPECT_EQ(DrawCalls(), 0u) << "a refused Draw reached the render engine";
    }
  }
}

TEST_F(DrawTest, CanvasTheDrawCannotAllocateFailsUntouched) {
  // A negative height: no image can be drawn; the erase must not run for the failed call.
  ComPtr<ITrelmRegionObj> object = Loaded(4, -3);
  std::vector<BYTE> buffer(64, kOld);
  EXPECT_EQ(object->Draw(buffer.data(), 64, 1), E_OUTOFMEMORY);
  EXPECT_EQ(buffer, std::vector<BYTE>(64, kOld));
}

TEST_F(DrawTest, FillGridReachesTheDraw) {
  ComPtr<ITrelmRegionObj> object = Loaded(8, 8);
  CRgnRegion& region = Impl(object.Get()).region;
  std::vector<BYTE> withGrid(256, 0);
  std::vector<BYTE> withoutGrid(256, 0);
  ASSERT_EQ(DrawRegion(region, withGrid.data(), true), S_OK);
  ASSERT_EQ(DrawRegion(region, withoutGrid.data(), false), S_OK);
  ASSERT_NE(withGrid, withoutGrid) << "the region must show the grid for this test to tell";

  for (LONG flag : {1, 0, 2}) {
    SCOPED_TRACE(flag);
    ASSERT_EQ(object->SetFillGrid(flag), S_OK);
    std::vector<BYTE> buffer(256, kOld);
    ASSERT_EQ(object->Draw(buffer.data(), 256, 1), S_OK);
    EXPECT_EQ(buffer, flag == 1 ? withGrid : withoutGrid);
  }
}

}  // namespace
}  // namespace trelm::componenttest
