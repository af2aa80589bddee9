// The strict canvas document reader: every present member is checked, and the caller's engine
// changes only after the whole document has been accepted.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "canvas_store.h"
#include "document.h"
#include "document_scan.h"
#include "hashlife.h"
#include "macrocell.h"
#include "names.h"
#include "scratch_engine.h"
#include "storage_error.h"

static constexpr int64_t kMinDocumentSide = 4;
static constexpr char kImportedName[] = "Imported canvas";
// json-glib's parser recurses once per open bracket; deeper text would exhaust the stack. A
// canvas document nests three levels.
static constexpr int kMaxNesting = 256;
static constexpr char kInfiniteNumber[] = "1e999";

namespace {

// Why and where a text stops being JSON.
struct SyntaxFault {
  const char *why = nullptr;  // null: the text is JSON
  size_t offset = 0;
  bool too_deep = false;
};

// A strict JSON syntax check that runs before json-glib, whose scanner also takes comments,
// single-quoted strings, hexadecimal, octal and binary integers and a second value after the
// first. It also bounds nesting, since json-glib recurses once per open bracket, and notes
// every integer literal beyond 64 bits, which json-glib would silently wrap (so that
// -18446744073709551612 would read as 4). One pass, no allocation on the common path.
class SyntaxCheck {
 public:
  SyntaxCheck(const char *text, size_t length) : text_(text), end_(length) {}

  SyntaxFault run() {
    skip_space();
    if (at_ == end_) return {};  // no value at all: json-glib gives no root
    if (!document()) return fault_;
    skip_space();
    if (at_ != end_) fail("a second value or other text after the document");
    return fault_;
  }

  // Offsets and lengths of the digits of integer literals too large for 64 bits.
  const std::vector<std::pair<size_t, size_t>> &huge_integers() const { return huge_integers_; }

 private:
  bool document() {
    for (;;) {
      if (!value()) return false;
      // After a value: close containers, or move on to the next element or member.
      for (;;) {
        if (depth_ == 0) return true;
        skip_space();
        const char close = in_object_[size_t(depth_ - 1)] ? '}' : ']';
        if (peek() == close) {
          at_++;
          depth_--;
          continue;
        }
        if (peek() != ',')
          return fail(in_object_[size_t(depth_ - 1)] ? "expected ',' or '}'"
                                                     : "expected ',' or ']'");
        at_++;
        if (in_object_[size_t(depth_ - 1)] && !member_name()) return false;
        break;
      }
    }
  }

  // One scalar or empty container, or the opening of a container down to its first scalar;
  // document() closes containers and moves between elements.
  bool value() {
    for (;;) {
      skip_space();
      const char c = peek();
      if (c == '{' || c == '[') {
        if (depth_ == kMaxNesting) {
          fault_.too_deep = true;
          return fail("nesting too deep");
        }
        in_object_[size_t(depth_++)] = c == '{';
        at_++;
        skip_space();
        if (peek() == (c == '{' ? '}' : ']')) {
          at_++;
          depth_--;
          return true;
        }
        if (c == '{' && !member_name()) return false;
        continue;  // the first element or member value
      }
      if (c == '"') return string();
      if (c == '-' || g_ascii_isdigit(c)) return number();
      if (c == 't') return word("true");
      if (c == 'f') return word("false");
      if (c == 'n') return word("null");
      if (c == '$') return fail("a number not written in decimal");
      return fail("an unexpected character");
    }
  }

  // A member name and its colon.
  bool member_name() {
    skip_space();
    if (peek() != '"') return fail("expected a member name in double quotes");
    if (!string()) return false;
    skip_space();
    if (peek() != ':') return fail("expected ':'");
    at_++;
    return true;
  }

  bool string() {
    at_++;  // the opening quote
    const size_t start = at_;
    bool wide = false;
    for (;;) {
      if (at_ == end_) return fail("");
      const auto c = static_cast<unsigned char>(text_[at_]);
      if (c == '"') break;
      if (c < 0x20) return fail("a control character inside a string");
      if (c >= 0x80) wide = true;
      if (c == '\\') {
        at_++;
        const char e = peek();
        if (e == 'u') {
          for (int i = 0; i < 4; i++) {
            at_++;
            if (!g_ascii_isxdigit(peek())) return fail("a bad \\u escape in a string");
          }
        } else if (!e || !strchr("\"\\/bfnrt", e)) {
          return fail("a bad escape in a string");
        }
      }
      at_++;
    }
    const char *invalid = nullptr;
    if (wide && !g_utf8_validate(text_ + start, gssize(at_ - start), &invalid)) {
      at_ = size_t(invalid - text_);
      return fail("text that is not valid UTF-8");
    }
    at_++;  // the closing quote
    return true;
  }

  bool number() {
    if (peek() == '-') at_++;
    const size_t digits = at_;
    if (peek() == '0') {
      at_++;
    } else if (g_ascii_isdigit(peek())) {
      while (g_ascii_isdigit(peek()))
        at_++;
    } else {
      return fail("a number without digits");
    }
    const size_t integer_end = at_;
    bool integer = true;
    if (peek() == '.') {
      integer = false;
      at_++;
      if (!g_ascii_isdigit(peek())) return fail("a number without digits after its point");
      while (g_ascii_isdigit(peek()))
        at_++;
    }
    if (peek() == 'e' || peek() == 'E') {
      integer = false;
      at_++;
      if (peek() == '+' || peek() == '-') at_++;
      if (!g_ascii_isdigit(peek())) return fail("a number without digits in its exponent");
      while (g_ascii_isdigit(peek()))
        at_++;
    }
    // 0x4, 0b1, 012 (octal to json-glib) and 1abc all end up here.
    if (g_ascii_isalnum(peek()) || peek() == '.' || peek() == '$') {
      at_ = digits;
      return fail("a number not written in decimal");
    }
    if (integer && beyond_int64(text_ + digits, integer_end - digits)) {
      huge_integers_.emplace_back(digits, integer_end - digits);
    }
    return true;
  }

  // Digits without sign or leading zero; the magnitude of INT64_MIN counts as too large too.
  static bool beyond_int64(const char *digits, size_t count) {
    static constexpr char kInt64Max[] = "9223372036854775807";
    constexpr size_t kWidth = sizeof kInt64Max - 1;
    return count > kWidth || (count == kWidth && memcmp(digits, kInt64Max, kWidth) > 0);
  }

  bool word(const char *literal) {
    const size_t n = strlen(literal);
    if (end_ - at_ < n || memcmp(text_ + at_, literal, n) != 0 ||
        (at_ + n < end_ && g_ascii_isalnum(text_[at_ + n]))) {
      return fail("an unexpected word");
    }
    at_ += n;
    return true;
  }

  void skip_space() {
    while (at_ < end_ &&
           (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t')) {
      at_++;
    }
  }

  char peek() const { return at_ < end_ ? text_[at_] : '\0'; }

  // Records the fault at the current offset; the leniencies json-glib would accept there get
  // their own names.
  bool fail(const char *why) {
    const char c = peek();
    const char next = at_ + 1 < end_ ? text_[at_ + 1] : '\0';
    if (at_ == end_) {
      why = "the text ends before the document does";
    } else if (c == '/' && (next == '*' || next == '/')) {
      why = "a comment";
    } else if (c == '\'') {
      why = "a single-quoted string";
    }
    fault_.why = why;
    fault_.offset = at_;
    return false;
  }

  const char *text_;
  size_t end_;
  size_t at_ = 0;
  int depth_ = 0;
  std::array<bool, kMaxNesting> in_object_ = {};
  std::vector<std::pair<size_t, size_t>> huge_integers_;
  SyntaxFault fault_;
};

}  // namespace

// "line L, column C" of a byte offset, counting characters, both from 1.
static void locate(const char *text, size_t offset, unsigned *line, unsigned *column) {
  *line = 1;
  *column = 1;
  for (size_t i = 0; i < offset; i++) {
    if (text[i] == '\n') {
      ++*line;
      *column = 1;
    } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      ++*column;
    }
  }
}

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

bool life_parse_document(JsonParser *parser, const char *text, size_t length, BulkMembers *bulk,
                         GError **error) {
  SyntaxCheck check(text, length);
  const SyntaxFault fault = check.run();
  if (fault.too_deep) return refuse(error, STORAGE_ERROR_INVALID, kMessageInvalid);
  if (fault.why) {
    unsigned line = 0, column = 0;
    locate(text, fault.offset, &line, &column);
    g_set_error(error, STORAGE_ERROR, STORAGE_ERROR_NOT_JSON, "%s: %s at line %u, column %u.",
                kMessageNotJsonPrefix, fault.why, line, column);
    return false;
  }
  // Integers beyond 64 bits become infinite floats of the same length in a copy, which every
  // integer member then refuses as a non-integer. Such literals have at least 19 digits.
  g_autofree char *rewritten = nullptr;
  if (!check.huge_integers().empty()) {
    rewritten = static_cast<char *>(g_malloc(length + 1));
    memcpy(rewritten, text, length);
    rewritten[length] = '\0';
    for (auto [offset, digits] : check.huge_integers()) {
      memset(rewritten + offset, ' ', digits);
      memcpy(rewritten + offset, kInfiniteNumber, strlen(kInfiniteNumber));
    }
  }
  const char *json = rewritten ? rewritten : text;
  if (bulk) {
    *bulk = find_bulk_members({text, length});
    if (bulk->any()) {
      const std::string rest = without_bulk_members({json, length}, *bulk);
      if (json_parser_load_from_data(parser, rest.data(), gssize(rest.size()), nullptr)) {
        return true;
      }
      // Only the whole text gives json-glib's message with the place it names.
      *bulk = {};
    }
  }
  g_autoptr(GError) parse_error = nullptr;
  if (!json_parser_load_from_data(parser, json, gssize(length), &parse_error)) {
    return refuse(error, STORAGE_ERROR_NOT_JSON, parse_error->message);
  }
  return true;
}

bool life_parse_text(JsonParser *parser, const char *text, size_t length, GError **error) {
  return life_parse_document(parser, text, length, nullptr, error);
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
  std::vector<std::pair<int32_t, int32_t>> cells;
  cells.reserve(count);
  for (guint i = 0; i < count; i++) {
    JsonNode *pair_node = json_array_get_element(points, i);
    if (!JSON_NODE_HOLDS_ARRAY(pair_node)) return false;
    JsonArray *pair = json_node_get_array(pair_node);
    int32_t x = 0, y = 0;
    if (json_array_get_length(pair) != 2 || !read_coordinate(pair, 0, &x) ||
        !read_coordinate(pair, 1, &y)) {
      return false;
    }
    cells.emplace_back(x, y);
  }
  life_set_alive(engine, cells);
  return true;
}

// Cells of a grid member placed at (column, row), for documents without a point list. Only
// live cells are written: the scratch engine is already all dead, and writing dead cells
// beyond the window would only leave dead entries in its map.
static void apply_grid(LifeEngine *engine, const std::vector<uint8_t> &grid, int32_t rows,
                       int32_t cols) {
  std::vector<std::pair<int32_t, int32_t>> cells;
  for (int32_t y = 0; y < rows; y++) {
    for (int32_t x = 0; x < cols; x++) {
      if (grid[size_t(y) * size_t(cols) + size_t(x)]) cells.emplace_back(x, y);
    }
  }
  life_set_alive(engine, cells);
}

static std::string_view span_text(const char *text, const MemberSpan &span) {
  return {text + span.begin, span.end - span.begin};
}

// A grid member: from the text when it was left out of the tree.
static std::optional<std::vector<uint8_t>> read_grid(JsonNode *node, const char *text,
                                                     const std::optional<MemberSpan> &span,
                                                     int32_t rows, int32_t cols) {
  if (span) return scan_grid(span_text(text, *span), rows, cols);
  return life_parse_grid(node, rows, cols);
}

// life_apply_points for a point list member: from the text when it was left out of the tree.
static bool apply_points(LifeEngine *engine, JsonNode *node, const char *text,
                         const std::optional<MemberSpan> &span) {
  if (!span) return life_apply_points(engine, node);
  const auto cells = scan_points(span_text(text, *span), size_t(kMaxDocumentPoints),
                                 int32_t(-kMaxDocumentCoordinate), int32_t(kMaxDocumentCoordinate));
  if (!cells) return false;
  life_set_alive(engine, *cells);
  return true;
}

static bool in_side_range(int64_t side) {
  return side >= kMinDocumentSide && side <= kMaxChartSide;
}

// A document's history is one entry a generation, ending at the document's own generation;
// entries before generation 0 (a hand-made document) all count as generation 0.
static void number_history(LifeEngine *engine) {
  const auto count = uint64_t(engine->history_count);
  for (uint64_t k = 0; k < count; k++) {
    const uint64_t back = count - 1 - k;
    engine->population_history.set_generation(
        size_t(k), engine->generation > back ? engine->generation - back : 0);
  }
}

// An integer list member: from the text when it was left out of the tree, else from the tree;
// nothing when it is missing or not an array.
static std::optional<IntegerList> read_integers(JsonObject *root, const char *key, const char *text,
                                                const std::optional<MemberSpan> &span) {
  if (span) return scan_integers(span_text(text, *span));
  JsonNode *node = json_object_get_member(root, key);
  if (!node || !JSON_NODE_HOLDS_ARRAY(node)) return std::nullopt;
  JsonArray *array = json_node_get_array(node);
  IntegerList list;
  list.values.resize(json_array_get_length(array));
  for (guint i = 0; i < json_array_get_length(array); i++) {
    JsonNode *value = json_array_get_element(array, i);
    if (is_integer(value)) {
      list.values[i] = json_node_get_int(value);
    } else {
      list.not_integers_to = i + 1;
    }
  }
  return list;
}

// Whether the last `count` entries of a list are all non-negative integers.
static bool counts_at_end(const IntegerList &list, size_t count) {
  const size_t first = list.values.size() - count;
  return list.not_integers_to <= first &&
         std::all_of(list.values.begin() + ptrdiff_t(first), list.values.end(),
                     [](int64_t value) { return value >= 0; });
}

// The history of the document, or the single current count when the member is missing, is not
// an array, or holds anything but non-negative integers in the part read.
static void read_history_values(LifeEngine *engine, const std::optional<IntegerList> &history) {
  const uint64_t population = life_population(engine);
  engine->history_count = 1;
  engine->population_history[0] = population;
  if (!history || history->values.empty()) return;
  const size_t count = std::min(history->values.size(), size_t(kHistoryCapacity));
  if (!counts_at_end(*history, count)) return;
  const size_t first = history->values.size() - count;
  for (size_t k = 0; k + 1 < count; k++)
    engine->population_history[k] = uint64_t(history->values[first + k]);
  engine->population_history[count - 1] = population;
  engine->history_count = int32_t(count);
}

// The generations a document stores for its history's points ("history_generations"): as many
// as the populations, whole, non-negative, never falling and ending at the document's own; false,
// changing nothing, for anything else, which then counts as one a generation.
static bool read_history_generations(LifeEngine *engine,
                                     const std::optional<IntegerList> &generations,
                                     const std::optional<IntegerList> &history) {
  if (!generations || !history) return false;
  const size_t length = generations->values.size();
  const auto count = size_t(engine->history_count);
  if (length != history->values.size() || length < count || count == 0 ||
      !counts_at_end(*generations, count)) {
    return false;
  }
  const size_t first = length - count;
  if (!std::is_sorted(generations->values.begin() + ptrdiff_t(first), generations->values.end()) ||
      uint64_t(generations->values.back()) != engine->generation) {
    return false;
  }
  for (size_t k = 0; k < count; k++)
    engine->population_history.set_generation(k, uint64_t(generations->values[first + k]));
  return true;
}

// The history read straight from the text when the parser left it out of the tree: json-glib
// would build a node for each of perhaps millions of points.
static void read_history(LifeEngine *engine, JsonObject *root, const char *text,
                         const BulkMembers &bulk) {
  const std::optional<IntegerList> history =
      read_integers(root, "population_history", text, bulk.population_history);
  read_history_values(engine, history);
  const std::optional<IntegerList> generations =
      read_integers(root, "history_generations", text, bulk.history_generations);
  if (!read_history_generations(engine, generations, history)) number_history(engine);
}

static void set_geometry(LifeEngine *engine, int32_t borders, int32_t cols, int32_t rows) {
  engine->borders = borders;
  engine->cols = cols;
  engine->rows = rows;
  engine->grid.assign(size_t(cols) * size_t(rows), 0);
  engine->selected.assign(size_t(cols) * size_t(rows), 0);
}

// The optional "notes" member: an object with an optional string "author" and an optional array
// of strings "comments". False for anything else.
static bool read_notes(JsonNode *node, std::shared_ptr<const PatternNotes> *out) {
  if (!JSON_NODE_HOLDS_OBJECT(node)) return false;
  JsonObject *object = json_node_get_object(node);
  auto is_string = [](JsonNode *value) {
    return JSON_NODE_HOLDS_VALUE(value) && json_node_get_value_type(value) == G_TYPE_STRING;
  };
  auto notes = std::make_shared<PatternNotes>();
  if (JsonNode *author = json_object_get_member(object, "author")) {
    if (!is_string(author)) return false;
    notes->author = json_node_get_string(author);
  }
  if (JsonNode *comments = json_object_get_member(object, "comments")) {
    if (!JSON_NODE_HOLDS_ARRAY(comments)) return false;
    JsonArray *lines = json_node_get_array(comments);
    for (guint i = 0; i < json_array_get_length(lines); ++i) {
      JsonNode *line = json_array_get_element(lines, i);
      if (!is_string(line)) return false;
      notes->comments.emplace_back(json_node_get_string(line));
    }
  }
  if (!notes->empty()) *out = std::move(notes);
  return true;
}

// The macrocell form: the members that list cells must be null (or absent), since a document
// giving both would be ambiguous.
static bool listed_cells_absent(JsonObject *root) {
  for (const char *key : kListedCellMembers) {
    JsonNode *node = json_object_get_member(root, key);
    if (node && !JSON_NODE_HOLDS_NULL(node)) return false;
  }
  return true;
}

// Reads a macrocell member into the store as a plane; false with the error filled.
static bool read_macrocell_member(JsonObject *root, const char *key, HashLife *store,
                                  HashLife::Node *plane, GError **error) {
  JsonNode *node = json_object_get_member(root, key);
  if (!JSON_NODE_HOLDS_VALUE(node) || json_node_get_value_type(node) != G_TYPE_STRING) {
    return refuse(error, STORAGE_ERROR_INVALID, kMessageInvalid);
  }
  Macrocell read;
  if (!macrocell_read(json_node_get_string(node), store, &read, error,
                      "macrocell text of the canvas")) {
    return false;
  }
  *plane = read.root;
  return true;
}

// The cells of a document in the macrocell form, under the rule already set on a: the live cells
// into a, generation zero's into b (the live cells again when the document gives none). Only on
// the infinite canvas. All or nothing, as the caller discards a and b on failure.
static bool read_vast_cells(LifeEngine *a, LifeEngine *b, JsonObject *root, GError **error) {
  if (a->borders) return refuse(error, STORAGE_ERROR_INVALID, kMessageInvalid);
  auto store = std::make_shared<HashLife>(life_rule_table(a));
  store->set_budget(life_default_memory_budget());
  HashLife::Node live = HashLife::kNone;
  if (!read_macrocell_member(root, kMacrocellMember, store.get(), &live, error)) return false;
  HashLife::Node zero = live;
  if (json_object_has_member(root, kZeroMacrocellMember) &&
      !read_macrocell_member(root, kZeroMacrocellMember, store.get(), &zero, error)) {
    return false;
  }
  // Held as planes, however many cells they have: as tiles they might not even fit.
  life_set_vast(a, std::make_shared<const PlaneRoot>(store, live));
  life_set_vast(b, std::make_shared<const PlaneRoot>(store, zero));
  return true;
}

bool life_load_json(LifeEngine *target, const char *text, GError **error) {
  g_autoptr(JsonParser) parser = json_parser_new();
  ScratchEngine a;  // the canvas being loaded
  ScratchEngine b;  // its generation-zero cells

  const size_t length = strlen(text);
  if (length > kMaxDocumentBytes) return refuse(error, STORAGE_ERROR_TOO_LARGE, kMessageTooLarge);
  BulkMembers bulk;
  if (!life_parse_document(parser, text, length, &bulk, error)) return false;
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

  // Cells as macrocell text instead of grids and point lists.
  const bool vast = json_object_has_member(root, kMacrocellMember);
  std::optional<std::vector<uint8_t>> grid, zero_grid;
  if (vast) {
    if (!listed_cells_absent(root)) return refuse(error, STORAGE_ERROR_INVALID, kMessageInvalid);
  } else {
    grid = read_grid(json_object_get_member(root, "grid"), text, bulk.grid, int32_t(rows),
                     int32_t(cols));
    if (!grid) return refuse(error, STORAGE_ERROR_INVALID, kMessageInvalid);
    zero_grid = grid;
    if (JsonNode *node = json_object_get_member(root, "generation_zero_grid")) {
      zero_grid = read_grid(node, text, bulk.generation_zero_grid, int32_t(rows), int32_t(cols));
      if (!zero_grid) return refuse(error, STORAGE_ERROR_INVALID, kMessageInvalid);
    }
  }

  int64_t generation = 0;
  if (!life_read_int(root, "generation", 0, &generation) || generation < 0 ||
      uint64_t(generation) > kMaxGeneration) {
    return refuse(error, STORAGE_ERROR_INVALID, kMessageInvalid);
  }

  double speed = kDefaultSpeed;
  if (JsonNode *node = json_object_get_member(root, "speed")) {
    if (!is_number(node)) return refuse(error, STORAGE_ERROR_INVALID, kMessageInvalid);
    speed = json_node_get_double(node);
    if (!std::isfinite(speed) || speed < kMinDocumentSpeed || speed > kMaxDocumentSpeed) {
      return refuse(error, STORAGE_ERROR_INVALID, kMessageInvalid);
    }
  }
  if (JsonNode *node = json_object_get_member(root, kAsFastAsPossibleKey)) {
    if (!is_boolean(node)) return refuse(error, STORAGE_ERROR_INVALID, kMessageInvalid);
    if (json_node_get_boolean(node)) speed = kAsFastAsPossible;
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
  // A rule in notation, when the document gives one, stands instead of the three counts.
  bool has_notation = false;
  LifeRule notation_rule;
  if (JsonNode *node = json_object_get_member(root, "rules")) {
    if (!JSON_NODE_HOLDS_OBJECT(node)) return refuse(error, STORAGE_ERROR_INVALID, kMessageInvalid);
    JsonObject *rules = json_node_get_object(node);
    if (JsonNode *notation = json_object_get_member(rules, "notation")) {
      if (!JSON_NODE_HOLDS_VALUE(notation) || json_node_get_value_type(notation) != G_TYPE_STRING ||
          !life_parse_rule(json_node_get_string(notation), &notation_rule) ||
          (life_rule_births_at_zero(notation_rule) && !borders)) {
        return refuse(error, STORAGE_ERROR_INVALID, kMessageInvalid);
      }
      has_notation = true;
    } else if (!life_read_int(rules, "survival_min", kDefaultSurvivalMin, &survival_min) ||
               !life_read_int(rules, "survival_max", kDefaultSurvivalMax, &survival_max) ||
               !life_read_int(rules, "birth_count", kDefaultBirthCount, &birth_count) ||
               survival_min < 0 || survival_min > survival_max || survival_max > kMaxNeighbours) {
      return refuse(error, STORAGE_ERROR_INVALID, kMessageInvalid);
    }
  }
  if (!has_notation &&
      (birth_count < 0 || birth_count > kMaxNeighbours || (birth_count == 0 && !borders))) {
    return refuse(error, STORAGE_ERROR_INVALID, kMessageInvalid);
  }

  set_geometry(a.get(), borders, int32_t(native_cols), int32_t(native_rows));
  set_geometry(b.get(), borders, int32_t(native_cols), int32_t(native_rows));
  // Macrocell cells come after the settings: their store runs the canvas's rule.
  if (!vast) {
    if (JsonNode *points = json_object_get_member(root, "live_cells")) {
      if (!apply_points(a.get(), points, text, bulk.live_cells)) {
        return refuse(error, STORAGE_ERROR_INVALID, kMessageInvalid);
      }
    } else {
      apply_grid(a.get(), *grid, int32_t(rows), int32_t(cols));
    }
    if (JsonNode *points = json_object_get_member(root, "generation_zero_cells")) {
      if (!apply_points(b.get(), points, text, bulk.generation_zero_cells)) {
        return refuse(error, STORAGE_ERROR_INVALID, kMessageInvalid);
      }
    } else {
      apply_grid(b.get(), *zero_grid, int32_t(rows), int32_t(cols));
    }
  }

  a->generation = uint64_t(generation);
  a->wrap = wrap;
  if (has_notation) {
    life_set_rule(a.get(), notation_rule);
  } else {
    a->survival_min = int32_t(survival_min);
    a->survival_max = int32_t(survival_max);
    a->birth_count = int32_t(birth_count);
  }
  a->speed = speed;
  a->cursor_x = int32_t(native_cols / 2);
  a->cursor_y = int32_t(native_rows / 2);
  if (vast && !read_vast_cells(a.get(), b.get(), root, error)) return false;

  if (JsonNode *node = json_object_get_member(root, "name")) {
    if (!JSON_NODE_HOLDS_VALUE(node) || json_node_get_value_type(node) != G_TYPE_STRING) {
      return refuse(error, STORAGE_ERROR_INVALID, kMessageInvalid);
    }
    copy_name(a->name, json_node_get_string(node));
  } else {
    copy_name(a->name, kImportedName);
  }

  if (JsonNode *node = json_object_get_member(root, "notes")) {
    if (!read_notes(node, &a->notes)) return refuse(error, STORAGE_ERROR_INVALID, kMessageInvalid);
  }

  // A loaded canvas always has a generation zero to return to, also at generation 0.
  store_keep(b.get(), &a->generation_zero);
  read_history(a.get(), root, text, bulk);

  if (!life_document_fits(a.get())) {
    return refuse(error, STORAGE_ERROR_TOO_LARGE, kMessageCanvasTooLarge);
  }

  life_destroy(target);
  *target = std::move(*a.get());
  return true;
}
