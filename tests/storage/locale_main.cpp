// Tests run under the user's locale, so a decimal-comma locale exercises number formatting.
#include <gtest/gtest.h>

#include <clocale>

namespace {
struct UserLocale : testing::Environment {
  void SetUp() override { setlocale(LC_ALL, ""); }
};
const auto *const kUserLocale = testing::AddGlobalTestEnvironment(new UserLocale);
}  // namespace
