// The engine's rule as a table over the 3 × 3 neighbourhood.
#include "rule.h"

#include <bit>

#include "engine.h"

RuleTable life_rule_table(const LifeEngine *engine) {
  RuleTable table;
  for (uint32_t n = 0; n < kNeighbourhoods; ++n) {
    const bool alive = (n & kCentreBit) != 0;
    const int neighbours = std::popcount(n & ~kCentreBit);
    table.set(n, alive ? neighbours >= engine->survival_min && neighbours <= engine->survival_max
                       : neighbours == engine->birth_count);
  }
  return table;
}
