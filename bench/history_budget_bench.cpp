// The window's jumps under one memory budget: a 1024 × 1024 soup at density 0.4, a 256 MB budget
// and 8 jumps of 1024 generations, each given what the canvas leaves of the budget, detached,
// advanced and readied on a worker thread and adopted as the window does it. Prints the resident
// memory after each jump and the peak so far (during the jumps), the worker's allowance, and
// whether undo returns to the start. No pass or fail.
// With "here", a first jump on the main thread leaves the canvas's store full of what it
// memoised before the worker jumps begin.
//   history_budget_bench [MB] [here]
#include <sys/resource.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "engine.h"
#include "hashlife.h"

namespace {

long resident_kb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  const uint64_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256;
  std::unique_ptr<LifeEngine> e = std::make_unique<LifeEngine>();
  life_init(e.get());
  life_borders(e.get(), 0, 160, 100);
  std::mt19937 rng(1024);
  std::bernoulli_distribution alive(0.4);
  std::vector<std::pair<int32_t, int32_t>> cells;
  for (int32_t y = 0; y < 1024; ++y) {
    for (int32_t x = 0; x < 1024; ++x) {
      if (alive(rng)) cells.push_back({x, y});
    }
  }
  life_set_alive(e.get(), cells);
  const uint64_t start_population = life_population(e.get());
  const uint64_t budget = megabytes << 20;
  std::printf("%-6s %12s %14s %12s %12s %12s %12s\n", "jump", "generation", "population", "RSS MB",
              "peak MB", "store MB", "worker MB");
  if (argc > 2 && std::string(argv[2]) == "here") {
    AdvanceControl control;
    control.store = AdvanceStore::kHashLife;
    control.memory_budget = budget;
    const AdvanceResult result = life_advance(e.get(), 1024, control);
    std::printf("%-6s %12" PRIu64 " %14" PRIu64 " %12.1f %12s %12.1f %12s %s\n", "here",
                e->generation, life_population(e.get()), double(resident_kb()) / 1024, "",
                e->hashlife ? double(e->hashlife->bytes()) / (1 << 20) : 0.0, "",
                result.message.c_str());
  }
  for (int jump = 1; jump <= 8; ++jump) {
    std::string note;
    AdvanceControl control;
    control.store = AdvanceStore::kHashLife;
    control.memory_budget = life_worker_budget(e.get(), budget, 0, &note);
    auto board = life_detach(e.get());
    AdvanceResult result;
    std::thread worker([&] {
      result = life_advance_board(board.get(), 1024, control);
      if (result.done()) life_ready_to_adopt(board.get());
    });
    worker.join();
    if (!result.done()) {
      std::printf("jump %d: %s\n", jump, result.message.c_str());
      return 1;
    }
    const std::string adopted = life_adopt(e.get(), board.get());
    if (!adopted.empty()) note += (note.empty() ? "" : " ") + adopted;
    board.reset();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%-6d %12" PRIu64 " %14" PRIu64 " %12.1f %12.1f %12.1f %12.1f %s\n", jump,
                e->generation, life_population(e.get()), double(resident_kb()) / 1024,
                double(usage.ru_maxrss) / 1024,
                e->hashlife ? double(e->hashlife->bytes()) / (1 << 20) : 0.0,
                double(control.memory_budget) / (1 << 20), note.c_str());
  }
  while (e->generation > 0 && e->undo_count > 0)
    life_undo(e.get());
  std::printf("undo to generation %" PRIu64 ", population %" PRIu64 " (start %" PRIu64 ")\n",
              e->generation, life_population(e.get()), start_population);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("budget %" PRIu64 " MB, peak RSS %.1f MB\n", megabytes,
              double(usage.ru_maxrss) / 1024);
  life_destroy(e.get());
  return 0;
}
