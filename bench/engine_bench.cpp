// Engine throughput: the generation step on a dense wrapped chart, a growing methuselah and a
// sparse wide board, plus the cost of a snapshot and a restore.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "engine.h"

namespace {

struct Board {
  std::unique_ptr<LifeEngine> e = std::make_unique<LifeEngine>();
  Board() { life_init(e.get()); }
  ~Board() { life_destroy(e.get()); }
};

void fill_chart(LifeEngine *e, int side, double probability) {
  std::srand(42);
  life_borders(e, 1, side, side);
  life_random_region(e, 0, 0, side, side, probability);
}

void BM_StepWrappedChart512(benchmark::State &state) {
  Board board;
  fill_chart(board.e.get(), 512, 0.5);
  for (auto _ : state)
    life_step(board.e.get());
  state.counters["cell_updates_per_s"] =
      benchmark::Counter(512.0 * 512.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StepWrappedChart512)->Unit(benchmark::kMillisecond);

// The R-pentomino from generation 0: a pattern that grows for about 1,100 generations.
void BM_StepRPentomino(benchmark::State &state) {
  const int generations = static_cast<int>(state.range(0));
  int64_t live = 0;
  for (auto _ : state) {
    Board board;
    const char *rows[] = {".OO", "OO.", ".O."};
    life_stamp(board.e.get(), rows, 3, 80, 50, true);
    for (int i = 0; i < generations; ++i) {
      live += life_population(board.e.get());
      life_step(board.e.get());
    }
  }
  state.counters["live_cells_per_s"] =
      benchmark::Counter(static_cast<double>(live), benchmark::Counter::kIsRate);
  state.counters["generations_per_s"] = benchmark::Counter(
      static_cast<double>(generations) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StepRPentomino)->Arg(1000)->Unit(benchmark::kMillisecond);

// About 100,000 live cells spread over 2,000 × 2,000 cells around the origin.
void BM_StepSparseInfinite(benchmark::State &state) {
  Board board;
  std::srand(7);
  life_random_region(board.e.get(), -1000, -1000, 2000, 2000, 0.025);
  const double live = life_population(board.e.get());
  for (auto _ : state) {
    state.PauseTiming();
    Board fresh;  // keep the workload at its starting density
    std::srand(7);
    life_random_region(fresh.e.get(), -1000, -1000, 2000, 2000, 0.025);
    state.ResumeTiming();
    life_step(fresh.e.get());
  }
  state.counters["live_cells"] = live;
  state.counters["live_cells_per_s"] =
      benchmark::Counter(live * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StepSparseInfinite)->Unit(benchmark::kMillisecond);

void BM_SnapshotChart512(benchmark::State &state) {
  Board board;
  fill_chart(board.e.get(), 512, 0.5);
  for (auto _ : state) {
    EngineSnapshot snapshot = life_snapshot(board.e.get());
    benchmark::DoNotOptimize(snapshot.grid.data());
  }
}
BENCHMARK(BM_SnapshotChart512)->Unit(benchmark::kMicrosecond);

void BM_RestoreChart512(benchmark::State &state) {
  Board board;
  fill_chart(board.e.get(), 512, 0.5);
  for (auto _ : state) {
    state.PauseTiming();
    EngineSnapshot snapshot = life_snapshot(board.e.get());
    state.ResumeTiming();
    life_restore(board.e.get(), std::move(snapshot));
  }
}
BENCHMARK(BM_RestoreChart512)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
