// tessaloom-run as a user runs it: options and exit codes, the last line for patterns of known
// population, output files read back, refused files, Ctrl+C, and bgolly's populations when
// bgolly is installed. The program's path is the first argument.
#include <glib.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../output_formats.h"
#include "canvas_import.h"
#include "pattern_formats.h"
#include "storage_test_util.h"

namespace {

std::string program;  // the tessaloom-run under test

struct Outcome {
  int status = -1;  // the exit status, or 128 + the signal that ended it
  std::string out, err;
};

Outcome run(const std::vector<std::string> &args) {
  std::vector<char *> argv{program.data()};
  for (const std::string &arg : args)
    argv.push_back(const_cast<char *>(arg.c_str()));
  argv.push_back(nullptr);
  g_autofree char *out = nullptr;
  g_autofree char *err = nullptr;
  int wait_status = 0;
  g_autoptr(GError) error = nullptr;
  Outcome outcome;
  if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &out, &err,
                    &wait_status, &error)) {
    ADD_FAILURE() << "cannot start " << program << ": " << error->message;
    return outcome;
  }
  outcome.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  outcome.out = out;
  outcome.err = err;
  return outcome;
}

std::string shown(const std::vector<std::string> &args) {
  std::string text = "tessaloom-run";
  for (const std::string &arg : args)
    text += " " + arg;
  return text;
}

void write_file(const std::string &path, const std::string &text) {
  ASSERT_TRUE(g_file_set_contents(path.c_str(), text.data(), gssize(text.size()), nullptr));
}

constexpr char kGlider[] = "x = 3, y = 3\nbo$2bo$3o!\n";
constexpr char kRPentomino[] = "x = 3, y = 3\nb2o$2ob$bo!\n";
constexpr char kBlock[] = "x = 2, y = 2\n2o$2o!\n";

// A glider on a 10 × 10 chart as a canvas document, wrapped or not, at generation 7.
std::string chart_document(bool wrap) {
  std::string grid;
  for (int y = 0; y < 10; y++) {
    std::string row;
    for (int x = 0; x < 10; x++) {
      const bool alive = (y == 0 && x == 1) || (y == 1 && x == 2) || (y == 2 && x <= 2);
      row += std::string(x ? "," : "") + (alive ? "1" : "0");
    }
    grid += std::string(y ? "," : "") + "[" + row + "]";
  }
  return std::string("{\"rows\": 10, \"cols\": 10, \"borders\": true, \"wrap\": ") +
         (wrap ? "true" : "false") + ", \"generation\": 7, \"grid\": [" + grid + "]}";
}

using CellList = std::set<std::pair<int32_t, int32_t>>;

CellList cells_of(const LifeEngine *engine) {
  CellList cells;
  life_map_each(life_live(engine), [&](const CellEntry &c) {
    if (c.cell_value) cells.insert({c.x, c.y});
  });
  return cells;
}

// The cells moved so that their bounding box starts at (0, 0).
CellList normalised(const CellList &cells) {
  int32_t left = INT32_MAX, top = INT32_MAX;
  for (const auto &[x, y] : cells) {
    left = std::min(left, x);
    top = std::min(top, y);
  }
  CellList out;
  for (const auto &[x, y] : cells)
    out.insert({x - left, y - top});
  return out;
}

class Runner : public testing::Test {
 protected:
  TempDir dir;
  std::string file(const char *name, const std::string &text) {
    const std::string path = dir.file(name);
    write_file(path, text);
    return path;
  }
};

}  // namespace

// Bad options and usage stop before any file is read (the file named here does not exist), with
// the usage on stderr and status 2; help and version go to stdout with status 0.
TEST_F(Runner, OptionsAndExitCodes) {
  const std::string glider = file("glider.rle", kGlider);
  const std::string missing = dir.file("missing.rle");
  struct Case {
    std::vector<std::string> args;
    int status;
    const char *err;  // expected on stderr
    const char *out;  // expected on stdout
  };
  const Case cases[] = {
      {{}, 2, "no pattern file given", ""},
      {{glider, glider}, 2, "one pattern file at a time", ""},
      {{"--bogus", missing}, 2, "unknown option \"--bogus\"", ""},
      {{"-x", missing}, 2, "unknown option \"-x\"", ""},
      {{missing, "-g"}, 2, "option \"-g\" needs an argument", ""},
      {{"--output"}, 2, "option \"--output\" needs an argument", ""},
      {{"-g", "-1", missing}, 2, "whole number from 0 to 9223372036854775807", ""},
      {{"-g", "9223372036854775808", missing}, 2, "not \"9223372036854775808\"", ""},
      {{"-g", "12x", missing}, 2, "not \"12x\"", ""},
      {{"-g", "", missing}, 2, "not \"\"", ""},
      {{"-g", "+5", missing}, 2, "not \"+5\"", ""},
      {{"-s", "0", missing}, 2, "the step must be a whole number from 1", ""},
      {{"-g", "10", "-s", "3", missing}, 2, "(10) must be a multiple of the step (3)", ""},
      {{"-a", "quadtree", missing},
       2,
       "unknown algorithm \"quadtree\"; the algorithms are tiles, hashlife",
       ""},
      {{"-m", "0", missing}, 2, "the memory must be a whole number of megabytes from 1", ""},
      {{"--memory", "lots", missing}, 2, "not \"lots\"", ""},
      {{"-o", "out.png", missing}, 2, "cannot tell the output format of \"out.png\"", ""},
      {{"--help"}, 0, "", "SYNOPSIS"},
      {{"-h", "-g", "nonsense"}, 0, "", "EXIT STATUS"},
      {{"--version"}, 0, "", "tessaloom-run 3.0\n"},
      {{"-g", "10", "-s", "5", "-q", "-a", "tiles", glider}, 0, "", "generation 10 population 5"},
      {{"--generations=4", "--quiet", glider}, 0, "", "generation 4 population 5"},
      {{glider, "-qg", "2"}, 0, "", "generation 2 population 5"},
      {{"-g", "3", "--", glider}, 0, "", "generation 3 population 5"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(shown(c.args));
    const Outcome outcome = run(c.args);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_NE(outcome.err.find(c.err), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.out.find(c.out), std::string::npos) << outcome.out;
    if (c.status == 2) {
      EXPECT_NE(outcome.err.find("Usage: tessaloom-run [OPTIONS] FILE"), std::string::npos);
      EXPECT_EQ(outcome.out, "");
    }
  }
}

TEST_F(Runner, HelpListsEveryOptionAndFormat) {
  const std::string help = run({"--help"}).out;
  for (const char *item :
       {"-g, --generations N", "-s, --step K", "-o, --output FILE", "-a, --algorithm NAME",
        "-m, --memory MB", "-q, --quiet", "-h, --help", "--version", "tiles", "hashlife", ".rle",
        ".cells", ".lif", ".life", ".life.json", ".mc"}) {
    EXPECT_NE(help.find(item), std::string::npos) << item;
  }
}

// Macrocell text of a glider in the plane's south-east corner, heading out across it.
std::string corner_glider() {
  std::string text = "[M2]\n$$$$......*$.......*$.....***$\n";
  for (int level = 4; level <= 32; ++level)
    text += std::to_string(level) + " 0 0 0 " + std::to_string(level - 3) + "\n";
  return text;
}

std::string full_plane() {
  std::string text = "[M2]\n";
  for (int r = 0; r < 8; ++r)
    text += "********$";
  text += "\n";
  for (int level = 4; level <= 32; ++level) {
    const std::string child = std::to_string(level - 3);
    text += std::to_string(level) + " " + child + " " + child + " " + child + " " + child + "\n";
  }
  return text;
}

// The whole of stdout is the last line; the chart cases run a glider into a torus's seam and into
// a bounded chart's corner, where it ends as a block.
TEST_F(Runner, LastLineForKnownPopulations) {
  struct Case {
    const char *name;
    std::string text;
    std::vector<std::string> args;
    const char *line;
  };
  const Case cases[] = {
      {"r.rle", kRPentomino, {"-g", "1103"}, "generation 1103 population 116\n"},
      {"r.rle", kRPentomino, {"-g", "1103", "-s", "1103"}, "generation 1103 population 116\n"},
      {"glider.rle", kGlider, {}, "generation 0 population 5\n"},
      {"glider.rle", kGlider, {"-g", "1"}, "generation 1 population 5\n"},
      {"glider.rle", kGlider, {"-g", "2"}, "generation 2 population 5\n"},
      {"glider.rle", kGlider, {"-g", "3"}, "generation 3 population 5\n"},
      {"glider.rle", kGlider, {"-g", "4000", "-s", "40"}, "generation 4000 population 5\n"},
      {"glider.cells", ".O.\n..O\nOOO\n", {"-g", "77"}, "generation 77 population 5\n"},
      {"glider.lif",
       "#Life 1.06\n1 0\n2 1\n0 2\n1 2\n2 2\n",
       {"-g", "9"},
       "generation 9 population 5\n"},
      {"torus.rle",
       "x = 3, y = 3, rule = B3/S23:T10,10\nbo$2bo$3o!\n",
       {"-g", "1000"},
       "generation 1000 population 5\n"},
      {"plane.rle",
       "x = 3, y = 3, rule = B3/S23:P10,10\nbo$2bo$3o!\n",
       {"-g", "1000"},
       "generation 1000 population 4\n"},
      {"torus.life.json", chart_document(true), {"-g", "1000"}, "generation 1007 population 5\n"},
      {"plane.life.json", chart_document(false), {"-g", "1000"}, "generation 1007 population 4\n"},
      // The rule comes from the file: under B3/S234 the R-pentomino grows without end (the
      // count is bgolly's too).
      {"r234.rle",
       "x = 3, y = 3, rule = B3/S234\nb2o$2ob$bo!\n",
       {"-g", "1103"},
       "generation 1103 population 204049\n"},
      // A board standing still finishes at once, however far it is asked to go.
      {"block.rle",
       kBlock,
       {"-g", "9223372036854775806"},
       "generation 9223372036854775806 population 4\n"},
      // A glider crossing the 32-bit plane's corner goes on beyond it.
      {"corner.mc", corner_glider(), {"-g", "400", "-s", "8"}, "generation 400 population 5\n"},
      // The 32-bit plane entirely alive: 2^64 cells, counted exactly (bgolly's counts too).
      {"full.mc", full_plane(), {}, "generation 0 population 18446744073709551616\n"},
      {"full.mc", full_plane(), {"-g", "1"}, "generation 1 population 17179869180\n"},
      {"full.mc", full_plane(), {"-g", "1024"}, "generation 1024 population 26388266799016\n"},
  };
  // Every case under each algorithm; hashlife steps a chart with tiles.
  for (const char *algorithm : {"tiles", "hashlife"}) {
    for (const Case &c : cases) {
      std::vector<std::string> args = c.args;
      args.insert(args.begin(), {"-q", "-a", algorithm});
      args.push_back(file(c.name, c.text));
      SCOPED_TRACE(shown(args));
      const Outcome outcome = run(args);
      EXPECT_EQ(outcome.status, 0) << outcome.err;
      EXPECT_EQ(outcome.err, "");
      EXPECT_EQ(outcome.out, c.line);
    }
  }
}

// Without --quiet the last line is the same and stderr ends with the run's timing.
// A soup is stepped while it settles and jumped through once it repeats: the run that changes
// its store on the way ends where the tiles alone end, at the same generation.
TEST_F(Runner, ARunThatChangesItsStoreOnTheWayAgreesWithTiles) {
  std::mt19937 rng(160);
  std::string rle = "x = 160, y = 160\n";
  for (int y = 0; y < 160; ++y) {
    for (int x = 0; x < 160; ++x)
      rle += rng() % 10 < 4 ? 'o' : 'b';
    rle += y + 1 < 160 ? "$\n" : "!\n";
  }
  const std::string soup = file("soup.rle", rle);
  const Outcome tiles = run({"-q", "-a", "tiles", "-g", "70000", soup});
  const Outcome chosen = run({"-q", "-g", "70000", soup});
  ASSERT_EQ(tiles.status, 0) << tiles.err;
  ASSERT_EQ(chosen.status, 0) << chosen.err;
  EXPECT_EQ(chosen.out, tiles.out);
  EXPECT_EQ(chosen.out.rfind("generation 70000 population ", 0), 0u) << chosen.out;
}

TEST_F(Runner, TimingGoesToStderr) {
  const Outcome outcome = run({"-g", "50", file("glider.rle", kGlider)});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "generation 50 population 5\n");
  EXPECT_NE(outcome.err.find("50 generations in "), std::string::npos) << outcome.err;
  EXPECT_NE(outcome.err.find(" generations per second\n"), std::string::npos) << outcome.err;
}

// The file names of the libraries the dynamic loader started for a run (LD_DEBUG=libs), with
// the run's status.
std::pair<int, std::set<std::string>> loaded_libraries(const std::vector<std::string> &args) {
  std::vector<char *> argv{program.data()};
  for (const std::string &arg : args)
    argv.push_back(const_cast<char *>(arg.c_str()));
  argv.push_back(nullptr);
  g_auto(GStrv) env = g_environ_setenv(g_get_environ(), "LD_DEBUG", "libs", TRUE);
  g_autofree char *err = nullptr;
  int wait_status = 0;
  std::set<std::string> names;
  if (!g_spawn_sync(nullptr, argv.data(), env, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr, nullptr,
                    nullptr, &err, &wait_status, nullptr)) {
    ADD_FAILURE() << "cannot start " << program;
    return {-1, names};
  }
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find("calling init: ");
    if (at != std::string::npos) names.insert(line.substr(line.rfind('/') + 1));
  }
  return {WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1, names};
}

// Most runs last milliseconds, so loading libraries decides them: a pattern run, with or without
// an output pattern, loads neither json-glib nor GIO nor cairo; a canvas document, a picture or
// an identification loads them with the extras module, and works.
TEST_F(Runner, OnlyRunsThatNeedThemLoadTheDocumentAndPictureLibraries) {
  const std::string glider = file("glider.rle", kGlider);
  const std::string gz = dir.file("glider.rle.gz");
  ASSERT_EQ(system(("gzip -c " + glider + " > " + gz).c_str()), 0);
  const struct {
    std::vector<std::string> args;
    bool module;
  } cases[] = {
      {{"-g", "0", glider}, false},
      {{"-g", "8", "-o", dir.file("out.rle"), gz}, false},
      {{"-g", "8", "-o", dir.file("out.mc"), glider}, false},
      {{"-g", "2", file("chart.life.json", chart_document(false))}, true},
      {{"-g", "2", "-o", dir.file("out.life.json"), glider}, true},
      {{"--image", dir.file("out.png"), glider}, true},
      {{"--identify", glider}, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(shown(c.args));
    const auto [status, names] = loaded_libraries(c.args);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(names.count("tessaloom-run-extras.so"), c.module ? 1u : 0u);
    if (c.module) continue;
    for (const std::string &name : names) {
      for (const char *heavy : {"libjson-glib", "libgio-2.0", "libgobject", "libcairo", "libX11"})
        EXPECT_EQ(name.find(heavy), std::string::npos) << name;
    }
  }
}

// A runner whose extras module is missing still runs patterns, and refuses what needs the
// module (reading or writing a document, a picture, an identification) with status 1 and a
// message naming the module, writing no file.
TEST_F(Runner, WithoutItsModuleARunNamesWhatIsMissing) {
  const std::string alone = dir.file("tessaloom-run");
  ASSERT_EQ(system(("cp " + program + " " + alone).c_str()), 0);
  const std::string saved = program;
  program = alone;
  const std::string glider = file("glider.rle", kGlider);
  const Outcome document = run({file("chart.life.json", chart_document(false))});
  if (document.status == 0) {
    program = saved;
    GTEST_SKIP() << "an installed module answers: " << document.out;
  }
  EXPECT_EQ(run({"-q", "-g", "4", glider}).out, "generation 4 population 5\n");
  const std::string written = dir.file("out.life.json");
  const std::string picture = dir.file("out.png");
  for (const Outcome &outcome :
       {document, run({"-q", "-o", written, glider}), run({"-q", "--image", picture, glider}),
        run({"-q", "--identify", glider})}) {
    EXPECT_EQ(outcome.status, 1) << outcome.err;
    EXPECT_NE(outcome.err.find("tessaloom-run-extras.so"), std::string::npos) << outcome.err;
  }
  EXPECT_FALSE(g_file_test(written.c_str(), G_FILE_TEST_EXISTS));
  EXPECT_FALSE(g_file_test(picture.c_str(), G_FILE_TEST_EXISTS));
  program = saved;
}

// Each output format read back as Import reads it holds the cells the engine reached (plaintext
// only their shape), an RLE or a document also the chart and the rule, a document the
// generation too.
TEST_F(Runner, OutputFilesReadBackEqual) {
  struct Source {
    const char *name;
    std::string text;
  };
  const Source sources[] = {
      {"r.rle", kRPentomino},
      {"torus.rle", "x = 3, y = 3, rule = B3/S12345:T12,9\nbo$2bo$3o!\n"},
      {"plane.life.json", chart_document(false)},
  };
  // What each format carries: the cells' shape, the cells in place, the whole canvas (chart and
  // rule), or all that with the generation and generation zero.
  enum class Keeps { kShape, kCells, kCanvas, kDocument };
  struct Output {
    const char *suffix;
    Keeps keeps;
  };
  const Output outputs[] = {
      {".rle", Keeps::kCanvas}, {".cells", Keeps::kShape},        {".lif", Keeps::kCells},
      {".life", Keeps::kCells}, {".life.json", Keeps::kDocument}, {".JSON", Keeps::kDocument},
      {".mc", Keeps::kCanvas},
  };
  for (const Source &source : sources) {
    const std::string input = file(source.name, source.text);
    TestEngine expected;
    ASSERT_TRUE(life_import_file(expected.get(), input.c_str(), nullptr));
    life_run(expected.get(), 60);
    for (const Output &o : outputs) {
      const std::string output = dir.file("out") + o.suffix;
      SCOPED_TRACE(std::string(source.name) + " -> " + output);
      // Macrocell also straight from hashlife's quadtree.
      if (o.suffix == std::string(".mc")) {
        const std::string quadtree = dir.file("quadtree.mc");
        ASSERT_EQ(run({"-q", "-a", "hashlife", "-g", "60", "-o", quadtree, input}).status, 0);
        TestEngine back;
        ASSERT_TRUE(life_import_file(back.get(), quadtree.c_str(), nullptr));
        EXPECT_EQ(cells_of(back.get()), cells_of(expected.get()));
      }
      const Outcome outcome = run({"-q", "-g", "60", "-o", output, input});
      ASSERT_EQ(outcome.status, 0) << outcome.err;
      TestEngine back;
      g_autoptr(GError) error = nullptr;
      ASSERT_TRUE(life_import_file(back.get(), output.c_str(), &error)) << error->message;
      if (o.keeps == Keeps::kShape) {
        EXPECT_EQ(normalised(cells_of(back.get())), normalised(cells_of(expected.get())));
        continue;
      }
      EXPECT_EQ(cells_of(back.get()), cells_of(expected.get()));
      if (o.keeps == Keeps::kCells) continue;
      EXPECT_EQ(back->borders, expected->borders);
      EXPECT_EQ(back->wrap, expected->wrap);
      EXPECT_EQ(back->cols, expected->cols);
      EXPECT_EQ(back->rows, expected->rows);
      EXPECT_EQ(back->birth_count, expected->birth_count);
      EXPECT_EQ(back->survival_min, expected->survival_min);
      EXPECT_EQ(back->survival_max, expected->survival_max);
      if (o.keeps == Keeps::kCanvas) continue;
      EXPECT_EQ(back->generation, expected->generation);
      // The document's generation zero is still the file's.
      life_restart(back.get());
      TestEngine start;
      ASSERT_TRUE(life_import_file(start.get(), input.c_str(), nullptr));
      EXPECT_EQ(cells_of(back.get()), cells_of(start.get()));
    }
  }
}

// A glider placed past the 32-bit plane by its "#CXRLE Pos" comes back from an RLE output where
// the run left it, whichever store ran it; plaintext and Life 1.06 outputs, which cannot place
// it, are refused with a message and leave no file.
TEST_F(Runner, AGliderBeyondThe32BitPlaneRoundTripsThroughRle) {
  const std::string input =
      file("far.rle", "#CXRLE Pos=1099511627776,-8589934592\nx = 3, y = 3\nbo$2bo$3o!\n");
  const struct {
    std::vector<std::string> run;
    int64_t moved;  // a glider moves one cell down and right every 4 generations
  } cases[] = {{{"-g", "4"}, 1}, {{"-a", "hashlife", "-g", "1024"}, 256}};
  for (const auto &c : cases) {
    SCOPED_TRACE(shown(c.run));
    const std::string output = dir.file("out.rle");
    std::vector<std::string> args = c.run;
    args.insert(args.end(), {"-q", "-o", output, input});
    const Outcome outcome = run(args);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const std::string pos = "#CXRLE Pos=" + std::to_string(1099511627776 + c.moved) + "," +
                            std::to_string(-8589934592 + c.moved) + " ";
    EXPECT_TRUE(read_file(output).starts_with(pos)) << read_file(output);
    TestEngine back;
    g_autoptr(GError) error = nullptr;
    ASSERT_TRUE(life_import_file(back.get(), output.c_str(), &error)) << error->message;
    std::set<std::pair<int64_t, int64_t>> cells;
    CellBounds box;
    ASSERT_TRUE(life_live_bounds(back.get(), &box));
    life_each_live_in(back.get(), box, [&](int64_t x, int64_t y) { cells.insert({x, y}); });
    std::set<std::pair<int64_t, int64_t>> expected;
    for (auto [x, y] : {std::pair{1, 0}, {2, 1}, {0, 2}, {1, 2}, {2, 2}})
      expected.insert({1099511627776 + c.moved + x, -8589934592 + c.moved + y});
    EXPECT_EQ(cells, expected);
    for (const char *suffix : {".cells", ".lif"}) {
      const std::string refused = dir.file("out") + suffix;
      args = c.run;
      args.insert(args.end(), {"-q", "-o", refused, input});
      const Outcome no = run(args);
      EXPECT_EQ(no.status, 1) << suffix;
      EXPECT_NE(no.err.find("cannot"), std::string::npos) << no.err;
      EXPECT_FALSE(g_file_test(refused.c_str(), G_FILE_TEST_EXISTS)) << suffix;
    }
  }
}

// A block in each of 2^22 tiles: more tiles than any budget takes, so the run's plane is written
// as it is, a canvas document carrying it as macrocell text.
TEST_F(Runner, AVastRunIsWrittenAsADocument) {
  std::string text = "[M2]\n**$**$\n4 1 0 0 0\n5 2 0 0 0\n6 3 0 0 0\n";
  for (int level = 7; level <= 17; ++level) {
    const std::string child = std::to_string(level - 3);
    text += std::to_string(level) + " " + child + " " + child + " " + child + " " + child + "\n";
  }
  const std::string input = file("blocks.mc", text);
  const std::string output = dir.file("blocks.life.json");
  const Outcome outcome = run({"-q", "-a", "hashlife", "-g", "64", "-o", output, input});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_NE(read_file(output).find("\"macrocell\""), std::string::npos);
  TestEngine back;
  g_autoptr(GError) error = nullptr;
  ASSERT_TRUE(life_import_file(back.get(), output.c_str(), &error)) << error->message;
  EXPECT_TRUE(life_is_vast(back.get()));
  EXPECT_EQ(life_population(back.get()), uint64_t{1} << 24);
  EXPECT_EQ(back->generation, 64u);
}

// A refused file gives Import's message and status 1, and nothing on stdout; so does an output
// that could not be written, before the run or after it.
TEST_F(Runner, RefusedFilesWithTheirMessages) {
  const std::string big = dir.file("big.rle");
  {
    std::ofstream stream(big);
    stream << kGlider;
  }
  ASSERT_EQ(truncate(big.c_str(), off_t(kMaxDocumentBytes) + 1), 0);
  const std::string wide = "{\"rows\": 10, \"cols\": 120, \"grid\": []}";
  struct Case {
    const char *name;
    std::string text;  // empty: the file is not written
    const char *message;
  };
  const Case cases[] = {
      {"missing.rle", "", "Could not open the file: No such file or directory."},
      {"big.rle", "", "Choose a Life file smaller than 16 MB."},
      {"text.json", "hello", "The file is not valid JSON"},
      {"list.life.json", "[1, 2]", "Invalid document."},
      {"wide.life.json", wide, "This canvas exceeds 100 × 100. Please import a smaller canvas."},
      {"small.life.json", "{\"rows\": 3, \"cols\": 3, \"grid\": []}",
       "Canvas dimensions are too large. Import a smaller canvas."},
      {"nul.rle", std::string("x = 1, y = 1\no\0!\n", 16), "The file contains a NUL byte."},
      {"hex.rle", "x = 3, y = 3, rule = B3/S23/H\n3o!\n", "Tessaloom cannot run the rule"},
      {"bad.rle", "x = 3, y = 3\n3q!\n", "uses the cell state “q” on line 2"},
  };
  for (const Case &c : cases) {
    const std::string path = c.text.empty() ? dir.file(c.name) : file(c.name, c.text);
    SCOPED_TRACE(path);
    const Outcome outcome = run({"-g", "5", path});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_TRUE(g_str_has_prefix(outcome.err.c_str(), ("tessaloom-run: " + path + ": ").c_str()))
        << outcome.err;
    EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
  }

  const std::string glider = file("glider.rle", kGlider);
  const Outcome nowhere = run({"-o", dir.file("no/such/folder.rle"), glider});
  EXPECT_EQ(nowhere.status, 1);
  EXPECT_NE(nowhere.err.find("cannot write into"), std::string::npos) << nowhere.err;
  const Outcome folder = run({"-o", dir.path + "/.rle", glider});
  EXPECT_EQ(folder.status, 0) << "a file named \".rle\" is a file like any other";
  ASSERT_EQ(g_mkdir(dir.file("taken.rle").c_str(), 0700), 0);
  const Outcome taken = run({"-o", dir.file("taken.rle"), glider});
  EXPECT_EQ(taken.status, 1);
  EXPECT_NE(taken.err.find("it is a folder"), std::string::npos) << taken.err;

  // Far cells cannot be written as a plaintext block: the run's line still comes, status 1.
  const std::string spread = file("spread.lif", "#Life 1.06\n0 0\n5000 5000\n");
  const Outcome unsavable = run({"-q", "-o", dir.file("spread.cells"), spread});
  EXPECT_EQ(unsavable.status, 1);
  EXPECT_EQ(unsavable.out, "generation 0 population 2\n");
  EXPECT_NE(unsavable.err.find(kMessagePlaintextTooLarge), std::string::npos) << unsavable.err;
}

// Every output begins as its format does, whichever algorithm ran: its name is a promise that
// reading the file back through Import (which tells formats by their content) cannot check. The
// algorithms and suffixes are those the help lists, so a new one cannot go unchecked.
TEST_F(Runner, EveryOutputBeginsAsItsFormatDoes) {
  const Outcome help = run({"--help"});
  ASSERT_EQ(help.status, 0);
  auto section = [&](const char *title) {
    std::vector<std::string> words;
    const size_t from = help.out.find(std::string("\n") + title + "\n");
    EXPECT_NE(from, std::string::npos) << title;
    const size_t end = help.out.find("\n\n", from + 1);
    std::istringstream lines(help.out.substr(from, end - from));
    std::string line;
    while (std::getline(lines, line)) {
      // An entry is indented by four spaces; its description by eight.
      if (line.size() > 4 && line.compare(0, 4, "    ") == 0 && line[4] != ' ') {
        words.push_back(line.substr(4, line.find(' ', 4) - 4));
      }
    }
    return words;
  };
  const std::vector<std::string> algorithms = section("ALGORITHMS");
  const std::vector<std::string> suffixes = section("OUTPUT FILES");
  ASSERT_GE(algorithms.size(), 2u);
  for (const std::string &suffix : suffixes) {
    EXPECT_TRUE(std::any_of(std::begin(kOutputFormats), std::end(kOutputFormats),
                            [&](const OutputFormat &e) { return suffix == e.suffix; }))
        << "no check for the output " << suffix;
  }
  // A glider on the infinite canvas, and the same on a chart, which every algorithm steps.
  const std::string inputs[] = {file("glider.rle", kGlider),
                                file("chart.life.json", chart_document(false))};
  for (const std::string &input : inputs) {
    for (const std::string &algorithm : algorithms) {
      for (const OutputFormat &e : kOutputFormats) {
        // The suffix is matched in any case.
        g_autofree char *upper = g_ascii_strup(e.suffix, -1);
        for (const std::string &output : {dir.file("out") + e.suffix, dir.file("out") + upper}) {
          SCOPED_TRACE(input + " -a " + algorithm + " -o " + output);
          const Outcome outcome = run({"-q", "-a", algorithm, "-g", "100", "-o", output, input});
          ASSERT_EQ(outcome.status, 0) << outcome.err;
          const std::string text = read_file(output);
          EXPECT_TRUE(e.begins(text)) << text.substr(0, 80);
          g_unlink(output.c_str());
        }
      }
    }
  }
}

// A canvas stops at the last generation its document can hold: a run that reaches it is done,
// one that would pass it runs nothing and says so with status 3, whichever algorithm; a document
// beyond it is refused, as its canvas could never be written back.
TEST_F(Runner, RunsStopAtTheGenerationBound) {
  auto at = [&](const char *name, uint64_t generation) {
    std::string text = chart_document(false);
    auto replace = [&](const std::string &from, const std::string &to) {
      text.replace(text.find(from), from.size(), to);
    };
    replace("\"generation\": 7", "\"generation\": " + std::to_string(generation));
    replace("\"borders\": true", "\"borders\": false");
    return file(name, text);
  };
  const uint64_t bound = 9223372036854775806u;
  const std::string near = at("near.life.json", bound - 100);
  const std::string output = dir.file("out.life.json");
  for (const char *algorithm : {"tiles", "hashlife"}) {
    SCOPED_TRACE(algorithm);
    const Outcome reached = run({"-q", "-a", algorithm, "-g", "100", "-o", output, near});
    EXPECT_EQ(reached.status, 0) << reached.err;
    EXPECT_EQ(reached.out, "generation 9223372036854775806 population 5\n");
    const Outcome written = run({"-q", "-g", "0", output});
    EXPECT_EQ(written.status, 0) << "the canvas at the bound reads back: " << written.err;
    g_unlink(output.c_str());

    const Outcome past = run({"-q", "-a", algorithm, "-g", "101", "-o", output, near});
    EXPECT_EQ(past.status, 3);
    EXPECT_EQ(past.out, "");
    EXPECT_NE(past.err.find("would pass generation 9223372036854775806"), std::string::npos)
        << past.err;
    EXPECT_FALSE(g_file_test(output.c_str(), G_FILE_TEST_EXISTS));
  }
  EXPECT_EQ(run({"-q", at("at.life.json", bound)}).status, 0);
  const Outcome beyond = run({"-q", at("beyond.life.json", bound + 1)});
  EXPECT_EQ(beyond.status, 1);
  EXPECT_NE(beyond.err.find("Invalid canvas"), std::string::npos) << beyond.err;
}

// Under a file-size limit a write that passes it fails with its message and leaves no
// temporary file, instead of the signal ending the run (as it does by default) half-way through.
TEST_F(Runner, AFileSizeLimitGivesAMessageAndNoTemporaryFile) {
  // A random soup, whose quadtree has few shared nodes: its macrocell text is long too.
  std::mt19937 random(5);
  std::string soup = "x = 100, y = 100\n";
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 100; ++x)
      soup += random() % 2 ? 'o' : 'b';
    soup += y < 99 ? "$\n" : "!\n";
  }
  const std::string input = file("soup.rle", soup);
  // As prlimit --fsize would start it, with the signal's default action.
  auto limit = [](gpointer) {
    signal(SIGXFSZ, SIG_DFL);
    const rlimit small = {4000, 4000};
    setrlimit(RLIMIT_FSIZE, &small);
  };
  // A document through the engine, and macrocell straight from hashlife's quadtree.
  for (const char *name : {"out.life.json", "out.mc"}) {
    const std::string output = dir.file(name);
    SCOPED_TRACE(output);
    std::vector<char *> argv{program.data(),
                             const_cast<char *>("-q"),
                             const_cast<char *>("-a"),
                             const_cast<char *>("hashlife"),
                             const_cast<char *>("-g"),
                             const_cast<char *>("8"),
                             const_cast<char *>("-o"),
                             const_cast<char *>(output.c_str()),
                             const_cast<char *>(input.c_str()),
                             nullptr};
    g_autofree char *out = nullptr;
    g_autofree char *err = nullptr;
    int wait_status = 0;
    ASSERT_TRUE(g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, limit, nullptr, &out,
                             &err, &wait_status, nullptr));
    ASSERT_TRUE(WIFEXITED(wait_status)) << "ended by signal " << WTERMSIG(wait_status);
    EXPECT_EQ(WEXITSTATUS(wait_status), 1);
    EXPECT_NE(std::string(err).find(output + ": File too large."), std::string::npos) << err;
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"soup.rle"});
  }
}

// Ctrl+C in the middle of an endless run: once a progress line shows the run under way, SIGINT
// stops it with status 130, the last line for the generation reached and the output written.
TEST_F(Runner, InterruptedRunWritesItsOutput) {
  const std::string input = file("r.rle", kRPentomino);
  const std::string output = dir.file("stopped.rle");
  const std::string max = "9223372036854775806";  // the last generation
  // Stepped with tiles, which take as long as the run is; hashlife would finish it at once.
  std::vector<char *> argv{program.data(),
                           const_cast<char *>("-a"),
                           const_cast<char *>("tiles"),
                           const_cast<char *>("-g"),
                           const_cast<char *>(max.c_str()),
                           const_cast<char *>("-o"),
                           const_cast<char *>(output.c_str()),
                           const_cast<char *>(input.c_str()),
                           nullptr};
  GPid pid = 0;
  int out_fd = -1, err_fd = -1;
  g_autoptr(GError) error = nullptr;
  // A test run in the background of a script inherits Ctrl+C ignored, which the program keeps.
  const GSpawnChildSetupFunc default_interrupt = [](void *) { signal(SIGINT, SIG_DFL); };
  ASSERT_TRUE(g_spawn_async_with_pipes(nullptr, argv.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD,
                                       default_interrupt, nullptr, &pid, nullptr, &out_fd, &err_fd,
                                       &error))
      << error->message;
  FILE *err = fdopen(err_fd, "r");
  FILE *out = fdopen(out_fd, "r");
  char line[256];
  std::string progress;
  while (progress.empty() && fgets(line, sizeof line, err)) {
    if (g_str_has_prefix(line, "generation ")) progress = line;
  }
  ASSERT_FALSE(progress.empty()) << "no progress line";
  EXPECT_NE(progress.find(" generations per second"), std::string::npos) << progress;
  ASSERT_EQ(kill(pid, SIGINT), 0);
  std::string stdout_text, stderr_text;
  while (fgets(line, sizeof line, out))
    stdout_text += line;
  while (fgets(line, sizeof line, err))
    stderr_text += line;
  fclose(out);
  fclose(err);
  int wait_status = 0;
  ASSERT_EQ(waitpid(pid, &wait_status, 0), pid);
  g_spawn_close_pid(pid);
  ASSERT_TRUE(WIFEXITED(wait_status)) << "ended by signal " << WTERMSIG(wait_status);
  EXPECT_EQ(WEXITSTATUS(wait_status), 130);
  EXPECT_NE(stderr_text.find("(stopped by Ctrl+C)"), std::string::npos) << stderr_text;

  uint64_t generation = 0;
  long long population = 0;
  ASSERT_EQ(sscanf(stdout_text.c_str(), "generation %" SCNu64 " population %lld", &generation,
                   &population),
            2)
      << stdout_text;
  EXPECT_GT(generation, 1103u);
  EXPECT_EQ(population, 116);  // settled, with its six gliders on their way
  TestEngine back;
  g_autoptr(GError) read_error = nullptr;
  ASSERT_TRUE(life_import_file(back.get(), output.c_str(), &read_error)) << read_error->message;
  EXPECT_EQ(life_population(back.get()), 116);
}

// bgolly's last line for a run of the pattern as ours prints it: "generation G population P".
std::string bgolly_line(const char *bgolly, const char *generations, const std::string &path,
                        const char *algorithm = "QuickLife") {
  // bgolly's last line is "G: P", with thousands separated by commas.
  const char *argv[] = {bgolly, "-a", algorithm, "-m", generations, path.c_str(), nullptr};
  g_autofree char *theirs = nullptr;
  int wait_status = 0;
  if (!g_spawn_sync(nullptr, const_cast<char **>(argv), nullptr, G_SPAWN_STDERR_TO_DEV_NULL,
                    nullptr, nullptr, &theirs, nullptr, &wait_status, nullptr)) {
    return "bgolly did not start";
  }
  std::string text = theirs;
  text.erase(std::remove(text.begin(), text.end(), ','), text.end());
  while (!text.empty() && text.back() == '\n')
    text.pop_back();
  const size_t last = text.size() < 2 ? std::string::npos : text.rfind('\n');
  const std::string tail = text.substr(last == std::string::npos ? 0 : last + 1);
  const size_t colon = tail.find(": ");
  if (colon == std::string::npos) return "bgolly said: " + text;
  return "generation " + tail.substr(0, colon) + " population " + tail.substr(colon + 2);
}

// bgolly, where installed, agrees on the population of B3/S23 patterns of its own collection.
TEST_F(Runner, AgreesWithBgollyOnTheCollection) {
  g_autofree char *bgolly = g_find_program_in_path("bgolly");
  const char *root = "/usr/share/golly/Patterns/Life";
  if (!bgolly || !g_file_test(root, G_FILE_TEST_IS_DIR)) GTEST_SKIP() << "no bgolly or patterns";
  struct Case {
    const char *path;
    const char *generations;
  };
  const Case cases[] = {
      {"Methuselahs/acorn.lif", "5206"},        {"Methuselahs/rabbits.lif", "500"},
      {"Methuselahs/iwona.rle", "2000"},        {"Puffers/puffer-train.rle", "700"},
      {"Spaceships/corderships.rle", "300"},    {"Guns/gun-p165mwss.rle", "1000"},
      {"Breeders/p90-rake-factory.rle", "500"}, {"Oscillators/queen-bee-turn.rle", "300"},
  };
  int compared = 0;
  for (const Case &c : cases) {
    const std::string path = std::string(root) + "/" + c.path;
    if (!g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) continue;
    SCOPED_TRACE(path);
    const Outcome ours = run({"-q", "-g", c.generations, path});
    ASSERT_EQ(ours.status, 0) << ours.err;
    EXPECT_EQ(ours.out, bgolly_line(bgolly, c.generations, path) + "\n");
    ++compared;
  }
  if (!compared) GTEST_SKIP() << "none of the patterns is installed";
}

// The pattern files under a folder, by the extensions the readers take.
void pattern_files(const std::string &folder, std::vector<std::string> *files) {
  g_autoptr(GDir) dir = g_dir_open(folder.c_str(), 0, nullptr);
  if (!dir) return;
  while (const char *name = g_dir_read_name(dir)) {
    const std::string path = folder + "/" + name;
    if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
      pattern_files(path, files);
    } else if (g_str_has_suffix(name, ".rle") || g_str_has_suffix(name, ".lif") ||
               g_str_has_suffix(name, ".life") || g_str_has_suffix(name, ".cells")) {
      files->push_back(path);
    }
  }
}

// Long jumps have no edge to wrap at and count past 2^64: the breeder and the Gosper gun as far
// as 2^50 generations, equal to bgolly's HashLife digit for digit.
TEST_F(Runner, LongJumpsAgreeWithBgollyPast64BitPopulations) {
  g_autofree char *bgolly = g_find_program_in_path("bgolly");
  const std::string breeder = "/usr/share/golly/Patterns/Life/Breeders/breeder.lif";
  if (!bgolly || !g_file_test(breeder.c_str(), G_FILE_TEST_EXISTS)) GTEST_SKIP() << "no bgolly";
  const std::string gun =
      file("gun.rle",
           "x = 36, y = 9\n24bo$22bobo$12b2o6b2o12b2o$11bo3bo4b2o12b2o$2o8bo5bo3b2o$"
           "2o8bo3bob2o4bobo$10bo5bo7bo$11bo3bo$12b2o!\n");
  const std::pair<std::string, const char *> cases[] = {
      {breeder, "8589934592"},       {breeder, "17179869184"}, {breeder, "1099511627776"},
      {breeder, "1125899906842624"}, {gun, "17179869184"},     {gun, "1099511627776"},
  };
  for (const auto &[path, generations] : cases) {
    SCOPED_TRACE(path + " to " + generations);
    const Outcome ours = run({"-q", "-a", "hashlife", "-g", generations, path});
    ASSERT_EQ(ours.status, 0) << ours.err;
    EXPECT_EQ(ours.out, bgolly_line(bgolly, generations, path, "HashLife") + "\n");
  }
}

// A run that cannot fit its budget stops soon, with the message and status 3; the last line and
// the output are the state before.
TEST_F(Runner, ARunPastTheBudgetStopsWithStatus3) {
  std::string rows;
  uint32_t seed = 7;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      seed = seed * 1103515245u + 12345u;
      rows += (seed >> 16) % 5 < 2 ? 'o' : 'b';
    }
    rows += y < 63 ? "$" : "!\n";
  }
  // Life without death: it grows without end, never twice the same.
  const std::string soup = file("soup.rle", "x = 64, y = 64, rule = B3/S012345678\n" + rows);
  const std::string output = dir.file("after.rle");
  const Outcome outcome =
      run({"-a", "hashlife", "-m", "1", "-g", "1099511627776", "-o", output, soup});
  EXPECT_EQ(outcome.status, 3);
  EXPECT_NE(outcome.err.find("Stopped: the pattern outgrew the memory budget of 1 MB."),
            std::string::npos)
      << outcome.err;
  EXPECT_EQ(outcome.err.find("Ctrl+C"), std::string::npos) << outcome.err;
  EXPECT_EQ(outcome.out.rfind("generation 0 population ", 0), 0u) << outcome.out;
  TestEngine before, after;
  ASSERT_TRUE(life_import_file(before.get(), soup.c_str(), nullptr));
  ASSERT_TRUE(life_import_file(after.get(), output.c_str(), nullptr));
  EXPECT_EQ(life_population(after.get()), life_population(before.get()));
  EXPECT_EQ(outcome.out,
            "generation 0 population " + std::to_string(life_population(before.get())) + "\n");
  EXPECT_NE(run({"--help"}).out.find("outgrew the memory budget or the 64-bit plane"),
            std::string::npos);
}

// Every pattern of bgolly's Life-like and isotropic non-totalistic collections opens, save those
// whose rule gives birth at zero, which needs a bounded grid here, and after 1,000 generations has
// bgolly's population.
TEST_F(Runner, AgreesWithBgollyOnEveryLifeLikeAndIsotropicFile) {
  g_autofree char *bgolly = g_find_program_in_path("bgolly");
  std::vector<std::string> files;
  for (const char *root :
       {"/usr/share/golly/Patterns/Life-Like", "/usr/share/golly/Patterns/Non-Totalistic"}) {
    pattern_files(root, &files);
  }
  if (!bgolly || files.empty()) GTEST_SKIP() << "no bgolly or patterns";
  std::sort(files.begin(), files.end());
  int agreeing = 0, birth_at_zero = 0;
  for (const std::string &path : files) {
    SCOPED_TRACE(path);
    g_autofree char *text = nullptr;
    gsize length = 0;
    ASSERT_TRUE(g_file_get_contents(path.c_str(), &text, &length, nullptr));
    Pattern pattern;
    g_autoptr(GError) error = nullptr;
    ASSERT_TRUE(pattern_read(std::string_view(text, length), &pattern, &error)) << error->message;
    PatternRule rule;
    if (!pattern.rule.empty() && !pattern_parse_rule(pattern.rule, &rule, &error)) {
      LifeRule life_like;
      const std::string body = pattern.rule.substr(0, pattern.rule.find(':'));
      ASSERT_TRUE(life_parse_rule(body, &life_like) && life_rule_births_at_zero(life_like))
          << error->message;
      ++birth_at_zero;
      continue;
    }
    const Outcome ours = run({"-q", "-g", "1000", path});
    ASSERT_EQ(ours.status, 0) << ours.err;
    const std::string theirs = bgolly_line(bgolly, "1000", path) + "\n";
    EXPECT_EQ(ours.out, theirs);
    agreeing += ours.out == theirs;
  }
  std::printf("%zu pattern files: %d agree with bgolly, %d give birth at zero\n", files.size(),
              agreeing, birth_at_zero);
}

int main(int argc, char **argv) {
  testing::InitGoogleTest(&argc, argv);
  if (argc < 2) {
    fprintf(stderr, "usage: %s TESSALOOM_RUN [gtest options]\n", argv[0]);
    return 2;
  }
  program = argv[1];
  return RUN_ALL_TESTS();
}
