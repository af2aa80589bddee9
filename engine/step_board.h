// One generation of the board alone. Internal to the engine.
#pragma once

#include "engine.h"

// Advances the cells and the generation by one and sets equilibrium; no undo entry, no
// population history.
void step_board(LifeEngine *engine);
// For a held plane (LifeEngine::plane): when it is small enough it is flattened to tiles and
// false returned, so that the caller steps the tiles; otherwise the whole operation is done on
// the tree and true returned. life_step's and life_run's own first move.
bool vast_step(LifeEngine *engine);
bool vast_run(LifeEngine *engine, uint64_t generations);
