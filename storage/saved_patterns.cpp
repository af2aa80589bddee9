// Saved-pattern files: writing and the two readers.
#include "saved_patterns.h"

#include <json-glib/json-glib.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "document.h"
#include "local_storage.h"

// Converts between rows of 'O' and '.' and a JSON object whose "grid" is an array of arrays of 1
// and 0. Writing builds the whole text in memory and hands it to the caller to free with g_free.
// Both readers get their array from grid_of, which applies the limits on file size and row count,
// then differ in strictness: read_saved_pattern rejects the file at the first bad row or cell,
// while read_pattern_rows takes what it cannot interpret as dead. Each fills its outputs only once
// reading has succeeded.
char *saved_pattern_text(const char *name, const char *const *rows, int row_count) {
  g_autoptr(JsonBuilder) builder = json_builder_new();
  json_builder_begin_object(builder);
  json_builder_set_member_name(builder, "name");
  json_builder_add_string_value(builder, name);
  json_builder_set_member_name(builder, "type");
  json_builder_add_string_value(builder, "pattern");
  json_builder_set_member_name(builder, "rows");
  json_builder_add_int_value(builder, row_count);
  json_builder_set_member_name(builder, "cols");
  // The first row's length stands for the width, and the check keeps rows[0] from being read when
  // there are no rows. The readers below ignore "type", "rows" and "cols" and measure "grid"
  // itself.
  json_builder_add_int_value(builder, row_count > 0 ? gint64(strlen(rows[0])) : 0);
  json_builder_set_member_name(builder, "grid");
  json_builder_begin_array(builder);
  for (int r = 0; r < row_count; r++) {
    json_builder_begin_array(builder);
    for (const char *c = rows[r]; *c; c++)
      json_builder_add_int_value(builder, *c == 'O' ? 1 : 0);
    json_builder_end_array(builder);
  }
  json_builder_end_array(builder);
  json_builder_end_object(builder);
  g_autoptr(JsonNode) root = json_builder_get_root(builder);
  g_autoptr(JsonGenerator) generator = json_generator_new();
  json_generator_set_root(generator, root);
  return json_generator_to_data(generator, nullptr);
}

// The "grid" array of a pattern file's root object when it has 1 to 512 elements, else null.
// The parser owns the result.
static JsonArray *grid_of(JsonParser *parser, const char *path, JsonObject **root_out) {
  g_autofree char *text = nullptr;
  gsize length = 0;
  // No error is requested here or from the parser, so an unreadable file, bad JSON and a missing
  // grid all look the same to the caller: null.
  if (!read_text_file(path, kMaxDocumentBytes, &text, &length, nullptr)) return nullptr;
  if (!parse_json_text(parser, text, length, nullptr)) return nullptr;
  JsonNode *root = json_parser_get_root(parser);
  if (!root || !JSON_NODE_HOLDS_OBJECT(root)) return nullptr;
  JsonNode *grid = json_object_get_member(json_node_get_object(root), "grid");
  if (!grid || !JSON_NODE_HOLDS_ARRAY(grid)) return nullptr;
  JsonArray *array = json_node_get_array(grid);
  const guint count = json_array_get_length(array);
  if (count < 1 || count > guint(kMaxPatternSide)) return nullptr;
  if (root_out) *root_out = json_node_get_object(root);
  return array;
}

// The strict cell test. The type is checked before the value, so 1.0 (a double), true and null all
// fail, as does the integer 2.
static bool is_bit(JsonNode *node) {
  if (!node || !JSON_NODE_HOLDS_VALUE(node) || json_node_get_value_type(node) != G_TYPE_INT64) {
    return false;
  }
  const gint64 value = json_node_get_int(node);
  return value == 0 || value == 1;
}

bool read_saved_pattern(const char *path, SavedPattern *pattern) {
  // The grid and root are borrowed from this parser, so it has to stay alive until the last cell
  // and the name have been read.
  g_autoptr(JsonParser) parser = json_parser_new();
  JsonObject *root = nullptr;
  JsonArray *grid = grid_of(parser, path, &root);
  if (!grid) return false;
  std::vector<std::string> lines;
  for (guint r = 0; r < json_array_get_length(grid); r++) {
    JsonNode *row = json_array_get_element(grid, r);
    if (!JSON_NODE_HOLDS_ARRAY(row)) return false;
    JsonArray *cells = json_node_get_array(row);
    const guint width = json_array_get_length(cells);
    if (width < 1 || width > guint(kMaxPatternSide)) return false;
    // Starts with every cell dead, so only the ones need writing: [0, 1, 0] becomes ".O.".
    std::string line(width, '.');
    for (guint k = 0; k < width; k++) {
      JsonNode *cell = json_array_get_element(cells, k);
      if (!is_bit(cell)) return false;
      if (json_node_get_int(cell) == 1) line[k] = 'O';
    }
    lines.push_back(std::move(line));
  }
  // The name never fails the read: a missing one gets the default, and one of another type, such
  // as 7 or null, becomes empty. By now every cell has passed, so a false return has left *pattern
  // unchanged.
  JsonNode *name = json_object_get_member(root, "name");
  if (!name) {
    pattern->name = kUnnamedPattern;
  } else if (JSON_NODE_HOLDS_VALUE(name) && json_node_get_value_type(name) == G_TYPE_STRING) {
    pattern->name = json_node_get_string(name);
  } else {
    pattern->name = "";
  }
  pattern->row_count = int(lines.size());
  pattern->rows = rows_from(lines);
  return true;
}

// The lenient cell test: 2, -1, 1.5 and true are alive, while 0, 0.5, strings, null and nested
// arrays are dead.
static bool cell_alive(JsonNode *cell) {
  if (!JSON_NODE_HOLDS_VALUE(cell)) return false;
  switch (json_node_get_value_type(cell)) {
    case G_TYPE_INT64:
      return json_node_get_int(cell) != 0;
    case G_TYPE_DOUBLE:
      return std::fabs(json_node_get_double(cell)) >= 1;  // a non-zero integer part
    case G_TYPE_BOOLEAN:
      return json_node_get_boolean(cell);
    default:
      return false;
  }
}

bool read_pattern_rows(const char *path, PatternRows *rows, int *row_count) {
  g_autoptr(JsonParser) parser = json_parser_new();
  JsonArray *grid = grid_of(parser, path, nullptr);
  if (!grid) return false;
  std::vector<std::string> lines;
  for (guint r = 0; r < json_array_get_length(grid); r++) {
    JsonNode *row = json_array_get_element(grid, r);
    // A row that is not an array stays an empty string instead of being skipped, so later rows
    // keep their positions: [[0, 1], 5, [1]] gives ".O", "" and "O", with a row count of 3.
    std::string line;
    if (JSON_NODE_HOLDS_ARRAY(row)) {
      JsonArray *cells = json_node_get_array(row);
      line.assign(json_array_get_length(cells), '.');
      for (guint k = 0; k < line.size(); k++) {
        if (cell_alive(json_array_get_element(cells, k))) line[k] = 'O';
      }
    }
    lines.push_back(std::move(line));
  }
  *row_count = int(lines.size());
  *rows = rows_from(lines);
  return true;
}
