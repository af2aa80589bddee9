// The population history's log that the history entries share. Internal to the engine.
#pragma once

#include <cstdint>

#include "engine.h"

// Appends the population of a new generation: the current generation's entry becomes an
// earlier one, and the shared log grows by it, until it is long enough to start afresh.
void append_history(LifeEngine *engine, uint64_t population);
