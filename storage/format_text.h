// What the pattern format files share: lines of text, the live cells a reader gathers under the
// readers' limits, the small text helpers of their messages and notes, and the canvas's cells in
// the order the writers list them. Internal to storage/.
#pragma once

#include <glib.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pattern_formats.h"

namespace pattern_text {

// Splits a text into lines without their line ends, counting them from 1. A line ends at LF, at
// CR LF, or at a lone CR as old Mac files have it.
struct Lines {
  std::string_view text;
  size_t pos = 0;
  int number = 0;

  bool next(std::string_view *line);
};

// Live cells gathered by a reader, with the limits checked as they arrive. Formats that may name a
// cell twice merge repeats whenever the buffer reaches a cell limit's worth beyond the distinct
// cells, so the limit counts distinct cells while the buffer stays bounded.
struct CellSink {
  bool may_repeat = false;
  std::vector<PatternCell> cells;
  int64_t merge_at = kMaxPatternCells;
  int64_t min_x = 0;
  int64_t min_y = 0;
  int64_t max_x = 0;
  int64_t max_y = 0;
  // When set (by a format whose cells never repeat), the cells go to it a piece at a time and
  // cells holds only the piece being gathered.
  const PatternCellStream *stream = nullptr;
  int64_t handed = 0;  // cells handed to stream

  static bool within(int64_t v) {
    return v >= -kMaxPatternCoordinate && v <= kMaxPatternCoordinate;
  }

  // Adds a horizontal run of count live cells starting at (x, y).
  bool add_run(int64_t x, int64_t y, int64_t count, GError **error);
  bool add(int64_t x, int64_t y, GError **error) { return add_run(x, y, 1, error); }
  // Sorts the cells row by row and drops repeats; fails when more than the limit remain.
  bool merge(GError **error);
  bool empty() const { return cells.empty() && handed == 0; }
  // Hands the piece gathered to stream, when there is one.
  void flush();
};

// Run counts are capped well past any coordinate the readers accept, so sums of runs over a
// 16 MB text stay far inside 64 bits.
inline constexpr int64_t kMaxRunCount = 10'000'000'000;

// Fills error with the message under code; false.
bool fail(GError **error, int code, const std::string &message);
// Refuses a text over the readers' 16 MB.
bool check_size(std::string_view text, GError **error);
bool is_space(char c);
std::string_view trim(std::string_view s);
std::string_view strip_bom(std::string_view text);
bool starts_with_ci(std::string_view s, std::string_view prefix);
// A piece of the input fit to repeat in a message: valid UTF-8, shortened when long, in quotes.
std::string quoted(std::string_view s);
// The character a reader stopped at, as a message shows it.
std::string shown_char(char c);
// A note's text as it is kept: valid UTF-8 (files come in many encodings), control characters
// as spaces so that a line written back stays one line, trimmed.
std::string note_text(std::string_view s);
void add_author(PatternNotes *notes, std::string_view text);
// " on line N." for a message.
std::string at_line(int line);
// A signed decimal integer filling all of s; values saturate far past every limit.
bool parse_int(std::string_view s, int64_t *out);
// The pattern's block from the cells a reader gathered (none when it has no cell).
void fill_block(Pattern *pattern, const CellSink &sink);

// The canvas's live cells row by row, left to right.
std::vector<PatternCell> sorted_live_cells(const LifeEngine *engine);
// A text on one line: control characters would end the comment early.
std::string one_line(std::string text);

}  // namespace pattern_text
