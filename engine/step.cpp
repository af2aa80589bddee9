// One generation under a Life-like rule, on the infinite canvas or a finite chart.
#include <algorithm>
#include <atomic>
#include <bit>
#include <memory>

#include "bit_rows.h"
#include "canvas_store.h"
#include "engine.h"
#include "history_log.h"
#include "step_board.h"
#include "store_kinds.h"
#include "tile_pool.h"

namespace {

// The finite chart, 64 cells a word. The pre-step window stays shared with the undo entry;
// the next one is a new buffer that already knows its packed rows and count.
// The verdicts of the rule the last chart step of this thread ran, which a run of steps needs
// again every generation.
const Verdicts &chart_verdicts(const LifeRule &rule) {
  thread_local struct {
    bool known = false;
    LifeRule rule;
    Verdicts verdicts;
  } last;
  if (!last.known || !(last.rule == rule)) {
    last.rule = rule;
    last.verdicts = verdicts_of(rule);
    last.known = true;
  }
  return last.verdicts;
}

void chart_step(LifeEngine *engine) {
  const int32_t cols = engine->cols;
  const int32_t rows = engine->rows;
  const std::vector<uint64_t> &now = engine->grid.packed(cols);
  std::vector<uint64_t> next(now.size());
  const Verdicts &verdicts = chart_verdicts(life_rule(engine));
  bool changed = false;
  int64_t count = -1;  // counted when first asked for
  if (!engine->wrap || !step_torus(now.data(), next.data(), cols, rows, verdicts, &changed)) {
    step_chart(now.data(), next.data(), cols, rows, engine->wrap != 0, verdicts);
    changed = next != now;
    count = count_bits(next.data(), next.size());
  }
  const int32_t flag = changed ? 0 : 1;
  engine->grid = CellBytes::from_packed(std::move(next), cols, rows, count);
  ++engine->generation;
  engine->equilibrium = flag;
}

// A tile of the infinite canvas, the window's cells included, as the step keeps it from
// generation to generation in a slot of its own, with what the step that made it changed: the
// rows, and the rows whose first (west) or last (east) cell changed. A slot stays when its
// tile dies, as an empty slot (null tile): a missing tile and an empty slot at rest are both
// known to have been dead for the last two generations.
struct PlaneTile {
  uint64_t key;
  std::shared_ptr<const CellTile> tile;
  // The cells a generation ago where changed is not 0 (null: all dead); unused otherwise.
  std::shared_ptr<const CellTile> back;
  int32_t count, back_count;
  uint64_t changed, changed_west, changed_east;
  uint64_t due;  // rows to judge in the generation being made
  // The slots of the 3 × 3 neighbourhood in step_tile's order (the tile's own in the middle),
  // -1 where there is none.
  int32_t around[9];
  // Tiles of the neighbourhood, this one included, whose period_two is not set: at 0 the tile
  // rests.
  int32_t restless;
  uint64_t judged_at;  // the plane's count of generations when it was last judged (0: never)
  // changed marks every row because the cells before are unknown (a new board or rule).
  bool fresh;
  // The cells are those of two generations ago, both steps made by the step itself: a tile
  // whose whole neighbourhood is so (a blinker among still lifes) goes back to its cells of a
  // generation ago without being judged.
  bool period_two;
  bool used;
  // Asleep: a tile that repeats every other generation among tiles that all rest, so that
  // nothing around it needs looking at. It is not judged but turns between its cells and its
  // back cells each generation: its cells are those of generation asleep_at of the plane's
  // count and of every other generation from there.
  bool asleep;
  uint64_t asleep_at;
  // Rows whose cells are those of two generations ago (all rows of a missing tile).
  uint64_t same_two;
  // At rest: nothing to judge, remember or settle until a neighbour changes.
  bool at_rest() const { return !changed && period_two && !back; }
};

constexpr uint64_t kAllRows = ~0ULL;
constexpr uint64_t kNoCells[64] = {};

uint64_t neighbour_key(uint64_t key, int dx, int dy) {
  uint32_t tx = (uint32_t(key >> 32) + uint32_t(dx)) & kTileMask;
  uint32_t ty = (uint32_t(key) + uint32_t(dy)) & kTileMask;
  return uint64_t{tx} << 32 | ty;
}

uint64_t mix(uint64_t key) {
  key ^= key >> 29;
  key *= 0xbf58476d1ce4e5b9ULL;
  key ^= key >> 32;
  return key;
}

// Open-addressing map from tile keys to slots: linear probing, at most half full, and removal
// by shifting the entries after a hole back, so that no removed key is left behind.
class SlotIndex {
 public:
  int32_t find(uint64_t key) const {
    if (keys_.empty()) return -1;
    for (size_t h = mix(key) & mask_;; h = (h + 1) & mask_) {
      if (keys_[h] == key) return slots_[h];
      if (keys_[h] == kFree) return -1;
    }
  }
  // key is not in the map yet.
  void insert(uint64_t key, int32_t slot) {
    if ((size_ + 1) * 2 > keys_.size()) grow();
    size_t h = mix(key) & mask_;
    while (keys_[h] != kFree)
      h = (h + 1) & mask_;
    keys_[h] = key;
    slots_[h] = slot;
    ++size_;
  }
  // key is in the map.
  void erase(uint64_t key) {
    size_t hole = mix(key) & mask_;
    while (keys_[hole] != key)
      hole = (hole + 1) & mask_;
    for (size_t j = (hole + 1) & mask_; keys_[j] != kFree; j = (j + 1) & mask_) {
      // An entry may fill the hole when the hole lies on its way from its home place.
      const size_t home = mix(keys_[j]) & mask_;
      if (((j - home) & mask_) >= ((j - hole) & mask_)) {
        keys_[hole] = keys_[j];
        slots_[hole] = slots_[j];
        hole = j;
      }
    }
    keys_[hole] = kFree;
    --size_;
  }
  void clear() {
    keys_.clear();
    slots_.clear();
    size_ = 0;
    mask_ = 0;
  }

 private:
  void grow() {
    std::vector<uint64_t> keys = std::move(keys_);
    std::vector<int32_t> slots = std::move(slots_);
    const size_t size = keys.empty() ? 64 : keys.size() * 2;
    keys_.assign(size, kFree);
    slots_.assign(size, -1);
    mask_ = size - 1;
    size_ = 0;
    for (size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] != kFree) insert(keys[i], slots[i]);
    }
  }
  static constexpr uint64_t kFree = ~0ULL;  // no tile has this key: tile rows stop at 2^26
  std::vector<uint64_t> keys_;
  std::vector<int32_t> slots_;
  size_t size_ = 0, mask_ = 0;
};

// What judging a tile found, kept until every tile of the generation is judged.
struct Judgement {
  enum Kind : uint8_t { kKeep, kGoBack, kMoved } kind;
  bool period_two;
  uint64_t same_two;
  RowChanges moved;
  std::shared_ptr<CellTile> tile;
};

}  // namespace

struct StepPlane {
  std::vector<PlaneTile> slots;
  std::vector<int32_t> free_slots;
  SlotIndex index;
  // Slots the last generation changed, and those it judged that are not at rest yet.
  std::vector<int32_t> moving, unsettled;
  // Working storage kept from step to step.
  std::vector<int32_t> judged;
  std::vector<Judgement> judgements;
  std::shared_ptr<CellTile> scratch;  // a tile judged without change, for the next one
  // The slots by key as the board last took their cells, and the slots made since.
  std::vector<std::pair<uint64_t, int32_t>> order;
  std::vector<int32_t> added;
  uint64_t generations = 0;  // stepped since the plane was made
  // The count of generations when the cells were last given rather than made by the step under
  // the rule (a new board or rule): same_two speaks of the step only from two generations on.
  uint64_t history_from = 0;
  size_t live = 0;  // slots with cells
  size_t sleepers = 0, window_sleepers = 0;
  bool removed = false;  // a slot was freed since the order was last brought up to date
  // The live cells of the sleepers in even and odd generations; population counts the others.
  int64_t sleeping_count[2] = {};
  // The board the tiles stand for, and the rule under which their changes were found.
  uint64_t grid_stamp = 0, outside_stamp = 0;
  int32_t cols = 0, rows = 0;
  LifeRule rule;
  Verdicts verdicts;
  // Since the board last took the tiles' cells: whether anything changed, in the window.
  bool changed = false, window_changed = false;
  int64_t population = 0;

  void clear() {
    slots.clear();
    free_slots.clear();
    index.clear();
    moving.clear();
    unsettled.clear();
    order.clear();
    added.clear();
    live = 0;
    population = 0;
    sleepers = window_sleepers = 0;
    sleeping_count[0] = sleeping_count[1] = 0;
  }
  // A new empty slot at rest for key, linked with the slots around it.
  int32_t add(uint64_t key) {
    int32_t i;
    if (free_slots.empty()) {
      i = int32_t(slots.size());
      slots.emplace_back();
    } else {
      i = free_slots.back();
      free_slots.pop_back();
    }
    PlaneTile &t = slots[size_t(i)];
    t = PlaneTile{key, nullptr, nullptr, 0,     0,    0,    0,     0, 0,
                  {},  0,       0,       false, true, true, false, 0, kAllRows};
    for (int k = 0; k < 9; ++k) {
      if (k == 4) {
        t.around[k] = i;
        continue;
      }
      const int32_t j = index.find(neighbour_key(key, k % 3 - 1, k / 3 - 1));
      t.around[k] = j;
      if (j < 0) continue;
      slots[size_t(j)].around[8 - k] = i;
      t.restless += !slots[size_t(j)].period_two;
    }
    index.insert(key, i);
    added.push_back(i);
    if (t.restless) wake_around(i);
    return i;
  }
  bool in_window(uint64_t key) const {
    return uint32_t(key >> 32) < uint32_t(words_per_row(cols)) &&
           uint32_t(key) < uint32_t((rows + 63) / 64);
  }
  // Population of the generation the plane stands at.
  int64_t total_population() const { return population + sleeping_count[generations & 1]; }
  // Turns a sleeper's cells to those of the generation the plane stands at.
  void align(int32_t i) {
    PlaneTile &t = slots[size_t(i)];
    if ((generations - t.asleep_at) & 1) {
      std::swap(t.tile, t.back);
      std::swap(t.count, t.back_count);
    }
    t.asleep_at = generations;
  }
  void fall_asleep(int32_t i) {
    PlaneTile &t = slots[size_t(i)];
    t.asleep = true;
    t.asleep_at = generations;
    population -= t.count;
    sleeping_count[generations & 1] += t.count;
    sleeping_count[~generations & 1] += t.back_count;
    ++sleepers;
    window_sleepers += in_window(t.key);
  }
  // Wakes a sleeper at the generation the plane stands at, changed in the same rows as in every
  // generation it slept through; enlisted, it is judged in the next generation.
  void wake(int32_t i, bool enlist) {
    align(i);
    PlaneTile &t = slots[size_t(i)];
    t.asleep = false;
    population += t.count;
    sleeping_count[generations & 1] -= t.count;
    sleeping_count[~generations & 1] -= t.back_count;
    --sleepers;
    window_sleepers -= in_window(t.key);
    if (!enlist) return;
    moving.push_back(i);
    unsettled.push_back(i);
  }
  // Wakes the sleepers around a tile that no longer rests.
  void wake_around(int32_t i) {
    if (!sleepers) return;
    for (const int32_t j : slots[size_t(i)].around) {
      if (j >= 0 && slots[size_t(j)].asleep) wake(j, true);
    }
  }
  // Frees an empty slot at rest.
  void remove(int32_t i) {
    PlaneTile &t = slots[size_t(i)];
    removed = true;
    for (int k = 0; k < 9; ++k) {
      if (k != 4 && t.around[k] >= 0) slots[size_t(t.around[k])].around[8 - k] = -1;
    }
    index.erase(t.key);
    t.used = false;
    free_slots.push_back(i);
  }
  void set_period_two(int32_t i, bool period_two) {
    PlaneTile &t = slots[size_t(i)];
    if (t.period_two == period_two) return;
    t.period_two = period_two;
    const int32_t change = period_two ? -1 : 1;
    for (const int32_t j : t.around) {
      if (j < 0) continue;
      slots[size_t(j)].restless += change;
      if (slots[size_t(j)].restless == 1 && change > 0) wake_around(j);
    }
  }
  // Brings the order by key up to date with the slots made and freed since: linear in the
  // slots, sorting only the new ones.
  void sort_slots() {
    if (added.empty() && !removed) return;
    auto stale = [&](const std::pair<uint64_t, int32_t> &entry) {
      const PlaneTile &t = slots[size_t(entry.second)];
      return !t.used || t.key != entry.first;
    };
    if (removed) std::erase_if(order, stale);
    std::vector<std::pair<uint64_t, int32_t>> made;
    made.reserve(added.size());
    for (const int32_t i : added)
      made.emplace_back(slots[size_t(i)].key, i);
    std::erase_if(made, stale);
    std::sort(made.begin(), made.end());
    const size_t before = order.size();
    order.insert(order.end(), made.begin(), made.end());
    std::inplace_merge(order.begin(), order.begin() + ptrdiff_t(before), order.end());
    // A slot freed and made again for its key may be listed twice.
    order.erase(std::unique(order.begin(), order.end()), order.end());
    added.clear();
    removed = false;
  }
  // Empty slots at rest are dropped once they outnumber the tiles with cells, so that the
  // trail of a spaceship does not grow without end.
  void sweep() {
    const size_t empty = slots.size() - free_slots.size() - live;
    if (empty <= live + 64) return;
    for (size_t i = 0; i < slots.size(); ++i) {
      const PlaneTile &t = slots[i];
      if (t.used && !t.tile && t.at_rest()) remove(int32_t(i));
    }
  }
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
  // The whole tile lies inside the window.
  bool covers(uint64_t key) const {
    return int64_t(uint32_t(key >> 32)) * 64 + 64 <= cols &&
           int64_t(uint32_t(key)) * 64 + 64 <= rows;
  }
  // Rows of the tile inside the window.
  int rows_inside(uint64_t key) const {
    return int(std::clamp<int64_t>(rows - int64_t(uint32_t(key)) * 64, 0, 64));
  }
  // Window cells of row r of the tile as a bit mask.
  uint64_t row_mask(uint64_t key, int r) const {
    int32_t x0 = int32_t(uint32_t(key >> 32)) * 64, y = int32_t(uint32_t(key)) * 64 + r;
    if (y >= rows) return 0;
    int32_t width = std::min(64, cols - x0);
    return width >= 64 ? ~0ULL : (uint64_t{1} << width) - 1;
  }
};

int32_t count_tile(const CellTile &tile) {
  return int32_t(count_bits(tile.rows, 64));
}

// Marks a slot as wholly changed, with no cells of a generation ago: its neighbours and itself
// are judged in the next generation.
void make_fresh(StepPlane *plane, int32_t i) {
  PlaneTile &t = plane->slots[size_t(i)];
  t.changed = t.changed_west = t.changed_east = kAllRows;
  t.fresh = true;
  t.same_two = 0;
  t.back.reset();
  t.back_count = 0;
  plane->set_period_two(i, false);
  plane->moving.push_back(i);
  plane->unsettled.push_back(i);
}

// The tiles of a board that the step does not hold yet: the outside tiles with the window's
// cells merged in, every one marked as wholly changed.
void build_plane(StepPlane *plane, const LifeEngine *engine, const WindowTiles &window) {
  plane->clear();
  auto put = [&](uint64_t key, std::shared_ptr<const CellTile> tile, int32_t count) {
    const int32_t i = plane->add(key);
    PlaneTile &t = plane->slots[size_t(i)];
    t.tile = std::move(tile);
    t.count = count;
    ++plane->live;
    plane->population += count;
    make_fresh(plane, i);
  };
  const std::vector<CellTiles::Slot> &outside = engine->outside_cells.slots();
  for (const CellTiles::Slot &slot : outside) {
    if (!window.overlaps(slot.key)) put(slot.key, slot.tile, slot.count);
  }
  const std::vector<uint64_t> &grid = engine->grid.packed(window.cols);
  for (int32_t ty = 0; ty < window.tiles_y; ++ty) {
    for (int32_t tx = 0; tx < window.tiles_x; ++tx) {
      uint64_t key = uint64_t(uint32_t(tx)) << 32 | uint32_t(ty);
      auto tile = empty_tile();
      auto it = std::lower_bound(outside.begin(), outside.end(), key,
                                 [](const CellTiles::Slot &s, uint64_t k) { return s.key < k; });
      if (it != outside.end() && it->key == key) *tile = *it->tile;
      for (int r = 0; r < 64 && ty * 64 + r < window.rows; ++r)
        tile->rows[r] |= grid[size_t(ty * 64 + r) * window.tiles_x + tx];
      int32_t count = count_tile(*tile);
      if (count) put(key, std::move(tile), count);
    }
  }
}

uint64_t spread(uint64_t rows) {
  return rows | rows << 1 | rows >> 1;
}

bool same_cells(const CellTile *a, const CellTile *b) {
  if (a == b) return true;
  const uint64_t *x = a ? a->rows : kNoCells, *y = b ? b->rows : kNoCells;
  uint64_t differs = 0;
  for (int r = 0; r < 64; ++r)
    differs |= x[r] ^ y[r];
  return differs == 0;
}

// The held tiles as the board has them: the board's own when they still stand for it (the
// last step's or run's), built afresh from its cells otherwise.
std::shared_ptr<StepPlane> take_plane(LifeEngine *engine, const WindowTiles &window,
                                      const LifeRule &rule) {
  std::shared_ptr<StepPlane> held = std::move(engine->step_plane);
  if (!held) held = std::make_shared<StepPlane>();
  const bool same_board = held->grid_stamp == engine->grid.stamp() &&
                          held->outside_stamp == engine->outside_cells.stamp() &&
                          held->cols == engine->cols && held->rows == engine->rows;
  if (!same_board) {
    build_plane(held.get(), engine, window);
  } else if (held->rule != rule) {
    // What stood still under the old rule may move under the new one.
    for (size_t i = 0; held->sleepers && i < held->slots.size(); ++i) {
      if (held->slots[i].asleep) held->wake(int32_t(i), false);
    }
    held->moving.clear();
    held->unsettled.clear();
    for (size_t i = 0; i < held->slots.size(); ++i) {
      if (held->slots[i].used) make_fresh(held.get(), int32_t(i));
    }
  }
  if (!same_board || held->rule != rule) {
    held->history_from = held->generations;
    held->rule = rule;
    held->verdicts = verdicts_of(rule);
  }
  held->cols = engine->cols;
  held->rows = engine->rows;
  held->changed = held->window_changed = false;
  return held;
}

// Carries a judged tile over unchanged. It is as it was two generations ago when it did not
// change in the last one either.
void keep(StepPlane *plane, int32_t i) {
  PlaneTile &t = plane->slots[size_t(i)];
  const bool still = !t.changed;
  t.same_two = ~t.changed;
  t.changed = t.changed_west = t.changed_east = 0;
  t.back.reset();
  t.back_count = 0;
  t.fresh = false;
  plane->set_period_two(i, still);
}

// One generation of the held tiles. Only rows that a change of the previous generation can
// reach are judged again, and tiles whose whole neighbourhood repeats every other generation
// are not judged at all; everything else keeps its cells and costs nothing, and unchanged
// tiles keep their storage, which the history entries share. Returns whether anything changed.
bool advance_tiles(StepPlane *plane, const WindowTiles &window) {
  std::vector<PlaneTile> &slots = plane->slots;
  const uint64_t now = plane->generations + 1;
  // Which rows of which tiles to judge, making empty slots where changes reach beyond the
  // tiles.
  std::vector<int32_t> &judged = plane->judged;
  judged.clear();
  // Sleepers woken on the way join the list.
  for (size_t m = 0; m < plane->moving.size(); ++m) {
    const int32_t i = plane->moving[m];
    // Marks rows of the neighbour in place k of the 3 × 3 block (4 is the tile itself) as due;
    // making a slot may move the slots.
    auto mark = [&](int k, uint64_t rows) {
      int32_t j = slots[size_t(i)].around[k];
      if (j < 0) j = plane->add(neighbour_key(slots[size_t(i)].key, k % 3 - 1, k / 3 - 1));
      PlaneTile &t = slots[size_t(j)];
      // A still tile that rests stays as it is, and a sleeper turns on its own: ash and
      // blinkers among ash are never looked at.
      if (!t.restless && (!t.changed || t.asleep)) return;
      if (t.judged_at != now) {
        t.judged_at = now;
        t.due = 0;
        judged.push_back(j);
      }
      t.due |= rows;
    };
    const PlaneTile &mover = slots[size_t(i)];
    const uint64_t changed = mover.changed, west = mover.changed_west, east = mover.changed_east;
    // A change in a row reaches the rows beside it, the edge rows those of the tiles beyond.
    constexpr uint64_t kTop = 1, kBottom = uint64_t{1} << 63;
    if (!changed) continue;
    mark(4, spread(changed));
    if (changed & kTop) mark(1, kBottom);
    if (changed & kBottom) mark(7, kTop);
    if (west) {
      mark(3, spread(west));
      if (west & kTop) mark(0, kBottom);
      if (west & kBottom) mark(6, kTop);
    }
    if (east) {
      mark(5, spread(east));
      if (east & kTop) mark(2, kBottom);
      if (east & kBottom) mark(8, kTop);
    }
  }

  // Every tile is judged from the cells of this generation before any of them changes.
  const Verdicts &verdicts = plane->verdicts;
  // Whether the cells of two generations ago were made by the step under this rule.
  const bool remembers = now >= plane->history_from + 3;
  std::vector<Judgement> &judgements = plane->judgements;
  judgements.resize(judged.size());
  for (size_t n = 0; n < judged.size(); ++n) {
    const PlaneTile &self = slots[size_t(judged[n])];
    Judgement &verdict = judgements[n];
    if (!self.restless) {
      // The neighbourhood is as it was two generations ago, so the next cells are those of a
      // generation ago.
      verdict.kind = self.changed ? Judgement::kGoBack : Judgement::kKeep;
      continue;
    }
    const uint64_t *around[9];
    uint64_t same[9];
    for (int k = 0; k < 9; ++k) {
      const int32_t j = self.around[k];
      const PlaneTile *t = j < 0 ? nullptr : &slots[size_t(j)];
      around[k] = t && t->tile ? t->tile->rows : nullptr;
      same[k] = t ? t->same_two : kAllRows;
    }
    // The cells of a generation ago: the back cells where the last generation changed any.
    const uint64_t *before = !self.changed ? self.tile ? self.tile->rows : kNoCells
                             : self.back   ? self.back->rows
                                           : kNoCells;
    // A row whose three rows of input (with the cells beside them) are as they were two
    // generations ago goes back to its cells of a generation ago, unjudged: blinkers beside a
    // glider or a longer oscillator in the same tile.
    uint64_t resting = 0;
    if (remembers) {
      const uint64_t middle = same[3] & same[4] & same[5];
      const uint64_t above = (same[0] & same[1] & same[2]) >> 63;
      const uint64_t below = (same[6] & same[7] & same[8]) << 63;
      resting = self.due & middle & (middle << 1 | above) & (middle >> 1 | below);
    }
    const uint64_t due = self.due & ~resting;
    if (!due) {
      // Every row changed last generation rests (the step marks them due): all go back.
      verdict.kind = self.changed ? Judgement::kGoBack : Judgement::kKeep;
      continue;
    }
    const int first = std::countr_zero(due), last = 63 - std::countl_zero(due);
    // Rows judged are compared with the cells of a generation ago where that found rows that
    // repeat last time, and every eighth generation to find new ones: a glider's rows never do.
    const bool compare = !self.fresh && ((self.same_two & self.changed) || !(now & 7));
    // The step writes straight into a tile, which the next tile takes if nothing changed: the
    // tile's own cells of a generation ago when they are read no more and nothing else holds
    // them, a new one otherwise. They are read only to be compared: a resting row that goes back
    // to them repeats, which turns comparing on. Made in place: a copy read back in wider
    // pieces than the step wrote it stalls.
    std::shared_ptr<CellTile> tile;
    if (!compare && self.back && self.back.use_count() == 1) {
      // Whoever let them go last finished reading them first.
      std::atomic_thread_fence(std::memory_order_acquire);
      tile = std::const_pointer_cast<CellTile>(std::move(slots[size_t(judged[n])].back));
    } else {
      tile = plane->scratch ? std::move(plane->scratch) : new_tile();
    }
    new (&verdict.moved) RowChanges(
        step_tile(around, first, last, tile->rows, verdicts, compare ? before : nullptr));
    RowChanges &moved = verdict.moved;
    // Resting rows the step copied go back by hand (those it judged came out so).
    const uint64_t back = resting & self.changed & ~moved.judged;
    if (back) {
      const uint64_t *cells = self.tile ? self.tile->rows : kNoCells;
      for (uint64_t rows = back; rows; rows &= rows - 1) {
        const int r = std::countr_zero(rows);
        const uint64_t diff = cells[r] ^ before[r];
        tile->rows[r] = before[r];
        moved.west |= (diff & 1) << r;
        moved.east |= (diff >> 63) << r;
      }
      moved.rows |= back;
      moved.count_delta += count_rows(before, back) - count_rows(cells, back);
    }
    if (!moved.rows) {
      verdict.kind = Judgement::kKeep;
      plane->scratch = std::move(tile);
      continue;
    }
    verdict.kind = Judgement::kMoved;
    // Against the cells of a generation ago: the resting rows, the rows that changed in neither
    // generation, and the judged rows as the step compared them.
    const uint64_t same_two = self.fresh ? 0
                                         : resting | ~(moved.rows | self.changed) |
                                               (compare ? moved.judged & moved.again : 0);
    verdict.same_two = same_two;
    verdict.period_two = same_two == kAllRows;
    verdict.tile = std::move(tile);
  }

  plane->generations = now;
  // The tiles judged a generation ago and not now are at rest from now on.
  for (const int32_t i : plane->unsettled) {
    PlaneTile &t = slots[size_t(i)];
    if (t.judged_at != now) keep(plane, i);
  }
  plane->moving.clear();
  plane->unsettled.clear();
  bool changed = false, window_changed = false;
  for (size_t n = 0; n < judged.size(); ++n) {
    const int32_t i = judged[n];
    PlaneTile &t = slots[size_t(i)];
    Judgement &verdict = judgements[n];
    if (verdict.kind == Judgement::kKeep) {
      keep(plane, i);
      if (!t.at_rest()) plane->unsettled.push_back(i);
      continue;
    }
    changed = true;
    window_changed |= window.overlaps(t.key);
    const bool had_cells = t.tile != nullptr;
    if (verdict.kind == Judgement::kGoBack) {
      // The changes are those of the last generation undone: the same rows.
      std::swap(t.tile, t.back);
      std::swap(t.count, t.back_count);
      t.same_two = kAllRows;
      plane->set_period_two(i, true);
    } else {
      const int32_t count = t.count + int32_t(verdict.moved.count_delta);
      t.back = std::move(t.tile);
      t.back_count = t.count;
      t.count = count;
      if (count) {
        t.tile = std::move(verdict.tile);
      } else {
        t.tile.reset();
        plane->scratch = std::move(verdict.tile);
      }
      t.changed = verdict.moved.rows;
      t.changed_west = verdict.moved.west;
      t.changed_east = verdict.moved.east;
      t.same_two = verdict.same_two;
      plane->set_period_two(i, verdict.period_two);
    }
    t.fresh = false;
    plane->population += t.count - t.back_count;
    plane->live += size_t(t.tile != nullptr) - size_t(had_cells);
    plane->moving.push_back(i);
    plane->unsettled.push_back(i);
  }
  // Tiles that repeat every other generation fall asleep where everything around them rests.
  auto sleepy = [&](int32_t i) {
    const PlaneTile &t = slots[size_t(i)];
    if (t.restless || !t.period_two || !t.tile || !t.back) return false;
    for (const int32_t j : t.around) {
      if (j >= 0 && slots[size_t(j)].restless) return false;
    }
    return true;
  };
  std::erase_if(plane->moving, [&](int32_t i) {
    if (!sleepy(i)) return false;
    plane->fall_asleep(i);
    return true;
  });
  std::erase_if(plane->unsettled, [&](int32_t i) { return slots[size_t(i)].asleep; });
  plane->sweep();
  changed |= plane->sleepers > 0;
  window_changed |= plane->window_sleepers > 0;
  plane->changed |= changed;
  plane->window_changed |= window_changed;
  return changed;
}

// Gives the board the cells of the held tiles: tiles clear of the window as they are, the
// window's part to the window, the rest of the tiles it overlaps beyond it, reused from the
// board's previous cells where they are the same.
void publish_plane(LifeEngine *engine, StepPlane *plane, const WindowTiles &window) {
  for (size_t i = 0; plane->sleepers && i < plane->slots.size(); ++i) {
    if (plane->slots[i].asleep) plane->align(int32_t(i));
  }
  if (plane->changed) {
    plane->sort_slots();
    const std::vector<CellTiles::Slot> &before = engine->outside_cells.slots();
    std::vector<CellTiles::Slot> outside;
    outside.reserve(before.size() + 16);
    int64_t beyond_count = 0;
    size_t b = 0;  // the previous outside tiles, like the order sorted by key
    // The window's cells are those of the tiles it overlaps.
    std::vector<std::shared_ptr<const CellTile>> window_tiles;
    if (plane->window_changed) window_tiles.resize(size_t(window.tiles_x) * size_t(window.tiles_y));
    for (const auto &[key, i] : plane->order) {
      const PlaneTile &t = plane->slots[size_t(i)];
      if (!t.tile) continue;
      if (!window.overlaps(t.key)) {
        outside.push_back({t.key, t.tile, t.count});
        beyond_count += t.count;
        continue;
      }
      if (plane->window_changed) {
        window_tiles[size_t(uint32_t(t.key)) * size_t(window.tiles_x) + uint32_t(t.key >> 32)] =
            t.tile;
      }
      if (window.covers(t.key)) continue;
      while (b < before.size() && before[b].key < t.key)
        ++b;
      const CellTiles::Slot *old =
          b < before.size() && before[b].key == t.key ? &before[b] : nullptr;
      const uint64_t outer = ~window.row_mask(t.key, 0);  // the same for every row inside
      const int inside_rows = window.rows_inside(t.key);
      CellTile part;
      for (int r = 0; r < 64; ++r)
        part.rows[r] = t.tile->rows[r] & (r < inside_rows ? outer : ~0ULL);
      if (old && same_cells(&part, old->tile.get())) {
        outside.push_back(*old);
        beyond_count += old->count;
        continue;
      }
      const int32_t count = count_tile(part);
      if (!count) continue;
      auto copy = new_tile();
      *copy = part;
      outside.push_back({t.key, std::move(copy), count});
      beyond_count += count;
    }
    if (plane->window_changed) {
      engine->grid = CellBytes::from_tiles(std::move(window_tiles), window.cols, window.rows,
                                           plane->total_population() - beyond_count);
    }
    engine->outside_cells = CellTiles::from_slots(std::move(outside));
  }
  plane->grid_stamp = engine->grid.stamp();
  plane->outside_stamp = engine->outside_cells.stamp();
  plane->changed = plane->window_changed = false;
}

// Up to generations generations of the infinite canvas in tiles, the board given their cells
// once at the end; stops early, counting the rest, once a generation changes nothing.
void plane_run(LifeEngine *engine, uint64_t generations) {
  const WindowTiles window(engine);
  std::shared_ptr<StepPlane> plane = take_plane(engine, window, life_rule(engine));
  bool changed = true;
  uint64_t done = 0;
  while (done < generations) {
    changed = advance_tiles(plane.get(), window);
    ++done;
    if (!changed) break;
  }
  publish_plane(engine, plane.get(), window);
  engine->step_plane = std::move(plane);
  engine->generation += changed ? done : generations;
  engine->equilibrium = changed ? 0 : 1;
}

}  // namespace

bool tile_store::stepping(const LifeEngine *board, TileActivity *activity) {
  const StepPlane *plane = board->step_plane.get();
  if (!plane || board->borders || plane->grid_stamp != board->grid.stamp() ||
      plane->outside_stamp != board->outside_cells.stamp() || plane->cols != board->cols ||
      plane->rows != board->rows) {
    return false;
  }
  if (activity) {
    *activity = {};
    activity->tiles = plane->live;
    for (const int32_t i : plane->moving) {
      const PlaneTile &t = plane->slots[size_t(i)];
      activity->moving += t.tile && !t.period_two;
    }
  }
  return true;
}

void step_board(LifeEngine *engine) {
  if (engine->borders) {
    chart_step(engine);
  } else {
    plane_run(engine, 1);
  }
}

void run_board(LifeEngine *engine, uint64_t generations) {
  if (!engine->borders) {
    plane_run(engine, generations);
    return;
  }
  for (uint64_t done = 1; done <= generations; ++done) {
    chart_step(engine);
    // A board that stood still for one generation stands still for all the others.
    if (engine->equilibrium) {
      engine->generation += generations - done;
      break;
    }
  }
}

AdvanceResult life_step(LifeEngine *engine) {
  if (!life_within_generation_bound(engine->generation, 1)) {
    return {AdvanceStatus::kPastGenerationBound, kMessageGenerationBound};
  }
  AdvanceResult result;
  if (store_step_held(engine, &result)) return result;
  if (engine->generation == 0) life_remember(engine);
  record_current_population(engine);
  life_checkpoint(engine);
  step_board(engine);
  append_history(engine, life_population(engine));
  // The pre-step window now belongs to its undo entry alone: keep it at one bit per cell.
  engine->undo_stack[engine->undo_count - 1].grid.compact();
  return result;
}

AdvanceResult life_run(LifeEngine *engine, uint64_t generations) {
  if (generations == 0) return {};
  if (!life_within_generation_bound(engine->generation, generations)) {
    return {AdvanceStatus::kPastGenerationBound, kMessageGenerationBound};
  }
  AdvanceResult result;
  if (store_run_held(engine, generations, &result)) return result;
  run_board(engine, generations);
  // The generations in between were never recorded, so the history starts again here.
  restart_history(engine);
  return result;
}
