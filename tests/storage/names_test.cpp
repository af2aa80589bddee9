// Bounded name copies never split a character.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "names.h"

// The bound leaves room for the closing null. A character that would cross it is dropped whole:
// after 253 letters a four-byte one would end at byte 257, so 253 bytes remain.
TEST(CopyName, CutsAtACharacterBoundaryAtOrBelow255Bytes) {
  struct Case {
    std::string what, src, expected;
  };
  const std::string a255(255, 'a');
  const Case cases[] = {
      {"short", "Default", "Default"},
      {"empty", "", ""},
      {"exactly 255 bytes", a255, a255},
      {"300 ASCII bytes", std::string(300, 'b'), std::string(255, 'b')},
      // 254 bytes then a two-byte character: it would end at byte 256, so it is dropped.
      {"two-byte character across the limit", std::string(254, 'a') + "ü", std::string(254, 'a')},
      {"two-byte character ending at the limit", std::string(253, 'a') + "ü",
       std::string(253, 'a') + "ü"},
      {"four-byte character across the limit", std::string(253, 'a') + "😀", std::string(253, 'a')},
      {"only multi-byte characters",
       [] {
         std::string s;
         for (int i = 0; i < 100; i++)
           s += "€";  // 3 bytes each
         return s;
       }(),
       [] {
         std::string s;
         // 85 characters of 3 bytes make exactly 255; an 86th would end at byte 258.
         for (int i = 0; i < 85; i++)
           s += "€";
         return s;
       }()},
      {"stops before invalid UTF-8", "ok\xff\xfe then", "ok"},
      {"stops before a truncated sequence", "ab\xe2\x82", "ab"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    char dest[kNameCapacity];
    // Filled with a visible letter, so that a copy without its closing null would show up in the
    // comparison.
    memset(dest, 'x', sizeof dest);
    copy_name(dest, c.src.c_str());
    EXPECT_EQ(std::string(dest), c.expected);
    EXPECT_LE(strlen(dest), size_t(kNameCapacity - 1));
  }
}
