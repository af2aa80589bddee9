// Addressing the dense window shared by the engine's own files.
#pragma once

#include "engine.h"

// Taking 64-bit coordinates lets callers test cells computed past the 32-bit plane.
inline bool in_window(const LifeEngine *engine, int64_t x, int64_t y) {
  return x >= 0 && y >= 0 && x < engine->cols && y < engine->rows;
}

inline size_t cell_index(const LifeEngine *engine, int64_t x, int64_t y) {
  return static_cast<size_t>(x) + static_cast<size_t>(y) * static_cast<size_t>(engine->cols);
}
