// Pattern files as a whole: which format a text is in, and a pattern read from any of them as a
// canvas, as rows to stamp or as a file written from the canvas.
#include "pattern_formats.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "document.h"
#include "format_text.h"
#include "local_storage.h"
#include "macrocell.h"
#include "names.h"
#include "scratch_engine.h"
#include "storage_error.h"

using namespace pattern_text;

static constexpr char kImportedName[] = "Imported pattern";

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

// The first line that is not blank, trimmed.
static std::string_view first_line(std::string_view text) {
  Lines lines{text};
  std::string_view line;
  while (lines.next(&line)) {
    line = trim(line);
    if (!line.empty()) return line;
  }
  return {};
}

static bool ends_with_ci(const char *path, const char *extension) {
  const size_t length = strlen(path), n = strlen(extension);
  return length > n && g_ascii_strcasecmp(path + length - n, extension) == 0;
}

// Whether a line of the text begins with one of the prefixes.
static bool has_line_starting(std::string_view text,
                              std::initializer_list<std::string_view> starts) {
  Lines lines{text};
  std::string_view line;
  while (lines.next(&line)) {
    line = trim(line);
    for (std::string_view start : starts) {
      if (line.starts_with(start)) return true;
    }
  }
  return false;
}

bool pattern_refuse_kind(const char *path, std::string_view text, GError **error) {
  g_autofree char *base = path ? g_path_get_basename(path) : nullptr;
  const std::string named = base ? quoted(base) : "The file";
  // Local file headers, or the end record of an empty archive.
  if (text.starts_with("PK\x03\x04") || text.starts_with("PK\x05\x06")) {
    return !fail(error, STORAGE_ERROR_PATTERN, named + " is a zip archive; unpack it first.");
  }
  text = strip_bom(text);
  const std::string_view first = first_line(text);
  if (starts_with_ci(first, "#MCell")) {
    std::string family;
    Lines lines{text};
    std::string_view line;
    while (lines.next(&line)) {
      line = trim(line);
      if (starts_with_ci(line, "#GAME")) {
        family = " of the " + quoted(trim(line.substr(5))) + " family";
        break;
      }
    }
    return !fail(error, STORAGE_ERROR_PATTERN,
                 named + " is an MCell file" + family + kMessageOpensPatterns);
  }
  const bool lua = (path && ends_with_ci(path, ".lua")) || first.starts_with("--") ||
                   has_line_starting(text, {"local g = golly()", "local g=golly()"});
  const bool python =
      (path && ends_with_ci(path, ".py")) ||
      (first.starts_with("#!") && first.find("python") != std::string_view::npos) ||
      has_line_starting(text, {"import golly", "from golly", "import glife", "from glife"});
  if (lua || python) {
    return !fail(error, STORAGE_ERROR_PATTERN,
                 named + " is a " + (lua ? "Lua" : "Python") +
                     " script for Golly. Tessaloom opens patterns, not scripts.");
  }
  return false;
}

bool pattern_read(std::string_view text, Pattern *pattern, GError **error) {
  switch (pattern_detect(text)) {
    case PatternFormat::kRle:
      return pattern_read_rle(text, pattern, error);
    case PatternFormat::kLife105:
    case PatternFormat::kLife106:
      return pattern_read_life(text, pattern, error);
    case PatternFormat::kPlaintext:
      if (pattern_refuse_kind(nullptr, text, error)) return false;
      return pattern_read_plaintext(text, pattern, error);
    case PatternFormat::kMacrocell:
      return pattern_read_macrocell(text, pattern, error);
    case PatternFormat::kDocument:
      break;
  }
  return fail(error, STORAGE_ERROR_PATTERN, "The text is a canvas document, not a pattern.");
}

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

bool pattern_generation_within(uint64_t generation, GError **error) {
  if (generation <= kMaxGeneration) return true;
  return fail(error, STORAGE_ERROR_PATTERN, kMessagePatternGenerationTooLarge);
}

void pattern_start_at(LifeEngine *engine, uint64_t generation) {
  engine->generation = 0;
  life_remember(engine);
  if (generation == 0) return;
  engine->generation = generation;
  engine->population_history.set_generation(0, generation);
}

// Gives the canvas *a its cells moved by the shift, those beyond a bounded grid dropped as
// life_set drops writes off a chart, a piece at a time: a large pattern is never copied whole.
static void place_cells(LifeEngine *a, const std::vector<PatternCell> &cells, int64_t shift_x,
                        int64_t shift_y, const PatternRule &rule) {
  std::vector<std::pair<int32_t, int32_t>> piece;
  piece.reserve(std::min(cells.size(), kPatternCellPiece));
  size_t next = 0;
  do {
    piece.clear();
    for (; next < cells.size() && piece.size() < kPatternCellPiece; ++next) {
      const int64_t x = cells[next].x + shift_x;
      const int64_t y = cells[next].y + shift_y;
      if (rule.chart && (x < 0 || y < 0 || x >= rule.cols || y >= rule.rows)) continue;
      piece.emplace_back(int32_t(x), int32_t(y));
    }
    life_set_alive(a, piece);
  } while (next < cells.size());
}

// Names the new canvas *a, gives it the pattern's notes and generation, and makes it *target.
static void finish_canvas(LifeEngine *target, LifeEngine *a, const Pattern &pattern,
                          const char *fallback_name) {
  copy_name(a->name, !pattern.name.empty()                       ? pattern.name.c_str()
                     : fallback_name && fallback_name[0] != '\0' ? fallback_name
                                                                 : kImportedName);
  if (a->name[0] == '\0') copy_name(a->name, kImportedName);
  if (!pattern.notes.empty()) a->notes = std::make_shared<const PatternNotes>(pattern.notes);
  pattern_start_at(a, pattern.generation);
  life_destroy(target);
  *target = std::move(*a);
}

// Where the cursor of an infinite canvas starts: the middle of the pattern's block, or the
// nearest cell to it that a cursor reaches.
static void centre_cursor(LifeEngine *a, const Pattern &pattern) {
  auto middle = [](int64_t far, int64_t start, int64_t size) {
    const int64_t at = start + size / 2;
    return int32_t(far > 0   ? std::min<int64_t>(at + std::min<int64_t>(far, INT32_MAX), INT32_MAX)
                   : far < 0 ? std::max<int64_t>(at + std::max<int64_t>(far, INT32_MIN), INT32_MIN)
                             : at);
  };
  a->cursor_x = middle(pattern.far_x, pattern.left, pattern.width);
  a->cursor_y = middle(pattern.far_y, pattern.top, pattern.height);
}

// The node `at` (of the given level, whose corner counts from the 64-bit plane's corner) with n
// put in place of its descendant at (ux, uy), counted from that corner, of n's level.
static HashLife::Node put_node(HashLife *store, HashLife::Node at, int level, uint64_t ux,
                               uint64_t uy, HashLife::Node n) {
  if (level == store->level(n)) return n;
  const int q = int(ux >> (level - 1) & 1) + 2 * int(uy >> (level - 1) & 1);
  HashLife::Node children[4];
  for (int i = 0; i < 4; ++i)
    children[i] = store->child(at, i);
  children[q] = put_node(store, children[q], level - 1, ux, uy, n);
  return store->node(children[0], children[1], children[2], children[3]);
}

// Gives the infinite canvas *a the cells of a pattern placed far from the origin: in the tiles
// when they reach there, else as a held plane. That plane is built as tiles near the origin,
// moved by a multiple of 2^31 on each axis, whose halves are then put where they belong.
static void place_far_cells(LifeEngine *a, const Pattern &pattern) {
  __extension__ typedef __int128 Wide;
  const Wide lo_x = Wide(pattern.far_x) + pattern.left, lo_y = Wide(pattern.far_y) + pattern.top;
  const Wide hi_x = lo_x + pattern.width - 1, hi_y = lo_y + pattern.height - 1;
  if (lo_x >= INT32_MIN && hi_x <= INT32_MAX && lo_y >= INT32_MIN && hi_y <= INT32_MAX) {
    std::vector<std::pair<int32_t, int32_t>> cells;
    cells.reserve(pattern.cells.size());
    for (const PatternCell &cell : pattern.cells)
      cells.emplace_back(int32_t(cell.x + pattern.far_x), int32_t(cell.y + pattern.far_y));
    life_set_alive(a, cells);
    return;
  }
  // A block spans at most 2 · 10^9 + 1 cells a side, less than 2^31: moved by such a shift it
  // lies within the tiles' signed 32-bit plane.
  constexpr Wide kHalf = Wide{1} << 31;
  auto shift = [&](Wide lo) {
    const Wide below = lo >= 0 ? lo / kHalf : -((-lo + kHalf - 1) / kHalf);
    return below * kHalf + kHalf;
  };
  const Wide shift_x = shift(lo_x), shift_y = shift(lo_y);
  ScratchEngine near;
  life_set_rule(near.get(), life_rule(a));
  std::vector<std::pair<int32_t, int32_t>> cells;
  cells.reserve(pattern.cells.size());
  for (const PatternCell &cell : pattern.cells) {
    cells.emplace_back(int32_t(pattern.far_x + cell.x - shift_x),
                       int32_t(pattern.far_y + cell.y - shift_y));
  }
  life_set_alive(near.get(), cells);
  auto store = std::make_shared<HashLife>(life_rule_table(a));
  const HashLife::Node block = life_plane(near.get(), store.get());  // centred on the origin
  HashLife::Node root = store->empty(kMaxPlaneLevel);
  const Wide corner = Wide{1} << 63;  // of the 64-bit plane, from the origin
  for (int q = 0; q < 4; ++q) {
    const HashLife::Node half = store->child(block, q);
    if (store->population(half) == 0) continue;
    const Wide x = shift_x - kHalf + (q & 1) * kHalf, y = shift_y - kHalf + (q >> 1) * kHalf;
    root = put_node(store.get(), root, kMaxPlaneLevel, uint64_t(x + corner), uint64_t(y + corner),
                    half);
  }
  life_set_vast(a, std::make_shared<const PlaneRoot>(store, store->fit_plane(root)));
}

bool life_load_pattern(LifeEngine *target, const Pattern &pattern, const char *fallback_name,
                       GError **error) {
  PatternRule rule;
  if (!pattern.rule.empty() && !pattern_parse_rule(pattern.rule, &rule, error)) return false;
  if (!pattern_generation_within(pattern.generation, error)) return false;
  ScratchEngine a;
  int64_t shift_x = 0;
  int64_t shift_y = 0;
  if (rule.chart) {
    pattern_make_chart(a.get(), rule);
    // A bounded grid's own origin is its centre; an unplaced pattern is centred in it.
    if (pattern.positioned) {
      shift_x = rule.cols / 2;
      shift_y = rule.rows / 2;
    } else {
      // Centred as the bounded grid's centre minus half the pattern, each halved on its own:
      // with an even side and an odd pattern this is one cell further than (side - size) / 2.
      // A pattern larger than the grid starts at the grid's edge and loses what passes the far
      // edge.
      const int64_t width = pattern.header_width >= 0 ? pattern.header_width : pattern.width;
      const int64_t height = pattern.header_height >= 0 ? pattern.header_height : pattern.height;
      shift_x = rule.cols / 2 - std::min<int64_t>(width, rule.cols) / 2 - pattern.left;
      shift_y = rule.rows / 2 - std::min<int64_t>(height, rule.rows) / 2 - pattern.top;
    }
    a->cursor_x = rule.cols / 2;
    a->cursor_y = rule.rows / 2;
  } else if (!pattern.cells.empty()) {
    centre_cursor(a.get(), pattern);
  }
  life_set_rule(a.get(), rule.rule);
  if (pattern.far_x || pattern.far_y) {
    // Far from the origin, a bounded grid's cells are all off it, and dropped.
    if (!rule.chart) place_far_cells(a.get(), pattern);
  } else {
    place_cells(a.get(), pattern.cells, shift_x, shift_y, rule);
  }
  finish_canvas(target, a.get(), pattern, fallback_name);
  return true;
}

bool life_load_pattern_text(LifeEngine *target, std::string_view text, const char *fallback_name,
                            GError **error) {
  if (pattern_detect(text) != PatternFormat::kRle) {
    Pattern pattern;
    return pattern_read(text, &pattern, error) &&
           life_load_pattern(target, pattern, fallback_name, error);
  }
  // Cells on the infinite canvas keep their places, so they can go to it as they are read. A
  // bounded grid centres the pattern by its block, known only at the end; a rule or generation
  // that will be refused is refused after the reading, as for the other formats.
  ScratchEngine a;
  bool placed = false;
  PatternCellStream stream;
  stream.begin = [&](const Pattern &head) {
    PatternRule rule;
    if ((!head.rule.empty() && !pattern_parse_rule(head.rule, &rule, nullptr)) || rule.chart ||
        head.far_x || head.far_y || !pattern_generation_within(head.generation, nullptr)) {
      return false;
    }
    life_set_rule(a.get(), rule.rule);
    return true;
  };
  stream.take = [&](const std::vector<PatternCell> &piece) {
    place_cells(a.get(), piece, 0, 0, PatternRule{});
    placed = true;
  };
  Pattern pattern;
  if (!pattern_read_rle(text, &pattern, error, &stream)) return false;
  // Not streamed, or without a cell: the usual way makes the canvas.
  if (!placed) return life_load_pattern(target, pattern, fallback_name, error);
  centre_cursor(a.get(), pattern);
  finish_canvas(target, a.get(), pattern, fallback_name);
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
  // RLE's "#CXRLE Pos" may put the block anywhere, as long as it spans what its reader reaches;
  // the other formats list the cells themselves, within that reach of the origin.
  CellBounds box;
  if (life_live_bounds(engine, &box)) {
    auto readable = [&](int64_t min, int64_t max) {
      if (CellSink::within(min)) return CellSink::within(max);
      return format == PatternFormat::kRle &&
             uint64_t(max) - uint64_t(min) <= uint64_t(kMaxPatternCoordinate);
    };
    if (!readable(box.min_x, box.max_x) || !readable(box.min_y, box.max_y)) {
      g_set_error_literal(error, STORAGE_ERROR, STORAGE_ERROR_UNSAVABLE, kMessageCellsTooFar);
      return false;
    }
  }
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
