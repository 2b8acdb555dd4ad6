// The fill grid: its chunks as BlendRowUnder sees them, the cell layout, and the figures of light
// and dark cells with and without a background.
#include <gtest/gtest.h>

#include <vector>

#include "render/background_fill.h"
#include "render/convert_output.h"
#include "render/fill_grid.h"
#include "render/row_blend.h"

namespace {

struct Chunk {
  std::ptrdiff_t destination;  // pixel offset from the buffer's start
  std::ptrdiff_t entry;        // pattern entry the source starts at
  std::int32_t count;
  bool operator==(const Chunk&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Chunk& c) {
  return out << "{dst " << c.destination << ", entry " << c.entry << ", count " << c.count << "}";
}

std::vector<Chunk> g_chunks;
const IntermediatePixel* g_base = nullptr;

void RecordChunk(IntermediatePixel* destination, const SourcePixel* source, std::int32_t count) {
  g_chunks.push_back({destination - g_base, source - GridPattern(), count});
}

// Swaps BlendRowUnder for the recorder while it lives.
class RecordedBlends {
 public:
  explicit RecordedBlends(const IntermediatePixel* base) {
    g_chunks.clear();
    g_base = base;
    m_previous = BlendRowUnder.exchange(RecordChunk);
  }
  ~RecordedBlends() { BlendRowUnder.store(m_previous); }

 private:
  BlendRowFunction m_previous;
};

BYTE* Bytes(std::vector<IntermediatePixel>& pixels) {
  return static_cast<BYTE*>(static_cast<void*>(pixels.data()));
}

TEST(FillGrid, PatternRunsEightLightEightDark) {
  const SourcePixel* pattern = GridPattern();
  ASSERT_EQ(GridCellShift(), 3);
  for (int i = 0; i < kGridPatternLength; ++i) {
    const bool light = i % 16 < 8;
    EXPECT_EQ(pattern[i].c0, light ? 0x7F80 : 0x6A00) << i;
    EXPECT_EQ(pattern[i].c2, light ? 0x7F80 : 0x6A00) << i;
    EXPECT_EQ(pattern[i].alpha, 0x7F80) << i;
  }
}

// The chunks of one row: (row index, width) -> calls. Row 0 is y = 1, dark first (entry 8);
// row 7 is y = 8, light first (entry 0).
TEST(FillGrid, ChunksOfOneRow) {
  struct Case {
    int row;
    std::int32_t width;
    std::vector<Chunk> chunks;
  };
  const Case cases[] = {
      {0, 100, {{0, 8, 24}, {24, 0, 32}, {56, 0, 32}, {88, 0, 12}}},
      {7, 100, {{0, 0, 32}, {32, 0, 32}, {64, 0, 32}, {96, 0, 4}}},
      {0, 5, {{0, 8, 5}, {5, 0, 0}}},
      {7, 5, {{0, 0, 5}, {5, 0, 0}}},
      {0, 24, {{0, 8, 24}, {24, 0, 0}}},
      {0, 56, {{0, 8, 24}, {24, 0, 32}}},  // the last whole table is the remainder
      {7, 64, {{0, 0, 32}, {32, 0, 32}}},
      {0, 0, {{0, 8, 0}, {0, 0, 0}}},
      {15, 40, {{0, 8, 24}, {24, 0, 16}}},  // y = 16 starts a dark band again
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << c.row << " width " << c.width);
    // A rectangle of one row whose top is `row` numbers that row y = row + 1.
    std::vector<IntermediatePixel> buffer(static_cast<std::size_t>(c.width) + 1);
    {
      RecordedBlends recorded(buffer.data());
      FillGrid(Bytes(buffer), RECT{0, c.row, c.width, c.row + 1});
    }
    EXPECT_EQ(g_chunks, c.chunks);
  }
}

TEST(FillGrid, RowsFollowEachOtherWithoutGaps) {
  std::vector<IntermediatePixel> buffer(37 * 3);
  RecordedBlends recorded(buffer.data());
  FillGrid(Bytes(buffer), RECT{0, 0, 37, 3});
  std::ptrdiff_t next = 0;
  std::int32_t total = 0;
  for (const Chunk& chunk : g_chunks) {
    EXPECT_EQ(chunk.destination, next);
    EXPECT_LE(chunk.count, kGridPatternLength);
    EXPECT_LE(chunk.entry + chunk.count, kGridPatternLength);
    next += chunk.count;
    total += chunk.count;
  }
  EXPECT_EQ(total, 37 * 3);
}

std::vector<OutputPixel> Convert(std::vector<IntermediatePixel>& buffer, RECT r) {
  std::vector<OutputPixel> out(buffer.size());
  EXPECT_EQ(ConvertToOutput(r, Bytes(buffer), static_cast<BYTE*>(static_cast<void*>(out.data()))),
            S_OK);
  return out;
}

// The cell of (x, row) described as bands: the first band of rows is 7 high and starts dark,
// every later one is 8 high and alternates; along a row, cells change every 8 pixels.
bool DarkCell(int x, int row) {
  const int band = row < 7 ? 0 : 1 + (row - 7) / 8;
  const bool rowStartsDark = band % 2 == 0;
  return ((x / 8) % 2 == 0) == rowStartsDark;
}

class GridFigures : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    m_previous = BlendRowUnder.exchange(std::string(GetParam()) == "plain" ? BlendRowUnderPlain
                                                                           : ChooseRowBlend());
  }
  void TearDown() override { BlendRowUnder.store(m_previous); }
  bool plain() const { return std::string(GetParam()) == "plain"; }
  BlendRowFunction m_previous = nullptr;
};

TEST_P(GridFigures, CellsOverEmptyPixels) {
  constexpr int kWidth = 40, kHeight = 33;
  const RECT r = {0, 0, kWidth, kHeight};
  std::vector<IntermediatePixel> buffer(kWidth * kHeight);
  FillGrid(Bytes(buffer), r);
  const std::vector<OutputPixel> out = Convert(buffer, r);
  for (int row = 0; row < kHeight; ++row) {
    for (int x = 0; x < kWidth; ++x) {
      const OutputPixel& p = out[static_cast<std::size_t>(kHeight - 1 - row) * kWidth + x];
      const int colour = DarkCell(x, row) ? 211 : 254;
      ASSERT_EQ(p.c0, colour) << "x " << x << " row " << row;
      ASSERT_EQ(p.c1, colour) << "x " << x << " row " << row;
      ASSERT_EQ(p.c2, colour) << "x " << x << " row " << row;
      ASSERT_EQ(p.alpha, 254) << "x " << x << " row " << row;
    }
  }
}

// Under an opaque white background the grid raises alpha to 255 and leaves the colour at 254.
TEST_P(GridFigures, GridUnderWhiteBackground) {
  constexpr int kWidth = 20, kHeight = 9;
  const RECT r = {0, 0, kWidth, kHeight};
  std::vector<IntermediatePixel> buffer(kWidth * kHeight);
  // FillBackground selects the processor's variant itself; blend the background through the
  // variant under test instead.
  const SourcePixel white = BackgroundPixel(0x00FFFFFF);
  std::vector<SourcePixel> row(kWidth, white);
  for (int y = 0; y < kHeight; ++y) BlendRowUnder.load()(&buffer[y * kWidth], row.data(), kWidth);
  FillGrid(Bytes(buffer), r);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const IntermediatePixel& p = buffer[y * kWidth + x];
      ASSERT_EQ(p.alpha, 32766);
      if (plain()) {
        ASSERT_EQ(p.c0, DarkCell(x, y) ? 32616 : 32637) << "x " << x << " y " << y;
      }
    }
  }
  for (const OutputPixel& p : Convert(buffer, r)) {
    ASSERT_EQ(p.c0, 254);
    ASSERT_EQ(p.c1, 254);
    ASSERT_EQ(p.c2, 254);
    ASSERT_EQ(p.alpha, 255);
  }
}

INSTANTIATE_TEST_SUITE_P(Variants, GridFigures, testing::Values("plain", "selected"));

}  // namespace
