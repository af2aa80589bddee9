// Cells packed 64 to a machine word, and the generation step on such rows. Internal to the
// engine. A row of cols cells takes words_per_row(cols) words; bit x % 64 of word x / 64 holds
// cell x, and the bits past the last cell of a row are always 0.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__ELF__)
// Wide vector and population-count instructions where the processor has them, plain 64-bit
// code elsewhere; chosen once at load time.
#define ENGINE_WIDE_CLONES __attribute__((target_clones("avx2", "default")))
#define ENGINE_POPCNT_CLONES __attribute__((target_clones("popcnt", "default")))
#else
#define ENGINE_WIDE_CLONES
#define ENGINE_POPCNT_CLONES
#endif

inline int32_t words_per_row(int32_t cols) { return (cols + 63) / 64; }

// Life-like rule: survival_min..survival_max live neighbours keep a cell, birth_count births.
struct StepRule {
  int32_t survival_min;
  int32_t survival_max;
  int32_t birth_count;
};

void pack_rows(const uint8_t *bytes, int32_t cols, int32_t rows, uint64_t *words);
void unpack_rows(const uint64_t *words, int32_t cols, int32_t rows, uint8_t *bytes);
int64_t count_bits(const uint64_t *words, size_t n);
int64_t count_bytes(const uint8_t *bytes, size_t n);

// One generation of a cols × rows chart; wrap joins opposite edges, otherwise cells beyond
// the edges are missing (not dead neighbours counted: simply absent).
void step_chart(const uint64_t *in, uint64_t *out, int32_t cols, int32_t rows, bool wrap,
                const StepRule &rule);
