#include <gtest/gtest.h>
#include "engine.h"
TEST(Board, Init) { LifeEngine e; life_init(&e); EXPECT_EQ(e.cols, 160); life_destroy(&e); }
