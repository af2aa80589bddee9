// The infinite canvas held as a quadtree plane: history by reference, flattening, threads.
#include <thread>

#include "engine_fixture.h"
#include "hashlife.h"

namespace {

AdvanceControl with(AdvanceStore store) {
  AdvanceControl control;
  control.store = store;
  return control;
}

// Makes the engine hold the cells as a plane of a fresh store.
void hold(LifeEngine *engine, const CellSet &cells) {
  auto store = std::make_shared<HashLife>(life_rule_table(engine));
  HashLife::Node root = store->empty(kPlaneLevel);
  for (auto [x, y] : cells)
    root = store->set(root, x, y, true);
  life_set_vast(engine, std::make_shared<const PlaneRoot>(store, root));
}

// Cells on the window's edges, far beyond it and at the plane's corners.
CellSet spread() {
  CellSet cells = pattern(kGlider, 10, 10);
  for (auto c : pattern(kGlider, 158, 98))
    cells.insert(c);
  for (auto c : pattern(kGlider, INT32_MAX - 2, INT32_MIN))
    cells.insert(c);
  cells.insert({INT32_MIN, INT32_MAX});
  cells.insert({-5000, 77});
  return cells;
}

}  // namespace

TEST(Vast, HistoryCarriesThePlaneByReference) {
  Engine e;
  const CellSet start = spread();
  hold(e.get(), start);
  ASSERT_TRUE(life_is_vast(e.get()));
  EXPECT_EQ(live_cells(e.get()), start);
  EXPECT_EQ(life_population(e.get()), start.size());

  life_checkpoint(e.get());
  life_set(e.get(), 3, 4, 1);
  life_set(e.get(), 10 + 1, 10, 0);
  EXPECT_NE(e->undo_stack[0].plane, e->plane);
  EXPECT_EQ(e->undo_stack[0].plane->store, e->plane->store);  // one store, no copy
  CellSet edited = start;
  edited.insert({3, 4});
  edited.erase({11, 10});
  EXPECT_EQ(live_cells(e.get()), edited);
  EXPECT_TRUE(e->grid.count() == 0 && e->outside_cells.count() == 0);

  life_undo(e.get());
  EXPECT_EQ(live_cells(e.get()), start);
  life_redo(e.get());
  EXPECT_EQ(live_cells(e.get()), edited);

  // Generation zero, Back and Reset Gen 0 across advances of the plane.
  life_step(e.get());  // small: flattened, then stepped as tiles
  life_advance(e.get(), 100, with(AdvanceStore::kHashLife));
  EXPECT_EQ(e->generation, 101u);
  life_restart(e.get());
  EXPECT_EQ(live_cells(e.get()), edited);
  EXPECT_EQ(e->generation, 0u);
  life_undo(e.get());
  EXPECT_EQ(e->generation, 101u);
  life_back(e.get());
  EXPECT_EQ(e->generation, 1u);
  life_back(e.get());
  EXPECT_EQ(e->generation, 0u);
  EXPECT_EQ(live_cells(e.get()), edited);
}

TEST(Vast, FlattenKeepsTheCells) {
  Engine e;
  const CellSet start = spread();
  hold(e.get(), start);
  EXPECT_FALSE(life_flatten(e.get(), 1000));  // tiles would not fit
  EXPECT_TRUE(life_is_vast(e.get()));
  ASSERT_TRUE(life_flatten(e.get(), uint64_t{1} << 30));
  EXPECT_FALSE(life_is_vast(e.get()));
  EXPECT_EQ(live_cells(e.get()), start);
  EXPECT_EQ(life_population(e.get()), start.size());
  EXPECT_TRUE(life_flatten(e.get(), 0));  // already tiles
}

TEST(Vast, DetachedPlaneAdvancesOnAWorker) {
  Engine held, tiles;
  const CellSet start = spread();
  hold(held.get(), start);
  set_cells(tiles.get(), start);
  auto board = life_detach(held.get());
  ASSERT_TRUE(board->plane);
  EXPECT_NE(board->plane->store, held->plane->store);  // a store of its own
  AdvanceResult result;
  std::thread worker([&] { result = life_advance_board(board.get(), 1000); });
  worker.join();
  ASSERT_TRUE(result.done());
  life_adopt(held.get(), board.get());
  life_advance(tiles.get(), 1000, with(AdvanceStore::kTiles));
  EXPECT_EQ(live_cells(held.get()), live_cells(tiles.get()));
  EXPECT_EQ(held->generation, 1000u);
  life_undo(held.get());
  EXPECT_EQ(live_cells(held.get()), start);
}
