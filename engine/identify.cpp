// Identification of a pattern run alone: its own tile plane, the search for a repetition up to
// translation or for linear growth, and the measures and apgcode of one period.
#include "identify.h"

#include "engine.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace {

constexpr int64_t kTileOffset = int64_t{1} << 31;
constexpr uint64_t kDefaultIdentifyBudget = uint64_t{1} << 30;
constexpr uint64_t kProgressEvery = 1024;  // generations between progress calls
// Growth counts only when the population's differences repeat over this many generations and
// at least four periods, so that a methuselah's chance run of equal gains is not taken for it.
constexpr uint64_t kGrowthWindow = 256;
constexpr uint64_t kGrowthPeriods = 4;
constexpr uint64_t kGrowthCheckEvery = 8;
// Wechsler text is made from a picture of the box; beyond this many cells there is no apgcode.
constexpr uint64_t kMaxCodeArea = uint64_t{1} << 24;
constexpr char kWechsler[] = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr int kStripRows = 5;
// Phases of more cells than this in all have their codes written by up to kCodeThreads threads.
constexpr uint64_t kParallelCodeCells = 1 << 16;
constexpr unsigned kCodeThreads = 8;
constexpr uint64_t kMaxZeroRun = 39;  // "yz": the longest run of empty columns one mark holds

uint64_t tile_key(int64_t tx, int64_t ty) {
  return uint64_t(tx + kTileOffset) << 32 | uint64_t(ty + kTileOffset);
}
int64_t key_tx(uint64_t key) {
  return int64_t(key >> 32) - kTileOffset;
}
int64_t key_ty(uint64_t key) {
  return int64_t(key & 0xffffffffu) - kTileOffset;
}

uint64_t mix(uint64_t z) {
  z += 0x9e3779b97f4a7c15ull;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

uint64_t cell_word(int64_t x, int64_t y) {
  return uint64_t(uint32_t(x)) << 32 | uint32_t(y);
}

struct FullSum {
  uint64_t sum, carry;
};
FullSum full_add(uint64_t a, uint64_t b, uint64_t c) {
  const uint64_t ab = a ^ b;
  return {ab ^ c, (a & b) | (c & ab)};
}

// The eight symmetries of the square as (x, y) -> (xx·x + xy·y, yx·x + yy·y).
struct Symmetry {
  int xx, xy, yx, yy;
};
constexpr Symmetry kSymmetries[8] = {
    {1, 0, 0, 1}, {-1, 0, 0, 1}, {1, 0, 0, -1}, {-1, 0, 0, -1},
    {0, 1, 1, 0}, {0, -1, 1, 0}, {0, 1, -1, 0}, {0, -1, -1, 0},
};

IdentifyCells transformed(const IdentifyCells &cells, const Symmetry &s) {
  IdentifyCells out;
  out.reserve(cells.size());
  for (const auto &[x, y] : cells)
    out.emplace_back(s.xx * x + s.xy * y, s.yx * x + s.yy * y);
  return identify_normalised(std::move(out));
}

bool shorter_code(const std::string &a, const std::string &b) {
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// What one generation looks like, for telling whether a later one repeats it.
struct Record {
  uint64_t hash = 0;
  uint64_t population = 0;
  int64_t x0 = 0, y0 = 0;
  uint64_t width = 0, height = 0;
};

Record record_of(const IdentifyPlane &plane) {
  Record r;
  int64_t x1 = 0, y1 = 0;
  if (!plane.bounds(&r.x0, &r.y0, &x1, &y1)) return r;
  r.width = uint64_t(x1 - r.x0 + 1);
  r.height = uint64_t(y1 - r.y0 + 1);
  // A sum over the cells of a strong mix of each one's place in the box: independent of the
  // tiles' order and of where the box lies.
  uint64_t sum = 0;
  for (const IdentifyPlane::Tile &tile : plane.tiles()) {
    const int64_t bx = key_tx(tile.key) * 64 - r.x0, by = key_ty(tile.key) * 64 - r.y0;
    for (int row = 0; row < 64; ++row) {
      for (uint64_t bits = tile.rows[row]; bits; bits &= bits - 1) {
        sum += mix(cell_word(bx + std::countr_zero(bits), by + row));
        ++r.population;
      }
    }
  }
  r.hash = mix(sum ^ mix(r.width << 32 ^ r.height));
  return r;
}

bool same_shape(const Record &a, const Record &b) {
  return a.hash == b.hash && a.population == b.population && a.width == b.width &&
         a.height == b.height;
}

std::string kind_prefix(PatternKind kind) {
  switch (kind) {
    case PatternKind::kStillLife:
      return "xs";
    case PatternKind::kOscillator:
      return "xp";
    case PatternKind::kSpaceship:
      return "xq";
    default:
      return "";
  }
}

// The smallest period P (and its gain) for which the population has grown by the same number
// of cells every P generations over the window ending at the last generation counted.
bool linear_growth(const std::vector<uint64_t> &population, uint64_t *period, int64_t *gain) {
  const uint64_t t = population.size() - 1;
  for (uint64_t p = 1; std::max(kGrowthPeriods * p, kGrowthWindow) <= t; ++p) {
    const int64_t d = int64_t(population[t]) - int64_t(population[t - p]);
    if (d <= 0) continue;
    const uint64_t window = std::max(kGrowthPeriods * p, kGrowthWindow);
    bool steady = true;
    for (uint64_t u = t; u >= t - window + p && steady; --u) {
      steady = int64_t(population[u]) - int64_t(population[u - p]) == d;
    }
    if (steady) {
      *period = p;
      *gain = d;
      return true;
    }
  }
  return false;
}

std::string cells_text(uint64_t n) {
  return std::to_string(n) + (n == 1 ? " generation" : " generations");
}

}  // namespace

// ---- The plane ----------------------------------------------------------------------------

IdentifyPlane::IdentifyPlane(const LifeRule &rule) : table_(life_rule_table(rule)) {
  totalistic_ = !rule.isotropic;
  birth_ = rule.birth;
  survival_ = rule.survival;
}

void IdentifyPlane::set_cells(const IdentifyCells &cells) {
  std::vector<std::pair<uint64_t, std::pair<int, int>>> placed;
  placed.reserve(cells.size());
  for (const auto &[x, y] : cells) {
    placed.push_back({tile_key(x >> 6, y >> 6), {int(x & 63), int(y & 63)}});
  }
  std::sort(placed.begin(), placed.end(),
            [](const auto &a, const auto &b) { return a.first < b.first; });
  tiles_.clear();
  for (const auto &[key, at] : placed) {
    if (tiles_.empty() || tiles_.back().key != key) tiles_.push_back(Tile{key, {}});
    tiles_.back().rows[at.second] |= uint64_t{1} << at.first;
  }
}

const IdentifyPlane::Tile *IdentifyPlane::find(uint64_t key) const {
  const auto it = std::lower_bound(tiles_.begin(), tiles_.end(), key,
                                   [](const Tile &t, uint64_t k) { return t.key < k; });
  return it != tiles_.end() && it->key == key ? &*it : nullptr;
}

void IdentifyPlane::step_tile(uint64_t key, Tile *out) const {
  const int64_t tx = key_tx(key), ty = key_ty(key);
  const Tile *around[3][3];
  for (int dy = 0; dy < 3; ++dy) {
    for (int dx = 0; dx < 3; ++dx)
      around[dy][dx] = find(tile_key(tx + dx - 1, ty + dy - 1));
  }
  // Rows -1 to 64 of the tile and its west and east neighbours, index row + 1.
  uint64_t west[66], centre[66], east[66];
  auto fill = [&](int index, int dy, int row) {
    west[index] = around[dy][0] ? around[dy][0]->rows[row] : 0;
    centre[index] = around[dy][1] ? around[dy][1]->rows[row] : 0;
    east[index] = around[dy][2] ? around[dy][2]->rows[row] : 0;
  };
  fill(0, 0, 63);
  for (int r = 0; r < 64; ++r)
    fill(r + 1, 1, r);
  fill(65, 2, 0);
  // For each row, the cells shifted so that bit i holds the west (left) or east (right)
  // neighbour of cell i.
  uint64_t left[66], right[66], any[66];
  for (int i = 0; i < 66; ++i) {
    left[i] = centre[i] << 1 | west[i] >> 63;
    right[i] = centre[i] >> 1 | east[i] << 63;
    any[i] = left[i] | centre[i] | right[i];
  }
  for (int r = 0; r < 64; ++r) {
    if (!(any[r] | any[r + 1] | any[r + 2])) {
      out->rows[r] = 0;
      continue;
    }
    const uint64_t nw = left[r], n = centre[r], ne = right[r];
    const uint64_t w = left[r + 1], c = centre[r + 1], e = right[r + 1];
    const uint64_t sw = left[r + 2], s = centre[r + 2], se = right[r + 2];
    if (!totalistic_) {
      uint64_t next = 0;
      for (uint64_t bits = any[r] | any[r + 1] | any[r + 2]; bits; bits &= bits - 1) {
        const int i = std::countr_zero(bits);
        const uint32_t hood = uint32_t((nw >> i & 1) | (n >> i & 1) << 1 | (ne >> i & 1) << 2 |
                                       (w >> i & 1) << 3 | (c >> i & 1) << 4 | (e >> i & 1) << 5 |
                                       (sw >> i & 1) << 6 | (s >> i & 1) << 7 | (se >> i & 1) << 8);
        if (table_.next(hood)) next |= uint64_t{1} << i;
      }
      out->rows[r] = next;
      continue;
    }
    // The eight neighbours counted bit-parallel: ones + 2·twos + 4·fours + 8·eights.
    const FullSum a = full_add(nw, n, ne), b = full_add(w, e, sw);
    const uint64_t c_sum = s ^ se, c_carry = s & se;
    const FullSum ones = full_add(a.sum, b.sum, c_sum);
    const FullSum t = full_add(a.carry, b.carry, c_carry);
    const uint64_t twos = t.sum ^ ones.carry, two_carry = t.sum & ones.carry;
    const uint64_t fours = t.carry ^ two_carry, eights = t.carry & two_carry;
    uint64_t next = 0;
    for (int count = 0; count <= kMaxNeighbours; ++count) {
      const bool born = birth_ >> count & 1, stays = survival_ >> count & 1;
      if (!born && !stays) continue;
      uint64_t match = count & 8 ? eights : ~eights;
      match &= count & 4 ? fours : ~fours;
      match &= count & 2 ? twos : ~twos;
      match &= count & 1 ? ones.sum : ~ones.sum;
      next |= match & ((born ? ~c : 0) | (stays ? c : 0));
    }
    out->rows[r] = next;
  }
}

void IdentifyPlane::step() {
  std::vector<uint64_t> keys;
  keys.reserve(tiles_.size() * 3);
  for (const Tile &tile : tiles_) {
    const int64_t tx = key_tx(tile.key), ty = key_ty(tile.key);
    uint64_t columns = 0;
    for (uint64_t row : tile.rows)
      columns |= row;
    keys.push_back(tile.key);
    const bool top = tile.rows[0], bottom = tile.rows[63];
    const bool west = columns & 1, east = columns >> 63;
    if (top) keys.push_back(tile_key(tx, ty - 1));
    if (bottom) keys.push_back(tile_key(tx, ty + 1));
    if (west) keys.push_back(tile_key(tx - 1, ty));
    if (east) keys.push_back(tile_key(tx + 1, ty));
    if (tile.rows[0] & 1) keys.push_back(tile_key(tx - 1, ty - 1));
    if (tile.rows[0] >> 63) keys.push_back(tile_key(tx + 1, ty - 1));
    if (tile.rows[63] & 1) keys.push_back(tile_key(tx - 1, ty + 1));
    if (tile.rows[63] >> 63) keys.push_back(tile_key(tx + 1, ty + 1));
  }
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  std::vector<Tile> next;
  next.reserve(keys.size());
  Tile tile;
  for (uint64_t key : keys) {
    tile.key = key;
    step_tile(key, &tile);
    uint64_t any = 0;
    for (uint64_t row : tile.rows)
      any |= row;
    if (any) next.push_back(tile);
  }
  tiles_ = std::move(next);
}

IdentifyCells IdentifyPlane::cells() const {
  // Row-major without sorting the cells: the tiles in rows of tiles, then each row of cells
  // across one row of tiles.
  std::vector<const Tile *> order;
  order.reserve(tiles_.size());
  for (const Tile &tile : tiles_)
    order.push_back(&tile);
  std::sort(order.begin(), order.end(), [](const Tile *a, const Tile *b) {
    const int64_t ya = key_ty(a->key), yb = key_ty(b->key);
    return ya != yb ? ya < yb : key_tx(a->key) < key_tx(b->key);
  });
  IdentifyCells out;
  out.reserve(population());
  for (size_t band = 0; band < order.size();) {
    size_t end = band;
    while (end < order.size() && key_ty(order[end]->key) == key_ty(order[band]->key))
      ++end;
    const int64_t y0 = key_ty(order[band]->key) * 64;
    for (int row = 0; row < 64; ++row) {
      for (size_t i = band; i < end; ++i) {
        const int64_t x0 = key_tx(order[i]->key) * 64;
        for (uint64_t bits = order[i]->rows[row]; bits; bits &= bits - 1) {
          out.emplace_back(x0 + std::countr_zero(bits), y0 + row);
        }
      }
    }
    band = end;
  }
  return out;
}

uint64_t IdentifyPlane::population() const {
  uint64_t n = 0;
  for (const Tile &tile : tiles_) {
    for (uint64_t row : tile.rows)
      n += uint64_t(std::popcount(row));
  }
  return n;
}

bool IdentifyPlane::alive(int64_t x, int64_t y) const {
  const Tile *tile = find(tile_key(x >> 6, y >> 6));
  return tile && (tile->rows[y & 63] >> (x & 63) & 1);
}

bool IdentifyPlane::bounds(int64_t *min_x, int64_t *min_y, int64_t *max_x, int64_t *max_y) const {
  if (tiles_.empty()) return false;
  *min_x = *min_y = INT64_MAX;
  *max_x = *max_y = INT64_MIN;
  for (const Tile &tile : tiles_) {
    const int64_t x0 = key_tx(tile.key) * 64, y0 = key_ty(tile.key) * 64;
    uint64_t columns = 0;
    int first = -1, last = -1;
    for (int row = 0; row < 64; ++row) {
      if (!tile.rows[row]) continue;
      columns |= tile.rows[row];
      if (first < 0) first = row;
      last = row;
    }
    *min_y = std::min(*min_y, y0 + first);
    *max_y = std::max(*max_y, y0 + last);
    *min_x = std::min(*min_x, x0 + std::countr_zero(columns));
    *max_x = std::max(*max_x, x0 + 63 - std::countl_zero(columns));
  }
  return true;
}

uint64_t IdentifyPlane::bytes() const {
  return tiles_.capacity() * sizeof(Tile);
}

uint64_t IdentifyPlane::changes(const IdentifyPlane &other) const {
  uint64_t n = 0;
  auto count = [](const Tile &t) {
    uint64_t c = 0;
    for (uint64_t row : t.rows)
      c += uint64_t(std::popcount(row));
    return c;
  };
  size_t i = 0, j = 0;
  while (i < tiles_.size() || j < other.tiles_.size()) {
    if (j == other.tiles_.size() || (i < tiles_.size() && tiles_[i].key < other.tiles_[j].key)) {
      n += count(tiles_[i++]);
    } else if (i == tiles_.size() || other.tiles_[j].key < tiles_[i].key) {
      n += count(other.tiles_[j++]);
    } else {
      for (int row = 0; row < 64; ++row) {
        n += uint64_t(std::popcount(tiles_[i].rows[row] ^ other.tiles_[j].rows[row]));
      }
      ++i, ++j;
    }
  }
  return n;
}

IdentifyCells life_identify_cells(const LifeEngine *engine, bool selected_only) {
  IdentifyCells cells;
  // The 64-bit walks, which reach a held plane's cells beyond the 32-bit plane.
  if (selected_only) {
    life_each_selected(engine, [&](int64_t x, int64_t y) {
      if (life_alive(engine, x, y)) cells.emplace_back(x, y);
    });
    return cells;
  }
  CellBounds box{};
  if (life_live_bounds(engine, &box))
    life_each_live_in(engine, box, [&](int64_t x, int64_t y) { cells.emplace_back(x, y); });
  return cells;
}

// ---- Texts --------------------------------------------------------------------------------

IdentifyCells identify_normalised(IdentifyCells cells) {
  if (cells.empty()) return cells;
  int64_t min_x = INT64_MAX, min_y = INT64_MAX;
  for (const auto &[x, y] : cells) {
    min_x = std::min(min_x, x);
    min_y = std::min(min_y, y);
  }
  for (auto &[x, y] : cells)
    x -= min_x, y -= min_y;
  std::sort(cells.begin(), cells.end(), [](const auto &a, const auto &b) {
    return a.second != b.second ? a.second < b.second : a.first < b.first;
  });
  cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
  return cells;
}

namespace {

// Room for the Wechsler text's columns, kept clear between calls.
struct Scratch {
  std::vector<uint8_t> columns;
  std::vector<uint64_t> occupied;
};

// The Wechsler text of normalised cells (box width × height) seen under a symmetry, written
// into *text; false when the box is too large for a code.
bool oriented_wechsler(const IdentifyCells &cells, int64_t width, int64_t height, const Symmetry &s,
                       Scratch *scratch, std::string *text, size_t longest = SIZE_MAX) {
  text->clear();
  if (cells.empty()) return true;
  if (uint64_t(width) * uint64_t(height) > kMaxCodeArea) return false;
  const bool swapped = s.xy != 0;
  const int64_t w = swapped ? height : width, h = swapped ? width : height;
  // Where the box's corner goes: the least of each coordinate over the box's corners.
  int64_t min_x = INT64_MAX, min_y = INT64_MAX;
  const int64_t corners[4][2] = {{0, 0}, {width - 1, 0}, {0, height - 1}, {width - 1, height - 1}};
  for (const auto &corner : corners) {
    min_x = std::min(min_x, s.xx * corner[0] + s.xy * corner[1]);
    min_y = std::min(min_y, s.yx * corner[0] + s.yy * corner[1]);
  }
  const int64_t strips = (h + kStripRows - 1) / kStripRows;
  // Each column of each strip of five rows as five bits, the top row lowest, and a bit for
  // each column that holds a cell, so that the walk jumps over runs of empty columns. Both are
  // left clear again for the next call.
  const int64_t words = (w + 63) / 64;
  scratch->columns.resize(size_t(strips * w));
  scratch->occupied.resize(size_t(strips * words));
  uint8_t *columns = scratch->columns.data();
  uint64_t *occupied = scratch->occupied.data();
  for (const auto &[x, y] : cells) {
    const int64_t tx = s.xx * x + s.xy * y - min_x, ty = s.yx * x + s.yy * y - min_y;
    const int64_t strip = ty / kStripRows;
    columns[strip * w + tx] |= uint8_t(1u << (ty - strip * kStripRows));
    occupied[strip * words + tx / 64] |= uint64_t{1} << (tx % 64);
  }
  // At most a column's mark and two marks of zeros for each cell, and a 'z' a strip; a text
  // longer than longest is abandoned, clearing what is left.
  std::string &out = *text;
  out.resize(cells.size() * 3 + size_t(strips) + 2 * size_t(w / int64_t(kMaxZeroRun) + 1));
  size_t n = 0;
  for (int64_t strip = 0; strip < strips; ++strip) {
    if (strip) out[n++] = 'z';
    int64_t next = 0;  // the column after the last one written
    uint64_t *row_bits = occupied + strip * words;
    uint8_t *row = columns + strip * w;
    for (int64_t word = 0; word < words; ++word) {
      for (uint64_t bits = row_bits[word]; bits; bits &= bits - 1) {
        const int64_t x = word * 64 + std::countr_zero(bits);
        uint64_t zeros = uint64_t(x - next);
        while (zeros >= 4) {
          const uint64_t run = std::min(zeros, kMaxZeroRun);
          out[n++] = 'y';
          out[n++] = kWechsler[run - 4];
          zeros -= run;
        }
        if (zeros) out[n++] = "0wx"[zeros - 1];
        out[n++] = kWechsler[row[x]];
        row[x] = 0;
        next = x + 1;
      }
      row_bits[word] = 0;
    }
    if (n > longest) {
      for (const auto &[x, y] : cells) {
        const int64_t tx = s.xx * x + s.xy * y - min_x, ty = s.yx * x + s.yy * y - min_y;
        columns[(ty / kStripRows) * w + tx] = 0;
        occupied[(ty / kStripRows) * words + tx / 64] = 0;
      }
      out.clear();
      return true;
    }
  }
  out.resize(n);
  return true;
}

void box_of(const IdentifyCells &cells, int64_t *width, int64_t *height) {
  *width = *height = 0;
  for (const auto &[x, y] : cells) {
    *width = std::max(*width, x + 1);
    *height = std::max(*height, y + 1);
  }
}

// Keeps in *best the smaller of it and the codes of the normalised cells in every orientation.
void canonical_into(const IdentifyCells &cells, Scratch *columns, std::string *code,
                    std::string *best) {
  int64_t width = 0, height = 0;
  box_of(cells, &width, &height);
  for (const Symmetry &s : kSymmetries) {
    const size_t longest = best->empty() ? SIZE_MAX : best->size();
    if (!oriented_wechsler(cells, width, height, s, columns, code, longest) || code->empty()) {
      continue;
    }
    if (best->empty() || shorter_code(*code, *best)) *best = *code;
  }
}

}  // namespace

std::string identify_wechsler(const IdentifyCells &cells) {
  int64_t width = 0, height = 0;
  box_of(cells, &width, &height);
  Scratch columns;
  std::string text;
  return oriented_wechsler(cells, width, height, kSymmetries[0], &columns, &text) ? text : "";
}

std::string identify_canonical_wechsler(const std::vector<IdentifyCells> &phases) {
  Scratch columns;
  std::string code, best;
  for (const IdentifyCells &phase : phases)
    canonical_into(phase, &columns, &code, &best);
  return best;
}

std::string identify_speed(int64_t dx, int64_t dy, uint64_t period) {
  const uint64_t ax = uint64_t(std::llabs(dx)), ay = uint64_t(std::llabs(dy));
  const uint64_t a = std::max(ax, ay), b = std::min(ax, ay);
  if (a == 0 || period == 0) return "";
  auto fraction = [](uint64_t num, uint64_t den) {
    return (num == 1 ? std::string() : std::to_string(num)) + "c" +
           (den == 1 ? std::string() : "/" + std::to_string(den));
  };
  if (b == 0 || a == b) {
    const uint64_t g = std::gcd(a, period);
    return fraction(a / g, period / g) + (b == 0 ? " orthogonal" : " diagonal");
  }
  const uint64_t g = std::gcd(std::gcd(a, b), period);
  return "(" + std::to_string(a / g) + "," + std::to_string(b / g) + ")" + fraction(1, period / g);
}

std::string identify_rule_code(const LifeRule &rule) {
  std::string code;
  for (char c : life_rule_notation(rule)) {
    if (c != '/') code += char(std::tolower(static_cast<unsigned char>(c)));
  }
  return code;
}

std::string identify_kind_text(const IdentifyResult &result) {
  switch (result.kind) {
    case PatternKind::kStillLife:
      return "still life";
    case PatternKind::kOscillator:
      return "oscillator";
    case PatternKind::kSpaceship:
      return "spaceship";
    case PatternKind::kGrowth:
      return "growth";
    case PatternKind::kDiesOut:
      return "dies out at generation " + std::to_string(result.generations);
    case PatternKind::kNoPeriod:
      break;
  }
  return "no period found within " + cells_text(result.generations);
}

std::string identify_fixed2(double value) {
  char text[64];
  const auto [end, fault] =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
  return fault == std::errc() ? std::string(text, end) : std::string("0.00");
}

bool identify_periodic(const IdentifyResult &r) {
  return r.kind == PatternKind::kStillLife || r.kind == PatternKind::kOscillator ||
         r.kind == PatternKind::kSpaceship;
}

std::vector<std::pair<std::string, std::string>> identify_lines(const IdentifyResult &r) {
  std::vector<std::pair<std::string, std::string>> lines;
  lines.emplace_back("kind", identify_kind_text(r));
  if (r.kind == PatternKind::kNoPeriod || r.kind == PatternKind::kDiesOut) return lines;
  lines.emplace_back("period", std::to_string(r.period));
  if (r.kind == PatternKind::kGrowth) {
    lines.emplace_back("gain", std::to_string(r.gain));
  } else {
    lines.emplace_back("mod", std::to_string(r.mod));
  }
  if (r.kind == PatternKind::kSpaceship) {
    lines.emplace_back("displacement", std::to_string(r.dx) + " " + std::to_string(r.dy));
    lines.emplace_back("speed", identify_speed(r.dx, r.dy, r.period));
  }
  lines.emplace_back("heat", identify_fixed2(r.heat));
  if (identify_periodic(r)) lines.emplace_back("volatility", identify_fixed2(r.volatility));
  lines.emplace_back("population", std::to_string(r.population_min) + " " +
                                       std::to_string(r.population_max) + " " +
                                       identify_fixed2(r.population_mean));
  lines.emplace_back("box", std::to_string(r.width) + " " + std::to_string(r.height));
  if (!r.apgcode.empty()) lines.emplace_back("apgcode", r.apgcode);
  return lines;
}

// ---- Identifying --------------------------------------------------------------------------

namespace {

// The plane at generation n of the pattern, run again from its start.
IdentifyPlane replay(const IdentifyCells &cells, const LifeRule &rule, uint64_t n) {
  IdentifyPlane plane(rule);
  plane.set_cells(cells);
  for (uint64_t i = 0; i < n; ++i)
    plane.step();
  return plane;
}

const std::vector<IdentifyPlane::Tile> &kNoTiles() {
  static const std::vector<IdentifyPlane::Tile> none;
  return none;
}

// Tiles by key, each the union of what was added to it.
using TileUnion = std::vector<IdentifyPlane::Tile>;

// Adds to *into every cell of a, or, given b, every cell alive in exactly one of a and b.
void add_tiles(TileUnion *into, const std::vector<IdentifyPlane::Tile> &a,
               const std::vector<IdentifyPlane::Tile> *b = nullptr) {
  TileUnion merged;
  merged.reserve(into->size() + a.size());
  static const IdentifyPlane::Tile kEmpty{};
  auto key_of = [](const std::vector<IdentifyPlane::Tile> &v, size_t i) {
    return i < v.size() ? v[i].key : UINT64_MAX;
  };
  size_t i = 0, j = 0, k = 0;
  const std::vector<IdentifyPlane::Tile> &other = b ? *b : kNoTiles();
  while (i < into->size() || j < a.size() || k < other.size()) {
    const uint64_t key = std::min({key_of(*into, i), key_of(a, j), key_of(other, k)});
    IdentifyPlane::Tile tile{key, {}};
    const IdentifyPlane::Tile &old = key_of(*into, i) == key ? (*into)[i++] : kEmpty;
    const IdentifyPlane::Tile &first = key_of(a, j) == key ? a[j++] : kEmpty;
    const IdentifyPlane::Tile &second = key_of(other, k) == key ? other[k++] : kEmpty;
    for (int r = 0; r < 64; ++r) {
      tile.rows[r] = old.rows[r] | (b ? first.rows[r] ^ second.rows[r] : first.rows[r]);
    }
    merged.push_back(tile);
  }
  *into = std::move(merged);
}

uint64_t count_tiles(const TileUnion &tiles) {
  uint64_t n = 0;
  for (const IdentifyPlane::Tile &tile : tiles) {
    for (uint64_t row : tile.rows)
      n += uint64_t(std::popcount(row));
  }
  return n;
}

// The cells, in row-major order already, moved so that the box's corner is the origin.
IdentifyCells shifted(IdentifyCells cells, int64_t x0, int64_t y0) {
  for (auto &[x, y] : cells)
    x -= x0, y -= y0;
  return cells;
}

// The smallest code of the phases. A large pattern's many phases are shared among threads,
// each keeping its own best, since every phase in every orientation is written out.
std::string canonical_of(const std::vector<IdentifyCells> &phases) {
  uint64_t cells = 0;
  for (const IdentifyCells &phase : phases)
    cells += phase.size();
  const unsigned threads =
      cells < kParallelCodeCells ? 1 : std::min(std::thread::hardware_concurrency(), kCodeThreads);
  std::vector<std::string> bests(std::max(threads, 1u));
  auto share = [&](unsigned t) {
    Scratch scratch;
    std::string code;
    for (size_t i = t; i < phases.size(); i += bests.size()) {
      canonical_into(phases[i], &scratch, &code, &bests[t]);
    }
  };
  std::vector<std::thread> pool;
  unsigned started = 1;  // share 0 is this thread's
  for (; started < bests.size(); ++started) {
    try {
      pool.emplace_back(share, started);
    } catch (const std::system_error &) {
      break;
    }
  }
  for (unsigned t = started; t < bests.size(); ++t)
    share(t);
  share(0);
  for (std::thread &thread : pool)
    thread.join();
  std::string best;
  for (const std::string &candidate : bests) {
    if (!candidate.empty() && (best.empty() || shorter_code(candidate, best))) best = candidate;
  }
  return best;
}

// Fills in what one period shows, running the plane (at generation result->first +
// result->period) through it once more. False when cancelled or over budget.
bool measure_period(IdentifyPlane *plane, const Record &origin, const IdentifyOptions &options,
                    uint64_t budget, IdentifyResult *result) {
  const uint64_t p = result->period;
  std::vector<IdentifyCells> first_turned;  // phase 0 under each symmetry but the identity
  TileUnion ever, changed;
  std::vector<IdentifyCells> coded;  // the phases whose codes are compared
  uint64_t changes = 0, population_sum = 0, held = 0;
  result->population_min = UINT64_MAX;
  result->mod = p;
  for (uint64_t k = 0; k <= p; ++k) {
    add_tiles(&ever, plane->tiles());
    if (k == p) break;
    int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    plane->bounds(&x0, &y0, &x1, &y1);
    const IdentifyCells shape = shifted(plane->cells(), x0, y0);
    const uint64_t population = shape.size();
    result->population_min = std::min(result->population_min, population);
    result->population_max = std::max(result->population_max, population);
    population_sum += population;
    result->width = std::max(result->width, uint64_t(x1 - x0 + 1));
    result->height = std::max(result->height, uint64_t(y1 - y0 + 1));
    if (k == 0) {
      for (int s = 1; s < 8; ++s)
        first_turned.push_back(transformed(shape, kSymmetries[s]));
    } else if (result->mod == p && p % k == 0 &&
               std::find(first_turned.begin(), first_turned.end(), shape) != first_turned.end()) {
      result->mod = k;
    }
    // Phases a mod apart show the same codes in other orientations.
    if (k < result->mod) {
      held += shape.size() * sizeof(shape[0]);
      coded.push_back(shape);
    }
    if (options.keep_phases || result->phases.size() < size_t(kIdentifyThumbnails)) {
      held += shape.size() * sizeof(shape[0]);
      if (held > budget) {
        result->status = IdentifyStatus::kOverBudget;
        return false;
      }
      // Where generation first + k lies relative to generation 0.
      result->phases.push_back({shape, x0 - result->dx - origin.x0, y0 - result->dy - origin.y0});
    }
    const IdentifyPlane before = *plane;
    plane->step();
    changes += plane->changes(before);
    add_tiles(&changed, before.tiles(), &plane->tiles());
    if (options.cancel && options.cancel->load(std::memory_order_relaxed)) {
      result->status = IdentifyStatus::kCancelled;
      return false;
    }
  }
  result->heat = double(changes) / double(p);
  result->population_mean = double(population_sum) / double(p);
  const uint64_t ever_alive = count_tiles(ever);
  result->volatility = ever_alive ? double(count_tiles(changed)) / double(ever_alive) : 0;
  const std::string best = canonical_of(coded);
  if (!best.empty()) {
    const uint64_t number =
        result->kind == PatternKind::kStillLife ? result->population_min : result->period;
    result->apgcode = kind_prefix(result->kind) + std::to_string(number) + "_" + best;
  }
  return true;
}

}  // namespace

IdentifyResult life_identify(const IdentifyCells &cells, const LifeRule &rule,
                             const IdentifyOptions &options) {
  IdentifyResult result;
  if (cells.empty()) {
    result.status = IdentifyStatus::kEmpty;
    result.message = "There is nothing to identify: no cell is alive.";
    return result;
  }
  if (life_rule_births_at_zero(rule)) {
    result.status = IdentifyStatus::kRefused;
    result.message = "Patterns cannot be identified under a rule with birth on 0 neighbours.";
    return result;
  }
  const uint64_t budget = options.memory_budget ? options.memory_budget : kDefaultIdentifyBudget;
  IdentifyPlane plane(rule);
  plane.set_cells(cells);
  std::vector<Record> records;
  std::vector<uint64_t> populations, changes;
  std::unordered_multimap<uint64_t, uint64_t> seen;  // hash -> generation
  auto over_budget = [&]() {
    return plane.bytes() + records.capacity() * sizeof(Record) +
               (populations.capacity() + changes.capacity()) * sizeof(uint64_t) +
               seen.size() * 4 * sizeof(uint64_t) >
           budget;
  };
  auto stop = [&](IdentifyStatus status, uint64_t generations) {
    result.status = status;
    result.generations = generations;
    if (status == IdentifyStatus::kOverBudget) {
      result.message = "The pattern outgrew the memory budget after " + cells_text(generations) +
                       " without repeating.";
    }
    return result;
  };
  for (uint64_t t = 0;; ++t) {
    const Record r = record_of(plane);
    records.push_back(r);
    populations.push_back(r.population);
    if (r.population == 0) {
      result.kind = PatternKind::kDiesOut;
      result.generations = t;
      return result;
    }
    bool repeated = false;
    const auto [from, to] = seen.equal_range(r.hash);
    for (auto it = from; it != to && !repeated; ++it) {
      const uint64_t s = it->second;
      if (!same_shape(records[s], r)) continue;
      repeated =
          identify_normalised(replay(cells, rule, s).cells()) == identify_normalised(plane.cells());
      if (repeated) {
        result.first = s;
        result.period = t - s;
      }
    }
    if (repeated) {
      result.generations = t;
      result.dx = r.x0 - records[result.first].x0;
      result.dy = r.y0 - records[result.first].y0;
      result.kind = result.dx || result.dy ? PatternKind::kSpaceship
                    : result.period == 1   ? PatternKind::kStillLife
                                           : PatternKind::kOscillator;
      if (!measure_period(&plane, records[0], options, budget, &result)) {
        return stop(result.status, t);
      }
      return result;
    }
    seen.emplace(r.hash, t);
    if (t % kGrowthCheckEvery == 0 && t >= kGrowthWindow &&
        linear_growth(populations, &result.period, &result.gain)) {
      const uint64_t p = result.period;
      result.kind = PatternKind::kGrowth;
      result.generations = t;
      result.first = t - std::max(kGrowthPeriods * p, kGrowthWindow);
      result.population_min = UINT64_MAX;
      uint64_t heat = 0, sum = 0;
      for (uint64_t u = t - p + 1; u <= t; ++u) {
        result.population_min = std::min(result.population_min, populations[u]);
        result.population_max = std::max(result.population_max, populations[u]);
        sum += populations[u];
        heat += changes[u - 1];
        result.width = std::max(result.width, records[u].width);
        result.height = std::max(result.height, records[u].height);
      }
      result.heat = double(heat) / double(p);
      result.population_mean = double(sum) / double(p);
      result.phases.push_back(
          {identify_normalised(plane.cells()), r.x0 - records[0].x0, r.y0 - records[0].y0});
      return result;
    }
    if (t >= options.limit) return stop(IdentifyStatus::kDone, t);
    if (options.cancel && options.cancel->load(std::memory_order_relaxed)) {
      return stop(IdentifyStatus::kCancelled, t);
    }
    if (options.progress && t % kProgressEvery == 0) options.progress(t, options.limit);
    IdentifyPlane before = plane;
    plane.step();
    changes.push_back(plane.changes(before));
    if (over_budget()) return stop(IdentifyStatus::kOverBudget, t + 1);
  }
}
