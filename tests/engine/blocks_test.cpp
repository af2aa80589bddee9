// Reading the board at a scale: blocks holding live or selected cells, and the live box,
// against a direct reading of the cells.
#include <random>

#include "engine_fixture.h"

namespace {

// The blocks of the rectangle that hold a cell of the set, as the engine lays them out.
std::vector<uint8_t> expected_blocks(const CellSet &cells, const BlockRect &r) {
  std::vector<uint8_t> out(size_t(r.cols) * size_t(r.rows), 0);
  for (auto [x, y] : cells) {
    const int64_t bx = int64_t{x} >> r.shift, by = int64_t{y} >> r.shift;
    if (bx >= r.x0 && bx < r.x0 + r.cols && by >= r.y0 && by < r.y0 + r.rows)
      out[size_t(by - r.y0) * size_t(r.cols) + size_t(bx - r.x0)] = 1;
  }
  return out;
}

std::string describe(const BlockRect &r) {
  return "blocks from (" + std::to_string(r.x0) + ", " + std::to_string(r.y0) + "), " +
         std::to_string(r.cols) + " × " + std::to_string(r.rows) + ", shift " +
         std::to_string(r.shift);
}

// Cells in and around the dense window, in tiles on both sides of zero, near the plane's four
// corners, and a dense run so that whole words and tiles are full.
CellSet scattered_cells() {
  std::mt19937 random(7);
  CellSet cells;
  auto some = [&](int64_t x0, int64_t y0, int64_t w, int64_t h, int n) {
    for (int i = 0; i < n; ++i) {
      const int64_t x = x0 + int64_t(random() % uint64_t(w));
      const int64_t y = y0 + int64_t(random() % uint64_t(h));
      cells.insert({int32_t(x), int32_t(y)});
    }
  };
  some(-300, -200, 800, 500, 3000);
  some(INT32_MIN, INT32_MIN, 200, 200, 50);
  some(INT32_MAX - 199, INT32_MAX - 199, 200, 200, 50);
  some(INT32_MIN, INT32_MAX - 99, 100, 100, 20);
  some(100000, -100000, 5000, 3, 400);
  for (int32_t x = 40; x < 300; ++x)
    cells.insert({x, 77});
  return cells;
}

const BlockRect kRects[] = {
    {0, 0, 160, 100, 0},         {-310, -210, 820, 520, 0},    {-7, -3, 37, 19, 0},
    {-40, -30, 90, 60, 3},       {-5, -4, 13, 9, 6},           {-3, -2, 7, 5, 7},
    {-2, -2, 4, 4, 8},           {12, 9, 50, 20, 2},           {-1, -1, 2, 2, 31},
    {-2, -2, 4, 4, 30},          {-1, -1, 1, 1, 32},           {-8388608, -8388608, 9, 9, 8},
    {8388600, 8388600, 9, 9, 8}, {-4194304, 4194296, 9, 9, 9}, {1, -1, 1, 1, 17},
    {390, -392, 5, 5, 8},        {-1000, -1000, 3, 3, 0},
};

TEST(Blocks, LiveBlocksOnThePlaneMatchTheCellsAtEveryScale) {
  Engine e;
  const CellSet cells = scattered_cells();
  set_cells(e.get(), cells);
  for (const BlockRect &r : kRects) {
    SCOPED_TRACE(describe(r));
    EXPECT_EQ(life_live_blocks(e.get(), r), expected_blocks(cells, r));
  }
}

// After a step the window's cells and the plane's tiles are new stores shared with history.
TEST(Blocks, LiveBlocksAfterStepsMatchTheCells) {
  Engine e;
  set_cells(e.get(), scattered_cells());
  for (int i = 0; i < 3; ++i)
    life_step(e.get());
  const CellSet cells = live_cells(e.get());
  for (const BlockRect &r : kRects) {
    SCOPED_TRACE(describe(r));
    EXPECT_EQ(life_live_blocks(e.get(), r), expected_blocks(cells, r));
  }
}

TEST(Blocks, AChartShowsOnlyItsOwnCells) {
  Engine e;
  ASSERT_EQ(life_borders(e.get(), 1, 512, 300), 1);
  CellSet cells;
  for (int32_t i = 0; i < 300; ++i)
    cells.insert({(i * 37) % 512, i});
  cells.insert({511, 299});
  set_cells(e.get(), cells);
  for (const BlockRect &r : {BlockRect{0, 0, 512, 300, 0}, BlockRect{-1, -1, 66, 40, 3},
                             BlockRect{0, 0, 2, 2, 8}, BlockRect{-1, -1, 2, 2, 9}}) {
    SCOPED_TRACE(describe(r));
    EXPECT_EQ(life_live_blocks(e.get(), r), expected_blocks(cells, r));
  }
}

TEST(Blocks, SelectedBlocksReadTheWindowAndTheCellsBeyondIt) {
  Engine e;
  CellSet selected = {{0, 0}, {159, 99}, {160, 0}, {-1, -1}, {5000, -7000}, {INT32_MIN, 3}};
  for (auto [x, y] : selected)
    life_select(e.get(), x, y);
  for (const BlockRect &r :
       {BlockRect{-2, -2, 200, 120, 0}, BlockRect{-1, -1, 3, 3, 8}, BlockRect{-2, -2, 4, 4, 31}}) {
    SCOPED_TRACE(describe(r));
    EXPECT_EQ(life_selected_blocks(e.get(), r), expected_blocks(selected, r));
  }
}

TEST(Blocks, EmptyAndDegenerateRectanglesGiveNothing) {
  Engine e;
  life_set(e.get(), 3, 3, 1);
  EXPECT_TRUE(life_live_blocks(e.get(), {0, 0, 0, 10, 0}).empty());
  EXPECT_TRUE(life_live_blocks(e.get(), {0, 0, 10, -1, 0}).empty());
  // Blocks wholly beyond the plane are all clear.
  EXPECT_EQ(life_live_blocks(e.get(), {int64_t{1} << 40, 0, 4, 4, 0}), std::vector<uint8_t>(16, 0));
  EXPECT_EQ(life_live_blocks(e.get(), {-3, -3, 2, 2, 40}), std::vector<uint8_t>(4, 0))
      << "a shift beyond 32 is taken as 32";
}

TEST(Blocks, LiveBoundsSpanTheWindowAndTheTiles) {
  Engine e;
  CellBounds b{};
  EXPECT_FALSE(life_live_bounds(e.get(), &b));
  struct Case {
    CellSet cells;
    CellBounds box;
  } cases[] = {
      {{{5, 7}}, {5, 7, 5, 7}},
      {{{159, 0}, {0, 99}}, {0, 0, 159, 99}},
      {{{-3, 50}, {10, 10}, {3000, -64}}, {-3, -64, 3000, 50}},
      {{{INT32_MIN, INT32_MAX}, {INT32_MAX, INT32_MIN}},
       {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}},
  };
  for (const Case &c : cases) {
    life_clear(e.get());
    set_cells(e.get(), c.cells);
    ASSERT_TRUE(life_live_bounds(e.get(), &b));
    EXPECT_EQ(std::tie(b.min_x, b.min_y, b.max_x, b.max_y),
              std::tie(c.box.min_x, c.box.min_y, c.box.max_x, c.box.max_y))
        << c.cells.size() << " cells from " << c.cells.begin()->first;
  }
}

}  // namespace
