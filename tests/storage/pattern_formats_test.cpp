// Pattern files: reader and writer tables with the message of every refusal, the rule mapping,
// random round trips through RLE and plaintext, and a real-world corpus when one is installed.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "macrocell.h"
#include "pattern_formats.h"
#include "storage_error.h"
#include "storage_test_util.h"

namespace {

using Cells = std::vector<std::pair<int32_t, int32_t>>;

// Sorts by x and then y, because the tests compare these vectors with ==, which depends on order.
// Repeated cells are kept, so a reader that reports one cell twice fails the comparison instead of
// slipping through.
Cells cells_of(const Pattern &p) {
  Cells cells;
  for (const PatternCell &c : p.cells)
    cells.emplace_back(c.x, c.y);
  std::sort(cells.begin(), cells.end());
  return cells;
}

// Reads the canvas through its live map and keeps entries with a nonzero cell_value. The sort
// gives the order of the Pattern overload, so the two results compare directly. Coordinates are
// held in 32 bits here; wide_cells_of serves the 64-bit plane.
Cells cells_of(const LifeEngine *e) {
  Cells cells;
  life_map_each(life_live(e), [&](const CellEntry &c) {
    if (c.cell_value) cells.emplace_back(c.x, c.y);
  });
  std::sort(cells.begin(), cells.end());
  return cells;
}

// The cells moved so that their bounding box starts at (0, 0).
Cells normalised(Cells cells) {
  // The minimum search below starts from cells[0], which an empty list does not have.
  if (cells.empty()) return cells;
  int32_t left = cells[0].first;
  int32_t top = cells[0].second;
  for (const auto &[x, y] : cells) {
    left = std::min(left, x);
    top = std::min(top, y);
  }
  // Every cell moves by the same amount, so the shape is kept: (-3, 5) and (-1, 4) have left -3
  // and top 4, and become (0, 1) and (2, 0).
  for (auto &[x, y] : cells) {
    x -= left;
    y -= top;
  }
  std::sort(cells.begin(), cells.end());
  return cells;
}

// Written in sorted order, x first, since it is compared with the sorted output of cells_of. The
// rows read ".O.", "..O" and "OOO"; the lone cell of row 0 is {1, 0}, and the three of row 2 are
// {0, 2}, {1, 2} and {2, 2}.
const Cells kGlider = {{0, 2}, {1, 0}, {1, 2}, {2, 1}, {2, 2}};

// Turns a read into one comparable string: the refusal's message, or "<read>" on success. That
// marker lets a table put the last accepted value beside the first refused one. With rle_only the
// RLE reader is called directly, so the choice of format plays no part.
std::string message_of(std::string_view text, bool rle_only = false) {
  Pattern p;
  // A marker value: if a reader wrote to its output before it refused the text, the name would no
  // longer match.
  p.name = "untouched";
  g_autoptr(GError) error = nullptr;
  const bool ok = rle_only ? pattern_read_rle(text, &p, &error) : pattern_read(text, &p, &error);
  if (ok) return "<read>";
  EXPECT_EQ(p.name, "untouched");  // a refusal leaves the output alone
  EXPECT_EQ(error->domain, STORAGE_ERROR);
  // The message is copied into the returned string before g_autoptr frees the error at the end of
  // the function.
  return error->message;
}

// The counterpart of message_of for rule texts: "<accepted>" or the refusal's message. Each
// refusal must also carry the code STORAGE_ERROR_RULE, so callers compare only the wording.
std::string rule_message(const char *rule) {
  PatternRule parsed;
  g_autoptr(GError) error = nullptr;
  if (pattern_parse_rule(rule, &parsed, &error)) return "<accepted>";
  EXPECT_EQ(error->code, STORAGE_ERROR_RULE);
  return error->message;
}

// Copies the exported text into a std::string and frees the C buffer on return. A std::string
// cannot be built from null, so this is for canvases that RLE can express.
std::string rle_of(const LifeEngine *e) {
  g_autofree char *text = life_rle(e);
  return text;
}

}  // namespace

TEST(PatternRead, AcceptedTexts) {
  // The cells must be listed in sorted order. The rule is the text as the pattern gives it, not
  // normalised: "23/3" stays "23/3" here, and only pattern_parse_rule turns it into B3/S23. An
  // empty name or rule means the text gives none.
  struct Case {
    const char *text;
    Cells cells;
    const char *name;
    const char *rule;
  };
  // In the placed row, "o2$2o!" from (-5, -7) gives one cell there, then "2$" goes down two rows
  // to y = -5 and back to x = -5, where "2o" gives (-5, -5) and (-4, -5). In the Life 1.05 row,
  // "#P -1 -1" with ".*" gives (0, -1), one column right of the block's corner.
  const Case cases[] = {
      {"x = 3, y = 3, rule = B3/S23\nbo$2bo$3o!\n", kGlider, "", "B3/S23"},
      // Comments, CRLF line ends, a body broken anywhere, a count across a line break.
      {"#N Glider\r\n#C A comment\r\n#c another\r\n#O "
       "someone\r\nx=3,y=3,rule=23/3\r\nbo$2b\r\no$3\r\no!",
       kGlider, "Glider", "23/3"},
      // Text after "!" is ignored; a header without a rule.
      {"x = 3, y = 3\nbo$2bo$3o! 5o$zzz\n#C trailing", kGlider, "", ""},
      // Runs of rows and a placed pattern with negative coordinates.
      {"#CXRLE Pos=-5,-7 Gen=12\nx = 2, y = 4, rule = B3/S23\no2$2o!",
       {{-5, -7}, {-5, -5}, {-4, -5}},
       "",
       "B3/S23"},
      // The rule of an old "#r" comment; a missing "!" ends at the end of the text.
      {"#r 34/34\nx = 3, y = 1\n3o", {{0, 0}, {1, 0}, {2, 0}}, "", "34/34"},
      // A byte-order mark and blank lines before the header.
      {"\xEF\xBB\xBF\n\nx = 1, y = 1\no!", {{0, 0}}, "", ""},
      {"!Name: Glider\n!A comment\n.O.\n..O\nOOO\n", kGlider, "Glider", ""},
      {".*.\r\n..*\r\n***", kGlider, "", ""},
      // Old Mac files end their lines with a lone CR, in every format.
      {"#N Glider\r#C A comment\rx = 3, y = 3, rule = B3/S23\rbo$2bo$3o!\r", kGlider, "Glider",
       "B3/S23"},
      {"!Name: Glider\r.O.\r..O\rOOO\r", kGlider, "Glider", ""},
      {"#Life 1.06\r1 0\r2 1\r0 2\r1 2\r2 2\r", kGlider, "", ""},
      {"#Life 1.05\r#R 23/36\r#P 0 0\r*", {{0, 0}}, "", "23/36"},
      // Life 1.06, with a repeated cell and comments.
      {"#Life 1.06\n#D a glider\n1 0\n2 1\n0 2\n1 2\n2 2\n2 2\n", kGlider, "", ""},
      {"#Life 1.06\n-1000000000 1000000000\n", {{-1'000'000'000, 1'000'000'000}}, "", ""},
      // Life 1.05: blocks placed by "#P", overlapping, under the "normal" rules.
      {"#Life 1.05\n#D two blocks\n#N\n#P -1 -1\n.*\n#P 0 0\n*.\n.**\n",
       {{0, -1}, {0, 0}, {1, 1}, {2, 1}},
       "",
       "B3/S23"},
      {"#Life 1.05\n#R 23/36\n#P 0 0\n*", {{0, 0}}, "", "23/36"},
      {"#Life 1.05\n#P\n.*", {{1, 0}}, "", ""},  // a block without a position starts at 0, 0
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // A new Pattern for each text, so that a name or rule from the previous case cannot stand in
    // for one the reader failed to set.
    Pattern p;
    g_autoptr(GError) error = nullptr;
    // The streamed message is evaluated only when the assertion fails, which is when error is set;
    // on success error is null and is not read.
    ASSERT_TRUE(pattern_read(c.text, &p, &error)) << error->message;
    EXPECT_EQ(cells_of(p), c.cells);
    EXPECT_EQ(p.name, c.name);
    EXPECT_EQ(p.rule, c.rule);
  }
}

TEST(PatternRead, RefusedTextsWithTheirMessages) {
  const std::string far = kMessagePatternTooFar;
  const std::string beyond = kMessageBeyondPlane;
  const std::string many = kMessagePatternTooManyCells;
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"x = 2, y = 1, rule = B3/S23\nAB!",
       "The RLE pattern uses the cell state “A” on line 2. Tessaloom runs patterns of live and "
       "dead cells only."},
      {"x = 2, y = 1\n\n2o$\n3pA!",
       "The RLE pattern uses the cell state “p” on line 4. Tessaloom runs patterns of live and "
       "dead cells only."},
      {"x = 1, y = 1\no%!", "Invalid RLE pattern: unexpected “%” on line 2."},
      {"x = 1, y = 1\no\xC3\xA9!", "Invalid RLE pattern: unexpected byte 0xC3 on line 2."},
      {"x = 1, y = 1\n0o!", "Invalid RLE pattern: a run count of 0 on line 2."},
      {"x = 1\no!",
       "Invalid RLE pattern: the header must read like “x = 3, y = 3, rule = B3/S23” on line 1."},
      {"x = -1, y = 1\no!", "Invalid RLE pattern: the header's x is not a size on line 1."},
      {"#CXRLE Pos=1,two\nx = 1, y = 1\no!",
       "Invalid RLE pattern: the position cannot be read on line 1."},
      {"#CXRLE Pos=999999999,0\nx = 2, y = 1\n2o!", "<read>"},
      {"#CXRLE Pos=1000000000,0\nx = 2, y = 1\n2o!", far},
      // A position beyond that reach places the block there, anywhere in the 64-bit plane.
      {"#CXRLE Pos=-1000000001,0\nx = 1, y = 1\n!", "<read>"},
      {"#CXRLE Pos=9223372036854775806,0\nx = 2, y = 1\n2o!", "<read>"},
      {"#CXRLE Pos=9223372036854775807,0\nx = 2, y = 1\n2o!", beyond},
      {"#CXRLE Pos=0,9223372036854775808\nx = 1, y = 1\no!", beyond},
      {"#CXRLE Pos=0,-9223372036854775809\nx = 1, y = 1\no!", beyond},
      {"#CXRLE Pos=4294967296,0\nx = 0, y = 0\n1000000001bo!", far},
      {"x = 0, y = 0\n1000000001bo!", far},
      {"x = 0, y = 0\n1000000000bo!", "<read>"},
      {"x = 0, y = 0\n1000000001$o!", far},
      {"x = 0, y = 0\n99999999999999999999999bo!", far},
      {"x = 1000000, y = 1\n1000000o!", "<read>"},
      {"x = 1000001, y = 1\n1000001o!", many},
      {"x = 0, y = 0\n500000o$500001o!", many},
      {"!Name: x\n.O.\n.X.\n", "Invalid plaintext pattern: unexpected “X” on line 3."},
      {"hello", "Invalid plaintext pattern: unexpected “h” on line 1."},
      {"999999999999o!",
       "Invalid RLE pattern: the header line is missing. It comes before the "
       "cells and reads like “x = 3, y = 3, rule = B3/S23”."},
      {"#C a comment\n2bo$obo!\n",
       "Invalid RLE pattern: the header line is missing. It comes "
       "before the cells and reads like “x = 3, y = 3, rule = "
       "B3/S23”."},
      {"#Life 1.06\n1 2 3\n",
       "Invalid Life 1.06 pattern: expected a pair of coordinates “x y” on line 2."},
      {"#Life 1.06\n1\n",
       "Invalid Life 1.06 pattern: expected a pair of coordinates “x y” on line 2."},
      {"#Life 1.06\n0 1000000001\n", far},
      {"#Life 1.05\n#P 1\n*\n",
       "Invalid Life 1.05 pattern: the block position cannot be read on line 2."},
      {"#Life 1.05\n#P 0 0\n*o\n", "Invalid Life 1.05 pattern: unexpected “o” on line 3."},
      {"#Life 1.05\n#P 999999999 0\n**\n", "<read>"},
      {"#Life 1.05\n#P 999999999 0\n***\n", far},
      {"{\"rows\": 5}", "The text is a canvas document, not a pattern."},
  };
  // The table mixes refusals with "<read>" rows, so one comparison checks both sides of a limit.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text.substr(0, 80));
    EXPECT_EQ(message_of(c.text), c.message);
  }
  // Goes to the RLE reader directly, so the result does not depend on which format pattern_detect
  // picks for a text of one comment line. A text that ends before any cells has its own message,
  // shorter than the one for cells without a header.
  EXPECT_EQ(message_of("#N only a name\n", true),
            "Invalid RLE pattern: the header line “x = …, y = …” is missing.");
}

TEST(PatternRead, SizeLimitIsSixteenMillionBytes) {
  std::string text = "x = 1, y = 1\no!";
  // Pads to exactly kMaxDocumentBytes. The padding follows "!", where the reader ignores it, so
  // the length of the text is all that can cause a refusal.
  text.resize(kMaxDocumentBytes, ' ');  // ignored after "!"
  EXPECT_EQ(message_of(text), "<read>");
  text += ' ';
  EXPECT_EQ(message_of(text), kMessageTooLarge);
  // The same limit holds for plaintext: one row of dead cells, a byte too long, gets the size
  // message and not a complaint about its content.
  std::string plain(kMaxDocumentBytes + 1, '.');
  EXPECT_EQ(message_of(plain), kMessageTooLarge);
}

TEST(PatternRead, RepeatedLife106CellsCountOnce) {
  // 1,200,000 lines naming 300,000 cells: the limit counts distinct cells.
  std::string text = "#Life 1.06\n";
  // Whole rounds are repeated, so equal cells lie 300,000 lines apart. Dropping only neighbouring
  // duplicates would leave 1,200,000 cells, over the limit of a million.
  for (int round = 0; round < 4; round++) {
    for (int i = 0; i < 300'000; i++)
      text += std::to_string(i) + " 0\n";
  }
  Pattern p;
  g_autoptr(GError) error = nullptr;
  ASSERT_TRUE(pattern_read(text, &p, &error)) << error->message;
  EXPECT_EQ(p.cells.size(), 300'000u);
  // The width comes from the columns the cells cover, 0 to 299,999, since Life 1.06 has no header
  // that gives a size.
  EXPECT_EQ(p.width, 300'000);
}

TEST(PatternDetect, FindsTheFormatFromTheContent) {
  // Leading blanks and a byte-order mark do not hide the first meaningful character. "X=1,Y=1" is
  // a header in capitals without spaces, but "xx" only begins like one and falls to plaintext, as
  // the empty text does.
  const std::pair<const char *, PatternFormat> cases[] = {
      {"  {\"rows\": 5}", PatternFormat::kDocument},
      {"[1]", PatternFormat::kDocument},
      {"#N a\n#C b\n\nx = 1, y = 1\no!", PatternFormat::kRle},
      {"X=1,Y=1\no!", PatternFormat::kRle},
      {"#Life 1.06\n0 0", PatternFormat::kLife106},
      {"\xEF\xBB\xBF#Life 1.05\n", PatternFormat::kLife105},
      {"!Name: x\nOO", PatternFormat::kPlaintext},
      {"xx\n", PatternFormat::kPlaintext},
      {"", PatternFormat::kPlaintext},
  };
  for (const auto &[text, format] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(pattern_detect(text), format);
  }
}

TEST(PatternRule, LifeLikeRulesMapOntoTheEngine) {
  // chart says the rule asks for a bounded grid and wrap that its edges are joined: ":T" sets
  // both, ":P" only chart. Without a grid suffix cols and rows are 0.
  struct Case {
    const char *text;
    const char *notation;
    bool chart, wrap;
    int cols, rows;
  };
  // In the notation without letters survival comes first, so "23/3" becomes B3/S23. Lower case, a
  // missing slash, an underscore, S before B and outer blanks all lead to the same B/S form. The
  // B0 rules stand here with a grid only, since the infinite canvas refuses them.
  const Case cases[] = {
      {"B3/S23", "B3/S23", false, false, 0, 0},
      {"b2/s34", "B2/S34", false, false, 0, 0},
      {"23/3", "B3/S23", false, false, 0, 0},
      {"S2345/B3", "B3/S2345", false, false, 0, 0},
      {"B3S23", "B3/S23", false, false, 0, 0},
      {"B1/S012345678", "B1/S012345678", false, false, 0, 0},
      {" B3/S23:T100,80 ", "B3/S23", true, true, 100, 80},
      {"B3/S23:P5,512", "B3/S23", true, false, 5, 512},
      {"B0/S8:T10,10", "B0/S8", true, true, 10, 10},
      {"B36/S23", "B36/S23", false, false, 0, 0},
      {"S245/B368", "B368/S245", false, false, 0, 0},
      {"B2/S", "B2/S", false, false, 0, 0},
      {"B/S23", "B/S23", false, false, 0, 0},
      {"B25678/S5678:T20,20", "B25678/S5678", true, true, 20, 20},
      {"B013568/S01:P30,30", "B013568/S01", true, false, 30, 30},
      {"B2-a/S12", "B2-a/S12", false, false, 0, 0},
      {"B37/S2-i34q", "B37/S2-i34q", false, false, 0, 0},
      {"B2cek3i_S12cei", "B2cek3i/S12cei", false, false, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // A new PatternRule for each row, so the grid of one row cannot pass as the result of the
    // next.
    PatternRule r;
    g_autoptr(GError) error = nullptr;
    ASSERT_TRUE(pattern_parse_rule(c.text, &r, &error)) << error->message;
    EXPECT_EQ(life_rule_notation(r.rule), c.notation);
    EXPECT_EQ(r.chart, c.chart);
    EXPECT_EQ(r.wrap, c.wrap);
    EXPECT_EQ(r.cols, c.cols);
    EXPECT_EQ(r.rows, c.rows);
  }
}

// The wording depends on which part is refused. A rule that cannot be run is quoted whole, a bad
// grid is quoted from its colon onwards, and birth on 0 neighbours is refused only for want of a
// grid.
TEST(PatternRule, OtherFamiliesAndGridsAreRefusedByName) {
  const std::string runs =
      ". It runs Life-like rules of two states in B/S notation, such as B3/S23, B36/S23 or "
      "B2-a/S12.";
  const std::string grid =
      ". It opens a torus (:T) or a plane (:P) of 5 to 512 columns and rows, such as :T100,80.";
  // "B3/S" is the accepted control row, with an empty survival list. "B0/S8" is a readable rule
  // that needs a grid, and the mapping test accepts it with ":T10,10"; "B0-a/S" is refused as a
  // rule in itself. The grid rows lie just outside 5 to 512 on either side, at 4 and 513, or use
  // forms other than a plain :T or :P.
  const std::pair<const char *, std::string> cases[] = {
      {"B3/S", "<accepted>"},
      {"B3/S23/", "Tessaloom cannot run the rule “B3/S23/”" + runs},
      {"B3/S29", "Tessaloom cannot run the rule “B3/S29”" + runs},
      {"B3/S23V", "Tessaloom cannot run the rule “B3/S23V”" + runs},
      {"B2x/S12", "Tessaloom cannot run the rule “B2x/S12”" + runs},
      {"3458/37/4", "Tessaloom cannot run the rule “3458/37/4”" + runs},
      {"B2/S/C3", "Tessaloom cannot run the rule “B2/S/C3”" + runs},
      {"R2,C0,M1,S2..3,B3..3,NM", "Tessaloom cannot run the rule “R2,C0,M1,S2..3,B3..3,NM”" + runs},
      {"Codd", "Tessaloom cannot run the rule “Codd”" + runs},
      {"LifeHistory:T30,20", "Tessaloom cannot run the rule “LifeHistory:T30,20”" + runs},
      {"B0/S8",
       "Tessaloom cannot run the rule “B0/S8” on the infinite canvas: birth with no live "
       "neighbours needs a bounded grid such as :T100,80."},
      {"B0-a/S", "Tessaloom cannot run the rule “B0-a/S”" + runs},
      {"B02/S1",
       "Tessaloom cannot run the rule “B02/S1” on the infinite canvas: birth with no "
       "live neighbours needs a bounded grid such as :T100,80."},
      {"B3/S23:T600,136", "Tessaloom cannot open the bounded grid “:T600,136”" + grid},
      {"B3/S23:T0,68", "Tessaloom cannot open the bounded grid “:T0,68”" + grid},
      {"B3/S23:T4,20", "Tessaloom cannot open the bounded grid “:T4,20”" + grid},
      {"B3/S23:P20,513", "Tessaloom cannot open the bounded grid “:P20,513”" + grid},
      {"B3/S23:T30+7,20", "Tessaloom cannot open the bounded grid “:T30+7,20”" + grid},
      {"B3/S23:K40*,20", "Tessaloom cannot open the bounded grid “:K40*,20”" + grid},
      {"B3/S23:S30", "Tessaloom cannot open the bounded grid “:S30”" + grid},
      {"B3/S23:T-20,20", "Tessaloom cannot open the bounded grid “:T-20,20”" + grid},
      {"B3/S23:T20,20,20", "Tessaloom cannot open the bounded grid “:T20,20,20”" + grid},
  };
  for (const auto &[text, message] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(rule_message(text), message);
  }
  // A long or damaged rule is shortened and kept valid UTF-8 in the message.
  const std::string long_rule = "B3/S23" + std::string(100, 'x') + "\xFF";
  // The fixed wording and the quotation marks take 129 bytes and the rule 107, so quoting it in
  // full would need at least 236 bytes and fail the bound of 220 below. The final 0xFF is not
  // valid UTF-8 and must not reach the message as it is.
  const std::string message = rule_message(long_rule.c_str());
  EXPECT_TRUE(g_utf8_validate(message.c_str(), -1, nullptr));
  EXPECT_LT(message.size(), 220u);
}

TEST(PatternLoad, MakesANewCanvasAtGenerationZero) {
  TestEngine e;
  // One cell and one step leave the canvas with a generation and a history of its own, so the
  // zeros checked below can only come from the load.
  life_set(e.get(), 1, 1, 1);
  life_step(e.get());
  Pattern p;
  ASSERT_TRUE(pattern_read("#N Glider\n#CXRLE Pos=-10,-20\nx = 3, y = 3, rule = B2/S34\nbo$2bo$3o!",
                           &p, nullptr));
  // The text's "#N" name wins over the name passed in, which is the fallback for patterns without
  // one.
  ASSERT_TRUE(life_load_pattern(e.get(), p, "file name", nullptr));
  EXPECT_EQ(e->generation, 0u);
  EXPECT_EQ(e->undo_count, 0);
  EXPECT_EQ(e->borders, 0);
  // B2/S34 arrives in the engine's own fields: a birth count of 2 and a survival range from 3 to
  // 4.
  EXPECT_EQ(e->birth_count, 2);
  EXPECT_EQ(e->survival_min, 3);
  EXPECT_EQ(e->survival_max, 4);
  EXPECT_STREQ(e->name, "Glider");
  // The glider's cells moved by (-10, -20): (0, 2) becomes (-10, -18) and (1, 0) becomes (-9,
  // -20).
  EXPECT_EQ(cells_of(e.get()), (Cells{{-10, -18}, {-9, -20}, {-9, -18}, {-8, -19}, {-8, -18}}));
  EXPECT_EQ(e->history_count, 1);
  EXPECT_EQ(e->population_history[0], 5);
  // The cursor goes to the middle of the pattern, with the halves rounded down: -10 + 3 / 2 = -9
  // and -20 + 3 / 2 = -19.
  EXPECT_EQ(e->cursor_x, -9);
  EXPECT_EQ(e->cursor_y, -19);
  // Generation zero is saved, so Reset Gen 0 after a few steps returns to the pattern.
  life_step(e.get());
  // The restart must find the loaded cells, not the single cell that was set before the load.
  life_restart(e.get());
  EXPECT_EQ(cells_of(e.get()), (Cells{{-10, -18}, {-9, -20}, {-9, -18}, {-8, -19}, {-8, -18}}));
}

TEST(PatternLoad, BoundedGridOpensAChartWithThePatternCentred) {
  TestEngine e;
  Pattern p;
  ASSERT_TRUE(pattern_read("x = 3, y = 3, rule = B3/S23:P20,10\nbo$2bo$3o!", &p, nullptr));
  ASSERT_TRUE(life_load_pattern(e.get(), p, "glider", nullptr));
  EXPECT_EQ(e->borders, 1);
  // ":P" opens a chart without joined edges. The ":T" pattern loaded below into the same canvas
  // has to switch wrap on.
  EXPECT_EQ(e->wrap, 0);
  EXPECT_EQ(e->cols, 20);
  EXPECT_EQ(e->rows, 10);
  // The text has no "#N" line, so the name given to the load is used.
  EXPECT_STREQ(e->name, "glider");
  // 20 / 2 - 3 / 2 = 9 columns and 10 / 2 - 3 / 2 = 4 rows in.
  EXPECT_EQ(cells_of(e.get()), (Cells{{9, 6}, {10, 4}, {10, 6}, {11, 5}, {11, 6}}));

  // A placed pattern counts from the grid's centre; cells beyond the grid are dropped.
  ASSERT_TRUE(
      pattern_read("#CXRLE Pos=-10,-3\nx = 30, y = 1, rule = B3/S23:T20,10\no28bo!", &p, nullptr));
  // The centre of a 20 by 10 grid is (10, 5), so Pos=-10,-3 puts the first cell at (0, 2). The
  // second lies 29 columns further on, at column 29, past the last column 19, and is dropped.
  ASSERT_TRUE(life_load_pattern(e.get(), p, "row", nullptr));
  EXPECT_EQ(e->wrap, 1);
  EXPECT_EQ(cells_of(e.get()), (Cells{{0, 2}}));
}

// An unplaced pattern's corner on a bounded grid is the grid's centre less half the pattern, each
// halved on its own: an odd pattern on an even side once sat a cell further left or up, so that
// gliders met the edge a generation apart from other programs.
TEST(PatternLoad, UnplacedPatternsSitAtTheGridCentreLessHalfTheirSize) {
  // corner is side / 2 - size / 2 in integer division: 20 / 2 - 3 / 2 = 10 - 1 = 9, where halving
  // the difference, (20 - 3) / 2, would give 8. For 512 and 1 the two ways give 256 and 255. With
  // side 20 and size 4 they agree at 8.
  const struct {
    int side, size, corner;
  } cases[] = {
      {20, 3, 9}, {20, 4, 8}, {21, 3, 9}, {21, 4, 8}, {6, 5, 1}, {5, 5, 0}, {512, 1, 256},
  };
  for (const auto &c : cases) {
    for (const char *grid : {":P", ":T"}) {
      // The header declares a square, but only its first row has live cells. The top row is right
      // only if the height is taken from the header and not from the cells.
      const std::string text = "x = " + std::to_string(c.size) + ", y = " + std::to_string(c.size) +
                               ", rule = B3/S23" + grid + std::to_string(c.side) + "," +
                               std::to_string(c.side) + "\n" + std::to_string(c.size) + "o!";
      SCOPED_TRACE(text);
      TestEngine e;
      Pattern p;
      ASSERT_TRUE(pattern_read(text, &p, nullptr));
      ASSERT_TRUE(life_load_pattern(e.get(), p, "block", nullptr));
      const Cells cells = cells_of(e.get());
      // begin() and rbegin() below need at least one cell, so an empty canvas ends the test here.
      ASSERT_FALSE(cells.empty());
      // The live cells form a single row and are sorted by x, so the first one holds the left
      // column and the top row and the last one the right column.
      EXPECT_EQ(cells.begin()->first, c.corner) << "left column";
      EXPECT_EQ(cells.begin()->second, c.corner) << "top row";
      EXPECT_EQ(cells.rbegin()->first, c.corner + c.size - 1) << "right column";
    }
  }
}

TEST(PatternLoad, RefusedRuleLeavesTheCanvasAlone) {
  TestEngine e;
  life_set(e.get(), 3, 3, 1);
  // Gives the canvas one undo step, so the count checked below would show a refused load that
  // added a checkpoint or dropped this one.
  life_checkpoint(e.get());
  const std::string before = document_of(e.get());
  for (const char *text :
       {"x = 1, y = 1, rule = 3458/37/4\no!", "x = 1, y = 1, rule = B3/S23:T4,4\no!"}) {
    SCOPED_TRACE(text);
    Pattern p;
    // Reading succeeds because the reader only stores the rule's text. The rule is parsed when the
    // pattern is loaded, and that is the step that has to refuse.
    ASSERT_TRUE(pattern_read(text, &p, nullptr));
    g_autoptr(GError) error = nullptr;
    EXPECT_FALSE(life_load_pattern(e.get(), p, "x", &error));
    EXPECT_EQ(error->code, STORAGE_ERROR_RULE);
    // The whole document is compared, which covers more of the canvas than its cells.
    EXPECT_EQ(document_of(e.get()), before);
    EXPECT_EQ(e->undo_count, 1);
  }
}

// What a canvas made from a pattern text shows: cells, position, rule, name and notes (its RLE),
// generation, history and cursor.
std::string canvas_summary(const LifeEngine *e) {
  return rle_of(e) + "\ngeneration " + std::to_string(e->generation) + " history " +
         std::to_string(e->history_count) + " cursor " + std::to_string(e->cursor_x) + "," +
         std::to_string(e->cursor_y) + " borders " + std::to_string(e->borders);
}

// An RLE text as rows of a random soup, with runs so long that the cells reach the canvas in
// several pieces.
std::string large_rle(const char *head, int side, unsigned seed) {
  // The standard fixes the number sequence of mt19937, so one seed gives the same soup on each run
  // and platform.
  std::mt19937 random(seed);
  std::string body;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x)
      body += random() % 2 ? 'o' : 'b';
    // Rows are separated by "$" and the last one ends in "!". With the line break each row takes
    // side + 2 bytes, a figure the damaged text below relies on.
    body += y + 1 < side ? "$\n" : "!\n";
  }
  return std::string(head) + "x = " + std::to_string(side) + ", y = " + std::to_string(side) +
         ", rule = B36/S23\n" + body;
}

// Reading an RLE text straight into the canvas, a piece at a time, makes the canvas reading the
// whole pattern first makes, and refuses what that refuses with the same message, the canvas
// then untouched even after pieces went in.
TEST(PatternLoad, ReadingStraightIntoTheCanvasMatchesReadingFirst) {
  // A single run of live cells that is 7 longer than one piece, so the reader has to split the run
  // itself, and then a cell on the next row to show that the position still holds after the split.
  const std::string long_run =
      "x = 200000, y = 2\n" + std::to_string(kPatternCellPiece + 7) + "o$3bo!\n";
  const std::string soup = large_rle("#N Soup\n#C a note\n#CXRLE Pos=-1000,7 Gen=12\n", 400, 5);
  std::string damaged = large_rle("", 400, 6);
  // Rows are 402 bytes long here, so 900 bytes from the end falls in the third row from the last,
  // at column 306. That is a cell letter and not a "$", and "q" is a state that the reader
  // refuses.
  damaged.replace(damaged.size() - 900, 1, "q");  // past the first pieces
  // The texts cover one that fits in a single piece, ones that need several, an empty pattern, a
  // bounded grid, and refusals by the reader, by the rule, and by both at once. For the last kind
  // the two ways must agree on which message is given.
  const std::string texts[] = {
      "x = 3, y = 3\nbo$2bo$3o!",
      "#CXRLE Pos=-10,-20\nx = 3, y = 3, rule = B2/S34\nbo$2bo$3o!",
      soup,
      long_run,
      "x = 3, y = 3, rule = B3/S23:T20,20\nbo$2bo$3o!",  // a bounded grid: read whole first
      "x = 0, y = 0\n!",
      "#CXRLE Gen=9223372036854775807\nx = 1, y = 1\no!",
      "x = 1, y = 1, rule = 3458/37/4\nbo$q!",  // the reader's refusal comes before the rule's
      "x = 1, y = 1, rule = 3458/37/4\no!",
      damaged,
  };
  for (const std::string &text : texts) {
    SCOPED_TRACE(text.substr(0, 60));
    TestEngine first, straight;
    // Both canvases start with a live cell and a checkpoint. A refusal must leave these in place,
    // and a success must clear them in the same way on both sides.
    for (LifeEngine *e : {first.get(), straight.get()}) {
      life_set(e, 3, 3, 1);
      life_checkpoint(e);
    }
    g_autoptr(GError) first_error = nullptr;
    g_autoptr(GError) straight_error = nullptr;
    Pattern p;
    // The load runs only if the read succeeded, so first_error holds the first refusal and the
    // first canvas stays as prepared whenever the text itself is bad.
    const bool read = pattern_read(text, &p, &first_error) &&
                      life_load_pattern(first.get(), p, "file", &first_error);
    EXPECT_EQ(life_load_pattern_text(straight.get(), text, "file", &straight_error), read);
    EXPECT_EQ(canvas_summary(straight.get()), canvas_summary(first.get()));
    EXPECT_EQ(straight->undo_count, first->undo_count);
    if (!read) {
      // Ends the test if no error was set, since the next line reads its message.
      ASSERT_TRUE(straight_error);
      EXPECT_STREQ(straight_error->message, first_error->message);
    }
  }
}

// Files of other Life-like rules open under their rule, and export writes it back in notation.
TEST(PatternLoad, LifeLikeRulesOpenAndExportTheirNotation) {
  // exported is null where the exact text is not compared; such a row still goes through the
  // reopening check. "23/36" in the Life 1.05 row lists survival first and so means B36/S23.
  const struct {
    const char *text;
    const char *rule;
    const char *exported;
  } cases[] = {
      {"x = 3, y = 1, rule = B36/S23\n3o!", "B36/S23",
       "#CXRLE Pos=0,0 Gen=0\n#N x\nx = 3, y = 1, rule = B36/S23\n3o!\n"},
      {"x = 2, y = 1, rule = B2-a/S12\n2o!", "B2-a/S12",
       "#CXRLE Pos=0,0 Gen=0\n#N x\nx = 2, y = 1, rule = B2-a/S12\n2o!\n"},
      {"#Life 1.05\n#R 23/36\n#P 0 0\n***\n", "B36/S23",
       "#CXRLE Pos=0,0 Gen=0\n#N x\nx = 3, y = 1, rule = B36/S23\n3o!\n"},
      {"x = 3, y = 1, rule = B37/S2-i34q:T20,10\n3o!", "B37/S2-i34q", nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    TestEngine e;
    Pattern p;
    g_autoptr(GError) error = nullptr;
    ASSERT_TRUE(pattern_read(c.text, &p, &error)) << error->message;
    ASSERT_TRUE(life_load_pattern(e.get(), p, "x", &error)) << error->message;
    // Compares the rule as the engine holds it, so a rule that was accepted but stored in a
    // simplified form is noticed.
    EXPECT_EQ(life_rule_notation(life_rule(e.get())), c.rule);
    if (c.exported) {
      EXPECT_EQ(rle_of(e.get()), c.exported);
    }
    // What export writes opens again under the same rule.
    Pattern again;
    // The same error variable serves several calls. GLib requires it to be null before each, and
    // it is, because a failed assertion would already have ended the test.
    ASSERT_TRUE(pattern_read(rle_of(e.get()), &again, &error)) << error->message;
    TestEngine reopened;
    ASSERT_TRUE(life_load_pattern(reopened.get(), again, "x", &error)) << error->message;
    EXPECT_EQ(life_rule(reopened.get()), life_rule(e.get()));
  }
}

// Only known pattern extensions are removed, in either case and one at a time: "a.b.cells" gives
// "a.b", while "notes.md" stays whole. ".rle" is kept because removing it would leave no name.
TEST(PatternLoad, NameComesFromTheTextOrTheFile) {
  EXPECT_EQ(pattern_name_from_path("/tmp/gosper glider gun.rle"), "gosper glider gun");
  EXPECT_EQ(pattern_name_from_path("acorn.LIF"), "acorn");
  EXPECT_EQ(pattern_name_from_path("a.b.cells"), "a.b");
  EXPECT_EQ(pattern_name_from_path("notes.md"), "notes.md");
  EXPECT_EQ(pattern_name_from_path(".rle"), ".rle");

  TestEngine e;
  Pattern p;
  ASSERT_TRUE(pattern_read(".O\n", &p, nullptr));
  // With no name in the text and an empty fallback, the canvas gets a fixed name instead of an
  // empty one.
  ASSERT_TRUE(life_load_pattern(e.get(), p, "", nullptr));
  EXPECT_STREQ(e->name, "Imported pattern");
  p.name = std::string(300, 'n');
  // A name in the pattern goes before the fallback. Its 300 letters are cut to kNameCapacity - 1,
  // which leaves room for the final zero byte.
  ASSERT_TRUE(life_load_pattern(e.get(), p, "file", nullptr));
  EXPECT_EQ(strlen(e->name), size_t(kNameCapacity - 1));
}

TEST(PatternRows, BlockForStamping) {
  Pattern p;
  // The header says 4 by 4 although the cells cover 3 by 3. The stamp has the declared size, so
  // its rows are padded and a fourth row of dead cells is added.
  ASSERT_TRUE(pattern_read("x = 4, y = 4\nbo$2bo$3o!", &p, nullptr));
  int count = 0;
  PatternRows rows = pattern_rows(p, &count);
  ASSERT_TRUE(rows);
  ASSERT_EQ(count, 4);
  EXPECT_STREQ(rows[0], ".O..");
  EXPECT_STREQ(rows[1], "..O.");
  EXPECT_STREQ(rows[2], "OOO.");
  EXPECT_STREQ(rows[3], "....");
  // The list of rows ends with a null pointer, which count does not include.
  EXPECT_EQ(rows[4], nullptr);

  ASSERT_TRUE(pattern_read("#Life 1.06\n-5 -5\n506 0\n", &p, nullptr));
  EXPECT_TRUE(pattern_rows(p, &count));  // 512 wide
  // Columns -5 to 507 make 513, one more than a stamp may have; up to 506 they make 512.
  ASSERT_TRUE(pattern_read("#Life 1.06\n-5 -5\n507 0\n", &p, nullptr));
  EXPECT_FALSE(pattern_rows(p, &count));
  // The height is taken from the header: 513 declared rows are refused although the only live cell
  // is in the first.
  ASSERT_TRUE(pattern_read("x = 3, y = 513\no!", &p, nullptr));
  EXPECT_FALSE(pattern_rows(p, &count));
  ASSERT_TRUE(pattern_read("...\n", &p, nullptr));
  EXPECT_FALSE(pattern_rows(p, &count));  // nothing alive

  // Pasted text: any pattern format, whatever its rule; never a document or a refused text.
  EXPECT_TRUE(pattern_paste_rows("x = 1, y = 1, rule = B36/S23\no!", &count));
  // The position plays no part in a stamp, so a single cell far from the origin is still a block
  // of one.
  EXPECT_TRUE(pattern_paste_rows("#Life 1.06\n7 -3\n", &count));
  EXPECT_TRUE(pattern_paste_rows("*", &count));
  EXPECT_FALSE(pattern_paste_rows("x = 2, y = 1\nAB!", &count));
  EXPECT_FALSE(pattern_paste_rows("[\"O\"]", &count));
  // A leading "O" is a valid cell, but the comma after it is not, so ordinary prose does not turn
  // into a stamp.
  EXPECT_FALSE(pattern_paste_rows("O, then words", &count));
}

TEST(PatternWrite, RleText) {
  TestEngine e;
  // A line break inside the name would end the "#N" line early and leave "lines" to be read as
  // something else, so the writer must put a space there.
  strcpy(e->name, "Two\nlines");
  for (auto [x, y] : kGlider)
    life_set(e.get(), x + 10, y - 20, 1);
  EXPECT_EQ(rle_of(e.get()),
            "#CXRLE Pos=10,-20 Gen=0\n#N Two lines\nx = 3, y = 3, rule = B3/S23\nbo$2bo$3o!\n");

  TestEngine chart;
  // A chart is exported at its full size and not at the extent of its cells. Its corner is counted
  // from the centre, -8 / 2 and -6 / 2, hence Pos=-4,-3. In the body "2$o" reaches row 2, and
  // "3$7bo" goes on to row 5, column 7.
  life_borders(chart.get(), 1, 8, 6);
  chart->wrap = 0;
  // Birth on 0 neighbours is allowed because this canvas is bounded. With wrap off the exported
  // grid is written as ":P".
  chart->birth_count = 0;
  chart->survival_min = 1;
  chart->survival_max = 8;
  life_set(chart.get(), 7, 5, 1);
  life_set(chart.get(), 0, 2, 1);
  EXPECT_EQ(
      rle_of(chart.get()),
      "#CXRLE Pos=-4,-3 Gen=0\n#N Default\nx = 8, y = 6, rule = B0/S12345678:P8,6\n2$o3$7bo!\n");

  // An empty canvas still gives a complete text with a size of 0 by 0 and a body of just "!",
  // which the reader accepts as well.
  TestEngine empty;
  EXPECT_EQ(rle_of(empty.get()),
            "#CXRLE Pos=0,0 Gen=0\n#N Default\nx = 0, y = 0, rule = B3/S23\n!\n");
}

TEST(PatternWrite, RleLinesStayWithinSeventyCharacters) {
  TestEngine e;
  // Scatters the cells over 97 rows and up to column 2988 * 7 = 20916. The gaps need counts of
  // several digits, so items of different lengths meet the end of a line.
  for (int x = 0; x < 3000; x += 2)
    life_set(e.get(), x * (x % 7 + 1), x % 97, 1);
  const std::string text = rle_of(e.get());
  size_t start = 0;
  // Steps from one line break to the next, header lines included. The exported text ends with a
  // line break, so the last line is found like the others and the loop stops at the end of the
  // text.
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    EXPECT_LE(end - start, kMaxRleLineLength) << text.substr(start, end - start);
    start = end + 1;
  }
}

TEST(PatternWrite, PlaintextAndItsLimit) {
  TestEngine e;
  strcpy(e->name, "Glider");
  // The offset of (-3, 4) does not show in the result: plaintext has no position, so the text
  // starts at the top left of the live cells. Dead cells at the end of a row are left out, which
  // makes the first row ".O".
  for (auto [x, y] : kGlider)
    life_set(e.get(), x - 3, y + 4, 1);
  g_autofree char *text = life_plaintext(e.get(), nullptr);
  EXPECT_STREQ(text, "!Name: Glider\n.O\n..O\nOOO\n");

  TestEngine wide;
  life_set(wide.get(), 0, 0, 1);
  // Opposite corners of a 1000 by 1000 block, the largest the test expects to fit. The cell at
  // column 1000 below makes it 1001 wide.
  life_set(wide.get(), 999, 999, 1);
  g_autofree char *fits = life_plaintext(wide.get(), nullptr);
  EXPECT_TRUE(fits);
  life_set(wide.get(), 1000, 0, 1);
  g_autoptr(GError) error = nullptr;
  EXPECT_EQ(life_plaintext(wide.get(), &error), nullptr);
  EXPECT_STREQ(error->message, kMessagePlaintextTooLarge);
}

// The extension is matched without regard to case and needs its dot, so a file named just "rle" is
// a document. So is ".lif": Life 1.06 is written only when the caller asks for that format, as
// further down.
TEST(PatternWrite, ExportFilesByExtension) {
  EXPECT_EQ(pattern_format_for_path("/a/b.rle"), PatternFormat::kRle);
  EXPECT_EQ(pattern_format_for_path("B.RLE"), PatternFormat::kRle);
  EXPECT_EQ(pattern_format_for_path("b.cells"), PatternFormat::kPlaintext);
  EXPECT_EQ(pattern_format_for_path("b.life.json"), PatternFormat::kDocument);
  EXPECT_EQ(pattern_format_for_path("b.lif"), PatternFormat::kDocument);
  EXPECT_EQ(pattern_format_for_path("rle"), PatternFormat::kDocument);

  TempDir dir;
  TestEngine e;
  life_set(e.get(), 2, 3, 1);
  const std::string rle = dir.file("one.rle");
  ASSERT_TRUE(life_write_pattern(e.get(), rle.c_str(), PatternFormat::kRle, nullptr));
  EXPECT_EQ(read_file(rle), rle_of(e.get()));
  const std::string cells = dir.file("one.cells");
  ASSERT_TRUE(life_write_pattern(e.get(), cells.c_str(), PatternFormat::kPlaintext, nullptr));
  EXPECT_EQ(read_file(cells), "!Name: Default\nO\n");
  const std::string life = dir.file("one.lif");
  ASSERT_TRUE(life_write_pattern(e.get(), life.c_str(), PatternFormat::kLife106, nullptr));
  EXPECT_EQ(read_file(life), "#Life 1.06\n2 3\n");

  // Refusals leave the file that was there.
  life_set(e.get(), 5000, 5000, 1);
  g_autoptr(GError) error = nullptr;
  EXPECT_FALSE(life_write_pattern(e.get(), cells.c_str(), PatternFormat::kPlaintext, &error));
  EXPECT_EQ(read_file(cells), "!Name: Default\nO\n");
  // Clears the error and sets the variable back to null, as GLib requires before it is passed to
  // another call.
  g_clear_error(&error);
  // One column past the reach of 1,000,000,000.
  life_set(e.get(), 1'000'000'001, 0, 1);
  EXPECT_FALSE(life_write_pattern(e.get(), rle.c_str(), PatternFormat::kRle, &error));
  EXPECT_STREQ(error->message, kMessageCellsTooFar);
  g_clear_error(&error);
  const std::string missing = dir.file("no/such/folder.rle");
  // Only the failure is checked here, since the message for a missing folder may come from the
  // system.
  EXPECT_FALSE(life_write_pattern(e.get(), missing.c_str(), PatternFormat::kRle, &error));
}

namespace {

using WideCells = std::vector<std::pair<int64_t, int64_t>>;

// Every live cell, wherever in the 64-bit plane, sorted.
WideCells wide_cells_of(const LifeEngine *e) {
  // An empty canvas has no bounds, so life_live_bounds returns false and the list stays empty.
  // Otherwise the cells are visited inside those bounds with 64-bit coordinates, which cells_of
  // cannot hold.
  WideCells cells;
  CellBounds box;
  if (!life_live_bounds(e, &box)) return cells;
  life_each_live_in(e, box, [&](int64_t x, int64_t y) { cells.emplace_back(x, y); });
  std::sort(cells.begin(), cells.end());
  return cells;
}

}  // namespace

// An RLE block placed beyond the readers' reach by its "#CXRLE Pos" opens where it lies, held as
// a plane past the 32-bit plane, and is written back with that position; plaintext and Life 1.06,
// which list cells within that reach, refuse it and leave no file.
TEST(PatternRoundTrip, FarPositionsThroughRle) {
  constexpr int64_t kMin = INT64_MIN, kMax = INT64_MAX;
  // The first position is 2^40 and -2^33, outside 32 bits on both axes. 1500000000 is past the
  // readers' reach of 1000000000 but still fits in 32 bits, so plane is false there. The third
  // case fills a corner of the 64-bit plane, where a step too far would overflow. In the fourth
  // only y leaves the 32-bit range, and that is enough for a plane.
  struct Case {
    const char *text;
    WideCells cells;
    bool plane;  // held as a plane: past the tiles' 32-bit plane
  } cases[] = {
      {"#CXRLE Pos=1099511627776,-8589934592\nx = 3, y = 3\nbo$2bo$3o!",
       {{1099511627776, -8589934590},
        {1099511627777, -8589934592},
        {1099511627777, -8589934590},
        {1099511627778, -8589934591},
        {1099511627778, -8589934590}},
       true},
      {"#CXRLE Pos=1500000000,-1500000000\nx = 2, y = 1\n2o!",
       {{1500000000, -1500000000}, {1500000001, -1500000000}},
       false},
      {"#CXRLE Pos=-9223372036854775808,9223372036854775806\nx = 2, y = 2\n2o$2o!",
       {{kMin, kMax - 1}, {kMin, kMax}, {kMin + 1, kMax - 1}, {kMin + 1, kMax}},
       true},
      {"#CXRLE Pos=7,-4294967296\nx = 1, y = 1\no!", {{7, -4294967296}}, true},
      // A bounded grid's cells that far off it are dropped, as off any chart.
      {"#CXRLE Pos=4294967296,0\nx = 1, y = 1, rule = B3/S23:T10,10\no!", {}, false},
  };
  TempDir dir;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    TestEngine e;
    g_autoptr(GError) error = nullptr;
    ASSERT_TRUE(life_load_pattern_text(e.get(), c.text, "far", &error)) << error->message;
    EXPECT_EQ(wide_cells_of(e.get()), c.cells);
    EXPECT_EQ(life_is_vast(e.get()), c.plane);
    // The first export is kept as a reference: the reopened canvas must have the same cells and
    // write exactly the same text, position included.
    const std::string rle = rle_of(e.get());
    TestEngine back;
    ASSERT_TRUE(life_load_pattern_text(back.get(), rle, "far", &error)) << error->message;
    EXPECT_EQ(wide_cells_of(back.get()), c.cells) << rle;
    EXPECT_EQ(rle_of(back.get()), rle);
    // With its cells dropped, the bounded grid has nothing out of reach, so the refusals below do
    // not apply to it.
    if (c.cells.empty()) continue;
    for (PatternFormat format : {PatternFormat::kPlaintext, PatternFormat::kLife106}) {
      const std::string path = dir.file("far.txt");
      EXPECT_FALSE(life_write_pattern(e.get(), path.c_str(), format, &error));
      // EXPECT_FALSE does not end the test, so error may still be null here if the write went
      // through. The empty string then gives a plain mismatch instead of a crash.
      EXPECT_STREQ(error ? error->message : "", kMessageCellsTooFar);
      g_clear_error(&error);
      // Both formats and all cases use this one path, so it must stay free of a file throughout.
      EXPECT_FALSE(g_file_test(path.c_str(), G_FILE_TEST_EXISTS));
    }
  }
}

// RLE → canvas → RLE → canvas: random patterns, with negative coordinates, long runs and
// finite charts, come back with the same cells, rule and chart, and the second RLE text is the
// first one again.
TEST(PatternRoundTrip, RandomPatternsThroughRle) {
  std::mt19937 rng(1206);
  // Both ends are included, so pick(0, 3) == 0 holds about one time in four.
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int round = 0; round < 60; round++) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    TestEngine original;
    const bool chart = pick(0, 3) == 0;
    if (chart) {
      life_borders(original.get(), 1, pick(kMinChartSide, 200), pick(kMinChartSide, 200));
      original->wrap = pick(0, 1);
    }
    // Birth on 0 neighbours is drawn only for charts, because the reader's side refuses it on the
    // infinite canvas.
    original->birth_count = pick(chart ? 0 : 1, 8);
    original->survival_min = pick(0, 8);
    // Drawn from survival_min upwards, so the survival range is never reversed.
    original->survival_max = pick(original->survival_min, 8);
    // About one round in five uses the full reach of 1,000,000,000, and the rest stay dense enough
    // for neighbouring runs to meet.
    const int32_t spread = pick(0, 4) == 0 ? 1'000'000'000 : 300;
    for (int i = pick(0, 80); i > 0; i--) {
      const int32_t x = pick(-spread, spread);
      const int32_t y = pick(-spread, spread);
      const int run = pick(0, 3) == 0 ? pick(50, 400) : 1;  // long runs cross line breaks
      // Stops at spread, since a run that starts near the edge would otherwise go past the
      // readers' reach and be refused.
      for (int k = 0; k < run && x + k <= spread; k++)
        life_set(original.get(), x + k, y, 1);
    }
    const std::string first = rle_of(original.get());
    Pattern p;
    g_autoptr(GError) error = nullptr;
    ASSERT_TRUE(pattern_read(first, &p, &error)) << error->message;
    TestEngine loaded;
    ASSERT_TRUE(life_load_pattern(loaded.get(), p, "x", &error)) << error->message;
    EXPECT_EQ(cells_of(loaded.get()), cells_of(original.get()));
    EXPECT_EQ(loaded->borders, original->borders);
    // An infinite canvas has no size in the RLE text, so after the load its cols and rows are the
    // defaults. Only a chart brings its own.
    EXPECT_EQ(loaded->cols, chart ? original->cols : kDefaultCols);
    EXPECT_EQ(loaded->rows, chart ? original->rows : kDefaultRows);
    if (chart) {
      EXPECT_EQ(loaded->wrap, original->wrap);
    }
    EXPECT_EQ(loaded->birth_count, original->birth_count);
    EXPECT_EQ(loaded->survival_min, original->survival_min);
    EXPECT_EQ(loaded->survival_max, original->survival_max);
    // Equal texts also show that the name came back: the load was given "x", which would appear on
    // the "#N" line if the original name had been lost.
    EXPECT_EQ(rle_of(loaded.get()), first);
  }
}

// A canvas without notes holds a null pointer. Turning that into empty notes lets the tests
// compare both kinds with ==.
PatternNotes notes_of(const LifeEngine *e) {
  return e->notes ? *e->notes : PatternNotes{};
}

// Each file's name, author and comment lines are kept through reading, loading, the canvas
// document and both export formats; what the writers cannot express stays out of the notes.
TEST(PatternNotes, KeptThroughImportDocumentAndExport) {
  struct Case {
    const char *file;
    const char *name;
    PatternNotes notes;
  };
  // An author may be missing while comments are present, and empty comment lines count as lines.
  // Bytes that are not valid UTF-8 arrive as U+FFFD, so the notes can be stored as text in the
  // JSON document.
  const Case cases[] = {
      {"glider.rle",
       "Glider",
       {"Richard K. Guy",
        {"The smallest, most common, and first discovered spaceship.", "",
         "www.conwaylife.com/wiki/Glider"}}},
      {"blinker.cells",
       "Blinker",
       {"John Conway", {"The smallest and most common oscillator.", ""}}},
      {"block.lif", "block", {"", {"Block, a still life", "found by everyone"}}},
      {"pair.lif", "pair", {"Unknown", {"Beehive"}}},
      {"latin1.rle", "Latin-1", {"Jos\uFFFD", {"caf\uFFFD   bell"}}},
      {"plain.rle", "plain", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = std::string(TESSALOOM_NOTES_FIXTURES) + "/" + c.file;
    Pattern p;
    g_autoptr(GError) error = nullptr;
    ASSERT_TRUE(pattern_read(read_file(path), &p, &error)) << error->message;
    EXPECT_EQ(p.notes, c.notes);
    TestEngine e;
    ASSERT_TRUE(
        life_load_pattern(e.get(), p, pattern_name_from_path(path.c_str()).c_str(), &error));
    EXPECT_STREQ(e->name, c.name);
    EXPECT_EQ(notes_of(e.get()), c.notes);
    // Empty notes are stored as a null pointer and never as an empty object, which is also what
    // keeps the member out of the document below.
    EXPECT_EQ(e->notes == nullptr, c.notes.empty());

    const std::string document = document_of(e.get());
    EXPECT_EQ(document.find("\"notes\"") == std::string::npos, c.notes.empty())
        << "a canvas without notes has no notes member";
    TestEngine loaded;
    ASSERT_TRUE(life_load_json(loaded.get(), document.c_str(), &error)) << error->message;
    EXPECT_EQ(notes_of(loaded.get()), c.notes);
    // Writing the reloaded canvas must give the same document byte for byte, so saving again
    // changes nothing.
    EXPECT_EQ(document_of(loaded.get()), document);

    for (const bool rle : {true, false}) {
      SCOPED_TRACE(rle ? "RLE" : "plaintext");
      g_autofree char *text = rle ? life_rle(e.get()) : life_plaintext(e.get(), &error);
      // Must hold before the text goes to pattern_read, which cannot take a null string.
      ASSERT_NE(text, nullptr);
      Pattern again;
      ASSERT_TRUE(pattern_read(text, &again, &error)) << error->message << "\n" << text;
      EXPECT_EQ(again.name, c.name);
      // The export is read with the same readers as the original file, so an author or comment
      // line that a writer puts in the wrong form shows up as changed notes.
      EXPECT_EQ(again.notes, c.notes) << text;
    }
  }
}

TEST(PatternNotes, RleAndPlaintextWriteThemInTheirOwnForms) {
  TestEngine e;
  life_set(e.get(), 0, 0, 1);
  strcpy(e->name, "Dot");
  // The notes are a shared pointer to const data, so they are replaced as a whole and not edited
  // in place.
  e->notes = std::make_shared<const PatternNotes>(
      PatternNotes{"A. Author", {"first line", "", "with\ta tab"}});
  g_autofree char *rle = life_rle(e.get());
  // An empty comment becomes "#C" without a space after it, and a tab becomes a space. The notes
  // stand between the name and the header, in the order author and then comments.
  EXPECT_EQ(std::string(rle),
            "#CXRLE Pos=0,0 Gen=0\n#N Dot\n#O A. Author\n#C first line\n#C\n#C with a tab\n"
            "x = 1, y = 1, rule = B3/S23\no!\n");
  g_autofree char *plain = life_plaintext(e.get(), nullptr);
  EXPECT_EQ(std::string(plain), "!Name: Dot\n!Author: A. Author\n!first line\n!\n!with a tab\nO\n");
}

// A notes member of the wrong shape refuses the whole document and leaves the canvas alone.
TEST(PatternNotes, MalformedNotesMemberRefusesTheDocument) {
  TestEngine base;
  std::string document = document_of(base.get());
  // The last closing brace ends the outermost object. Inserting the member just before it keeps
  // the rest of the document valid, so a refusal can only come from the notes.
  const size_t brace = document.rfind('}');
  const char *const bad[] = {
      "5",
      "\"text\"",
      "[]",
      "{\"author\": 3}",
      "{\"comments\": \"line\"}",
      "{\"comments\": [\"ok\", 1]}",
      "{\"comments\": [[\"nested\"]]}",
  };
  // The bad values are wrong at different depths: the member itself, a field inside it, and a
  // single entry of the comments after a good one.
  for (const char *notes : bad) {
    SCOPED_TRACE(notes);
    const std::string text =
        document.substr(0, brace) + ", \"notes\": " + notes + document.substr(brace);
    TestEngine e;
    strcpy(e->name, "Untouched");
    g_autoptr(GError) error = nullptr;
    EXPECT_FALSE(life_load_json(e.get(), text.c_str(), &error));
    // The name was changed after the document was made, so a load that applied the earlier members
    // before it met the bad notes would put the old name back.
    EXPECT_STREQ(e->name, "Untouched");
    EXPECT_EQ(e->notes, nullptr);
  }
  // An object with an empty list has the right shape, so the document loads.
  const std::string empty =
      document.substr(0, brace) + ", \"notes\": {\"comments\": []}" + document.substr(brace);
  TestEngine e;
  ASSERT_TRUE(life_load_json(e.get(), empty.c_str(), nullptr));
  EXPECT_EQ(e->notes, nullptr) << "empty notes are none";
}

TEST(PatternRoundTrip, RandomPatternsThroughPlaintextKeepTheirShape) {
  std::mt19937 rng(1207);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int round = 0; round < 30; round++) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    TestEngine original;
    // At least one cell, within 501 columns and 351 rows, so the block stays inside the plaintext
    // limit.
    for (int i = pick(1, 200); i > 0; i--)
      life_set(original.get(), pick(-400, 100), pick(-50, 300), 1);
    g_autofree char *text = life_plaintext(original.get(), nullptr);
    ASSERT_TRUE(text);
    Pattern p;
    ASSERT_TRUE(pattern_read(text, &p, nullptr));
    TestEngine loaded;
    ASSERT_TRUE(life_load_pattern(loaded.get(), p, "x", nullptr));
    // Plaintext loses the position, and on the infinite canvas the pattern is loaded with its
    // corner at (0, 0). The original is therefore moved to the origin before the comparison.
    EXPECT_EQ(cells_of(loaded.get()), normalised(cells_of(original.get())));
  }
}

// Life 1.06 places its cells, so they come back where they were, far ones and negative ones too.
TEST(PatternRoundTrip, RandomPatternsThroughLife106KeepTheirPlace) {
  std::mt19937 rng(1208);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int round = 0; round < 30; round++) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    TestEngine original;
    const int32_t spread = round % 5 == 0 ? 1'000'000'000 : 300;
    // The count may be 0. The text of an empty canvas must still be recognised as Life 1.06 and
    // give an empty canvas again.
    for (int i = pick(0, 200); i > 0; i--)
      life_set(original.get(), pick(-spread, spread), pick(-spread, spread), 1);
    g_autofree char *text = life_106(original.get());
    ASSERT_EQ(pattern_detect(text), PatternFormat::kLife106);
    Pattern p;
    g_autoptr(GError) error = nullptr;
    ASSERT_TRUE(pattern_read(text, &p, &error)) << error->message;
    TestEngine loaded;
    ASSERT_TRUE(life_load_pattern(loaded.get(), p, "x", &error)) << error->message;
    EXPECT_EQ(cells_of(loaded.get()), cells_of(original.get()));
  }
}

// The rule an RLE header gives, found without the reader: the text after "rule =".
std::string declared_rule(const std::string &text) {
  const size_t key = text.find("rule");
  // A header may leave the rule out; is_classic takes the empty result as B3/S23.
  if (key == std::string::npos) return "";
  const size_t equals = text.find('=', key);
  const size_t end = text.find_first_of("\r\n", equals);
  // Takes the text from after "=" to the end of the line: "x = 3, y = 3, rule = B3/S23" gives "
  // B3/S23", and the leading blank is removed below. If no line end follows, the length is larger
  // than what is left and substr stops at the end of the text.
  const std::string value = text.substr(equals + 1, end - equals - 1);
  const size_t first = value.find_first_not_of(' ');
  return first == std::string::npos ? "" : value.substr(first);
}

// B3/S23 in either notation, or no rule at all, with or without a bounded grid.
bool is_classic(const std::string &rule) {
  // Cuts off a grid suffix, so "B3/S23:T100,80" is compared as "B3/S23". Without a colon find
  // returns npos and the whole rule is kept.
  const std::string body = rule.substr(0, rule.find(':'));
  return body.empty() || g_ascii_strcasecmp(body.c_str(), "B3/S23") == 0 || body == "23/3";
}

// Every B3/S23 pattern of an installed collection within the limits imports, and exporting it
// as RLE and importing that gives the same cells and notes.
TEST(PatternCorpus, CollectionPatternsImportAndRoundTrip) {
  const char *const root = "/usr/share/golly/Patterns";
  // The collection is optional, so a machine without it reports the test as skipped and not as
  // failed.
  if (!g_file_test(root, G_FILE_TEST_IS_DIR)) GTEST_SKIP() << root << " is not installed";
  std::vector<std::string> files;
  // Folders still to be visited, used as a stack, so subfolders at any depth are found without
  // recursion.
  std::vector<std::string> folders = {root};
  while (!folders.empty()) {
    const std::string folder = folders.back();
    folders.pop_back();
    GDir *dir = g_dir_open(folder.c_str(), 0, nullptr);
    if (!dir) continue;
    // GLib leaves "." and ".." out of the listing, so the walk does not go back to where it came
    // from. The name belongs to the open directory and is copied into path before the next read.
    while (const char *name = g_dir_read_name(dir)) {
      const std::string path = folder + "/" + name;
      if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
        folders.push_back(path);
      } else if (g_str_has_suffix(name, ".rle") || g_str_has_suffix(name, ".lif") ||
                 g_str_has_suffix(name, ".cells")) {
        files.push_back(path);
      }
    }
    g_dir_close(dir);
  }
  int classic = 0, with_notes = 0;
  for (const std::string &path : files) {
    SCOPED_TRACE(path);
    const std::string text = read_file(path);
    Pattern p;
    g_autoptr(GError) error = nullptr;
    if (!pattern_read(text, &p, &error)) {
      // Only patterns of other kinds fail to read, such as those with more than two states.
      EXPECT_FALSE(is_classic(declared_rule(text))) << error->message;
      continue;
    }
    // Works on p.rule, the rule the reader found, which may also come from an old comment line or
    // a Life 1.05 file.
    if (!is_classic(p.rule)) continue;
    TestEngine e;
    if (!life_load_pattern(e.get(), p, "x", &error)) {
      // Within the limits means on a bounded grid the chart can have.
      EXPECT_TRUE(strstr(error->message, "bounded grid")) << error->message;
      continue;
    }
    ++classic;
    const Cells cells = cells_of(e.get());
    EXPECT_FALSE(cells.empty());
    const std::string exported = rle_of(e.get());
    Pattern again;
    ASSERT_TRUE(pattern_read(exported, &again, &error)) << error->message;
    TestEngine back;
    ASSERT_TRUE(life_load_pattern(back.get(), again, "x", &error)) << error->message;
    EXPECT_EQ(cells_of(back.get()), cells);
    EXPECT_EQ(back->borders, e->borders);
    // The notes go through the export as well, so a canvas that had none must come back with none.
    EXPECT_EQ(notes_of(back.get()), notes_of(e.get()));
    // Adds 1 for each canvas that holds notes and 0 for the others.
    with_notes += e->notes != nullptr;
  }
  // Guards against a pass that proves nothing: if the folder were nearly empty or the filters
  // above let too little through, the loop alone would still succeed.
  EXPECT_GT(classic, 100);
  EXPECT_GT(with_notes, classic / 2) << "most files of a collection say who found them";
  std::printf("%d classic patterns imported and exported\n", classic);
}
