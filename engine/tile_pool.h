// Storage for the plane's tiles. Internal to the engine.
#pragma once

#include <memory>

#include "engine.h"

// A tile whose cells are undefined until written. A generation makes and drops tiles by the
// dozen, so each thread keeps the blocks of dropped tiles for its next ones.
std::shared_ptr<CellTile> new_tile();
// A tile of dead cells.
std::shared_ptr<CellTile> empty_tile();
