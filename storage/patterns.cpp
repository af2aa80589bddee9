// The sixteen built-in patterns, in card order.
#include "patterns.h"

// A read-only table of small Life boards drawn as text, one entry per card, with 'O' for a live
// cell and '.' for a dead one. Each entry carries its own row count beside its strings, and code
// reading the table relies on that number to know where a drawing ends. The category and tooltip
// are shared constants, so one edit changes them on every card.
static constexpr const char *kBuiltIn = "Built-in";
static constexpr const char *kTip = "Choose a pattern to place on the canvas.";

// Position matters, since the second entry doubles as the start-up board. Strings not given are
// null pointers: Glider fills 3 of 13 slots, while Pulsar uses all 13.
const PatternDef patterns[kPatternCount] = {
    {"Glider", kBuiltIn, kTip, 3, {".O.", "..O", "OOO"}},
    {"Pulsar",
     kBuiltIn,
     kTip,
     13,
     {"..OOO...OOO..", ".............", "O....O.O....O", "O....O.O....O", "O....O.O....O",
      "..OOO...OOO..", ".............", "..OOO...OOO..", "O....O.O....O", "O....O.O....O",
      "O....O.O....O", ".............", "..OOO...OOO.."}},
    {"Gosper gun",
     kBuiltIn,
     kTip,
     9,
     {"........................O...........", "......................O.O...........",
      "............OO......OO............OO", "...........O...O....OO............OO",
      "OO........O.....O...OO..............", "OO........O...O.OO....O.O...........",
      "..........O.....O.......O...........", "...........O...O....................",
      "............OO......................"}},
    {"Lightweight spaceship", kBuiltIn, kTip, 4, {".O..O", "O....", "O...O", "OOOO."}},
    {"R-pentomino", kBuiltIn, kTip, 3, {".OO", "OO.", ".O."}},
    {"Acorn", kBuiltIn, kTip, 3, {".O.....", "...O...", "OO..OOO"}},
    {"Pentadecathlon", kBuiltIn, kTip, 3, {"..O....O..", "OO.OOOO.OO", "..O....O.."}},
    {"Blinker", kBuiltIn, kTip, 1, {"OOO"}},
    {"Block", kBuiltIn, kTip, 2, {"OO", "OO"}},
    {"Beehive", kBuiltIn, kTip, 3, {".OO.", "O..O", ".OO."}},
    {"Tub", kBuiltIn, kTip, 3, {".O.", "O.O", ".O."}},
    {"Seed", kBuiltIn, kTip, 3, {"O.O", "OO.", ".O."}},
    {"Cross", kBuiltIn, kTip, 3, {".O.", "OOO", ".O."}},
    {"Single Cell", kBuiltIn, kTip, 1, {"O"}},
    {"Spaceship Seed", kBuiltIn, kTip, 4, {".O..", "O.O.", "O..O", ".OO."}},
    {"Hollow Ring", kBuiltIn, kTip, 4, {".OO.", "O..O", "O..O", ".OO."}},
};
