// The record's defaults, the cell map and the elementary cell operations.
#include <atomic>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "engine_fixture.h"

TEST(Board, InitSetsTheDefaults) {
  Engine e;
  EXPECT_EQ(e->cols, 160);
  EXPECT_EQ(e->rows, 100);
  EXPECT_EQ(e->borders, 0);
  EXPECT_EQ(e->wrap, 1);
  EXPECT_EQ(e->survival_min, 2);
  EXPECT_EQ(e->survival_max, 3);
  EXPECT_EQ(e->birth_count, 3);
  EXPECT_EQ(e->speed, 2.0);
  EXPECT_EQ(e->cursor_x, 80);
  EXPECT_EQ(e->cursor_y, 50);
  EXPECT_STREQ(e->name, "Default");
  EXPECT_EQ(e->history_count, 1);
  EXPECT_EQ(e->grid.size(), 16000u);
  EXPECT_EQ(e->selected.size(), 16000u);
  EXPECT_EQ(life_population(e.get()), 0);
  EXPECT_EQ(e->undo_count, 0);
  EXPECT_TRUE(e->generation_zero.grid.empty());
}

TEST(Board, InitAgainResetsAUsedRecord) {
  Engine e;
  life_set(e.get(), 1000, 1000, 1);
  life_step(e.get());
  std::strcpy(e->name, "Other");
  life_destroy(e.get());
  life_init(e.get());
  EXPECT_EQ(e->generation, 0u);
  EXPECT_TRUE(e->outside_cells.empty());
  EXPECT_STREQ(e->name, "Default");
}

TEST(CellMap, GrowsBeforeTheLoadPassesSevenTenthsEvenOnOverwrite) {
  CellMap map;
  for (int i = 0; i < 22; ++i)
    life_map_put(&map, i, -i, i + 1);
  EXPECT_EQ(map.capacity, 32u);
  EXPECT_EQ(map.used, 22u);
  life_map_put(&map, 0, 0, 99);  // overwrites an existing cell, still grows
  EXPECT_EQ(map.capacity, 64u);
  EXPECT_EQ(map.used, 22u);
  for (int i = 1; i < 22; ++i) {
    const CellEntry *entry = life_map_find(&map, i, -i);
    ASSERT_NE(entry, nullptr) << i;
    EXPECT_EQ(entry->cell_value, i + 1);
  }
  EXPECT_EQ(life_map_find(&map, 0, 0)->cell_value, 99);
  EXPECT_EQ(life_map_find(&map, 5, 5), nullptr);
}

TEST(CellMap, ExtremeCoordinatesAreStoredLikeAnyOther) {
  CellMap map;
  const Cell cells[] = {{-1, -1}, {-1, 0}, {0, -1}, {INT32_MIN, INT32_MAX}, {INT32_MAX, 0}};
  for (auto [x, y] : cells)
    life_map_put(&map, x, y, 7);
  for (auto [x, y] : cells) {
    ASSERT_NE(life_map_find(&map, x, y), nullptr) << x << "," << y;
  }
  EXPECT_EQ(map.used, 5u);
  EXPECT_EQ(life_map_find(&map, 1, 1), nullptr);
}

TEST(CellMap, CloneDropsDeadEntriesAndMovingEmptiesTheSource) {
  CellMap map;
  life_map_put(&map, 1, 1, 1);
  life_map_put(&map, 2, 2, 0);
  CellMap clone = life_map_clone(&map);
  EXPECT_EQ(clone.used, 1u);
  EXPECT_EQ(life_map_find(&clone, 2, 2), nullptr);
  CellMap moved = std::move(clone);
  EXPECT_EQ(clone.capacity, 0u);
  EXPECT_EQ(clone.used, 0u);
  EXPECT_EQ(moved.used, 1u);

  CellMap dead;
  life_map_put(&dead, 0, 0, 0);
  EXPECT_EQ(life_map_clone(&dead).capacity, 0u);
}

TEST(Board, WritesOffAFiniteChartChangeNothing) {
  Engine e;
  ASSERT_EQ(life_borders(e.get(), 1, 20, 10), 1);
  e->equilibrium = 1;
  for (Cell c : {Cell{20, 0}, Cell{0, 10}, Cell{-1, 3}, Cell{3, -1}}) {
    life_set(e.get(), c.first, c.second, 1);
    EXPECT_EQ(life_alive(e.get(), c.first, c.second), 0);
  }
  EXPECT_EQ(e->equilibrium, 1);
  EXPECT_TRUE(e->outside_cells.empty());
  EXPECT_EQ(life_population(e.get()), 0);
  life_set(e.get(), 19, 9, 1);
  EXPECT_EQ(e->equilibrium, 0);
  EXPECT_EQ(life_alive(e.get(), 19, 9), 1);
}

// Dead cells take no room in the tiles; killing one is seen only as a live cell fewer.
TEST(Board, KillingAnOutsideCellLeavesNoTrace) {
  Engine e;
  life_set(e.get(), 3, 3, 1);
  life_set(e.get(), -5, -5, 1);
  EXPECT_EQ(life_population(e.get()), 2);
  life_set(e.get(), -5, -5, 0);
  EXPECT_TRUE(e->outside_cells.empty());
  EXPECT_EQ(life_alive(e.get(), -5, -5), 0);
  EXPECT_EQ(life_population(e.get()), 1);
  EXPECT_EQ(live_cells(e.get()), (CellSet{{3, 3}}));
}

// Setting a list of cells at once gives exactly what setting them one by one gives: cells in
// any order and repeated, beside cells already alive (some in tiles shared with a snapshot that
// must not change), at the edges of the plane, and off a finite chart (ignored).
TEST(Board, SettingManyCellsAtOnceMatchesSettingThemOneByOne) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int32_t> near(-300, 300);
  for (bool finite : {false, true}) {
    SCOPED_TRACE(finite ? "finite chart" : "infinite canvas");
    Engine bulk, single;
    for (Engine *e : {&bulk, &single}) {
      if (finite) {
        ASSERT_EQ(life_borders(e->get(), 1, 100, 80), 1);
      }
      life_set(e->get(), 170, 5, 1);
      life_set(e->get(), -64, -64, 1);
    }
    EngineSnapshot before = life_snapshot(bulk.get());
    const CellSet shared_cells = live_cells(bulk.get());
    std::vector<std::pair<int32_t, int32_t>> cells;
    for (int i = 0; i < 5000; ++i)
      cells.emplace_back(near(rng), near(rng));
    cells.emplace_back(cells[10]);
    cells.emplace_back(-64, -63);
    cells.emplace_back(INT32_MIN, INT32_MAX);
    cells.emplace_back(INT32_MAX, INT32_MIN);
    life_set_alive(bulk.get(), cells);
    for (const auto &[x, y] : cells)
      life_set(single.get(), x, y, 1);
    EXPECT_EQ(live_cells(bulk.get()), live_cells(single.get()));
    EXPECT_EQ(life_population(bulk.get()), life_population(single.get()));
    EXPECT_EQ(bulk->outside_cells.count(), single->outside_cells.count());
    life_restore(bulk.get(), std::move(before));
    EXPECT_EQ(live_cells(bulk.get()), shared_cells) << "the snapshot's tiles stayed as they were";
  }
}

TEST(Board, LiveAndSelectionGatherWindowAndOutsideCells) {
  Engine e;
  life_set(e.get(), 3, 4, 1);
  life_set(e.get(), 200, -7, 1);
  CellMap live = life_live(e.get());
  EXPECT_EQ(live.used, 2u);
  life_map_each(live, [](const CellEntry &entry) { EXPECT_EQ(entry.cell_value, 1); });
  EXPECT_EQ(cells_of(live), (CellSet{{3, 4}, {200, -7}}));

  life_select(e.get(), 159, 99);
  life_select(e.get(), 160, 0);
  CellMap selection = life_selection(e.get());
  EXPECT_EQ(cells_of(selection), (CellSet{{159, 99}, {160, 0}}));
}

TEST(Board, EntryOrderIsRowThenColumn) {
  auto entry = [](int32_t x, int32_t y) { return CellEntry{x, y, 1, 1}; };
  EXPECT_LT(life_entry_order(entry(5, 1), entry(0, 2)), 0);
  EXPECT_LT(life_entry_order(entry(0, 2), entry(1, 2)), 0);
  EXPECT_GT(life_entry_order(entry(1, 2), entry(0, 2)), 0);
  EXPECT_EQ(life_entry_order(entry(-3, -3), entry(-3, -3)), 0);
  EXPECT_LT(life_entry_order(entry(0, INT32_MIN), entry(0, INT32_MAX)), 0);
}

TEST(Board, RowsDestroyAcceptsNullAndEmptyArrays) {
  rows_destroy(nullptr);
  PatternRows empty = rows_from({});
  EXPECT_EQ(empty[0], nullptr);
  PatternRows rows = rows_from({"O.", ".O"});
  EXPECT_STREQ(rows[1], ".O");
  EXPECT_EQ(rows[2], nullptr);
}

// Engines on separate threads share nothing mutable: the recovery writer works on a copy of the
// canvas while the window's engine goes on, and tests load documents on worker threads. Charts
// of different sizes make every thread replace the cleared window it shares within its engine.
TEST(Board, EnginesOnSeparateThreadsDoNotDisturbEachOther) {
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; t++) {
    threads.emplace_back([t, &wrong] {
      Engine e;
      for (int i = 0; i < 400; i++) {
        const int32_t side = 5 + (t * 7 + i) % 40;
        life_borders(e.get(), 1, side, side);
        life_set(e.get(), 1, 1, 1);
        life_unselect(e.get());
        if (life_population(e.get()) != 1 || e->selected.size() != size_t(side) * side) wrong++;
        life_clear(e.get());
      }
    });
  }
  for (std::thread &thread : threads)
    thread.join();
  EXPECT_EQ(wrong, 0);
}
