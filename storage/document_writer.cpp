// The canvas document writer: engine record to JSON text, and the atomic file write.
#include <glib/gstdio.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "document.h"
#include "storage_error.h"

static constexpr int kDocumentVersion = 3;
static constexpr char kAppName[] = "Tessaloom";
static constexpr int64_t kMinWindowSpan = 4;  // a window is never smaller than 5 × 5
static constexpr int64_t kV2MaxSide = 100;    // the largest canvas Export and Import handle

namespace {

// The two cell sets a document carries. At generation zero, or without a saved generation zero,
// the generation-zero set is the live set itself and zero points at live.
struct DocumentCells {
  CellMap live;
  CellMap zero_owned;
  const CellMap *zero = &live;
};

struct Window {
  int32_t x = 0, y = 0;
  int64_t width = kMinWindowSpan + 1, height = kMinWindowSpan + 1;  // uncapped
};

}  // namespace

static void collect_cells(const LifeEngine *engine, DocumentCells *cells) {
  cells->live = life_live(engine);
  const std::vector<uint8_t> &zero_grid = engine->generation_zero.grid;
  if (engine->generation == 0 || zero_grid.empty()) return;
  cells->zero_owned = life_map_clone(&engine->generation_zero.outside_cells);
  const size_t area = std::min(zero_grid.size(), size_t(engine->cols) * size_t(engine->rows));
  for (size_t i = 0; i < area; i++) {
    if (zero_grid[i]) {
      life_map_put(&cells->zero_owned, int32_t(i % size_t(engine->cols)),
                   int32_t(i / size_t(engine->cols)), 1);
    }
  }
  cells->zero = &cells->zero_owned;
}

static Window grid_window(const LifeEngine *engine, const DocumentCells &cells) {
  Window w;
  if (engine->borders) {
    w.width = engine->cols;
    w.height = engine->rows;
    return w;
  }
  bool any = false;
  int32_t x_min = 0, x_max = 0, y_min = 0, y_max = 0;
  auto extend = [&](const CellEntry &entry) {
    if (!entry.cell_value) return;
    if (!any) {
      x_min = x_max = entry.x;
      y_min = y_max = entry.y;
      any = true;
      return;
    }
    x_min = std::min(x_min, entry.x);
    x_max = std::max(x_max, entry.x);
    y_min = std::min(y_min, entry.y);
    y_max = std::max(y_max, entry.y);
  };
  life_map_each(cells.live, extend);
  if (cells.zero != &cells.live) life_map_each(*cells.zero, extend);
  if (!any) return w;
  w.x = x_min;
  w.y = y_min;
  w.width = std::max(int64_t{x_max} - x_min, kMinWindowSpan) + 1;
  w.height = std::max(int64_t{y_max} - y_min, kMinWindowSpan) + 1;
  return w;
}

void life_json_grid(JsonBuilder *builder, const char *key, const CellMap *cells, int32_t x_origin,
                    int32_t y_origin, int32_t width, int32_t height) {
  json_builder_set_member_name(builder, key);
  json_builder_begin_array(builder);
  for (int64_t r = 0; r < height; r++) {
    const int64_t y = int64_t{y_origin} + r;
    json_builder_begin_array(builder);
    for (int64_t c = 0; c < width; c++) {
      const int64_t x = int64_t{x_origin} + c;
      // The 5 × 5 minimum can reach past the edge of the plane; nothing lives there.
      bool alive = false;
      if (x <= INT32_MAX && y <= INT32_MAX) {
        const CellEntry *entry = life_map_find(cells, int32_t(x), int32_t(y));
        alive = entry && entry->cell_value;
      }
      json_builder_add_int_value(builder, alive ? 1 : 0);
    }
    json_builder_end_array(builder);
  }
  json_builder_end_array(builder);
}

static std::vector<CellEntry> sorted_points(const CellMap *cells) {
  std::vector<CellEntry> points;
  life_map_each(*cells, [&](const CellEntry &entry) {
    if (entry.cell_value) points.push_back(entry);
  });
  if (points.size() > 1) {
    std::sort(points.begin(), points.end(),
              [](const CellEntry &a, const CellEntry &b) { return life_entry_order(a, b) < 0; });
  }
  return points;
}

void life_json_points(JsonBuilder *builder, const char *key, const CellMap *cells) {
  json_builder_set_member_name(builder, key);
  json_builder_begin_array(builder);
  for (const CellEntry &entry : sorted_points(cells)) {
    json_builder_begin_array(builder);
    json_builder_add_int_value(builder, entry.x);
    json_builder_add_int_value(builder, entry.y);
    json_builder_end_array(builder);
  }
  json_builder_end_array(builder);
}

static void add_int(JsonBuilder *builder, const char *key, int64_t value) {
  json_builder_set_member_name(builder, key);
  json_builder_add_int_value(builder, value);
}

static void add_bool(JsonBuilder *builder, const char *key, bool value) {
  json_builder_set_member_name(builder, key);
  json_builder_add_boolean_value(builder, value);
}

static JsonNode *build_document(const LifeEngine *engine, const DocumentCells &cells) {
  const Window window = grid_window(engine, cells);
  const bool v2_compatible = window.width <= kV2MaxSide && window.height <= kV2MaxSide;
  const auto width = int32_t(std::min<int64_t>(window.width, kMaxChartSide));
  const auto height = int32_t(std::min<int64_t>(window.height, kMaxChartSide));
  const int32_t population = life_population(engine);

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
    json_builder_add_int_value(builder,
                               i == count - 1 ? population : engine->population_history[i]);
  }
  json_builder_end_array(builder);
  add_bool(builder, "borders", engine->borders);
  add_bool(builder, "v2_compatible", v2_compatible);
  add_bool(builder, "wrap", engine->wrap);
  json_builder_set_member_name(builder, "speed");
  json_builder_add_double_value(builder, engine->speed);
  json_builder_set_member_name(builder, "name");
  json_builder_add_string_value(builder, engine->name);
  life_json_grid(builder, "grid", &cells.live, window.x, window.y, width, height);
  life_json_grid(builder, "generation_zero_grid", cells.zero, window.x, window.y, width, height);
  life_json_points(builder, "live_cells", &cells.live);
  life_json_points(builder, "generation_zero_cells", cells.zero);
  json_builder_set_member_name(builder, "rules");
  json_builder_begin_object(builder);
  add_int(builder, "survival_min", engine->survival_min);
  add_int(builder, "survival_max", engine->survival_max);
  add_int(builder, "birth_count", engine->birth_count);
  json_builder_end_object(builder);
  json_builder_end_object(builder);
  return json_builder_get_root(builder);
}

// Pretty text when it fits the reader's limit, else the same tree compact (which may still be
// over the limit for a huge infinite canvas; life_write refuses that).
static char *generate(JsonNode *root, gsize *length) {
  g_autoptr(JsonGenerator) generator = json_generator_new();
  json_generator_set_root(generator, root);
  json_generator_set_pretty(generator, TRUE);
  json_generator_set_indent(generator, 2);
  json_generator_set_indent_char(generator, ' ');
  char *text = json_generator_to_data(generator, length);
  if (*length <= kMaxDocumentBytes) return text;
  g_free(text);
  json_generator_set_pretty(generator, FALSE);
  return json_generator_to_data(generator, length);
}

static char *document_text(const LifeEngine *engine, const DocumentCells &cells, gsize *length) {
  g_autoptr(JsonNode) root = build_document(engine, cells);
  return generate(root, length);
}

char *life_json(const LifeEngine *engine) {
  DocumentCells cells;
  collect_cells(engine, &cells);
  gsize length = 0;
  return document_text(engine, cells, &length);
}

static bool within_reach(const CellMap &cells) {
  bool inside = true;
  life_map_each(cells, [&](const CellEntry &entry) {
    if (entry.cell_value && (std::abs(int64_t{entry.x}) > kMaxDocumentCoordinate ||
                             std::abs(int64_t{entry.y}) > kMaxDocumentCoordinate)) {
      inside = false;
    }
  });
  return inside;
}

static size_t live_count(const CellMap &cells) {
  size_t count = 0;
  life_map_each(cells, [&](const CellEntry &entry) { count += entry.cell_value != 0; });
  return count;
}

static bool rule_in_range(const LifeEngine *engine) {
  return engine->survival_min >= 0 && engine->survival_min <= engine->survival_max &&
         engine->survival_max <= kMaxNeighbours && engine->birth_count >= 0 &&
         engine->birth_count <= kMaxNeighbours && (engine->birth_count != 0 || engine->borders);
}

// Refuses, before any text is built, a canvas whose document the reader would reject.
static bool readable(const LifeEngine *engine, const DocumentCells &cells, GError **error) {
  if (live_count(cells.live) > size_t(kMaxDocumentPoints) ||
      live_count(*cells.zero) > size_t(kMaxDocumentPoints)) {
    g_set_error_literal(error, STORAGE_ERROR, STORAGE_ERROR_UNSAVABLE, kMessageTooManyCells);
    return false;
  }
  if (!within_reach(cells.live) || !within_reach(*cells.zero)) {
    g_set_error_literal(error, STORAGE_ERROR, STORAGE_ERROR_UNSAVABLE, kMessageCellsTooFar);
    return false;
  }
  if (engine->generation > kMaxDocumentGeneration) {
    g_set_error_literal(error, STORAGE_ERROR, STORAGE_ERROR_UNSAVABLE, kMessageGenerationLimit);
    return false;
  }
  // Negated so that NaN fails too.
  if (!(engine->speed >= kMinDocumentSpeed && engine->speed <= kMaxDocumentSpeed)) {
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

bool life_write(const LifeEngine *engine, const char *path, GError **error) {
  DocumentCells cells;
  collect_cells(engine, &cells);
  if (!readable(engine, cells, error)) return false;
  gsize length = 0;
  g_autofree char *text = document_text(engine, cells, &length);
  if (length > kMaxDocumentBytes) {
    g_set_error_literal(error, STORAGE_ERROR, STORAGE_ERROR_UNSAVABLE, kMessageDocumentTooLarge);
    return false;
  }
  g_autofree char *temporary = g_strconcat(path, ".tmp", nullptr);
  if (!g_file_set_contents(temporary, text, gssize(length), error)) return false;
  if (g_rename(temporary, path) != 0) {
    g_set_error_literal(error, STORAGE_ERROR, STORAGE_ERROR_WRITE, kMessageRenameFailed);
    return false;
  }
  return true;
}
