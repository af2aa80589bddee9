// Documents under a locale whose decimal point is a comma: numbers must still be written and
// read with a point. The program switches the locale itself; when no such locale exists it
// reports a skip to meson (exit status 77) instead of passing without having tested anything.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

#include "storage_test_util.h"

namespace {

// The environment's own locale first (tools/test provides one), then common ones.
constexpr const char *kCandidates[] = {"",
                                       "de_DE.UTF-8",
                                       "de_DE.utf8",
                                       "fr_FR.UTF-8",
                                       "fr_FR.utf8",
                                       "nl_NL.UTF-8",
                                       "es_ES.UTF-8",
                                       "it_IT.UTF-8",
                                       "pt_BR.UTF-8",
                                       "ru_RU.UTF-8"};

bool decimal_comma() {
  return strcmp(localeconv()->decimal_point, ",") == 0;
}

const char *switch_to_decimal_comma() {
  for (const char *name : kCandidates) {
    if (setlocale(LC_ALL, name) && decimal_comma()) return setlocale(LC_ALL, nullptr);
  }
  setlocale(LC_ALL, "C");
  return nullptr;
}

}  // namespace

TEST(DecimalComma, TheLocaleReallyWritesCommas) {
  char text[16];
  snprintf(text, sizeof text, "%.1f", 2.5);
  EXPECT_STREQ(text, "2,5");
}

TEST(DecimalComma, SpeedIsWrittenWithAPointAndReadBack) {
  TestEngine e;
  e->speed = 2.5;
  strcpy(e->name, "Blüte 0,5");
  const std::string text = document_of(e.get());
  EXPECT_NE(text.find("\"speed\" : 2.5,"), std::string::npos) << text.substr(0, 400);
  TestEngine loaded;
  g_autoptr(GError) error = nullptr;
  ASSERT_TRUE(life_load_json(loaded.get(), text.c_str(), &error)) << error->message;
  EXPECT_EQ(loaded->speed, 2.5);
  EXPECT_STREQ(loaded->name, "Blüte 0,5");
  EXPECT_EQ(document_of(loaded.get()), text);
}

TEST(DecimalComma, FractionsInADocumentAreReadWithAPoint) {
  const char *text = R"({"rows":4,"cols":4,"grid":[[0,0,0,0],[0,0,0,0],[0,0,0,0],[0,0,0,0]],)"
                     R"("speed":0.125e1})";
  TestEngine e;
  g_autoptr(GError) error = nullptr;
  ASSERT_TRUE(life_load_json(e.get(), text, &error)) << error->message;
  EXPECT_EQ(e->speed, 1.25);
  EXPECT_FALSE(life_load_json(e.get(), R"({"rows":4,"cols":4,"speed":1,5})", &error));
}

int main(int argc, char **argv) {
  testing::InitGoogleTest(&argc, argv);
  const char *locale = switch_to_decimal_comma();
  if (!locale) {
    fprintf(stderr,
            "SKIPPED: no locale with a decimal comma could be set, so number formatting under "
            "one is NOT tested. tools/test builds de_DE.UTF-8 for this test.\n");
    // tools/test sets this: there a missing locale is a failure, not a skip.
    return g_getenv("TESSALOOM_REQUIRE_DECIMAL_COMMA") ? 1 : 77;
  }
  fprintf(stderr, "Locale with a decimal comma: %s\n", locale);
  return RUN_ALL_TESTS();
}
