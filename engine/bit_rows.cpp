// Bit-parallel cell rows: packing, counting and the chart step, 64 cells per word.
#include "bit_rows.h"

#include "engine.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

namespace {

// Byte i of kSpread[b] is bit i of b.
constexpr std::array<uint64_t, 256> make_spread() {
  std::array<uint64_t, 256> table{};
  for (int b = 0; b < 256; ++b) {
    uint64_t word = 0;
    for (int i = 0; i < 8; ++i)
      word |= uint64_t((b >> i) & 1) << (8 * i);
    table[b] = word;
  }
  return table;
}
constexpr std::array<uint64_t, 256> kSpread = make_spread();

// The rows of a wrapped chart, each with one word of the far side on either end (a row of
// words + 2 words), so that a word's west and east neighbours are always beside it.
std::vector<uint64_t> wrapped_rows(const uint64_t *in, int32_t words, int32_t rows) {
  const size_t stride = size_t(words) + 2;
  std::vector<uint64_t> padded(stride * size_t(rows));
  for (int32_t y = 0; y < rows; ++y) {
    const uint64_t *row = in + size_t(y) * size_t(words);
    uint64_t *copy = padded.data() + size_t(y) * stride;
    copy[0] = row[words - 1];
    std::memcpy(copy + 1, row, size_t(words) * sizeof(uint64_t));
    copy[words + 1] = row[0];
  }
  return padded;
}

#if defined(__GNUC__)
// Always inlined into steps built for the processor's widest vectors (see Lanes below), so how a
// vector would be passed as an argument does not matter.
#pragma GCC diagnostic ignored "-Wpsabi"
#define JUDGE_INLINE [[gnu::always_inline]] inline
#else
#define JUDGE_INLINE inline
#endif

// The cells alive after a generation by choosing on the totals' bits t0..t3: first each total's
// verdict for the cell as it is, then halving the candidates bit by bit. splat turns a word of
// the verdicts into the type of the cells.
template <typename T, typename Splat>
JUDGE_INLINE T choose_by_bits(const T &t0, const T &t1, const T &t2, const T &t3, const T &alive,
                              const TotalVerdicts &v, Splat splat) {
  T pairs[5];
  for (int g = 0; g < 5; ++g) {
    const T even = splat(v.dead[2 * g]) ^ (splat(v.differs[2 * g]) & alive);
    const T odd = splat(v.dead[2 * g + 1]) ^ (splat(v.differs[2 * g + 1]) & alive);
    pairs[g] = even ^ ((even ^ odd) & t0);
  }
  const T low = pairs[0] ^ ((pairs[0] ^ pairs[1]) & t1);
  const T high = pairs[2] ^ ((pairs[2] ^ pairs[3]) & t1);
  const T below_eight = low ^ ((low ^ high) & t2);
  return below_eight ^ ((below_eight ^ pairs[4]) & t3);
}

}  // namespace

// The list of totals that make a cell alive from the counts at which a live cell survives and a
// dead one is born, and the same as leaves for choosing by bits.
static TotalVerdicts total_verdicts(uint16_t survival, uint16_t birth) {
  TotalVerdicts v;
  auto in = [](uint16_t set, int count) { return count >= 0 && count <= 8 && (set >> count) & 1; };
  for (int total = 0; total <= 9; ++total) {
    const bool survives = in(survival, total - 1), born = in(birth, total);
    v.dead[total] = born ? ~0ULL : 0;
    v.differs[total] = survives != born ? ~0ULL : 0;
    if (!survives && !born) continue;
    for (int b = 0; b < 4; ++b)
      v.bit[v.n][b] = (total >> b) & 1 ? ~0ULL : 0;
    v.when_alive[v.n] = survives ? ~0ULL : 0;
    v.when_dead[v.n] = born ? ~0ULL : 0;
    ++v.n;
  }
  // A match costs about a quarter of choosing by bits.
  v.by_bits = v.n > 3;
  return v;
}

// The eight neighbours in the order of an arrangement's bits: the neighbourhood's bits but the
// centre's.
constexpr int kNeighbourBit[8] = {0, 1, 2, 3, 5, 6, 7, 8};

// Lists the arrangements of each count at which some but not all arrangements are born or
// survive, whichever list is shorter.
static void arrangement_terms(const RuleTable &table, uint16_t partial_birth,
                              uint16_t partial_survival, Verdicts *v) {
  int used = 0;
  v->terms = 0;
  for (int alive = 0; alive <= 1; ++alive) {
    const uint16_t counts = alive ? partial_survival : partial_birth;
    for (int count = 1; count <= 7; ++count) {
      if (!((counts >> count) & 1)) continue;
      uint8_t yes[70], no[70];
      int yes_n = 0, no_n = 0;
      for (uint32_t a = 0; a < 256; ++a) {
        if (std::popcount(a) != count) continue;
        uint32_t n = alive ? kCentreBit : 0;
        for (int k = 0; k < 8; ++k)
          n |= ((a >> k) & 1u) << kNeighbourBit[k];
        (table.next(n) ? yes[yes_n++] : no[no_n++]) = uint8_t(a);
      }
      const bool invert = no_n < yes_n;
      const uint8_t *list = invert ? no : yes;
      const int listed = invert ? no_n : yes_n;
      const bool by_dead = count > 4;
      ArrangementTerm &t = v->term[v->terms++];
      const int total = count + alive;
      for (int b = 0; b < 4; ++b)
        t.bit[b] = (total >> b) & 1 ? ~0ULL : 0;
      t.when_alive = alive ? ~0ULL : 0;
      t.when_dead = alive ? 0 : ~0ULL;
      t.by_dead = by_dead;
      t.invert = invert;
      t.cells = by_dead ? 8 - count : count;
      t.first = used;
      t.count = listed;
      for (int i = 0; i < listed; ++i) {
        // The neighbours alive in the arrangement, or dead in it past four.
        uint32_t named = by_dead ? uint8_t(~list[i]) : list[i];
        for (int c = 0; named; named &= named - 1)
          v->arrangements[used][c++] = uint8_t(std::countr_zero(named));
        ++used;
      }
    }
  }
}

Verdicts verdicts_of(const LifeRule &rule) {
  Verdicts v;
  v.sure = total_verdicts(rule.survival, rule.birth);
  if (rule.isotropic) {
    // Counts at which some but not all arrangements are born or survive.
    uint16_t partial_birth = 0, partial_survival = 0;
    for (uint32_t n = 0; n < kNeighbourhoods; ++n) {
      const int count = std::popcount(n & ~kCentreBit);
      if (rule.table.next(n)) {
        (n & kCentreBit ? partial_survival : partial_birth) |= uint16_t(1u << count);
      }
    }
    partial_birth &= uint16_t(~rule.birth);
    partial_survival &= uint16_t(~rule.survival);
    v.isotropic = true;
    arrangement_terms(rule.table, partial_birth, partial_survival, &v);
  }
  v.default_rule = rule == LifeRule{};
  const RuleTable table = life_rule_table(rule);
  for (uint32_t n = 0; n < kNeighbourhoods; ++n) {
    if (table.next(n)) v.lookup[n & 63] |= uint8_t(1u << (n >> 6));
  }
  v.by_lookup = lookup_step_available();
  return v;
}

void pack_rows(const uint8_t *bytes, int32_t cols, int32_t rows, uint64_t *words) {
  const int32_t per_row = words_per_row(cols);
  for (int32_t y = 0; y < rows; ++y) {
    const uint8_t *row = bytes + size_t(y) * cols;
    uint64_t *out = words + size_t(y) * per_row;
    for (int32_t w = 0; w < per_row; ++w) {
      int32_t x0 = w * 64;
      uint64_t word = 0;
      if (x0 + 64 <= cols) {
        for (int j = 0; j < 8; ++j) {
          uint64_t eight;
          std::memcpy(&eight, row + x0 + 8 * j, 8);
          word |= gather8(eight) << (8 * j);
        }
      } else {
        int32_t x = x0;
        for (; x + 8 <= cols; x += 8) {
          uint64_t eight;
          std::memcpy(&eight, row + x, 8);
          word |= gather8(eight) << (x - x0);
        }
        for (; x < cols; ++x)
          word |= uint64_t(row[x] != 0) << (x - x0);
      }
      out[w] = word;
    }
  }
}

void unpack_rows(const uint64_t *words, int32_t cols, int32_t rows, uint8_t *bytes) {
  const int32_t per_row = words_per_row(cols);
  for (int32_t y = 0; y < rows; ++y) {
    const uint64_t *in = words + size_t(y) * per_row;
    uint8_t *row = bytes + size_t(y) * cols;
    for (int32_t w = 0; w < per_row; ++w) {
      int32_t x0 = w * 64;
      uint64_t word = in[w];
      if (x0 + 64 <= cols) {
        for (int j = 0; j < 8; ++j) {
          uint64_t eight = kSpread[(word >> (8 * j)) & 0xff];
          std::memcpy(row + x0 + 8 * j, &eight, 8);
        }
      } else {
        int32_t x = x0;
        for (; x + 8 <= cols; x += 8) {
          uint64_t eight = kSpread[(word >> (x - x0)) & 0xff];
          std::memcpy(row + x, &eight, 8);
        }
        for (; x < cols; ++x)
          row[x] = uint8_t((word >> (x - x0)) & 1);
      }
    }
  }
}

ENGINE_POPCNT_CLONES
int64_t count_bits(const uint64_t *words, size_t n) {
  int64_t count = 0;
  for (size_t i = 0; i < n; ++i)
    count += std::popcount(words[i]);
  return count;
}

ENGINE_POPCNT_CLONES
int64_t count_rows(const uint64_t *words, uint64_t rows) {
  int64_t count = 0;
  for (; rows; rows &= rows - 1)
    count += std::popcount(words[std::countr_zero(rows)]);
  return count;
}

ENGINE_WIDE_CLONES
int64_t count_bytes(const uint8_t *bytes, size_t n) {
  int64_t count = 0;
  for (size_t i = 0; i < n; ++i)
    count += bytes[i];
  return count;
}

namespace {

// The nine tiles around a tile's step, north-west to south-east, an absent one read as empty.
struct TilesAround {
  const uint64_t *nw, *n, *ne, *w, *c, *e, *sw, *s, *se;
};
inline TilesAround tiles_around(const uint64_t *const around[9]) {
  static const uint64_t kEmpty[64] = {};
  const auto tile = [&](int i) { return around[i] ? around[i] : kEmpty; };
  return {tile(0), tile(1), tile(2), tile(3), tile(4), tile(5), tile(6), tile(7), tile(8)};
}

#if defined(__GNUC__) && !defined(ENGINE_PORTABLE_STEP)
// Four rows of a tile, one 64-bit row a lane. The helpers below are always inlined into the
// step, which is built for the processor's widest vectors, so how a vector would be passed to
// them as a function does not matter.
#pragma GCC diagnostic ignored "-Wpsabi"
#define LANES_INLINE [[gnu::always_inline]] inline
using Lanes = uint64_t __attribute__((vector_size(32)));

LANES_INLINE Lanes load4(const uint64_t *rows) {
  Lanes lanes;
  std::memcpy(&lanes, rows, sizeof lanes);
  return lanes;
}
// The rows one up: the last lane of prev, then the first three of cur.
LANES_INLINE Lanes up_one(const Lanes &prev, const Lanes &cur) {
#if defined(__clang__)
  return __builtin_shufflevector(prev, cur, 3, 4, 5, 6);
#else
  return __builtin_shuffle(prev, cur, Lanes{3, 4, 5, 6});
#endif
}
// The rows one down: the last three lanes of cur, then the first of next.
LANES_INLINE Lanes down_one(const Lanes &cur, const Lanes &next) {
#if defined(__clang__)
  return __builtin_shufflevector(cur, next, 1, 2, 3, 4);
#else
  return __builtin_shuffle(cur, next, Lanes{1, 2, 3, 4});
#endif
}
#else
// The same four rows as plain words where the compiler has no vector extensions.
struct Lanes {
  uint64_t v[4];
  uint64_t operator[](int i) const { return v[i]; }
  uint64_t &operator[](int i) { return v[i]; }
};
#define LANES_INLINE inline
// Not every operator is used with both kinds of right-hand side.
#define LANES_OP(op)                                                                   \
  [[maybe_unused]] inline Lanes operator op(const Lanes &a, const Lanes &b) {          \
    return {{a.v[0] op b.v[0], a.v[1] op b.v[1], a.v[2] op b.v[2], a.v[3] op b.v[3]}}; \
  }                                                                                    \
  [[maybe_unused]] inline Lanes operator op(const Lanes &a, uint64_t b) {              \
    return {{a.v[0] op b, a.v[1] op b, a.v[2] op b, a.v[3] op b}};                     \
  }
LANES_OP(&)
LANES_OP(|)
LANES_OP(^)
LANES_OP(-)
LANES_OP(+)
LANES_OP(<<)
LANES_OP(>>)
#undef LANES_OP
inline Lanes operator~(const Lanes &a) {
  return {{~a.v[0], ~a.v[1], ~a.v[2], ~a.v[3]}};
}
inline Lanes load4(const uint64_t *rows) {
  return {{rows[0], rows[1], rows[2], rows[3]}};
}
inline Lanes up_one(const Lanes &prev, const Lanes &cur) {
  return {{prev.v[3], cur.v[0], cur.v[1], cur.v[2]}};
}
inline Lanes down_one(const Lanes &cur, const Lanes &next) {
  return {{cur.v[1], cur.v[2], cur.v[3], next.v[0]}};
}
#endif

LANES_INLINE void store4(uint64_t *rows, const Lanes &lanes) {
  std::memcpy(rows, &lanes, sizeof lanes);
}

LANES_INLINE Lanes splat(uint64_t word) {
  return Lanes{word, word, word, word};
}
// A word of verdicts in every lane. The judgements take their broadcast as an object whose call
// is always inlined, never as a function's address: a function called through its address would
// be built for the plainest processor, whose way of returning a wide vector the steps built for
// wide vectors do not share.
struct LaneSplat {
  LANES_INLINE Lanes operator()(uint64_t word) const { return splat(word); }
};

// Where any of count arrangements is present, each naming kCells neighbour planes that are all
// alive or, kByDead, all dead. The number of planes is fixed so that the loop body is straight.
template <int kCells, bool kByDead>
LANES_INLINE Lanes any_arrangement(const Lanes planes[8], const uint8_t (*cells)[4], int count) {
  Lanes found = splat(0);
  for (int a = 0; a < count; ++a) {
    Lanes all = planes[cells[a][0]];
    for (int i = 1; i < kCells; ++i)
      all = kByDead ? all | planes[cells[a][i]] : all & planes[cells[a][i]];
    found = found | (kByDead ? ~all : all);
  }
  return found;
}

// The cells an isotropic rule's arrangement terms make alive, from the totals' bits, the cells
// now and the eight neighbour planes (in kNeighbourBit's order).
LANES_INLINE Lanes judge_arrangements(const Lanes &t0, const Lanes &t1, const Lanes &t2,
                                      const Lanes &t3, const Lanes &alive, const Lanes planes[8],
                                      const Verdicts &v) {
  Lanes after = splat(0);
  for (int i = 0; i < v.terms; ++i) {
    const ArrangementTerm &term = v.term[i];
    const Lanes cells = ~((t0 ^ splat(term.bit[0])) | (t1 ^ splat(term.bit[1])) |
                          (t2 ^ splat(term.bit[2])) | (t3 ^ splat(term.bit[3]))) &
                        ((alive & splat(term.when_alive)) | (~alive & splat(term.when_dead)));
    const uint8_t(*listed)[4] = v.arrangements + term.first;
    Lanes present;
    switch (term.cells * 2 + term.by_dead) {
      case 2:
        present = any_arrangement<1, false>(planes, listed, term.count);
        break;
      case 3:
        present = any_arrangement<1, true>(planes, listed, term.count);
        break;
      case 4:
        present = any_arrangement<2, false>(planes, listed, term.count);
        break;
      case 5:
        present = any_arrangement<2, true>(planes, listed, term.count);
        break;
      case 6:
        present = any_arrangement<3, false>(planes, listed, term.count);
        break;
      case 7:
        present = any_arrangement<3, true>(planes, listed, term.count);
        break;
      case 8:
        present = any_arrangement<4, false>(planes, listed, term.count);
        break;
      default:
        present = any_arrangement<4, true>(planes, listed, term.count);
        break;
    }
    after = after | (cells & (term.invert ? ~present : present));
  }
  return after;
}

// The 3-cell horizontal sums (as two bit planes) of four rows that start at row r of a tile,
// from the rows themselves and the same rows of the tiles to the west and east.
struct Sums {
  Lanes low, high;
};
LANES_INLINE Sums sums4(const uint64_t *west_tile, const uint64_t *own_tile,
                        const uint64_t *east_tile, int r) {
  const Lanes own = load4(own_tile + r);
  const Lanes west = (own << 1) | (load4(west_tile + r) >> 63);
  const Lanes east = (own >> 1) | (load4(east_tile + r) << 63);
  const Lanes half = west ^ own;
  return {half ^ east, (west & own) | (half & east)};
}

// The cells after a generation from the 3 × 3 totals (bit planes t0 to t3) and the cells now.
// The default rule, born with 3 and surviving with 2 or 3, is a total of 3 for any cell or of
// 4 for a live one; any other rule goes through its list of verdicts.
// The cells of a list of verdicts: matched total by total, or chosen by the totals' bits.
LANES_INLINE Lanes judge_lanes(const Lanes &t0, const Lanes &t1, const Lanes &t2, const Lanes &t3,
                               const Lanes &alive, const TotalVerdicts &v) {
  if (v.by_bits) return choose_by_bits(t0, t1, t2, t3, alive, v, LaneSplat{});
  Lanes after = splat(0);
  for (int i = 0; i < v.n; ++i) {
    const Lanes match = ~((t0 ^ splat(v.bit[i][0])) | (t1 ^ splat(v.bit[i][1])) |
                          (t2 ^ splat(v.bit[i][2])) | (t3 ^ splat(v.bit[i][3])));
    after = after | (match & ((alive & splat(v.when_alive[i])) | (~alive & splat(v.when_dead[i]))));
  }
  return after;
}

// The cells after a generation from the 3 × 3 totals (bit planes t0 to t3) and the cells now.
// The default rule, born with 3 and surviving with 2 or 3, is a total of 3 for any cell or of
// 4 for a live one; any other rule goes through its verdicts.
template <bool kDefaultRule>
LANES_INLINE Lanes judge4(const Lanes &t0, const Lanes &t1, const Lanes &t2, const Lanes &t3,
                          const Lanes &alive, const Verdicts &v) {
  if constexpr (kDefaultRule) {
    return ~t3 & ((t0 & t1 & ~t2) | (alive & t2 & ~(t0 | t1)));
  }
  return judge_lanes(t0, t1, t2, t3, alive, v.sure);
}

// kTrack: tell what changed; without it the result is all zero.
template <bool kDefaultRule, bool kIsotropic, bool kTrack = true>
LANES_INLINE RowChanges step_tile_as(const uint64_t *const around[9], int first, int last,
                                     uint64_t *out, const Verdicts &v,
                                     const uint64_t *before = nullptr) {
  const auto [nw, n, ne, w, c, e, sw, s, se] = tiles_around(around);
  const int from = first & ~3;
  // The sums of the group of four rows before, at and after the one being judged; the rows
  // just above and below a group are its neighbours' lanes. Row -1 is the last lane of the
  // tiles above, row 64 the first lane of those below.
  Sums prev = from == 0 ? sums4(nw, n, ne, 60) : sums4(w, c, e, from - 4);
  Sums cur = sums4(w, c, e, from);
  Lanes rows = splat(0), west = splat(0), east = splat(0), again = splat(0);
  Lanes shift = Lanes{uint64_t(from), uint64_t(from + 1), uint64_t(from + 2), uint64_t(from + 3)};
  // Rows not due keep their cells.
  for (int r = 0; r < from; r += 4)
    store4(out + r, load4(c + r));
  for (int r = (last | 3) + 1; r < 64; r += 4)
    store4(out + r, load4(c + r));
  for (int r = from; r <= last; r += 4) {
    const Sums next = r == 60 ? sums4(sw, s, se, 0) : sums4(w, c, e, r + 4);
    const Lanes a0 = up_one(prev.low, cur.low), a1 = up_one(prev.high, cur.high);
    const Lanes b0 = cur.low, b1 = cur.high;
    const Lanes c0 = down_one(cur.low, next.low), c1 = down_one(cur.high, next.high);
    // The 3 × 3 totals, 0 to 9, as four bit planes.
    const Lanes k1 = (a0 & b0) | (c0 & (a0 ^ b0));
    const Lanes q = a1 ^ b1 ^ c1;
    const Lanes m = (a1 & b1) | (c1 & (a1 ^ b1));
    const Lanes carry = q & k1;
    const Lanes t0 = a0 ^ b0 ^ c0, t1 = q ^ k1, t2 = m ^ carry, t3 = m & carry;
    const Lanes alive = load4(c + r);
    Lanes after = judge4<kDefaultRule>(t0, t1, t2, t3, alive, v);
    if constexpr (kIsotropic) {
      // The neighbour planes of rows r..r+3: rows r-1..r+2 above, r+1..r+4 below.
      const Lanes up = up_one(r == 0 ? load4(n + 60) : load4(c + r - 4), alive);
      const Lanes up_w = up_one(r == 0 ? load4(nw + 60) : load4(w + r - 4), load4(w + r));
      const Lanes up_e = up_one(r == 0 ? load4(ne + 60) : load4(e + r - 4), load4(e + r));
      const Lanes below = r == 60 ? load4(s) : load4(c + r + 4);
      const Lanes down = down_one(alive, below);
      const Lanes down_w = down_one(load4(w + r), r == 60 ? load4(sw) : load4(w + r + 4));
      const Lanes down_e = down_one(load4(e + r), r == 60 ? load4(se) : load4(e + r + 4));
      const Lanes own_w = load4(w + r), own_e = load4(e + r);
      const Lanes planes[8] = {(up << 1) | (up_w >> 63),
                               up,
                               (up >> 1) | (up_e << 63),
                               (alive << 1) | (own_w >> 63),
                               (alive >> 1) | (own_e << 63),
                               (down << 1) | (down_w >> 63),
                               down,
                               (down >> 1) | (down_e << 63)};
      // Each term matches its own total and state, which only partial counts have.
      after = after | judge_arrangements(t0, t1, t2, t3, alive, planes, v);
    }
    store4(out + r, after);
    prev = cur;
    cur = next;
    if constexpr (!kTrack) continue;
    // Each lane marks its own row's bit; the lanes are joined at the end.
    const Lanes diff = after ^ alive;
    rows = rows | (((diff | (splat(0) - diff)) >> 63) << shift);
    west = west | ((diff & splat(1)) << shift);
    east = east | ((diff >> 63) << shift);
    if (before) {
      const Lanes other = after ^ load4(before + r);
      again = again | ((((other | (splat(0) - other)) >> 63) ^ splat(1)) << shift);
    }
    shift = shift + splat(4);
  }
  if constexpr (!kTrack) return {};
  // The change in live cells, word by word on the rows that changed: cheaper than counting in
  // the vectors where the processor counts a word's bits in one instruction.
  const uint64_t changed = rows[0] | rows[1] | rows[2] | rows[3];
  int64_t delta = 0;
  for (uint64_t due = changed; due; due &= due - 1) {
    const int r = std::countr_zero(due);
    delta += std::popcount(out[r]) - std::popcount(c[r]);
  }
  const uint64_t judged =
      (last | 3) == 63 ? ~0ULL << from : ((uint64_t{1} << ((last | 3) + 1)) - 1) >> from << from;
  return {changed,
          west[0] | west[1] | west[2] | west[3],
          east[0] | east[1] | east[2] | east[3],
          delta,
          judged,
          again[0] | again[1] | again[2] | again[3]};
}

}  // namespace

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && \
    !defined(ENGINE_PORTABLE_STEP)
#define ENGINE_LOOKUP_STEP 1
#endif

#if ENGINE_LOOKUP_STEP
// The compiler's own vector headers leave the unused lanes of some results undefined on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
namespace {

// Judging by lookup. Each cell's neighbourhood number (see kNeighbourhoods) is made in a byte:
// the three words of a row (its west and east neighbour planes and the row itself) are laid out
// as rows of 8 × 8 bit matrices, one a byte of eight cells, and transposed, so that bits 3 to 5 of
// byte i of the result hold bit i of each. Shifted down by three, the same bytes are a row's share
// of the numbers of the cells below and above it. The low six bits of the number pick a byte of
// the rule's 64-byte table, and the top three, with the byte's own place among eight, a bit of it.
// A word of 64 cells is then one byte permute, one transpose, one shift, one table lookup and one
// bit gather for each row, and two ORs.
#define LOOKUP_TARGET                                                     \
  __attribute__((                                                         \
      target("avx2,bmi,bmi2,popcnt,avx512f,avx512bw,avx512vl,avx512vbmi," \
             "avx512bitalg,avx512vpopcntdq,gfni")))
#define LOOKUP_INLINE [[gnu::always_inline]] inline

// x of the transpose: byte i of each group selects bit i of every matrix row.
constexpr uint64_t kOneHot = 0x8040201008040201ull;
// Each byte's place in its group of eight, in bits 3 to 5, as the bit gather wants it.
constexpr uint64_t kPlaces = 0x3830282018100800ull;
// The bytes of each matrix that hold rows (bits 3 to 5 of the result); the others are zero.
constexpr uint64_t kMatrixRows = 0x1C1C1C1C1C1C1C1Cull;

// Byte 8q + 7 - b of a matrix names the row that becomes bit b of the cells of byte q: for b of
// 3 to 5 the west, own and east words of a row, at bytes west, own and east of the sources.
template <int kWest, int kOwn, int kEast>
constexpr std::array<uint8_t, 64> matrix() {
  std::array<uint8_t, 64> index{};
  const int at[3] = {kWest, kOwn, kEast};
  for (int q = 0; q < 8; ++q) {
    for (int b = 3; b < 6; ++b)
      index[8 * q + 7 - b] = uint8_t(at[b - 3] + q);
  }
  return index;
}

LOOKUP_TARGET LOOKUP_INLINE __m512i bytes(const std::array<uint8_t, 64> &a) {
  return _mm512_loadu_si512(a.data());
}

// A row's bits of the numbers: its own in bits 3 to 5 (for its cells), and shifted down to bits
// 0 to 2 (for the cells of the rows beside it).
struct RowBits {
  __m512i own, beside;
};
LOOKUP_TARGET LOOKUP_INLINE RowBits row_bits(const __m512i &matrix, const __m512i &one_hot) {
  const __m512i own = _mm512_gf2p8affine_epi64_epi8(one_hot, matrix, 0);
  return {own, _mm512_srli_epi64(own, 3)};
}

// The next cells of a word from the bits of its row and of the rows above and below.
LOOKUP_TARGET LOOKUP_INLINE uint64_t look_up(const __m512i &above, const RowBits &here,
                                             const __m512i &below, const __m512i &table,
                                             const __m512i &places) {
  const __m512i low = _mm512_or_si512(here.own, above);
  const __m512i high = _mm512_or_si512(below, places);
  const __m512i verdicts = _mm512_permutexvar_epi8(low, table);
  return _cvtmask64_u64(_mm512_bitshuffle_epi64_mask(verdicts, high));
}

// The classic rule by bit planes, eight rows to a vector, with the same results as
// step_tile_as: fewer and cheaper instructions a row than the lookup, which every other rule
// takes. Rows are judged in whole groups of eight around the due ones.
//
// The immediate of a three-input logic instruction for f(a, b, c).
template <typename F>
constexpr int logic(F f) {
  return f(0xF0, 0xCC, 0xAA) & 0xFF;
}
constexpr int kXor3 = logic([](int a, int b, int c) { return a ^ b ^ c; });
constexpr int kMajority = logic([](int a, int b, int c) { return (a & b) | (c & (a ^ b)); });
// A row group's cells and their three-cell horizontal sums (two bit planes).
struct Sums8 {
  __m512i own, low, high;
};
LOOKUP_TARGET LOOKUP_INLINE Sums8 sums8(const uint64_t *west_tile, const uint64_t *own_tile,
                                        const uint64_t *east_tile, int r) {
  const __m512i own = _mm512_loadu_si512(own_tile + r);
  const __m512i west = _mm512_or_si512(_mm512_slli_epi64(own, 1),
                                       _mm512_srli_epi64(_mm512_loadu_si512(west_tile + r), 63));
  const __m512i east = _mm512_or_si512(_mm512_srli_epi64(own, 1),
                                       _mm512_slli_epi64(_mm512_loadu_si512(east_tile + r), 63));
  return {own, _mm512_ternarylogic_epi64(west, own, east, kXor3),
          _mm512_ternarylogic_epi64(west, own, east, kMajority)};
}

template <bool kCompare>
LOOKUP_TARGET RowChanges step_tile_planes(const uint64_t *const around[9], int due_first,
                                          int due_last, uint64_t *out,
                                          const uint64_t *before = nullptr) {
  const auto [nw, n, ne, w, c, e, sw, s, se] = tiles_around(around);
  const int first = due_first & ~7, last = due_last | 7;
  for (int r = 0; r < first; r += 8)
    _mm512_storeu_si512(out + r, _mm512_loadu_si512(c + r));
  for (int r = last + 1; r < 64; r += 8)
    _mm512_storeu_si512(out + r, _mm512_loadu_si512(c + r));
  constexpr int kXorAnd = logic([](int a, int b, int c) { return a ^ (b & c); });
  constexpr int kAllButLast = logic([](int a, int b, int c) { return a & b & ~c; });
  constexpr int kFirstOnly = logic([](int a, int b, int c) { return a & ~(b | c); });
  constexpr int kOrAnd = logic([](int a, int b, int c) { return a | (b & c); });
  // Row -1 is the last lane of the group above, row 64 the first of the group below.
  Sums8 prev = first == 0 ? sums8(nw, n, ne, 56) : sums8(w, c, e, first - 8);
  Sums8 cur = sums8(w, c, e, first);
  uint64_t rows = 0, west = 0, east = 0, again = 0;
  __m512i delta = _mm512_setzero_si512();
  const __m512i first_cell = _mm512_set1_epi64(1), last_cell = _mm512_set1_epi64(INT64_MIN);
  for (int r = first; r <= last; r += 8) {
    const Sums8 next = r == 56 ? sums8(sw, s, se, 0) : sums8(w, c, e, r + 8);
    const __m512i a0 = _mm512_alignr_epi64(cur.low, prev.low, 7);
    const __m512i a1 = _mm512_alignr_epi64(cur.high, prev.high, 7);
    const __m512i c0 = _mm512_alignr_epi64(next.low, cur.low, 1);
    const __m512i c1 = _mm512_alignr_epi64(next.high, cur.high, 1);
    // The 3 × 3 totals' bits 0 to 2; a total of 8 or 9 has neither of the patterns below.
    const __m512i t0 = _mm512_ternarylogic_epi64(a0, cur.low, c0, kXor3);
    const __m512i k1 = _mm512_ternarylogic_epi64(a0, cur.low, c0, kMajority);
    const __m512i q = _mm512_ternarylogic_epi64(a1, cur.high, c1, kXor3);
    const __m512i m = _mm512_ternarylogic_epi64(a1, cur.high, c1, kMajority);
    const __m512i t1 = _mm512_xor_si512(q, k1);
    const __m512i t2 = _mm512_ternarylogic_epi64(m, q, k1, kXorAnd);
    // Born or surviving with a total of 3; surviving with a total of 4.
    const __m512i three = _mm512_ternarylogic_epi64(t0, t1, t2, kAllButLast);
    const __m512i four = _mm512_ternarylogic_epi64(t2, t0, t1, kFirstOnly);
    const __m512i after = _mm512_ternarylogic_epi64(three, cur.own, four, kOrAnd);
    _mm512_storeu_si512(out + r, after);
    const __m512i diff = _mm512_xor_si512(after, cur.own);
    rows |= uint64_t(_mm512_test_epi64_mask(diff, diff)) << r;
    west |= uint64_t(_mm512_test_epi64_mask(diff, first_cell)) << r;
    east |= uint64_t(_mm512_test_epi64_mask(diff, last_cell)) << r;
    if constexpr (kCompare) {
      again |= uint64_t(_mm512_cmpeq_epi64_mask(after, _mm512_loadu_si512(before + r))) << r;
    }
    delta = _mm512_add_epi64(
        delta, _mm512_sub_epi64(_mm512_popcnt_epi64(after), _mm512_popcnt_epi64(cur.own)));
    prev = cur;
    cur = next;
  }
  const uint64_t judged = (last == 63 ? ~0ULL : (uint64_t{1} << (last + 1)) - 1) >> first << first;
  return {rows, west, east, _mm512_reduce_add_epi64(delta), judged, again};
}

// A tile's rows by lookup take each row's bits once, in both places at once: bits 0 to 2 of
// each byte for the rows beside (as beside above) and bits 3 to 5 for its own cells, so that one
// selection a row stands for a shift and two ORs. The bytes of matrix<>'s rows and the same
// words again in the rows of bits 0 to 2.
template <int kWest, int kOwn, int kEast>
constexpr std::array<uint8_t, 64> doubled_matrix() {
  std::array<uint8_t, 64> index{};
  const int at[3] = {kWest, kOwn, kEast};
  for (int q = 0; q < 8; ++q) {
    for (int b = 0; b < 6; ++b)
      index[8 * q + 7 - b] = uint8_t(at[b % 3] + q);
  }
  return index;
}
constexpr uint64_t kDoubledRows = 0xFCFCFCFCFCFCFCFCull;
constexpr uint64_t kOwnBits = 0x3838383838383838ull;

// The doubled bits of a row whose west, own and east words the index picks from the two sources.
LOOKUP_TARGET LOOKUP_INLINE __m512i doubled_bits(const __m512i &first, const __m512i &second,
                                                 const __m512i &index, const __m512i &one_hot) {
  return _mm512_gf2p8affine_epi64_epi8(
      one_hot, _mm512_maskz_permutex2var_epi8(_cvtu64_mask64(kDoubledRows), first, index, second),
      0);
}

// The doubled bits of one row from its own word and the words beside it.
LOOKUP_TARGET LOOKUP_INLINE __m512i doubled_row(uint64_t west, uint64_t own, uint64_t east,
                                                const __m512i &index, const __m512i &one_hot) {
  const __m512i words = _mm512_set_epi64(0, 0, 0, 0, 0, int64_t((own >> 1) | (east << 63)),
                                         int64_t(own), int64_t((own << 1) | (west >> 63)));
  return doubled_bits(words, words, index, one_hot);
}

// The doubled bits of the four rows from row r of a tile, from the tile and those beside it.
struct Group {
  __m512i row[4];
};
LOOKUP_TARGET LOOKUP_INLINE Group group_bits(const uint64_t *w, const uint64_t *c,
                                             const uint64_t *e, int r, const __m512i index[4],
                                             const __m512i &one_hot) {
  const __m256i own = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(c + r));
  const __m256i west = _mm256_or_si256(
      _mm256_slli_epi64(own, 1),
      _mm256_srli_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(w + r)), 63));
  const __m256i east = _mm256_or_si256(
      _mm256_srli_epi64(own, 1),
      _mm256_slli_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(e + r)), 63));
  const __m512i sources = _mm512_inserti64x4(_mm512_zextsi256_si512(west), own, 1);
  const __m512i east_words = _mm512_zextsi256_si512(east);
  Group g;
  for (int k = 0; k < 4; ++k)
    g.row[k] = doubled_bits(sources, east_words, index[k], one_hot);
  return g;
}

// The next cells of a word from the doubled bits of its row and the rows above and below.
LOOKUP_TARGET LOOKUP_INLINE uint64_t look_up_doubled(const __m512i &above, const __m512i &here,
                                                     const __m512i &below, const __m512i &table,
                                                     const __m512i &places,
                                                     const __m512i &own_bits) {
  constexpr int kSelect = logic([](int a, int b, int c) { return (a & b) | (~a & c); });
  const __m512i low = _mm512_ternarylogic_epi64(own_bits, here, above, kSelect);
  const __m512i high = _mm512_ternarylogic_epi64(own_bits, places, below, kSelect);
  const __m512i verdicts = _mm512_permutexvar_epi8(low, table);
  return _cvtmask64_u64(_mm512_bitshuffle_epi64_mask(verdicts, high));
}

// One generation of a tile by lookup: what step_tile_as does, with the same results. The west,
// own and east words of four rows at a time stand in two vectors, from which each row's bits are
// picked.
template <bool kTrack, bool kCompare = false>
LOOKUP_TARGET RowChanges step_tile_lookup(const uint64_t *const around[9], int due_first,
                                          int due_last, uint64_t *out, const Verdicts &v,
                                          const uint64_t *before = nullptr) {
  const auto [nw, n, ne, w, c, e, sw, s, se] = tiles_around(around);
  // Whole groups of four rows, as the step by bit planes judges them.
  const int first = due_first & ~3, last = due_last | 3;
  static constexpr std::array<uint8_t, 64> kRow = doubled_matrix<0, 8, 16>();
  // Word k of a group: west words in bytes 0-31 of the sources, own in 32-63, east in 64-95.
  static constexpr std::array<uint8_t, 64> kGroup[4] = {
      doubled_matrix<0, 32, 64>(), doubled_matrix<8, 40, 72>(), doubled_matrix<16, 48, 80>(),
      doubled_matrix<24, 56, 88>()};
  const __m512i group_index[4] = {bytes(kGroup[0]), bytes(kGroup[1]), bytes(kGroup[2]),
                                  bytes(kGroup[3])};
  const __m512i table = _mm512_loadu_si512(v.lookup);
  const __m512i one_hot = _mm512_set1_epi64(int64_t(kOneHot));
  const __m512i places = _mm512_set1_epi64(int64_t(kPlaces));
  const __m512i own_bits = _mm512_set1_epi64(int64_t(kOwnBits));
  for (int r = 0; r < first; r += 4)
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + r),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i *>(c + r)));
  for (int r = last + 1; r < 64; r += 4)
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + r),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i *>(c + r)));
  // The rows just above and below the judged ones.
  const __m512i row_index = bytes(kRow);
  const __m512i top =
      first == 0 ? doubled_row(nw[63], n[63], ne[63], row_index, one_hot)
                 : doubled_row(w[first - 1], c[first - 1], e[first - 1], row_index, one_hot);
  const __m512i bottom =
      last == 63 ? doubled_row(sw[0], s[0], se[0], row_index, one_hot)
                 : doubled_row(w[last + 1], c[last + 1], e[last + 1], row_index, one_hot);
  uint64_t rows = 0, west = 0, east = 0, again = 0;
  __m256i delta = _mm256_setzero_si256();
  const __m256i first_cell = _mm256_set1_epi64x(1), last_cell = _mm256_set1_epi64x(INT64_MIN);
  __m512i above = top;
  Group here = group_bits(w, c, e, first, group_index, one_hot);
  for (int r = first; r <= last; r += 4) {
    const bool more = r + 4 <= last;
    const Group next = more ? group_bits(w, c, e, r + 4, group_index, one_hot) : Group{};
    const __m512i below = more ? next.row[0] : bottom;
    // Four rows gathered into one vector and stored whole: stored a word at a time and read
    // back as a vector, they would stall.
    const uint64_t made0 =
        look_up_doubled(above, here.row[0], here.row[1], table, places, own_bits);
    const uint64_t made1 =
        look_up_doubled(here.row[0], here.row[1], here.row[2], table, places, own_bits);
    const uint64_t made2 =
        look_up_doubled(here.row[1], here.row[2], here.row[3], table, places, own_bits);
    const uint64_t made3 =
        look_up_doubled(here.row[2], here.row[3], below, table, places, own_bits);
    above = here.row[3];
    here = next;
    const __m256i after =
        _mm256_set_epi64x(int64_t(made3), int64_t(made2), int64_t(made1), int64_t(made0));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + r), after);
    if constexpr (!kTrack) continue;
    const __m256i now = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(c + r));
    const __m256i diff = _mm256_xor_si256(now, after);
    rows |= uint64_t(_mm256_test_epi64_mask(diff, diff)) << r;
    west |= uint64_t(_mm256_test_epi64_mask(diff, first_cell)) << r;
    east |= uint64_t(_mm256_test_epi64_mask(diff, last_cell)) << r;
    if constexpr (kCompare) {
      again |= uint64_t(_mm256_cmpeq_epi64_mask(
                   after, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(before + r))))
               << r;
    }
    delta = _mm256_add_epi64(
        delta, _mm256_sub_epi64(_mm256_popcnt_epi64(after), _mm256_popcnt_epi64(now)));
  }
  if constexpr (!kTrack) return {};
  alignas(32) int64_t sums[4];
  _mm256_store_si256(reinterpret_cast<__m256i *>(sums), delta);
  const uint64_t judged = (last == 63 ? ~0ULL : (uint64_t{1} << (last + 1)) - 1) >> first << first;
  return {rows, west, east, sums[0] + sums[1] + sums[2] + sums[3], judged, again};
}

// The bits of one row of a strip of four words of a torus, word by word. p is the strip's
// first word in the padded row, whose words before and after it are there too.
struct TorusRow {
  RowBits word[4];
};
LOOKUP_TARGET LOOKUP_INLINE TorusRow torus_row(const uint64_t *p, const __m512i index[4],
                                               const __m512i &one_hot) {
  const __m256i own = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 1));
  const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
  const __m256i after = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 2));
  const __m256i west = _mm256_or_si256(_mm256_slli_epi64(own, 1), _mm256_srli_epi64(before, 63));
  const __m256i east = _mm256_or_si256(_mm256_srli_epi64(own, 1), _mm256_slli_epi64(after, 63));
  // West words in bytes 0-31, own words in 32-63, east words in 64-95 of the two sources.
  const __m512i first = _mm512_inserti64x4(_mm512_zextsi256_si512(west), own, 1);
  const __m512i second = _mm512_zextsi256_si512(east);
  const __mmask64 rows_of_matrix = _cvtu64_mask64(kMatrixRows);
  TorusRow r;
  for (int k = 0; k < 4; ++k) {
    r.word[k] =
        row_bits(_mm512_maskz_permutex2var_epi8(rows_of_matrix, first, index[k], second), one_hot);
  }
  return r;
}

// A wrapped chart of whole groups of four words a row by lookup, as step_torus_as. Each row of a
// strip of four words is made into its bits once and kept for the rows above and below it.
LOOKUP_TARGET bool step_torus_lookup(const uint64_t *in, uint64_t *out, int32_t words, int32_t rows,
                                     const Verdicts &v) {
  const size_t stride = size_t(words) + 2;
  const std::vector<uint64_t> padded = wrapped_rows(in, words, rows);
  static constexpr std::array<uint8_t, 64> kMatrices[4] = {
      matrix<0, 32, 64>(), matrix<8, 40, 72>(), matrix<16, 48, 80>(), matrix<24, 56, 88>()};
  const __m512i index[4] = {bytes(kMatrices[0]), bytes(kMatrices[1]), bytes(kMatrices[2]),
                            bytes(kMatrices[3])};
  const __m512i table = _mm512_loadu_si512(v.lookup);
  const __m512i one_hot = _mm512_set1_epi64(int64_t(kOneHot));
  const __m512i places = _mm512_set1_epi64(int64_t(kPlaces));
  const auto row_at = [&](int32_t y, int32_t w) {
    return padded.data() + size_t(y) * stride + size_t(w);
  };
  uint64_t differs = 0;
  for (int32_t w = 0; w < words; w += 4) {
    TorusRow above = torus_row(row_at(rows - 1, w), index, one_hot),
             here = torus_row(row_at(0, w), index, one_hot);
    for (int32_t y = 0; y < rows; ++y) {
      const TorusRow below = torus_row(row_at(y + 1 == rows ? 0 : y + 1, w), index, one_hot);
      const uint64_t *own = row_at(y, w) + 1;
      uint64_t *to = out + size_t(y) * size_t(words) + size_t(w);
      for (int k = 0; k < 4; ++k) {
        const uint64_t next =
            look_up(above.word[k].beside, here.word[k], below.word[k].beside, table, places);
        to[k] = next;
        differs |= next ^ own[k];
      }
      above = here;
      here = below;
    }
  }
  return differs != 0;
}

}  // namespace
#pragma GCC diagnostic pop

bool lookup_step_available() {
  static const bool available = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2") &&
           __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("avx512f") &&
           __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512bitalg") &&
           __builtin_cpu_supports("avx512vpopcntdq") && __builtin_cpu_supports("gfni");
  }();
  return available;
}
#else
bool lookup_step_available() {
  return false;
}
#endif

ENGINE_WIDE_CLONES
RowChanges step_tile(const uint64_t *const around[9], int first, int last, uint64_t *out,
                     const Verdicts &verdicts, const uint64_t *before) {
#if ENGINE_LOOKUP_STEP
  if (verdicts.by_lookup && verdicts.default_rule) {
    if (before) return step_tile_planes<true>(around, first, last, out, before);
    return step_tile_planes<false>(around, first, last, out);
  }
  if (verdicts.by_lookup) {
    if (before) return step_tile_lookup<true, true>(around, first, last, out, verdicts, before);
    return step_tile_lookup<true>(around, first, last, out, verdicts);
  }
#endif
  if (verdicts.default_rule) {
    return step_tile_as<true, false>(around, first, last, out, verdicts, before);
  }
  if (verdicts.isotropic) {
    return step_tile_as<false, true>(around, first, last, out, verdicts, before);
  }
  return step_tile_as<false, false>(around, first, last, out, verdicts, before);
}

// The chart as tiles of the plane with a margin of one tile all round, so that the tile step
// judges it: cell (x, y) lies at (64 + x, 64 + y). When wrapped, the cells just beyond each edge
// are copies of the far edge's: column -1 and row -1 in the margin, column cols and row rows
// inside the last tiles when the sides are not whole tiles, in the margin when they are. The
// copies and everything else beyond the chart are judged too, and dropped afterwards.
ENGINE_WIDE_CLONES
void step_chart(const uint64_t *in, uint64_t *out, int32_t cols, int32_t rows, bool wrap,
                const Verdicts &verdicts) {
  if (cols <= 0 || rows <= 0) return;
  const int32_t words = words_per_row(cols);
  const int32_t across = words + 2, down = (rows + 63) / 64 + 2;
  std::vector<uint64_t> tiles(size_t(across) * size_t(down) * 64);
  // The word of extended row ey (chart row ey - 64) and extended word column ew.
  auto word = [&](int32_t ey, int32_t ew) -> uint64_t & {
    return tiles[(size_t(ey / 64) * size_t(across) + size_t(ew)) * 64 + size_t(ey % 64)];
  };
  auto cell = [&](int32_t ey, int32_t ex) { word(ey, ex / 64) |= uint64_t{1} << (ex % 64); };
  auto put_row = [&](int32_t ey, int32_t y) {
    const uint64_t *row = in + size_t(y) * size_t(words);
    for (int32_t w = 0; w < words; ++w)
      word(ey, w + 1) = row[w];
    if (!wrap) return;
    if ((row[(cols - 1) / 64] >> ((cols - 1) % 64)) & 1) cell(ey, 63);
    if (row[0] & 1) cell(ey, 64 + cols);
  };
  for (int32_t y = 0; y < rows; ++y)
    put_row(64 + y, y);
  if (wrap) {
    put_row(63, rows - 1);
    put_row(64 + rows, 0);
  }
  uint64_t next[64];
  const int tail = cols % 64;
  for (int32_t ty = 1; ty + 1 < down; ++ty) {
    for (int32_t tx = 1; tx + 1 < across; ++tx) {
      const uint64_t *around[9];
      for (int k = 0; k < 9; ++k) {
        around[k] = &tiles[(size_t(ty + k / 3 - 1) * size_t(across) + size_t(tx + k % 3 - 1)) * 64];
      }
      const int32_t y0 = (ty - 1) * 64;
      const int last = int(std::min<int32_t>(rows - y0, 64)) - 1;
#if ENGINE_LOOKUP_STEP
      if (verdicts.by_lookup) {
        step_tile_lookup<false>(around, 0, last, next, verdicts);
      } else
#endif
          if (verdicts.default_rule) {
        step_tile_as<true, false, false>(around, 0, last, next, verdicts);
      } else if (verdicts.isotropic) {
        step_tile_as<false, true, false>(around, 0, last, next, verdicts);
      } else {
        step_tile_as<false, false, false>(around, 0, last, next, verdicts);
      }
      const uint64_t mask = tx == words && tail ? (uint64_t{1} << tail) - 1 : ~0ULL;
      for (int r = 0; r <= last; ++r)
        out[size_t(y0 + r) * size_t(words) + size_t(tx - 1)] = next[r] & mask;
    }
  }
}

namespace {

// A wrapped chart of whole groups of four words a row, stepped a strip of four words at a time
// from the top row down: each row's horizontal sums are made once and kept for the two rows
// after it, and its neighbouring words come from a copy of the row with one word of the far
// side on each end. Returns whether any cell changed.
template <bool kDefaultRule, bool kIsotropic>
LANES_INLINE bool step_torus_as(const uint64_t *in, uint64_t *out, int32_t words, int32_t rows,
                                const Verdicts &v) {
  const size_t stride = size_t(words) + 2;
  const std::vector<uint64_t> padded = wrapped_rows(in, words, rows);
  // One row of a strip: its cells, the cells of its west and east neighbours, and their sums.
  struct Row {
    Lanes own, west, east, low, high;
  };
  auto load_row = [&](int32_t y, int32_t w) {
    const uint64_t *p = padded.data() + size_t(y) * stride + size_t(w);
    Row r;
    r.own = load4(p + 1);
    r.west = (r.own << 1) | (load4(p) >> 63);
    r.east = (r.own >> 1) | (load4(p + 2) << 63);
    const Lanes half = r.west ^ r.own;
    r.low = half ^ r.east;
    r.high = (r.west & r.own) | (half & r.east);
    return r;
  };
  Lanes differs = splat(0);
  for (int32_t w = 0; w < words; w += 4) {
    Row above = load_row(rows - 1, w), here = load_row(0, w);
    for (int32_t y = 0; y < rows; ++y) {
      const Row below = load_row(y + 1 == rows ? 0 : y + 1, w);
      const Lanes a0 = above.low, a1 = above.high, b0 = here.low, b1 = here.high;
      const Lanes c0 = below.low, c1 = below.high;
      const Lanes k1 = (a0 & b0) | (c0 & (a0 ^ b0));
      const Lanes q = a1 ^ b1 ^ c1;
      const Lanes m = (a1 & b1) | (c1 & (a1 ^ b1));
      const Lanes carry = q & k1;
      const Lanes t0 = a0 ^ b0 ^ c0, t1 = q ^ k1, t2 = m ^ carry, t3 = m & carry;
      Lanes after = judge4<kDefaultRule>(t0, t1, t2, t3, here.own, v);
      if constexpr (kIsotropic) {
        const Lanes planes[8] = {above.west, above.own,  above.east, here.west,
                                 here.east,  below.west, below.own,  below.east};
        after = after | judge_arrangements(t0, t1, t2, t3, here.own, planes, v);
      }
      store4(out + size_t(y) * size_t(words) + size_t(w), after);
      differs = differs | (after ^ here.own);
      above = here;
      here = below;
    }
  }
  return (differs[0] | differs[1] | differs[2] | differs[3]) != 0;
}

}  // namespace

ENGINE_WIDE_CLONES
bool step_torus(const uint64_t *in, uint64_t *out, int32_t cols, int32_t rows,
                const Verdicts &verdicts, bool *changed) {
  if (cols <= 0 || rows <= 0 || cols % 256 != 0) return false;
  const int32_t words = cols / 64;
#if ENGINE_LOOKUP_STEP
  // The torus's own bit-plane step of the classic rule is the one step faster than a lookup.
  if (verdicts.by_lookup && !verdicts.default_rule) {
    *changed = step_torus_lookup(in, out, words, rows, verdicts);
    return true;
  }
#endif
  if (verdicts.default_rule) {
    *changed = step_torus_as<true, false>(in, out, words, rows, verdicts);
  } else if (verdicts.isotropic) {
    *changed = step_torus_as<false, true>(in, out, words, rows, verdicts);
  } else {
    *changed = step_torus_as<false, false>(in, out, words, rows, verdicts);
  }
  return true;
}
