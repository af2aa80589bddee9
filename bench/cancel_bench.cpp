// How soon a HashLife advance answers Cancel: a soup that fills a large store, with its
// collections and table growths, cancelled at moments spread over the run; prints the time
// from the flag to the advance's return for each, and the longest. No pass or fail.
//   cancel_bench [BUDGET_MB [DELAY_MS ...]]   (default 1024 MB, delays from 50 ms to 6 s)
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "hashlife.h"
#include "rule.h"

namespace {

using Clock = std::chrono::steady_clock;

// A square of random leaves built bottom-up, so that no path copies are left behind.
HashLife::Node soup(HashLife *store, int level, double density, std::mt19937 *rng) {
  if (level == kLeafLevel) {
    std::bernoulli_distribution alive(density);
    uint64_t bits = 0;
    for (int i = 0; i < 64; ++i)
      bits |= uint64_t{alive(*rng)} << i;
    return store->leaf(bits);
  }
  const HashLife::Node nw = soup(store, level - 1, density, rng);
  const HashLife::Node ne = soup(store, level - 1, density, rng);
  const HashLife::Node sw = soup(store, level - 1, density, rng);
  const HashLife::Node se = soup(store, level - 1, density, rng);
  return store->node(nw, ne, sw, se);
}

}  // namespace

int main(int argc, char **argv) {
  // Numbers only: tools/bench hands every benchmark its Google Benchmark options too.
  std::vector<long long> numbers;
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] >= '0' && argv[i][0] <= '9') numbers.push_back(std::atoll(argv[i]));
  }
  const uint64_t budget = uint64_t(numbers.empty() || numbers[0] <= 0 ? 1024 : numbers[0]) << 20;
  LifeRule life;
  life_parse_rule("B3/S23", &life);
  std::printf("2048² soup at 40%%, advance 2^20 in a %llu MB store, cancelled after a delay\n",
              static_cast<unsigned long long>(budget >> 20));
  std::printf("%10s %12s %10s %12s\n", "delay ms", "answer ms", "store MB", "collections");
  double longest = 0;
  std::vector<int> delays = {50, 150, 400, 800, 1500, 2500, 4000, 6000};
  if (numbers.size() > 1) delays.assign(numbers.begin() + 1, numbers.end());
  for (int delay : delays) {
    HashLife store(life_rule_table(life));
    store.set_budget(budget);
    std::mt19937 rng(7);
    const HashLife::Node root = store.fit_plane(soup(&store, 11, 0.4, &rng));
    store.pin(root);
    std::atomic<bool> cancel{false};
    Clock::time_point raised;
    std::atomic<bool> done{false};
    std::thread raise([&] {
      const auto until = Clock::now() + std::chrono::milliseconds(delay);
      while (!done && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      raised = Clock::now();
      cancel = true;
    });
    AdvanceControl control;
    control.cancel = &cancel;
    AdvanceResult result;
    const HashLife::Node end = store.advance(root, uint64_t{1} << 20, control, &result);
    const auto returned = Clock::now();
    done = true;
    raise.join();
    if (end) {
      std::printf("%10d %12s %10.1f %12llu  (finished first)\n", delay, "-",
                  double(store.used_bytes()) / (1 << 20),
                  static_cast<unsigned long long>(store.collections()));
      continue;
    }
    const double answer = std::chrono::duration<double, std::milli>(returned - raised).count();
    longest = std::max(longest, answer);
    std::printf("%10d %12.2f %10.1f %12llu\n", delay, answer,
                double(store.used_bytes()) / (1 << 20),
                static_cast<unsigned long long>(store.collections()));
  }
  std::printf("longest answer: %.2f ms\n", longest);
  return 0;
}
