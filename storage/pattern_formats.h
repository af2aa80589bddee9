// Patterns in the Life community's text formats: readers for RLE, plaintext (.cells), Life
// 1.05/1.06 and macrocell as cells, writers for RLE, plaintext and Life 1.06, and the mapping of
// their rule notation onto the engine's Life-like rules. Each format lives in its own file (rle,
// plaintext, life_105_106, macrocell), rule text in rule_text; this header is their one face, and
// pattern_formats.cpp tells the formats apart and makes canvases of them. Positions, generations
// and rule text are written as Golly writes them and read where Golly puts them.
#pragma once

#include <glib.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine.h"

inline constexpr int64_t kMaxPatternCells = 1'000'000;  // live cells a pattern may hold
inline constexpr int64_t kMaxPatternCoordinate = 1'000'000'000;
inline constexpr int64_t kMaxPlaintextCells = 1'000'000;  // squares a plaintext export may span
inline constexpr size_t kMaxRleLineLength = 70;

inline constexpr char kMessagePatternTooManyCells[] =
    "The pattern has more than 1,000,000 live cells. Choose a smaller pattern.";
inline constexpr char kMessagePatternTooFar[] =
    "The pattern has cells more than 1,000,000,000 cells from the origin. Choose a smaller "
    "pattern.";
inline constexpr char kMessagePatternGenerationTooLarge[] =
    "The pattern starts past generation 9223372036854775806, the last a canvas can reach.";
// Ends the refusal of a file of another program's format, which names the file.
inline constexpr char kMessageOpensPatterns[] =
    ". Tessaloom opens RLE, plaintext (.cells), Life 1.05/1.06 and macrocell (.mc) patterns.";
inline constexpr char kMessagePlaintextTooLarge[] =
    "The live cells span more than 1,000,000 squares, too many for a plaintext file. Export as "
    "RLE (.rle) instead.";

enum class PatternFormat { kDocument, kRle, kLife105, kLife106, kPlaintext, kMacrocell };

struct PatternCell {
  int32_t x;
  int32_t y;
  auto operator<=>(const PatternCell &) const = default;
};

// A pattern as read from text, before it becomes a canvas.
struct Pattern {
  std::string name;  // from "#N" or "!Name:"; empty when the text names none
  std::string rule;  // as written, bounded-grid suffix included; empty when the text gives none
  std::vector<PatternCell> cells;  // live cells, each once
  // The block the text describes, dead squares included: top-left cell and size. For RLE the
  // header's size when it is larger than the cells it encodes.
  int64_t left = 0;
  int64_t top = 0;
  int64_t width = 0;
  int64_t height = 0;
  bool positioned = false;  // the text placed its cells ("#CXRLE Pos", "#P", Life 1.06, macrocell)
  // The size an unplaced pattern is centred by on a bounded grid: RLE's header size, even when
  // its cells reach past it; else the block's.
  int64_t header_width = -1;
  int64_t header_height = -1;
  uint64_t generation = 0;  // "#CXRLE Gen" or macrocell's "#G"
  // Where an RLE's "#CXRLE Pos" puts the block beyond the readers' reach from the origin, as a
  // held plane's may lie anywhere in the signed 64-bit plane: cells, left and top are then
  // counted from (far_x, far_y), on each axis that is so; otherwise both are 0.
  int64_t far_x = 0;
  int64_t far_y = 0;
  // "#O" (or "!Author:") and the comment lines "#C", "#c", "#D" or plaintext's "!", as valid
  // UTF-8 without control characters.
  PatternNotes notes;
};

// The engine's form of a rule, with the finite chart a bounded-grid suffix asks for.
struct PatternRule {
  LifeRule rule;
  bool chart = false;  // ":T w,h" or ":P w,h": a finite chart of cols × rows
  bool wrap = false;   // ":T", a torus, wraps its edges; ":P", a plane, does not
  int32_t cols = 0;
  int32_t rows = 0;
};

// A reader's cells taken a piece at a time as they are read, by a caller that places them at once
// instead of keeping the whole list. begin is asked once the header is read, before any cell,
// with the pattern read so far (rule, name, notes, position, generation); when it says no, the
// reader keeps the cells in the pattern as usual. take gets each piece, at most kPatternCellPiece
// cells, in the order read; a reader that then fails has handed over the pieces before.
inline constexpr size_t kPatternCellPiece = 65536;
struct PatternCellStream {
  std::function<bool(const Pattern &head)> begin;
  std::function<void(const std::vector<PatternCell> &piece)> take;
};

// ---- Readers ----------------------------------------------------------------------------
// Each fails with a STORAGE_ERROR message for the user and leaves *pattern unchanged. All refuse
// texts over 16,000,000 bytes, more than 1,000,000 live cells and cells beyond ±1,000,000,000.

// The format of a text by its content: macrocell, a canvas document (JSON), RLE, Life 1.05 or
// 1.06, else plaintext.
PatternFormat pattern_detect(std::string_view text);
// True, with the message, when the text (or the start of a file's bytes) is of a kind the Life
// community passes around that Tessaloom does not open: a zip archive, an MCell file, a Lua or
// Python script. The message names the file at path (the text when path is null).
bool pattern_refuse_kind(const char *path, std::string_view text, GError **error);
// Reads an RLE, Life, plaintext or macrocell pattern, whichever pattern_detect finds; refuses
// documents and the kinds pattern_refuse_kind names.
bool pattern_read(std::string_view text, Pattern *pattern, GError **error);
// With a stream whose begin says yes, the cells go to it and pattern->cells stays empty.
bool pattern_read_rle(std::string_view text, Pattern *pattern, GError **error,
                      const PatternCellStream *stream = nullptr);
bool pattern_read_plaintext(std::string_view text, Pattern *pattern, GError **error);
// Life 1.05 ("#P" blocks of '.' and '*') and Life 1.06 (one "x y" pair a line).
bool pattern_read_life(std::string_view text, Pattern *pattern, GError **error);
// Macrocell text as a list of cells, within the cell limit of the other formats.
bool pattern_read_macrocell(std::string_view text, Pattern *pattern, GError **error);

// Maps "B3/S23", "23/3", "B2-a/S12" and the like, with an optional ":T w,h" or ":P w,h", onto
// the engine's rule. Refuses, naming the rule, any other rule (Generations, Larger than Life,
// rule tables) and any bounded grid the engine cannot run.
bool pattern_parse_rule(std::string_view text, PatternRule *rule, GError **error);
// The engine's rule in B/S notation, with the bounded-grid suffix on a finite chart.
std::string pattern_rule_text(const LifeEngine *engine);

// Makes a fresh canvas the empty finite chart the rule's bounded grid asks for.
void pattern_make_chart(LifeEngine *engine, const PatternRule &rule);
// Whether a pattern may start at the generation it gives: at most the last a canvas can reach;
// false with the message otherwise.
bool pattern_generation_within(uint64_t generation, GError **error);
// Makes a fresh canvas's cells its generation zero and starts it at the pattern's generation,
// its history one point there.
void pattern_start_at(LifeEngine *engine, uint64_t generation);

// Replaces *target by a new canvas at the pattern's generation holding the pattern, under its
// rule and on its bounded grid (else the infinite canvas), placed there as Golly places it, named
// by the pattern or else fallback_name. All or nothing: on failure (a rule the engine cannot run,
// a generation past the last a canvas can reach) *target is untouched.
bool life_load_pattern(LifeEngine *target, const Pattern &pattern, const char *fallback_name,
                       GError **error);
// pattern_read and life_load_pattern in one, for any pattern text: an RLE pattern on the
// infinite canvas goes to the canvas as it is read, a piece at a time, so that a large one is
// never held whole as a list of cells. Refused as those two refuse.
bool life_load_pattern_text(LifeEngine *target, std::string_view text, const char *fallback_name,
                            GError **error);
// The pattern's block as rows for stamping (owned by the caller), its height in *row_count; null
// when it has no live cell or is wider or taller than 512.
PatternRows pattern_rows(const Pattern &pattern, int *row_count);
// The rows of an RLE, Life or plaintext pattern pasted as text, as pattern_rows gives them; null
// for a canvas document, any text no reader takes, and a pattern pattern_rows refuses, setting
// *too_large (when given) for a pattern wider or taller than 512. The rule, position and notes
// the text may carry are ignored: a paste stamps cells only.
PatternRows pattern_paste_rows(std::string_view text, int *row_count, bool *too_large = nullptr);
// A canvas name from a file path: its base name without a pattern file extension.
std::string pattern_name_from_path(const char *path);

// ---- Writers ----------------------------------------------------------------------------

// Newly allocated RLE text of the canvas (free with g_free): "#N" name, "#O" author and "#C"
// comment lines, the position of the cells on the infinite canvas, the header with the rule, lines
// of at most 70 characters. A finite chart is written whole, with its bounded-grid suffix. Never
// fails.
char *life_rle(const LifeEngine *engine);
// Newly allocated plaintext of the live cells' bounding box after the "!Name:", "!Author:" and
// "!" comment lines, or null with error set when the box
// spans more than 1,000,000 squares.
char *life_plaintext(const LifeEngine *engine, GError **error);
// Newly allocated Life 1.06 text (free with g_free): the header, then one "x y" line per live
// cell, row by row. It carries the cells only, neither name nor rule nor chart. Never fails.
char *life_106(const LifeEngine *engine);
// The format Export writes for a file name: RLE for ".rle", plaintext for ".cells", macrocell
// for ".mc", otherwise the canvas document.
PatternFormat pattern_format_for_path(const char *path);
// Writes the canvas as RLE, plaintext, Life 1.06 or macrocell to path through path + ".tmp" and
// a rename. Refuses a canvas the readers would not take back (macrocell has no limit of cells or
// reach, only of 16 MB of text). On failure the file at path is untouched.
bool life_write_pattern(const LifeEngine *engine, const char *path, PatternFormat format,
                        GError **error);
