// The document half of Import: a canvas document's text, within the 100 × 100 limit of shared
// documents.
#include <json-glib/json-glib.h>

#include <cmath>

#include "canvas_import.h"
#include "document.h"
#include "storage_error.h"

static bool refused(GError **error, int code, const char *message) {
  g_set_error_literal(error, STORAGE_ERROR, code, message);
  return false;
}

// "rows" or "cols" as Import reads them: a number truncated, anything else 0.
static double side_of(JsonObject *root, const char *key) {
  JsonNode *node = json_object_get_member(root, key);
  if (!node || !JSON_NODE_HOLDS_VALUE(node)) return 0;
  switch (json_node_get_value_type(node)) {
    case G_TYPE_INT64:
      return double(json_node_get_int(node));
    case G_TYPE_DOUBLE:
      return std::trunc(json_node_get_double(node));
    default:
      return 0;
  }
}

bool life_import_document(LifeEngine *target, const char *text, gsize length, GError **error) {
  g_autoptr(JsonParser) parser = json_parser_new();
  BulkMembers cells;  // not needed for the size check
  if (!life_parse_document(parser, text, length, &cells, error)) return false;
  JsonNode *root = json_parser_get_root(parser);
  if (!root || !JSON_NODE_HOLDS_OBJECT(root)) {
    return refused(error, STORAGE_ERROR_INVALID, kMessageInvalidDocument);
  }
  JsonObject *object = json_node_get_object(root);
  if (side_of(object, "rows") > kImportExportSide || side_of(object, "cols") > kImportExportSide) {
    return refused(error, STORAGE_ERROR_DIMENSIONS, kMessageImportTooLarge);
  }
  return life_load_json(target, text, error);
}
