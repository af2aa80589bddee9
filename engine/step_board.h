// One generation of the board alone. Internal to the engine.
#pragma once

#include "engine.h"

// Advances the cells and the generation by one and sets equilibrium; no undo entry, no
// population history.
void step_board(LifeEngine *engine);
