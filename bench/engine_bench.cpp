// Engine throughput against the reference engine it replaced, on the same workloads in the
// same run: a dense wrapped chart, two methuselahs, a field of still blocks, a wide soup, the
// memory of the undo history, and snapshot and restore. After the Google Benchmark report a
// table puts each fast figure beside its reference figure with the ratio.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine.h"
#include "reference_engine.h"

// Bytes the C library's allocator has handed out and not had back (small and mapped blocks).
static double heap_bytes() {
  struct mallinfo2 info = mallinfo2();
  return double(info.uordblks) + double(info.hblkhd);
}

namespace {

// One record of either engine, initialised and destroyed with it.
template <typename Engine>
struct Board {
  std::unique_ptr<Engine> e = std::make_unique<Engine>();
  Board() { life_init(e.get()); }
  ~Board() { life_destroy(e.get()); }
};
using Fast = LifeEngine;
using Slow = reference::LifeEngine;

template <typename Engine>
void fill_chart(Engine *e, int side, double probability) {
  std::srand(42);
  life_borders(e, 1, side, side);
  life_random_region(e, 0, 0, side, side, probability);
}

template <typename Engine>
void place(Engine *e, std::vector<const char *> rows, int32_t cx, int32_t cy) {
  life_stamp(e, rows.data(), int(rows.size()), cx, cy, true);
}

// 158 × 158 blocks 12 cells apart: 24,964 blocks, 99,856 live cells over about 1,900 × 1,900.
template <typename Engine>
void block_field(Engine *e) {
  for (int j = 0; j < 158; ++j) {
    for (int i = 0; i < 158; ++i) {
      int32_t x = -950 + 12 * i, y = -950 + 12 * j;
      life_set(e, x, y, 1);
      life_set(e, x + 1, y, 1);
      life_set(e, x, y + 1, 1);
      life_set(e, x + 1, y + 1, 1);
    }
  }
}

// 1,000 × 1,000 cells at 30 % whose corner lies inside the 160 × 100 window.
template <typename Engine>
void soup(Engine *e) {
  std::srand(7);
  life_random_region(e, -900, -920, 1000, 1000, 0.3);
}

template <typename Engine>
void BM_StepWrappedChart512(benchmark::State &state) {
  Board<Engine> board;
  fill_chart(board.e.get(), 512, 0.5);
  for (auto _ : state)
    life_step(board.e.get());
  state.counters["generations_per_s"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// The wrapped 512 × 512 chart at 50 % under a rule, filled afresh every 16 generations so that
// every rule is measured on a dense board; the table sets each beside B3/S23.
void BM_RuleTorus512(benchmark::State &state, const char *notation) {
  Board<Fast> board;
  LifeRule rule;
  if (!life_parse_rule(notation, &rule)) {
    state.SkipWithError("unreadable rule");
    return;
  }
  int steps = 0;
  for (auto _ : state) {
    if (steps % 16 == 0) {
      state.PauseTiming();
      fill_chart(board.e.get(), 512, 0.5);
      life_set_rule(board.e.get(), rule);
      state.ResumeTiming();
    }
    life_step(board.e.get());
    ++steps;
  }
  state.counters["generations_per_s"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// 500 generations of a 1,000 × 1,000 soup at 50 % on the infinite canvas under a rule, as one
// advance stepped on tiles; BM_BgollySoup runs bgolly's QuickLife, which also steps one
// generation at a time, on the same soup, so that the table sets them side by side.
constexpr int kSoupSide = 1000;
constexpr int kSoupGenerations = 500;

void make_soup(LifeEngine *e) {
  std::srand(2024);
  life_random_region(e, 0, 0, kSoupSide, kSoupSide, 0.5);
}

void BM_RuleSoup(benchmark::State &state, const char *notation) {
  LifeRule rule;
  if (!life_parse_rule(notation, &rule)) {
    state.SkipWithError("unreadable rule");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto board = std::make_unique<Board<Fast>>();
    make_soup(board->e.get());
    life_set_rule(board->e.get(), rule);
    state.ResumeTiming();
    AdvanceControl control;
    control.store = AdvanceStore::kTiles;
    life_advance(board->e.get(), kSoupGenerations, control);
    benchmark::DoNotOptimize(life_population(board->e.get()));
  }
}

// The same soup as an RLE file, written once per rule for bgolly.
std::string soup_file(const char *notation) {
  Board<Fast> board;
  make_soup(board.e.get());
  std::string rle = "x = " + std::to_string(kSoupSide) + ", y = " + std::to_string(kSoupSide) +
                    ", rule = " + notation + "\n";
  size_t line = 0;
  auto put = [&](const std::string &item) {
    if (line + item.size() > 70) {
      rle += "\n";
      line = 0;
    }
    rle += item;
    line += item.size();
  };
  for (int y = 0; y < kSoupSide; ++y) {
    int x = 0;
    while (x < kSoupSide) {
      const int alive = life_alive(board.e.get(), x, y);
      int run = 1;
      while (x + run < kSoupSide && life_alive(board.e.get(), x + run, y) == alive)
        ++run;
      put((run > 1 ? std::to_string(run) : "") + (alive ? "o" : "b"));
      x += run;
    }
    put(y + 1 < kSoupSide ? "$" : "!");
  }
  std::string path = "/tmp/tessaloom-bench-soup-" + std::to_string(getpid()) + "-" +
                     std::to_string(std::hash<std::string>{}(notation)) + ".rle";
  FILE *f = std::fopen(path.c_str(), "w");
  if (!f) return "";
  std::fwrite(rle.data(), 1, rle.size(), f);
  std::fclose(f);
  return path;
}

// bgolly's QuickLife on the soup, the whole process timed (reading the file is a small part).
void BM_BgollySoup(benchmark::State &state, const char *notation) {
  if (std::system("command -v bgolly >/dev/null 2>&1") != 0) {
    state.SkipWithError("bgolly is not installed");
    return;
  }
  const std::string path = soup_file(notation);
  const std::string command = "bgolly -q -q -a QuickLife -m " + std::to_string(kSoupGenerations) +
                              " " + path + " >/dev/null 2>&1";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("bgolly failed");
  }
  std::remove(path.c_str());
}

// A whole run of a methuselah from generation 0, one generation at a time with undo entries.
template <typename Engine>
void BM_Methuselah(benchmark::State &state, std::vector<const char *> rows, int generations) {
  for (auto _ : state) {
    Board<Engine> board;
    place(board.e.get(), rows, 80, 50);
    for (int i = 0; i < generations; ++i)
      life_step(board.e.get());
    benchmark::DoNotOptimize(life_population(board.e.get()));
  }
}

template <typename Engine>
void BM_Acorn(benchmark::State &state) {
  BM_Methuselah<Engine>(state, {".O.....", "...O...", "OO..OOO"}, 5206);
}
template <typename Engine>
void BM_RPentomino(benchmark::State &state) {
  BM_Methuselah<Engine>(state, {".OO", "OO.", ".O."}, 1103);
}

template <typename Engine>
void BM_StepBlockField(benchmark::State &state) {
  Board<Engine> board;
  block_field(board.e.get());
  for (auto _ : state)
    life_step(board.e.get());
}

// The first generations of the soup, rebuilt outside the timing for every three.
template <typename Engine>
void BM_StepSoup(benchmark::State &state) {
  auto board = std::make_unique<Board<Engine>>();
  soup(board->e.get());
  int steps = 0;
  for (auto _ : state) {
    if (steps == 3) {
      state.PauseTiming();
      board = std::make_unique<Board<Engine>>();
      soup(board->e.get());
      steps = 0;
      state.ResumeTiming();
    }
    life_step(board->e.get());
    ++steps;
  }
}

// Heap bytes the undo entries add per live cell and entry on the block field.
template <typename Engine>
void BM_HistoryBlockField(benchmark::State &state) {
  const int generations = int(state.range(0));
  double per_cell = 0;
  for (auto _ : state) {
    Board<Engine> board;
    block_field(board.e.get());
    life_step(board.e.get());  // generation zero saved, one entry
    double before = heap_bytes();
    int entries_before = board.e->undo_count;
    for (int i = 1; i < generations; ++i)
      life_step(board.e.get());
    double added = heap_bytes() - before;
    int entries = board.e->undo_count - entries_before;
    per_cell = added / entries / life_population(board.e.get());
  }
  state.counters["bytes_per_cell_entry"] = per_cell;
}

template <typename Engine>
void BM_SnapshotChart512(benchmark::State &state) {
  Board<Engine> board;
  fill_chart(board.e.get(), 512, 0.5);
  for (auto _ : state) {
    auto snapshot = life_snapshot(board.e.get());
    benchmark::DoNotOptimize(snapshot.grid.data());
  }
}

template <typename Engine>
void BM_RestoreChart512(benchmark::State &state) {
  Board<Engine> board;
  fill_chart(board.e.get(), 512, 0.5);
  for (auto _ : state) {
    state.PauseTiming();
    auto snapshot = life_snapshot(board.e.get());
    state.ResumeTiming();
    life_restore(board.e.get(), std::move(snapshot));
  }
}

#define PAIR(name, ...)                                            \
  BENCHMARK_TEMPLATE(name, Fast)->Name(#name "/fast") __VA_ARGS__; \
  BENCHMARK_TEMPLATE(name, Slow)->Name(#name "/reference") __VA_ARGS__

PAIR(BM_StepWrappedChart512, ->Unit(benchmark::kMicrosecond));
// The reference acorn takes seconds, so it runs once; the fast one runs like the others, so that
// its figure is not that of a cold first run.
BENCHMARK_TEMPLATE(BM_Acorn, Fast)->Name("BM_Acorn/fast")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Acorn, Slow)
    ->Name("BM_Acorn/reference")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
PAIR(BM_RPentomino, ->Unit(benchmark::kMillisecond));
PAIR(BM_StepBlockField, ->Unit(benchmark::kMicrosecond));
PAIR(BM_StepSoup, ->Unit(benchmark::kMicrosecond));
BENCHMARK_TEMPLATE(BM_HistoryBlockField, Fast)
    ->Name("BM_HistoryBlockField/fast")
    ->Arg(200)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
// The reference entries cost the same every generation; a few fill enough of them to measure.
BENCHMARK_TEMPLATE(BM_HistoryBlockField, Slow)
    ->Name("BM_HistoryBlockField/reference")
    ->Arg(8)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
PAIR(BM_SnapshotChart512, ->Unit(benchmark::kMicrosecond));
PAIR(BM_RestoreChart512, ->Unit(benchmark::kMicrosecond));

BENCHMARK_CAPTURE(BM_RuleTorus512, Life, "B3/S23")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RuleTorus512, HighLife, "B36/S23")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RuleTorus512, DayAndNight, "B3678/S34678")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RuleTorus512, Seeds, "B2/S")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RuleTorus512, B2 - a / S12, "B2-a/S12")
    ->Name("BM_RuleTorus512/B2-a_S12")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RuleTorus512, B37 / S2 - i34q, "B37/S2-i34q")
    ->Name("BM_RuleTorus512/B37_S2-i34q")
    ->Unit(benchmark::kMicrosecond);
// Many partial counts with many classes each.
BENCHMARK_CAPTURE(BM_RuleTorus512, many, "B2aei3r4kn5jnr6k/S2ai3k4iknqr5r6ai")
    ->Name("BM_RuleTorus512/B2aei3r4kn5jnr6k_S2ai3k4iknqr5r6ai")
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_CAPTURE(BM_RuleSoup, HighLife, "B36/S23")
    ->Name("BM_Soup500/fast/HighLife")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BgollySoup, HighLife, "B36/S23")
    ->Name("BM_Soup500/reference/HighLife")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_RuleSoup, B2 - a / S12, "B2-a/S12")
    ->Name("BM_Soup500/fast/B2-a_S12")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BgollySoup, B2 - a / S12, "B2-a/S12")
    ->Name("BM_Soup500/reference/B2-a_S12")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Keeps each run's time (or counter) so the pairs can be set side by side.
class PairReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &run : runs) {
      // With repetitions the median stands for the workload; without, the single run.
      // bgolly's runs are timed by the clock on the wall, which names them ".../real_time".
      std::string name = run.run_name.str();
      if (name.size() > 10 && name.compare(name.size() - 10, 10, "/real_time") == 0) {
        name.resize(name.size() - 10);
      }
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      if (run.run_type == Run::RT_Iteration && medians_.count(name)) continue;
      if (run.run_type == Run::RT_Aggregate) medians_.insert(name);
      auto counter = run.counters.find("bytes_per_cell_entry");
      figures_[name] = counter != run.counters.end()
                           ? Figure{counter->second.value, "B/cell/entry"}
                           : Figure{run.GetAdjustedRealTime(),
                                    run.time_unit == benchmark::kMillisecond ? "ms" : "us"};
    }
  }

  // Each rule's step on the dense torus beside B3/S23's.
  void rule_table() const {
    const std::string prefix = "BM_RuleTorus512/";
    auto life = figures_.find(prefix + "Life");
    if (life == figures_.end()) return;
    std::printf("\n%-24s %20s %10s\n", "rule on 512x512 torus", "step", "vs B3/S23");
    for (const auto &[name, figure] : figures_) {
      if (name.rfind(prefix, 0) != 0) continue;
      std::printf("%-24s %8.4g %-11s %9.2fx\n", name.substr(prefix.size()).c_str(), figure.value,
                  figure.unit, figure.value / life->second.value);
    }
  }

  void table() const {
    std::printf("\n%-24s %20s %20s %10s\n", "workload", "fast", "reference", "ratio");
    for (const auto &[name, fast] : figures_) {
      auto slash = name.find("/fast");
      if (slash == std::string::npos) continue;
      std::string base = name.substr(0, slash);
      std::string rest = name.substr(slash + 5);
      auto slow = figures_.find(base + "/reference" + rest);
      if (slow == figures_.end()) {
        // The history figure runs a different generation count on each side.
        for (const auto &[other, figure] : figures_) {
          if (other.rfind(base + "/reference", 0) == 0) slow = figures_.find(other);
        }
      }
      if (slow == figures_.end()) continue;
      std::printf("%-24s %8.4g %-11s %8.4g %-11s %9.1fx\n", (base.substr(3) + rest).c_str(),
                  fast.value, fast.unit, slow->second.value, slow->second.unit,
                  slow->second.value / fast.value);
    }
  }

 private:
  struct Figure {
    double value;
    const char *unit;
  };
  std::map<std::string, Figure> figures_;
  std::set<std::string> medians_;
};

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  PairReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.table();
  reporter.rule_table();
  benchmark::Shutdown();
  return 0;
}
