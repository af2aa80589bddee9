// The algorithm table of tessaloom-run.
#include "algorithms.h"

#include <cstring>

static const Algorithm kAlgorithms[] = {
    {"tiles", "the window's own engine: 64 × 64 tiles, one generation at a time", life_run},
};

std::span<const Algorithm> runner_algorithms() {
  return kAlgorithms;
}

const Algorithm *runner_algorithm_named(const char *name) {
  for (const Algorithm &algorithm : kAlgorithms) {
    if (strcmp(algorithm.name, name) == 0) return &algorithm;
  }
  return nullptr;
}

const Algorithm &runner_default_algorithm(const LifeEngine *, uint64_t, uint64_t) {
  return kAlgorithms[0];
}
