// The population history's log that the history entries share. Internal to the engine.
#pragma once

#include <cstdint>

#include "engine.h"

// Appends the population of a new generation: the current generation's entry becomes an
// earlier one, and the shared log grows by it, until it is long enough to start afresh.
// Each entry keeps the engine's generation at the time it was appended.
void append_history(LifeEngine *engine, uint64_t population);
// The history becomes the current population alone, at the current generation.
void restart_history(LifeEngine *engine);
// The current generation's entry takes the current population, edits since the step included.
void record_current_population(LifeEngine *engine);
