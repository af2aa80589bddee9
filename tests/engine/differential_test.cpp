// The engine against the reference engine it replaced: the same random boards, rules and
// sequences of steps, edits, undo, redo, back and Reset Gen 0 on both, and the same observable
// state after every operation.
#include <algorithm>
#include <bit>
#include <climits>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <tuple>

#include "bit_rows.h"
#include "engine_fixture.h"
#include "reference_engine.h"

namespace {

// Everything a user or a document can see of a record.
struct Observed {
  CellSet cells;
  int32_t population = 0;
  uint64_t generation = 0;
  int32_t equilibrium = 0;
  std::vector<int32_t> history;
  int32_t cols = 0, rows = 0, borders = 0;
  int32_t survival_min = 0, survival_max = 0, birth_count = 0;
  std::string rule;
  int32_t undo_count = 0, redo_count = 0;
  bool has_generation_zero = false;
  CellSet generation_zero;
  CellSet selection;

  bool operator==(const Observed &) const = default;
};

std::string describe(const CellSet &cells) {
  std::ostringstream out;
  out << cells.size() << " cells:";
  int shown = 0;
  for (auto [x, y] : cells) {
    if (++shown > 12) {
      out << " ...";
      break;
    }
    out << " (" << x << "," << y << ")";
  }
  return out.str();
}

std::ostream &operator<<(std::ostream &out, const Observed &o) {
  out << "generation " << o.generation << ", population " << o.population << ", equilibrium "
      << o.equilibrium << ", " << o.cols << "x" << o.rows << " borders " << o.borders << ", rule "
      << o.survival_min << "-" << o.survival_max << "/" << o.birth_count << " " << o.rule
      << ", undo " << o.undo_count << ", redo " << o.redo_count << ", history " << o.history.size()
      << " entries ending " << (o.history.empty() ? -1 : o.history.back()) << ", "
      << describe(o.cells) << "; generation zero " << o.has_generation_zero << " "
      << describe(o.generation_zero) << "; selection " << describe(o.selection);
  return out;
}

template <typename Grid>
void add_window(CellSet *cells, const Grid &grid, int32_t cols) {
  for (size_t i = 0; i < grid.size(); ++i) {
    if (grid[i]) cells->insert({int32_t(i % size_t(cols)), int32_t(i / size_t(cols))});
  }
}

CellSet generation_zero_cells(const reference::LifeEngine *e) {
  CellSet cells = cells_of(life_map_clone(&e->generation_zero.outside_cells));
  add_window(&cells, e->generation_zero.grid, e->cols);
  return cells;
}

// Near the plane's edges the canvas and so its generation zero may be a held plane.
CellSet generation_zero_cells(const LifeEngine *e) {
  return cells_of(store_live(store_zero_cells(e)));
}

// Works for both records: the calls resolve by argument type to either engine.
template <typename Engine>
Observed observe(const Engine *e) {
  Observed o;
  o.cells = cells_of(life_live(e));
  o.population = life_population(e);
  o.generation = e->generation;
  o.equilibrium = e->equilibrium;
  o.history.assign(e->population_history.begin(), e->population_history.begin() + e->history_count);
  o.history.back() = o.population;  // every reader shows the current count last
  o.cols = e->cols;
  o.rows = e->rows;
  o.borders = e->borders;
  o.survival_min = e->survival_min;
  o.survival_max = e->survival_max;
  o.birth_count = e->birth_count;
  o.rule = life_rule_notation(life_rule(e));
  o.undo_count = e->undo_count;
  o.redo_count = e->redo_count;
  o.has_generation_zero = !e->generation_zero.grid.empty();
  if (o.has_generation_zero) o.generation_zero = generation_zero_cells(e);
  o.selection = cells_of(life_selection(e));
  return o;
}

// Where two population histories first part, or nothing when they are equal.
std::string first_difference(const std::vector<int32_t> &fast, const std::vector<int32_t> &slow) {
  const auto [f, r] = std::mismatch(fast.begin(), fast.end(), slow.begin(), slow.end());
  if (f == fast.end() && r == slow.end()) return "";
  std::ostringstream out;
  out << "\n  history first differs at entry " << (f - fast.begin()) << ": engine "
      << (f == fast.end() ? "(none)" : std::to_string(*f)) << ", reference "
      << (r == slow.end() ? "(none)" : std::to_string(*r));
  return out.str();
}

// One record of each engine driven by the same operations.
class Pair {
 public:
  Pair() : fast_(std::make_unique<LifeEngine>()), slow_(std::make_unique<reference::LifeEngine>()) {
    life_init(fast_.get());
    reference::life_init(slow_.get());
  }
  ~Pair() {
    life_destroy(fast_.get());
    reference::life_destroy(slow_.get());
  }

  template <typename Op>
  void both(Op &&op) {
    op(fast_.get());
    op(slow_.get());
  }

  // Fields the user interface assigns directly.
  void rule(int32_t survival_min, int32_t survival_max, int32_t birth_count) {
    both([&](auto *e) {
      e->survival_min = survival_min;
      e->survival_max = survival_max;
      e->birth_count = birth_count;
      e->equilibrium = 0;
    });
  }
  void rule(const LifeRule &rule) {
    both([&](auto *e) { life_set_rule(e, rule); });
  }
  void wrap(int32_t wrap) {
    both([&](auto *e) { e->wrap = wrap; });
  }

  ::testing::AssertionResult same(const std::string &where) {
    Observed fast = observe(fast_.get());
    Observed slow = observe(slow_.get());
    if (fast == slow) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << where << "\n  engine:    " << fast << "\n  reference: " << slow
           << first_difference(fast.history, slow.history);
  }

  LifeEngine *fast() { return fast_.get(); }

 private:
  std::unique_ptr<LifeEngine> fast_;
  std::unique_ptr<reference::LifeEngine> slow_;
};

struct Board {
  int kind;  // 0 infinite canvas, 1 wrapped chart, 2 chart without wrap
  int32_t cols, rows;
};

// Letters of a count's classes, in the notation's order.
const char *letters_of(int count) {
  static const char *const kLetters[9] = {
      "", "ce", "cekain", "cekainyqjr", "cekainyqjrtwz", "cekainyqjr", "cekain", "ce", ""};
  return kLetters[count];
}

// Counts of a random rule, each left out, whole, or some of its classes (isotropic only).
std::string random_counts(std::mt19937 *rng, bool isotropic, bool zero) {
  std::string text;
  for (int count = zero ? 0 : 1; count <= 8; ++count) {
    const unsigned pick = (*rng)() % 3;
    if (pick == 0) continue;
    text += char('0' + count);
    const std::string letters = letters_of(count);
    if (pick == 1 || !isotropic || letters.empty()) continue;
    if ((*rng)() % 2) text += '-';
    for (char l : letters) {
      if ((*rng)() % 3 == 0) text += l;
    }
    if (text.back() == '-') text.pop_back();
  }
  return text;
}

// A rule within the invariants (birth at zero only on a chart): the classic one, a classic
// range, any sets of birth and survival counts, or an isotropic non-totalistic rule.
void random_rule(Pair *pair, std::mt19937 *rng, bool finite) {
  int32_t a = int32_t((*rng)() % 9), b = int32_t((*rng)() % 9);
  int32_t birth = int32_t((*rng)() % 9);
  if (!finite && birth == 0) birth = 3;
  switch ((*rng)() % 5) {
    case 0:
      pair->rule(2, 3, 3);
      return;
    case 1:
      pair->rule(std::min(a, b), std::max(a, b), birth);
      return;
    default: {
      const bool isotropic = (*rng)() % 2;
      const std::string text =
          "B" + random_counts(rng, isotropic, finite) + "/S" + random_counts(rng, isotropic, true);
      LifeRule rule;
      ASSERT_TRUE(life_parse_rule(text, &rule)) << text;
      pair->rule(rule);
    }
  }
}

// Live cells where faults hide: word and window edges, far outside the window and near the
// edges of the 32-bit plane, where the tiles hand the canvas to the tree. The reference's
// plane, in 32-bit cells, joins its edges and the canvas's has none: the cells start far
// enough from them that no run here reaches them.
void random_cells(Pair *pair, std::mt19937 *rng, const Board &board, int count) {
  const int32_t anchors[][2] = {{0, 0},
                                {board.cols, board.rows},
                                {63, 10},
                                {-3, board.rows / 2},
                                {1000000000, -1000000000},
                                {INT32_MAX - 200, INT32_MAX - 200},
                                {INT32_MIN + 200, INT32_MIN + 200},
                                {INT32_MAX - 200, INT32_MIN + 200},
                                {INT32_MIN + 200, 5}};
  for (int i = 0; i < count; ++i) {
    int64_t x, y;
    if (board.kind != 0 || (*rng)() % 2 == 0) {
      x = int64_t((*rng)() % uint32_t(board.cols + 4)) - 2;
      y = int64_t((*rng)() % uint32_t(board.rows + 4)) - 2;
    } else {
      const auto &anchor = anchors[(*rng)() % std::size(anchors)];
      x = anchor[0] + int64_t((*rng)() % 9) - 4;
      y = anchor[1] + int64_t((*rng)() % 9) - 4;
    }
    // Beyond the plane the coordinates come round on the other side.
    auto x32 = int32_t(uint32_t(uint64_t(x)));
    auto y32 = int32_t(uint32_t(uint64_t(y)));
    pair->both([&](auto *e) { life_set(e, x32, y32, 1); });
  }
}

void make_board(Pair *pair, const Board &board) {
  if (board.kind == 0) {
    pair->both([&](auto *e) { life_borders(e, 0, board.cols, board.rows); });
  } else {
    pair->both([&](auto *e) { life_borders(e, 1, board.cols, board.rows); });
    pair->wrap(board.kind == 1 ? 1 : 0);
  }
}

// Steps with a comparison after each generation.
void run(Pair *pair, int generations, const std::string &what) {
  for (int g = 0; g < generations; ++g) {
    pair->both([](auto *e) { life_step(e); });
    ASSERT_TRUE(pair->same(what + ", generation " + std::to_string(g + 1)));
  }
}

// A random walk through the history operations and a few edits between them.
void travel(Pair *pair, std::mt19937 *rng, const Board &board, int operations,
            const std::string &what) {
  static const char *const kNames[] = {"step",        "undo",     "redo",  "back",
                                       "reset gen 0", "paint",    "stamp", "clear",
                                       "select",      "remember", "resize"};
  for (int i = 0; i < operations; ++i) {
    int op = int((*rng)() % 16);
    if (op > 10) op = int((*rng)() % 5);  // mostly steps and time travel
    int32_t x = int32_t((*rng)() % uint32_t(board.cols + 6)) - 3;
    int32_t y = int32_t((*rng)() % uint32_t(board.rows + 6)) - 3;
    switch (op) {
      case 0:
        pair->both([](auto *e) { life_step(e); });
        break;
      case 1:
        pair->both([](auto *e) { life_undo(e); });
        break;
      case 2:
        pair->both([](auto *e) { life_redo(e); });
        break;
      case 3:
        pair->both([](auto *e) { life_back(e); });
        break;
      case 4:
        pair->both([](auto *e) { life_restart(e); });
        break;
      case 5:
        pair->both([&](auto *e) {
          life_checkpoint(e);
          life_set(e, x, y, 1);
          life_set(e, x + 1, y, 0);
          if (e->generation == 0) life_remember(e);
        });
        break;
      case 6:
        pair->both([&](auto *e) {
          const char *rows[] = {".O.", "..O", "OOO"};
          life_stamp(e, rows, 3, x, y, true);
        });
        break;
      case 7:
        if ((*rng)() % 3 == 0) pair->both([](auto *e) { life_clear(e); });
        break;
      case 8:
        pair->both([&](auto *e) { life_select(e, x, y); });
        break;
      case 9:
        pair->both([](auto *e) { life_remember(e); });
        break;
      case 10: {
        // Resizing keeps the board kind; birth at zero keeps a chart.
        int32_t cols = board.cols + int32_t((*rng)() % 5) - 2;
        int32_t rows = board.rows + int32_t((*rng)() % 5) - 2;
        pair->both([&](auto *e) { life_borders(e, e->borders, cols, rows); });
        break;
      }
    }
    ASSERT_TRUE(pair->same(what + ", operation " + std::to_string(i) + " " + kNames[op]));
  }
}

}  // namespace

TEST(Differential, RandomBoardsRulesAndHistories) {
  std::mt19937 rng(15);
  for (int trial = 0; trial < 60; ++trial) {
    Board board;
    board.kind = trial % 3;
    // Widths around the 64-cell word edges, and a few large ones.
    const int32_t sides[] = {5, 6, 31, 63, 64, 65, 100, 127, 128, 129, 200};
    board.cols = sides[rng() % std::size(sides)];
    board.rows = 5 + int32_t(rng() % 40);
    std::string what = "trial " + std::to_string(trial) + " kind " + std::to_string(board.kind) +
                       " " + std::to_string(board.cols) + "x" + std::to_string(board.rows);
    SCOPED_TRACE(what);
    Pair pair;
    make_board(&pair, board);
    random_rule(&pair, &rng, board.kind != 0);
    unsigned seed = rng();
    if (rng() % 2 == 0) {
      double density = 0.1 + 0.1 * double(rng() % 6);
      pair.both([&](auto *e) {
        std::srand(seed);
        life_random_region(e, -2, -2, board.cols + 4, board.rows + 4, density);
      });
    }
    random_cells(&pair, &rng, board, 40 + int(rng() % 200));
    ASSERT_TRUE(pair.same(what + ", start"));
    ASSERT_NO_FATAL_FAILURE(run(&pair, 20, what));
    ASSERT_NO_FATAL_FAILURE(travel(&pair, &rng, board, 50, what));
    // A rule change in the middle of the history, then more generations.
    random_rule(&pair, &rng, board.kind != 0);
    ASSERT_NO_FATAL_FAILURE(run(&pair, 10, what + " new rule"));
  }
}

// Gliders heading across the window's border on the infinite canvas, up to the edges of the
// 32-bit plane (past them the reference wraps), and across a wrapped chart's corner.
TEST(Differential, GlidersCrossingBorders) {
  struct Case {
    const char *name;
    int kind;
    int32_t cols, rows;
    int64_t x, y;
    int generations;
  };
  const Case cases[] = {
      {"window's right edge", 0, 160, 100, 150, 40, 80},
      {"window's bottom-right corner", 0, 70, 70, 60, 60, 80},
      {"into the window from outside", 0, 64, 64, -30, -30, 160},
      {"up to the edge of the plane", 0, 160, 100, INT32_MAX - 20, INT32_MAX - 20, 60},
      {"wrapped corner", 1, 64, 40, 56, 32, 160},
      {"wrapped corner of an odd chart", 1, 67, 13, 60, 6, 120},
      {"chart corner without wrap", 2, 65, 20, 56, 10, 60},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Pair pair;
    make_board(&pair, {c.kind, c.cols, c.rows});
    for (auto [dx, dy] : pattern(kGlider, 0, 0)) {
      auto x = int32_t(uint32_t(uint64_t(c.x + dx)));
      auto y = int32_t(uint32_t(uint64_t(c.y + dy)));
      pair.both([&](auto *e) { life_set(e, x, y, 1); });
    }
    ASSERT_NO_FATAL_FAILURE(run(&pair, c.generations, c.name));
    if (c.kind != 2) {
      EXPECT_EQ(life_population(pair.fast()), 5) << "the glider kept its shape";
    }
  }
}

// Isotropic rules of the pattern collections and rules that list every kind of term: a single
// class at each count, all but one, about half of every count's classes (the longest lists),
// none at all, and birth at zero (charts only). Soups on every canvas kind, on sides that end
// inside a word and on whole words, where a wrapped chart's edges meet in different places.
TEST(Differential, IsotropicRulesOnEveryCanvasKind) {
  const char *const rules[] = {"B2-a/S12",
                               "B37/S2-i34q",
                               "B2-ac3ai/S1c2-n3-aky4a",
                               "B2aei3r4kn5jnr6k/S2ai3k4iknqr5r6ai",
                               "B3-ej6e/S234i",
                               "B2cek3i/S12cei",
                               "B1c2a3q4z5r6i7e/S1e2k3y4t5j6n7c8",
                               "B2-n3-q4-z5-r6-i/S1-e2-k3-y4-t5-j6-n7-c",
                               "B1c2cek3ceka4cekai5ceka6cek7c/S1c2cek3ceka4cekai5ceka6cek7c",
                               "B/S",
                               "B02a4w/S1c3-y",
                               "B0/S4q8"};
  const int32_t sides[][2] = {{130, 70}, {128, 64}, {64, 128}, {65, 63}, {5, 7}};
  std::mt19937 rng(51);
  int board_index = 0;
  for (const char *notation : rules) {
    LifeRule rule;
    ASSERT_TRUE(life_parse_rule(notation, &rule)) << notation;
    for (int kind = life_rule_births_at_zero(rule) ? 1 : 0; kind < 3; ++kind) {
      const auto &side = sides[board_index++ % std::size(sides)];
      Board board{kind, side[0], side[1]};
      const std::string what = std::string(notation) + " kind " + std::to_string(kind) + " " +
                               std::to_string(board.cols) + "x" + std::to_string(board.rows);
      SCOPED_TRACE(what);
      Pair pair;
      make_board(&pair, board);
      pair.rule(rule);
      const unsigned seed = rng();
      pair.both([&](auto *e) {
        std::srand(seed);
        life_random_region(e, -3, -3, board.cols + 6, board.rows + 6, 0.4);
      });
      ASSERT_NO_FATAL_FAILURE(run(&pair, 12, what));
    }
  }
}

// Wrapped charts whose rows are whole groups of four words are stepped straight on their rows:
// the classic rule, rules judged by their list of totals, isotropic rules with many terms and
// birth at zero, on tori where the top and bottom rows and the first and last words meet.
TEST(Differential, ToriOfWholeWordGroups) {
  const char *const rules[] = {
      "B3/S23",  "B36/S23", "B3678/S34678", "B2-a/S12", "B2aei3r4kn5jnr6k/S2ai3k4iknqr5r6ai",
      "B0/S4q8", "B/S"};
  const int32_t sides[][2] = {{256, 5}, {512, 37}, {256, 130}};
  std::mt19937 rng(52);
  for (const char *notation : rules) {
    LifeRule rule;
    ASSERT_TRUE(life_parse_rule(notation, &rule)) << notation;
    for (const auto &side : sides) {
      Board board{1, side[0], side[1]};
      const std::string what =
          std::string(notation) + " " + std::to_string(side[0]) + "x" + std::to_string(side[1]);
      SCOPED_TRACE(what);
      Pair pair;
      make_board(&pair, board);
      pair.rule(rule);
      const unsigned seed = rng();
      pair.both([&](auto *e) {
        std::srand(seed);
        life_random_region(e, 0, 0, board.cols, board.rows, 0.4);
      });
      ASSERT_NO_FATAL_FAILURE(run(&pair, 8, what));
    }
  }
}

// Birth at zero fills a chart in one generation and leaves holes where cells had neighbours.
TEST(Differential, BirthAtZeroOnCharts) {
  std::mt19937 rng(20);
  for (int trial = 0; trial < 12; ++trial) {
    Board board{1 + trial % 2, 5 + int32_t(rng() % 140), 5 + int32_t(rng() % 40)};
    SCOPED_TRACE(trial);
    Pair pair;
    make_board(&pair, board);
    int32_t a = int32_t(rng() % 9), b = int32_t(rng() % 9);
    pair.rule(std::min(a, b), std::max(a, b), 0);
    random_cells(&pair, &rng, board, int(rng() % 50));
    ASSERT_NO_FATAL_FAILURE(run(&pair, 15, "birth at zero " + std::to_string(trial)));
  }
}

// Histories longer than the stacks hold: the oldest entries drop out of the undo and redo
// stacks alike, and what remains restores the same boards.
TEST(Differential, FullStacksDropTheirOldestEntries) {
  for (int kind : {0, 1}) {
    SCOPED_TRACE(kind);
    Board board{kind, 40, 30};
    Pair pair;
    make_board(&pair, board);
    std::mt19937 rng(96);
    random_cells(&pair, &rng, board, 150);
    ASSERT_NO_FATAL_FAILURE(run(&pair, kUndoDepth + 30, "long run"));
    for (int i = 0; i < kUndoDepth + 5; ++i) {
      pair.both([](auto *e) { life_undo(e); });
      ASSERT_TRUE(pair.same("undo " + std::to_string(i)));
    }
    for (int i = 0; i < 60; ++i) {
      pair.both([](auto *e) { life_redo(e); });
      ASSERT_TRUE(pair.same("redo " + std::to_string(i)));
    }
    for (int i = 0; i < 10; ++i) {
      pair.both([](auto *e) { life_back(e); });
      ASSERT_TRUE(pair.same("back " + std::to_string(i)));
    }
    // Undo entries pushed by redo onto a full undo stack.
    ASSERT_NO_FATAL_FAILURE(run(&pair, 40, "after travel"));
    for (int i = 0; i < 50; ++i) {
      pair.both([](auto *e) { life_undo(e); });
      pair.both([](auto *e) { life_redo(e); });
      pair.both([](auto *e) { life_redo(e); });
      ASSERT_TRUE(pair.same("undo, redo, redo " + std::to_string(i)));
    }
  }
}

// Past the history's 2,048 generations the engine keeps its history as a ring and its history
// entries share one log, which starts afresh now and then: every generation, edit and way back
// must still give the reference's histories. A pulsar changes the population every generation,
// so that an entry out of place shows.
TEST(Differential, HistoriesPastTheirCapacity) {
  Pair pair;
  pair.both([](auto *e) { life_borders(e, 0, 20, 20); });
  CellSet cells = {{5, 5},      {6, 5},      {7, 5},       // a blinker in the window
                   {-400, 300}, {-400, 301}, {-400, 302},  // another far outside
                   {12, 12},    {13, 13},    {11, 14},    {12, 14}, {13, 14}};  // a glider leaving
  const CellSet pulsar =
      pattern({"..OOO...OOO..", ".............", "O....O.O....O", "O....O.O....O", "O....O.O....O",
               "..OOO...OOO..", ".............", "..OOO...OOO..", "O....O.O....O", "O....O.O....O",
               "O....O.O....O", ".............", "..OOO...OOO.."},
              -40, -30);
  cells.insert(pulsar.begin(), pulsar.end());
  for (const auto &cell : cells)
    pair.both([&](auto *e) { life_set(e, cell.first, cell.second, 1); });
  const int kGenerations = 4 * kHistoryCapacity + 300;
  for (int g = 1; g <= kGenerations; ++g) {
    pair.both([](auto *e) { life_step(e); });
    if (g == 3000) pair.both([](auto *e) { life_set(e, 2, 2, 1); });  // an edit mid-run
    if (g % 500 == 0 || g > kGenerations - 40) {
      ASSERT_TRUE(pair.same("generation " + std::to_string(g)));
    }
  }
  for (int i = 0; i < kUndoDepth + 2; ++i) {
    pair.both([](auto *e) { life_undo(e); });
    ASSERT_TRUE(pair.same("undo " + std::to_string(i)));
  }
  for (int i = 0; i < 30; ++i) {
    pair.both([](auto *e) { life_redo(e); });
    ASSERT_TRUE(pair.same("redo " + std::to_string(i)));
  }
  ASSERT_NO_FATAL_FAILURE(run(&pair, 20, "after redo"));
  for (int i = 0; i < 10; ++i) {
    pair.both([](auto *e) { life_back(e); });
    ASSERT_TRUE(pair.same("back " + std::to_string(i)));
  }
  pair.both([](auto *e) { life_restart(e); });
  ASSERT_TRUE(pair.same("reset to generation zero"));
  ASSERT_NO_FATAL_FAILURE(run(&pair, 30, "after reset"));
}

// The row kernels on their own, each against the rule's table cell by cell: judging by lookup
// (where this processor has it) and by bit planes, on tiles with missing neighbours and partial
// row ranges, tori of whole word groups and charts with and without wrap, under the classic
// rule, totalistic rules, random isotropic rules with any classes and birth at zero.
namespace kernels {

// A random isotropic rule: one verdict per state and class of the eight neighbours up to
// rotation and reflection.
RuleTable random_isotropic(std::mt19937_64 *rng) {
  auto turn = [](uint32_t n, bool mirror, int turns) {
    uint32_t out = n & kCentreBit;
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        if (!((n >> ((dy + 1) * 3 + dx + 1)) & 1)) continue;
        int x = mirror ? -dx : dx, y = dy;
        for (int t = 0; t < turns; ++t)
          std::tie(x, y) = std::make_pair(-y, x);
        out |= 1u << ((y + 1) * 3 + x + 1);
      }
    }
    return out;
  };
  std::vector<int> verdict(kNeighbourhoods, -1);
  RuleTable table;
  for (uint32_t n = 0; n < kNeighbourhoods; ++n) {
    uint32_t least = n;
    for (int k = 0; k < 8; ++k)
      least = std::min(least, turn(n, k >= 4, k % 4));
    if (verdict[least] < 0) verdict[least] = int((*rng)() & 1);
    table.set(n, verdict[least] != 0);
  }
  return table;
}

bool alive_at(const uint64_t *rows, int32_t words, int32_t x, int32_t y) {
  return (rows[size_t(y) * size_t(words) + size_t(x / 64)] >> (x % 64)) & 1;
}

// The next cells of a cols × rows chart judged cell by cell from the table; beyond the edges
// cells are dead unless wrap joins them.
std::vector<uint64_t> by_table(const std::vector<uint64_t> &in, int32_t cols, int32_t rows,
                               bool wrap, const RuleTable &table) {
  const int32_t words = words_per_row(cols);
  std::vector<uint64_t> out(in.size());
  for (int32_t y = 0; y < rows; ++y) {
    for (int32_t x = 0; x < cols; ++x) {
      uint32_t n = 0;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          int32_t xx = x + dx, yy = y + dy;
          if (wrap) {
            xx = (xx + cols) % cols;
            yy = (yy + rows) % rows;
          } else if (xx < 0 || yy < 0 || xx >= cols || yy >= rows) {
            continue;
          }
          if (alive_at(in.data(), words, xx, yy)) n |= 1u << ((dy + 1) * 3 + dx + 1);
        }
      }
      if (table.next(n)) out[size_t(y) * size_t(words) + size_t(x / 64)] |= uint64_t{1} << (x % 64);
    }
  }
  return out;
}

std::vector<uint64_t> soup(std::mt19937_64 *rng, int32_t cols, int32_t rows) {
  const int32_t words = words_per_row(cols);
  std::vector<uint64_t> cells(size_t(words) * size_t(rows));
  for (int32_t y = 0; y < rows; ++y) {
    for (int32_t w = 0; w < words; ++w) {
      uint64_t word = (*rng)() & ((*rng)() | (*rng)());  // about 40 % alive
      if (w == words - 1 && cols % 64) word &= (uint64_t{1} << (cols % 64)) - 1;
      cells[size_t(y) * size_t(words) + size_t(w)] = word;
    }
  }
  return cells;
}

}  // namespace kernels

TEST(Differential, RowKernelsJudgeAsTheRuleTable) {
  std::mt19937_64 rng(53);
  std::vector<std::pair<std::string, LifeRule>> rules;
  for (const char *notation :
       {"B3/S23", "B36/S23", "B3678/S34678", "B2aei3r4kn5jnr6k/S2ai3k4iknqr5r6ai", "B0/S4q8"}) {
    LifeRule rule;
    EXPECT_TRUE(life_parse_rule(notation, &rule)) << notation;
    rules.emplace_back(notation, rule);
  }
  for (int i = 0; i < 6; ++i) {
    LifeRule rule = life_rule_from_table(kernels::random_isotropic(&rng));
    rules.emplace_back(life_rule_notation(rule), rule);
  }
  for (const auto &[notation, rule] : rules) {
    const RuleTable table = life_rule_table(rule);
    const bool zero = life_rule_births_at_zero(rule);
    std::vector<std::pair<const char *, Verdicts>> ways;
    Verdicts planes = verdicts_of(rule);
    planes.by_lookup = false;
    ways.emplace_back("bit planes", planes);
    if (lookup_step_available()) {
      Verdicts lookup = verdicts_of(rule);
      lookup.by_lookup = true;
      ways.emplace_back("lookup", lookup);
    }
    for (const auto &[way, verdicts] : ways) {
      SCOPED_TRACE(notation + " by " + way);
      // Tiles: the 3 × 3 block as one 192 × 192 chart, its outer cells dead; missing tiles
      // (never with birth at zero, which the plane does not run) and partial row ranges.
      if (!zero) {
        for (int round = 0; round < 6; ++round) {
          std::vector<uint64_t> mosaic = kernels::soup(&rng, 192, 192);
          const uint64_t *around[9];
          std::vector<uint64_t> tiles(9 * 64);
          for (int k = 0; k < 9; ++k) {
            const bool missing = k != 4 && rng() % 4 == 0;
            for (int r = 0; r < 64; ++r) {
              uint64_t &cell = mosaic[size_t(k / 3 * 64 + r) * 3 + size_t(k % 3)];
              if (missing) cell = 0;
              tiles[size_t(k) * 64 + size_t(r)] = cell;
            }
            around[k] = missing ? nullptr : &tiles[size_t(k) * 64];
          }
          const int first = round == 0 ? 0 : int(rng() % 64);
          const int last = round == 0 ? 63 : first + int(rng() % uint64_t(64 - first));
          const std::vector<uint64_t> next = kernels::by_table(mosaic, 192, 192, false, table);
          // Compared with cells that are the next ones in every third row, in odd rounds.
          uint64_t before[64];
          for (int r = 0; r < 64; ++r)
            before[r] = r % 3 == 0 ? next[size_t(64 + r) * 3 + 1] : rng();
          uint64_t out[64];
          const RowChanges moved =
              step_tile(around, first, last, out, verdicts, round % 2 ? before : nullptr);
          // One run of whole groups of four or more around the due rows is judged, as told.
          ASSERT_NE(moved.judged, 0u);
          const int from = std::countr_zero(moved.judged), to = 63 - std::countl_zero(moved.judged);
          EXPECT_EQ(moved.judged,
                    (to == 63 ? ~0ULL : (uint64_t{1} << (to + 1)) - 1) >> from << from);
          EXPECT_LE(from, first & ~3);
          EXPECT_GE(to, last | 3);
          RowChanges expected{0, 0, 0, 0};
          for (int r = 0; r < 64; ++r) {
            const uint64_t now = tiles[4 * 64 + size_t(r)];
            const uint64_t want = r < from || r > to ? now : next[size_t(64 + r) * 3 + 1];
            ASSERT_EQ(out[r], want) << "tile row " << r << " of " << first << ".." << last;
            const uint64_t diff = want ^ now;
            expected.rows |= uint64_t{diff != 0} << r;
            expected.west |= (diff & 1) << r;
            expected.east |= (diff >> 63) << r;
            expected.count_delta += std::popcount(want) - std::popcount(now);
            expected.again |= uint64_t{r >= from && r <= to && want == before[r]} << r;
          }
          EXPECT_EQ(moved.rows, expected.rows);
          EXPECT_EQ(moved.west, expected.west);
          EXPECT_EQ(moved.east, expected.east);
          EXPECT_EQ(moved.count_delta, expected.count_delta);
          if (round % 2) {
            EXPECT_EQ(moved.again & moved.judged, expected.again);
          }
        }
      }
      // Tori of whole word groups, and charts of other sides with and without wrap.
      const int32_t tori[][2] = {{256, 1}, {256, 3}, {512, 9}};
      for (const auto &side : tori) {
        const std::vector<uint64_t> now = kernels::soup(&rng, side[0], side[1]);
        std::vector<uint64_t> next(now.size());
        bool changed = false;
        ASSERT_TRUE(step_torus(now.data(), next.data(), side[0], side[1], verdicts, &changed));
        EXPECT_EQ(next, kernels::by_table(now, side[0], side[1], true, table))
            << "torus " << side[0] << "x" << side[1];
        EXPECT_EQ(changed, next != now);
      }
      const int32_t charts[][2] = {{70, 5}, {128, 65}, {3, 3}, {1, 2}};
      for (const auto &side : charts) {
        for (bool wrap : {false, true}) {
          const std::vector<uint64_t> now = kernels::soup(&rng, side[0], side[1]);
          std::vector<uint64_t> next(now.size());
          step_chart(now.data(), next.data(), side[0], side[1], wrap, verdicts);
          EXPECT_EQ(next, kernels::by_table(now, side[0], side[1], wrap, table))
              << "chart " << side[0] << "x" << side[1] << (wrap ? " wrapped" : "");
        }
      }
    }
  }
}
