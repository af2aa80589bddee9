// The clipboard text form: what the reader accepts, what it refuses, and the writer's round trip.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clipboard.h"

namespace {

std::vector<std::string> rows_of(const PatternRows &rows, int count) {
  std::vector<std::string> out;
  for (int r = 0; r < count; ++r)
    out.emplace_back(rows[r]);
  return out;
}

std::string repeat(const std::string &part, int times) {
  std::string out;
  for (int i = 0; i < times; ++i)
    out += part;
  return out;
}

// "[" then count rows of the given row text, comma separated, then "]".
std::string array_of(int count, const std::string &row) {
  std::string out = "[";
  for (int i = 0; i < count; ++i)
    out += (i ? ",\"" : "\"") + row + "\"";
  return out + "]";
}

TEST(Paste, AcceptsBlocksInAnyJsonSpelling) {
  struct Case {
    std::string text;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"life-pattern:[\"O.O\",\".O.\"]", {"O.O", ".O."}},
      {"life-pattern:[\"\"]", {""}},
      {"life-pattern:  [ \"O\" ,\n\t\"...\" ]  \n", {"O", "..."}},
      {"life-pattern:[\"\\u004F\\u002e\"]", {"O."}},
      {"life-pattern:[\"OO\",\"\",\"O\"]", {"OO", "", "O"}},
      {"life-pattern:" + array_of(kMaxPasteRows, "."), std::vector<std::string>(512, ".")},
      {"life-pattern:[\"" + std::string(kMaxPasteRowLength, 'O') + "\"]",
       {std::string(kMaxPasteRowLength, 'O')}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text.substr(0, 80));
    int count = -1;
    PatternRows rows = parse_paste(c.text.c_str(), &count);
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(count, static_cast<int>(c.rows.size()));
    EXPECT_EQ(rows_of(rows, count), c.rows);
    EXPECT_EQ(rows[count], nullptr);
  }
}

TEST(Paste, RefusesEverythingElseWithoutTouchingTheCount) {
  const std::string rejected[] = {
      "",
      "life-pattern",
      "life-pattern:",
      " life-pattern:[\"O\"]",
      "Life-pattern:[\"O\"]",
      "life-pattern:[\"O\"",
      "life-pattern:[]",
      "life-pattern:\"O\"",
      "life-pattern:{\"rows\":[\"O\"]}",
      "life-pattern:[\"O\",1]",
      "life-pattern:[null]",
      "life-pattern:[true]",
      "life-pattern:[[\"O\"]]",
      "life-pattern:[\"o\"]",
      "life-pattern:[\"O \"]",
      "life-pattern:[\"O\\n\"]",
      "life-pattern:[\"O\xff\"]",
      "life-pattern:[\"\xc3\x98\"]",
      "life-pattern:[\"O\"] [\"O\"]",
      "life-pattern:" + array_of(kMaxPasteRows + 1, "O"),
      "life-pattern:[\"" + std::string(kMaxPasteRowLength + 1, '.') + "\"]",
      "life-pattern:[\"O\"," + std::string(1 << 20, '"') + "]",
  };
  for (const std::string &text : rejected) {
    SCOPED_TRACE(text.substr(0, 80));
    int count = -1;
    EXPECT_EQ(parse_paste(text.c_str(), &count), nullptr);
    EXPECT_EQ(count, -1);
  }
  int count = -1;
  EXPECT_EQ(parse_paste(nullptr, &count), nullptr);
}

// The JSON parser recurses once per level and overflows the stack on a few hundred thousand.
TEST(Paste, RefusesNestingThatWouldOverflowTheParserStack) {
  const std::string texts[] = {
      "life-pattern:" + repeat("[", 300000) + repeat("]", 300000),
      "life-pattern:[" + repeat("{\"a\":", 200000) + "1" + repeat("}", 200000) + "]",
      "life-pattern:[\"O\"/* \" */," + repeat("[", 300000) + "]",
  };
  for (const std::string &text : texts) {
    int count = -1;
    EXPECT_EQ(parse_paste(text.c_str(), &count), nullptr);
  }
}

// The parser ends a string at an escaped NUL, so "O\u0000X" would come back as the valid "O".
TEST(Paste, RefusesRowsTruncatedByAnEscapedNul) {
  for (const char *text : {"life-pattern:[\"O\\u0000X\"]", "life-pattern:[\"O\\0X\"]",
                           "life-pattern:[\".\\00\"]", "life-pattern:[\"O\\u0000\"]"}) {
    SCOPED_TRACE(text);
    int count = -1;
    EXPECT_EQ(parse_paste(text, &count), nullptr);
  }
}

TEST(Paste, CopyTextIsCompactAndReadsBack) {
  const std::vector<std::string> block = {"O..O", "", ".OO", "...."};
  PatternRows rows = rows_from(block);
  std::string text = copy_text(rows.get(), static_cast<int>(block.size()));
  EXPECT_EQ(text, "life-pattern:[\"O..O\",\"\",\".OO\",\"....\"]");
  int count = 0;
  PatternRows back = parse_paste(text.c_str(), &count);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(rows_of(back, count), block);
}

}  // namespace
