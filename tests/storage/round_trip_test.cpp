// Engine → document → engine: random canvases come back equal in everything the document
// carries.
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "storage_test_util.h"

namespace {

std::vector<std::pair<int32_t, int32_t>> cells_of(const CellMap &map) {
  std::vector<std::pair<int32_t, int32_t>> cells;
  life_map_each(map, [&](const CellEntry &e) {
    if (e.cell_value) cells.emplace_back(e.x, e.y);
  });
  std::sort(cells.begin(), cells.end());
  return cells;
}

// The generation-zero cells as the engine would restart to them.
std::vector<std::pair<int32_t, int32_t>> generation_zero_of(const LifeEngine *e) {
  if (e->generation == 0 || e->generation_zero.grid.empty()) return cells_of(life_live(e));
  CellMap map = life_map_clone(&e->generation_zero.outside_cells);
  for (size_t i = 0; i < e->generation_zero.grid.size(); i++) {
    if (e->generation_zero.grid[i]) {
      life_map_put(&map, int32_t(i % size_t(e->cols)), int32_t(i / size_t(e->cols)), 1);
    }
  }
  return cells_of(map);
}

std::vector<int32_t> history_of(const LifeEngine *e) {
  std::vector<int32_t> h(e->population_history.begin(),
                         e->population_history.begin() + e->history_count);
  h.back() = life_population(e);
  return h;
}

void random_engine(LifeEngine *e, std::mt19937 &rng) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const bool finite = pick(0, 1);
  if (finite) {
    life_borders(e, 1, pick(kMinChartSide, 80), pick(kMinChartSide, 80));
  } else if (pick(0, 2) == 0) {
    life_borders(e, 1, pick(kMinChartSide, 80), pick(kMinChartSide, 80));
    life_borders(e, 0, e->cols, e->rows);  // an infinite canvas keeps the chart's window
  }
  e->wrap = pick(0, 1);
  e->survival_min = pick(0, 8);
  e->survival_max = pick(e->survival_min, 8);
  e->birth_count = pick(finite ? 0 : 1, 8);
  if (pick(0, 1)) {
    // Any birth and survival sets, or some of each count's classes (0 and 8 have one each).
    static const char *const kLetters[9] = {
        "", "ce", "cekain", "cekainyqjr", "cekainyqjrtwz", "cekainyqjr", "cekain", "ce", ""};
    const bool isotropic = pick(0, 1);
    auto counts = [&](bool zero) {
      std::string text;
      for (int count = zero ? 0 : 1; count <= 8; ++count) {
        const int choice = pick(0, 2);
        if (choice == 0) continue;
        text += char('0' + count);
        if (choice == 1 || !isotropic || !kLetters[count][0]) continue;
        for (const char *l = kLetters[count]; *l; ++l) {
          if (pick(0, 2) == 0) text += *l;
        }
      }
      return text;
    };
    LifeRule rule;
    const std::string notation = "B" + counts(finite) + "/S" + counts(true);
    EXPECT_TRUE(life_parse_rule(notation, &rule)) << notation;
    life_set_rule(e, rule);
  }
  const double speeds[] = {0.1, 2.0, 60.0, 1.0 / 3.0, 17.25};
  e->speed = speeds[pick(0, 4)];
  const char *const names[] = {"Default", "Blüte 🌸", "", "a \"quoted\" \\ name\n"};
  strcpy(e->name, names[pick(0, 3)]);

  // A few canvases spread wider than the 512 cap or reach the coordinate limit; their large
  // windows are slow to write. Cells at ±40 already lie outside the dense window.
  const bool far = pick(0, 9) == 0;
  const bool wide = pick(0, 9) == 0;
  auto paint = [&](int count) {
    for (int i = 0; i < count; i++) {
      const int spread = pick(0, 3);
      const int32_t range = spread == 0 && wide ? 400 : spread == 1 && far ? 1'000'000'000 : 40;
      life_set(e, pick(-range, range), pick(-range, range), pick(0, 4) != 0);
    }
  };
  paint(pick(0, 300));
  if (e->generation == 0) life_remember(e);
  const int steps = pick(0, 6);
  for (int s = 0; s < steps; s++)
    life_step(e);
  if (pick(0, 1)) paint(pick(1, 20));  // an edit after the steps, with generation zero kept
  if (pick(0, 3) == 0) life_undo(e);
  if (pick(0, 5) == 0) life_restart(e);
}

}  // namespace

TEST(RoundTrip, RandomCanvasesComeBackEqual) {
  std::mt19937 rng(20240611);
  for (int round = 0; round < 100; round++) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    TestEngine original;
    random_engine(original.get(), rng);
    const std::string text = document_of(original.get());
    TestEngine loaded;
    g_autoptr(GError) error = nullptr;
    ASSERT_TRUE(life_load_json(loaded.get(), text.c_str(), &error)) << error->message;

    const LifeEngine *a = original.get();
    const LifeEngine *b = loaded.get();
    EXPECT_EQ(b->cols, a->cols);
    EXPECT_EQ(b->rows, a->rows);
    EXPECT_EQ(b->borders, a->borders);
    EXPECT_EQ(b->wrap, a->wrap);
    EXPECT_EQ(b->survival_min, a->survival_min);
    EXPECT_EQ(b->survival_max, a->survival_max);
    EXPECT_EQ(b->birth_count, a->birth_count);
    EXPECT_EQ(life_rule(b), life_rule(a)) << life_rule_notation(life_rule(a));
    EXPECT_EQ(b->speed, a->speed);
    EXPECT_EQ(b->generation, a->generation);
    EXPECT_STREQ(b->name, a->name);
    EXPECT_EQ(history_of(b), history_of(a));
    EXPECT_EQ(cells_of(life_live(b)), cells_of(life_live(a)));
    EXPECT_EQ(generation_zero_of(b), generation_zero_of(a));
    // And the document of the loaded canvas is the same text.
    EXPECT_EQ(document_of(b), text);
  }
}
