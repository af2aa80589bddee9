// The strict canvas document reader: every present member is checked, and the caller's engine
// changes only after the whole document has been accepted.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>

#include "document.h"
#include "names.h"
#include "storage_error.h"

static constexpr int64_t kMinDocumentSide = 4;
static constexpr double kMinSpeed = 0.1;
static constexpr double kMaxSpeed = 60.0;
static constexpr char kImportedName[] = "Imported canvas";
// json-glib's parser recurses once per open bracket; deeper text would exhaust the stack. A
// canvas document nests three levels.
static constexpr int kMaxNesting = 256;
static constexpr char kInfiniteNumber[] = "1e999";

namespace {

// A temporary engine record, initialised on creation and released on every path.
struct ScratchEngine {
  std::unique_ptr<LifeEngine> engine = std::make_unique<LifeEngine>();
  ScratchEngine() { life_init(engine.get()); }
  ~ScratchEngine() { life_destroy(engine.get()); }
  ScratchEngine(const ScratchEngine &) = delete;
  ScratchEngine &operator=(const ScratchEngine &) = delete;
  LifeEngine *operator->() { return engine.get(); }
  LifeEngine *get() { return engine.get(); }
};

}  // namespace

static bool refuse(GError **error, int code, const char *message) {
  g_set_error_literal(error, STORAGE_ERROR, code, message);
  return false;
}

static bool is_integer(JsonNode *node) {
  return node && JSON_NODE_HOLDS_VALUE(node) && json_node_get_value_type(node) == G_TYPE_INT64;
}

static bool is_boolean(JsonNode *node) {
  return node && JSON_NODE_HOLDS_VALUE(node) && json_node_get_value_type(node) == G_TYPE_BOOLEAN;
}

static bool is_number(JsonNode *node) {
  return node && JSON_NODE_HOLDS_VALUE(node) &&
         (json_node_get_value_type(node) == G_TYPE_INT64 ||
          json_node_get_value_type(node) == G_TYPE_DOUBLE);
}

static bool is_name_char(char c) {
  return g_ascii_isalnum(c) || c == '_' || c == '.' || c == '$';
}

// The value of an integer literal as json-glib's scanner reads it (decimal, 0x or $ hex, 0b
// binary, leading-zero octal); true when it exceeds the 64-bit signed range. Floats and
// malformed literals are not flagged: the scanner reads or rejects those itself.
static bool literal_overflows(const char *start, size_t length) {
  int radix = 10;
  size_t i = 0;
  if (start[0] == '$') {
    radix = 16;
    i = 1;
  } else if (length > 1 && start[0] == '0' && (start[1] == 'x' || start[1] == 'X')) {
    radix = 16;
    i = 2;
  } else if (length > 1 && start[0] == '0' && (start[1] == 'b' || start[1] == 'B')) {
    radix = 2;
    i = 2;
  } else if (length > 1 && start[0] == '0') {
    radix = 8;
  }
  uint64_t value = 0;
  bool overflow = false;
  for (; i < length; i++) {
    const int digit = g_ascii_xdigit_value(start[i]);
    if (digit < 0 || digit >= radix) return false;
    if (__builtin_mul_overflow(value, uint64_t(radix), &value) ||
        __builtin_add_overflow(value, uint64_t(digit), &value)) {
      overflow = true;
    }
  }
  return overflow || value > uint64_t{INT64_MAX};
}

// Screens the text before json-glib sees it, following its scanner's tokens (double- and
// single-quoted strings, block comments). Refuses nesting deeper than kMaxNesting. An integer
// literal beyond 64 bits would be silently wrapped by the scanner (so -18446744073709551612
// would read as 4); such a literal is rewritten, in a copy, into an infinite float of the same
// length, which every integer member then refuses as a non-integer. *rewritten stays null when
// the text needs no change.
static bool screen_text(const char *text, size_t length, char **rewritten) {
  int depth = 0;
  size_t i = 0;
  while (i < length) {
    const char c = text[i];
    if (c == '"') {
      for (i++; i < length && text[i] != '"'; i++) {
        if (text[i] == '\\') i++;
      }
      i++;
    } else if (c == '\'') {
      for (i++; i < length && text[i] != '\''; i++) {
      }
      i++;
    } else if (c == '/' && i + 1 < length && text[i + 1] == '*') {
      for (i += 2; i + 1 < length && !(text[i] == '*' && text[i + 1] == '/'); i++) {
      }
      i += 2;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxNesting) return false;
      i++;
    } else if (c == ']' || c == '}') {
      if (depth > 0) depth--;
      i++;
    } else if (is_name_char(c)) {
      const size_t start = i;
      const bool number = g_ascii_isdigit(c) || c == '$';
      const bool hex = c == '$' || (c == '0' && i + 1 < length && (text[i + 1] | 0x20) == 'x');
      for (i++; i < length; i++) {
        const bool exponent_sign =
            number && !hex && (text[i] == '+' || text[i] == '-') && (text[i - 1] | 0x20) == 'e';
        if (!is_name_char(text[i]) && !exponent_sign) break;
      }
      const size_t token = i - start;
      const bool fractional =
          !hex && (memchr(text + start, '.', token) || memchr(text + start, 'e', token) ||
                   memchr(text + start, 'E', token));
      if (number && !fractional && literal_overflows(text + start, token)) {
        if (!*rewritten) *rewritten = static_cast<char *>(g_memdup2(text, length + 1));
        // Overflowing literals have at least 17 characters, so the float always fits.
        memset(*rewritten + start, ' ', token);
        memcpy(*rewritten + start, kInfiniteNumber, strlen(kInfiniteNumber));
      }
    } else {
      i++;
    }
  }
  return true;
}

bool life_parse_text(JsonParser *parser, const char *text, size_t length, GError **error) {
  g_autofree char *rewritten = nullptr;
  if (!screen_text(text, length, &rewritten)) {
    return refuse(error, STORAGE_ERROR_INVALID, kMessageInvalid);
  }
  g_autoptr(GError) parse_error = nullptr;
  if (!json_parser_load_from_data(parser, rewritten ? rewritten : text, gssize(length),
                                  &parse_error)) {
    return refuse(error, STORAGE_ERROR_NOT_JSON, parse_error->message);
  }
  return true;
}

bool life_read_int(JsonObject *object, const char *key, int64_t fallback, int64_t *out) {
  JsonNode *node = json_object_get_member(object, key);
  if (!node) {
    *out = fallback;
    return true;
  }
  if (!is_integer(node)) return false;
  *out = json_node_get_int(node);
  return true;
}

std::optional<std::vector<uint8_t>> life_parse_grid(JsonNode *node, int32_t rows, int32_t cols) {
  if (!node || !JSON_NODE_HOLDS_ARRAY(node) || rows < 0 || cols < 0) return std::nullopt;
  JsonArray *outer = json_node_get_array(node);
  if (json_array_get_length(outer) != guint(rows)) return std::nullopt;
  std::vector<uint8_t> cells(size_t(rows) * size_t(cols));
  for (int32_t r = 0; r < rows; r++) {
    JsonNode *row_node = json_array_get_element(outer, guint(r));
    if (!JSON_NODE_HOLDS_ARRAY(row_node)) return std::nullopt;
    JsonArray *row = json_node_get_array(row_node);
    if (json_array_get_length(row) != guint(cols)) return std::nullopt;
    for (int32_t c = 0; c < cols; c++) {
      JsonNode *value = json_array_get_element(row, guint(c));
      if (!is_integer(value)) return std::nullopt;
      const int64_t bit = json_node_get_int(value);
      if (bit != 0 && bit != 1) return std::nullopt;
      cells[size_t(r) * size_t(cols) + size_t(c)] = uint8_t(bit);
    }
  }
  return cells;
}

static bool read_coordinate(JsonArray *pair, guint index, int32_t *out) {
  JsonNode *node = json_array_get_element(pair, index);
  if (!is_integer(node)) return false;
  const int64_t value = json_node_get_int(node);
  if (value < -kMaxDocumentCoordinate || value > kMaxDocumentCoordinate) return false;
  *out = int32_t(value);
  return true;
}

bool life_apply_points(LifeEngine *engine, JsonNode *node) {
  if (!node || !JSON_NODE_HOLDS_ARRAY(node)) return false;
  JsonArray *points = json_node_get_array(node);
  const guint count = json_array_get_length(points);
  if (count > guint(kMaxDocumentPoints)) return false;
  for (guint i = 0; i < count; i++) {
    JsonNode *pair_node = json_array_get_element(points, i);
    if (!JSON_NODE_HOLDS_ARRAY(pair_node)) return false;
    JsonArray *pair = json_node_get_array(pair_node);
    int32_t x = 0, y = 0;
    if (json_array_get_length(pair) != 2 || !read_coordinate(pair, 0, &x) ||
        !read_coordinate(pair, 1, &y)) {
      return false;
    }
    life_set(engine, x, y, 1);
  }
  return true;
}

// Cells of a grid member placed at (column, row), for documents without a point list. Only
// live cells are written: the scratch engine is already all dead, and writing dead cells
// beyond the window would only leave dead entries in its map.
static void apply_grid(LifeEngine *engine, const std::vector<uint8_t> &grid, int32_t rows,
                       int32_t cols) {
  for (int32_t y = 0; y < rows; y++) {
    for (int32_t x = 0; x < cols; x++) {
      if (grid[size_t(y) * size_t(cols) + size_t(x)]) life_set(engine, x, y, 1);
    }
  }
}

static bool in_side_range(int64_t side) {
  return side >= kMinDocumentSide && side <= kMaxChartSide;
}

// The history of the document, or the single current count when the member is missing, is not
// an array, or holds anything but int32-range non-negative integers in the part read.
static void read_history(LifeEngine *engine, JsonObject *root) {
  const int32_t population = life_population(engine);
  engine->history_count = 1;
  engine->population_history[0] = population;
  JsonNode *node = json_object_get_member(root, "population_history");
  if (!node || !JSON_NODE_HOLDS_ARRAY(node)) return;
  JsonArray *history = json_node_get_array(node);
  const guint length = json_array_get_length(history);
  if (length == 0) return;
  const guint first = length > guint(kHistoryCapacity) ? length - guint(kHistoryCapacity) : 0;
  std::array<int32_t, kHistoryCapacity> entries;
  int32_t count = 0;
  for (guint i = first; i < length; i++) {
    JsonNode *value = json_array_get_element(history, i);
    if (!is_integer(value)) return;
    const int64_t entry = json_node_get_int(value);
    if (entry < 0 || entry > INT32_MAX) return;
    entries[size_t(count++)] = int32_t(entry);
  }
  entries[size_t(count - 1)] = population;
  std::copy_n(entries.begin(), count, engine->population_history.begin());
  engine->history_count = count;
}

static void set_geometry(LifeEngine *engine, int32_t borders, int32_t cols, int32_t rows) {
  engine->borders = borders;
  engine->cols = cols;
  engine->rows = rows;
  engine->grid.assign(size_t(cols) * size_t(rows), 0);
  engine->selected.assign(size_t(cols) * size_t(rows), 0);
}

bool life_load_json(LifeEngine *target, const char *text, GError **error) {
  g_autoptr(JsonParser) parser = json_parser_new();
  ScratchEngine a;  // the canvas being loaded
  ScratchEngine b;  // its generation-zero cells

  const size_t length = strlen(text);
  if (length > kMaxDocumentBytes) return refuse(error, STORAGE_ERROR_TOO_LARGE, kMessageTooLarge);
  g_autofree char *rewritten = nullptr;
  if (!screen_text(text, length, &rewritten)) {
    return refuse(error, STORAGE_ERROR_INVALID, kMessageInvalid);
  }
  g_autoptr(GError) parse_error = nullptr;
  if (!json_parser_load_from_data(parser, rewritten ? rewritten : text, gssize(length),
                                  &parse_error)) {
    return refuse(error, STORAGE_ERROR_NOT_JSON, parse_error->message);
  }
  JsonNode *root_node = json_parser_get_root(parser);
  if (!root_node || !JSON_NODE_HOLDS_OBJECT(root_node)) {
    return refuse(error, STORAGE_ERROR_INVALID, kMessageInvalid);
  }
  JsonObject *root = json_node_get_object(root_node);

  int64_t rows = 0, cols = 0, native_rows = 0, native_cols = 0;
  if (!life_read_int(root, "rows", 0, &rows) || !json_object_has_member(root, "cols") ||
      !life_read_int(root, "cols", 0, &cols) || !in_side_range(cols) || !in_side_range(rows) ||
      !life_read_int(root, "native_rows", rows, &native_rows) ||
      !life_read_int(root, "native_cols", cols, &native_cols) || !in_side_range(native_cols) ||
      !in_side_range(native_rows)) {
    return refuse(error, STORAGE_ERROR_DIMENSIONS, kMessageDimensions);
  }

  std::optional<std::vector<uint8_t>> grid =
      life_parse_grid(json_object_get_member(root, "grid"), int32_t(rows), int32_t(cols));
  if (!grid) return refuse(error, STORAGE_ERROR_INVALID, kMessageInvalid);
  std::optional<std::vector<uint8_t>> zero_grid = grid;
  if (JsonNode *node = json_object_get_member(root, "generation_zero_grid")) {
    zero_grid = life_parse_grid(node, int32_t(rows), int32_t(cols));
    if (!zero_grid) return refuse(error, STORAGE_ERROR_INVALID, kMessageInvalid);
  }

  int64_t generation = 0;
  if (!life_read_int(root, "generation", 0, &generation) || generation < 0 ||
      uint64_t(generation) > kMaxDocumentGeneration) {
    return refuse(error, STORAGE_ERROR_INVALID, kMessageInvalid);
  }

  double speed = kDefaultSpeed;
  if (JsonNode *node = json_object_get_member(root, "speed")) {
    if (!is_number(node)) return refuse(error, STORAGE_ERROR_INVALID, kMessageInvalid);
    speed = json_node_get_double(node);
    if (!std::isfinite(speed) || speed < kMinSpeed || speed > kMaxSpeed) {
      return refuse(error, STORAGE_ERROR_INVALID, kMessageInvalid);
    }
  }

  bool borders = true, wrap = true;
  JsonNode *borders_node = json_object_get_member(root, "borders");
  JsonNode *wrap_node = json_object_get_member(root, "wrap");
  if ((borders_node && !is_boolean(borders_node)) || (wrap_node && !is_boolean(wrap_node))) {
    return refuse(error, STORAGE_ERROR_INVALID, kMessageInvalid);
  }
  if (borders_node) borders = json_node_get_boolean(borders_node);
  if (wrap_node) wrap = json_node_get_boolean(wrap_node);

  int64_t survival_min = kDefaultSurvivalMin, survival_max = kDefaultSurvivalMax;
  int64_t birth_count = kDefaultBirthCount;
  if (JsonNode *node = json_object_get_member(root, "rules")) {
    if (!JSON_NODE_HOLDS_OBJECT(node)) return refuse(error, STORAGE_ERROR_INVALID, kMessageInvalid);
    JsonObject *rules = json_node_get_object(node);
    if (!life_read_int(rules, "survival_min", kDefaultSurvivalMin, &survival_min) ||
        !life_read_int(rules, "survival_max", kDefaultSurvivalMax, &survival_max) ||
        !life_read_int(rules, "birth_count", kDefaultBirthCount, &birth_count) ||
        survival_min < 0 || survival_min > survival_max || survival_max > kMaxNeighbours) {
      return refuse(error, STORAGE_ERROR_INVALID, kMessageInvalid);
    }
  }
  if (birth_count < 0 || birth_count > kMaxNeighbours || (birth_count == 0 && !borders)) {
    return refuse(error, STORAGE_ERROR_INVALID, kMessageInvalid);
  }

  set_geometry(a.get(), borders, int32_t(native_cols), int32_t(native_rows));
  set_geometry(b.get(), borders, int32_t(native_cols), int32_t(native_rows));
  if (JsonNode *points = json_object_get_member(root, "live_cells")) {
    if (!life_apply_points(a.get(), points)) {
      return refuse(error, STORAGE_ERROR_INVALID, kMessageInvalid);
    }
  } else {
    apply_grid(a.get(), *grid, int32_t(rows), int32_t(cols));
  }
  if (JsonNode *points = json_object_get_member(root, "generation_zero_cells")) {
    if (!life_apply_points(b.get(), points)) {
      return refuse(error, STORAGE_ERROR_INVALID, kMessageInvalid);
    }
  } else {
    apply_grid(b.get(), *zero_grid, int32_t(rows), int32_t(cols));
  }

  a->generation = uint64_t(generation);
  a->wrap = wrap;
  a->survival_min = int32_t(survival_min);
  a->survival_max = int32_t(survival_max);
  a->birth_count = int32_t(birth_count);
  a->speed = speed;
  a->cursor_x = int32_t(native_cols / 2);
  a->cursor_y = int32_t(native_rows / 2);

  if (JsonNode *node = json_object_get_member(root, "name")) {
    if (!JSON_NODE_HOLDS_VALUE(node) || json_node_get_value_type(node) != G_TYPE_STRING) {
      return refuse(error, STORAGE_ERROR_INVALID, kMessageInvalid);
    }
    copy_name(a->name, json_node_get_string(node));
  } else {
    copy_name(a->name, kImportedName);
  }

  // A loaded canvas always has a generation zero to return to, also at generation 0.
  a->generation_zero.grid = b->grid;
  a->generation_zero.outside_cells = life_map_clone(&b->outside_cells);
  read_history(a.get(), root);

  life_destroy(target);
  *target = std::move(*a.get());
  return true;
}
