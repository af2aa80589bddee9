// HashLife: canonical quadtree nodes in one hash table, each with the memoised advance of its
// centre, on a plane whose root grows with the pattern.
#include "hashlife.h"

#include <algorithm>
#include <array>
#include <bit>
#include <mutex>
#include <utility>

namespace {

// Node lookups, and nodes a collection visits, between looks at the cancel flag.
constexpr uint32_t kCheckEvery = 4096;
// Nodes a step may hold between two reserves: a batch of lookups and their results.
constexpr size_t kFrameHolds = 32;
// Room the held stack takes at the start of an advance, more than the deepest step needs, so
// that it does not grow later in the heap among the step's tables, where a small block left
// above a large freed one keeps the freed one resident.
constexpr size_t kHeldRoom = 1024;
// Over-budget tries of one advance without a completed step in between before it stops.
constexpr int kMaxFailures = 1;
// A step that does not fit is taken again as at most 2^kMaxSplit shorter steps at once.
constexpr int kMaxSplit = 10;
// Collections one power-of-two step may take before it gives up (and is split), and of them
// those that find the trees the step holds taking a quarter of the budget: a pattern that
// cannot fit stops within a few fills, one that merely outgrows its memoised results goes on.
constexpr uint64_t kMaxFills = 8;
constexpr int kMaxCrowdedFills = 2;
// Fills in a row that each leave the step further from its end than kStallFills more would go.
constexpr int kMaxStalls = 2;
constexpr double kStallFills = 64;

uint64_t hash_key(const uint32_t key[4]) {
  uint64_t h = key[0] * 0x9E3779B97F4A7C15ULL + key[1];
  h = h * 0xC2B2AE3D27D4EB4FULL + key[2];
  h = h * 0x165667B19E3779F9ULL + key[3];
  // The bucket is taken from the low bits, so the shifts fold the high bits, where the
  // multiplications mix best, back down into them.
  h ^= h >> 29;
  h *= 0xbf58476d1ce4e5b9ULL;
  h ^= h >> 32;
  return h;
}

// Unsigned overflow shows as a sum below either operand; the count then sticks at the maximum
// instead of wrapping to a small number or to 0, which would read as an empty node.
uint64_t saturated_sum(uint64_t a, uint64_t b) {
  const uint64_t s = a + b;
  return s < a ? ~uint64_t{0} : s;
}

CellCount saturated_sum(CellCount a, CellCount b) {
  const CellCount s = a + b;
  return s < a ? ~CellCount{0} : s;
}

// The 16 × 16 cells of four leaves as rows, bit x of rows[y] the cell (x, y).
void rows_of(uint64_t nw, uint64_t ne, uint64_t sw, uint64_t se, uint16_t rows[16]) {
  for (int r = 0; r < 8; ++r) {
    rows[r] = uint16_t((nw >> (8 * r) & 0xFF) | (ne >> (8 * r) & 0xFF) << 8);
    rows[r + 8] = uint16_t((sw >> (8 * r) & 0xFF) | (se >> (8 * r) & 0xFF) << 8);
  }
}

// The 8 × 8 cells at (x, y) of 16 rows as a leaf's bits.
uint64_t leaf_at(const uint16_t rows[], int x, int y) {
  uint64_t bits = 0;
  for (int r = 0; r < 8; ++r)
    bits |= uint64_t(rows[y + r] >> x & 0xFF) << (8 * r);
  return bits;
}

// One generation of an n × n block (n even) into its centre (n - 2) × (n - 2), 2 × 2 cells a
// lookup.
void block_generation(const std::vector<uint8_t> &table, const uint16_t in[], int n,
                      uint16_t out[]) {
  // Each lookup reads a 4 × 4 window and yields its middle 2 × 2, so windows step by two cells.
  // With n = 16 there are 7 windows a side and the output is 14 × 14, its (0, 0) being the input's
  // (1, 1).
  const int units = (n - 2) / 2;
  for (int i = 0; i < units; ++i) {
    uint16_t top = 0, bottom = 0;
    for (int j = 0; j < units; ++j) {
      const int s = 2 * j;
      const uint32_t index =
          uint32_t(in[2 * i] >> s & 15) | uint32_t(in[2 * i + 1] >> s & 15) << 4 |
          uint32_t(in[2 * i + 2] >> s & 15) << 8 | uint32_t(in[2 * i + 3] >> s & 15) << 12;
      const uint8_t b = table[index];
      top = uint16_t(top | (b & 3) << s);
      bottom = uint16_t(bottom | (b >> 2 & 3) << s);
    }
    out[2 * i] = top;
    out[2 * i + 1] = bottom;
  }
}

// 16 × 16 cells as four words of four rows: bit 16 (y % 4) + x of word y / 4 is the cell (x, y).
using Rows16 = uint64_t[4];

// Four rows of eight cells, a byte each, into the low bytes of four 16-bit lanes.
uint64_t spread_rows(uint32_t rows) {
  uint64_t x = rows;
  x = (x | x << 16) & 0x0000FFFF0000FFFF;
  return (x | x << 8) & 0x00FF00FF00FF00FF;
}

// The low bytes of four 16-bit lanes as four rows of eight cells.
uint64_t gather_rows(uint64_t lanes) {
  uint64_t x = lanes & 0x00FF00FF00FF00FF;
  x = (x | x >> 8) & 0x0000FFFF0000FFFF;
  return (x | x >> 16) & 0xFFFFFFFF;
}

// Generations of 16 × 16 cells by a totalistic rule of `Terms` terms (HashLife::TotalRule),
// in bit planes. The edge cells come out wrong (the cells beyond the side edges are read from the
// next row, those beyond the top and bottom as dead), and the error moves in one cell a
// generation: after g generations all but a border of g cells is exact. The number of terms is
// fixed at compile time so that the terms unroll.
template <int Terms>
void total_generations(const uint64_t (*term)[6], int generations, Rows16 rows) {
  for (int g = 0; g < generations; ++g) {
    // Each row's three cells around each cell, as a two-bit sum.
    uint64_t h0[4], h1[4];
    for (int k = 0; k < 4; ++k) {
      const uint64_t x = rows[k], west = x << 1, east = x >> 1;
      const uint64_t s = x ^ west;
      h0[k] = s ^ east;
      h1[k] = (x & west) | (s & east);
    }
    // The sums of the rows above and below added to the row's own: the 3 × 3 total in four bit
    // planes.
    uint64_t t[4][4];
    for (int k = 0; k < 4; ++k) {
      const uint64_t u0 = h0[k] << 16 | (k > 0 ? h0[k - 1] >> 48 : 0);
      const uint64_t u1 = h1[k] << 16 | (k > 0 ? h1[k - 1] >> 48 : 0);
      const uint64_t d0 = h0[k] >> 16 | (k < 3 ? h0[k + 1] << 48 : 0);
      const uint64_t d1 = h1[k] >> 16 | (k < 3 ? h1[k + 1] << 48 : 0);
      const uint64_t s0 = h0[k] ^ u0, c0 = (h0[k] & u0) | (s0 & d0);
      const uint64_t s1 = h1[k] ^ u1, x1 = s1 ^ d1, y1 = (h1[k] & u1) | (s1 & d1);
      const uint64_t c1 = x1 & c0;
      t[0][k] = s0 ^ d0;
      t[1][k] = x1 ^ c0;
      t[2][k] = y1 ^ c1;
      t[3][k] = y1 & c1;
    }
    uint64_t next[4] = {0, 0, 0, 0};
    for (int i = 0; i < Terms; ++i) {
      const uint64_t *m = term[i];
      for (int k = 0; k < 4; ++k) {
        next[k] |= (t[0][k] ^ m[0]) & (t[1][k] ^ m[1]) & (t[2][k] ^ m[2]) & (t[3][k] ^ m[3]) &
                   ((rows[k] & m[4]) | (~rows[k] & m[5]));
      }
    }
    std::copy(next, next + 4, rows);
  }
}

using TotalSteps = void (*)(const uint64_t (*)[6], int, Rows16);
template <size_t... Terms>
constexpr std::array<TotalSteps, sizeof...(Terms)> total_steps(std::index_sequence<Terms...>) {
  return {&total_generations<int(Terms)>...};
}
// By number of terms, 0 to 10 (a rule has at most one term per total).
constexpr auto kTotalSteps = total_steps(std::make_index_sequence<11>());

}  // namespace

std::string cell_count_text(CellCount count, const char *sep) {
  std::string digits;
  do {
    digits.push_back(char('0' + int(count % 10)));
    count /= 10;
  } while (count);
  std::string text;
  const size_t sep_length = sep ? std::char_traits<char>::length(sep) : 0;
  for (size_t i = digits.size(); i-- > 0;) {
    text.push_back(digits[i]);
    if (sep_length && i && i % 3 == 0) text.append(sep, sep_length);
  }
  return text;
}

HashLife::HashLife(const RuleTable &rule, int table_bits) : rule_(rule), table_bits_(table_bits) {
  build_block_rule();
  // Cells past cells_ are never read before make writes them, so a new block is not cleared:
  // its pages are first touched in order, as nodes are made. Cell 0, none, reads as empty.
  blocks_.push_back(std::make_unique_for_overwrite<Cell[]>(size_t{1} << kBlockShift));
  blocks_[0][0] = Cell{};
  table_ = Slots(size_t{1} << table_bits_);
}

HashLife::~HashLife() = default;

void HashLife::set_rule(const RuleTable &rule) {
  if (rule == rule_) return;
  rule_ = rule;
  build_block_rule();
  for (uint64_t i = 1; i < cells_; ++i) {
    if (!present(i)) continue;
    Cell &c = at(Node(i));
    c.result = 0;
    c.slow_step = 0;
  }
}

namespace {

// Each 4 × 4 block (bit x + 4y) decides its centre 2 × 2 (bit (x - 1) + 2(y - 1)). The two
// centres of a row depend on that row and the rows on either side alone, so the rule is asked
// for the 4096 such strips of three rows and every block joins two of them.
std::vector<uint8_t> block_table(const RuleTable &rule) {
  uint8_t strip[4096];
  for (uint32_t rows = 0; rows < 4096; ++rows) {
    // Bit (dy + 1) * 3 + (dx + 1): three cells of each of the three rows.
    const auto centre = [&](int cx) {
      return rule.next((rows >> (cx - 1) & 7) | (rows >> (cx + 3) & 7) << 3 |
                       (rows >> (cx + 7) & 7) << 6);
    };
    strip[rows] = uint8_t(centre(1) | centre(2) << 1);
  }
  std::vector<uint8_t> table(65536);
  for (uint32_t block = 0; block < 65536; ++block)
    table[block] = uint8_t(strip[block & 0xFFF] | strip[block >> 4] << 2);
  return table;
}

}  // namespace

void HashLife::build_block_rule() {
  // A rule judged by its neighbours' count alone needs no table: a term for each total that
  // makes the centre live, alive or dead.
  totals_ = {};
  bool by_count = true;
  int verdict[2][9];
  std::fill(&verdict[0][0], &verdict[0][0] + 18, -1);
  for (uint32_t n = 0; n < kNeighbourhoods && by_count; ++n) {
    const int alive = (n & kCentreBit) != 0, count = std::popcount(n & ~kCentreBit);
    int &v = verdict[alive][count];
    if (v < 0) v = rule_.next(n);
    by_count = v == int(rule_.next(n));
  }
  if (by_count) {
    for (int t = 0; t <= 9; ++t) {
      const bool when_alive = t >= 1 && verdict[1][t - 1], when_dead = t <= 8 && verdict[0][t];
      if (!when_alive && !when_dead) continue;
      uint64_t *term = totals_.term[totals_.terms++];
      for (int bit = 0; bit < 4; ++bit)
        term[bit] = t >> bit & 1 ? 0 : ~uint64_t{0};
      term[4] = when_alive ? ~uint64_t{0} : 0;
      term[5] = when_dead ? ~uint64_t{0} : 0;
    }
    // A rule under which nothing lives has no term, but is still judged by count.
    if (totals_.terms == 0) {
      totals_.terms = 1;
      totals_.term[0][4] = totals_.term[0][5] = 0;
    }
    block_rule_.reset();
    return;
  }
  // Making the table takes a while, and a store is made for every copy of a plane (each
  // recovery write and each worker's jump of a vast canvas): the few latest rules' tables are
  // kept for every store to share, on whichever thread it is made.
  static std::mutex mutex;
  static std::vector<std::pair<RuleTable, std::shared_ptr<const std::vector<uint8_t>>>> made;
  constexpr size_t kKept = 8;
  std::lock_guard<std::mutex> lock(mutex);
  for (const auto &[rule, table] : made) {
    if (rule == rule_) {
      block_rule_ = table;
      return;
    }
  }
  block_rule_ = std::make_shared<const std::vector<uint8_t>>(block_table(rule_));
  if (made.size() == kKept) made.erase(made.begin());
  made.emplace_back(rule_, block_rule_);
}

HashLife::Node HashLife::make(const uint32_t key[4], int level, uint64_t population) {
  return make(key, level, population, hash_key(key));
}

// Several nodes of one level at once: their slots and the nodes their tags point to are fetched
// together instead of one miss after another.
void HashLife::nodes(const uint32_t (*keys)[4], int count, int level, Node *out) {
  uint64_t hashes[9];
  for (int k = 0; k < count; ++k) {
    hashes[k] = hash_key(keys[k]);
    __builtin_prefetch(&table_[size_t(uint32_t(hashes[k] >> 32) >> (32 - table_bits_))]);
  }
  // The first node each tag points to, whose key is compared once the lines have come; a key
  // found there needs no second look at the table.
  const size_t mask = table_.size() - 1;
  Node first[9];
  for (int k = 0; k < count; ++k) {
    const uint32_t tag = uint32_t(hashes[k] >> 32);
    first[k] = kNone;
    for (size_t slot = size_t(tag >> (32 - table_bits_));; slot = (slot + 1) & mask) {
      const uint64_t entry = table_[slot];
      if (!entry) break;
      if (uint32_t(entry >> 32) == tag) {
        first[k] = uint32_t(entry);
        __builtin_prefetch(&at(first[k]));
        break;
      }
    }
  }
  for (int k = 0; k < count; ++k) {
    if (first[k] && until_check_ && std::equal(keys[k], keys[k] + 4, at(first[k]).child)) {
      --until_check_;
      out[k] = held_.push_reserved(first[k]);
    } else {
      out[k] = make(keys[k], level, kUncounted, hashes[k]);
    }
  }
}

HashLife::Node HashLife::make(const uint32_t key[4], int level, uint64_t population,
                              uint64_t hash) {
  // Counted on every lookup, found or made, so that a stretch of memoised work looks too.
  if (until_check_ == 0) {
    until_check_ = kCheckEvery;
    if (cancel_ && cancel_->load(std::memory_order_relaxed)) stop_ = AdvanceStatus::kCancelled;
    if (progress_) progress_to(progress_at_);
  }
  --until_check_;
  const uint32_t tag = uint32_t(hash >> 32);
  size_t mask = table_.size() - 1;
  size_t slot = size_t(tag >> (32 - table_bits_));
  for (;; slot = (slot + 1) & mask) {
    const uint64_t entry = table_[slot];
    if (!entry) break;
    if (uint32_t(entry >> 32) != tag) continue;
    const Node n = uint32_t(entry);
    const Cell &c = at(n);
    if (c.child[0] == key[0] && c.child[1] == key[1] && c.child[2] == key[2] &&
        c.child[3] == key[3]) {
      return hold(n);
    }
  }
  bool moved = false;
  if (holding_ && stop_ == AdvanceStatus::kDone &&
      used_bytes() + sizeof(Cell) + sizeof(uint64_t) > budget_) {
    // Collected in the middle of the step: the work of the frames in progress is kept, and
    // of the memoised results what fits in half the budget.
    gather(level == kLeafLevel ? nullptr : key, budget_ / 2);
    moved = true;
    // The step stops when what it holds nearly fills the budget by itself, when the trees it
    // holds take a quarter of the budget fill after fill, or past kMaxFills fills.
    if (crowded_) ++crowded_fills_;
    // A fill after which the rest of the step would take more than kStallFills fills at the
    // pace of the last one is a stall, and two in a row end the try: its halves may still fit,
    // but a pattern that cannot fit stops after a few fills instead of kMaxFills of them. A
    // fill in which no part of the step was finished at all ends the try by itself.
    const double share = (progress_at_ - step_start_) / step_span_;
    if (share <= share_at_fill_) {
      stalls_ = kMaxStalls;
      stuck_ = true;
    } else {
      stalls_ = (share - share_at_fill_) * kStallFills < 1.0 - share ? stalls_ + 1 : 0;
    }
    share_at_fill_ = share;
    if (stop_ == AdvanceStatus::kDone &&
        (used_bytes() > budget_ / 8 * 7 || crowded_fills_ >= kMaxCrowdedFills ||
         collections_ - step_collections_ > kMaxFills || stalls_ >= stall_limit_)) {
      stop_ = AdvanceStatus::kOverBudget;
    }
  }
  if ((live_ + 1) * 4 > table_.size() * 3 && grow_table(stop_ == AdvanceStatus::kDone)) {
    moved = true;
  }
  if (moved) {
    mask = table_.size() - 1;
    slot = size_t(tag >> (32 - table_bits_));
    while (table_[slot])
      slot = (slot + 1) & mask;
  }
  const Node n = allocate();
  Cell &c = at(n);
  std::copy(key, key + 4, c.child);
  c.result = 0;
  c.slow = 0;
  // Only leaves come with their count, which is small.
  c.population = population == kUncounted ? kUncountedMark : uint32_t(population);
  c.level = uint8_t(level);
  c.slow_step = 0;
  c.epoch = live_epoch_;
  table_[slot] = uint64_t{tag} << 32 | n;
  ++live_;
  return hold(n);
}

// A free cell: the first one from the cursor on, or a new one past the last.
HashLife::Node HashLife::allocate() {
  while (cursor_ < cells_) {
    const size_t b = size_t(cursor_ >> kBlockShift);
    // A block handed back to the system when it emptied comes back whole and free.
    if (!blocks_[b]) blocks_[b] = std::make_unique<Cell[]>(size_t{1} << kBlockShift);
    if (!live(at(Node(cursor_)))) return Node(cursor_++);
    ++cursor_;
  }
  if ((cells_ >> kBlockShift) >= blocks_.size()) {
    blocks_.push_back(std::make_unique_for_overwrite<Cell[]>(size_t{1} << kBlockShift));
  }
  cursor_ = cells_ + 1;
  return Node(cells_++);
}

// Twice the slots. An advance that is being cancelled may keep the old table while it still
// has room, so that Cancel need not wait for a large table to be rehashed.
bool HashLife::grow_table(bool may_stop) {
  const int bits = table_bits_ + 1;
  Slots table(size_t{1} << bits);
  const size_t mask = table.size() - 1;
  const bool stoppable = may_stop || (live_ + 1) * 10 < table_.size() * 9;
  for (size_t i = 0; i < table_.size(); ++i) {
    const uint64_t entry = table_[i];
    if (!entry) continue;
    if ((i & (kCheckEvery - 1)) == 0 && stoppable && stopped_by_cancel()) return false;
    size_t slot = size_t(uint32_t(entry >> 32) >> (32 - bits));
    while (table[slot])
      slot = (slot + 1) & mask;
    table[slot] = entry;
  }
  table_ = std::move(table);
  table_bits_ = bits;
  return true;
}

bool HashLife::stopped_by_cancel() {
  if (stop_ == AdvanceStatus::kCancelled) return true;
  if (cancel_ && cancel_->load(std::memory_order_relaxed)) {
    stop_ = AdvanceStatus::kCancelled;
    return true;
  }
  return false;
}

uint64_t HashLife::bytes() const {
  size_t present_blocks = 0;
  for (const auto &block : blocks_)
    present_blocks += block != nullptr;
  return present_blocks * (sizeof(Cell) << kBlockShift) + table_.size() * sizeof(uint64_t) +
         (block_rule_ ? block_rule_->size() : 0);
}

// The 64 cells are split over the first two key slots, and kLeafMark in the other two sets leaves
// apart from nodes with four children. A leaf's child fields are therefore bits and must not be
// followed as nodes.
HashLife::Node HashLife::leaf(uint64_t bits) {
  const uint32_t key[4] = {uint32_t(bits), uint32_t(bits >> 32), kLeafMark, kLeafMark};
  return make(key, kLeafLevel, uint64_t(std::popcount(bits)));
}

HashLife::Node HashLife::node(Node nw, Node ne, Node sw, Node se) {
  const uint32_t key[4] = {nw, ne, sw, se};
  return make(key, at(nw).level + 1, kUncounted);
}

HashLife::Node HashLife::join(int level, Node nw, Node ne, Node sw, Node se) {
  const uint32_t key[4] = {nw, ne, sw, se};
  return make(key, level, kUncounted);
}

uint64_t HashLife::population(Node n) const {
  const Cell &c = at(n);
  if (c.population < kUncountedMark) return c.population;
  if (c.population == kLargeMark) {
    if (auto it = large_counts_.find(n); it != large_counts_.end()) return it->second;
  }
  const uint64_t count =
      saturated_sum(saturated_sum(population(c.child[0]), population(c.child[1])),
                    saturated_sum(population(c.child[2]), population(c.child[3])));
  if (count < kUncountedMark) {
    c.population = uint32_t(count);
  } else {
    c.population = kLargeMark;
    large_counts_[n] = count;
  }
  return count;
}

// Empty nodes are built upwards, each from four of the one below, and kept in a list indexed by
// level. Slots below the leaf level hold kNone, as no such nodes exist.
HashLife::Node HashLife::empty(int level) {
  if (empties_.empty()) empties_.assign(kLeafLevel, kNone);
  while (int(empties_.size()) <= level) {
    const int next = int(empties_.size());
    if (next == kLeafLevel) {
      empties_.push_back(leaf(0));
    } else {
      const Node e = empties_.back();
      empties_.push_back(node(e, e, e, e));
    }
  }
  return empties_[size_t(level)];
}

// The centre half of a node above level 4, or of a level-4 node as a leaf.
HashLife::Node HashLife::centre(Node n) {
  const Cell c = at(n);
  return centre_of(c.child[0], c.child[1], c.child[2], c.child[3]);
}

CellCount HashLife::exact_population(Node n) const {
  if (population(n) != ~uint64_t{0}) return population(n);
  // Only nodes whose count passes 64 bits are opened, each once.
  std::unordered_map<Node, CellCount> counted;
  auto count = [&](auto &&self, Node m) -> CellCount {
    const Cell &c = at(m);
    if (population(m) != ~uint64_t{0} || c.level == kLeafLevel) return population(m);
    if (auto it = counted.find(m); it != counted.end()) return it->second;
    CellCount sum = 0;
    for (Node child : c.child)
      sum = saturated_sum(sum, self(self, child));
    counted.emplace(m, sum);
    return sum;
  };
  return count(count, n);
}

// The centre of the square that four nodes of one level form.
HashLife::Node HashLife::centre_of(Node nw, Node ne, Node sw, Node se) {
  if (at(nw).level == kLeafLevel) {
    uint16_t rows[16];
    rows_of(leaf_bits(nw), leaf_bits(ne), leaf_bits(sw), leaf_bits(se), rows);
    return leaf(leaf_at(rows, 4, 4));
  }
  return node(at(nw).child[3], at(ne).child[2], at(sw).child[1], at(se).child[0]);
}

HashLife::Node HashLife::expand(Node n) {
  const Cell c = at(n);
  if (c.level == kLeafLevel) {
    // Each 4 × 4 quarter of the leaf goes to the inner corner of its quadrant.
    const uint64_t bits = leaf_bits(n);
    uint64_t quarter[4] = {0, 0, 0, 0};
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        if (!(bits >> (8 * y + x) & 1)) continue;
        const int qx = x >= 4 ? x - 4 : x + 4;
        const int qy = y >= 4 ? y - 4 : y + 4;
        quarter[(x >= 4) + 2 * (y >= 4)] |= uint64_t{1} << (8 * qy + qx);
      }
    }
    return node(leaf(quarter[0]), leaf(quarter[1]), leaf(quarter[2]), leaf(quarter[3]));
  }
  const Node e = empty(c.level - 1);
  return node(node(e, e, e, c.child[0]), node(e, e, c.child[1], e), node(e, c.child[2], e, e),
              node(c.child[3], e, e, e));
}

HashLife::Node HashLife::shrink(Node n) {
  return centre(n);
}

bool HashLife::centred(Node n) const {
  // Counts saturate, so the outer grandchildren are tested for none rather than compared.
  const Cell &c = at(n);
  for (int q = 0; q < 4; ++q) {
    const Cell &quadrant = at(c.child[q]);
    for (int k = 0; k < 4; ++k) {
      if (k != 3 - q && !blank(quadrant.child[k], c.level - 2)) return false;
    }
  }
  return true;
}

// The centre 8 × 8 of a level-4 node advanced 1 to 4 generations.
HashLife::Node HashLife::leaf_advance(Node n, int generations) {
  const Cell c = at(n);
  if (totals_.terms) {
    const uint64_t nw = leaf_bits(c.child[0]), ne = leaf_bits(c.child[1]),
                   sw = leaf_bits(c.child[2]), se = leaf_bits(c.child[3]);
    Rows16 rows = {spread_rows(uint32_t(nw)) | spread_rows(uint32_t(ne)) << 8,
                   spread_rows(uint32_t(nw >> 32)) | spread_rows(uint32_t(ne >> 32)) << 8,
                   spread_rows(uint32_t(sw)) | spread_rows(uint32_t(se)) << 8,
                   spread_rows(uint32_t(sw >> 32)) | spread_rows(uint32_t(se >> 32)) << 8};
    kTotalSteps[size_t(totals_.terms)](totals_.term, generations, rows);
    // The centre 8 × 8: rows 4 to 11, cells 4 to 11 of each.
    return leaf(gather_rows(rows[1] >> 4) | gather_rows(rows[2] >> 4) << 32);
  }
  uint16_t rows[16];
  rows_of(leaf_bits(c.child[0]), leaf_bits(c.child[1]), leaf_bits(c.child[2]),
          leaf_bits(c.child[3]), rows);
  // Only the cells that can reach the centre in time take part.
  const int margin = 4 - generations;
  int size = 16 - 2 * margin;
  uint16_t a[16], b[16];
  for (int r = 0; r < size; ++r)
    a[r] = uint16_t(rows[r + margin] >> margin);
  for (int g = 0; g < generations; ++g) {
    block_generation(*block_rule_, a, size, b);
    size -= 2;
    std::copy(b, b + size, a);
  }
  return leaf(leaf_at(a, 0, 0));
}

// The results known of nodes (held, as full() would hold them), 0 for the others, whose
// children working them out reads are fetched meanwhile.
void HashLife::known_results(const Node *n, int count, Node *results) {
  for (int i = 0; i < count; ++i) {
    const Cell &c = at(n[i]);
    results[i] = c.result;
    if (c.result) {
      held_.push_reserved(c.result);
      continue;
    }
    for (Node child : c.child)
      __builtin_prefetch(&at(child));
  }
}

// The nine overlapping subsquares of half the side that a node's grandchildren make, row by row.
void HashLife::nine(const Cell &c, Node out[9]) {
  const Cell nw = at(c.child[0]), ne = at(c.child[1]), sw = at(c.child[2]), se = at(c.child[3]);
  const uint32_t keys[5][4] = {{nw.child[1], ne.child[0], nw.child[3], ne.child[2]},
                               {nw.child[2], nw.child[3], sw.child[0], sw.child[1]},
                               {nw.child[3], ne.child[2], sw.child[1], se.child[0]},
                               {ne.child[2], ne.child[3], se.child[0], se.child[1]},
                               {sw.child[1], se.child[0], sw.child[3], se.child[2]}};
  Node made[5];
  nodes(keys, 5, c.level - 1, made);
  out[0] = c.child[0];
  out[1] = made[0];
  out[2] = c.child[1];
  out[3] = made[1];
  out[4] = made[2];
  out[5] = made[3];
  out[6] = c.child[2];
  out[7] = made[4];
  out[8] = c.child[3];
}

HashLife::Node HashLife::full(Node n) {
  const Cell c = at(n);
  if (c.result) return hold(c.result);
  // What this frame makes is held until it ends; then only the result.
  const size_t frame = held_.size();
  Node result;
  if (c.level == 4) {
    result = leaf_advance(n, 4);
  } else {
    // Progress: the nine first halves take the first half of the generations, a ninth each;
    // the four second halves the rest, a quarter each.
    const double start = progress_at_, span = progress_span_;
    Node sub[9], r[9];
    held_.reserve_more(kFrameHolds);
    nine(c, sub);
    known_results(sub, 9, r);
    progress_span_ = span / 18;
    for (int i = 0; i < 9; ++i) {
      if (r[i]) continue;
      progress_at_ = start + span / 18 * i;
      r[i] = full(sub[i]);
      if (stop_ != AdvanceStatus::kDone) return kNone;
      progress_at_ = start + span / 18 * (i + 1);
    }
    progress_at_ = start + span / 2;
    const uint32_t groups[4][4] = {{r[0], r[1], r[3], r[4]},
                                   {r[1], r[2], r[4], r[5]},
                                   {r[3], r[4], r[6], r[7]},
                                   {r[4], r[5], r[7], r[8]}};
    Node g[4], q[4];
    held_.reserve_more(kFrameHolds);
    nodes(groups, 4, c.level - 1, g);
    known_results(g, 4, q);
    progress_span_ = span / 8;
    for (int i = 0; i < 4; ++i) {
      if (q[i]) continue;
      progress_at_ = start + span / 2 + span / 8 * i;
      q[i] = full(g[i]);
      if (stop_ != AdvanceStatus::kDone) return kNone;
      progress_at_ = start + span / 2 + span / 8 * (i + 1);
    }
    progress_at_ = start + span;
    progress_span_ = span;
    result = join(c.level - 1, q[0], q[1], q[2], q[3]);
  }
  at(n).result = result;
  held_.resize(frame);
  return hold(result);
}

// The centre advanced by the jump in progress: jump_[level] generations, at most the node's
// full speed. Nine subsquares advanced by what their level takes of it, then, when that falls
// short, their four overlapping groups at full speed; so any number of generations is one pass
// over the pattern, not one per power of two it sums.
HashLife::Node HashLife::slow(Node n) {
  const Cell c = at(n);
  const uint64_t g = jump_[c.level];
  if (c.level - 2 < 64 && g == uint64_t{1} << (c.level - 2)) return full(n);
  const uint8_t id = jump_id_[c.level];
  if (c.slow_step == id) return hold(c.slow);
  const size_t frame = held_.size();
  Node result;
  if (c.level == 4) {
    result = leaf_advance(n, int(g));
  } else {
    const uint64_t half = uint64_t{1} << (c.level - 3);
    // When the count passes half the node's full speed, the nine subsquares advance at full
    // speed, whose results every count shares, and their four groups the rest; otherwise the
    // nine take all of it. Progress: the nine a ninth each of their share, the four a quarter.
    const bool beyond = g > half;
    const double start = progress_at_, span = progress_span_;
    const double first = beyond ? span * double(half) / double(g) : span;
    Node sub[9], r[9] = {};
    held_.reserve_more(kFrameHolds);
    nine(c, sub);
    if (beyond) known_results(sub, 9, r);
    progress_span_ = first / 9;
    for (int i = 0; i < 9; ++i) {
      if (r[i]) continue;
      progress_at_ = start + first / 9 * i;
      r[i] = beyond ? full(sub[i]) : slow(sub[i]);
      if (stop_ != AdvanceStatus::kDone) return kNone;
      progress_at_ = start + first / 9 * (i + 1);
    }
    progress_at_ = start + first;
    if (!beyond) {
      progress_span_ = span;
      for (Node part : r)
        __builtin_prefetch(&at(part));
      result =
          join(c.level - 1, centre_of(r[0], r[1], r[3], r[4]), centre_of(r[1], r[2], r[4], r[5]),
               centre_of(r[3], r[4], r[6], r[7]), centre_of(r[4], r[5], r[7], r[8]));
    } else {
      const uint32_t groups[4][4] = {{r[0], r[1], r[3], r[4]},
                                     {r[1], r[2], r[4], r[5]},
                                     {r[3], r[4], r[6], r[7]},
                                     {r[4], r[5], r[7], r[8]}};
      Node gr[4], q[4];
      held_.reserve_more(kFrameHolds);
      nodes(groups, 4, c.level - 1, gr);
      const double rest = span - first;
      progress_span_ = rest / 4;
      for (int i = 0; i < 4; ++i) {
        q[i] = slow(gr[i]);
        if (stop_ != AdvanceStatus::kDone) return kNone;
        progress_at_ = start + first + rest / 4 * (i + 1);
      }
      progress_span_ = span;
      result = join(c.level - 1, q[0], q[1], q[2], q[3]);
    }
  }
  Cell &out = at(n);
  out.slow = result;
  out.slow_step = id;
  held_.resize(frame);
  return hold(result);
}

// What each level takes of a jump of g generations, and the key its results are kept under: a
// power of two 2^j is key j + 1, any other count a key of the store's own, made before the jump
// starts so that no key changes meaning while results are being kept under it.
void HashLife::begin_jump(uint64_t g) {
  jump_[kJumpLevels - 1] = g;
  for (int k = kJumpLevels - 1; k > 4; --k) {
    const uint64_t half = uint64_t{1} << (k - 3);
    jump_[k - 1] = jump_[k] <= half ? jump_[k] : jump_[k] - half;
  }
  uint64_t needed[kJumpLevels];
  size_t count_needed = 0;
  for (int k = 4; k < kJumpLevels; ++k) {
    const uint64_t count = jump_[k];
    if (std::popcount(count) != 1 &&
        std::find(jump_counts_.begin(), jump_counts_.end(), count) == jump_counts_.end() &&
        std::find(needed, needed + count_needed, count) == needed + count_needed) {
      needed[count_needed++] = count;
    }
  }
  if (jump_counts_.size() + count_needed > kJumpKeys) {
    // Out of keys: the results kept under them are forgotten, and the keys made afresh.
    for (uint64_t i = 1; i < cells_; ++i) {
      if (!present(i)) continue;
      Cell &c = at(Node(i));
      if (c.slow_step > 64) c.slow_step = 0;
    }
    jump_counts_.clear();
  }
  for (int k = 4; k < kJumpLevels; ++k) {
    const uint64_t count = jump_[k];
    if (std::popcount(count) == 1) {
      jump_id_[k] = uint8_t(std::countr_zero(count) + 1);
      continue;
    }
    auto it = std::find(jump_counts_.begin(), jump_counts_.end(), count);
    if (it == jump_counts_.end()) it = jump_counts_.insert(jump_counts_.end(), count);
    jump_id_[k] = uint8_t(65 + (it - jump_counts_.begin()));
  }
}

// The plane advanced g generations (g > 0): the pattern is advanced inside the smallest centred
// square that holds it and its light cone, and the result is fitted to a plane again.
HashLife::Node HashLife::step_plane(Node root, uint64_t g) {
  Node inner = root;
  while (level(inner) > 4 && centred(inner))
    inner = centre(inner);
  // The pattern, 2^level wide, spreads by up to g cells each way, so it fits the result's
  // centre 2^(level + 1) only while g <= 2^(level - 1).
  const int room = std::max(level(inner), int(std::bit_width(g - 1)) + 1) + 2;
  while (level(inner) < room)
    inner = expand(inner);
  begin_jump(g);
  const Node result = slow(inner);
  if (stop_ != AdvanceStatus::kDone) return kNone;
  const Node plane = fit_plane(result);
  if (!plane) stop_ = AdvanceStatus::kPlaneEdge;
  return plane;
}

HashLife::Node HashLife::fit_plane(Node n) {
  while (level(n) > kPlaneLevel && centred(n))
    n = centre(n);
  while (level(n) < kPlaneLevel)
    n = expand(n);
  return level(n) > kMaxPlaneLevel ? kNone : n;
}

// A try of a step from `start` generations into the advance, `span` long: its counts of
// collections, crowded fills and stalls start afresh.
void HashLife::begin_try(double start, double span) {
  step_collections_ = collections_;
  step_start_ = start;
  step_span_ = span;
  share_at_fill_ = 0;
  stalls_ = 0;
  crowded_fills_ = 0;
}

// One power of two. The store is collected within the step whenever it fills the budget,
// keeping the work in progress; only when what the step holds nearly fills the budget on its
// own is the step split into shorter ones. Splits that complete no step are counted, and past a
// few the advance gives up: a pattern that cannot fit stops within a few fills.
HashLife::Node HashLife::advance_by_power(Node root, int j) {
  const double start = progress_at_, span = progress_span_;
  const size_t frame = held_.size();
  begin_try(start, span);
  Node result = step_plane(root, uint64_t{1} << j);
  held_.resize(frame);
  if (result) failures_ = 0;
  if (result || stop_ != AdvanceStatus::kOverBudget || j == 0) return result;
  // A try that filled the budget before it finished any part of its step was far too long for
  // the budget, which says nothing of whether the pattern fits: it is taken again as 2^kMaxSplit
  // shorter steps (each of which may split again) and is not counted. Any other try is taken
  // again in halves, and counted.
  const bool far_too_long = share_at_fill_ <= 0;
  if (!far_too_long && ++failures_ > kMaxFailures) return result;
  const int split = far_too_long ? std::min(j, kMaxSplit) : 1;
  // Halves of a try that stalled get one stalled fill each: they go on only while they move.
  if (stalls_ >= stall_limit_) stall_limit_ = 1;
  stop_ = AdvanceStatus::kDone;
  const uint64_t pieces = uint64_t{1} << split;
  Node current = root;
  pin(current);
  for (uint64_t i = 0; i < pieces; ++i) {
    progress_at_ = start + span / double(pieces) * double(i);
    progress_span_ = span / double(pieces);
    const Node next = advance_by_power(current, j - split);
    unpin(current);
    current = next;
    if (!current) break;
    pin(current);
  }
  progress_span_ = span;
  if (current) unpin(current);
  return current;
}

void HashLife::progress_to(double done) {
  const uint64_t within = uint64_t(std::max(done, 0.0));
  // A retried step starts its count again; what was shown stays.
  const uint64_t now = progress_base_ + std::min(within, progress_total_ - progress_base_);
  if (now <= progress_last_) return;
  progress_last_ = now;
  (*progress_)(now, progress_total_);
}

HashLife::Node HashLife::advance(Node root, uint64_t generations, const AdvanceControl &control,
                                 AdvanceResult *outcome) {
  cancel_ = control.cancel;
  stop_ = AdvanceStatus::kDone;
  until_check_ = 0;
  failures_ = 0;
  stall_limit_ = kMaxStalls;
  stuck_ = false;
  progress_last_ = 0;
  progress_ = control.progress ? &control.progress : nullptr;
  progress_total_ = generations;
  if (control.memory_budget) budget_ = control.memory_budget;
  holding_ = true;
  held_.reserve_more(kHeldRoom);
  held_.clear();
  Node current = root;
  pin(current);
  uint64_t done = 0;
  if (std::popcount(generations) > 1 && generations >> 63 == 0) {
    // One pass for the whole count; only when it outgrows the budget is it taken again a power
    // of two at a time, each of which may split further. (Past 2^63 the square it would need
    // is larger than any a power of two needs, so such counts go by powers.)
    progress_base_ = 0;
    progress_at_ = 0;
    progress_span_ = double(generations);
    begin_try(0, progress_span_);
    const Node next = step_plane(current, generations);
    held_.clear();
    if (next) {
      pin(next);
      unpin(current);
      current = next;
      done = generations;
      if (control.progress && done > progress_last_) {
        progress_last_ = done;
        control.progress(done, generations);
      }
    } else if (stop_ == AdvanceStatus::kOverBudget && !stuck_) {
      // A pass that finished nothing in a whole fill would not fit in powers of two either.
      stop_ = AdvanceStatus::kDone;
      stall_limit_ = kMaxStalls;
    } else {
      unpin(current);
      current = kNone;
    }
  }
  for (int j = 0; j < 64 && current && done < generations; ++j) {
    if (!(generations >> j & 1)) continue;
    progress_base_ = done;
    progress_at_ = 0;
    progress_span_ = double(uint64_t{1} << j);
    const Node next = advance_by_power(current, j);
    if (next) pin(next);
    unpin(current);
    current = next;
    if (!current) break;
    done += uint64_t{1} << j;
    if (control.progress && done > progress_last_) {
      progress_last_ = done;
      control.progress(done, generations);
    }
  }
  progress_ = nullptr;
  cancel_ = nullptr;
  holding_ = false;
  held_.clear();
  if (current) {
    unpin(current);
    return current;
  }
  std::string message;
  switch (stop_) {
    case AdvanceStatus::kCancelled:
      message = "Stopped before the advance was done.";
      break;
    case AdvanceStatus::kPlaneEdge:
      message = "Stopped: the pattern reached the edge of the 64-bit plane.";
      break;
    default:
      message = "Stopped: the pattern outgrew the memory budget of " +
                std::to_string(std::max<uint64_t>(budget_ >> 20, 1)) + " MB.";
      break;
  }
  *outcome = {stop_ == AdvanceStatus::kDone ? AdvanceStatus::kOverBudget : stop_, message};
  stop_ = AdvanceStatus::kDone;
  return kNone;
}

// ---- Memory ----------------------------------------------------------------------------------

void HashLife::pin(Node n) {
  ++pins_[n];
}

void HashLife::unpin(Node n) {
  auto it = pins_.find(n);
  if (it != pins_.end() && --it->second == 0) pins_.erase(it);
}

void HashLife::mark_tree(Node n) {
  Cell &c = at(n);
  if (c.epoch == marking_ || marking_stopped_) return;
  c.epoch = marking_;
  ++marked_;
  order_.push_back(n);
  if (c.level == kLeafLevel) return;
  if ((marked_ & (kCheckEvery - 1)) == 0 && stopped_by_cancel()) {
    marking_stopped_ = true;
    return;
  }
  for (Node child : c.child)
    mark_tree(child);
}

bool HashLife::gather(const uint32_t *key, uint64_t results_room) {
  // Each try marks with an epoch of its own, so that a try the cancel flag stops leaves every
  // node as it was: a node is free only once its epoch falls below the last completed one.
  if (top_epoch_ == 0xFFFF) {
    for (uint64_t i = 1; i < cells_; ++i) {
      if (!present(i)) continue;
      Cell &c = at(Node(i));
      c.epoch = live(c) ? 1 : 0;
    }
    live_epoch_ = top_epoch_ = 1;
  }
  marking_ = ++top_epoch_;
  marked_ = 0;
  marking_stopped_ = false;
  for (const auto &[n, count] : pins_)
    mark_tree(n);
  for (Node e : empties_) {
    if (e) mark_tree(e);
  }
  for (Node n : held_)
    mark_tree(n);
  if (key) {
    for (int q = 0; q < 4; ++q)
      mark_tree(key[q]);
  }
  crowded_ = marked_ * (sizeof(Cell) + 2 * sizeof(uint64_t)) * 4 > budget_;
  // Memoised results of what stays, with what they reach, nearest the roots first, while they
  // fit in the room.
  const uint64_t node_bytes = sizeof(Cell) + 2 * sizeof(uint64_t) + sizeof(Node);
  for (size_t i = 0; i < order_.size() && marked_ * node_bytes < results_room; ++i) {
    const Cell &c = at(order_[i]);
    if (c.level == kLeafLevel) continue;
    if (c.result) mark_tree(c.result);
    if (c.slow_step) mark_tree(c.slow);
    if (marking_stopped_) break;
  }
  std::vector<Node>().swap(order_);
  if (marking_stopped_) return false;
  size_t slots = 1024;
  int bits = 10;
  while (marked_ * 2 > slots) {
    slots *= 2;
    ++bits;
  }
  Slots table(slots);
  const size_t mask = slots - 1;
  std::vector<uint32_t> kept_in(blocks_.size(), 0);
  uint64_t top = 0, kept = 0;
  for (uint64_t i = 1; i < cells_; ++i) {
    if ((i & (kCheckEvery - 1)) == 0 && stopped_by_cancel()) return false;
    if (!present(i)) continue;
    Cell &c = at(Node(i));
    if (c.epoch != marking_) continue;
    // Forgetting a result is always safe, so a stopped try may leave these forgotten.
    if (c.result && at(c.result).epoch != marking_) c.result = 0;
    if (c.slow_step && at(c.slow).epoch != marking_) c.slow_step = 0;
    const uint32_t tag = uint32_t(hash_key(c.child) >> 32);
    size_t slot = size_t(tag >> (32 - bits));
    while (table[slot])
      slot = (slot + 1) & mask;
    table[slot] = uint64_t{tag} << 32 | i;
    top = i;
    ++kept;
    ++kept_in[i >> kBlockShift];
  }
  table_ = std::move(table);
  table_bits_ = bits;
  live_ = kept;
  live_epoch_ = marking_;
  ++collections_;
  large_counts_.clear();
  // Blocks past the last node kept, and every other block left empty, go back to the system.
  cells_ = top + 1;
  cursor_ = 1;
  blocks_.resize(size_t(top >> kBlockShift) + 1);
  for (size_t b = 1; b < blocks_.size(); ++b) {
    if (kept_in[b] == 0) blocks_[b].reset();
  }
  return true;
}

void HashLife::collect() {
  gather(nullptr, budget_ / 2);
}

void HashLife::trim() {
  for (uint64_t i = 1; i < cells_; ++i) {
    if (!present(i)) continue;
    Cell &c = at(Node(i));
    c.result = 0;
    c.slow_step = 0;
  }
  gather(nullptr, 0);
}

// ---- The plane -------------------------------------------------------------------------------

HashLife::Node HashLife::tile_node(const CellTile &tile, int x0, int y0, int level) {
  if (level == kLeafLevel) {
    uint64_t bits = 0;
    for (int r = 0; r < 8; ++r)
      bits |= (tile.rows[y0 + r] >> x0 & 0xFF) << (8 * r);
    return leaf(bits);
  }
  const int half = 1 << (level - 1);
  const Node nw = tile_node(tile, x0, y0, level - 1);
  const Node ne = tile_node(tile, x0 + half, y0, level - 1);
  const Node sw = tile_node(tile, x0, y0 + half, level - 1);
  const Node se = tile_node(tile, x0 + half, y0 + half, level - 1);
  return node(nw, ne, sw, se);
}

// Builds the tree bottom up, one level a round, merging nodes with the same parent and filling
// absent quarters with the empty node. The root returned is not pinned.
HashLife::Node HashLife::plane(const std::vector<CellTiles::Slot> &tiles) {
  // Tile coordinates with the plane's corner at 0 and its centre at the origin of cells.
  struct Entry {
    uint64_t key;
    Node n;
  };
  std::vector<Entry> entries;
  entries.reserve(tiles.size());
  for (const CellTiles::Slot &slot : tiles) {
    // Flipping bit 25 moves tile 0 to 2^25. At 64 cells a tile that is 2^31 cells, matching the
    // sign-bit flip in alive and set.
    const uint32_t x = uint32_t(slot.key >> 32) ^ (1u << 25), y = uint32_t(slot.key) ^ (1u << 25);
    entries.push_back({uint64_t{x} << 32 | y, tile_node(*slot.tile, 0, 0, 6)});
  }
  for (int level = 6; level < kPlaneLevel; ++level) {
    // Halves both coordinates; the bits dropped choose the quarter. Tile (5, 6) has parent (2, 3)
    // and takes quarter 1 + 2 · 0 = 1, the north-east.
    auto parent = [](uint64_t key) { return (key >> 33) << 32 | (uint32_t(key) >> 1); };
    // Sorting by parent brings siblings together, which the grouping loop below relies on.
    std::sort(entries.begin(), entries.end(),
              [&](const Entry &a, const Entry &b) { return parent(a.key) < parent(b.key); });
    std::vector<Entry> up;
    const Node e = empty(level);
    for (size_t i = 0; i < entries.size();) {
      const uint64_t p = parent(entries[i].key);
      Node quarter[4] = {e, e, e, e};
      for (; i < entries.size() && parent(entries[i].key) == p; ++i) {
        const uint64_t k = entries[i].key;
        quarter[(k >> 32 & 1) + 2 * (k & 1)] = entries[i].n;
      }
      up.push_back({p, node(quarter[0], quarter[1], quarter[2], quarter[3])});
    }
    entries = std::move(up);
  }
  return entries.empty() ? empty(kPlaneLevel) : entries[0].n;
}

void HashLife::tile_rows(Node n, int level, int x0, int y0, CellTile *tile) const {
  const Cell &c = at(n);
  if (blank(n, level)) return;
  if (level == kLeafLevel) {
    const uint64_t bits = leaf_bits(n);
    for (int r = 0; r < 8; ++r)
      tile->rows[y0 + r] |= (bits >> (8 * r) & 0xFF) << x0;
    return;
  }
  const int half = 1 << (level - 1);
  tile_rows(c.child[0], level - 1, x0, y0, tile);
  tile_rows(c.child[1], level - 1, x0 + half, y0, tile);
  tile_rows(c.child[2], level - 1, x0, y0 + half, tile);
  tile_rows(c.child[3], level - 1, x0 + half, y0 + half, tile);
}

void HashLife::tile_of(Node n, CellTile *tile) const {
  std::fill(std::begin(tile->rows), std::end(tile->rows), 0);
  tile_rows(n, 6, 0, 0, tile);
}

uint64_t HashLife::tiles(Node root, uint64_t limit) const {
  if (beyond_tiles(root)) return limit + 1;
  uint64_t count = 0;
  auto walk = [&](auto &&self, Node n, int level) -> void {
    if (count > limit || blank(n, level)) return;
    if (level == 6) {
      ++count;
      return;
    }
    for (Node child : at(n).child)
      self(self, child, level - 1);
  };
  walk(walk, root, kPlaneLevel);
  return count;
}

namespace {

// A cell's offsets from the corner of a plane of the given level, false when it lies outside.
bool plane_offsets(int level, int64_t x, int64_t y, uint64_t *ux, uint64_t *uy) {
  const uint64_t half = uint64_t{1} << (level - 1);
  *ux = uint64_t(x) + half;
  *uy = uint64_t(y) + half;
  return level >= 64 || (*ux >> level == 0 && *uy >> level == 0);
}

}  // namespace

bool HashLife::alive(Node root, int64_t x, int64_t y) const {
  uint64_t ux, uy;
  if (!plane_offsets(level(root), x, y, &ux, &uy)) return false;
  Node n = root;
  for (int level = at(root).level; level > kLeafLevel; --level) {
    if (blank(n, level)) return false;
    const int shift = level - 1;
    n = at(n).child[(ux >> shift & 1) + 2 * (uy >> shift & 1)];
  }
  return leaf_bits(n) >> ((uy & 7) * 8 + (ux & 7)) & 1;
}

HashLife::Node HashLife::set(Node root, int64_t x, int64_t y, bool alive) {
  uint64_t ux, uy;
  while (!plane_offsets(level(root), x, y, &ux, &uy)) {
    if (!alive) return root;
    root = expand(root);
  }
  const int top = level(root);
  Node path[kMaxPlaneLevel + 1];
  int quadrant[kMaxPlaneLevel + 1];
  Node n = root;
  for (int level = top; level > kLeafLevel; --level) {
    const int shift = level - 1;
    path[level] = n;
    quadrant[level] = int(ux >> shift & 1) + 2 * int(uy >> shift & 1);
    n = at(n).child[quadrant[level]];
  }
  const uint64_t bit = uint64_t{1} << ((uy & 7) * 8 + (ux & 7));
  const uint64_t bits = leaf_bits(n);
  Node up = leaf(alive ? bits | bit : bits & ~bit);
  for (int level = kLeafLevel + 1; level <= top; ++level) {
    Node q[4];
    std::copy(std::begin(at(path[level]).child), std::end(at(path[level]).child), q);
    q[quadrant[level]] = up;
    up = node(q[0], q[1], q[2], q[3]);
  }
  return alive ? up : fit_plane(up);
}
