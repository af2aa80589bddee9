// The "life-pattern:" clipboard text of copied blocks: the writer and the strict reader.
#include "clipboard.h"

#include <json-glib/json-glib.h>

#include <cstring>
#include <vector>

std::string copy_text(const char *const *rows, int row_count) {
  g_autoptr(JsonArray) array = json_array_sized_new(row_count > 0 ? row_count : 0);
  for (int r = 0; r < row_count; ++r)
    json_array_add_string_element(array, rows[r]);
  g_autoptr(JsonNode) root = json_node_new(JSON_NODE_ARRAY);
  json_node_set_array(root, array);
  g_autoptr(JsonGenerator) generator = json_generator_new();
  json_generator_set_pretty(generator, FALSE);
  json_generator_set_root(generator, root);
  g_autofree char *json = json_generator_to_data(generator, nullptr);
  return std::string(kPastePrefix) + json;
}

// Checks the parser cannot be led astray before it runs. The parser recurses once per nesting
// level, so a text of a few hundred thousand brackets overflows the stack; an accepted block
// never holds more than one bracket. The parser also ends a string at an escaped NUL ("\0",
// "\u0000"), which would let "O\u0000anything" pass as "O"; no accepted row needs a backslash
// that could decode to NUL.
static bool safe_for_parser(const char *json) {
  if (!g_utf8_validate(json, -1, nullptr)) return false;
  int brackets = 0;
  for (const char *c = json; *c; ++c) {
    if (*c == '[' || *c == '{') {
      if (++brackets > 1) return false;
    } else if (c[0] == '\\' && (c[1] == '0' || std::strncmp(c + 1, "u0000", 5) == 0)) {
      return false;
    }
  }
  return true;
}

PatternRows parse_paste(const char *text, int *row_count, bool *too_large) {
  constexpr size_t kPrefixLength = sizeof kPastePrefix - 1;
  if (!text || std::strncmp(text, kPastePrefix, kPrefixLength) != 0) return nullptr;
  const char *json = text + kPrefixLength;
  if (!safe_for_parser(json)) return nullptr;

  g_autoptr(JsonParser) parser = json_parser_new();
  if (!json_parser_load_from_data(parser, json, -1, nullptr)) return nullptr;
  JsonNode *root = json_parser_get_root(parser);
  if (!root || !JSON_NODE_HOLDS_ARRAY(root)) return nullptr;
  JsonArray *array = json_node_get_array(root);
  guint length = json_array_get_length(array);
  if (length < 1) return nullptr;

  // Every row is checked before the size, so that only a real block is called too large.
  bool oversized = length > static_cast<guint>(kMaxPasteRows);
  std::vector<std::string> lines;
  lines.reserve(oversized ? 0 : length);
  for (guint i = 0; i < length; ++i) {
    JsonNode *element = json_array_get_element(array, i);
    if (!JSON_NODE_HOLDS_VALUE(element) || json_node_get_value_type(element) != G_TYPE_STRING)
      return nullptr;
    const char *row = json_node_get_string(element);
    const size_t row_length = row ? std::strlen(row) : 0;
    if (!row || std::strspn(row, "O.") != row_length) return nullptr;
    oversized = oversized || row_length > static_cast<size_t>(kMaxPasteRowLength);
    if (!oversized) lines.emplace_back(row);
  }
  if (oversized) {
    if (too_large) *too_large = true;
    return nullptr;
  }
  *row_count = static_cast<int>(length);
  return rows_from(lines);
}
