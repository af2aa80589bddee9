// The engine's wrapped-chart step beside a plain AVX2 full-adder kernel on the same 512 × 512
// torus under B3/S23: the kernel is the yardstick, the engine's share of its cell updates per
// second the figure; then the engine under a rule with many isotropic classes beside B3/S23,
// and other rules judged by bit planes and by lookup.
// Prints a table; no pass or fail.
//   torus_bench [GENERATIONS]   (default 20000)
#include <immintrin.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "bit_rows.h"
#include "rule.h"

namespace {

constexpr int kSide = 512;
constexpr int kWords = kSide / 64;

// The yardstick: each row's three horizontal neighbours summed by a full adder into two bit
// planes, the three rows' sums added into the total's bits, and B3/S23 applied. A row is two
// vectors of four words; the words beside each come from both by a lane permute and a blend,
// the rows above and below by index.
__attribute__((target("avx2"))) void kernel_step(const uint64_t *in, uint64_t *out) {
  static_assert(kWords == 8, "a row is two vectors");
  for (int y = 0; y < kSide; ++y) {
    __m256i low[3][2], high[3][2], own[3][2];
    for (int dy = 0; dy < 3; ++dy) {
      const uint64_t *row = in + size_t((y + dy - 1 + kSide) % kSide) * kWords;
      const __m256i v[2] = {_mm256_loadu_si256(reinterpret_cast<const __m256i *>(row)),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row + 4))};
      for (int h = 0; h < 2; ++h) {
        // The word before each lane: lane 0 takes the other vector's last word.
        const __m256i before = _mm256_blend_epi32(_mm256_permute4x64_epi64(v[h], 0x90),
                                                  _mm256_permute4x64_epi64(v[1 - h], 0xff), 0x03);
        // The word after each lane: lane 3 takes the other vector's first word.
        const __m256i after = _mm256_blend_epi32(_mm256_permute4x64_epi64(v[h], 0x39),
                                                 _mm256_permute4x64_epi64(v[1 - h], 0x00), 0xc0);
        const __m256i west =
            _mm256_or_si256(_mm256_slli_epi64(v[h], 1), _mm256_srli_epi64(before, 63));
        const __m256i east =
            _mm256_or_si256(_mm256_srli_epi64(v[h], 1), _mm256_slli_epi64(after, 63));
        const __m256i half = _mm256_xor_si256(west, v[h]);
        low[dy][h] = _mm256_xor_si256(half, east);
        high[dy][h] = _mm256_or_si256(_mm256_and_si256(west, v[h]), _mm256_and_si256(half, east));
        own[dy][h] = v[h];
      }
    }
    for (int h = 0; h < 2; ++h) {
      const __m256i ab0 = _mm256_xor_si256(low[0][h], low[1][h]);
      const __m256i t0 = _mm256_xor_si256(ab0, low[2][h]);
      const __m256i k1 =
          _mm256_or_si256(_mm256_and_si256(low[0][h], low[1][h]), _mm256_and_si256(low[2][h], ab0));
      const __m256i ab1 = _mm256_xor_si256(high[0][h], high[1][h]);
      const __m256i q = _mm256_xor_si256(ab1, high[2][h]);
      const __m256i m = _mm256_or_si256(_mm256_and_si256(high[0][h], high[1][h]),
                                        _mm256_and_si256(high[2][h], ab1));
      const __m256i carry = _mm256_and_si256(q, k1);
      const __m256i t1 = _mm256_xor_si256(q, k1);
      const __m256i t2 = _mm256_xor_si256(m, carry);
      const __m256i t3 = _mm256_and_si256(m, carry);
      // A total of 3, or of 4 for a live cell.
      const __m256i three = _mm256_andnot_si256(t2, _mm256_and_si256(t0, t1));
      const __m256i four =
          _mm256_and_si256(own[1][h], _mm256_andnot_si256(_mm256_or_si256(t0, t1), t2));
      const __m256i next = _mm256_andnot_si256(t3, _mm256_or_si256(three, four));
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + size_t(y) * kWords + size_t(4 * h)),
                          next);
    }
  }
}

std::vector<uint64_t> soup() {
  std::mt19937_64 rng(512);
  std::vector<uint64_t> cells(size_t(kSide) * kWords);
  for (uint64_t &word : cells)
    word = rng() & rng() ? rng() : rng();  // about half alive
  return cells;
}

template <typename Step>
double cell_updates_per_second(int generations, Step step, std::vector<uint64_t> *end) {
  std::vector<uint64_t> a = soup(), b(a.size());
  const auto start = std::chrono::steady_clock::now();
  for (int g = 0; g < generations; ++g) {
    step(a.data(), b.data());
    std::swap(a, b);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  *end = a;
  return double(generations) * kSide * kSide / seconds;
}

// The engine under a rule, judged as verdicts_of chooses, or by bit planes when planes is set.
double engine_rate(const char *notation, int generations, std::vector<uint64_t> *end,
                   bool planes = false) {
  LifeRule rule;
  if (!life_parse_rule(notation, &rule)) return 0;
  Verdicts verdicts = verdicts_of(rule);
  if (planes) verdicts.by_lookup = false;
  return cell_updates_per_second(
      generations,
      [&](const uint64_t *in, uint64_t *out) {
        bool changed = false;
        step_torus(in, out, kSide, kSide, verdicts, &changed);
      },
      end);
}

}  // namespace

int main(int argc, char **argv) {
  // Other benchmarks' options, which tools/bench passes to every program, are not for this one.
  const bool given = argc > 1 && argv[1][0] >= '0' && argv[1][0] <= '9';
  const int generations = given ? std::max(1, atoi(argv[1])) : 20000;
  if (!__builtin_cpu_supports("avx2")) {
    printf("this processor has no AVX2: no yardstick\n");
    return 0;
  }
  std::vector<uint64_t> by_kernel, by_engine, by_many;
  // Each figure is the best of three, taken in turn, so that a busy moment hurts neither more.
  double kernel = 0, engine = 0, many = 0;
  for (int round = 0; round < 3; ++round) {
    kernel = std::max(kernel, cell_updates_per_second(generations, kernel_step, &by_kernel));
    engine = std::max(engine, engine_rate("B3/S23", generations, &by_engine));
    many = std::max(many,
                    engine_rate("B2aei3r4kn5jnr6k/S2ai3k4iknqr5r6ai", generations / 10, &by_many));
  }
  printf("512 × 512 torus, %d generations, cell updates per second (best of 3)\n", generations);
  printf("  %-44s %10.3g\n", "AVX2 full-adder kernel, B3/S23", kernel);
  printf("  %-44s %10.3g   %.2f of the kernel%s\n", "engine step_torus, B3/S23", engine,
         engine / kernel, by_engine == by_kernel ? "" : "   CELLS DIFFER");
  printf("  %-44s %10.3g   %.2f of B3/S23 (%.1f× slower)%s\n",
         "engine, B2aei3r4kn5jnr6k/S2ai3k4iknqr5r6ai", many, many / engine, engine / many,
         lookup_step_available() ? "   by lookup" : "");
  // Other rules, each judged both ways where the processor can look up: what the choice in
  // verdicts_of rests on.
  const char *const others[] = {"B36/S23", "B3678/S34678", "B2-a/S12", "B37/S2-i34q",
                                "B2aei3r4kn5jnr6k/S2ai3k4iknqr5r6ai"};
  printf("  each way, best of 3, share of B3/S23:%s\n",
         lookup_step_available() ? "          bit planes     lookup" : "   bit planes");
  for (const char *notation : others) {
    double planes = 0, lookup = 0;
    std::vector<uint64_t> by_planes, by_lookup;
    for (int round = 0; round < 3; ++round) {
      planes = std::max(planes, engine_rate(notation, generations / 10, &by_planes, true));
      if (lookup_step_available())
        lookup = std::max(lookup, engine_rate(notation, generations / 10, &by_lookup));
    }
    printf("    %-40s %10.3g (%.2f)", notation, planes, planes / engine);
    if (lookup_step_available()) {
      printf(" %10.3g (%.2f)%s", lookup, lookup / engine,
             by_planes == by_lookup ? "" : "   CELLS DIFFER");
    }
    printf("\n");
  }
  return 0;
}
