// The rule as the judgement of one cell from its 3 × 3 neighbourhood: what every store's step
// (tiles, charts, the quadtree's leaves) agrees on.
#pragma once

#include <array>
#include <cstdint>

struct LifeEngine;

// A neighbourhood names the nine cells around (x, y): bit (dy + 1) * 3 + (dx + 1) is the cell at
// (x + dx, y + dy) for dx, dy in -1..1, so bit 4 is the cell itself.
inline constexpr int kNeighbourhoods = 512;
inline constexpr uint32_t kCentreBit = 1u << 4;

// What the centre cell becomes for each of the 512 neighbourhoods.
struct RuleTable {
  std::array<uint64_t, kNeighbourhoods / 64> bits{};

  bool next(uint32_t neighbourhood) const {
    return (bits[neighbourhood >> 6] >> (neighbourhood & 63)) & 1;
  }
  void set(uint32_t neighbourhood, bool alive) {
    const uint64_t bit = uint64_t{1} << (neighbourhood & 63);
    bits[neighbourhood >> 6] =
        alive ? bits[neighbourhood >> 6] | bit : bits[neighbourhood >> 6] & ~bit;
  }
  bool operator==(const RuleTable &) const = default;
};

// The table of the engine's current rule; cannot fail.
RuleTable life_rule_table(const LifeEngine *engine);
