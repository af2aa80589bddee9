// RLE, plaintext and Life 1.05/1.06 patterns: tolerant of the layout variations found in the
// wild, strict about the cells, and bounded by the same limits as canvas documents.
#include "pattern_formats.h"

#include <glib/gstdio.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include "document.h"
#include "local_storage.h"
#include "macrocell.h"
#include "names.h"
#include "rule.h"
#include "scratch_engine.h"
#include "storage_error.h"

// Turns pattern text into a Pattern, a Pattern into a canvas, and a canvas back into text.
// pattern_read picks a reader through pattern_detect; the RLE, plaintext and Life readers split
// the text with Lines, collect cells in a CellSink, and fill a local Pattern that is moved to the
// caller at the very end, so a failure leaves the caller's value alone. The rule stays text until
// life_load_pattern parses it and builds a scratch engine to replace the target. The RLE and
// plaintext writers depend on the row-by-row order that sorted_live_cells gives them.
static constexpr char kImportedName[] = "Imported pattern";
static constexpr char kBom[] = "\xEF\xBB\xBF";
static constexpr size_t kMaxQuotedLength = 60;  // of a rule or suffix repeated in a message
// Run counts are capped well past any coordinate the readers accept, so sums of runs over a
// 16 MB text stay far inside 64 bits.
static constexpr int64_t kMaxRunCount = 10'000'000'000;

namespace {

// Splits a text into lines without their line ends, counting them from 1. A line ends at LF, at
// CR LF, or at a lone CR as old Mac files have it.
struct Lines {
  // A view: the caller's text has to outlive this struct and the lines it hands out.
  std::string_view text;
  // Where the next line starts. The RLE reader goes on from here, character by character, once it
  // has the header.
  size_t pos = 0;
  // The number of the line handed out last, for error messages; 0 before the first.
  int number = 0;

  bool next(std::string_view *line) {
    // A line end at the very end of the text does not produce another empty line: "a\n" gives one
    // line, while "a\n\nb" gives "a", "" and "b".
    if (pos >= text.size()) return false;
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    *line = text.substr(pos, end - pos);
    // In "a\r\nb" the line ends at 1 and the ending takes 2, so the next line starts at 3.
    // Counting CR LF as two endings would put an empty line between rows and throw the line
    // numbers off.
    const size_t ending =
        end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n' ? 2 : 1;
    // The last line may have no line end, in which case end + 1 would lie past the text.
    pos = std::min(end + ending, text.size());
    ++number;
    return true;
  }
};

// Live cells gathered by a reader, with the limits checked as they arrive. Formats that may name a
// cell twice merge repeats whenever the buffer reaches a cell limit's worth beyond the distinct
// cells, so the limit counts distinct cells while the buffer stays bounded.
struct CellSink {
  // Set by formats that may name a cell twice. Without it, passing merge_at is an error straight
  // away.
  bool may_repeat = false;
  std::vector<PatternCell> cells;
  // The buffer size that add_run may not pass without merging or failing. It starts at the limit
  // itself and is moved up after a merge.
  int64_t merge_at = kMaxPatternCells;
  // The four bounds are inclusive, and mean something once cells has held an entry.
  int64_t min_x = 0;
  int64_t min_y = 0;
  int64_t max_x = 0;
  int64_t max_y = 0;

  static bool within(int64_t v) {
    return v >= -kMaxPatternCoordinate && v <= kMaxPatternCoordinate;
  }

  // Adds a horizontal run of count live cells starting at (x, y).
  bool add_run(int64_t x, int64_t y, int64_t count, GError **error);
  bool add(int64_t x, int64_t y, GError **error) { return add_run(x, y, 1, error); }
  // Sorts the cells row by row and drops repeats; fails when more than the limit remain.
  bool merge(GError **error);
};

}  // namespace

static bool fail(GError **error, int code, const std::string &message) {
  g_set_error_literal(error, STORAGE_ERROR, code, message.c_str());
  return false;
}

// Expects a count of at least 1. Checking both ends of the run covers the cells between them, and
// x is checked before count is added to it. The bounds and the buffer change after the checks have
// passed, so the casts to 32 bits see checked values.
bool CellSink::add_run(int64_t x, int64_t y, int64_t count, GError **error) {
  if (!within(x) || !within(y) || !within(x + count - 1)) {
    return fail(error, STORAGE_ERROR_PATTERN, kMessagePatternTooFar);
  }
  // Were the limit 100 and a merge left 40 distinct cells, the next merge would come at 140.
  // Between merges the buffer can therefore hold more than the limit, which is why a reader that
  // sets may_repeat has to call merge once more at the end.
  if (int64_t(cells.size()) + count > merge_at) {
    if (!may_repeat) return fail(error, STORAGE_ERROR_PATTERN, kMessagePatternTooManyCells);
    if (!merge(error)) return false;
    merge_at = int64_t(cells.size()) + kMaxPatternCells;
  }
  // The first run sets all four bounds; otherwise their initial zeros would stretch the block to
  // the origin. A single cell at (5, 7) has to give columns 5 to 5, not 0 to 5.
  if (cells.empty()) {
    min_x = max_x = x;
    min_y = max_y = y;
  }
  min_x = std::min(min_x, x);
  max_x = std::max(max_x, x + count - 1);
  min_y = std::min(min_y, y);
  max_y = std::max(max_y, y);
  for (int64_t i = 0; i < count; i++)
    cells.push_back({int32_t(x + i), int32_t(y)});
  return true;
}

bool CellSink::merge(GError **error) {
  // std::unique drops neighbouring repeats, so equal cells have to be brought together first. The
  // bounds need no update, since dropping a repeat leaves the same set of cells.
  std::sort(cells.begin(), cells.end(), [](const PatternCell &a, const PatternCell &b) {
    return a.y != b.y ? a.y < b.y : a.x < b.x;
  });
  cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
  if (int64_t(cells.size()) > kMaxPatternCells) {
    return fail(error, STORAGE_ERROR_PATTERN, kMessagePatternTooManyCells);
  }
  return true;
}

// ---- Text helpers -------------------------------------------------------------------------

static bool is_space(char c) {
  // LF is left out: Lines has already taken it off the lines, and the RLE body counts it itself.
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

static std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && is_space(s.back()))
    s.remove_suffix(1);
  return s;
}

static std::string_view strip_bom(std::string_view text) {
  // The mark is three bytes that would otherwise be taken for the first character of a header or a
  // row.
  if (text.substr(0, 3) == kBom) text.remove_prefix(3);
  return text;
}

static bool starts_with_ci(std::string_view s, std::string_view prefix) {
  // The length is compared first because a view need not end in NUL, and the comparison could
  // otherwise read past its end.
  return s.size() >= prefix.size() &&
         g_ascii_strncasecmp(s.data(), prefix.data(), prefix.size()) == 0;
}

// A piece of the input fit to repeat in a message: valid UTF-8, shortened when long.
static std::string quoted(std::string_view s) {
  // The cut is made in bytes, before the conversion to UTF-8, so a very long line costs no more
  // than a short one.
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

// The character a reader stopped at, as a message shows it.
static std::string shown_char(char c) {
  // As unsigned, bytes from 0x80 up do not turn negative in the comparison. An "x" is shown as
  // itself, while a space, which would be hard to see in a message, becomes "byte 0x20".
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x21 && byte < 0x7F) return quoted(std::string_view(&c, 1));
  g_autofree char *hex = g_strdup_printf("byte 0x%02X", byte);
  return hex;
}

// A note's text as it is kept: valid UTF-8 (files come in many encodings), control characters
// as spaces so that a line written back stays one line, trimmed.
static std::string note_text(std::string_view s) {
  g_autofree char *valid = g_utf8_make_valid(s.data(), gssize(s.size()));
  std::string out = valid;
  // Going byte by byte is sound in UTF-8: the bytes of longer characters are all 0x80 or above, so
  // none is mistaken for a control character.
  for (char &c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  return std::string(trim(out));
}

static void add_author(PatternNotes *notes, std::string_view text) {
  // Several author lines add up, so "A" and then "B" give "A, B". Blank ones are skipped, which
  // keeps stray commas out.
  const std::string author = note_text(text);
  if (author.empty()) return;
  notes->author += (notes->author.empty() ? "" : ", ") + author;
}

static std::string at_line(int line) {
  return " on line " + std::to_string(line) + ".";
}

// A signed decimal integer filling all of s; values saturate far past every limit.
static bool parse_int(std::string_view s, int64_t *out) {
  // Blanks around the number are allowed, but none between sign and digits: " -12 " gives -12,
  // while "- 12", "+" and "" fail. *out is written on success alone.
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
    // Clamping after each digit keeps the value at 10,000,000,000 or below, so the next
    // multiplication by 10 cannot overflow, however many digits follow.
    value = std::min(value * 10 + (c - '0'), kMaxRunCount);
  }
  *out = negative ? -value : value;
  return true;
}

// ---- Detection ----------------------------------------------------------------------------

// True when the line is an RLE header: "x" then "=".
static bool is_rle_header(std::string_view line) {
  // A loose test, enough to tell "x = 3" or "X=3" from a plaintext row. read_rle_header does the
  // strict check and reports what is wrong.
  line = trim(line);
  if (line.empty() || (line.front() != 'x' && line.front() != 'X')) return false;
  line = trim(line.substr(1));
  return !line.empty() && line.front() == '=';
}

// Tries the most specific signs first: the macrocell header, then the first visible character for
// JSON, then the "#Life" line. What is left is told apart by its first line that is neither blank
// nor a "#" comment. Text that matches nothing counts as plaintext, whose reader then names the
// character it cannot use.
PatternFormat pattern_detect(std::string_view text) {
  if (macrocell_detect(text)) return PatternFormat::kMacrocell;
  text = strip_bom(text);
  const size_t first = text.find_first_not_of(" \t\r\n\v\f");
  if (first != std::string_view::npos && (text[first] == '{' || text[first] == '[')) {
    return PatternFormat::kDocument;
  }
  if (first != std::string_view::npos) {
    // This has to come before the loop below, which would skip the "#Life" line as a comment.
    const std::string_view rest = text.substr(first);
    if (starts_with_ci(rest, "#Life 1.06")) return PatternFormat::kLife106;
    if (starts_with_ci(rest, "#Life 1.05")) return PatternFormat::kLife105;
  }
  Lines lines{text};
  std::string_view line;
  while (lines.next(&line)) {
    line = trim(line);
    if (line.empty() || line.front() == '#') continue;
    return is_rle_header(line) ? PatternFormat::kRle : PatternFormat::kPlaintext;
  }
  return PatternFormat::kPlaintext;
}

static bool check_size(std::string_view text, GError **error) {
  // The readers call this themselves as well, because they can be used without going through
  // pattern_read.
  if (text.size() > kMaxDocumentBytes) {
    return fail(error, STORAGE_ERROR_TOO_LARGE, kMessageTooLarge);
  }
  return true;
}

// A macrocell pattern as a list of cells, within the cell limit of the other formats.
static bool read_macrocell_cells(std::string_view text, Pattern *pattern, GError **error) {
  // The store asks for a rule table when it is built. No generation is run here, so the table of a
  // fresh engine serves whatever rule the text names.
  ScratchEngine defaults;
  HashLife store(life_rule_table(defaults.get()));
  Macrocell macrocell;
  if (!macrocell_read(text, &store, &macrocell, error)) return false;
  // Counted on the quadtree before any cell is listed: shared nodes let a short text stand for far
  // more cells than a list could hold.
  if (store.population(macrocell.root) > uint64_t(kMaxPatternCells)) {
    return fail(error, STORAGE_ERROR_PATTERN, kMessagePatternTooManyCells);
  }
  Pattern read;
  read.rule = macrocell.rule;
  // Macrocell coordinates are counted from the origin, so the pattern has a place of its own.
  read.positioned = true;
  // Reversed extremes, so that the first cell replaces all four. They stay as they are when there
  // are no cells, hence the test before they are used.
  int64_t left = INT64_MAX, top = INT64_MAX, right = INT64_MIN, bottom = INT64_MIN;
  bool too_far = false;
  store.each_tile(macrocell.root, [&](uint64_t key, const CellTile &tile) {
    const int64_t x0 = CellTiles::tile_x(key), y0 = CellTiles::tile_y(key);
    for (int r = 0; r < 64; ++r) {
      // Clearing the lowest set bit visits the live cells alone. With x0 at 64, a row of binary
      // 1010 gives columns 65 and 67.
      for (uint64_t bits = tile.rows[r]; bits; bits &= bits - 1) {
        const int64_t x = x0 + std::countr_zero(bits), y = y0 + r;
        // The walk goes on after a cell out of range; the flag makes the whole list be thrown away
        // afterwards, including any coordinate the cast has cut short.
        too_far |= !CellSink::within(x) || !CellSink::within(y);
        read.cells.push_back({int32_t(x), int32_t(y)});
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
  });
  if (too_far) return fail(error, STORAGE_ERROR_PATTERN, kMessagePatternTooFar);
  if (!read.cells.empty()) {
    read.left = left;
    read.top = top;
    read.width = right - left + 1;
    read.height = bottom - top + 1;
  }
  *pattern = std::move(read);
  return true;
}

bool pattern_read(std::string_view text, Pattern *pattern, GError **error) {
  switch (pattern_detect(text)) {
    case PatternFormat::kRle:
      return pattern_read_rle(text, pattern, error);
    case PatternFormat::kLife105:
    case PatternFormat::kLife106:
      return pattern_read_life(text, pattern, error);
    case PatternFormat::kPlaintext:
      return pattern_read_plaintext(text, pattern, error);
    case PatternFormat::kMacrocell:
      return read_macrocell_cells(text, pattern, error);
    case PatternFormat::kDocument:
      break;
  }
  return fail(error, STORAGE_ERROR_PATTERN, "The text is a canvas document, not a pattern.");
}

static void fill_block(Pattern *pattern, const CellSink &sink) {
  // Without cells the sink's bounds say nothing, so the block keeps its defaults. The bounds are
  // inclusive, hence the + 1: columns -1 to 1 are 3 wide.
  if (sink.cells.empty()) return;
  pattern->left = sink.min_x;
  pattern->top = sink.min_y;
  pattern->width = sink.max_x - sink.min_x + 1;
  pattern->height = sink.max_y - sink.min_y + 1;
}

// ---- RLE ----------------------------------------------------------------------------------

// Reads "Pos=x,y" from a "#CXRLE" line; other keys such as "Gen=" are ignored.
static bool read_rle_position(std::string_view line, int number, bool *positioned, int64_t *x,
                              int64_t *y, GError **error) {
  // From "#CXRLE Pos=-1,-2 Gen=0" the value is "-1,-2", ending at the blank. A line without "Pos="
  // is no error and leaves the pattern unplaced.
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
  // The body adds its columns and rows to this origin, so it is held within range before any sum
  // is made.
  if (!CellSink::within(*x) || !CellSink::within(*y)) {
    return fail(error, STORAGE_ERROR_PATTERN, kMessagePatternTooFar);
  }
  *positioned = true;
  return true;
}

// Reads "x = m, y = n, rule = r". The rule runs to the end of the line: a bounded-grid suffix
// holds a comma of its own.
static bool read_rle_header(std::string_view line, int number, int64_t *width, int64_t *height,
                            std::string *rule, GError **error) {
  bool have_x = false;
  bool have_y = false;
  // For "x = 3, y = 2, rule = B3/S23:T10,8" the first two turns cut at a comma, and the third
  // takes all that remains. After a comma at the end of the line nothing is left, and the loop
  // ends normally.
  while (!(line = trim(line)).empty()) {
    const size_t equals = line.find('=');
    // The unread remainder stays in line, which makes the check after the loop fail.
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
    // The number of columns from -kMaxPatternCoordinate to +kMaxPatternCoordinate, the widest
    // block whose cells could all be in range.
    if (*target > 2 * kMaxPatternCoordinate + 1) {
      return fail(error, STORAGE_ERROR_PATTERN, kMessagePatternTooFar);
    }
  }
  // The rule may be missing, but both sizes are required.
  if (!have_x || !have_y || !line.empty()) {
    return fail(error, STORAGE_ERROR_PATTERN,
                "Invalid RLE pattern: the header must read like “x = 3, y = 3, rule = B3/S23”" +
                    at_line(number));
  }
  return true;
}

bool pattern_read_rle(std::string_view text, Pattern *pattern, GError **error) {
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
  // Comment lines are understood up to the header. After it, a "#" is an unexpected character,
  // unless it follows the closing "!", where nothing is read.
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
      // The first name that is not blank wins.
      if (read.name.empty()) read.name = trim(line.substr(2));
    } else if (line.starts_with("#CXRLE")) {
      if (!read_rle_position(line, lines.number, &read.positioned, &origin_x, &origin_y, error)) {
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
  // The rule in the header takes precedence over one from a "#r" line.
  if (read.rule.empty()) read.rule = comment_rule;

  CellSink sink;
  int64_t x = 0;
  int64_t y = 0;
  int64_t count = 0;  // 0: no run count written yet
  // lines.pos is already past the header's line end, so the body begins on the next line.
  int number = lines.number + 1;
  int64_t encoded_height = 0;
  // Read by character, not by line, since a run may be broken across lines: the count survives
  // blanks and line ends, so "1", a line end and "2o" make 12 live cells.
  for (size_t i = lines.pos; i < text.size(); i++) {
    const char c = text[i];
    if (c == '\n') {
      ++number;
      continue;
    }
    if (is_space(c)) continue;
    if (g_ascii_isdigit(c)) {
      count = std::min(count * 10 + (c - '0'), kMaxRunCount);
      // A count of 0 stands for "none written", so a zero as first digit is refused at once. That
      // includes a leading zero, as in "03o".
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
      // Follows the last row with live cells; dead rows after it do not add to the height.
      encoded_height = y + 1;
    } else if (c == '$') {
      // A count applies to rows too: "3$" goes down three rows, leaving two empty between the
      // cells.
      y += run;
      // A new row starts again at the pattern's left edge.
      x = 0;
    } else if (g_ascii_isalpha(c)) {
      // Other letters get a message of their own, because patterns with more than two states use
      // them for their cells.
      return fail(error, STORAGE_ERROR_PATTERN,
                  "The RLE pattern uses the cell state " + shown_char(c) + at_line(number) +
                      " Tessaloom runs patterns of live and dead cells only.");
    } else {
      return fail(error, STORAGE_ERROR_PATTERN,
                  "Invalid RLE pattern: unexpected " + shown_char(c) + at_line(number));
    }
  }
  read.cells = std::move(sink.cells);
  read.left = origin_x;
  read.top = origin_y;
  // The declared size is kept when it is larger, so that a dead margin counts when the pattern is
  // centred. It grows when the cells pass it: "x = 3" with a live cell in column 4, counted from
  // 0, gives a width of 5. The test uses read.cells, since sink.cells has just been moved from.
  read.width =
      read.cells.empty() ? declared_width : std::max(declared_width, sink.max_x - origin_x + 1);
  read.height = std::max(declared_height, encoded_height);
  *pattern = std::move(read);
  return true;
}

// ---- Plaintext ----------------------------------------------------------------------------

// An RLE body without its header: the first line that is not a comment holds only run counts,
// the cell letters b and o, "$" and "!", and the text ends its cells with "!".
static bool rle_without_header(std::string_view text) {
  Lines lines{text};
  std::string_view line;
  while (lines.next(&line)) {
    line = trim(line);
    if (line.empty() || line.front() == '#') continue;
    // Only chooses the better error message. A body such as "bo$2bo$3o!" passes the test.
    return line.find_first_not_of("0123456789bo$! \t") == std::string_view::npos &&
           text.find('!') != std::string_view::npos;
  }
  return false;
}

bool pattern_read_plaintext(std::string_view text, Pattern *pattern, GError **error) {
  if (!check_size(text, error)) return false;
  text = strip_bom(text);
  Pattern read;
  CellSink sink;
  Lines lines{text};
  std::string_view line;
  int64_t y = 0;
  int64_t width = 0;
  int64_t height = 0;  // up to the last row that has squares
  while (lines.next(&line)) {
    // Blanks are removed at the end alone, because a character's position in the line is its
    // column. A blank before or between the cells is reported as unexpected.
    while (!line.empty() && is_space(line.back()))
      line.remove_suffix(1);
    if (!line.empty() && line.front() == '!') {
      // A second "!Name:" line is not lost: it falls through and is kept as a comment.
      if (read.name.empty() && starts_with_ci(line, "!Name:")) {
        read.name = trim(line.substr(6));
      } else if (starts_with_ci(line, "!Author:")) {
        add_author(&read.notes, line.substr(8));
      } else {
        read.notes.comments.push_back(note_text(line.substr(1)));
      }
      continue;
    }
    for (size_t x = 0; x < line.size(); x++) {
      const char c = line[x];
      if (c == 'O' || c == '*') {
        if (!sink.add(int64_t(x), y, error)) return false;
      } else if (c != '.') {
        if (rle_without_header(text)) {
          return fail(error, STORAGE_ERROR_PATTERN,
                      "Invalid RLE pattern: the header line is missing. It comes before the cells "
                      "and reads like “x = 3, y = 3, rule = B3/S23”.");
        }
        return fail(
            error, STORAGE_ERROR_PATTERN,
            "Invalid plaintext pattern: unexpected " + shown_char(c) + at_line(lines.number));
      }
    }
    // An empty line is a row of dead squares. It moves y on but raises the height when a row with
    // squares follows, so "O", "", "O", "" has height 3.
    ++y;
    if (!line.empty()) {
      width = std::max(width, int64_t(line.size()));
      height = y;
    }
  }
  read.cells = std::move(sink.cells);
  read.width = width;
  read.height = height;
  *pattern = std::move(read);
  return true;
}

// ---- Life 1.05 and 1.06 -------------------------------------------------------------------

bool pattern_read_life(std::string_view text, Pattern *pattern, GError **error) {
  if (!check_size(text, error)) return false;
  text = strip_bom(text);
  // A text that is not detected as Life 1.05 is read as the coordinate pairs of 1.06.
  const bool blocks = pattern_detect(text) == PatternFormat::kLife105;
  const char *const format = blocks ? "Life 1.05" : "Life 1.06";
  Pattern read;
  read.positioned = true;
  CellSink sink;
  sink.may_repeat = true;  // blocks may overlap; pair lists may repeat a cell
  Lines lines{text};
  std::string_view line;
  // Should blank lines come before it, the "#Life" line turns up in the loop below and is passed
  // over there as a comment.
  lines.next(&line);  // the "#Life" line
  // The left column of the current block and the row its next line goes to. Rows before the first
  // "#P" are placed from the origin.
  int64_t block_x = 0;
  int64_t row_y = 0;
  while (lines.next(&line)) {
    line = trim(line);
    if (line.empty()) continue;
    if (line.front() == '#') {
      if (line.starts_with("#D") || line.starts_with("#C")) {
        read.notes.comments.push_back(note_text(line.substr(2)));
        continue;
      }
      if (line.starts_with("#O")) {
        add_author(&read.notes, line.substr(2));
        continue;
      }
      // Coordinate pairs come without rules or block positions, so the keys below apply to 1.05.
      if (!blocks) continue;  // other comments
      if (line.starts_with("#N")) {
        read.rule = "B3/S23";  // "normal" rules
      } else if (line.starts_with("#R")) {
        read.rule = trim(line.substr(2));
      } else if (line.starts_with("#P")) {
        const std::string_view rest = trim(line.substr(2));
        const size_t gap = rest.find_first_of(" \t");
        block_x = row_y = 0;
        if (rest.empty()) continue;  // a block without a position starts at the origin
        // For "#P -2 3" the second number is read from " 3"; parse_int drops the blank.
        if (gap == std::string_view::npos || !parse_int(rest.substr(0, gap), &block_x) ||
            !parse_int(rest.substr(gap), &row_y)) {
          return fail(error, STORAGE_ERROR_PATTERN,
                      std::string("Invalid ") + format +
                          " pattern: the block position cannot be read" + at_line(lines.number));
        }
      }
      continue;  // other comments
    }
    if (blocks) {
      for (size_t x = 0; x < line.size(); x++) {
        const char c = line[x];
        if (c == '*' || c == 'O') {
          if (!sink.add(block_x + int64_t(x), row_y, error)) return false;
        } else if (c != '.') {
          return fail(error, STORAGE_ERROR_PATTERN,
                      std::string("Invalid ") + format + " pattern: unexpected " + shown_char(c) +
                          at_line(lines.number));
        }
      }
      // Blank lines were skipped above and do not move the row, so an empty row inside a block
      // needs at least one ".".
      ++row_y;
      continue;
    }
    const size_t gap = line.find_first_of(" \t");
    int64_t x = 0;
    int64_t y = 0;
    // The second number has to fill the rest of the line, so "1 2 3" is refused.
    if (gap == std::string_view::npos || !parse_int(line.substr(0, gap), &x) ||
        !parse_int(line.substr(gap), &y)) {
      return fail(error, STORAGE_ERROR_PATTERN,
                  std::string("Invalid ") + format +
                      " pattern: expected a pair of coordinates “x y”" + at_line(lines.number));
    }
    if (!sink.add(x, y, error)) return false;
  }
  // Applies the cell limit to the distinct cells, which add_run may have left unchecked since its
  // last merge.
  if (!sink.merge(error)) return false;
  // Has to come before the cells are moved out, as fill_block does nothing for an empty sink.
  fill_block(&read, sink);
  read.cells = std::move(sink.cells);
  *pattern = std::move(read);
  return true;
}

// ---- Rules --------------------------------------------------------------------------------

static bool unsupported_rule(std::string_view text, GError **error) {
  return fail(error, STORAGE_ERROR_RULE,
              "Tessaloom cannot run the rule " + quoted(text) +
                  ". It runs Life-like rules of two states in B/S notation, such as B3/S23, "
                  "B36/S23 or B2-a/S12.");
}

// ":T w,h" or ":P w,h" with 5 ≤ w, h ≤ 512.
static bool read_bounded_grid(std::string_view suffix, PatternRule *rule, GError **error) {
  const std::string shown = quoted(std::string(":") + std::string(suffix));
  const auto refuse = [&] {
    return fail(error, STORAGE_ERROR_RULE,
                "Tessaloom cannot open the bounded grid " + shown +
                    ". It opens a torus (:T) or a plane (:P) of 5 to 512 columns and rows, such "
                    "as :T100,80.");
  };
  // "T100,80" becomes a torus of 100 columns and 80 rows, while "P" stands for a grid whose edges
  // do not wrap.
  suffix = trim(suffix);
  if (suffix.empty() || (suffix.front() != 'T' && suffix.front() != 'P' && suffix.front() != 't' &&
                         suffix.front() != 'p')) {
    return refuse();
  }
  const bool wrap = suffix.front() == 'T' || suffix.front() == 't';
  suffix.remove_prefix(1);
  const size_t comma = suffix.find(',');
  if (comma == std::string_view::npos) return refuse();
  const std::string_view cols_text = trim(suffix.substr(0, comma));
  const std::string_view rows_text = trim(suffix.substr(comma + 1));
  int64_t cols = 0;
  int64_t rows = 0;
  // Signs, twists ("+") and shifts ("*") are forms of bounded grid the chart does not have.
  if (cols_text.empty() || rows_text.empty() || !g_ascii_isdigit(cols_text.front()) ||
      !g_ascii_isdigit(rows_text.front()) || !parse_int(cols_text, &cols) ||
      !parse_int(rows_text, &rows) || cols < kMinChartSide || cols > kMaxChartSide ||
      rows < kMinChartSide || rows > kMaxChartSide) {
    return refuse();
  }
  // The rule is filled in after the last check, so a refused grid leaves it as it was.
  rule->chart = true;
  rule->wrap = wrap;
  rule->cols = int32_t(cols);
  rule->rows = int32_t(rows);
  return true;
}

bool pattern_parse_rule(std::string_view text, PatternRule *rule, GError **error) {
  text = trim(text);
  PatternRule parsed;
  // "B3/S23:T100,80" splits into the rule and its grid. Without a colon, the substring up to npos
  // is the whole text.
  const size_t colon = text.find(':');
  if (!life_parse_rule(trim(text.substr(0, colon)), &parsed.rule)) {
    return unsupported_rule(text, error);
  }
  if (colon != std::string_view::npos &&
      !read_bounded_grid(text.substr(colon + 1), &parsed, error)) {
    return false;
  }
  // On an unbounded plane such a rule would bring infinitely many cells to life in one generation.
  // The check follows the grid because a bounded one makes the rule possible.
  if (life_rule_births_at_zero(parsed.rule) && !parsed.chart) {
    return fail(error, STORAGE_ERROR_RULE,
                "Tessaloom cannot run the rule " + quoted(text) +
                    " on the infinite canvas: birth with no live neighbours needs a bounded grid "
                    "such as :T100,80.");
  }
  *rule = parsed;
  return true;
}

std::string pattern_rule_text(const LifeEngine *engine) {
  std::string text = life_rule_notation(life_rule(engine));
  // Uses the suffix that read_bounded_grid reads, as in "B3/S23:T100,80".
  if (engine->borders) {
    text += engine->wrap ? ":T" : ":P";
    text += std::to_string(engine->cols) + "," + std::to_string(engine->rows);
  }
  return text;
}

// ---- Canvas -------------------------------------------------------------------------------

void pattern_make_chart(LifeEngine *engine, const PatternRule &rule) {
  engine->borders = 1;
  engine->wrap = rule.wrap;
  engine->cols = rule.cols;
  engine->rows = rule.rows;
  // Both arrays hold one entry for each square and have to keep the same size. The old contents
  // are cleared.
  engine->grid.assign(size_t(rule.cols) * size_t(rule.rows), 0);
  engine->selected.assign(engine->grid.size(), 0);
}

bool life_load_pattern(LifeEngine *target, const Pattern &pattern, const char *fallback_name,
                       GError **error) {
  PatternRule rule;
  // The rule is the one thing here that can be refused, and it is checked before an engine is
  // built. A pattern without a rule runs under PatternRule's defaults.
  if (!pattern.rule.empty() && !pattern_parse_rule(pattern.rule, &rule, error)) return false;
  ScratchEngine a;
  int64_t shift_x = 0;
  int64_t shift_y = 0;
  if (rule.chart) {
    pattern_make_chart(a.get(), rule);
    // A bounded grid's own origin is its centre; an unplaced pattern is centred in it.
    if (pattern.positioned) {
      // On a grid of 100 by 80 the pattern's (0, 0) lands on (50, 40).
      shift_x = rule.cols / 2;
      shift_y = rule.rows / 2;
    } else {
      // Centred as the bounded grid's centre minus half the pattern, each halved on its own:
      // with an even side and an odd pattern this is one cell further than (side - size) / 2.
      shift_x = rule.cols / 2 - pattern.width / 2 - pattern.left;
      // With 10 rows and a pattern 3 high the top goes to row 5 - 1 = 4, where (10 - 3) / 2 would
      // give 3. Subtracting pattern.top brings the pattern's first row there.
      shift_y = rule.rows / 2 - pattern.height / 2 - pattern.top;
    }
    a->cursor_x = rule.cols / 2;
    a->cursor_y = rule.rows / 2;
  } else if (!pattern.cells.empty()) {
    // On the infinite canvas the cells keep their coordinates, and the cursor goes to the middle
    // of the pattern instead.
    a->cursor_x = int32_t(pattern.left + pattern.width / 2);
    a->cursor_y = int32_t(pattern.top + pattern.height / 2);
  }
  life_set_rule(a.get(), rule.rule);
  std::vector<std::pair<int32_t, int32_t>> cells;
  cells.reserve(pattern.cells.size());
  for (const PatternCell &cell : pattern.cells) {
    // The shifts are 64 bits wide, so the sum cannot wrap before it is compared with the grid.
    const int64_t x = cell.x + shift_x;
    const int64_t y = cell.y + shift_y;
    // Cells beyond a bounded grid are dropped, as life_set drops writes off a chart.
    if (rule.chart && (x < 0 || y < 0 || x >= rule.cols || y >= rule.rows)) continue;
    cells.emplace_back(int32_t(x), int32_t(y));
  }
  life_set_alive(a.get(), cells);
  copy_name(a->name, !pattern.name.empty()                       ? pattern.name.c_str()
                     : fallback_name && fallback_name[0] != '\0' ? fallback_name
                                                                 : kImportedName);
  // copy_name stops at the first invalid UTF-8 sequence, so a name that was not empty may still
  // leave nothing.
  if (a->name[0] == '\0') copy_name(a->name, kImportedName);
  if (!pattern.notes.empty()) a->notes = std::make_shared<const PatternNotes>(pattern.notes);
  life_remember(a.get());
  // The old canvas is given up once the new one is complete; nothing after this point can fail.
  life_destroy(target);
  *target = std::move(*a.get());
  return true;
}

PatternRows pattern_rows(const Pattern &pattern, int *row_count) {
  // Tested before the rows are allocated, since two cells far apart would ask for a huge block.
  if (pattern.cells.empty() || pattern.width > kMaxChartSide || pattern.height > kMaxChartSide) {
    return nullptr;
  }
  // Starts with all squares dead. The indexes below rely on the cells lying inside the block given
  // by left, top, width and height.
  std::vector<std::string> lines(size_t(pattern.height), std::string(size_t(pattern.width), '.'));
  for (const PatternCell &cell : pattern.cells)
    lines[size_t(cell.y - pattern.top)][size_t(cell.x - pattern.left)] = 'O';
  *row_count = int(pattern.height);
  return rows_from(lines);
}

PatternRows pattern_paste_rows(std::string_view text, int *row_count, bool *too_large) {
  Pattern pattern;
  // A null error is allowed: text that is no pattern simply gives no rows.
  if (pattern_detect(text) == PatternFormat::kDocument || !pattern_read(text, &pattern, nullptr)) {
    return nullptr;
  }
  // *too_large is set to true here but not cleared, so the caller has to start it at false. It
  // tells a pattern that is too big from text that could not be read.
  if (too_large && !pattern.cells.empty() &&
      (pattern.width > kMaxChartSide || pattern.height > kMaxChartSide)) {
    *too_large = true;
  }
  return pattern_rows(pattern, row_count);
}

std::string pattern_name_from_path(const char *path) {
  g_autofree char *base = g_path_get_basename(path);
  std::string name = base;
  // ".gz" goes first, to uncover the extension beneath it: "glider.rle.gz" becomes "glider".
  if (name.size() > 3 && g_ascii_strcasecmp(name.c_str() + name.size() - 3, ".gz") == 0) {
    name.resize(name.size() - 3);
  }
  for (const char *extension : {".rle", ".cells", ".lif", ".life", ".txt", ".mc"}) {
    const size_t length = strlen(extension);
    // A name that is nothing but an extension is kept whole. One extension is removed at most, so
    // "a.rle.txt" gives "a.rle".
    if (name.size() > length &&
        g_ascii_strcasecmp(name.c_str() + name.size() - length, extension) == 0) {
      name.resize(name.size() - length);
      break;
    }
  }
  return name;
}

// ---- Writers ------------------------------------------------------------------------------

static std::vector<PatternCell> sorted_live_cells(const LifeEngine *engine) {
  CellMap live = life_live(engine);
  std::vector<PatternCell> cells;
  cells.reserve(live.used);
  life_map_each(live, [&](const CellEntry &entry) {
    if (entry.cell_value) cells.push_back({entry.x, entry.y});
  });
  // In this order the first cell has the lowest row and the last cell the highest, and the cells
  // of a run lie side by side.
  std::sort(cells.begin(), cells.end(), [](const PatternCell &a, const PatternCell &b) {
    return a.y != b.y ? a.y < b.y : a.x < b.x;
  });
  return cells;
}

// A text on one line: control characters would end the comment early.
static std::string one_line(std::string text) {
  for (char &c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  return text;
}

static std::string one_line_name(const LifeEngine *engine) {
  return one_line(engine->name);
}

namespace {

// Appends RLE tokens, starting a new line before one that would pass the length limit.
struct RleLines {
  std::string text;
  size_t line_length = 0;

  void token(int64_t count, char tag) {
    // A count of 1 is left out, so 12 dead cells are "12b" and a single one is "b".
    std::string piece = count > 1 ? std::to_string(count) : std::string();
    piece += tag;
    // The line is broken before the token, which keeps a count on the same line as its letter.
    if (line_length + piece.size() > kMaxRleLineLength) {
      text += '\n';
      line_length = 0;
    }
    text += piece;
    line_length += piece.size();
  }
};

}  // namespace

char *life_rle(const LifeEngine *engine) {
  const std::vector<PatternCell> cells = sorted_live_cells(engine);
  std::string head = "#N " + one_line_name(engine) + "\n";
  // Notes go before the header because pattern_read_rle looks for comment lines there and nowhere
  // else.
  if (engine->notes) {
    if (!engine->notes->author.empty()) head += "#O " + one_line(engine->notes->author) + "\n";
    for (const std::string &line : engine->notes->comments)
      head += (line.empty() ? "#C" : "#C " + one_line(line)) + "\n";
  }
  int64_t left = 0;
  int64_t top = 0;
  int64_t width = 0;
  int64_t height = 0;
  if (engine->borders) {
    // A chart is written at its full size from column 0 and row 0. When it is loaded, the centring
    // shift is then cols / 2 - cols / 2 = 0, and the cells return to their squares.
    width = engine->cols;
    height = engine->rows;
  } else if (!cells.empty()) {
    // The cells are sorted by row, so top and height come from the first and last one, while the
    // columns need a pass over them all.
    left = cells.front().x;
    int64_t right = left;
    for (const PatternCell &cell : cells) {
      left = std::min<int64_t>(left, cell.x);
      right = std::max<int64_t>(right, cell.x);
    }
    top = cells.front().y;
    width = right - left + 1;
    height = cells.back().y - top + 1;
    // Without this line the block would be read back at the origin.
    head += "#CXRLE Pos=" + std::to_string(left) + "," + std::to_string(top) + "\n";
  }
  head += "x = " + std::to_string(width) + ", y = " + std::to_string(height) +
          ", rule = " + pattern_rule_text(engine) + "\n";

  RleLines body;
  int64_t row = top;
  int64_t column = left;
  for (size_t i = 0; i < cells.size();) {
    // Dead squares at the end of a row are not written; one token steps over any number of rows.
    if (cells[i].y > row) {
      body.token(cells[i].y - row, '$');
      row = cells[i].y;
      column = left;
    }
    // With left at 0, live cells in columns 0, 1, 2 and 5 give "3o", "2b" and "o".
    if (cells[i].x > column) body.token(cells[i].x - column, 'b');
    size_t end = i + 1;
    while (end < cells.size() && cells[end].y == cells[i].y && cells[end].x == cells[end - 1].x + 1)
      ++end;
    body.token(int64_t(end - i), 'o');
    column = int64_t(cells[end - 1].x) + 1;
    i = end;
  }
  body.token(1, '!');
  const std::string text = head + body.text + "\n";
  // The text is allocated by GLib, so the caller frees it with g_free.
  return g_strndup(text.data(), text.size());
}

char *life_plaintext(const LifeEngine *engine, GError **error) {
  const std::vector<PatternCell> cells = sorted_live_cells(engine);
  std::string text = "!Name: " + one_line_name(engine) + "\n";
  if (engine->notes) {
    if (!engine->notes->author.empty())
      text += "!Author: " + one_line(engine->notes->author) + "\n";
    for (const std::string &line : engine->notes->comments)
      text += "!" + one_line(line) + "\n";
  }
  if (!cells.empty()) {
    int64_t left = cells.front().x;
    int64_t right = left;
    for (const PatternCell &cell : cells) {
      left = std::min<int64_t>(left, cell.x);
      right = std::max<int64_t>(right, cell.x);
    }
    const int64_t top = cells.front().y;
    const int64_t width = right - left + 1;
    const int64_t height = int64_t(cells.back().y) - top + 1;
    // Checked before any row is built: cells at (0, 0) and (99999, 99999) alone span
    // 10,000,000,000 squares.
    if (width * height > kMaxPlaintextCells) {
      g_set_error_literal(error, STORAGE_ERROR, STORAGE_ERROR_UNSAVABLE, kMessagePlaintextTooLarge);
      return nullptr;
    }
    // Rows end at their last live cell; the reader pads short rows with dead squares.
    size_t i = 0;
    // i moves through the sorted cells once over all rows. With left at 0, cells in columns 1 and
    // 4 give ".O..O", and a row without cells becomes an empty line, which the reader counts as a
    // dead row.
    for (int64_t y = top; y < top + height; y++) {
      int64_t column = left;
      for (; i < cells.size() && cells[i].y == y; i++) {
        text.append(size_t(cells[i].x - column), '.');
        text += 'O';
        column = int64_t(cells[i].x) + 1;
      }
      text += '\n';
    }
  }
  return g_strndup(text.data(), text.size());
}

char *life_106(const LifeEngine *engine) {
  // This form carries the coordinates alone; the rule, the name and the notes are not written.
  std::string text = "#Life 1.06\n";
  for (const PatternCell &cell : sorted_live_cells(engine))
    text += std::to_string(cell.x) + " " + std::to_string(cell.y) + "\n";
  return g_strndup(text.data(), text.size());
}

PatternFormat pattern_format_for_path(const char *path) {
  const size_t length = strlen(path);
  const auto ends_with = [&](const char *extension) {
    const size_t n = strlen(extension);
    // The path has to be longer than the extension, so a bare ".rle" does not count as one.
    return length > n && g_ascii_strcasecmp(path + length - n, extension) == 0;
  };
  if (ends_with(".rle")) return PatternFormat::kRle;
  if (ends_with(".cells")) return PatternFormat::kPlaintext;
  if (ends_with(".mc")) return PatternFormat::kMacrocell;
  // Other extensions mean a canvas document, even ".lif" and ".txt", which pattern_name_from_path
  // does strip.
  return PatternFormat::kDocument;
}

static bool write_pattern_text(const char *text, const char *path, GError **error);

bool life_write_pattern(const LifeEngine *engine, const char *path, PatternFormat format,
                        GError **error) {
  g_autofree char *text = nullptr;
  // Handled before the cell limits, which guard the cell lists of the other formats.
  if (format == PatternFormat::kMacrocell) {
    text = life_macrocell(engine);
    return write_pattern_text(text, path, error);
  }
  // The same reach as a canvas document, so what is exported can be imported again. Counted
  // first: the cells of a vast canvas would not even fit in memory as a list.
  if (life_population(engine) > uint64_t(kMaxPatternCells)) {
    g_set_error_literal(error, STORAGE_ERROR, STORAGE_ERROR_UNSAVABLE, kMessageTooManyCells);
    return false;
  }
  const std::vector<PatternCell> cells = sorted_live_cells(engine);
  if (int64_t(cells.size()) > kMaxPatternCells) {
    g_set_error_literal(error, STORAGE_ERROR, STORAGE_ERROR_UNSAVABLE, kMessageTooManyCells);
    return false;
  }
  for (const PatternCell &cell : cells) {
    if (!CellSink::within(cell.x) || !CellSink::within(cell.y)) {
      g_set_error_literal(error, STORAGE_ERROR, STORAGE_ERROR_UNSAVABLE, kMessageCellsTooFar);
      return false;
    }
  }
  // The one writer here that can refuse; it has then already set the error.
  if (format == PatternFormat::kPlaintext) {
    text = life_plaintext(engine, error);
    if (!text) return false;
  } else if (format == PatternFormat::kLife106) {
    text = life_106(engine);
  } else {
    text = life_rle(engine);
  }
  return write_pattern_text(text, path, error);
}

static bool write_pattern_text(const char *text, const char *path, GError **error) {
  const size_t length = strlen(text);
  // The same limit the readers apply in check_size, so a file that is written is not too large to
  // be opened.
  if (length > kMaxDocumentBytes) {
    g_set_error_literal(error, STORAGE_ERROR, STORAGE_ERROR_UNSAVABLE, kMessageDocumentTooLarge);
    return false;
  }
  return write_file_durably(path, text, length, kMessageRenameFailed, error);
}
