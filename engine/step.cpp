// One generation under a Life-like rule, on the infinite canvas or a finite chart.
#include <algorithm>
#include <bit>
#include <memory>

#include "bit_rows.h"
#include "engine.h"

namespace {

void append_history(LifeEngine *engine, int32_t population) {
  if (engine->history_count == kHistoryCapacity) {
    std::move(engine->population_history.begin() + 1, engine->population_history.end(),
              engine->population_history.begin());
    engine->population_history[kHistoryCapacity - 1] = population;
    return;
  }
  engine->population_history[engine->history_count] = population;
  ++engine->history_count;
}

// The finite chart, 64 cells a word. The pre-step window stays shared with the undo entry;
// the next one is a new buffer that already knows its packed rows and count.
void chart_step(LifeEngine *engine) {
  const int32_t cols = engine->cols;
  const int32_t rows = engine->rows;
  const std::vector<uint64_t> &now = engine->grid.packed(cols);
  std::vector<uint64_t> next(now.size());
  StepRule rule{engine->survival_min, engine->survival_max, engine->birth_count};
  step_chart(now.data(), next.data(), cols, rows, engine->wrap != 0, rule);
  int32_t flag = next == now ? 1 : 0;
  int64_t count = count_bits(next.data(), next.size());
  engine->grid = CellBytes::from_packed(std::move(next), cols, rows, count);
  ++engine->generation;
  engine->equilibrium = flag;
  append_history(engine, life_population(engine));
}

// Tiles of the infinite canvas, the window's cells included, as the step works on them.
// quiet marks a tile that the step which made it left unchanged; a tile that has just died
// stays for one generation as an empty slot (null tile) so that its neighbours look again.
struct PlaneTile {
  uint64_t key;
  std::shared_ptr<const CellTile> tile;
  int32_t count;
  bool quiet;
};

// Open-addressing index from a tile key to its place in a sorted tile list.
class TileIndex {
 public:
  explicit TileIndex(const std::vector<PlaneTile> &tiles) : tiles_(tiles) {
    size_t size = 16;
    while (size < 2 * tiles.size()) size *= 2;
    mask_ = size - 1;
    slots_.assign(size, -1);
    for (size_t i = 0; i < tiles.size(); ++i) {
      size_t h = home(tiles[i].key);
      while (slots_[h] >= 0) h = (h + 1) & mask_;
      slots_[h] = int32_t(i);
    }
  }
  const PlaneTile *find(uint64_t key) const {
    for (size_t h = home(key);; h = (h + 1) & mask_) {
      if (slots_[h] < 0) return nullptr;
      if (tiles_[slots_[h]].key == key) return &tiles_[slots_[h]];
    }
  }

 private:
  size_t home(uint64_t key) const {
    key ^= key >> 29;
    key *= 0xbf58476d1ce4e5b9ULL;
    key ^= key >> 32;
    return size_t(key) & mask_;
  }
  const std::vector<PlaneTile> &tiles_;
  std::vector<int32_t> slots_;
  size_t mask_;
};

uint64_t neighbour_key(uint64_t key, int dx, int dy) {
  uint32_t tx = (uint32_t(key >> 32) + uint32_t(dx)) & kTileMask;
  uint32_t ty = (uint32_t(key) + uint32_t(dy)) & kTileMask;
  return uint64_t{tx} << 32 | ty;
}

}  // namespace

struct StepPlane {
  std::vector<PlaneTile> tiles;  // sorted by key
  // The board the tiles stand for, and the rule under which quiet tiles were judged.
  uint64_t grid_stamp = 0, outside_stamp = 0;
  int32_t cols = 0, rows = 0;
  StepRule rule{};
};

namespace {

// Tiles that overlap the window, and which of their cells lie inside it.
struct WindowTiles {
  int32_t cols, rows, tiles_x, tiles_y;
  explicit WindowTiles(const LifeEngine *e)
      : cols(e->cols), rows(e->rows), tiles_x((e->cols + 63) / 64), tiles_y((e->rows + 63) / 64) {}
  bool overlaps(uint64_t key) const {
    return uint32_t(key >> 32) < uint32_t(tiles_x) && uint32_t(key) < uint32_t(tiles_y);
  }
  // Window cells of row r of the tile as a bit mask.
  uint64_t row_mask(uint64_t key, int r) const {
    int32_t x0 = int32_t(uint32_t(key >> 32)) * 64, y = int32_t(uint32_t(key)) * 64 + r;
    if (y >= rows) return 0;
    int32_t width = std::min(64, cols - x0);
    return width >= 64 ? ~0ULL : (uint64_t{1} << width) - 1;
  }
};

int32_t count_tile(const CellTile &tile) { return int32_t(count_bits(tile.rows, 64)); }

// The plane of a board whose tiles the step does not hold yet: the outside tiles with the
// window's cells merged in; nothing is known to be quiet.
std::vector<PlaneTile> build_plane(const LifeEngine *engine, const WindowTiles &window) {
  std::vector<PlaneTile> tiles;
  const std::vector<CellTiles::Slot> &outside = engine->outside_cells.slots();
  for (const CellTiles::Slot &slot : outside) {
    if (!window.overlaps(slot.key)) tiles.push_back({slot.key, slot.tile, slot.count, false});
  }
  const uint8_t *grid = engine->grid.data();
  for (int32_t ty = 0; ty < window.tiles_y; ++ty) {
    for (int32_t tx = 0; tx < window.tiles_x; ++tx) {
      uint64_t key = uint64_t(uint32_t(tx)) << 32 | uint32_t(ty);
      auto tile = std::make_shared<CellTile>();
      auto it = std::lower_bound(outside.begin(), outside.end(), key,
                                 [](const CellTiles::Slot &s, uint64_t k) { return s.key < k; });
      if (it != outside.end() && it->key == key) *tile = *it->tile;
      for (int r = 0; r < 64; ++r) {
        int32_t y = ty * 64 + r;
        if (y >= window.rows) break;
        int32_t x0 = tx * 64, width = std::min(64, window.cols - x0);
        uint64_t word = 0;
        pack_rows(grid + size_t(y) * window.cols + x0, width, 1, &word);
        tile->rows[r] |= word;
      }
      int32_t count = count_tile(*tile);
      if (count) tiles.push_back({key, std::move(tile), count, false});
    }
  }
  std::sort(tiles.begin(), tiles.end(),
            [](const PlaneTile &a, const PlaneTile &b) { return a.key < b.key; });
  return tiles;
}

// Which neighbours a tile can give births to: bit (dy + 1) * 3 + (dx + 1) for each side and
// corner that has a live cell on it.
unsigned touched_sides(const CellTile &tile) {
  uint64_t any = 0;
  for (int r = 0; r < 64; ++r)
    any |= tile.rows[r];
  unsigned sides = 0;
  bool west = false, east = false;
  for (int r = 0; r < 64 && !(west && east); ++r) {
    west |= tile.rows[r] & 1;
    east |= tile.rows[r] >> 63;
  }
  bool north = tile.rows[0] != 0, south = tile.rows[63] != 0;
  if (north) sides |= 1u << 1;
  if (south) sides |= 1u << 7;
  if (west) sides |= 1u << 3;
  if (east) sides |= 1u << 5;
  if (tile.rows[0] & 1) sides |= 1u << 0;
  if (tile.rows[0] >> 63) sides |= 1u << 2;
  if (tile.rows[63] & 1) sides |= 1u << 6;
  if (tile.rows[63] >> 63) sides |= 1u << 8;
  (void)any;
  return sides;
}

// The infinite canvas in tiles: only tiles with live cells and the neighbours their edges
// reach are judged, and a tile whose whole neighbourhood stood still keeps its cells without
// being judged. Unchanged tiles keep their storage, which the history entries share.
void plane_step(LifeEngine *engine) {
  const WindowTiles window(engine);
  const StepRule rule{engine->survival_min, engine->survival_max, engine->birth_count};
  std::shared_ptr<StepPlane> held = std::move(engine->step_plane);
  std::vector<PlaneTile> now;
  if (held && held->grid_stamp == engine->grid.stamp() &&
      held->outside_stamp == engine->outside_cells.stamp() && held->cols == engine->cols &&
      held->rows == engine->rows) {
    now = std::move(held->tiles);
    bool same_rule = held->rule.survival_min == rule.survival_min &&
                     held->rule.survival_max == rule.survival_max &&
                     held->rule.birth_count == rule.birth_count;
    if (!same_rule) {
      for (PlaneTile &t : now)
        t.quiet = false;
    }
  } else {
    now = build_plane(engine, window);
  }

  const TileIndex index(now);
  std::vector<uint64_t> candidates;
  candidates.reserve(now.size() * 2);
  for (const PlaneTile &t : now) {
    candidates.push_back(t.key);
    if (!t.tile) continue;
    unsigned sides = touched_sides(*t.tile);
    for (int i = 0; i < 9; ++i) {
      if (i != 4 && (sides >> i) & 1) candidates.push_back(neighbour_key(t.key, i % 3 - 1, i / 3 - 1));
    }
  }
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

  const Verdicts verdicts = verdicts_of(rule);
  std::vector<PlaneTile> next;
  next.reserve(candidates.size());
  bool changed = false, window_changed = false;
  CellTile out;
  for (uint64_t key : candidates) {
    const PlaneTile *around[9];
    bool still = true;
    for (int i = 0; i < 9; ++i) {
      around[i] = i == 4 ? index.find(key) : index.find(neighbour_key(key, i % 3 - 1, i / 3 - 1));
      if (around[i] && !around[i]->quiet) still = false;
    }
    const PlaneTile *self = around[4];
    if (still) {
      if (self && self->tile) next.push_back({key, self->tile, self->count, true});
      continue;
    }
    const uint64_t *rows[9];
    for (int i = 0; i < 9; ++i)
      rows[i] = around[i] && around[i]->tile ? around[i]->tile->rows : nullptr;
    step_tile(rows, out.rows, verdicts);
    int32_t count = count_tile(out);
    bool same = self && self->tile ? std::equal(out.rows, out.rows + 64, self->tile->rows)
                                   : count == 0;
    if (same) {
      if (self && self->tile) next.push_back({key, self->tile, self->count, true});
      continue;
    }
    changed = true;
    if (window.overlaps(key)) window_changed = true;
    next.push_back({key, count ? std::make_shared<CellTile>(out) : nullptr, count, false});
  }

  if (window_changed) {
    std::vector<uint8_t> bytes(size_t(window.cols) * size_t(window.rows), 0);
    int64_t inside = 0;
    for (const PlaneTile &t : next) {
      if (!t.tile || !window.overlaps(t.key)) continue;
      int32_t x0 = int32_t(uint32_t(t.key >> 32)) * 64, y0 = int32_t(uint32_t(t.key)) * 64;
      for (int r = 0; r < 64 && y0 + r < window.rows; ++r) {
        uint64_t word = t.tile->rows[r] & window.row_mask(t.key, r);
        inside += std::popcount(word);
        unpack_rows(&word, std::min(64, window.cols - x0), 1,
                    bytes.data() + size_t(y0 + r) * window.cols + x0);
      }
    }
    engine->grid = CellBytes(std::move(bytes), inside);
  }
  if (changed) {
    std::vector<CellTiles::Slot> outside;
    outside.reserve(next.size());
    for (const PlaneTile &t : next) {
      if (!t.tile) continue;
      if (!window.overlaps(t.key)) {
        outside.push_back({t.key, t.tile, t.count});
        continue;
      }
      auto beyond = std::make_shared<CellTile>();
      for (int r = 0; r < 64; ++r)
        beyond->rows[r] = t.tile->rows[r] & ~window.row_mask(t.key, r);
      int32_t count = count_tile(*beyond);
      if (count) outside.push_back({t.key, std::move(beyond), count});
    }
    engine->outside_cells = CellTiles::from_slots(std::move(outside));
  }

  auto plane = held ? std::move(held) : std::make_shared<StepPlane>();
  plane->tiles = std::move(next);
  plane->grid_stamp = engine->grid.stamp();
  plane->outside_stamp = engine->outside_cells.stamp();
  plane->cols = engine->cols;
  plane->rows = engine->rows;
  plane->rule = rule;
  engine->step_plane = std::move(plane);

  ++engine->generation;
  engine->equilibrium = changed ? 0 : 1;
  append_history(engine, life_population(engine));
}

}  // namespace

void life_step(LifeEngine *engine) {
  if (engine->generation == 0) life_remember(engine);
  engine->population_history[engine->history_count - 1] = life_population(engine);
  life_checkpoint(engine);
  if (engine->borders) {
    chart_step(engine);
  } else {
    plane_step(engine);
  }
}
