// Stamps naming the contents of cell stores, so a cache can tell it still matches them.
#pragma once

#include <cstdint>

// A number never handed out before (the engine runs on one thread).
uint64_t life_next_stamp();
