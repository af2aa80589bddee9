// The built-in pattern table: shape and content checks that catch a mistyped row.
#include <gtest/gtest.h>

#include <cstring>

#include "patterns.h"

// Walks the built-in table twice. The first test checks each row by itself, covering fixed texts,
// row count and alphabet. The second pairs the table by index with expected names, widths and
// live-cell counts, so reordering or adding a pattern means editing both lists.
TEST(Patterns, EveryRowIsWellFormed) {
  for (const PatternDef &p : patterns) {
    SCOPED_TRACE(p.name);
    EXPECT_STREQ(p.category, "Built-in");
    EXPECT_STREQ(p.tooltip, "Choose a pattern to place on the canvas.");
    ASSERT_GE(p.row_count, 1);
    ASSERT_LE(p.row_count, kPatternMaxRows);
    for (int r = 0; r < kPatternMaxRows; r++) {
      // Slots past row_count must be null: with 3 rows, index 3 onward.
      if (r >= p.row_count) {
        EXPECT_EQ(p.row_strings[r], nullptr);
        continue;
      }
      ASSERT_NE(p.row_strings[r], nullptr);
      // strspn measures the leading run of O and dot, so a stray character makes it shorter: "O.x"
      // gives 2 against 3.
      EXPECT_EQ(strspn(p.row_strings[r], "O."), strlen(p.row_strings[r])) << p.row_strings[r];
    }
  }
}

TEST(Patterns, LiveCellCountsAndWidthsMatchTheClassicShapes) {
  struct Case {
    const char *name;
    int width, live;
  };
  const Case cases[] = {
      {"Glider", 3, 5},
      {"Pulsar", 13, 48},
      {"Gosper gun", 36, 36},
      {"Lightweight spaceship", 5, 9},
      {"R-pentomino", 3, 5},
      {"Acorn", 7, 7},
      {"Pentadecathlon", 10, 12},
      {"Blinker", 3, 3},
      {"Block", 2, 4},
      {"Beehive", 4, 6},
      {"Tub", 3, 4},
      {"Seed", 3, 5},
      {"Cross", 3, 5},
      {"Single Cell", 1, 1},
      {"Spaceship Seed", 4, 7},
      {"Hollow Ring", 4, 8},
  };
  // Fatal, because the loop indexes both arrays with one counter.
  ASSERT_EQ(std::size(cases), std::size(patterns));
  for (size_t i = 0; i < std::size(cases); i++) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_STREQ(patterns[i].name, cases[i].name);
    int live = 0;
    for (int r = 0; r < patterns[i].row_count; r++) {
      EXPECT_EQ(strlen(patterns[i].row_strings[r]), size_t(cases[i].width));
      for (const char *c = patterns[i].row_strings[r]; *c; c++)
        live += *c == 'O';
    }
    EXPECT_EQ(live, cases[i].live);
  }
  // Index 1 is Pulsar; the loop checks widths, not heights.
  EXPECT_EQ(patterns[1].row_count, 13);
}
