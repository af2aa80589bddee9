// tessaloom-run: the engine without a window. Reads a canvas document or pattern file as Import
// does, runs it for a number of generations, prints the generation and population reached and
// may write the result.
#include <getopt.h>
#include <glib.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "algorithms.h"
#include "canvas_import.h"
#include "canvas_store.h"
#include "document.h"
#include "hashlife.h"
#include "identify_run.h"
#include "macrocell.h"
#include "pattern_formats.h"
#include "pictures_run.h"
#include "rule.h"
#include "scratch_engine.h"
#include "storage_error.h"

namespace {

constexpr char kProgram[] = "tessaloom-run";
constexpr int kExitRefused = 1;
constexpr int kExitUsage = 2;
// A limit was reached: the generation bound before the run, or the memory budget or the 64-bit
// plane during it.
constexpr int kExitLimit = 3;
constexpr int kExitInterrupted = 128 + SIGINT;  // what a shell reports for a run Ctrl+C ended
constexpr uint64_t kMaxCount = uint64_t{INT64_MAX};
constexpr auto kProgressPeriod = std::chrono::seconds(1);
constexpr size_t kHelpWidth = 78;
constexpr uint64_t kMaxMemoryMegabytes = uint64_t{1} << 30;
constexpr uint64_t kRunChunk = 256;
constexpr uint64_t kAskAgainEvery = 4096;  // generations between the automatic choices

constexpr int kVersionKey = 256;  // above every letter: --version has no short form

struct OptionSpec {
  const char *long_name;
  int key;               // the short option's letter, or kVersionKey
  const char *argument;  // what the option takes, null for a switch
  const char *help;
};

const OptionSpec kOptions[] = {
    {"generations", 'g', "N", "Run N generations (default 0); N is at most 9223372036854775807."},
    {"step", 's', "K",
     "Advance K generations per engine call (default 1); N must be a multiple of K. Ctrl+C and "
     "the progress line are looked at between calls."},
    {"output", 'o', "FILE",
     "Write the final pattern to FILE, in the format its extension names (see OUTPUT FILES)."},
    {"algorithm", 'a', "NAME",
     "Advance with the algorithm NAME (see ALGORITHMS); by default the fastest for the work."},
    {"memory", 'm', "MB",
     "Let hashlife's nodes take at most MB megabytes (default: a quarter of the memory, at most "
     "4096); a run that needs more stops with a message and the last state reached (exit "
     "status 3)."},
    {"quiet", 'q', nullptr, "Print only the last line: no progress lines and no timing."},
    {"image", kImageKey, "FILE.png", "Write a picture of the final state to FILE.png."},
    {"animation", kAnimationKey, "FILE.gif",
     "Before the run, write an animated GIF of frames taken from the start every --step "
     "generations; each frame holds the box of the live cells of the whole animation."},
    {"frames", kFramesKey, "N", "Frames of the animation, from 1 to 10000 (default 8)."},
    {"cell-size", kCellSizeKey, "K",
     "K pixels a cell in pictures, from 1 to 32, or 1:N for one pixel of N × N cells (N a power "
     "of two); by default 4, or less when the picture would pass 1024 pixels a side."},
    {"margin", kMarginKey, "M", "Cells of background around pictures (default 0)."},
    {"delay", kDelayKey, "MS", "Milliseconds a frame of the animation, 20 to 10000 (default 100)."},
    {"grid", kGridKey, nullptr, "Grid lines between the cells of pictures, from 3 pixels a cell."},
    {"theme", kThemeKey, "NAME", "Colours of pictures: Dark (the default), Light or Sepia."},
    {"plain", kPlainKey, nullptr, "Black cells on white in pictures instead of a theme's colours."},
    {"history", kHistoryKey, "FILE.csv",
     "Write the population at the start and after every step as generation,population lines."},
    {"identify", kIdentifyKey, nullptr,
     "After the run, identify the pattern alone: print its kind, period, mod, displacement and "
     "speed (spaceships), heat, volatility, population (least, most, mean over a period), box "
     "and apgcode as name value lines; growth gives its period and the cells it gains a period. "
     "Exit status 4 when no period is found."},
    {"census", kCensusKey, nullptr,
     "After the run, split the pattern into objects (cells within 2 of each other), identify "
     "each alone and print one count apgcode line per kind, most common first; an object that "
     "is not periodic alone or does not behave alone as in place counts as unidentified."},
    {"json", kJsonKey, nullptr,
     "With --identify or --census: print one JSON object instead, with the generation and "
     "population of the last line as members."},
    {"limit", kLimitKey, "N",
     "With --identify: look for a repetition within N generations (default 65536); with "
     "--census, within N generations for each object (default 4096)."},
    {"help", 'h', nullptr, "Show this help and exit."},
    {"version", kVersionKey, nullptr, "Show the version and exit."},
};

using Writer = bool (*)(const LifeEngine *engine, const char *path, GError **error);

bool write_rle(const LifeEngine *engine, const char *path, GError **error) {
  return life_write_pattern(engine, path, PatternFormat::kRle, error);
}
bool write_plaintext(const LifeEngine *engine, const char *path, GError **error) {
  return life_write_pattern(engine, path, PatternFormat::kPlaintext, error);
}
bool write_life_106(const LifeEngine *engine, const char *path, GError **error) {
  return life_write_pattern(engine, path, PatternFormat::kLife106, error);
}
bool write_macrocell(const LifeEngine *engine, const char *path, GError **error) {
  return life_write_pattern(engine, path, PatternFormat::kMacrocell, error);
}

struct OutputFormat {
  const char *suffix;  // matched in any case, first match wins
  const char *help;
  Writer write;  // null: known, but not written yet
};

const OutputFormat kOutputFormats[] = {
    {".life.json", "canvas document as Save Canvas writes it (Import takes up to 100 × 100)",
     life_write},
    {".json", "canvas document, as .life.json", life_write},
    {".rle", "RLE: the cells with their position, the rule and a chart's bounded grid", write_rle},
    {".cells", "plaintext: the live cells' block only", write_plaintext},
    {".lif", "Life 1.06: the live cells at their places, without the rule", write_life_106},
    {".life", "Life 1.06, as .lif", write_life_106},
    {".mc", "macrocell: the quadtree of any pattern, however large, with the rule and generation",
     write_macrocell},
};

struct Options {
  uint64_t generations = 0;
  uint64_t step = 1;
  const char *output = nullptr;
  const OutputFormat *output_format = nullptr;
  bool step_given = false;
  uint64_t memory = 0;                   // bytes for hashlife's nodes; 0: the default
  const Algorithm *algorithm = nullptr;  // null: the default for the work
  bool quiet = false;
  const char *file = nullptr;
  PictureRunOptions pictures;
  IdentifyRunOptions identify;
};

enum class Parsed { kRun, kHelp, kVersion, kBad };

std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the Ctrl+C flag is set in a signal handler");

// SIGINT: the run stops between two engine calls. The handler is reset by the first signal, so
// a second Ctrl+C ends the program at once.
void on_interrupt(int) {
  interrupted.store(true, std::memory_order_relaxed);
}

// A run started with Ctrl+C ignored (in the background of a script) keeps ignoring it.
void install_interrupt_handler() {
  struct sigaction before = {};
  if (sigaction(SIGINT, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) return;
  struct sigaction action = {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
}

bool ends_with_ci(const char *text, const char *suffix) {
  const size_t length = strlen(text), n = strlen(suffix);
  return length > n && g_ascii_strcasecmp(text + length - n, suffix) == 0;
}

const OutputFormat *output_format_of(const char *path) {
  for (const OutputFormat &format : kOutputFormats) {
    if (ends_with_ci(path, format.suffix)) return &format;
  }
  return nullptr;
}

std::string suffix_list() {
  std::string list;
  for (const OutputFormat &format : kOutputFormats) {
    if (!format.write) continue;
    if (!list.empty()) list += ", ";
    list += format.suffix;
  }
  return list;
}

std::string algorithm_list() {
  std::string list;
  for (const Algorithm &algorithm : runner_algorithms()) {
    if (!list.empty()) list += ", ";
    list += algorithm.name;
  }
  return list;
}

// A count from 0 (or 1) to 2^63 - 1 in plain decimal digits.
bool parse_count(const char *text, uint64_t min, uint64_t *out) {
  const char *end = text + strlen(text);
  uint64_t value = 0;
  if (text == end || *text < '0' || *text > '9') return false;
  const auto [stop, fault] = std::from_chars(text, end, value);
  if (fault != std::errc() || stop != end || value < min || value > kMaxCount) return false;
  *out = value;
  return true;
}

Parsed parse_options(int argc, char **argv, Options *options, std::string *message) {
  std::vector<option> longs;
  std::string shorts = ":";  // a missing argument returns ':' instead of '?'
  for (const OptionSpec &entry : kOptions) {
    longs.push_back(
        {entry.long_name, entry.argument ? required_argument : no_argument, nullptr, entry.key});
    if (entry.key < kVersionKey) {
      shorts += char(entry.key);
      if (entry.argument) shorts += ':';
    }
  }
  longs.push_back({});
  opterr = 0;
  int key;
  while ((key = getopt_long(argc, argv, shorts.c_str(), longs.data(), nullptr)) != -1) {
    const char *given = argv[optind - 1];
    switch (key) {
      case 'g':
        if (!parse_count(optarg, 0, &options->generations)) {
          *message = "the number of generations must be a whole number from 0 to " +
                     std::to_string(kMaxCount) + ", not \"" + optarg + "\"";
          return Parsed::kBad;
        }
        break;
      case 's':
        if (!parse_count(optarg, 1, &options->step)) {
          *message = "the step must be a whole number from 1 to " + std::to_string(kMaxCount) +
                     ", not \"" + optarg + "\"";
          return Parsed::kBad;
        }
        options->step_given = true;
        break;
      case 'm': {
        uint64_t megabytes = 0;
        if (!parse_count(optarg, 1, &megabytes) || megabytes > kMaxMemoryMegabytes) {
          *message = "the memory must be a whole number of megabytes from 1 to " +
                     std::to_string(kMaxMemoryMegabytes) + ", not \"" + optarg + "\"";
          return Parsed::kBad;
        }
        options->memory = megabytes << 20;
        break;
      }
      case 'o':
        options->output = optarg;
        options->output_format = output_format_of(optarg);
        if (!options->output_format) {
          *message = std::string("cannot tell the output format of \"") + optarg +
                     "\": end its name in one of " + suffix_list();
          return Parsed::kBad;
        }
        if (!options->output_format->write) {
          *message = std::string("cannot write \"") + optarg +
                     "\": " + options->output_format->help + "; choose one of " + suffix_list();
          return Parsed::kBad;
        }
        break;
      case 'a':
        options->algorithm = runner_algorithm_named(optarg);
        if (!options->algorithm) {
          *message = std::string("unknown algorithm \"") + optarg + "\"; the algorithms are " +
                     algorithm_list();
          return Parsed::kBad;
        }
        break;
      case 'q':
        options->quiet = true;
        break;
      case kImageKey:
      case kAnimationKey:
      case kFramesKey:
      case kCellSizeKey:
      case kPlainKey:
      case kThemeKey:
      case kGridKey:
      case kMarginKey:
      case kDelayKey:
      case kHistoryKey:
        if (!picture_option(key, optarg, &options->pictures, message)) return Parsed::kBad;
        break;
      case kIdentifyKey:
      case kCensusKey:
      case kJsonKey:
      case kLimitKey:
        if (!identify_option(key, optarg, &options->identify, message)) return Parsed::kBad;
        break;
      case 'h':
        return Parsed::kHelp;
      case kVersionKey:
        return Parsed::kVersion;
      case ':':
        *message = std::string("option \"") + given + "\" needs an argument";
        return Parsed::kBad;
      default:
        *message = optopt && optopt < kVersionKey && given[1] != '-'
                       ? std::string("unknown option \"-") + char(optopt) + "\""
                       : std::string("unknown option \"") + given + "\"";
        return Parsed::kBad;
    }
  }
  if (optind >= argc) {
    *message = "no pattern file given";
    return Parsed::kBad;
  }
  if (argc - optind > 1) {
    *message = "one pattern file at a time, not " + std::to_string(argc - optind);
    return Parsed::kBad;
  }
  options->file = argv[optind];
  if (!picture_options_check(options->pictures, message)) return Parsed::kBad;
  if (!identify_options_check(options->identify, message)) return Parsed::kBad;
  if (options->generations % options->step != 0) {
    *message = "the number of generations (" + std::to_string(options->generations) +
               ") must be a multiple of the step (" + std::to_string(options->step) + ")";
    return Parsed::kBad;
  }
  return Parsed::kRun;
}

// Words of text in lines of at most kHelpWidth columns, each indented by indent spaces.
void print_wrapped(const char *text, size_t indent) {
  std::string_view rest = text;
  std::string line;
  while (!rest.empty()) {
    const size_t gap = rest.find(' ');
    const std::string_view word = rest.substr(0, gap);
    rest = gap == std::string_view::npos ? std::string_view() : rest.substr(gap + 1);
    if (!line.empty() && indent + line.size() + 1 + word.size() > kHelpWidth) {
      printf("%*s%s\n", int(indent), "", line.c_str());
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
  }
  if (!line.empty()) printf("%*s%s\n", int(indent), "", line.c_str());
}

void print_help() {
  printf("NAME\n    %s - run a Life pattern without a window\n\n", kProgram);
  printf("SYNOPSIS\n    %s [OPTIONS] FILE\n\n", kProgram);
  printf("DESCRIPTION\n");
  print_wrapped(
      "Reads FILE as Tessaloom's Import reads it: a canvas document or a pattern file (RLE, "
      "plaintext, Life 1.05 or 1.06), told apart by its content, with the same refusals. Runs it "
      "on the canvas it describes, the infinite canvas or a finite chart with or without wrapped "
      "edges, under its rule, with the same engine as the window. The last line on standard "
      "output is",
      4);
  printf("        generation G population P\n");
  print_wrapped(
      "for the generation reached and its live cells. Unless --quiet, standard error shows the "
      "generation reached and the generations per second about once a second, and the timing "
      "of the whole run at the end.",
      4);
  printf("\nOPTIONS\n");
  for (const OptionSpec &entry : kOptions) {
    std::string names = entry.key < kVersionKey ? std::string("-") + char(entry.key) + ", " : "";
    names += std::string("--") + entry.long_name;
    if (entry.argument) names += std::string(" ") + entry.argument;
    printf("    %s\n", names.c_str());
    print_wrapped(entry.help, 8);
  }
  printf("\nALGORITHMS\n");
  for (const Algorithm &algorithm : runner_algorithms()) {
    printf("    %s\n", algorithm.name);
    print_wrapped(algorithm.summary, 8);
  }
  printf("\nOUTPUT FILES\n");
  for (const OutputFormat &format : kOutputFormats) {
    printf("    %-12s%s\n", format.suffix, format.help);
  }
  printf("\nEXIT STATUS\n");
  printf("    0    the run finished and any output was written\n");
  printf("    1    FILE was refused, or the output could not be written; the message says why\n");
  printf("    2    a bad option or argument; the usage is shown\n");
  printf("    3    a limit was reached: the run would pass generation %" PRIu64
         "\n"
         "         (the last a canvas can reach) and nothing was run or written; or it\n"
         "         outgrew the memory budget or the 64-bit plane and stopped, and the last\n"
         "         line and the output are those of the state before\n",
         kMaxGeneration);
  printf("    4    --identify found no period\n");
  printf("    130  stopped by Ctrl+C: the last line and the output are still written\n");
  printf("\nEXAMPLES\n");
  printf("    %s -g 1103 r-pentomino.rle\n", kProgram);
  printf("    %s -g 1000000 -s 1000 -o after.rle gun.rle\n", kProgram);
  printf("    %s -q -g 500 -o result.life.json canvas.life.json\n", kProgram);
  printf("    %s --identify pulsar.rle\n", kProgram);
  printf("    %s -a tiles -g 20000 --census soup.rle\n", kProgram);
}

int usage_error(const std::string &message) {
  fprintf(stderr, "%s: %s\nUsage: %s [OPTIONS] FILE\nTry \"%s --help\" for more.\n", kProgram,
          message.c_str(), kProgram, kProgram);
  return kExitUsage;
}

// Refuses before the run an output that could not be written after it: a folder, or a place
// without write permission.
bool output_writable(const char *path, std::string *message) {
  if (g_file_test(path, G_FILE_TEST_IS_DIR)) {
    *message = "it is a folder";
    return false;
  }
  g_autofree char *folder = g_path_get_dirname(path);
  if (access(folder, W_OK | X_OK) != 0) {
    *message = std::string("cannot write into ") + folder + ": " + g_strerror(errno);
    return false;
  }
  return true;
}

double seconds_since(std::chrono::steady_clock::time_point start,
                     std::chrono::steady_clock::time_point end) {
  return std::max(std::chrono::duration<double>(end - start).count(), 1e-9);
}

// The infinite canvas as hashlife advances it, when it does.
struct Quadtree {
  std::shared_ptr<HashLife> store;
  HashLife::Node root = HashLife::kNone;
  uint64_t budget = 0;
};

// The final pattern: from the quadtree straight to macrocell, or through the engine holding the
// quadtree's plane for the other formats: a canvas document keeps a vast plane as macrocell
// text, the pattern formats refuse one beyond their cell limit.
bool write_output(LifeEngine *engine, const Quadtree &tree, const Options &options,
                  GError **error) {
  if (!tree.store) return options.output_format->write(engine, options.output, error);
  // RLE places its cells by a 64-bit "#CXRLE Pos"; plaintext and Life 1.06 cannot.
  if (options.output_format->write != write_macrocell &&
      options.output_format->write != life_write && options.output_format->write != write_rle &&
      tree.store->beyond_tiles(tree.root)) {
    g_set_error(error, STORAGE_ERROR, STORAGE_ERROR_PATTERN,
                "The pattern reaches beyond the 32-bit plane, which %s files cannot hold; write "
                ".rle, .mc or .life.json instead.",
                options.output_format->suffix);
    return false;
  }
  if (options.output_format->write == write_macrocell) {
    return life_write_plane(tree.store.get(), tree.root, engine, options.output, error);
  }
  life_set_vast(engine, std::make_shared<const PlaneRoot>(tree.store, tree.root));
  return options.output_format->write(engine, options.output, error);
}

}  // namespace

int main(int argc, char **argv) {
  Options options;
  std::string message;
  switch (parse_options(argc, argv, &options, &message)) {
    case Parsed::kHelp:
      print_help();
      return 0;
    case Parsed::kVersion:
      printf("%s %s\n", kProgram, TESSALOOM_VERSION);
      return 0;
    case Parsed::kBad:
      return usage_error(message);
    case Parsed::kRun:
      break;
  }
  install_interrupt_handler();
  // A write past the file-size limit then fails with EFBIG and its message, instead of killing
  // the run with the temporary file left behind.
  signal(SIGXFSZ, SIG_IGN);
  if (options.output && !output_writable(options.output, &message)) {
    fprintf(stderr, "%s: %s: %s\n", kProgram, options.output, message.c_str());
    return kExitRefused;
  }
  const char *picture_files[4];
  for (const char *const *path = picture_outputs(options.pictures, picture_files); *path; ++path) {
    if (!output_writable(*path, &message)) {
      fprintf(stderr, "%s: %s: %s\n", kProgram, *path, message.c_str());
      return kExitRefused;
    }
  }

  ScratchEngine engine;
  g_autoptr(GError) error = nullptr;
  if (!life_import_file(engine.get(), options.file, &error)) {
    fprintf(stderr, "%s: %s: %s\n", kProgram, options.file,
            error && *error->message ? error->message : kMessageInvalidDocument);
    return kExitRefused;
  }
  if (!life_within_generation_bound(engine->generation, options.generations)) {
    fprintf(stderr, "%s: %s\n", kProgram, kMessageGenerationBound);
    return kExitLimit;
  }
  if (!picture_run_animation(engine.get(), options.pictures, options.step, &interrupted,
                             &message)) {
    fprintf(stderr, "%s: %s: %s\n", kProgram, options.pictures.animation, message.c_str());
    return interrupted.load() ? kExitInterrupted : kExitRefused;
  }
  HistoryWriter history;
  if (options.pictures.history && !history.open(options.pictures.history, &message)) {
    fprintf(stderr, "%s: %s: %s\n", kProgram, options.pictures.history, message.c_str());
    return kExitRefused;
  }
  history.record(engine->generation, life_population(engine.get()));
  const Algorithm &algorithm =
      options.algorithm ? *options.algorithm
                        : runner_default_algorithm(engine.get(), options.generations, options.step);

  // The infinite canvas under hashlife lives in the quadtree until the run ends.
  Quadtree tree;
  auto plant_tree = [&] {
    // A file read as a vast plane is already one.
    const std::shared_ptr<const PlaneRoot> plane = store_as_plane(engine.get());
    tree.store = plane->store;
    tree.budget = options.memory ? options.memory : life_default_memory_budget();
    tree.store->set_rule(life_rule_table(engine.get()));
    tree.store->set_budget(tree.budget);
    tree.root = plane->root;
    tree.store->pin(tree.root);
  };
  if (algorithm.quadtree && !engine->borders &&
      !life_rule_births_at_zero(life_rule(engine.get()))) {
    plant_tree();
  }

  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  const uint64_t first_generation = engine->generation;
  Clock::time_point shown = start;
  uint64_t shown_generation = first_generation;
  auto show_progress = [&](uint64_t generation) {
    if (options.quiet) return;
    const Clock::time_point now = Clock::now();
    if (now - shown >= kProgressPeriod) {
      fprintf(stderr, "generation %" PRIu64 ": %.0f generations per second\n", generation,
              double(generation - shown_generation) / seconds_since(shown, now));
      shown = now;
      shown_generation = generation;
    }
  };
  uint64_t remaining = options.generations;
  std::string failure;
  while (remaining > 0 && !interrupted.load(std::memory_order_relaxed)) {
    if (tree.store) {
      // Without a step of its own the whole run is one call, which Ctrl+C still stops.
      const uint64_t generations = options.step_given ? options.step : remaining;
      AdvanceControl control;
      control.cancel = &interrupted;
      control.memory_budget = tree.budget;
      const uint64_t from = engine->generation;
      control.progress = [&](uint64_t done, uint64_t) { show_progress(from + done); };
      AdvanceResult result;
      const HashLife::Node next = tree.store->advance(tree.root, generations, control, &result);
      if (!next) {
        if (result.status != AdvanceStatus::kCancelled) failure = result.message;
        break;
      }
      tree.store->pin(next);
      tree.store->unpin(tree.root);
      tree.root = next;
      engine->generation += generations;
      remaining -= generations;
      history.record(engine->generation, tree.store->population(tree.root));
      continue;
    }
    // A board that stood still stays so: the rest of the run is one call. Without a step of
    // its own, and without a history that wants every generation, the run goes in calls of a
    // few hundred generations, which the engine takes without handing over its cells in
    // between, and Ctrl+C is still looked at often.
    const bool batches = !options.step_given && !options.pictures.history;
    const uint64_t generations = engine->equilibrium ? remaining
                                 : batches           ? std::min(remaining, kRunChunk)
                                                     : options.step;
    const AdvanceResult result = algorithm.advance(engine.get(), generations);
    if (!result.done()) {
      if (result.status != AdvanceStatus::kCancelled) failure = result.message;
      break;
    }
    remaining -= generations;
    history.record(engine->generation, life_population(engine.get()));
    show_progress(engine->generation);
    // The automatic choice is asked again now and then: a soup stepped while it settles may
    // be jumped through once it repeats.
    if (!options.algorithm && remaining &&
        (engine->generation - first_generation) % kAskAgainEvery < generations &&
        runner_default_algorithm(engine.get(), remaining, options.step).quadtree) {
      plant_tree();
    }
  }
  if (!failure.empty()) fprintf(stderr, "%s: %s\n", kProgram, failure.c_str());
  if (!options.quiet) {
    const double seconds = seconds_since(start, Clock::now());
    const uint64_t run = engine->generation - first_generation;
    fprintf(stderr, "%" PRIu64 " generations in %.3f s: %.0f generations per second%s\n", run,
            seconds, double(run) / seconds,
            remaining && failure.empty() ? " (stopped by Ctrl+C)" : "");
  }

  int status = !failure.empty() ? kExitLimit : remaining ? kExitInterrupted : 0;
  if (options.output && !write_output(engine.get(), tree, options, &error)) {
    fprintf(stderr, "%s: %s: %s\n", kProgram, options.output, error->message);
    status = kExitRefused;
  }
  if (!history.finish(&message)) {
    fprintf(stderr, "%s: %s: %s\n", kProgram, options.pictures.history, message.c_str());
    status = kExitRefused;
  }
  if (!picture_run_image(engine.get(), tree.store, tree.root, options.pictures, &message)) {
    fprintf(stderr, "%s: %s: %s\n", kProgram, options.pictures.image, message.c_str());
    status = kExitRefused;
  }
  bool json_printed = false;
  if (!status) {
    status = identify_run(engine.get(), tree.store, tree.root, options.identify, options.memory,
                          &interrupted, &json_printed);
  }
  if (json_printed) return status;
  const CellCount population =
      tree.store ? tree.store->exact_population(tree.root) : life_exact_population(engine.get());
  printf("generation %" PRIu64 " population %s\n", engine->generation,
         cell_count_text(population).c_str());
  return status;
}
