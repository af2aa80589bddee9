// The main thread's share of a jump made on a worker, as the window makes it: the board is
// detached, advanced and made ready on a worker thread, then adopted into the canvas. Prints the
// milliseconds each side took and the result's size for the breeder jumped to 2^40 and for a
// 2048 × 2048 soup jumped 4096 generations. No pass or fail.
//   adopt_bench [PATTERNS_DIR]   (default /usr/share/golly/Patterns)
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <random>
#include <string>
#include <thread>

#include "canvas_store.h"
#include "engine.h"
#include "local_storage.h"
#include "pattern_formats.h"
#include "scratch_engine.h"

namespace {

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// One jump as the window makes it; prints its line.
void jump(const char *name, LifeEngine *e, uint64_t generations) {
  const auto detach_start = std::chrono::steady_clock::now();
  std::string note;
  AdvanceControl control;
  control.store = AdvanceStore::kHashLife;
  control.memory_budget = life_worker_budget(e, 0, 0, &note);
  auto board = life_detach(e);
  const double detach_ms = ms_since(detach_start);
  AdvanceResult result;
  double worker_ms = 0;
  std::thread worker([&] {
    const auto start = std::chrono::steady_clock::now();
    result = life_advance_board(board.get(), generations, control);
    if (result.done()) life_ready_to_adopt(board.get());
    worker_ms = ms_since(start);
  });
  worker.join();
  if (!result.done()) {
    std::printf("%-28s %s\n", name, result.message.c_str());
    return;
  }
  const auto adopt_start = std::chrono::steady_clock::now();
  note = life_adopt(e, board.get());
  const double adopt_ms = ms_since(adopt_start);
  board.reset();
  std::printf("%-28s %12.1f %12.1f %12.2f %14" PRIu64 " %s\n", name, detach_ms, worker_ms, adopt_ms,
              e->hashlife ? e->hashlife->nodes() : 0, note.c_str());
}

}  // namespace

int main(int argc, char **argv) {
  const std::string patterns = argc > 1 ? argv[1] : "/usr/share/golly/Patterns";
  std::printf("%-28s %12s %12s %12s %14s\n", "jump", "detach ms", "worker ms", "adopt ms",
              "store nodes");
  {
    ScratchEngine e;
    g_autofree char *text = nullptr;
    gsize length = 0;
    g_autoptr(GError) error = nullptr;
    Pattern pattern;
    const std::string path = patterns + "/Life/Breeders/breeder.lif";
    if (read_text_file(path.c_str(), kMaxDocumentBytes, &text, &length, &error) &&
        pattern_read(std::string_view(text, length), &pattern, &error) &&
        life_load_pattern(e.get(), pattern, "breeder", &error)) {
      jump("breeder to 2^40", e.get(), uint64_t{1} << 40);
      jump("breeder 2^40 more", e.get(), uint64_t{1} << 40);
    } else {
      std::printf("breeder: %s\n", error ? error->message : "not read");
    }
  }
  {
    ScratchEngine e;
    std::mt19937 rng(2048);
    std::bernoulli_distribution alive(0.4);
    std::vector<std::pair<int32_t, int32_t>> cells;
    for (int32_t y = 0; y < 2048; ++y) {
      for (int32_t x = 0; x < 2048; ++x) {
        if (alive(rng)) cells.push_back({x, y});
      }
    }
    life_set_alive(e.get(), cells);
    jump("2048^2 soup 4096 gens", e.get(), 4096);
    jump("2048^2 soup 4096 more", e.get(), 4096);
  }
  return 0;
}
