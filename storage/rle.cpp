// RLE, the run-length format of the Life community: the reader, tolerant of the layout found in
// the wild and strict about the cells, and the writer.
#include <algorithm>

#include "format_text.h"
#include "macrocell.h"
#include "storage_error.h"

using namespace pattern_text;

// A signed decimal integer filling all of s, within 64 bits; false past them.
static bool parse_int64(std::string_view s, int64_t *out) {
  s = trim(s);
  const bool negative = !s.empty() && s.front() == '-';
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) s.remove_prefix(1);
  if (s.empty()) return false;
  // Counted towards the negative side, which reaches one further.
  int64_t value = 0;
  for (char c : s) {
    if (!g_ascii_isdigit(c) || value < (INT64_MIN + (c - '0')) / 10) return false;
    value = value * 10 - (c - '0');
  }
  if (!negative && value == INT64_MIN) return false;
  *out = negative ? value : -value;
  return true;
}

// Reads "Pos=x,y" and "Gen=g" from a "#CXRLE" line; other keys are ignored. A position beyond the
// readers' reach from the origin goes to far_x or far_y, the cells then counted from there.
static bool read_rle_position(std::string_view line, int number, Pattern *read, int64_t *x,
                              int64_t *y, GError **error) {
  if (const size_t key = line.find("Gen="); key != std::string_view::npos) {
    std::string_view value = line.substr(key + 4);
    value = value.substr(0, value.find_first_of(" \t"));
    // Digits only; a count past 64 bits saturates, and the canvas refuses it as past the last
    // generation.
    if (value.empty() || value.find_first_not_of("0123456789") != std::string_view::npos) {
      return fail(error, STORAGE_ERROR_PATTERN,
                  "Invalid RLE pattern: the generation cannot be read" + at_line(number));
    }
    uint64_t generation = 0;
    for (char c : value)
      generation =
          generation > (UINT64_MAX - 9) / 10 ? UINT64_MAX : generation * 10 + uint64_t(c - '0');
    read->generation = generation;
  }
  const size_t key = line.find("Pos=");
  if (key == std::string_view::npos) return true;
  std::string_view value = line.substr(key + 4);
  value = value.substr(0, value.find_first_of(" \t"));
  const size_t comma = value.find(',');
  if (comma == std::string_view::npos || !parse_int(value.substr(0, comma), x) ||
      !parse_int(value.substr(comma + 1), y)) {
    return fail(error, STORAGE_ERROR_PATTERN,
                "Invalid RLE pattern: the position cannot be read" + at_line(number));
  }
  int64_t far_x = 0, far_y = 0;
  if (!parse_int64(value.substr(0, comma), &far_x) ||
      !parse_int64(value.substr(comma + 1), &far_y)) {
    return fail(error, STORAGE_ERROR_PATTERN, kMessageBeyondPlane);
  }
  read->far_x = CellSink::within(far_x) ? 0 : far_x;
  read->far_y = CellSink::within(far_y) ? 0 : far_y;
  if (read->far_x) *x = 0;
  if (read->far_y) *y = 0;
  read->positioned = true;
  return true;
}

// Reads "x = m, y = n, rule = r". The rule runs to the end of the line: a bounded-grid suffix
// holds a comma of its own.
static bool read_rle_header(std::string_view line, int number, int64_t *width, int64_t *height,
                            std::string *rule, GError **error) {
  bool have_x = false;
  bool have_y = false;
  while (!(line = trim(line)).empty()) {
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) break;
    const std::string_view key = trim(line.substr(0, equals));
    std::string_view rest = line.substr(equals + 1);
    if (g_ascii_strncasecmp(key.data(), "rule", 4) == 0 && key.size() == 4) {
      *rule = std::string(trim(rest));
      line = {};
      break;
    }
    const size_t comma = rest.find(',');
    const std::string_view value = rest.substr(0, comma);
    line = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    int64_t *target = nullptr;
    if (key == "x" || key == "X") {
      target = width;
      have_x = true;
    } else if (key == "y" || key == "Y") {
      target = height;
      have_y = true;
    } else {
      continue;  // keys other programs add are no business of ours
    }
    if (!parse_int(value, target) || *target < 0) {
      return fail(error, STORAGE_ERROR_PATTERN,
                  "Invalid RLE pattern: the header's " + std::string(key) + " is not a size" +
                      at_line(number));
    }
    if (*target > 2 * kMaxPatternCoordinate + 1) {
      return fail(error, STORAGE_ERROR_PATTERN, kMessagePatternTooFar);
    }
  }
  if (!have_x || !have_y || !line.empty()) {
    return fail(error, STORAGE_ERROR_PATTERN,
                "Invalid RLE pattern: the header must read like “x = 3, y = 3, rule = B3/S23”" +
                    at_line(number));
  }
  return true;
}

bool pattern_read_rle(std::string_view text, Pattern *pattern, GError **error,
                      const PatternCellStream *stream) {
  if (!check_size(text, error)) return false;
  text = strip_bom(text);
  Pattern read;
  std::string comment_rule;
  int64_t origin_x = 0;
  int64_t origin_y = 0;
  int64_t declared_width = 0;
  int64_t declared_height = 0;
  Lines lines{text};
  std::string_view line;
  bool header = false;
  while (!header && lines.next(&line)) {
    line = trim(line);
    if (line.empty()) continue;
    if (line.front() != '#') {
      if (!read_rle_header(line, lines.number, &declared_width, &declared_height, &read.rule,
                           error)) {
        return false;
      }
      header = true;
    } else if (line.starts_with("#N")) {
      if (read.name.empty()) read.name = trim(line.substr(2));
    } else if (line.starts_with("#CXRLE")) {
      if (!read_rle_position(line, lines.number, &read, &origin_x, &origin_y, error)) {
        return false;
      }
    } else if (line.starts_with("#r")) {
      comment_rule = trim(line.substr(2));
    } else if (line.starts_with("#O")) {
      add_author(&read.notes, line.substr(2));
    } else if (line.starts_with("#C") || line.starts_with("#c") || line.starts_with("#D")) {
      read.notes.comments.push_back(note_text(line.substr(2)));
    }
  }
  if (!header) {
    return fail(error, STORAGE_ERROR_PATTERN,
                "Invalid RLE pattern: the header line “x = …, y = …” is missing.");
  }
  if (read.rule.empty()) read.rule = comment_rule;

  CellSink sink;
  if (stream && stream->begin(read)) sink.stream = stream;
  int64_t x = 0;
  int64_t y = 0;
  int64_t count = 0;  // 0: no run count written yet
  int number = lines.number + 1;
  int64_t encoded_height = 0;
  for (size_t i = lines.pos; i < text.size(); i++) {
    const char c = text[i];
    if (c == '\n') {
      ++number;
      continue;
    }
    if (is_space(c)) continue;
    if (g_ascii_isdigit(c)) {
      count = std::min(count * 10 + (c - '0'), kMaxRunCount);
      if (count == 0) {
        return fail(error, STORAGE_ERROR_PATTERN,
                    "Invalid RLE pattern: a run count of 0" + at_line(number));
      }
      continue;
    }
    if (c == '!') break;
    const int64_t run = count ? count : 1;
    count = 0;
    if (c == 'b' || c == '.') {
      x += run;
    } else if (c == 'o') {
      if (!sink.add_run(origin_x + x, origin_y + y, run, error)) return false;
      x += run;
      encoded_height = y + 1;
    } else if (c == '$') {
      y += run;
      x = 0;
    } else if (g_ascii_isalpha(c)) {
      return fail(error, STORAGE_ERROR_PATTERN,
                  "The RLE pattern uses the cell state " + shown_char(c) + at_line(number) +
                      " Tessaloom runs patterns of live and dead cells only.");
    } else {
      return fail(error, STORAGE_ERROR_PATTERN,
                  "Invalid RLE pattern: unexpected " + shown_char(c) + at_line(number));
    }
  }
  sink.flush();
  const bool no_cells = sink.empty();
  // Counted from a far position, the cells must still end within the 64-bit plane.
  if ((read.far_x > 0 && sink.max_x > INT64_MAX - read.far_x) ||
      (read.far_y > 0 && sink.max_y > INT64_MAX - read.far_y)) {
    return fail(error, STORAGE_ERROR_PATTERN, kMessageBeyondPlane);
  }
  read.cells = std::move(sink.cells);
  read.left = origin_x;
  read.top = origin_y;
  read.width = no_cells ? declared_width : std::max(declared_width, sink.max_x - origin_x + 1);
  read.height = std::max(declared_height, encoded_height);
  read.header_width = declared_width;
  read.header_height = declared_height;
  *pattern = std::move(read);
  return true;
}

namespace {

// Appends RLE tokens, starting a new line before one that would pass the length limit.
struct RleLines {
  std::string text;
  size_t line_length = 0;

  void token(int64_t count, char tag) {
    std::string piece = count > 1 ? std::to_string(count) : std::string();
    piece += tag;
    if (line_length + piece.size() > kMaxRleLineLength) {
      text += '\n';
      line_length = 0;
    }
    text += piece;
    line_length += piece.size();
  }
};

// A live cell anywhere in the 64-bit plane.
struct WideCell {
  int64_t x;
  int64_t y;
};

// The live cells row by row, left to right, wherever they lie: a held plane reaches beyond the
// 32-bit plane that the tiles' cells are listed in.
std::vector<WideCell> wide_live_cells(const LifeEngine *engine) {
  std::vector<WideCell> cells;
  CellBounds box;
  if (!life_live_bounds(engine, &box)) return cells;
  if (box.min_x >= INT32_MIN && box.max_x <= INT32_MAX && box.min_y >= INT32_MIN &&
      box.max_y <= INT32_MAX) {
    for (const PatternCell &cell : sorted_live_cells(engine))
      cells.push_back({cell.x, cell.y});
    return cells;
  }
  life_each_live_in(engine, box, [&](int64_t x, int64_t y) { cells.push_back({x, y}); });
  std::sort(cells.begin(), cells.end(), [](const WideCell &a, const WideCell &b) {
    return a.y != b.y ? a.y < b.y : a.x < b.x;
  });
  return cells;
}

}  // namespace

char *life_rle(const LifeEngine *engine) {
  const std::vector<WideCell> cells = wide_live_cells(engine);
  int64_t left = 0;
  int64_t top = 0;
  uint64_t width = 0;
  uint64_t height = 0;
  if (engine->borders) {
    // The chart whole, its top-left where Golly's bounded grid has it: the centre at the origin.
    width = uint64_t(engine->cols);
    height = uint64_t(engine->rows);
  } else if (!cells.empty()) {
    left = cells.front().x;
    int64_t right = left;
    for (const WideCell &cell : cells) {
      left = std::min(left, cell.x);
      right = std::max(right, cell.x);
    }
    top = cells.front().y;
    // Sides of a box across the 64-bit plane pass 2^63; the writer's callers keep them far
    // smaller.
    width = uint64_t(right) - uint64_t(left) + 1;
    height = uint64_t(cells.back().y) - uint64_t(top) + 1;
  }
  const int64_t pos_x = engine->borders ? -(engine->cols / 2) : left;
  const int64_t pos_y = engine->borders ? -(engine->rows / 2) : top;
  // First: Golly reads the line only there.
  std::string head = "#CXRLE Pos=" + std::to_string(pos_x) + "," + std::to_string(pos_y) +
                     " Gen=" + std::to_string(engine->generation) + "\n";
  head += "#N " + one_line(engine->name) + "\n";
  if (engine->notes) {
    if (!engine->notes->author.empty()) head += "#O " + one_line(engine->notes->author) + "\n";
    for (const std::string &line : engine->notes->comments)
      head += (line.empty() ? "#C" : "#C " + one_line(line)) + "\n";
  }
  head += "x = " + std::to_string(width) + ", y = " + std::to_string(height) +
          ", rule = " + pattern_rule_text(engine) + "\n";

  // Offsets from the top-left, which fit 64 bits however far the block lies.
  RleLines body;
  uint64_t row = 0;
  uint64_t column = 0;
  for (size_t i = 0; i < cells.size();) {
    const uint64_t y = uint64_t(cells[i].y) - uint64_t(top);
    const uint64_t x = uint64_t(cells[i].x) - uint64_t(left);
    if (y > row) {
      body.token(int64_t(y - row), '$');
      row = y;
      column = 0;
    }
    if (x > column) body.token(int64_t(x - column), 'b');
    size_t end = i + 1;
    while (end < cells.size() && cells[end].y == cells[i].y && cells[end].x == cells[end - 1].x + 1)
      ++end;
    body.token(int64_t(end - i), 'o');
    column = x + (end - i);
    i = end;
  }
  body.token(1, '!');
  const std::string text = head + body.text + "\n";
  return g_strndup(text.data(), text.size());
}
