// The strict canvas document reader: a table of small documents with the message each gets or
// the canvas it loads, and the all-or-nothing rule for every refusal.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "storage_error.h"
#include "storage_test_util.h"

namespace {

// A 4 × 4 glider with nothing but the required members: a finite chart by default.
constexpr char kBase[] = R"({"rows":4,"cols":4,"grid":[[0,1,0,0],[0,0,1,0],[1,1,1,0],[0,0,0,0]]})";

// kBase with members replaced or added (values as JSON text) and members removed.
std::string doc(std::initializer_list<std::pair<const char *, std::string>> set,
                std::initializer_list<const char *> remove = {}) {
  g_autoptr(JsonParser) parser = json_parser_new();
  EXPECT_TRUE(json_parser_load_from_data(parser, kBase, -1, nullptr));
  JsonObject *root = json_node_get_object(json_parser_get_root(parser));
  for (const auto &[key, value] : set) {
    g_autoptr(GError) error = nullptr;
    JsonNode *node = json_from_string(value.c_str(), &error);
    EXPECT_EQ(error, nullptr) << value;
    json_object_set_member(root, key, node);
  }
  for (const char *key : remove)
    json_object_remove_member(root, key);
  g_autofree char *text = json_to_string(json_parser_get_root(parser), FALSE);
  return text;
}

// kBase with raw text spliced in before its closing brace, for literals json-glib would not
// keep as written.
std::string raw(const std::string &members) {
  std::string text = kBase;
  text.insert(text.size() - 1, "," + members);
  return text;
}

std::string repeat(const std::string &piece, int n) {
  std::string out;
  for (int i = 0; i < n; i++)
    out += piece;
  return out;
}

// The live cells as "x,y x,y ...", row by row.
std::string live_cells_of(const LifeEngine *e) {
  std::string out;
  for (int32_t y = 0; y < e->rows; y++) {
    for (int32_t x = 0; x < e->cols; x++) {
      if (life_alive(e, x, y))
        out += (out.empty() ? "" : " ") + std::to_string(x) + "," + std::to_string(y);
    }
  }
  return out;
}

std::string history_of(const LifeEngine *e) {
  std::string out;
  for (int i = 0; i < e->history_count; i++) {
    out += (i ? "," : "") + std::to_string(e->population_history[size_t(i)]);
  }
  return out;
}

// A canvas with cells, a name, settings and undo and redo entries, built the same way each time.
void prepare(LifeEngine *e) {
  life_set(e, 1, 1, 1);
  life_set(e, 2, 1, 1);
  life_set(e, 3, 1, 1);
  life_remember(e);
  life_step(e);
  life_checkpoint(e);
  life_set(e, -40, 7, 1);
  life_step(e);
  life_undo(e);
  life_select(e, 2, 1);
  strcpy(e->name, "Before");
  e->speed = 7.5;
  e->cursor_x = 3;
}

void expect_same(LifeEngine *a, LifeEngine *b) {
  EXPECT_EQ(document_of(a), document_of(b));
  EXPECT_EQ(a->undo_count, b->undo_count);
  EXPECT_EQ(a->redo_count, b->redo_count);
  EXPECT_EQ(a->cursor_x, b->cursor_x);
  EXPECT_EQ(a->selected, b->selected);
  life_undo(a);
  life_undo(b);
  EXPECT_EQ(document_of(a), document_of(b));
}

// The reader's messages, written out so that a changed text fails here.
constexpr char kDimensions[] = "Canvas dimensions are too large. Import a smaller canvas.";
constexpr char kInvalid[] = "Invalid canvas dimensions, rules or cell data.";
constexpr char kNotJson[] = "The file is not valid JSON: ";  // followed by why and where

struct Case {
  std::string what;
  std::string text;
  const char *message;                      // nullptr when the document loads
  std::function<void(LifeEngine *)> check;  // the loaded canvas
};

std::vector<Case> cases() {
  const std::string big_name(300, 'n');
  std::string history3000 = "[";
  for (int i = 0; i < 3000; i++)
    history3000 += (i ? "," : "") + std::to_string(i);
  history3000 += "]";
  std::string history_negative = "[";
  for (int i = 0; i < 3000; i++)
    history_negative += (i ? "," : "") + std::to_string(i == 2500 ? -1 : i);
  history_negative += "]";

  return {
      {"minimal document", kBase, nullptr,
       [](LifeEngine *e) {
         EXPECT_EQ(e->borders, 1);
         EXPECT_EQ(e->wrap, 1);
         EXPECT_EQ(e->cols, 4);
         EXPECT_EQ(e->rows, 4);
         EXPECT_EQ(life_population(e), 5);
         for (auto [x, y] : {std::pair{1, 0}, {2, 1}, {0, 2}, {1, 2}, {2, 2}}) {
           EXPECT_EQ(life_alive(e, x, y), 1) << x << "," << y;
         }
         EXPECT_STREQ(e->name, "Imported canvas");
         EXPECT_EQ(e->speed, 2.0);
         EXPECT_EQ(e->generation, 0u);
         EXPECT_EQ(e->survival_min, 2);
         EXPECT_EQ(e->survival_max, 3);
         EXPECT_EQ(e->birth_count, 3);
         EXPECT_EQ(e->cursor_x, 2);
         EXPECT_EQ(e->cursor_y, 2);
         EXPECT_EQ(e->undo_count, 0);
         EXPECT_EQ(e->redo_count, 0);
         EXPECT_EQ(e->equilibrium, 0);
         EXPECT_EQ(life_selection(e).used, 0u);
         EXPECT_EQ(history_of(e), "5");
         // A generation zero is saved even at generation 0, so Reset Gen 0 works.
         EXPECT_EQ(e->generation_zero.grid, e->grid);
         life_set(e, 3, 3, 1);
         life_restart(e);
         EXPECT_EQ(life_alive(e, 3, 3), 0);
       }},

      // Dimensions.
      {"rows 3", doc({{"rows", "3"}}), kDimensions, nullptr},
      {"rows 513", doc({{"rows", "513"}}), kDimensions, nullptr},
      {"rows 10.0", doc({{"rows", "10.0"}}), kDimensions, nullptr},
      {"rows 1e1", raw(R"("rows":1e1)"), kDimensions, nullptr},
      {"rows as text", doc({{"rows", "\"10\""}}), kDimensions, nullptr},
      {"rows null", doc({{"rows", "null"}}), kDimensions, nullptr},
      {"missing cols", doc({}, {"cols"}), kDimensions, nullptr},
      {"missing rows", doc({}, {"rows"}), kDimensions, nullptr},
      {"cols 513 before a bad grid", doc({{"cols", "513"}, {"grid", "5"}}), kDimensions, nullptr},
      {"native_cols 3", doc({{"native_cols", "3"}}), kDimensions, nullptr},
      {"native_rows 513", doc({{"native_rows", "513"}}), kDimensions, nullptr},
      {"native_rows true", doc({{"native_rows", "true"}}), kDimensions, nullptr},
      // json-glib would wrap this literal to 4.
      {"rows wrapping past 64 bits", raw(R"("rows":-18446744073709551612)"), kDimensions, nullptr},
      {"native size larger than the grid on the infinite canvas",
       doc({{"native_cols", "20"}, {"native_rows", "10"}, {"borders", "false"}}), nullptr,
       [](LifeEngine *e) {
         EXPECT_EQ(e->cols, 20);
         EXPECT_EQ(e->rows, 10);
         EXPECT_EQ(e->grid.size(), 200u);
         EXPECT_EQ(e->cursor_x, 10);
         EXPECT_EQ(e->cursor_y, 5);
         EXPECT_EQ(life_population(e), 5);
       }},
      {"grid larger than a finite chart drops the cells beyond it",
       doc({{"rows", "5"},
            {"cols", "5"},
            {"native_rows", "4"},
            {"native_cols", "4"},
            {"grid", "[[0,0,0,0,0],[0,1,0,0,0],[0,0,0,0,0],[0,0,0,0,0],[0,0,0,0,1]]"}}),
       nullptr, [](LifeEngine *e) { EXPECT_EQ(life_population(e), 1); }},
      {"grid beyond the window on the infinite canvas goes to the map",
       doc({{"rows", "5"},
            {"cols", "5"},
            {"native_rows", "4"},
            {"native_cols", "4"},
            {"borders", "false"},
            {"grid", "[[0,0,0,0,0],[0,1,0,0,0],[0,0,0,0,0],[0,0,0,0,0],[0,0,0,0,1]]"}}),
       nullptr,
       [](LifeEngine *e) {
         EXPECT_EQ(life_population(e), 2);
         EXPECT_EQ(life_alive(e, 4, 4), 1);
       }},

      // Grids.
      {"grid missing", doc({}, {"grid"}), kInvalid, nullptr},
      {"grid row one too long", doc({{"grid", "[[0,1,0,0,0],[0,0,1,0],[1,1,1,0],[0,0,0,0]]"}}),
       kInvalid, nullptr},
      {"grid one row short", doc({{"grid", "[[0,1,0,0],[0,0,1,0],[1,1,1,0]]"}}), kInvalid, nullptr},
      {"grid value 2", doc({{"grid", "[[0,2,0,0],[0,0,1,0],[1,1,1,0],[0,0,0,0]]"}}), kInvalid,
       nullptr},
      {"grid value 1.0", doc({{"grid", "[[0,1.0,0,0],[0,0,1,0],[1,1,1,0],[0,0,0,0]]"}}), kInvalid,
       nullptr},
      {"grid value true", doc({{"grid", "[[0,true,0,0],[0,0,1,0],[1,1,1,0],[0,0,0,0]]"}}), kInvalid,
       nullptr},
      {"grid row not an array", doc({{"grid", "[[0,1,0,0],5,[1,1,1,0],[0,0,0,0]]"}}), kInvalid,
       nullptr},
      {"grid an object", doc({{"grid", "{}"}}), kInvalid, nullptr},
      {"generation_zero_grid of another shape", doc({{"generation_zero_grid", "[[0]]"}}), kInvalid,
       nullptr},
      {"generation_zero_grid gives the generation-zero cells",
       doc({{"generation", "3"},
            {"generation_zero_grid", "[[1,0,0,0],[0,0,0,0],[0,0,0,0],[0,0,0,1]]"}}),
       nullptr,
       [](LifeEngine *e) {
         EXPECT_EQ(e->generation, 3u);
         life_restart(e);
         EXPECT_EQ(life_population(e), 2);
         EXPECT_EQ(life_alive(e, 3, 3), 1);
       }},

      // Generation and speed.
      {"generation -1", doc({{"generation", "-1"}}), kInvalid, nullptr},
      {"generation 1.5", doc({{"generation", "1.5"}}), kInvalid, nullptr},
      {"generation int64 max", raw(R"("generation":9223372036854775807)"), kInvalid, nullptr},
      {"generation wrapping to 1", raw(R"("generation":-18446744073709551615)"), kInvalid, nullptr},
      {"generation one below int64 max", raw(R"("generation":9223372036854775806)"), nullptr,
       [](LifeEngine *e) { EXPECT_EQ(e->generation, 9223372036854775806u); }},
      {"speed integer form", doc({{"speed", "2"}}), nullptr,
       [](LifeEngine *e) { EXPECT_EQ(e->speed, 2.0); }},
      {"speed 0.1", doc({{"speed", "0.1"}}), nullptr,
       [](LifeEngine *e) { EXPECT_EQ(e->speed, 0.1); }},
      {"speed 60", doc({{"speed", "60"}}), nullptr,
       [](LifeEngine *e) { EXPECT_EQ(e->speed, 60.0); }},
      {"speed 0.05", doc({{"speed", "0.05"}}), kInvalid, nullptr},
      {"as fast as possible", doc({{"speed", "60"}, {"as_fast_as_possible", "true"}}), nullptr,
       [](LifeEngine *e) { EXPECT_EQ(e->speed, kAsFastAsPossible); }},
      {"as fast as possible without a speed", doc({{"as_fast_as_possible", "true"}}), nullptr,
       [](LifeEngine *e) { EXPECT_EQ(e->speed, kAsFastAsPossible); }},
      {"not as fast as possible", doc({{"speed", "0.5"}, {"as_fast_as_possible", "false"}}),
       nullptr, [](LifeEngine *e) { EXPECT_EQ(e->speed, 0.5); }},
      {"as_fast_as_possible as text", doc({{"as_fast_as_possible", "\"true\""}}), kInvalid,
       nullptr},
      {"as_fast_as_possible 1", doc({{"as_fast_as_possible", "1"}}), kInvalid, nullptr},
      {"as_fast_as_possible beside a refused speed",
       doc({{"speed", "61"}, {"as_fast_as_possible", "true"}}), kInvalid, nullptr},
      {"speed 61", doc({{"speed", "61"}}), kInvalid, nullptr},
      {"speed as text", doc({{"speed", "\"2\""}}), kInvalid, nullptr},
      {"speed infinite", raw(R"("speed":1e999)"), kInvalid, nullptr},
      {"speed a huge integer", raw(R"("speed":99999999999999999999)"), kInvalid, nullptr},

      // Flags and rules.
      {"borders as text", doc({{"borders", "\"true\""}}), kInvalid, nullptr},
      {"wrap as a number", doc({{"wrap", "1"}}), kInvalid, nullptr},
      {"infinite canvas without wrap", doc({{"borders", "false"}, {"wrap", "false"}}), nullptr,
       [](LifeEngine *e) {
         EXPECT_EQ(e->borders, 0);
         EXPECT_EQ(e->wrap, 0);
       }},
      {"rules not an object", doc({{"rules", "[2,3,3]"}}), kInvalid, nullptr},
      {"survival min above max", doc({{"rules", R"({"survival_min":4,"survival_max":3})"}}),
       kInvalid, nullptr},
      {"survival max 9", doc({{"rules", R"({"survival_max":9})"}}), kInvalid, nullptr},
      {"survival min -1", doc({{"rules", R"({"survival_min":-1})"}}), kInvalid, nullptr},
      {"birth 9", doc({{"rules", R"({"birth_count":9})"}}), kInvalid, nullptr},
      {"birth 1.0", doc({{"rules", R"({"birth_count":1.0})"}}), kInvalid, nullptr},
      {"birth 0 on the infinite canvas",
       doc({{"rules", R"({"birth_count":0})"}, {"borders", "false"}}), kInvalid, nullptr},
      {"birth 0 on a finite chart", doc({{"rules", R"({"birth_count":0,"survival_min":0})"}}),
       nullptr,
       [](LifeEngine *e) {
         EXPECT_EQ(e->birth_count, 0);
         EXPECT_EQ(e->survival_min, 0);
         EXPECT_EQ(e->survival_max, 3);
       }},
      {"a rule in notation stands instead of the counts",
       doc({{"rules",
             R"({"survival_min":9,"survival_max":9,"birth_count":9,"notation":"B36/S23"})"},
            {"borders", "false"}}),
       nullptr,
       [](LifeEngine *e) {
         EXPECT_EQ(life_rule_notation(life_rule(e)), "B36/S23");
         EXPECT_EQ(e->birth_count, kNoClassicRule);
       }},
      {"a notation the counts express gives the counts",
       doc({{"rules", R"({"survival_min":1,"notation":"b3s23"})"}}), nullptr,
       [](LifeEngine *e) {
         EXPECT_EQ(e->survival_min, 2);
         EXPECT_EQ(e->survival_max, 3);
         EXPECT_EQ(e->birth_count, 3);
       }},
      {"an isotropic rule in notation", doc({{"rules", R"({"notation":"B37/S2-i34q"})"}}), nullptr,
       [](LifeEngine *e) { EXPECT_EQ(life_rule_notation(life_rule(e)), "B37/S2-i34q"); }},
      {"a notation that is no rule", doc({{"rules", R"({"notation":"B3/S23V"})"}}), kInvalid,
       nullptr},
      {"a Generations rule in notation", doc({{"rules", R"({"notation":"23/3/3"})"}}), kInvalid,
       nullptr},
      {"a notation that is not text", doc({{"rules", R"({"notation":323})"}}), kInvalid, nullptr},
      {"a null notation", doc({{"rules", R"({"notation":null})"}}), kInvalid, nullptr},
      {"birth at zero in notation on the infinite canvas",
       doc({{"rules", R"({"notation":"B03/S23"})"}, {"borders", "false"}}), kInvalid, nullptr},
      {"birth at zero in notation on a finite chart", doc({{"rules", R"({"notation":"B03/S23"})"}}),
       nullptr, [](LifeEngine *e) { EXPECT_EQ(life_rule_notation(life_rule(e)), "B03/S23"); }},
      {"an earlier reader's view of a notation document: the counts alone are refused",
       doc({{"rules", R"({"survival_min":9,"survival_max":9,"birth_count":9})"}}), kInvalid,
       nullptr},

      // Point lists.
      {"live_cells replace the grid's cells",
       doc({{"borders", "false"}, {"live_cells", "[[-1000000000,5],[1000000000,-1000000000]]"}}),
       nullptr,
       [](LifeEngine *e) {
         EXPECT_EQ(life_population(e), 2);
         EXPECT_EQ(life_alive(e, -1000000000, 5), 1);
         EXPECT_EQ(life_alive(e, 1, 0), 0);
         // Without generation_zero_cells the generation-zero cells come from the grid.
         EXPECT_EQ(e->generation_zero.grid[1], 1);
       }},
      {"live_cells x one beyond a billion", doc({{"live_cells", "[[1000000001,0]]"}}), kInvalid,
       nullptr},
      {"live_cells y below minus a billion", doc({{"live_cells", "[[0,-1000000001]]"}}), kInvalid,
       nullptr},
      {"live_cells with a single number", doc({{"live_cells", "[[1,1],[1]]"}}), kInvalid, nullptr},
      {"live_cells with a triple", doc({{"live_cells", "[[1,2,3]]"}}), kInvalid, nullptr},
      {"live_cells with a fraction", doc({{"live_cells", "[[1,2.5]]"}}), kInvalid, nullptr},
      {"live_cells not an array", doc({{"live_cells", "{}"}}), kInvalid, nullptr},
      {"live_cells element not an array", doc({{"live_cells", "[5]"}}), kInvalid, nullptr},
      {"generation_zero_cells malformed", doc({{"generation_zero_cells", "[[0,\"0\"]]"}}), kInvalid,
       nullptr},
      {"a million points",
       "{\"rows\":4,\"cols\":4,\"grid\":[[0,0,0,0],[0,0,0,0],[0,0,0,0],[0,0,0,0]],"
       "\"live_cells\":[" +
           repeat("[0,0],", 999'999) + "[3,1]]}",
       nullptr, [](LifeEngine *e) { EXPECT_EQ(live_cells_of(e), "0,0 3,1"); }},
      {"a million points and one",
       "{\"rows\":4,\"cols\":4,\"grid\":[[0,0,0,0],[0,0,0,0],[0,0,0,0],[0,0,0,0]],"
       "\"live_cells\":[" +
           repeat("[0,0],", 1'000'000) + "[0,0]]}",
       kInvalid, nullptr},

      // Name and history.
      {"name a number", doc({{"name", "5"}}), kInvalid, nullptr},
      {"name null", doc({{"name", "null"}}), kInvalid, nullptr},
      {"name of 300 bytes", doc({{"name", "\"" + big_name + "\""}}), nullptr,
       [](LifeEngine *e) { EXPECT_EQ(std::string(e->name), std::string(255, 'n')); }},
      {"name cut between characters", doc({{"name", "\"" + std::string(254, 'a') + "é\""}}),
       nullptr, [](LifeEngine *e) { EXPECT_EQ(std::string(e->name), std::string(254, 'a')); }},
      {"history of 3000 keeps the last 2048", doc({{"population_history", history3000}}), nullptr,
       [](LifeEngine *e) {
         EXPECT_EQ(e->history_count, 2048);
         EXPECT_EQ(e->population_history[0], 952);
         EXPECT_EQ(e->population_history[2046], 2998);
         EXPECT_EQ(e->population_history[2047], 5);
       }},
      {"negative history entry in the part read", doc({{"population_history", history_negative}}),
       nullptr, [](LifeEngine *e) { EXPECT_EQ(history_of(e), "5"); }},
      {"history beyond 32 bits is kept", doc({{"population_history", "[1,2147483648,3]"}}), nullptr,
       [](LifeEngine *e) { EXPECT_EQ(history_of(e), "1,2147483648,5"); }},
      {"history beyond 64 bits", doc({{"population_history", "[1,9223372036854775808,3]"}}),
       nullptr, [](LifeEngine *e) { EXPECT_EQ(history_of(e), "5"); }},
      {"history not an array", doc({{"population_history", "7"}}), nullptr,
       [](LifeEngine *e) { EXPECT_EQ(history_of(e), "5"); }},
      {"history empty", doc({{"population_history", "[]"}}), nullptr,
       [](LifeEngine *e) { EXPECT_EQ(history_of(e), "5"); }},
      {"history ends with the current count", doc({{"population_history", "[9,8,7]"}}), nullptr,
       [](LifeEngine *e) { EXPECT_EQ(history_of(e), "9,8,5"); }},
      {"history counts back one generation an entry from the document's",
       doc({{"population_history", "[9,8,7]"}, {"generation", "40"}}), nullptr,
       [](LifeEngine *e) {
         for (size_t k = 0; k < 3; k++)
           EXPECT_EQ(e->population_history.generation(k), 38 + k) << k;
       }},
      {"history with its generations stored",
       doc({{"population_history", "[9,8,7]"},
            {"history_generations", "[0,1024,2048]"},
            {"generation", "2048"}}),
       nullptr,
       [](LifeEngine *e) {
         for (size_t k = 0; k < 3; k++)
           EXPECT_EQ(e->population_history.generation(k), 1024 * k) << k;
       }},
      {"stored generations falling count one a generation",
       doc({{"population_history", "[9,8,7]"},
            {"history_generations", "[5,3,40]"},
            {"generation", "40"}}),
       nullptr,
       [](LifeEngine *e) {
         for (size_t k = 0; k < 3; k++)
           EXPECT_EQ(e->population_history.generation(k), 38 + k) << k;
       }},
      {"stored generations of another length",
       doc({{"population_history", "[9,8,7]"},
            {"history_generations", "[0,40]"},
            {"generation", "40"}}),
       nullptr, [](LifeEngine *e) { EXPECT_EQ(e->population_history.generation(0), 38u); }},
      {"stored generations ending elsewhere",
       doc({{"population_history", "[9,8,7]"},
            {"history_generations", "[0,1,2]"},
            {"generation", "40"}}),
       nullptr, [](LifeEngine *e) { EXPECT_EQ(e->population_history.generation(0), 38u); }},
      {"stored generations not integers",
       doc({{"population_history", "[9,8,7]"},
            {"history_generations", "[0,\"a\",40]"},
            {"generation", "40"}}),
       nullptr, [](LifeEngine *e) { EXPECT_EQ(e->population_history.generation(0), 38u); }},
      {"history longer than its generations stops at generation 0",
       doc({{"population_history", "[9,8,7,6]"}, {"generation", "1"}}), nullptr,
       [](LifeEngine *e) {
         for (size_t k = 0; k < 4; k++)
           EXPECT_EQ(e->population_history.generation(k), k < 3 ? 0u : 1u) << k;
       }},

      // Whole text.
      {"root an array", "[1,2]", kInvalid, nullptr},
      {"root a number", "4", kInvalid, nullptr},
      {"empty text", "", kInvalid, nullptr},
      {"nested deeper than the parser can take", raw("\"x\":" + repeat("[", 200000)), kInvalid,
       nullptr},
      // The root object is the first level.
      {"nesting of 256 levels", raw("\"x\":" + repeat("[", 255) + repeat("]", 255)), nullptr,
       [](LifeEngine *e) { EXPECT_EQ(life_population(e), 5); }},
      {"nesting of 257 levels", raw("\"x\":" + repeat("[", 256) + repeat("]", 256)), kInvalid,
       nullptr},
      {"missing grid after rows 3: dimensions are checked first", doc({{"rows", "3"}}, {"grid"}),
       kDimensions, nullptr},

      // Text that is not JSON, including what json-glib alone would accept.
      {"truncated",
       "{\"rows\":", "The file is not valid JSON: the text ends before the document does", nullptr},
      {"a second value after the root", std::string(kBase) + R"({"junk":1})",
       "The file is not valid JSON: a second value or other text after the document", nullptr},
      {"a second value after white space", std::string(kBase) + " \n 7",
       "The file is not valid JSON: a second value", nullptr},
      {"hexadecimal integer", raw(R"("speed":0x4)"),
       "The file is not valid JSON: a number not written in decimal", nullptr},
      {"hexadecimal integer past 64 bits", raw(R"("rows":0x10000000000000004)"),
       "The file is not valid JSON: a number not written in decimal", nullptr},
      {"dollar hexadecimal integer", raw(R"("speed":$4)"),
       "The file is not valid JSON: a number not written in decimal", nullptr},
      {"octal integer", raw(R"("generation":017)"),
       "The file is not valid JSON: a number not written in decimal", nullptr},
      {"binary integer", raw(R"("generation":0b101)"),
       "The file is not valid JSON: a number not written in decimal", nullptr},
      {"plus sign", raw(R"("generation":+1)"),
       "The file is not valid JSON: an unexpected character", nullptr},
      {"fraction without digits", raw(R"("speed":2.)"),
       "The file is not valid JSON: a number without digits after its point", nullptr},
      {"not a number as written by printf", raw(R"("speed":nan.0)"),
       "The file is not valid JSON: an unexpected word", nullptr},
      {"NaN", raw(R"("speed":NaN)"), "The file is not valid JSON: an unexpected character",
       nullptr},
      {"single-quoted string", raw(R"("name":'x')"),
       "The file is not valid JSON: a single-quoted string", nullptr},
      {"single-quoted member name", raw(R"('name':"x")"),
       "The file is not valid JSON: a single-quoted string", nullptr},
      {"block comment", raw(R"("name":/* note */"x")"), "The file is not valid JSON: a comment",
       nullptr},
      {"block comment before the root", std::string("/**/") + kBase,
       "The file is not valid JSON: a comment", nullptr},
      {"line comment", raw("\"name\":\"x\" // note\n"), "The file is not valid JSON: a comment",
       nullptr},
      {"nesting hidden behind a comment quote", raw("\"x\":/*\"*/" + repeat("[", 200000)),
       "The file is not valid JSON: a comment", nullptr},
      {"trailing comma", raw(R"("population_history":[1,2,])"),
       "The file is not valid JSON: an unexpected character", nullptr},
      {"unquoted member name", raw(R"(name:"x")"),
       "The file is not valid JSON: expected a member name in double quotes", nullptr},
      {"missing colon", raw(R"("name" "x")"), "The file is not valid JSON: expected ':'", nullptr},
      {"missing comma", raw(R"("name":"x" "wrap":true)"),
       "The file is not valid JSON: expected ',' or '}'", nullptr},
      {"bad literal", raw(R"("wrap":True)"), "The file is not valid JSON: an unexpected character",
       nullptr},
      {"misspelt literal", raw(R"("wrap":tru)"), "The file is not valid JSON: an unexpected word",
       nullptr},
      {"control character in a string", raw("\"name\":\"a\tb\""),
       "The file is not valid JSON: a control character inside a string", nullptr},
      {"bad escape", raw(R"("name":"a\qb")"), "The file is not valid JSON: a bad escape", nullptr},
      {"short unicode escape", raw(R"("name":"\u12")"),
       "The file is not valid JSON: a bad \\u escape", nullptr},
      {"invalid UTF-8", raw("\"name\":\"ab\xff\""),
       "The file is not valid JSON: text that is not valid UTF-8", nullptr},
      {"non-ASCII outside a string", raw("\"name\":\xc3\xa9"),
       "The file is not valid JSON: an unexpected character", nullptr},

      // What JSON allows must still load.
      {"escapes and white space of every kind",
       raw("\r\n\t \"name\" :\t\"\\u00e9\\/\\\"\\n\\té\" , \"speed\":6E1,\"x\":[-0,0.5e-1,1E+2]"),
       nullptr,
       [](LifeEngine *e) {
         EXPECT_STREQ(e->name, "é/\"\n\té");
         EXPECT_EQ(e->speed, 60.0);
       }},
      {"unused members are ignored",
       raw(R"("version":99999999999999999999,"v2_compatible":"x","app":[],"other":{"a":[[1]]})"),
       nullptr, [](LifeEngine *e) { EXPECT_EQ(life_population(e), 5); }},
      {"brackets inside strings do not count as nesting",
       doc({{"name", "\"" + repeat("[", 300) + "\""}}), nullptr,
       [](LifeEngine *e) { EXPECT_EQ(std::string(e->name), repeat("[", 255)); }},
  };
}

}  // namespace

TEST(LifeLoadJson, TableOfDocuments) {
  for (const Case &c : cases()) {
    SCOPED_TRACE(c.what);
    TestEngine target, twin;
    prepare(target.get());
    prepare(twin.get());
    g_autoptr(GError) error = nullptr;
    const bool loaded = life_load_json(target.get(), c.text.c_str(), &error);
    if (!c.message) {
      ASSERT_TRUE(loaded) << error->message;
      EXPECT_EQ(error, nullptr);
      c.check(target.get());
      continue;
    }
    ASSERT_FALSE(loaded);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain, STORAGE_ERROR);
    if (g_str_has_prefix(c.message, kNotJson)) {
      EXPECT_EQ(error->code, STORAGE_ERROR_NOT_JSON);
      EXPECT_TRUE(g_str_has_prefix(error->message, c.message)) << error->message;
    } else {
      EXPECT_STREQ(error->message, c.message);
    }
    // All or nothing: the caller's canvas and its history are exactly as before.
    expect_same(target.get(), twin.get());
  }
}

TEST(LifeLoadJson, RefusalWithoutAnErrorOut) {
  TestEngine e;
  EXPECT_FALSE(life_load_json(e.get(), "[]", nullptr));
  EXPECT_TRUE(life_load_json(e.get(), kBase, nullptr));
}

TEST(LifeLoadJson, SizeLimitIsSixteenMillionBytes) {
  std::string text = kBase;
  text.insert(1, kMaxDocumentBytes - text.size(), ' ');
  ASSERT_EQ(text.size(), kMaxDocumentBytes);
  TestEngine e;
  g_autoptr(GError) error = nullptr;
  EXPECT_TRUE(life_load_json(e.get(), text.c_str(), &error));
  text.insert(1, " ");
  EXPECT_FALSE(life_load_json(e.get(), text.c_str(), &error));
  ASSERT_NE(error, nullptr);
  EXPECT_STREQ(error->message, "Choose a Life file smaller than 16 MB.");
}

TEST(LifeLoadJson, SizeIsCheckedBeforeSyntaxAndNesting) {
  const std::string text = "{\"x\":" + repeat("[", int(kMaxDocumentBytes));
  TestEngine e;
  g_autoptr(GError) error = nullptr;
  EXPECT_FALSE(life_load_json(e.get(), text.c_str(), &error));
  ASSERT_NE(error, nullptr);
  EXPECT_STREQ(error->message, "Choose a Life file smaller than 16 MB.");
}

TEST(LifeLoadJson, NotJsonSaysWhereInLinesAndCharacters) {
  TestEngine e;
  g_autoptr(GError) error = nullptr;
  EXPECT_FALSE(life_load_json(e.get(), "{\n  \"name\": \"Blüte\", 'x'", &error));
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code, STORAGE_ERROR_NOT_JSON);
  EXPECT_STREQ(error->message,
               "The file is not valid JSON: a single-quoted string at line 2, column 20.");
}

TEST(LifeParseGrid, ShapeAndValues) {
  g_autoptr(JsonNode) good = json_from_string("[[0,1],[1,0],[1,1]]", nullptr);
  auto cells = life_parse_grid(good, 3, 2);
  ASSERT_TRUE(cells);
  EXPECT_EQ(*cells, (std::vector<uint8_t>{0, 1, 1, 0, 1, 1}));
  EXPECT_FALSE(life_parse_grid(good, 2, 3));
  EXPECT_FALSE(life_parse_grid(nullptr, 3, 2));
}

TEST(LifeReadInt, AbsentGivesTheDefaultAndOnlyIntegersAreRead) {
  g_autoptr(JsonNode) node =
      json_from_string(R"({"a":7,"b":7.0,"c":"7","d":null,"e":-9223372036854775807})", nullptr);
  JsonObject *object = json_node_get_object(node);
  int64_t value = 0;
  EXPECT_TRUE(life_read_int(object, "a", 1, &value));
  EXPECT_EQ(value, 7);
  EXPECT_TRUE(life_read_int(object, "missing", 42, &value));
  EXPECT_EQ(value, 42);
  EXPECT_TRUE(life_read_int(object, "e", 1, &value));
  EXPECT_EQ(value, -9223372036854775807);
  for (const char *key : {"b", "c", "d"})
    EXPECT_FALSE(life_read_int(object, key, 1, &value)) << key;
}
