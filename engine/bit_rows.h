// Cells packed 64 to a machine word, and the generation step on such rows. Internal to the
// engine. A row of cols cells takes words_per_row(cols) words; bit x % 64 of word x / 64 holds
// cell x, and the bits past the last cell of a row are always 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rule.h"

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__ELF__) && \
    !defined(ENGINE_PORTABLE_STEP)
// Wide vector and population-count instructions where the processor has them (AVX2 with the
// bit-counting instructions that come with it), plain 64-bit code elsewhere; chosen once at
// load time.
#define ENGINE_WIDE_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#define ENGINE_POPCNT_CLONES __attribute__((target_clones("popcnt", "default")))
#else
#define ENGINE_WIDE_CLONES
#define ENGINE_POPCNT_CLONES
#endif

inline int32_t words_per_row(int32_t cols) {
  return (cols + 63) / 64;
}

// Which totals of a 3 × 3 block (the cell included) make its centre alive next: a live cell
// with n neighbours has a total of n + 1, a dead one n. A few totals are matched one by one; more
// are judged by choosing on the total's four bits, which costs the same for any number.
struct TotalVerdicts {
  int n = 0;
  uint64_t bit[10][4];  // all ones where the total has that bit set
  uint64_t when_alive[10], when_dead[10];
  bool by_bits = false;
  uint64_t dead[10], differs[10];  // per total: a dead cell's verdict, where a live one's differs
};
// An isotropic rule adds a term for each total and state (alive or dead) at which only some
// arrangements of the neighbours make the centre alive: with exactly that many live neighbours,
// an arrangement is present when all its own neighbours are alive (or, past four, all the others
// dead). Each term lists whichever is shorter, the arrangements that live or those that do not.
struct ArrangementTerm {
  uint64_t bit[4];                 // the total, as TotalVerdicts::bit
  uint64_t when_alive, when_dead;  // the state the term is about
  bool by_dead;                    // arrangements name their dead neighbours
  bool invert;                     // the listed arrangements are those that do not live
  int cells;                       // neighbours named by each arrangement, 1 to 4
  int first, count;                // in Verdicts::arrangements
};
// Counts 1 to 7 for each state; at most half of the C(8, k) arrangements of each count listed.
inline constexpr int kMaxArrangementTerms = 14;
inline constexpr int kMaxArrangements = 2 * (4 + 14 + 28 + 35 + 28 + 14 + 4);

struct Verdicts {
  // Judged by looking the neighbourhood up in the rule's table, 64 cells at a time, where the
  // processor has byte lookups, bit gathers and bit-matrix transposes (AVX-512 VBMI, BITALG,
  // VPOPCNTDQ and GFNI): the same cost for every rule, and less than bit planes for all but the
  // classic rule on a torus, which step_torus then judges by bit planes.
  bool by_lookup = false;
  // Bit s of byte m: the verdict for the neighbourhood m | s << 6 (see kNeighbourhoods).
  uint8_t lookup[64] = {};
  TotalVerdicts sure;
  bool default_rule = false;  // born with 3, surviving with 2 or 3: judged without the list
  bool isotropic = false;
  int terms = 0;
  ArrangementTerm term[kMaxArrangementTerms];
  // The neighbours each arrangement names, as places in the step's neighbour planes.
  uint8_t arrangements[kMaxArrangements][4];
};
Verdicts verdicts_of(const LifeRule &rule);
// Whether this processor can judge by lookup; false in a portable build.
bool lookup_step_available();

// Eight 0/1 bytes (little-endian in the word) to eight bits: the multiplier moves byte i to
// bit 56 + i, and no two partial products meet, so nothing carries.
inline uint64_t gather8(uint64_t bytes) {
  return (bytes * 0x0102040810204080ULL) >> 56;
}

void pack_rows(const uint8_t *bytes, int32_t cols, int32_t rows, uint64_t *words);
void unpack_rows(const uint64_t *words, int32_t cols, int32_t rows, uint8_t *bytes);
int64_t count_bits(const uint64_t *words, size_t n);
int64_t count_bytes(const uint8_t *bytes, size_t n);

// One generation of a cols × rows chart; wrap joins opposite edges, otherwise cells beyond
// the edges are missing (not dead neighbours counted: simply absent).
void step_chart(const uint64_t *in, uint64_t *out, int32_t cols, int32_t rows, bool wrap,
                const Verdicts &verdicts);
// The same for a wrapped chart whose rows are whole groups of four words (a multiple of 256
// cells), stepped straight on its rows; false, and nothing written, for any other chart.
// changed tells whether any cell changed.
bool step_torus(const uint64_t *in, uint64_t *out, int32_t cols, int32_t rows,
                const Verdicts &verdicts, bool *changed);
// What a step changed in a tile: the rows, the rows whose first (west) or last (east) cell
// changed, as bit masks by row, and the change in live cells. Also the rows it judged (whole
// groups of four around the due ones; the others are copied) and, of those, the rows whose new
// cells equal those of before.
struct RowChanges {
  uint64_t rows, west, east;
  int64_t count_delta;
  uint64_t judged = 0, again = 0;
};
// One generation of rows first..last of a 64 × 64 tile of the plane from its 3 × 3
// neighbourhood of tiles (64 words each, row-major from the top-left; null for an empty
// tile). Writes all 64 rows of out, those not due as they are, and tells what changed; before
// (64 words, null for none) is the tile the new rows are compared with for again.
RowChanges step_tile(const uint64_t *const around[9], int first, int last, uint64_t *out,
                     const Verdicts &verdicts, const uint64_t *before = nullptr);
// The live cells of the given rows (a bit mask by row) of a tile's 64 words.
int64_t count_rows(const uint64_t *words, uint64_t rows);
