// storage/ holds what Tessaloom keeps and exchanges as files: the canvas document (this header:
// its writer and its strict reader), the local data folder, recovery and preferences, the pattern
// library's files and built-in table, and the pattern formats, one file a format (rle.cpp,
// plaintext.cpp, life_105_106.cpp, macrocell.cpp) with their rule text (rule_text.cpp) and
// detection and canvas loading (pattern_formats.cpp). It may call the engine (engine/), the C++
// standard library, GLib, GIO and json-glib, and nothing above it: no GTK, no widgets, no
// application record. Functions return bool and fill a GError with the user's message.
//
// The canvas document: the JSON form of an engine record, its writer and its strict reader.
#pragma once

#include <glib.h>
#include <json-glib/json-glib.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "document_scan.h"
#include "engine.h"

inline constexpr gsize kMaxDocumentBytes = 16'000'000;  // the reader refuses longer texts
inline constexpr int kMaxDocumentPoints = 1'000'000;    // per point list
inline constexpr int64_t kMaxDocumentCoordinate = 1'000'000'000;
inline constexpr double kMinDocumentSpeed = 0.1;  // generations per second
inline constexpr double kMaxDocumentSpeed = 60.0;
// The engine's speed at a Duration of 0, as fast as possible. A document says it with
// "as_fast_as_possible": true beside "speed" 60, which readers that know no more play.
inline constexpr double kAsFastAsPossible = std::numeric_limits<double>::infinity();
inline constexpr char kAsFastAsPossibleKey[] = "as_fast_as_possible";
// A canvas's cells as macrocell text, for canvases whose point lists would pass the reader's
// limits: the live cells, and generation zero's when they are not the live cells themselves. The
// members that list cells are then null.
inline constexpr char kMacrocellMember[] = "macrocell";
inline constexpr char kZeroMacrocellMember[] = "generation_zero_macrocell";
inline constexpr const char *kListedCellMembers[] = {"grid", "generation_zero_grid", "live_cells",
                                                     "generation_zero_cells"};
// One more than the most neighbours a cell has: the classic counts written for a rule they cannot
// express, so that a reader that knows only them refuses the document.
inline constexpr int kRefusedCount = kMaxNeighbours + 1;

// ---- Writer -----------------------------------------------------------------------------

// Newly allocated document text for the engine (free with g_free). Pretty-printed whenever that
// fits the reader's size limit, else the same tree compact. Never fails; reads the engine only.
char *life_json(const LifeEngine *engine);
// Adds member key: height rows of width 0/1 integers, 1 where cells holds a non-zero value at
// (x_origin + column, y_origin + row).
void life_json_grid(JsonBuilder *builder, const char *key, const CellMap *cells, int32_t x_origin,
                    int32_t y_origin, int32_t width, int32_t height);
// Adds member key: the [x, y] pairs of every non-zero entry of cells, row by row, left to right.
void life_json_points(JsonBuilder *builder, const char *key, const CellMap *cells);
// Whether the engine's document fits the reader's limit of 16,000,000 bytes (compact when the
// pretty text would not), judged from its cells without building the text.
bool life_document_fits(const LifeEngine *engine);
// The text life_write writes for the engine, newly allocated (free with g_free), with its
// length; null with the message for a canvas whose document the reader would not accept.
char *life_document_text(const LifeEngine *engine, gsize *length, GError **error);
// Writes the engine's document to path through path + ".tmp" and a rename. Refuses a canvas
// whose document the reader would not accept. On failure the file at path is untouched.
bool life_write(const LifeEngine *engine, const char *path, GError **error);
// The document's "v2_compatible" member (its grid within 100 × 100, as Import and Export
// require), from the cells without building the text.
bool life_document_shareable(const LifeEngine *engine);

// The generations of the history's points as a document stores them in "history_generations":
// none when each point is one generation after the one before and the last is the canvas's
// generation (the earliest counting back no further than 0), which a document without the
// member means, so that canvases stepped a generation at a time keep their text.
std::vector<int64_t> life_history_generations(const LifeEngine *engine);

// The members of a canvas document as plain values: equal contents make equal documents (as
// parsed trees), so the unsaved-changes test compares these instead of building documents.
// The members derived from the cells (the window's size, the grids, v2_compatible) and the
// constant ones are left out: they follow from the rest.
struct DocumentContent {
  int64_t generation = 0;
  int32_t native_cols = 0, native_rows = 0;
  bool borders = false, wrap = false;
  double speed = 0;
  std::string name;
  int32_t survival_min = 0, survival_max = 0, birth_count = 0;
  bool has_history = false;  // false: a baseline without one, compared without it
  std::vector<int64_t> history;
  std::vector<int64_t> history_generations;  // empty: one a generation (see above)
  std::vector<uint64_t> live, zero;          // the cells in row-major order
  // In the macrocell form instead of the two lists (canonical: equal cells, equal text); the
  // second empty when generation zero is the live set.
  std::string live_macrocell, zero_macrocell;
  // Whether this document equals the baseline's, as the unsaved-changes test compares them.
  bool same_as(const DocumentContent &baseline) const;
};
// The content of the engine's document.
DocumentContent life_document_content(const LifeEngine *engine);
// The content of a document text whose every member is exactly as the writer writes it for some
// canvas; nothing for any other text (which is then compared as a tree).
std::optional<DocumentContent> life_document_content_of(const char *text);

// ---- Reader -----------------------------------------------------------------------------

// Replaces *target by the canvas of the NUL-terminated document text (fresh history, empty
// selection). Refuses a canvas whose own document would not fit the limit, so that every canvas
// read can be written again. All or nothing: on failure *target is exactly as before and error
// holds the message. error may be null.
bool life_load_json(LifeEngine *target, const char *text, GError **error);
// The rows × cols cells of a grid member, row-major, each 0 or 1; nothing unless node is an
// array of exactly rows arrays of exactly cols integers 0 or 1.
std::optional<std::vector<uint8_t>> life_parse_grid(JsonNode *node, int32_t rows, int32_t cols);
// Parses length bytes of JSON text into parser after a strict syntax check: text that is not
// JSON (comments, single quotes, non-decimal numbers, a second value...) fails with a message
// saying why and where, nesting deeper than a document could need fails as invalid, and integer
// literals beyond 64 bits read as non-integers instead of wrapping.
bool life_parse_text(JsonParser *parser, const char *text, size_t length, GError **error);
// life_parse_text for a canvas document whose bulk members (point lists and grids) the caller
// reads from the text: json-glib parses each as an empty array, and bulk says where each lies
// in text. When json-glib refuses the shortened text, the whole text is parsed instead (so that
// its message names the right place) and bulk is empty.
bool life_parse_document(JsonParser *parser, const char *text, size_t length, BulkMembers *bulk,
                         GError **error);
// An optional integer member: absent gives fallback, an integer gives its value, anything else
// (a fraction, an exponent, null, another type) fails.
bool life_read_int(JsonObject *object, const char *key, int64_t fallback, int64_t *out);
// Sets alive every [x, y] pair of a point list. Fails at the first element that is not a pair of
// integers within the coordinate limit, or when the list has too many points.
bool life_apply_points(LifeEngine *engine, JsonNode *node);
