// Engine → document → engine: random canvases come back equal in everything the document
// carries.
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "local_storage.h"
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

// Each point of the population history as (population, generation).
std::vector<std::pair<uint64_t, uint64_t>> history_of(const LifeEngine *e) {
  std::vector<std::pair<uint64_t, uint64_t>> h;
  for (int32_t k = 0; k < e->history_count; k++)
    h.emplace_back(e->population_history[size_t(k)], e->population_history.generation(size_t(k)));
  h.back() = {life_population(e), e->generation};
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
  // Advances of many generations put their points that far apart.
  if (pick(0, 3) == 0) life_advance(e, uint64_t(pick(2, 200)));
  if (pick(0, 3) == 0) life_step(e);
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

// What the reader accepts, the writer writes. A million cells 3 apart fit one point list in a
// file; at generation 0 the document would carry them twice (as live and generation-zero
// cells), which no file may hold, so that canvas is written back as macrocell text.
TEST(RoundTrip, EveryCanvasTheReaderAcceptsTheWriterWritesBack) {
  auto document = [](int generation) {
    std::string text =
        "{\"rows\":5,\"cols\":5,\"borders\":false,\"generation\":" + std::to_string(generation) +
        ",\"grid\":[[0,0,0,0,0],[0,0,0,0,0],[0,0,0,0,0],[0,0,0,0,0],[0,0,0,0,0]],"
        "\"generation_zero_cells\":[],\"live_cells\":[";
    for (int y = 0; y < 1000; ++y) {
      for (int x = 0; x < 1000; ++x)
        text += ((x || y) ? ",[" : "[") + std::to_string(x * 3) + "," + std::to_string(y * 3) + "]";
    }
    return text + "]}";
  };
  for (int generation : {0, 1}) {
    SCOPED_TRACE(generation);
    TestEngine read;
    g_autoptr(GError) error = nullptr;
    ASSERT_TRUE(life_load_json(read.get(), document(generation).c_str(), &error)) << error->message;
    EXPECT_EQ(life_population(read.get()), 1'000'000);
    TempDir dir;
    const std::string path = dir.file("million.life.json");
    ASSERT_TRUE(life_write(read.get(), path.c_str(), &error)) << error->message;
    const std::string written = read_file(path);
    EXPECT_LE(written.size(), kMaxDocumentBytes);
    EXPECT_EQ(written.find("\"macrocell\"") != std::string::npos, generation == 0);
    TestEngine again;
    ASSERT_TRUE(life_load_json(again.get(), written.c_str(), &error)) << error->message;
    EXPECT_EQ(life_population(again.get()), 1'000'000);
  }
}

// The unsaved-changes test compares contents instead of parsed trees; both must always agree.
// Each case edits a copy of a saved canvas (or its text) and compares it with the saved one.
TEST(DocumentContent, AgreesWithComparingTheParsedTrees) {
  auto saved = [] {
    auto e = std::make_unique<TestEngine>();
    life_borders(e->get(), 0, 40, 30);
    life_set(e->get(), 3, 4, 1);
    life_set(e->get(), -70, 200, 1);
    life_set(e->get(), 39, 29, 1);
    life_remember(e->get());
    life_step(e->get());
    return e;
  };
  struct Case {
    const char *what;
    void (*edit)(LifeEngine *);
  };
  const Case edits[] = {
      {"nothing", [](LifeEngine *) {}},
      {"a cell painted", [](LifeEngine *e) { life_set(e, 10, 10, 1); }},
      {"a cell painted and erased",
       [](LifeEngine *e) {
         life_set(e, 10, 10, 1);
         life_set(e, 10, 10, 0);
       }},
      {"a far cell", [](LifeEngine *e) { life_set(e, 5000, -5000, 1); }},
      {"a step", [](LifeEngine *e) { life_step(e); }},
      {"an advance of many generations", [](LifeEngine *e) { life_advance(e, 64); }},
      {"the name", [](LifeEngine *e) { std::strcpy(e->name, "Other"); }},
      {"the speed", [](LifeEngine *e) { e->speed = 3; }},
      {"as fast as possible", [](LifeEngine *e) { e->speed = kAsFastAsPossible; }},
      {"the fastest speed", [](LifeEngine *e) { e->speed = kMaxDocumentSpeed; }},
      {"the wrap", [](LifeEngine *e) { e->wrap = !e->wrap; }},
      {"the rule", [](LifeEngine *e) { e->birth_count = 2; }},
      {"the generation", [](LifeEngine *e) { e->generation += 1; }},
      {"a finite chart", [](LifeEngine *e) { life_borders(e, 1, 40, 30); }},
      {"back at generation zero", [](LifeEngine *e) { life_restart(e); }},
  };
  auto baseline = saved();
  g_autofree char *base_text = life_json(baseline->get());
  const std::optional<DocumentContent> base = life_document_content_of(base_text);
  ASSERT_TRUE(base) << "the writer's own text has a content";
  for (const Case &c : edits) {
    SCOPED_TRACE(c.what);
    auto current = saved();
    c.edit(current->get());
    g_autofree char *text = life_json(current->get());
    EXPECT_EQ(life_document_content(current->get()).same_as(*base),
              !documents_differ(text, base_text));
  }

  // Texts the writer never writes have no content, and are compared as trees instead.
  std::string text = base_text;
  auto edited = [&](const std::string &from, const std::string &to) {
    std::string copy = text;
    const size_t at = copy.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return copy.replace(at, from.size(), to);
  };
  const BulkMembers bulk = find_bulk_members(text);
  ASSERT_TRUE(bulk.generation_zero_cells && bulk.grid && bulk.generation_zero_grid);
  auto value_of = [&](const MemberSpan &span) {
    return text.substr(span.begin, span.end - span.begin);
  };
  auto replaced = [&](const MemberSpan &span, const std::string &value) {
    return std::string(text).replace(span.begin, span.end - span.begin, value);
  };
  EXPECT_TRUE(life_document_content_of(
      replaced(*bulk.generation_zero_cells, "[ [3,4], [39,29],\n[-70,200]]").c_str()))
      << "the same cells written otherwise";
  const std::string foreign[] = {
      // The cells of generation zero out of order, or a grid that does not show them.
      replaced(*bulk.generation_zero_cells, "[[39,29],[3,4],[-70,200]]"),
      replaced(*bulk.generation_zero_cells, "[[3,4],[3,4],[39,29],[-70,200]]"),
      replaced(*bulk.generation_zero_grid, value_of(*bulk.grid)),
      edited("\"version\" : 3", "\"version\" : 3, \"extra\" : 1"),
      edited("\"speed\" : 2.0", "\"speed\" : 2"),
      edited("\"speed\" : 2.0", "\"speed\" : 2.0, \"as_fast_as_possible\" : false"),
      edited("\"rows\" : ", "\"rows\" : 1"),
      edited("\"v2_compatible\" : false", "\"v2_compatible\" : true"),
      edited("\"wrap\" : true", "\"wrap\" : 1"),
      "[]",
      "{",
  };
  for (const std::string &other : foreign) {
    SCOPED_TRACE(other.substr(0, 80));
    EXPECT_FALSE(life_document_content_of(other.c_str()));
  }
  // Without a history the baseline is compared without it.
  const std::string no_history = edited("\"population_history\"", "\"unused\"");
  std::string without = no_history;
  without.erase(without.find("\"unused\""),
                without.find("\"borders\"") - without.find("\"unused\""));
  const std::optional<DocumentContent> bare = life_document_content_of(without.c_str());
  ASSERT_TRUE(bare) << without.substr(0, 300);
  auto current = saved();
  current->get()->population_history[0] += 1;
  EXPECT_TRUE(life_document_content(current->get()).same_as(*bare));
}
