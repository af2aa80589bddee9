// Bit-parallel cell rows: packing, counting and the chart step, 64 cells per word.
#include "bit_rows.h"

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

// The 3-cell horizontal sum (left + self + right) of one row, as two bit planes.
struct Sum3 {
  std::vector<uint64_t> low, high;
};

ENGINE_WIDE_CLONES
void horizontal_sums(const uint64_t *in, int32_t cols, int32_t rows, bool wrap, Sum3 *sums) {
  const int32_t words = words_per_row(cols);
  const int last_bit = (cols - 1) % 64;
  for (int32_t y = 0; y < rows; ++y) {
    const uint64_t *row = in + size_t(y) * words;
    uint64_t *low = sums->low.data() + size_t(y) * words;
    uint64_t *high = sums->high.data() + size_t(y) * words;
    // Cells just beyond the left and right edges: the far edge's cell when wrapped.
    uint64_t west_in = wrap ? (row[words - 1] >> last_bit) & 1 : 0;
    uint64_t east_in = wrap ? (row[0] & 1) << last_bit : 0;
    for (int32_t w = 0; w < words; ++w) {
      uint64_t c = row[w];
      uint64_t west = (c << 1) | (w > 0 ? row[w - 1] >> 63 : west_in);
      uint64_t east = (c >> 1) | (w + 1 < words ? row[w + 1] << 63 : east_in);
      uint64_t half = west ^ c;
      low[w] = half ^ east;
      high[w] = (west & c) | (half & east);
    }
  }
}

// Words of the next generation from three rows of 3-cell sums (above, own, below): first the
// 3 × 3 totals as four bit planes, then one pass per total that makes a cell alive, so that
// every loop runs straight over the words. At most 64 words.
ENGINE_WIDE_CLONES
void judge_row(const uint64_t *a0, const uint64_t *a1, const uint64_t *b0, const uint64_t *b1,
               const uint64_t *c0, const uint64_t *c1, const uint64_t *alive, uint64_t *out,
               int32_t words, uint64_t last_mask, const Verdicts &v) {
  uint64_t t0[64], t1[64], t2[64], t3[64];
  for (int32_t w = 0; w < words; ++w) {
    uint64_t k1 = (a0[w] & b0[w]) | (c0[w] & (a0[w] ^ b0[w]));
    uint64_t q = a1[w] ^ b1[w] ^ c1[w];
    uint64_t m = (a1[w] & b1[w]) | (c1[w] & (a1[w] ^ b1[w]));
    uint64_t n = q & k1;
    t0[w] = a0[w] ^ b0[w] ^ c0[w];
    t1[w] = q ^ k1;
    t2[w] = m ^ n;
    t3[w] = m & n;
    out[w] = 0;
  }
  for (int i = 0; i < v.n; ++i) {
    const uint64_t e0 = v.bit[i][0], e1 = v.bit[i][1], e2 = v.bit[i][2], e3 = v.bit[i][3];
    const uint64_t when_alive = v.when_alive[i], when_dead = v.when_dead[i];
    for (int32_t w = 0; w < words; ++w) {
      uint64_t match = ~((t0[w] ^ e0) | (t1[w] ^ e1) | (t2[w] ^ e2) | (t3[w] ^ e3));
      out[w] |= match & ((alive[w] & when_alive) | (~alive[w] & when_dead));
    }
  }
  out[words - 1] &= last_mask;
}

}  // namespace

Verdicts verdicts_of(const StepRule &rule) {
  Verdicts v;
  for (int total = 0; total <= 9; ++total) {
    bool survives = total >= 1 && rule.survival_min <= total - 1 && total - 1 <= rule.survival_max;
    bool born = total == rule.birth_count;
    if (!survives && !born) continue;
    for (int b = 0; b < 4; ++b)
      v.bit[v.n][b] = (total >> b) & 1 ? ~0ULL : 0;
    v.when_alive[v.n] = survives ? ~0ULL : 0;
    v.when_dead[v.n] = born ? ~0ULL : 0;
    ++v.n;
  }
  return v;
}

ENGINE_WIDE_CLONES
void step_tile(const uint64_t *const around[9], int first, int last, uint64_t *out,
               const Verdicts &verdicts) {
  static const uint64_t kEmpty[64] = {};
  auto tile = [&](int i) { return around[i] ? around[i] : kEmpty; };
  const uint64_t *nw = tile(0), *n = tile(1), *ne = tile(2);
  const uint64_t *w = tile(3), *c = tile(4), *e = tile(5);
  const uint64_t *sw = tile(6), *s = tile(7), *se = tile(8);
  // Rows first - 1 .. last + 1 of the tile (-1 and 64 from the tiles above and below) with
  // the cells just beyond its left and right edges.
  const int count = last - first + 3;
  uint64_t mid[66], west_in[66], east_in[66];
  // Interior rows first, without a test per row; then the rows borrowed from above and below.
  const int lo = std::max(first - 1, 0), hi = std::min(last + 1, 63);
  const int shift = 1 - first;  // index of row r is r + shift
  for (int r = lo; r <= hi; ++r) {
    mid[r + shift] = c[r];
    west_in[r + shift] = w[r] >> 63;
    east_in[r + shift] = e[r] << 63;
  }
  if (first == 0) {
    mid[0] = n[63];
    west_in[0] = nw[63] >> 63;
    east_in[0] = ne[63] << 63;
  }
  if (last == 63) {
    mid[count - 1] = s[0];
    west_in[count - 1] = sw[0] >> 63;
    east_in[count - 1] = se[0] << 63;
  }
  uint64_t low[66], high[66];
  for (int i = 0; i < count; ++i) {
    uint64_t west = (mid[i] << 1) | west_in[i];
    uint64_t east = (mid[i] >> 1) | east_in[i];
    uint64_t half = west ^ mid[i];
    low[i] = half ^ east;
    high[i] = (west & mid[i]) | (half & east);
  }
  judge_row(low, high, low + 1, high + 1, low + 2, high + 2, c + first, out + first,
            last - first + 1, ~0ULL, verdicts);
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

ENGINE_WIDE_CLONES
int64_t count_bytes(const uint8_t *bytes, size_t n) {
  int64_t count = 0;
  for (size_t i = 0; i < n; ++i)
    count += bytes[i];
  return count;
}

void step_chart(const uint64_t *in, uint64_t *out, int32_t cols, int32_t rows, bool wrap,
                const StepRule &rule) {
  if (cols <= 0 || rows <= 0) return;
  const int32_t words = words_per_row(cols);
  const size_t area = size_t(words) * rows;
  Sum3 sums{std::vector<uint64_t>(area), std::vector<uint64_t>(area)};
  horizontal_sums(in, cols, rows, wrap, &sums);
  const std::vector<uint64_t> none(words, 0);
  const Verdicts verdicts = verdicts_of(rule);
  const int tail = cols % 64;
  const uint64_t last_mask = tail ? (uint64_t{1} << tail) - 1 : ~0ULL;
  auto low = [&](int32_t y) { return sums.low.data() + size_t(y) * words; };
  auto high = [&](int32_t y) { return sums.high.data() + size_t(y) * words; };
  for (int32_t y = 0; y < rows; ++y) {
    // Rows beyond the top and bottom edges: the far edge's row when wrapped, else nothing.
    int32_t up = y > 0 ? y - 1 : (wrap ? rows - 1 : -1);
    int32_t down = y + 1 < rows ? y + 1 : (wrap ? 0 : -1);
    judge_row(up >= 0 ? low(up) : none.data(), up >= 0 ? high(up) : none.data(), low(y), high(y),
              down >= 0 ? low(down) : none.data(), down >= 0 ? high(down) : none.data(),
              in + size_t(y) * words, out + size_t(y) * words, words, last_mask, verdicts);
  }
}
