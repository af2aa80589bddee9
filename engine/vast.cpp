// The infinite canvas held as a quadtree plane: holding, copying and flattening it.
#include <unordered_map>

#include "engine.h"
#include "hashlife.h"
#include "vast.h"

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
  auto store = std::make_shared<HashLife>(plane.store->rule());
  store->set_budget(plane.store->budget());
  std::unordered_map<HashLife::Node, HashLife::Node> done;
  const HashLife::Node root = copy_node(*plane.store, plane.root, store.get(), &done);
  return std::make_shared<const PlaneRoot>(std::move(store), root);
}

bool life_is_vast(const LifeEngine *engine) {
  return engine->plane != nullptr;
}

bool life_flatten(LifeEngine *engine, uint64_t budget) {
  if (!engine->plane) return true;
  const int32_t equilibrium = engine->equilibrium;
  if (!life_set_plane(engine, engine->plane->store.get(), engine->plane->root, budget)) {
    return false;
  }
  engine->plane.reset();
  engine->equilibrium = equilibrium;
  return true;
}

bool flatten_if_small(LifeEngine *engine) {
  return !engine->plane ||
         (life_population(engine) <= kFlattenCells && life_flatten(engine, kFlattenBytes));
}

void life_set_vast(LifeEngine *engine, std::shared_ptr<const PlaneRoot> plane) {
  if (engine->borders || !plane) return;
  if (engine->hashlife && engine->hashlife != plane->store) engine->hashlife->trim();
  engine->hashlife = plane->store;
  engine->plane = std::move(plane);
  engine->grid.assign(size_t(engine->cols) * size_t(engine->rows), 0);
  engine->outside_cells = CellTiles{};
  engine->equilibrium = 0;
}
