// The held plane store: the infinite canvas as a quadtree plane of a HashLife store, edited by
// path copies and advanced in its own store. One implementation of the store face.
#include <unordered_map>

#include "engine.h"
#include "hashlife.h"
#include "store_kinds.h"

PlaneRoot::PlaneRoot(std::shared_ptr<HashLife> s, HashLife::Node r) : store(std::move(s)), root(r) {
  store->pin(root);
}

PlaneRoot::~PlaneRoot() {
  store->unpin(root);
}

namespace {

HashLife::Node copy_node(const HashLife &from, HashLife::Node n, HashLife *to,
                         std::unordered_map<HashLife::Node, HashLife::Node> *done) {
  auto it = done->find(n);
  if (it != done->end()) return it->second;
  HashLife::Node copy;
  if (from.level(n) == kLeafLevel) {
    copy = to->leaf(from.leaf_bits(n));
  } else {
    const HashLife::Node nw = copy_node(from, from.child(n, 0), to, done);
    const HashLife::Node ne = copy_node(from, from.child(n, 1), to, done);
    const HashLife::Node sw = copy_node(from, from.child(n, 2), to, done);
    const HashLife::Node se = copy_node(from, from.child(n, 3), to, done);
    copy = to->node(nw, ne, sw, se);
  }
  done->emplace(n, copy);
  return copy;
}

}  // namespace

std::shared_ptr<const PlaneRoot> life_plane_copy(const PlaneRoot &plane) {
  auto store = std::make_shared<HashLife>(plane.store->rule(), HashLife::kCopyTableBits);
  store->set_budget(plane.store->budget());
  std::unordered_map<HashLife::Node, HashLife::Node> done;
  const HashLife::Node root = copy_node(*plane.store, plane.root, store.get(), &done);
  return std::make_shared<const PlaneRoot>(std::move(store), root);
}

namespace plane_store {

bool alive(const PlaneRoot &plane, int64_t x, int64_t y) {
  return plane.store->alive(plane.root, x, y);
}

CellCount population(const PlaneRoot &plane) {
  return plane.store->exact_population(plane.root);
}

void each_tile(const PlaneRoot &plane, const std::function<void(uint64_t, const CellTile &)> &fn) {
  plane.store->each_tile(plane.root, fn);
}

HashLife::Node plane_in(const PlaneRoot &plane, HashLife *store) {
  if (plane.store.get() == store) return plane.root;
  std::unordered_map<HashLife::Node, HashLife::Node> done;
  return copy_node(*plane.store, plane.root, store, &done);
}

bool set(LifeEngine *engine, int64_t x, int64_t y, bool alive) {
  const PlaneRoot &plane = *engine->plane;
  // A path copy: the rest of the plane stays shared with history.
  if (plane.store->alive(plane.root, x, y) != alive) {
    engine->plane =
        std::make_shared<const PlaneRoot>(plane.store, plane.store->set(plane.root, x, y, alive));
  }
  return true;
}

void set_alive(LifeEngine *engine, const std::vector<std::pair<int32_t, int32_t>> &cells) {
  // Nothing collects the store between the path copies: only an advance does.
  HashLife &store = *engine->plane->store;
  HashLife::Node root = engine->plane->root;
  for (const auto &[x, y] : cells)
    root = store.set(root, x, y, true);
  if (root != engine->plane->root)
    engine->plane = std::make_shared<const PlaneRoot>(engine->plane->store, root);
}

AdvanceResult advance(LifeEngine *board, const RuleTable &rule, uint64_t generations,
                      const AdvanceControl &control, uint64_t budget) {
  // A held plane is advanced in its own store, whose memoised results carry over.
  if (board->plane) store_own(board, board->plane->store);
  if (!board->hashlife) board->hashlife = std::make_shared<HashLife>(rule);
  const std::shared_ptr<HashLife> held = board->hashlife;
  HashLife &store = *held;
  store.set_rule(rule);
  store.set_budget(budget);
  const auto start = board->plane
                         ? board->plane
                         : std::make_shared<const PlaneRoot>(
                               held, store.plane(tile_store::plane_tiles(store_cells(board))));
  AdvanceResult result;
  const HashLife::Node end_node = store.advance(start->root, generations, control, &result);
  if (!end_node) return result;
  auto end = std::make_shared<const PlaneRoot>(held, end_node);
  // Equilibrium: the last generation changed nothing, so the end is a still life that the
  // generation before it already was.
  AdvanceControl one = control;
  one.progress = nullptr;
  int32_t equilibrium = 0;
  AdvanceResult ignored;
  if (store.advance(end->root, 1, one, &ignored) == end->root) {
    equilibrium = start->root == end->root ||
                  store.advance(start->root, generations - 1, one, &ignored) == end->root;
  }
  // The result stays a plane: converting it to tiles would cost more than the jump itself,
  // and a vast one could not be held as tiles at all.
  store_hold(board, std::move(end));
  board->generation += generations;
  board->equilibrium = equilibrium;
  return {};
}

}  // namespace plane_store
