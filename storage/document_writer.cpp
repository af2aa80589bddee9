// The canvas document writer: engine record to JSON text, and the atomic file write.
#include <glib/gstdio.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "canvas_store.h"
#include "document.h"
#include "hashlife.h"
#include "local_storage.h"
#include "macrocell.h"
#include "pattern_formats.h"
#include "storage_error.h"

static constexpr int kDocumentVersion = 3;
static constexpr char kAppName[] = "Tessaloom";
static constexpr int64_t kMinWindowSpan = 4;  // a window is never smaller than 5 × 5
static constexpr int64_t kV2MaxSide = 100;    // the largest canvas Export and Import handle

namespace {

// A cell as one sortable number: ordering the keys orders the cells by row, then by column,
// the order of life_entry_order.
using CellKey = uint64_t;
constexpr uint32_t kSignFlip = 0x80000000u;
CellKey key_of(int32_t x, int32_t y) {
  return CellKey{uint32_t(y) ^ kSignFlip} << 32 | (uint32_t(x) ^ kSignFlip);
}
int32_t x_of(CellKey key) {
  return int32_t(uint32_t(key) ^ kSignFlip);
}
int32_t y_of(CellKey key) {
  return int32_t(uint32_t(key >> 32) ^ kSignFlip);
}

// A cell set of the document: each of its cells once, in row-major order.
using Points = std::vector<CellKey>;

void sort_points(Points *points, bool sorted) {
  if (!sorted) std::sort(points->begin(), points->end());
  points->erase(std::unique(points->begin(), points->end()), points->end());
}

// The live cells of a board, in row-major order.
Points store_points(const StoreCells &cells) {
  Points points;
  store_each_cell(cells, [&](int32_t x, int32_t y) { points.push_back(key_of(x, y)); });
  // A window's cells alone already come in order.
  sort_points(&points, std::is_sorted(points.begin(), points.end()));
  return points;
}

Points points_of(const CellMap *cells) {
  Points points;
  life_map_each(*cells, [&](const CellEntry &entry) {
    if (entry.cell_value) points.push_back(key_of(entry.x, entry.y));
  });
  sort_points(&points, false);
  return points;
}

// The two cell sets a document carries. At generation zero, or without a saved generation zero,
// the generation-zero set is the live set itself and zero points at live. In the macrocell form
// the point lists stay empty and the sets are carried as macrocell text instead.
struct DocumentCells {
  Points live;
  Points zero_owned;
  const Points *zero = &live;
  bool zero_is_live = true;
  std::string live_macrocell;  // empty unless in the macrocell form
  std::string zero_macrocell;  // ... and generation zero is not the live set
};

struct Window {
  int32_t x = 0, y = 0;
  int64_t width = kMinWindowSpan + 1, height = kMinWindowSpan + 1;  // uncapped
};

// The generation-zero members of the latest document with a saved generation zero. That state
// stays the same while the canvas plays, so during playback every document carries the same two
// members; they are kept and reused by reference instead of being built again. One document at
// a time may use them (whoever finds them taken builds its own), so no node is ever shared
// between two trees in use.
struct ZeroMembers {
  std::mutex in_use;
  Points cells;  // what they were built from
  int32_t x = 0, y = 0, width = 0, height = 0;
  JsonNode *grid = nullptr;  // one reference each, or null
  JsonNode *list = nullptr;

  void clear() {
    g_clear_pointer(&grid, json_node_unref);
    g_clear_pointer(&list, json_node_unref);
    cells.clear();
  }
};
// Never destroyed: a writer thread may still be saving while the process ends.
ZeroMembers &zero_members() {
  static ZeroMembers *kept = new ZeroMembers;
  return *kept;
}

}  // namespace

static bool zero_saved(const LifeEngine *engine) {
  return engine->generation != 0 && !engine->generation_zero.grid.empty();
}

static CellCount zero_population(const LifeEngine *engine) {
  return store_population(store_zero_cells(engine));
}

static void collect_cells(const LifeEngine *engine, DocumentCells *cells) {
  cells->live = store_points(store_cells(engine));
  cells->zero_is_live = !zero_saved(engine);
  if (cells->zero_is_live) return;
  cells->zero_owned = store_points(store_zero_cells(engine));
  cells->zero = &cells->zero_owned;
}

// One cell set as macrocell text under the canvas's rule: the live cells at the canvas's
// generation, or generation zero's. False when the text would pass max_weight (see
// macrocell_text_within).
static bool set_macrocell(const LifeEngine *engine, bool zero, const std::string &rule,
                          uint64_t max_weight, std::string *text) {
  const uint64_t generation = zero ? 0 : engine->generation;
  const StoreCells cells = zero ? store_zero_cells(engine) : store_cells(engine);
  const StoreCells other = zero ? store_cells(engine) : store_zero_cells(engine);
  // A held plane is written from its own store. Otherwise the other set's store, when it holds
  // a plane, spares making one (which costs more than a small set's text); the nodes added are
  // reachable from nothing and go at its next collection.
  std::optional<HashLife> own;
  HashLife *store = store_plane_store(cells, [&] {
    return store_plane_store(other, [&] { return &own.emplace(life_rule_table(engine)); });
  });
  return macrocell_text_within(store, store_plane_in(cells, store), rule, generation, max_weight,
                               text);
}

// Both sets' macrocell members, together at most max_weight (text bytes plus lines, as in a
// JSON string); false, stopping early, when they would pass it.
static bool vast_texts(const LifeEngine *engine, DocumentCells *cells, uint64_t max_weight) {
  const std::string rule = pattern_rule_text(engine);
  if (!set_macrocell(engine, false, rule, max_weight, &cells->live_macrocell)) return false;
  if (cells->zero_is_live) return true;
  const std::string &live = cells->live_macrocell;
  const uint64_t used = live.size() + uint64_t(std::count(live.begin(), live.end(), '\n'));
  return set_macrocell(engine, true, rule, max_weight - used, &cells->zero_macrocell);
}

static Window grid_window(bool borders, int32_t cols, int32_t rows, const DocumentCells &cells) {
  Window w;
  if (borders) {
    w.width = cols;
    w.height = rows;
    return w;
  }
  bool any = false;
  int32_t x_min = 0, x_max = 0, y_min = 0, y_max = 0;
  auto extend = [&](const Points &points) {
    if (points.empty()) return;
    // Sorted by row: the rows' extremes are at the ends.
    if (!any) {
      x_min = x_max = x_of(points.front());
      y_min = y_of(points.front());
      y_max = y_of(points.back());
      any = true;
    }
    y_min = std::min(y_min, y_of(points.front()));
    y_max = std::max(y_max, y_of(points.back()));
    for (CellKey key : points) {
      x_min = std::min(x_min, x_of(key));
      x_max = std::max(x_max, x_of(key));
    }
  };
  extend(cells.live);
  if (cells.zero != &cells.live) extend(*cells.zero);
  if (!any) return w;
  w.x = x_min;
  w.y = y_min;
  w.width = std::max(int64_t{x_max} - x_min, kMinWindowSpan) + 1;
  w.height = std::max(int64_t{y_max} - y_min, kMinWindowSpan) + 1;
  return w;
}

// The arrays are built straight into json-glib's tree; the builder's bookkeeping per value
// would cost more than the values themselves on a large chart.
static JsonNode *take_array(JsonArray *array) {
  JsonNode *node = json_node_new(JSON_NODE_ARRAY);
  json_node_take_array(node, array);
  return node;
}

// height rows of width 0/1 integers: 1 where a point lies at (x_origin + column, y_origin + row).
static JsonNode *grid_node(const Points &points, int32_t x_origin, int32_t y_origin, int32_t width,
                           int32_t height) {
  JsonArray *grid = json_array_sized_new(guint(std::max(height, 0)));
  std::vector<uint8_t> row(size_t(std::max(width, 0)));
  auto next = std::lower_bound(points.begin(), points.end(), key_of(x_origin, y_origin));
  for (int64_t r = 0; r < height; r++) {
    std::fill(row.begin(), row.end(), 0);
    const int64_t y = int64_t{y_origin} + r;
    // The 5 × 5 minimum can reach past the edge of the plane; nothing lives there.
    if (y <= INT32_MAX) {
      const CellKey row_end = key_of(INT32_MAX, int32_t(y));
      while (next != points.end() && *next <= row_end) {
        if (y_of(*next) == y) {
          const int64_t c = int64_t{x_of(*next)} - x_origin;
          if (c >= 0 && c < width) row[size_t(c)] = 1;
        }
        ++next;
      }
    }
    JsonArray *cells = json_array_sized_new(guint(row.size()));
    for (uint8_t alive : row)
      json_array_add_int_element(cells, alive);
    json_array_add_array_element(grid, cells);
  }
  return take_array(grid);
}

// The [x, y] pair of every point, in the points' order.
static JsonNode *points_node(const Points &points) {
  JsonArray *list = json_array_sized_new(guint(points.size()));
  for (CellKey key : points) {
    JsonArray *pair = json_array_sized_new(2);
    json_array_add_int_element(pair, x_of(key));
    json_array_add_int_element(pair, y_of(key));
    json_array_add_array_element(list, pair);
  }
  return take_array(list);
}

static void add_member(JsonBuilder *builder, const char *key, JsonNode *node) {
  json_builder_set_member_name(builder, key);
  json_builder_add_value(builder, node);
}

void life_json_grid(JsonBuilder *builder, const char *key, const CellMap *cells, int32_t x_origin,
                    int32_t y_origin, int32_t width, int32_t height) {
  add_member(builder, key, grid_node(points_of(cells), x_origin, y_origin, width, height));
}

void life_json_points(JsonBuilder *builder, const char *key, const CellMap *cells) {
  add_member(builder, key, points_node(points_of(cells)));
}

static void add_int(JsonBuilder *builder, const char *key, int64_t value) {
  json_builder_set_member_name(builder, key);
  json_builder_add_int_value(builder, value);
}

static void add_bool(JsonBuilder *builder, const char *key, bool value) {
  json_builder_set_member_name(builder, key);
  json_builder_add_boolean_value(builder, value);
}

// The generation-zero grid and point list, from the kept members when they hold these cells
// (zero_cache is null when they may not be used), otherwise built and, when they may, kept.
static void zero_nodes(const DocumentCells &cells, ZeroMembers *zero_cache, int32_t x, int32_t y,
                       int32_t width, int32_t height, JsonNode **grid, JsonNode **list) {
  if (!zero_cache || cells.zero == &cells.live) {
    *grid = grid_node(*cells.zero, x, y, width, height);
    *list = points_node(*cells.zero);
    return;
  }
  ZeroMembers &kept = *zero_cache;
  if (!kept.list || kept.cells != *cells.zero) {
    kept.clear();
    kept.cells = *cells.zero;
    kept.list = points_node(kept.cells);
  }
  if (!kept.grid || kept.x != x || kept.y != y || kept.width != width || kept.height != height) {
    g_clear_pointer(&kept.grid, json_node_unref);
    kept.grid = grid_node(kept.cells, x, y, width, height);
    kept.x = x;
    kept.y = y;
    kept.width = width;
    kept.height = height;
  }
  *grid = json_node_ref(kept.grid);
  *list = json_node_ref(kept.list);
}

static JsonNode *build_document(const LifeEngine *engine, const DocumentCells &cells,
                                ZeroMembers *zero_cache) {
  // The macrocell form has no grid window: its grids are absent like its point lists.
  const bool vast = !cells.live_macrocell.empty();
  const Window window =
      vast ? Window{} : grid_window(engine->borders, engine->cols, engine->rows, cells);
  const bool v2_compatible = !vast && window.width <= kV2MaxSide && window.height <= kV2MaxSide;
  const auto width = int32_t(std::min<int64_t>(window.width, kMaxChartSide));
  const auto height = int32_t(std::min<int64_t>(window.height, kMaxChartSide));
  const uint64_t population = life_population(engine);

  g_autoptr(JsonBuilder) builder = json_builder_new();
  json_builder_begin_object(builder);
  add_int(builder, "version", kDocumentVersion);
  json_builder_set_member_name(builder, "app");
  json_builder_add_string_value(builder, kAppName);
  add_int(builder, "rows", height);
  add_int(builder, "cols", width);
  add_int(builder, "native_rows", engine->rows);
  add_int(builder, "native_cols", engine->cols);
  add_int(builder, "generation", int64_t(engine->generation));
  json_builder_set_member_name(builder, "population_history");
  json_builder_begin_array(builder);
  const int32_t count = std::clamp(engine->history_count, 1, kHistoryCapacity);
  for (int32_t i = 0; i < count; i++) {
    // JSON integers are signed 64-bit: a larger count is kept at the cap, never wrapped.
    const uint64_t point = i == count - 1 ? population : engine->population_history[i];
    json_builder_add_int_value(builder, int64_t(std::min<uint64_t>(point, INT64_MAX)));
  }
  json_builder_end_array(builder);
  const std::vector<int64_t> generations = life_history_generations(engine);
  if (!generations.empty()) {
    json_builder_set_member_name(builder, "history_generations");
    json_builder_begin_array(builder);
    for (int64_t generation : generations)
      json_builder_add_int_value(builder, generation);
    json_builder_end_array(builder);
  }
  add_bool(builder, "borders", engine->borders);
  add_bool(builder, "v2_compatible", v2_compatible);
  add_bool(builder, "wrap", engine->wrap);
  const bool as_fast = engine->speed == kAsFastAsPossible;
  json_builder_set_member_name(builder, "speed");
  json_builder_add_double_value(builder, as_fast ? kMaxDocumentSpeed : engine->speed);
  // Only then, so that every other canvas keeps its document.
  if (as_fast) add_bool(builder, kAsFastAsPossibleKey, true);
  json_builder_set_member_name(builder, "name");
  json_builder_add_string_value(builder, engine->name);
  // Written only when there are notes, so that a canvas without them keeps its document.
  if (engine->notes && !engine->notes->empty()) {
    json_builder_set_member_name(builder, "notes");
    json_builder_begin_object(builder);
    if (!engine->notes->author.empty()) {
      json_builder_set_member_name(builder, "author");
      json_builder_add_string_value(builder, engine->notes->author.c_str());
    }
    if (!engine->notes->comments.empty()) {
      json_builder_set_member_name(builder, "comments");
      json_builder_begin_array(builder);
      for (const std::string &line : engine->notes->comments)
        json_builder_add_string_value(builder, line.c_str());
      json_builder_end_array(builder);
    }
    json_builder_end_object(builder);
  }
  if (vast) {
    // Null where the cells would be listed, which a reader that knows only the lists refuses
    // rather than read an empty canvas.
    for (const char *key : kListedCellMembers) {
      json_builder_set_member_name(builder, key);
      json_builder_add_null_value(builder);
    }
    json_builder_set_member_name(builder, kMacrocellMember);
    json_builder_add_string_value(builder, cells.live_macrocell.c_str());
    if (!cells.zero_is_live) {
      json_builder_set_member_name(builder, kZeroMacrocellMember);
      json_builder_add_string_value(builder, cells.zero_macrocell.c_str());
    }
  } else {
    JsonNode *zero_grid = nullptr, *zero_list = nullptr;
    zero_nodes(cells, zero_cache, window.x, window.y, width, height, &zero_grid, &zero_list);
    add_member(builder, "grid", grid_node(cells.live, window.x, window.y, width, height));
    add_member(builder, "generation_zero_grid", zero_grid);
    add_member(builder, "live_cells", points_node(cells.live));
    add_member(builder, "generation_zero_cells", zero_list);
  }
  json_builder_set_member_name(builder, "rules");
  json_builder_begin_object(builder);
  if (engine->birth_count != kNoClassicRule) {
    add_int(builder, "survival_min", engine->survival_min);
    add_int(builder, "survival_max", engine->survival_max);
    add_int(builder, "birth_count", engine->birth_count);
  } else {
    // A rule the three counts cannot express: counts that a reader knowing only them refuses,
    // rather than run some other rule, and the rule in notation.
    add_int(builder, "survival_min", kRefusedCount);
    add_int(builder, "survival_max", kRefusedCount);
    add_int(builder, "birth_count", kRefusedCount);
    json_builder_set_member_name(builder, "notation");
    json_builder_add_string_value(builder, life_rule_notation(engine->rule).c_str());
  }
  json_builder_end_object(builder);
  json_builder_end_object(builder);
  return json_builder_get_root(builder);
}

// Decimal digits of a number, with its sign.
static uint64_t digits(int64_t value) {
  uint64_t count = value < 0 ? 2 : 1;
  for (uint64_t rest = value < 0 ? uint64_t(-(value + 1)) + 1 : uint64_t(value); rest >= 10;
       rest /= 10)
    ++count;
  return count;
}

std::vector<int64_t> life_history_generations(const LifeEngine *engine) {
  const int32_t count = std::clamp(engine->history_count, 1, kHistoryCapacity);
  std::vector<int64_t> generations(static_cast<size_t>(count));
  bool one_apart = true;
  for (int32_t k = 0; k < count; k++) {
    const uint64_t back = uint64_t(count - 1 - k);
    const uint64_t stored =
        k == count - 1 ? engine->generation : engine->population_history.generation(size_t(k));
    one_apart = one_apart && stored == (engine->generation > back ? engine->generation - back : 0);
    generations[size_t(k)] = int64_t(stored);
  }
  if (one_apart) generations.clear();
  return generations;
}

// The numbers the history members hold: a population a point, and its generation when stored.
static uint64_t history_numbers(const LifeEngine *engine) {
  const uint64_t count = uint64_t(std::clamp(engine->history_count, 1, kHistoryCapacity));
  return life_history_generations(engine).empty() ? count : 2 * count;
}

// Upper bounds of the document's length in both forms, from its cells alone: json-glib writes
// a pretty array with one element a line at two spaces per level, a compact one with commas.
struct TextBounds {
  uint64_t compact = 0;
  uint64_t pretty = 0;
};

static TextBounds text_bounds(const LifeEngine *engine, const DocumentCells &cells) {
  const Window window = grid_window(engine->borders, engine->cols, engine->rows, cells);
  const uint64_t width = uint64_t(std::min<int64_t>(window.width, kMaxChartSide));
  const uint64_t height = uint64_t(std::min<int64_t>(window.height, kMaxChartSide));
  TextBounds bounds;
  auto add_points = [&](const Points &points) {
    for (CellKey key : points) {
      const uint64_t number_digits = digits(x_of(key)) + digits(y_of(key));
      bounds.compact += 4 + number_digits;  // [x,y],
      bounds.pretty += 28 + number_digits;  // five lines at depth two and three
    }
  };
  add_points(cells.live);
  add_points(*cells.zero);
  for (int grid = 0; grid < 2; ++grid) {
    bounds.compact += height * (3 + 2 * width);
    bounds.pretty += height * (13 + 9 * width);
  }
  // Every other member: the history, the name with every byte escaped, numbers and keys.
  const uint64_t history = history_numbers(engine);
  const uint64_t fixed = 4096 + 6 * strnlen(engine->name, kNameCapacity);
  bounds.compact += fixed + history * 21;
  bounds.pretty += fixed + history * 26;
  return bounds;
}

static bool within_reach(const Points &points) {
  return std::all_of(points.begin(), points.end(), [](CellKey key) {
    return std::abs(int64_t{x_of(key)}) <= kMaxDocumentCoordinate &&
           std::abs(int64_t{y_of(key)}) <= kMaxDocumentCoordinate;
  });
}

// The form of a canvas's document, chosen here and nowhere else, which collects the cells that
// form needs: pretty text while it fits the reader's limit, else the same tree compact. An
// infinite canvas that point lists cannot carry (more cells than a list may hold, cells beyond
// the reader's reach, or lists too long for the limit) takes the macrocell form, whose sets go
// as macrocell text (vast_texts); when the counts alone decide that, no list is gathered. A
// chart that fits no form is refused before any text is built.
enum class DocumentForm { kPretty, kCompact, kMacrocell, kTooLarge };

static DocumentForm document_form(const LifeEngine *engine, DocumentCells *cells) {
  const uint64_t most = uint64_t(kMaxDocumentPoints);
  if (!engine->borders &&
      (life_population(engine) > most || (zero_saved(engine) && zero_population(engine) > most) ||
       store_beyond_tiles(store_cells(engine)) || store_beyond_tiles(store_zero_cells(engine)))) {
    cells->zero_is_live = !zero_saved(engine);
    return DocumentForm::kMacrocell;
  }
  collect_cells(engine, cells);
  const bool reach = within_reach(cells->live) && within_reach(*cells->zero);
  const TextBounds bounds = text_bounds(engine, *cells);
  if (reach && bounds.pretty <= kMaxDocumentBytes) return DocumentForm::kPretty;
  if (reach && bounds.compact <= kMaxDocumentBytes) return DocumentForm::kCompact;
  if (engine->borders) return DocumentForm::kTooLarge;
  cells->live.clear();
  cells->zero_owned.clear();
  return DocumentForm::kMacrocell;
}

// What the macrocell members may weigh in a file: the limit less a bound of every other member
// (as text_bounds counts them, notes included).
static uint64_t vast_weight_limit(const LifeEngine *engine) {
  const uint64_t history = history_numbers(engine);
  uint64_t others = 4096 + 6 * strnlen(engine->name, kNameCapacity) + history * 26;
  if (engine->notes) {
    others += 6 * engine->notes->author.size();
    for (const std::string &line : engine->notes->comments)
      others += 8 + 6 * line.size();
  }
  return others >= kMaxDocumentBytes ? 0 : kMaxDocumentBytes - others;
}

static char *generate(JsonNode *root, DocumentForm form, gsize *length) {
  g_autoptr(JsonGenerator) generator = json_generator_new();
  json_generator_set_root(generator, root);
  if (form == DocumentForm::kPretty || form == DocumentForm::kMacrocell) {
    json_generator_set_pretty(generator, TRUE);
    json_generator_set_indent(generator, 2);
    json_generator_set_indent_char(generator, ' ');
  }
  return json_generator_to_data(generator, length);
}

static char *document_text(const LifeEngine *engine, const DocumentCells &cells, DocumentForm form,
                           gsize *length) {
  // Held until the tree is released: the kept members are part of it until then.
  ZeroMembers &kept = zero_members();
  std::unique_lock<std::mutex> zero_cache(kept.in_use, std::try_to_lock);
  g_autoptr(JsonNode) root =
      build_document(engine, cells, zero_cache.owns_lock() ? &kept : nullptr);
  return generate(root, form, length);
}

bool life_document_fits(const LifeEngine *engine) {
  DocumentCells cells;
  const DocumentForm form = document_form(engine, &cells);
  if (form == DocumentForm::kMacrocell)
    return vast_texts(engine, &cells, vast_weight_limit(engine));
  return form != DocumentForm::kTooLarge;
}

char *life_json(const LifeEngine *engine) {
  DocumentCells cells;
  DocumentForm form = document_form(engine, &cells);
  if (form == DocumentForm::kMacrocell) vast_texts(engine, &cells, UINT64_MAX);
  // A canvas too large for a file still has its text, compact, for comparing.
  if (form == DocumentForm::kTooLarge) form = DocumentForm::kCompact;
  gsize length = 0;
  return document_text(engine, cells, form, &length);
}

static bool rule_in_range(const LifeEngine *engine) {
  if (engine->birth_count == kNoClassicRule) {
    return engine->survival_min == kNoClassicRule && engine->survival_max == kNoClassicRule &&
           (!life_rule_births_at_zero(engine->rule) || engine->borders);
  }
  return engine->survival_min >= 0 && engine->survival_min <= engine->survival_max &&
         engine->survival_max <= kMaxNeighbours && engine->birth_count >= 0 &&
         engine->birth_count <= kMaxNeighbours && (engine->birth_count != 0 || engine->borders);
}

// Refuses, before any text is built, a canvas whose document the reader would reject.
static bool readable(const LifeEngine *engine, GError **error) {
  if (engine->generation > kMaxGeneration) {
    g_set_error_literal(error, STORAGE_ERROR, STORAGE_ERROR_UNSAVABLE, kMessageGenerationLimit);
    return false;
  }
  // Negated so that NaN fails too.
  if (!(engine->speed >= kMinDocumentSpeed && engine->speed <= kMaxDocumentSpeed) &&
      engine->speed != kAsFastAsPossible) {
    g_set_error_literal(error, STORAGE_ERROR, STORAGE_ERROR_UNSAVABLE, kMessageSpeedOutOfRange);
    return false;
  }
  if (!rule_in_range(engine)) {
    g_set_error_literal(error, STORAGE_ERROR, STORAGE_ERROR_UNSAVABLE, kMessageRuleOutOfRange);
    return false;
  }
  const size_t name_length = strnlen(engine->name, kNameCapacity);
  if (name_length == size_t(kNameCapacity) ||
      !g_utf8_validate(engine->name, gssize(name_length), nullptr)) {
    g_set_error_literal(error, STORAGE_ERROR, STORAGE_ERROR_UNSAVABLE, kMessageNameNotUtf8);
    return false;
  }
  return true;
}

char *life_document_text(const LifeEngine *engine, gsize *length, GError **error) {
  if (!readable(engine, error)) return nullptr;
  DocumentCells cells;
  const DocumentForm form = document_form(engine, &cells);
  if (form == DocumentForm::kTooLarge || (form == DocumentForm::kMacrocell &&
                                          !vast_texts(engine, &cells, vast_weight_limit(engine)))) {
    g_set_error_literal(error, STORAGE_ERROR, STORAGE_ERROR_UNSAVABLE, kMessageDocumentTooLarge);
    return nullptr;
  }
  char *text = document_text(engine, cells, form, length);
  if (*length > kMaxDocumentBytes) {
    g_free(text);
    g_set_error_literal(error, STORAGE_ERROR, STORAGE_ERROR_UNSAVABLE, kMessageDocumentTooLarge);
    return nullptr;
  }
  return text;
}

bool life_write(const LifeEngine *engine, const char *path, GError **error) {
  gsize length = 0;
  g_autofree char *text = life_document_text(engine, &length, error);
  return text && write_file_durably(path, text, length, kMessageRenameFailed, error);
}

bool life_document_shareable(const LifeEngine *engine) {
  // A set of more live cells than the largest shared window has cells cannot fit it, and a
  // vast canvas's cells need not be listed to say so.
  const uint64_t most = uint64_t(kV2MaxSide * kV2MaxSide);
  if (life_population(engine) > most || (zero_saved(engine) && zero_population(engine) > most)) {
    return false;
  }
  DocumentCells cells;
  collect_cells(engine, &cells);
  // Cells beyond the reader's reach go in the macrocell form, which has no window.
  if (!within_reach(cells.live) || !within_reach(*cells.zero)) return false;
  const Window window = grid_window(engine->borders, engine->cols, engine->rows, cells);
  return window.width <= kV2MaxSide && window.height <= kV2MaxSide;
}

// ---- Content ------------------------------------------------------------------------------

DocumentContent life_document_content(const LifeEngine *engine) {
  DocumentCells cells;
  if (document_form(engine, &cells) == DocumentForm::kMacrocell) {
    vast_texts(engine, &cells, UINT64_MAX);
  }
  DocumentContent content;
  content.generation = int64_t(engine->generation);
  content.native_cols = engine->cols;
  content.native_rows = engine->rows;
  content.borders = engine->borders != 0;
  content.wrap = engine->wrap != 0;
  content.speed = engine->speed;
  content.name = engine->name;
  content.survival_min = engine->survival_min;
  content.survival_max = engine->survival_max;
  content.birth_count = engine->birth_count;
  const int32_t count = std::clamp(engine->history_count, 1, kHistoryCapacity);
  // Signed 64-bit counts, as JSON keeps them: a larger one stays at the cap.
  auto capped = [](uint64_t count) { return int64_t(std::min<uint64_t>(count, INT64_MAX)); };
  const int64_t population = capped(life_population(engine));
  content.history.reserve(size_t(count));
  for (int32_t i = 0; i < count; i++)
    content.history.push_back(i == count - 1 ? population : capped(engine->population_history[i]));
  content.history_generations = life_history_generations(engine);
  content.has_history = true;
  content.live = std::move(cells.live);
  content.zero = cells.zero == &cells.live ? content.live : std::move(cells.zero_owned);
  content.live_macrocell = std::move(cells.live_macrocell);
  content.zero_macrocell = std::move(cells.zero_macrocell);
  return content;
}

bool DocumentContent::same_as(const DocumentContent &baseline) const {
  return generation == baseline.generation && native_cols == baseline.native_cols &&
         native_rows == baseline.native_rows && borders == baseline.borders &&
         wrap == baseline.wrap && speed == baseline.speed && name == baseline.name &&
         survival_min == baseline.survival_min && survival_max == baseline.survival_max &&
         birth_count == baseline.birth_count &&
         (!baseline.has_history ||
          (history == baseline.history && history_generations == baseline.history_generations)) &&
         live == baseline.live && zero == baseline.zero &&
         live_macrocell == baseline.live_macrocell && zero_macrocell == baseline.zero_macrocell;
}

namespace {

bool int_node(JsonNode *node, int64_t *out) {
  if (!node || !JSON_NODE_HOLDS_VALUE(node) || json_node_get_value_type(node) != G_TYPE_INT64)
    return false;
  *out = json_node_get_int(node);
  return true;
}

// An array of integers, appended to *out; false for anything else.
bool int_list(JsonNode *node, std::vector<int64_t> *out) {
  if (!JSON_NODE_HOLDS_ARRAY(node)) return false;
  JsonArray *entries = json_node_get_array(node);
  for (guint i = 0; i < json_array_get_length(entries); i++) {
    int64_t entry = 0;
    if (!int_node(json_array_get_element(entries, i), &entry)) return false;
    out->push_back(entry);
  }
  return true;
}

bool int_member(JsonObject *object, const char *key, int64_t *out) {
  return int_node(json_object_get_member(object, key), out);
}

bool bool_member(JsonObject *object, const char *key, bool *out) {
  JsonNode *node = json_object_get_member(object, key);
  if (!node || !JSON_NODE_HOLDS_VALUE(node) || json_node_get_value_type(node) != G_TYPE_BOOLEAN)
    return false;
  *out = json_node_get_boolean(node);
  return true;
}

bool points_member(JsonObject *object, const char *key, Points *out) {
  JsonNode *node = json_object_get_member(object, key);
  if (!node || !JSON_NODE_HOLDS_ARRAY(node)) return false;
  JsonArray *list = json_node_get_array(node);
  const guint length = json_array_get_length(list);
  out->reserve(length);
  for (guint i = 0; i < length; i++) {
    JsonNode *pair_node = json_array_get_element(list, i);
    if (!JSON_NODE_HOLDS_ARRAY(pair_node)) return false;
    JsonArray *pair = json_node_get_array(pair_node);
    int64_t x = 0, y = 0;
    if (json_array_get_length(pair) != 2 || !int_node(json_array_get_element(pair, 0), &x) ||
        !int_node(json_array_get_element(pair, 1), &y) || x < INT32_MIN || x > INT32_MAX ||
        y < INT32_MIN || y > INT32_MAX) {
      return false;
    }
    const CellKey key = key_of(int32_t(x), int32_t(y));
    // The writer lists each cell once, in order.
    if (!out->empty() && key <= out->back()) return false;
    out->push_back(key);
  }
  return true;
}

// points_member for a point list the parser left out of the tree: its value's text.
bool points_text(std::string_view value, Points *out) {
  const auto pairs = scan_points(value, std::numeric_limits<size_t>::max(), INT32_MIN, INT32_MAX);
  if (!pairs) return false;
  out->reserve(pairs->size());
  for (auto [x, y] : *pairs) {
    const CellKey key = key_of(x, y);
    if (!out->empty() && key <= out->back()) return false;
    out->push_back(key);
  }
  return true;
}

// The cells the writer writes in a grid member for these points in this window.
std::vector<uint8_t> expected_grid(const Points &points, int32_t x0, int32_t y0, int32_t width,
                                   int32_t height) {
  std::vector<uint8_t> expected(size_t(width) * size_t(height));
  for (CellKey point : points) {
    const int64_t c = int64_t{x_of(point)} - x0, r = int64_t{y_of(point)} - y0;
    if (c >= 0 && c < width && r >= 0 && r < height) expected[size_t(r * width + c)] = 1;
  }
  return expected;
}

// Whether a grid member holds exactly what the writer writes for these points in this window.
bool grid_member_matches(JsonObject *object, const char *key, const Points &points, int32_t x0,
                         int32_t y0, int32_t width, int32_t height) {
  JsonNode *node = json_object_get_member(object, key);
  if (!node || !JSON_NODE_HOLDS_ARRAY(node)) return false;
  JsonArray *rows = json_node_get_array(node);
  if (json_array_get_length(rows) != guint(height)) return false;
  const std::vector<uint8_t> expected = expected_grid(points, x0, y0, width, height);
  for (int32_t r = 0; r < height; r++) {
    JsonNode *row_node = json_array_get_element(rows, guint(r));
    if (!JSON_NODE_HOLDS_ARRAY(row_node)) return false;
    JsonArray *row = json_node_get_array(row_node);
    if (json_array_get_length(row) != guint(width)) return false;
    for (int32_t c = 0; c < width; c++) {
      int64_t value = 0;
      if (!int_node(json_array_get_element(row, guint(c)), &value) ||
          value != expected[size_t(r) * size_t(width) + size_t(c)]) {
        return false;
      }
    }
  }
  return true;
}

// A bulk member from its text when the parser left it out of the tree, else from the tree.
struct BulkReader {
  const char *text;
  JsonObject *root;
  std::string_view value(const MemberSpan &span) const {
    return {text + span.begin, span.end - span.begin};
  }
  bool points(const char *key, const std::optional<MemberSpan> &span, Points *out) const {
    return span ? points_text(value(*span), out) : points_member(root, key, out);
  }
  // An array of integers, appended to *out; false for anything else.
  bool integers(JsonNode *node, const std::optional<MemberSpan> &span,
                std::vector<int64_t> *out) const {
    if (!span) return int_list(node, out);
    std::optional<IntegerList> list = scan_integers(value(*span));
    if (!list || list->not_integers_to) return false;
    *out = std::move(list->values);
    return true;
  }
  bool grid_matches(const char *key, const std::optional<MemberSpan> &span, const Points &points,
                    int32_t x0, int32_t y0, int32_t width, int32_t height) const {
    if (!span) return grid_member_matches(root, key, points, x0, y0, width, height);
    const auto cells = scan_grid(value(*span), height, width);
    return cells && *cells == expected_grid(points, x0, y0, width, height);
  }
};

}  // namespace

std::optional<DocumentContent> life_document_content_of(const char *text) {
  g_autoptr(JsonParser) parser = json_parser_new();
  BulkMembers bulk;
  if (!text || !life_parse_document(parser, text, strlen(text), &bulk, nullptr)) {
    return std::nullopt;
  }
  JsonNode *root_node = json_parser_get_root(parser);
  if (!root_node || !JSON_NODE_HOLDS_OBJECT(root_node)) return std::nullopt;
  JsonObject *root = json_node_get_object(root_node);
  const BulkReader read{text, root};
  DocumentContent content;
  JsonNode *history = json_object_get_member(root, "population_history");
  content.has_history = history && !JSON_NODE_HOLDS_NULL(history);
  JsonNode *generations = json_object_get_member(root, "history_generations");
  JsonNode *as_fast = json_object_get_member(root, kAsFastAsPossibleKey);
  constexpr guint kMembers = 18;
  if (json_object_get_size(root) !=
          (history ? kMembers : kMembers - 1) + (generations ? 1 : 0) + (as_fast ? 1 : 0) ||
      (generations && !content.has_history) ||
      (as_fast &&
       (!JSON_NODE_HOLDS_VALUE(as_fast) || json_node_get_value_type(as_fast) != G_TYPE_BOOLEAN ||
        !json_node_get_boolean(as_fast)))) {
    return std::nullopt;
  }
  int64_t version = 0, rows = 0, cols = 0, native_rows = 0, native_cols = 0;
  bool v2_compatible = false;
  JsonNode *app = json_object_get_member(root, "app");
  JsonNode *speed = json_object_get_member(root, "speed");
  JsonNode *name = json_object_get_member(root, "name");
  JsonNode *rules_node = json_object_get_member(root, "rules");
  if (!int_member(root, "version", &version) || version != kDocumentVersion || !app ||
      !JSON_NODE_HOLDS_VALUE(app) || json_node_get_value_type(app) != G_TYPE_STRING ||
      g_strcmp0(json_node_get_string(app), kAppName) != 0 || !int_member(root, "rows", &rows) ||
      !int_member(root, "cols", &cols) || !int_member(root, "native_rows", &native_rows) ||
      !int_member(root, "native_cols", &native_cols) || native_rows < 0 ||
      native_rows > INT32_MAX || native_cols < 0 || native_cols > INT32_MAX ||
      !int_member(root, "generation", &content.generation) ||
      !bool_member(root, "borders", &content.borders) ||
      !bool_member(root, "v2_compatible", &v2_compatible) ||
      !bool_member(root, "wrap", &content.wrap) || !speed || !JSON_NODE_HOLDS_VALUE(speed) ||
      json_node_get_value_type(speed) != G_TYPE_DOUBLE || !name || !JSON_NODE_HOLDS_VALUE(name) ||
      json_node_get_value_type(name) != G_TYPE_STRING || !rules_node ||
      !JSON_NODE_HOLDS_OBJECT(rules_node) ||
      !read.points("live_cells", bulk.live_cells, &content.live) ||
      !read.points("generation_zero_cells", bulk.generation_zero_cells, &content.zero)) {
    return std::nullopt;
  }
  content.native_rows = int32_t(native_rows);
  content.native_cols = int32_t(native_cols);
  content.speed = as_fast ? kAsFastAsPossible : json_node_get_double(speed);
  content.name = json_node_get_string(name);
  JsonObject *rules = json_node_get_object(rules_node);
  int64_t survival_min = 0, survival_max = 0, birth_count = 0;
  if (json_object_get_size(rules) != 3 || !int_member(rules, "survival_min", &survival_min) ||
      !int_member(rules, "survival_max", &survival_max) ||
      !int_member(rules, "birth_count", &birth_count) || survival_min < INT32_MIN ||
      survival_min > INT32_MAX || survival_max < INT32_MIN || survival_max > INT32_MAX ||
      birth_count < INT32_MIN || birth_count > INT32_MAX) {
    return std::nullopt;
  }
  content.survival_min = int32_t(survival_min);
  content.survival_max = int32_t(survival_max);
  content.birth_count = int32_t(birth_count);
  if (content.has_history && !read.integers(history, bulk.population_history, &content.history)) {
    return std::nullopt;
  }
  if (generations &&
      !read.integers(generations, bulk.history_generations, &content.history_generations)) {
    return std::nullopt;
  }
  // The members the writer derives from the cells must be what it would derive.
  DocumentCells cells;
  cells.live = content.live;
  cells.zero_owned = content.zero;
  cells.zero = &cells.zero_owned;
  const Window window =
      grid_window(content.borders, content.native_cols, content.native_rows, cells);
  const auto width = int32_t(std::min<int64_t>(window.width, kMaxChartSide));
  const auto height = int32_t(std::min<int64_t>(window.height, kMaxChartSide));
  if (rows != height || cols != width ||
      v2_compatible != (window.width <= kV2MaxSide && window.height <= kV2MaxSide) ||
      !read.grid_matches("grid", bulk.grid, content.live, window.x, window.y, width, height) ||
      !read.grid_matches("generation_zero_grid", bulk.generation_zero_grid, content.zero, window.x,
                         window.y, width, height)) {
    return std::nullopt;
  }
  return content;
}
