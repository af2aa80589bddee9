// Jumps of the HashLife store beside bgolly's HashLife in the same run: the time of the jump
// alone (loading excluded on both sides), the population each reaches, and the peak memory of
// the process that made it. Then every file of Golly's HashLife collection whose rule the engine
// runs, taken to generation 2^20 on both sides. Prints tables; no pass or fail.
//   hashlife_bench [PATTERNS_DIR]   (default /usr/share/golly/Patterns)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "hashlife.h"
#include "local_storage.h"
#include "macrocell.h"
#include "pattern_formats.h"
#include "rule.h"
#include "scratch_engine.h"

namespace {

// The Gosper glider gun, which Golly's collection keeps only inside other patterns.
constexpr char kGosperGun[] =
    "x = 36, y = 9, rule = B3/S23\n"
    "24bo$22bobo$12b2o6b2o12b2o$11bo3bo4b2o12b2o$2o8bo5bo3b2o$2o8bo3bob2o4bobo$"
    "10bo5bo7bo$11bo3bo$12b2o!\n";

// One side's result for one jump. The figures mean something only when ran is true; a default
// Outcome, zeros throughout, also fills the bgolly columns when that program is not installed.
struct Outcome {
  bool ran = false;
  double ms = 0;
  uint64_t population = 0;
  long peak_kb = 0;
  std::string why;  // when it did not run
};

// Reads a pattern file into a store under the file's rule; false when the engine cannot run it.
bool load(const std::string &path, std::unique_ptr<HashLife> *store, HashLife::Node *root,
          std::string *why) {
  g_autofree char *text = nullptr;
  gsize length = 0;
  g_autoptr(GError) error = nullptr;
  if (!read_text_file(path.c_str(), kMaxDocumentBytes, &text, &length, &error)) {
    *why = error->message;
    return false;
  }
  // This view borrows text, which is freed when load returns, so nothing handed back to the caller
  // may point into it.
  const std::string_view content(text, length);
  ScratchEngine e;
  // Macrocell text is read straight into the store as nodes. Every other format is first loaded as
  // cells into the scratch engine and turned into nodes at the end by life_plane. Either way the
  // root belongs to the store returned with it and is useless with another one.
  if (macrocell_detect(content)) {
    *store = std::make_unique<HashLife>(life_rule_table(e.get()));
    (*store)->set_budget(life_default_memory_budget());
    Macrocell read;
    PatternRule rule;
    // Reading needs a store before the file's rule is known, so the store starts with the scratch
    // engine's own rule table and gets the file's below, before anything is advanced. A file that
    // names no rule skips the parse and leaves rule at its defaults.
    if (!macrocell_read(content, store->get(), &read, &error) ||
        (!read.rule.empty() && !pattern_parse_rule(read.rule, &rule, &error))) {
      *why = error->message;
      return false;
    }
    if (rule.chart) {
      *why = "a bounded grid";
      return false;
    }
    // No cells enter the engine on this path; it only turns the parsed rule into the table the
    // store takes.
    life_set_rule(e.get(), rule.rule);
    (*store)->set_rule(life_rule_table(e.get()));
    *root = read.root;
    return true;
  }
  Pattern pattern;
  if (!pattern_read(content, &pattern, &error) ||
      !life_load_pattern(e.get(), pattern, "bench", &error)) {
    *why = error->message;
    return false;
  }
  // For these formats the bounds are checked on the engine, after the load has set its borders,
  // and before a store is built.
  if (e->borders) {
    *why = "a bounded grid";
    return false;
  }
  *store = std::make_unique<HashLife>(life_rule_table(e.get()));
  (*store)->set_budget(life_default_memory_budget());
  *root = life_plane(e.get(), store->get());
  return true;
}

// On Linux ru_maxrss is in kilobytes, hence the division by 1024 where the tables print MB.
long peak_of(const rusage &usage) {
  return usage.ru_maxrss;
}

// Ours, in a child process of its own so that its peak memory is its own.
Outcome ours(const std::string &path, uint64_t generations) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return {};
  // The child loads, jumps and sends one line of text through the pipe; the parent only reads it.
  // Nodes built for one case are gone before the next, so each jump starts with an empty store.
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_fds[0]);
    Outcome out;
    std::unique_ptr<HashLife> store;
    HashLife::Node root = HashLife::kNone;
    if (load(path, &store, &root, &out.why)) {
      // The clock starts after load and stops before the population is counted, so neither is part
      // of ms.
      const auto start = std::chrono::steady_clock::now();
      AdvanceResult result;
      const HashLife::Node end = store->advance(root, generations, {}, &result);
      out.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                   .count();
      // kNone in place of a root means the advance did not finish; result then holds the reason.
      out.ran = end != HashLife::kNone;
      if (out.ran) out.population = store->population(end);
      if (!out.ran) out.why = result.message;
    }
    char line[512];
    const int n = snprintf(line, sizeof line, "%d %.6f %" PRIu64 " %s", out.ran ? 1 : 0, out.ms,
                           out.population, out.why.c_str());
    if (write(pipe_fds[1], line, size_t(n)) < 0) _exit(1);
    // _exit skips the exit handlers and stdio flushing that the child inherited from the parent,
    // so no table text still buffered at the fork can be printed twice.
    _exit(0);
  }
  // The parent must drop its own writing end, or the read loop below would never see the end of
  // the data.
  close(pipe_fds[1]);
  std::string reply;
  char buffer[512];
  for (ssize_t got; (got = read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
    reply.append(buffer, size_t(got));
  close(pipe_fds[0]);
  int status = 0;
  rusage usage{};
  // wait4 gives the usage of this one child, where RUSAGE_CHILDREN would give the largest of all
  // children so far. It comes after the reading, so a child blocked on a full pipe cannot deadlock
  // with the parent.
  wait4(child, &status, 0, &usage);
  Outcome out;
  int ran = 0;
  int used = 0;
  // %n is not counted in sscanf's result, so three conversions are enough. It stores the offset
  // where the reason starts, which is sent last because it may contain spaces: in "0 0.000000 0 a
  // bounded grid" used is 13.
  if (sscanf(reply.c_str(), "%d %lf %" SCNu64 " %n", &ran, &out.ms, &out.population, &used) >= 3) {
    out.ran = ran != 0;
    out.why = reply.substr(size_t(used));
  } else {
    out.why = "the run failed";
  }
  out.peak_kb = peak_of(usage);
  return out;
}

// Collects the digits and skips everything else, so "1,048,576" gives 1048576 and a word without
// digits gives 0.
uint64_t number_with_commas(const std::string &s) {
  uint64_t value = 0;
  for (char c : s) {
    if (c >= '0' && c <= '9') value = value * 10 + uint64_t(c - '0');
  }
  return value;
}

// bgolly's HashLife in one step of the whole count; its own time stamps give the jump's time.
Outcome bgolly(const std::string &path, uint64_t generations) {
  Outcome out;
  const std::string count = std::to_string(generations);
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return out;
  const pid_t child = fork();
  if (child == 0) {
    // bgolly writes its report to standard output, which becomes the pipe here; its error stream
    // stays that of the benchmark.
    dup2(pipe_fds[1], 1);
    close(pipe_fds[0]);
    execlp("bgolly", "bgolly", "-a", "HashLife", "-b", "-M", "4000", "-m", count.c_str(),
           path.c_str(), static_cast<char *>(nullptr));
    // Reached only when execlp fails, for example with no bgolly on the path. The nonzero status
    // makes the parent report a failed run.
    _exit(127);
  }
  close(pipe_fds[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, size_t(got));
  close(pipe_fds[0]);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    out.why = "bgolly failed";
    return out;
  }
  // Lines "time pop N" and "time GEN": the jump runs from the first population to GEN.
  double start = -1, reached = -1;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    double t = 0;
    char word[64] = {};
    // Lines that do not begin with a number and a second word are skipped. The width 63 leaves
    // room in word for the closing null.
    if (sscanf(line.c_str(), "%lf %63s", &t, word) != 2) continue;
    if (std::string(word) == "pop") {
      // Only the first population line sets the start, while each later one overwrites the
      // population, so the last one printed is kept.
      if (start < 0) start = t;
      out.population = number_with_commas(line.substr(line.find("pop") + 3));
    } else if (number_with_commas(word) == generations) {
      reached = t;
    }
  }
  out.ran = start >= 0 && reached >= 0;
  // The stamps are in seconds: a start of 0.25 and an end of 1.75 give 1500 ms.
  out.ms = (reached - start) * 1000;
  out.peak_kb = peak_of(usage);
  return out;
}

// The same jumps through the canvas itself: life_advance as the window calls it, one undo entry
// each, the plane kept between them. Then playback at step 2^10: the time of each tick once the
// store has met the pattern, as the window's main thread pays it.
struct Playback {
  bool ran = false;
  double jump_ms = 0;
  uint64_t population = 0;
  double first_tick_ms = 0, median_tick_ms = 0, worst_tick_ms = 0;
  long peak_kb = 0;
};

// Uses the same child and pipe scheme as ours, but one engine lives through the jump and all
// ticks, so the peak memory covers both. Errors are not passed on: a failed load or advance just
// leaves ran false.
Playback engine_playback(const std::string &path, uint64_t jump, int ticks) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_fds[0]);
    Playback out;
    g_autofree char *text = nullptr;
    gsize length = 0;
    Pattern pattern;
    ScratchEngine e;
    if (read_text_file(path.c_str(), kMaxDocumentBytes, &text, &length, nullptr) &&
        pattern_read(std::string_view(text, length), &pattern, nullptr) &&
        life_load_pattern(e.get(), pattern, "bench", nullptr)) {
      using Clock = std::chrono::steady_clock;
      auto ms = [](Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double, std::milli>(b - a).count();
      };
      const auto start = Clock::now();
      out.ran = life_advance(e.get(), jump).done();
      out.jump_ms = ms(start, Clock::now());
      // Taken before the ticks, so this is the population at the jump's end.
      out.population = life_population(e.get());
      std::vector<double> tick;
      // Stops at the first tick that does not finish, which also marks the whole run as not run.
      for (int i = 0; out.ran && i < ticks; ++i) {
        const auto t0 = Clock::now();
        out.ran = life_advance(e.get(), 1024).done();
        tick.push_back(ms(t0, Clock::now()));
      }
      if (!tick.empty()) {
        out.first_tick_ms = tick[0];
        // The first tick is reported alone and left out of the sort. With 200 ticks, indices 1 to
        // 199 are sorted and index 100 is their exact middle; the last is the worst of the later
        // ticks.
        std::sort(tick.begin() + 1, tick.end());
        out.median_tick_ms = tick[tick.size() / 2];
        out.worst_tick_ms = tick.back();
      }
    }
    char line[256];
    const int n = snprintf(line, sizeof line, "%d %.6f %" PRIu64 " %.6f %.6f %.6f", out.ran ? 1 : 0,
                           out.jump_ms, out.population, out.first_tick_ms, out.median_tick_ms,
                           out.worst_tick_ms);
    if (write(pipe_fds[1], line, size_t(n)) < 0) _exit(1);
    _exit(0);
  }
  close(pipe_fds[1]);
  std::string reply;
  char buffer[256];
  for (ssize_t got; (got = read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
    reply.append(buffer, size_t(got));
  close(pipe_fds[0]);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  Playback out;
  int ran = 0;
  if (sscanf(reply.c_str(), "%d %lf %" SCNu64 " %lf %lf %lf", &ran, &out.jump_ms, &out.population,
             &out.first_tick_ms, &out.median_tick_ms, &out.worst_tick_ms) == 6) {
    out.ran = ran != 0;
  }
  out.peak_kb = peak_of(usage);
  return out;
}

bool have_bgolly() {
  return std::system("command -v bgolly > /dev/null 2>&1") == 0;
}

}  // namespace

int main(int argc, char **argv) {
  // Line buffering shows each row as soon as it is finished, even into a pipe or file, and leaves
  // no complete row in the buffer when a child is forked.
  setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::string patterns = argc > 1 ? argv[1] : "/usr/share/golly/Patterns";
  const bool reference = have_bgolly();
  char gun_path[] = "/tmp/hashlife-bench-gun-XXXXXX.rle";
  // mkstemps writes the unique name into gun_path itself, so the array must be writable and the
  // paths below must be copied from it afterwards. The 4 is the length of ".rle", kept as the
  // ending.
  const int fd = mkstemps(gun_path, 4);
  if (fd < 0 || write(fd, kGosperGun, sizeof kGosperGun - 1) < 0) return 1;
  close(fd);

  struct Case {
    const char *name;
    std::string path;
    uint64_t generations;
  };
  const std::vector<Case> cases = {
      {"Gosper gun to 10^9", gun_path, 1'000'000'000},
      {"breeder to 2^20", patterns + "/Life/Breeders/breeder.lif", uint64_t{1} << 20},
      {"breeder to 10^6", patterns + "/Life/Breeders/breeder.lif", 1'000'000},
      {"metapixel-galaxy to 2^16", patterns + "/HashLife/metapixel-galaxy.mc.gz",
       uint64_t{1} << 16},
  };
  std::printf("%-26s %12s %12s %8s %16s %16s %10s %10s\n", "workload", "ours ms", "bgolly ms",
              "ratio", "ours population", "bgolly pop.", "ours MB", "bgolly MB");
  for (const Case &c : cases) {
    // The two sides run one after the other, each waited for, so they do not compete for processor
    // or memory.
    const Outcome a = ours(c.path, c.generations);
    const Outcome b = reference ? bgolly(c.path, c.generations) : Outcome{};
    if (!a.ran) {
      std::printf("%-26s not run: %s\n", c.name, a.why.c_str());
      continue;
    }
    // The ratio is bgolly's time over ours: 300 ms against 100 ms prints 3.00, and above 1 ours is
    // faster. It is 0 when bgolly has no result, and the populations are then not compared either.
    std::printf("%-26s %12.2f %12.2f %8.2f %16" PRIu64 " %16" PRIu64 " %10.1f %10.1f%s\n", c.name,
                a.ms, b.ms, b.ran && a.ms > 0 ? b.ms / a.ms : 0.0, a.population, b.population,
                double(a.peak_kb) / 1024, double(b.peak_kb) / 1024,
                b.ran && a.population != b.population ? "  POPULATIONS DIFFER" : "");
  }

  std::printf("\n%-26s %12s %16s %14s %14s %14s %10s\n", "through the canvas", "jump ms",
              "population", "1st tick ms", "median tick", "worst tick", "peak MB");
  const struct {
    const char *name;
    std::string path;
    uint64_t jump;
  } canvas[] = {
      {"Gosper gun to 10^9", gun_path, 1'000'000'000},
      {"breeder to 10^6", patterns + "/Life/Breeders/breeder.lif", 1'000'000},
  };
  for (const auto &c : canvas) {
    // 200 ticks of 2^10 generations, each an undo entry, as playback at that step makes them.
    const Playback p = engine_playback(c.path, c.jump, 200);
    if (!p.ran) {
      std::printf("%-26s not run\n", c.name);
      continue;
    }
    std::printf("%-26s %12.2f %16" PRIu64 " %14.3f %14.3f %14.3f %10.1f\n", c.name, p.jump_ms,
                p.population, p.first_tick_ms, p.median_tick_ms, p.worst_tick_ms,
                double(p.peak_kb) / 1024);
  }
  // Both tables above read the gun file, so it can go only now, and before the early return below.
  unlink(gun_path);

  const std::string collection = patterns + "/HashLife";
  if (!std::filesystem::is_directory(collection)) return 0;
  std::printf("\n%-44s %12s %12s %16s %16s\n", "Patterns/HashLife to 2^20", "ours ms", "bgolly ms",
              "ours population", "bgolly pop.");
  std::vector<std::string> files;
  for (const auto &entry : std::filesystem::directory_iterator(collection))
    files.push_back(entry.path());
  // directory_iterator gives no fixed order; sorting keeps the rows comparable between runs.
  std::sort(files.begin(), files.end());
  int same = 0, compared = 0;
  for (const std::string &path : files) {
    const std::string name = std::filesystem::path(path).filename();
    const Outcome a = ours(path, uint64_t{1} << 20);
    if (!a.ran) {
      std::printf("%-44s not run: %s\n", name.c_str(), a.why.c_str());
      continue;
    }
    const Outcome b = reference ? bgolly(path, uint64_t{1} << 20) : Outcome{};
    ++compared;
    // Adds 1 only where bgolly ran and agrees; compared counts each file that ours could run.
    same += b.ran && a.population == b.population;
    std::printf("%-44s %12.2f %12.2f %16" PRIu64 " %16" PRIu64 "%s\n", name.c_str(), a.ms, b.ms,
                a.population, b.population,
                b.ran && a.population != b.population ? "  POPULATIONS DIFFER" : "");
  }
  std::printf("%d of %d populations equal to bgolly's\n", same, compared);
  return 0;
}
