// The pattern format files' shared helpers: lines, the cell sink and its limits, message and
// note text.
#include "format_text.h"

#include <algorithm>

#include "document.h"
#include "storage_error.h"

namespace pattern_text {

static constexpr char kBom[] = "\xEF\xBB\xBF";
static constexpr size_t kMaxQuotedLength = 60;  // of a rule or suffix repeated in a message

// A line ends at LF, CR or CRLF, and an ending at the very end of the text adds no empty line:
// "a\r\n\r\nb\n" gives "a", "" and "b".
bool Lines::next(std::string_view *line) {
  if (pos >= text.size()) return false;
  size_t end = text.find_first_of("\r\n", pos);
  if (end == std::string_view::npos) end = text.size();
  *line = text.substr(pos, end - pos);
  // CRLF must count as one ending, or each such line would be followed by an empty one and number
  // would run ahead. An unended last line also gets 1 here, which the min below clamps.
  const size_t ending = end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n' ? 2 : 1;
  pos = std::min(end + ending, text.size());
  ++number;
  return true;
}

// The message is set literally because it may repeat text from a pattern, where a % must not act
// as a format.
bool fail(GError **error, int code, const std::string &message) {
  g_set_error_literal(error, STORAGE_ERROR, code, message.c_str());
  return false;
}

bool CellSink::add_run(int64_t x, int64_t y, int64_t count, GError **error) {
  if (!within(x) || !within(y) || !within(x + count - 1)) {
    return fail(error, STORAGE_ERROR_PATTERN, kMessagePatternTooFar);
  }
  // Cells already handed to the stream still count. Where repeats are possible, passing the mark
  // only means that duplicates must go first; the new mark lies kMaxPatternCells above what is
  // left, so the sort is not repeated for each run. Between merges cells may therefore exceed the
  // limit, and only another merge() settles the distinct count.
  if (handed + int64_t(cells.size()) + count > merge_at) {
    if (!may_repeat) return fail(error, STORAGE_ERROR_PATTERN, kMessagePatternTooManyCells);
    if (!merge(error)) return false;
    merge_at = int64_t(cells.size()) + kMaxPatternCells;
  }
  if (empty()) {
    min_x = max_x = x;
    min_y = max_y = y;
  }
  min_x = std::min(min_x, x);
  max_x = std::max(max_x, x + count - 1);
  min_y = std::min(min_y, y);
  max_y = std::max(max_y, y);
  for (int64_t i = 0; i < count; i++) {
    cells.push_back({int32_t(x + i), int32_t(y)});
    // What is left over from the last full piece stays in cells until flush() is called.
    if (stream && cells.size() == kPatternCellPiece) flush();
  }
  return true;
}

void CellSink::flush() {
  if (!stream || cells.empty()) return;
  stream->take(cells);
  handed += int64_t(cells.size());
  cells.clear();
}

// Sorting puts equal cells side by side, which std::unique needs; the order in which they were
// added is lost.
bool CellSink::merge(GError **error) {
  std::sort(cells.begin(), cells.end(), [](const PatternCell &a, const PatternCell &b) {
    return a.y != b.y ? a.y < b.y : a.x < b.x;
  });
  cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
  if (int64_t(cells.size()) > kMaxPatternCells) {
    return fail(error, STORAGE_ERROR_PATTERN, kMessagePatternTooManyCells);
  }
  return true;
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && is_space(s.back()))
    s.remove_suffix(1);
  return s;
}

std::string_view strip_bom(std::string_view text) {
  if (text.substr(0, 3) == kBom) text.remove_prefix(3);
  return text;
}

bool starts_with_ci(std::string_view s, std::string_view prefix) {
  // The size test comes first because a view has no NUL to stop the comparison at its end.
  return s.size() >= prefix.size() &&
         g_ascii_strncasecmp(s.data(), prefix.data(), prefix.size()) == 0;
}

std::string quoted(std::string_view s) {
  const bool cut = s.size() > kMaxQuotedLength;
  if (cut) s = s.substr(0, kMaxQuotedLength);
  g_autofree char *valid = g_utf8_make_valid(s.data(), gssize(s.size()));
  std::string out = valid;
  if (cut) {
    // Drop a character the cut may have split, then mark the cut.
    while (!out.empty() && !g_utf8_validate(out.c_str(), gssize(out.size()), nullptr))
      out.pop_back();
    out += "…";
  }
  return "“" + out + "”";
}

// A space or control character would be invisible in quotes, and a byte from 0x80 up is no whole
// UTF-8 character, so these appear as hex: a space gives "byte 0x20".
std::string shown_char(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x21 && byte < 0x7F) return quoted(std::string_view(&c, 1));
  g_autofree char *hex = g_strdup_printf("byte 0x%02X", byte);
  return hex;
}

std::string note_text(std::string_view s) {
  g_autofree char *valid = g_utf8_make_valid(s.data(), gssize(s.size()));
  std::string out = valid;
  for (char &c : out) {
    // Bytes of multi-byte UTF-8 characters are all 0x80 or more, so this leaves them whole.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  return std::string(trim(out));
}

void add_author(PatternNotes *notes, std::string_view text) {
  const std::string author = note_text(text);
  if (author.empty()) return;
  notes->author += (notes->author.empty() ? "" : ", ") + author;
}

std::string at_line(int line) {
  return " on line " + std::to_string(line) + ".";
}

// Accepts one optional sign, then digits only: "+12" gives 12, while "-", "1x" and "- 5" fail and
// leave *out alone.
bool parse_int(std::string_view s, int64_t *out) {
  s = trim(s);
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return false;
  int64_t value = 0;
  for (char c : s) {
    if (!g_ascii_isdigit(c)) return false;
    // Clamping at each digit keeps a long number from overflowing, while the loop still checks the
    // remaining characters.
    value = std::min(value * 10 + (c - '0'), kMaxRunCount);
  }
  *out = negative ? -value : value;
  return true;
}

bool check_size(std::string_view text, GError **error) {
  if (text.size() > kMaxDocumentBytes) {
    return fail(error, STORAGE_ERROR_TOO_LARGE, kMessageTooLarge);
  }
  return true;
}

void fill_block(Pattern *pattern, const CellSink &sink) {
  if (sink.cells.empty()) return;
  pattern->left = sink.min_x;
  pattern->top = sink.min_y;
  // Both edges are inclusive: columns -2 to 3 make a width of 6.
  pattern->width = sink.max_x - sink.min_x + 1;
  pattern->height = sink.max_y - sink.min_y + 1;
}

std::vector<PatternCell> sorted_live_cells(const LifeEngine *engine) {
  CellMap live = life_live(engine);
  std::vector<PatternCell> cells;
  cells.reserve(live.used);
  life_map_each(live, [&](const CellEntry &entry) {
    if (entry.cell_value) cells.push_back({entry.x, entry.y});
  });
  // Rows first, then columns, so the result does not depend on the map's own order.
  std::sort(cells.begin(), cells.end(), [](const PatternCell &a, const PatternCell &b) {
    return a.y != b.y ? a.y < b.y : a.x < b.x;
  });
  return cells;
}

std::string one_line(std::string text) {
  for (char &c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  return text;
}

}  // namespace pattern_text
