// A temporary engine record for readers that build a canvas before committing it.
#pragma once

#include <memory>

#include "engine.h"

// Initialised on creation and released on every path; heap-held because the record is large.
struct ScratchEngine {
  std::unique_ptr<LifeEngine> engine = std::make_unique<LifeEngine>();
  ScratchEngine() { life_init(engine.get()); }
  ~ScratchEngine() { life_destroy(engine.get()); }
  ScratchEngine(const ScratchEngine &) = delete;
  ScratchEngine &operator=(const ScratchEngine &) = delete;
  LifeEngine *operator->() { return engine.get(); }
  LifeEngine *get() { return engine.get(); }
};
