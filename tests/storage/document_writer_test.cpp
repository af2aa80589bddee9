// The canvas document writer: window, cap, point lists, generation zero, and the file write.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "storage_error.h"
#include "storage_test_util.h"

namespace {

// The written document parsed back, for reading members.
struct Parsed {
  JsonParser *parser = json_parser_new();
  JsonObject *root = nullptr;
  ~Parsed() { g_object_unref(parser); }
  // Copying is disabled because two copies would each unref the same parser. The root and every
  // array taken from it are borrowed from that parser, so they stay valid only while this object
  // lives.
  Parsed(const Parsed &) = delete;
  Parsed &operator=(const Parsed &) = delete;
  explicit Parsed(const std::string &text) {
    // An EXPECT rather than an ASSERT, since the ASSERT macros return from the function and cannot
    // be used in a constructor. On a parse failure the text itself is streamed into the report.
    EXPECT_TRUE(json_parser_load_from_data(parser, text.c_str(), -1, nullptr)) << text;
    root = json_node_get_object(json_parser_get_root(parser));
  }
  int64_t integer(const char *key) const { return json_object_get_int_member(root, key); }
  bool boolean(const char *key) const { return json_object_get_boolean_member(root, key); }
  JsonArray *array(const char *key) const { return json_object_get_array_member(root, key); }
  // An array of integers or of arrays, as compact JSON text: "[[10,20]]".
  std::string text(const char *key) const {
    // FALSE asks for compact output, so expected values can be spelled without depending on how
    // the document itself is laid out. The C string is freed on return, after its contents have
    // been copied into the result.
    g_autofree char *out = json_to_string(json_object_get_member(root, key), FALSE);
    return out;
  }
  // Row and column count from the top-left of the written window, not from the canvas origin. The
  // row comes first here, while the point lists hold [x,y] pairs.
  int cell(const char *grid, int row, int col) const {
    return int(json_array_get_int_element(json_array_get_array_element(array(grid), guint(row)),
                                          guint(col)));
  }
};

}  // namespace

TEST(DocumentWriter, EmitsTheEighteenMembersInOrderPrettyWithoutTrailingNewline) {
  TestEngine e;
  const std::string text = document_of(e.get());
  Parsed doc(text);
  const char *const keys[] = {"version",
                              "app",
                              "rows",
                              "cols",
                              "native_rows",
                              "native_cols",
                              "generation",
                              "population_history",
                              "borders",
                              "v2_compatible",
                              "wrap",
                              "speed",
                              "name",
                              "grid",
                              "generation_zero_grid",
                              "live_cells",
                              "generation_zero_cells",
                              "rules"};
  // json-glib returns the names in the order they were added, which is what makes the order
  // testable. The list nodes belong to the caller but the strings belong to the object, hence the
  // plain g_list_free below.
  GList *members = json_object_get_members(doc.root);
  // This has to be an ASSERT: with more members than expected, the loop below would index past the
  // end of keys.
  ASSERT_EQ(g_list_length(members), std::size(keys));
  int i = 0;
  for (GList *m = members; m; m = m->next)
    EXPECT_STREQ(static_cast<char *>(m->data), keys[i++]);
  g_list_free(members);
  EXPECT_EQ(doc.integer("version"), 3);
  EXPECT_STREQ(json_object_get_string_member(doc.root, "app"), "Tessaloom");
  EXPECT_EQ(doc.text("rules"), R"({"survival_min":2,"survival_max":3,"birth_count":3})");
  // Searching backwards from position 0 can match only at the very start, so this is a prefix test
  // that returns 0 on success.
  EXPECT_EQ(text.rfind("{\n  \"version\" : 3,\n  \"app\" : \"Tessaloom\",\n", 0), 0u) << text;
  EXPECT_NE(text.back(), '\n');
}

// Rules the three counts express are written as the counts alone; any other rule adds its
// notation and counts that no reader of the counts alone accepts.
TEST(DocumentWriter, RulesBeyondTheCountsAddTheirNotation) {
  // B2/S0 has one birth count and one unbroken survival range, so three numbers suffice. B36 needs
  // two birth counts, and 2-a is only part of a count. In that last rule the survival range 1 to 2
  // would fit by itself, yet all three counts still become 9, more than the eight neighbours a
  // cell can have.
  const std::pair<const char *, const char *> cases[] = {
      {"B2/S0", R"({"survival_min":0,"survival_max":0,"birth_count":2})"},
      {"B36/S23", R"({"survival_min":9,"survival_max":9,"birth_count":9,"notation":"B36/S23"})"},
      {"B2-a/S12", R"({"survival_min":9,"survival_max":9,"birth_count":9,"notation":"B2-a/S12"})"},
  };
  for (const auto &[notation, rules] : cases) {
    SCOPED_TRACE(notation);
    TestEngine e;
    LifeRule rule;
    ASSERT_TRUE(life_parse_rule(notation, &rule));
    life_set_rule(e.get(), rule);
    Parsed doc(document_of(e.get()));
    EXPECT_EQ(doc.text("rules"), rules);
  }
}

TEST(DocumentWriter, EmptyInfiniteCanvasIsFiveByFiveAtTheOrigin) {
  TestEngine e;
  Parsed doc(document_of(e.get()));
  EXPECT_EQ(doc.integer("rows"), 5);
  EXPECT_EQ(doc.integer("cols"), 5);
  // The native size is reported separately from the written window: it stays 160 by 100 although
  // rows and cols are only 5.
  EXPECT_EQ(doc.integer("native_cols"), 160);
  EXPECT_EQ(doc.integer("native_rows"), 100);
  const std::string zeros = "[[0,0,0,0,0],[0,0,0,0,0],[0,0,0,0,0],[0,0,0,0,0],[0,0,0,0,0]]";
  EXPECT_EQ(doc.text("grid"), zeros);
  EXPECT_EQ(doc.text("generation_zero_grid"), zeros);
  EXPECT_EQ(doc.text("live_cells"), "[]");
  EXPECT_EQ(doc.text("generation_zero_cells"), "[]");
  EXPECT_TRUE(doc.boolean("v2_compatible"));
  EXPECT_FALSE(doc.boolean("borders"));
  EXPECT_EQ(doc.text("population_history"), "[0]");
}

TEST(DocumentWriter, WindowIsTheBoundingBoxOfTheCellsWithAFiveCellMinimum) {
  struct Case {
    const char *what;
    std::vector<std::pair<int32_t, int32_t>> cells;
    // Note the order: cols before rows here, matching the (x, y) order of the cells above.
    int64_t cols, rows;
    const char *live_cells;
  };
  // Each side is max - min + 1, raised to 5 if smaller. For x = -3 and 7 that gives 11 columns,
  // and the single row becomes 5. The sorted case spans x 0 to 5 and y 1 to 9, so 6 by 9. The
  // distant pair spans only 3 by 2 and becomes 5 by 5, however far it lies from the origin.
  const Case cases[] = {
      {"one cell", {{10, 20}}, 5, 5, "[[10,20]]"},
      {"negative x", {{7, 0}, {-3, 0}}, 11, 5, "[[-3,0],[7,0]]"},
      {"sorted by row, then column",
       {{2, 9}, {5, 1}, {0, 2}, {1, 2}},
       6,
       9,
       "[[5,1],[0,2],[1,2],[2,9]]"},
      {"far outside the dense window",
       {{-1000, -1000}, {-998, -999}},
       5,
       5,
       "[[-1000,-1000],[-998,-999]]"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TestEngine e;
    for (auto [x, y] : c.cells)
      life_set(e.get(), x, y, 1);
    Parsed doc(document_of(e.get()));
    EXPECT_EQ(doc.integer("cols"), c.cols);
    EXPECT_EQ(doc.integer("rows"), c.rows);
    EXPECT_EQ(doc.text("live_cells"), c.live_cells);
    // Nothing has been stepped yet, so the current cells are also generation zero and both lists
    // must agree.
    EXPECT_EQ(doc.text("generation_zero_cells"), c.live_cells);
    // The window starts at the top-left-most cell of the box.
    int32_t x_min = INT32_MAX, y_min = INT32_MAX;
    for (auto [x, y] : c.cells)
      x_min = std::min(x_min, x), y_min = std::min(y_min, y);
    // Any padding up to five cells therefore goes to the right and below. In the sorted case the
    // origin is (0, 1), so the cell (5, 1) is read at row 0, column 5.
    for (auto [x, y] : c.cells)
      EXPECT_EQ(doc.cell("grid", y - y_min, x - x_min), 1);
  }
}

TEST(DocumentWriter, WideCanvasIsCappedAt512ButListsEveryCell) {
  TestEngine e;
  // Sets x = 0, 3, ..., 597, which is 200 cells. The extra cell at (599, 1) makes the box exactly
  // 600 wide, so the cap has something to cut off.
  for (int32_t x = 0; x < 600; x += 3)
    life_set(e.get(), x, 0, 1);
  life_set(e.get(), 599, 1, 1);
  Parsed doc(document_of(e.get()));
  EXPECT_EQ(doc.integer("cols"), 512);
  EXPECT_EQ(doc.integer("rows"), 5);
  EXPECT_FALSE(doc.boolean("v2_compatible"));
  JsonArray *row0 = json_array_get_array_element(doc.array("grid"), 0);
  ASSERT_EQ(json_array_get_length(row0), 512u);
  // Column 510 is 3 × 170 and therefore live, while 511 is no multiple of 3. Checking both edges
  // shows that the window was cut at the right and not shifted or scaled.
  EXPECT_EQ(doc.cell("grid", 0, 510), 1);
  EXPECT_EQ(doc.cell("grid", 0, 511), 0);
  // All 200 + 1 cells are listed, including those from column 512 on that the grid cannot show.
  EXPECT_EQ(json_array_get_length(doc.array("live_cells")), 201u);
}

TEST(DocumentWriter, V2CompatibleUpToOneHundredEachWay) {
  struct Case {
    int32_t cols, rows;
    bool v2;
  };
  // Exactly 100 still counts as compatible. The two cases with 101 exceed the limit on one side
  // each, so a check that looked at only one dimension would fail.
  for (const Case c : {Case{100, 100, true}, Case{101, 100, false}, Case{100, 101, false},
                       Case{5, 5, true}, Case{512, 512, false}}) {
    SCOPED_TRACE(testing::Message() << c.cols << " x " << c.rows);
    TestEngine e;
    // With borders on, the window is the chart itself: no cell is set here, yet the document gets
    // the full size and not the 5 by 5 of an empty infinite canvas.
    ASSERT_TRUE(life_borders(e.get(), 1, c.cols, c.rows));
    Parsed doc(document_of(e.get()));
    EXPECT_EQ(doc.boolean("v2_compatible"), c.v2);
    // This answer and the member in the document must agree, here and in the infinite cases below;
    // a change to one rule needs the same change to the other.
    EXPECT_EQ(life_document_shareable(e.get()), c.v2) << "judged without the text";
    EXPECT_EQ(doc.integer("cols"), c.cols);
    EXPECT_EQ(doc.integer("native_cols"), c.cols);
    EXPECT_EQ(doc.integer("rows"), c.rows);
    EXPECT_TRUE(doc.boolean("borders"));
  }
  // The infinite canvas decides on the uncapped box too.
  TestEngine e;
  // Cells at 0 and 99 span exactly 100 each way. The later cell at x = 100 widens the box to 101
  // columns and tips both answers.
  life_set(e.get(), 0, 0, 1);
  life_set(e.get(), 99, 99, 1);
  EXPECT_TRUE(Parsed(document_of(e.get())).boolean("v2_compatible"));
  EXPECT_TRUE(life_document_shareable(e.get())) << "the dense window is 160 wide";
  life_set(e.get(), 100, 0, 1);
  EXPECT_FALSE(Parsed(document_of(e.get())).boolean("v2_compatible"));
  EXPECT_FALSE(life_document_shareable(e.get()));
  // A generation zero beyond the box of the live cells widens it: a block that stays and a
  // lone cell 150 columns away that dies in the first step.
  TestEngine zero;
  for (auto [x, y] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}, {150, 0}})
    life_set(zero.get(), x, y, 1);
  // Remembering has to come before the step, so that generation zero still holds the lone cell at
  // x = 150.
  life_remember(zero.get());
  life_step(zero.get());
  // Makes sure the lone cell really died. The live box is now 2 by 2 and would pass alone; only
  // the 151 columns of generation zero make the document incompatible.
  ASSERT_EQ(life_population(zero.get()), 4u);
  EXPECT_FALSE(Parsed(document_of(zero.get())).boolean("v2_compatible"));
  EXPECT_FALSE(life_document_shareable(zero.get()));
}

TEST(DocumentWriter, GenerationZeroMembersKeepTheCellsBeforeTheSteps) {
  TestEngine e;
  life_set(e.get(), 0, 0, 1);  // a horizontal blinker; one step turns it upright
  life_set(e.get(), 1, 0, 1);
  life_set(e.get(), 2, 0, 1);
  life_remember(e.get());
  {
    // Before any step both pairs of members describe the same cells. The block ends this
    // document's life before the engine is stepped and written again.
    Parsed doc(document_of(e.get()));
    EXPECT_EQ(doc.text("live_cells"), doc.text("generation_zero_cells"));
    EXPECT_EQ(doc.text("grid"), doc.text("generation_zero_grid"));
  }
  life_step(e.get());
  Parsed doc(document_of(e.get()));
  EXPECT_EQ(doc.integer("generation"), 1);
  EXPECT_EQ(doc.text("live_cells"), "[[1,-1],[1,0],[1,1]]");
  EXPECT_EQ(doc.text("generation_zero_cells"), "[[0,0],[1,0],[2,0]]");
  // The window covers both sets, including generation-zero cells that have died.
  EXPECT_EQ(doc.integer("cols"), 5);
  EXPECT_EQ(doc.integer("rows"), 5);
  // The origin combines both sets: x = 0 comes from generation zero and y = -1 from the upright
  // blinker. The old cell (0, 0) thus lands in row 1, column 0, and the new cell (1, -1) in row 0,
  // column 1.
  EXPECT_EQ(doc.cell("generation_zero_grid", 1, 0), 1);
  EXPECT_EQ(doc.cell("grid", 1, 0), 0);
  EXPECT_EQ(doc.cell("grid", 0, 1), 1);
  EXPECT_EQ(doc.text("population_history"), "[3,3]");
  // Earlier generations of a vast canvas counted beyond 32 bits keep their counts.
  e->population_history[0] = uint64_t{1} << 40;
  // 2^40 is 1099511627776, which a 32-bit count would lose. The last entry stays 3, the current
  // population.
  EXPECT_EQ(Parsed(document_of(e.get())).text("population_history"), "[1099511627776,3]");
}

// The grid member shows exactly the cells of the point list, placed by the window's origin
// (the smallest column and row of both lists).
void expect_grid_shows_list(const Parsed &doc, const char *grid, const char *list) {
  // Both lists feed the origin whichever grid is being checked, because the two grids share one
  // window. An empty list simply contributes nothing.
  int64_t x0 = INT64_MAX, y0 = INT64_MAX;
  for (const char *key : {"live_cells", "generation_zero_cells"}) {
    JsonArray *points = doc.array(key);
    for (guint i = 0; i < json_array_get_length(points); i++) {
      JsonArray *pair = json_array_get_array_element(points, i);
      x0 = std::min(x0, json_array_get_int_element(pair, 0));
      y0 = std::min(y0, json_array_get_int_element(pair, 1));
    }
  }
  JsonArray *points = doc.array(list);
  // A failing ASSERT leaves only this helper; the calling test carries on with its next check.
  ASSERT_EQ(int64_t(json_array_get_length(doc.array(grid))), doc.integer("rows")) << grid;
  // The sum of the grid has to equal the length of the list, and each listed point has to be 1.
  // Together these rule out stray cells as well as missing ones; either check alone would let one
  // kind through.
  int64_t ones = 0;
  for (int r = 0; r < doc.integer("rows"); r++) {
    ASSERT_EQ(int64_t(json_array_get_length(json_array_get_array_element(doc.array(grid), r))),
              doc.integer("cols"))
        << grid;
    for (int c = 0; c < doc.integer("cols"); c++)
      ones += doc.cell(grid, r, c);
  }
  EXPECT_EQ(ones, int64_t(json_array_get_length(points))) << grid;
  for (guint i = 0; i < json_array_get_length(points); i++) {
    JsonArray *pair = json_array_get_array_element(points, i);
    // Element 1 of a pair is y and selects the row; element 0 is x and selects the column.
    EXPECT_EQ(doc.cell(grid, int(json_array_get_int_element(pair, 1) - y0),
                       int(json_array_get_int_element(pair, 0) - x0)),
              1);
  }
}

// Documents during playback share their generation-zero members; they must still follow the
// generation-zero cells of the engine written and the window, which moves with the live cells.
TEST(DocumentWriter, GenerationZeroMembersFollowTheirCellsAndTheMovingWindow) {
  // Two engines are needed so that documents of different canvases can alternate. Shared members
  // carried over from the wrong engine would then show up as foreign cells.
  TestEngine glider, blinker;
  const char *rows[] = {"OOO", "O..", ".O."};  // flies up and to the left
  life_stamp(glider.get(), rows, 3, 0, 0, true);
  life_remember(glider.get());
  const char *line[] = {"OOO"};
  life_stamp(blinker.get(), line, 1, 50, 50, true);
  life_remember(blinker.get());
  // One step turns the blinker upright, so its live cells no longer equal its generation zero and
  // a mix-up of the two would be noticed.
  life_step(blinker.get());
  // Taken from live_cells before the first step, as a reference that does not depend on the
  // generation-zero member under test.
  const std::string glider_zero = Parsed(document_of(glider.get())).text("live_cells");
  // A glider moves one cell diagonally every four generations, so 16 of them shift it by four
  // cells each way. The window origin moves with it while the generation-zero cells stay put, and
  // their place in the grid has to change accordingly.
  for (int generation = 1; generation <= 16; generation++) {
    SCOPED_TRACE(generation);
    life_step(glider.get());
    Parsed doc(document_of(glider.get()));
    EXPECT_EQ(doc.text("generation_zero_cells"), glider_zero);
    expect_grid_shows_list(doc, "generation_zero_grid", "generation_zero_cells");
    expect_grid_shows_list(doc, "grid", "live_cells");
    // At generations 5, 10 and 15 the other canvas is written in between, and the glider's next
    // document must still come out right. The stamp at x = 50 covers 49 to 51, as the list shows.
    if (generation % 5 == 0) {
      Parsed other(document_of(blinker.get()));
      EXPECT_EQ(other.text("generation_zero_cells"), "[[49,50],[50,50],[51,50]]");
      expect_grid_shows_list(other, "generation_zero_grid", "generation_zero_cells");
    }
  }
}

TEST(DocumentWriter, HistoryEndsWithTheCurrentPopulation) {
  TestEngine e;
  life_set(e.get(), 4, 4, 1);  // painted without a history entry of its own
  Parsed doc(document_of(e.get()));
  // The initial entry 0 is replaced by the present count and not followed by it: the result is
  // [1], not [0,1].
  EXPECT_EQ(doc.text("population_history"), "[1]");
}

TEST(DocumentWriter, SpeedAndNameSurviveAnyLocale) {
  TestEngine e;
  e->speed = 2.5;
  strcpy(e->name, "Blüte \"quoted\"");
  const std::string text = document_of(e.get());
  // A locale with a decimal comma would turn this into 2,5 and break the JSON. The value 2.5 is
  // exact in binary, so the comparison after parsing can be exact too.
  EXPECT_NE(text.find("\"speed\" : 2.5,"), std::string::npos) << text.substr(0, 400);
  Parsed doc(text);
  EXPECT_EQ(json_object_get_double_member(doc.root, "speed"), 2.5);
  EXPECT_STREQ(json_object_get_string_member(doc.root, "name"), "Blüte \"quoted\"");
}

// A Duration of 0 is written as the fastest speed a document holds, which readers that know no
// more play, and a member that says as fast as possible; every other speed is written as before.
TEST(DocumentWriter, AsFastAsPossibleSurvivesASaveAndOtherSpeedsKeepTheirDocument) {
  for (const double speed : {kAsFastAsPossible, kMaxDocumentSpeed, 2.0}) {
    SCOPED_TRACE(speed);
    TestEngine e;
    e->speed = speed;
    const std::string text = document_of(e.get());
    Parsed doc(text);
    const bool fast = speed == kAsFastAsPossible;
    EXPECT_EQ(json_object_get_double_member(doc.root, "speed"), fast ? 60.0 : speed);
    EXPECT_EQ(json_object_has_member(doc.root, "as_fast_as_possible"), fast);
    if (fast) {
      EXPECT_TRUE(json_object_get_boolean_member(doc.root, "as_fast_as_possible"));
    }
    EXPECT_EQ(json_object_get_size(doc.root), fast ? 19u : 18u);
    TestEngine loaded;
    ASSERT_TRUE(life_load_json(loaded.get(), text.c_str(), nullptr));
    EXPECT_EQ(loaded->speed, speed);
    EXPECT_EQ(document_of(loaded.get()), text);
  }
}

TEST(LifeWrite, WritesTheDocumentAndLeavesNoTemporaryFile) {
  TempDir dir;
  TestEngine e;
  life_set(e.get(), 3, 3, 1);
  const std::string path = dir.file("canvas.life.json");
  g_autoptr(GError) error = nullptr;
  // The streamed message is evaluated only when the assertion fails, so error may be null on
  // success.
  ASSERT_TRUE(life_write(e.get(), path.c_str(), &error)) << error->message;
  EXPECT_EQ(read_file(path), document_of(e.get()));
  EXPECT_FALSE(g_file_test((path + ".tmp").c_str(), G_FILE_TEST_EXISTS));
}

TEST(LifeWrite, FailedRenameReportsAndLeavesTheTargetUntouched) {
  TempDir dir;
  TestEngine e;
  // A non-empty folder at the target cannot be replaced by a file.
  const std::string path = dir.file("canvas.life.json");
  ASSERT_EQ(g_mkdir(path.c_str(), 0700), 0);
  const std::string inside = path + "/keep";
  ASSERT_TRUE(g_file_set_contents(inside.c_str(), "old", -1, nullptr));
  g_autoptr(GError) error = nullptr;
  EXPECT_FALSE(life_write(e.get(), path.c_str(), &error));
  ASSERT_NE(error, nullptr);
  EXPECT_STREQ(error->message, "Could not finish saving the canvas.");
  EXPECT_EQ(read_file(inside), "old");
  // Comparing the whole folder listing catches a leftover under any name, not just one ending in
  // .tmp.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"canvas.life.json"})
      << "no temporary file is left behind";
}

// The message says why, not which temporary file (which no longer exists) was involved.
TEST(LifeWrite, FailedTemporaryWriteReportsTheCause) {
  TempDir dir;
  TestEngine e;
  // The folder "missing" is never created, so the write already fails at the temporary file, with
  // ENOENT.
  const std::string path = dir.file("missing/canvas.life.json");
  g_autoptr(GError) error = nullptr;
  EXPECT_FALSE(life_write(e.get(), path.c_str(), &error));
  ASSERT_NE(error, nullptr);
  // The system's own words for the cause, in the user's language.
  EXPECT_EQ(error->message, std::string(g_strerror(ENOENT)) + ".");
}

// A document that the reader would refuse must not be saved over a good file.
TEST(LifeWrite, RefusesCanvasesItsReaderWouldRejectAndKeepsTheOldFile) {
  struct Case {
    const char *what;
    void (*paint)(LifeEngine *);
    const char *message;
  };
  static constexpr char kSpeed[] =
      "The canvas speed must lie between 0.1 and 60 generations per second to be saved.";
  static constexpr char kRule[] = "The canvas rule is out of range and cannot be saved.";
  const Case cases[] = {
      {"the generation limit", [](LifeEngine *e) { e->generation = 9223372036854775807u; },
       "The canvas has reached the generation limit and cannot be saved."},
      {"speed 0.05", [](LifeEngine *e) { e->speed = 0.05; }, kSpeed},
      {"speed 60.5", [](LifeEngine *e) { e->speed = 60.5; }, kSpeed},
      {"speed 0", [](LifeEngine *e) { e->speed = 0; }, kSpeed},
      {"speed NaN", [](LifeEngine *e) { e->speed = std::nan(""); }, kSpeed},
      {"speed minus infinite", [](LifeEngine *e) { e->speed = -HUGE_VAL; }, kSpeed},
      {"survival min above max",
       [](LifeEngine *e) {
         e->survival_min = 4;
         e->survival_max = 3;
       },
       kRule},
      {"survival min -1", [](LifeEngine *e) { e->survival_min = -1; }, kRule},
      {"survival max 9", [](LifeEngine *e) { e->survival_max = 9; }, kRule},
      {"birth 9", [](LifeEngine *e) { e->birth_count = 9; }, kRule},
      {"birth -1", [](LifeEngine *e) { e->birth_count = -1; }, kRule},
      {"birth 0 on the infinite canvas", [](LifeEngine *e) { e->birth_count = 0; }, kRule},
      {"a name that is not UTF-8", [](LifeEngine *e) { strcpy(e->name, "Bl\xfc te"); },
       "The canvas name is not valid UTF-8 text and cannot be saved."},
      {"a name cut inside a character", [](LifeEngine *e) { strcpy(e->name, "Bl\xc3"); },
       "The canvas name is not valid UTF-8 text and cannot be saved."},
      {"a name without its terminating NUL",
       [](LifeEngine *e) { memset(e->name, 'a', sizeof e->name); },
       "The canvas name is not valid UTF-8 text and cannot be saved."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir.file("canvas.life.json");
    ASSERT_TRUE(g_file_set_contents(path.c_str(), "old", -1, nullptr));
    TestEngine e;
    c.paint(e.get());
    g_autoptr(GError) error = nullptr;
    EXPECT_FALSE(life_write(e.get(), path.c_str(), &error));
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, c.message);
    EXPECT_EQ(read_file(path), "old");
    EXPECT_FALSE(g_file_test((path + ".tmp").c_str(), G_FILE_TEST_EXISTS));
  }
}

// The limits themselves are saved, and what is saved loads.
TEST(LifeWrite, CanvasesAtEveryLimitAreWrittenAndReadBack) {
  struct Case {
    const char *what;
    void (*paint)(LifeEngine *);
  };
  const Case cases[] = {
      // After a step from an empty canvas the generation-zero list is empty, which keeps the
      // document under 16 MB.
      {"a million live cells",
       [](LifeEngine *e) {
         life_step(e);
         // Fills a solid 1000 by 1000 block row by row; i = 1234, for example, becomes the cell
         // (234, 1).
         for (int32_t i = 0; i < 1'000'000; i++)
           life_set(e, i % 1000, i / 1000, 1);
       }},
      {"cells a billion from the origin",
       [](LifeEngine *e) {
         life_set(e, 1'000'000'000, -1'000'000'000, 1);
         life_set(e, -1'000'000'000, 1'000'000'000, 1);
       }},
      {"the last generation", [](LifeEngine *e) { e->generation = 9223372036854775806u; }},
      {"speed 0.1", [](LifeEngine *e) { e->speed = 0.1; }},
      {"speed 60", [](LifeEngine *e) { e->speed = 60; }},
      {"the widest rule on a chart",
       [](LifeEngine *e) {
         // The chart is required, since birth count 0 cannot be saved on the infinite canvas. A
         // failed ASSERT returns from the lambda only.
         ASSERT_EQ(life_borders(e, 1, 20, 20), 1);
         e->survival_min = 0;
         e->survival_max = 8;
         e->birth_count = 0;
       }},
      {"a name of 255 bytes", [](LifeEngine *e) { memset(e->name, 'a', kNameCapacity - 1); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir.file("canvas.life.json");
    TestEngine e;
    c.paint(e.get());
    g_autoptr(GError) error = nullptr;
    ASSERT_TRUE(life_write(e.get(), path.c_str(), &error)) << error->message;
    const std::string text = read_file(path);
    TestEngine loaded;
    // The same error variable can be passed again because a successful write leaves it null.
    ASSERT_TRUE(life_load_json(loaded.get(), text.c_str(), &error)) << error->message;
    // Writing the loaded canvas again has to reproduce the file byte for byte, which covers every
    // member at once.
    EXPECT_EQ(document_of(loaded.get()), text);
  }
}

// A full 512 × 512 chart is about 22 MB pretty-printed, beyond what the reader accepts.
TEST(LifeWrite, FullLargestChartIsWrittenCompactAndReadsBack) {
  TempDir dir;
  TestEngine e;
  ASSERT_TRUE(life_borders(e.get(), 1, kMaxChartSide, kMaxChartSide));
  // No step follows, so generation zero is just as full as the canvas. Both grids and both point
  // lists are at their largest, which is the worst case for the size limit.
  for (int32_t y = 0; y < kMaxChartSide; y++) {
    for (int32_t x = 0; x < kMaxChartSide; x++)
      life_set(e.get(), x, y, 1);
  }
  const std::string path = dir.file("full.life.json");
  g_autoptr(GError) error = nullptr;
  ASSERT_TRUE(life_write(e.get(), path.c_str(), &error)) << error->message;
  const std::string text = read_file(path);
  EXPECT_LE(text.size(), kMaxDocumentBytes);
  // A pretty-printed document contains line breaks, so their absence shows that the compact form
  // was chosen.
  EXPECT_EQ(text.find('\n'), std::string::npos);

  TestEngine loaded;
  ASSERT_TRUE(life_load_json(loaded.get(), text.c_str(), &error)) << error->message;
  EXPECT_EQ(life_population(loaded.get()), kMaxChartSide * kMaxChartSide);
  EXPECT_EQ(document_of(loaded.get()), text);
}

// With "history_generations" present (every point a jump apart) the history weighs twice as
// much, and the writer's choice of form must count it: a canvas whose pretty text lands exactly
// at the reader's limit, and one byte over it, is written within the limit either way and
// reads back with its history.
TEST(LifeWrite, PrettyTextAtTheLimitWithHistoryGenerations) {
  TestEngine e;
  life_set(e.get(), 1, 1, 1);
  life_set(e.get(), 2, 1, 1);
  life_set(e.get(), 1, 2, 1);
  life_set(e.get(), 2, 2, 1);
  e->name[0] = '\0';  // the name is what tunes the length to the byte
  // Generations of 19 digits, as long as a number of the history gets.
  e->generation = 1'000'000'000'000'000'000;
  AdvanceControl tiles;
  tiles.store = AdvanceStore::kTiles;
  for (int i = 0; i < kHistoryCapacity; ++i)
    ASSERT_TRUE(life_advance(e.get(), 1'000'003, tiles).done());
  ASSERT_EQ(life_history_generations(e.get()).size(), size_t(kHistoryCapacity));

  // Points of equal width far from the window, so that each adds the same bytes.
  int32_t points = 0;
  auto add_points = [&](int32_t until) {
    for (; points < until; ++points)
      life_set(e.get(), 100'000'000 + 2 * points, 100'000'000, 1);
  };
  auto pretty_length = [&] {
    g_autofree char *text = life_json(e.get());
    EXPECT_NE(strchr(text, '\n'), nullptr) << "pretty while calibrating";
    return int64_t(strlen(text));
  };
  add_points(1000);
  const int64_t at_1000 = pretty_length();
  add_points(3000);
  const int64_t per_point = (pretty_length() - at_1000) / 2000;
  const int64_t base = at_1000 - 1000 * per_point;
  add_points(6000);
  ASSERT_EQ(pretty_length(), base + 6000 * per_point) << "each point adds the same bytes";
  const int32_t at_limit = int32_t((int64_t(kMaxDocumentBytes) - base) / per_point);
  add_points(at_limit);
  const int64_t short_by = int64_t(kMaxDocumentBytes) - (base + at_limit * per_point);
  ASSERT_LT(short_by, per_point);
  std::string name(size_t(short_by), 'n');

  for (const int64_t over : {0, 1}) {
    SCOPED_TRACE(over ? "pretty text one byte over the limit" : "pretty text at the limit");
    const std::string named = name + std::string(size_t(over), 'n');
    g_strlcpy(e->name, named.c_str(), kNameCapacity);
    g_autoptr(GError) error = nullptr;
    gsize length = 0;
    g_autofree char *text = life_document_text(e.get(), &length, &error);
    ASSERT_NE(text, nullptr) << error->message;
    EXPECT_LE(length, kMaxDocumentBytes);
    TestEngine loaded;
    ASSERT_TRUE(life_load_json(loaded.get(), text, &error)) << error->message;
    EXPECT_EQ(life_history_generations(loaded.get()), life_history_generations(e.get()));
    EXPECT_EQ(life_population(loaded.get()), life_population(e.get()));
  }
}
