// Fuzz target for the RLE reader: any input is read or refused with a message, a refusal leaves
// the pattern alone, and a pattern that loads survives RLE → canvas → RLE → canvas.
#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "pattern_formats.h"
#include "storage_error.h"

namespace {

struct Engine {
  std::unique_ptr<LifeEngine> engine = std::make_unique<LifeEngine>();
  Engine() { life_init(engine.get()); }
  ~Engine() { life_destroy(engine.get()); }
  LifeEngine *get() { return engine.get(); }
};

// Every live cell, a "#CXRLE Pos" far beyond the 32-bit plane included.
std::vector<std::pair<int64_t, int64_t>> live(const LifeEngine *e) {
  std::vector<std::pair<int64_t, int64_t>> cells;
  CellBounds box;
  if (!life_live_bounds(e, &box)) return cells;
  life_each_live_in(e, box, [&](int64_t x, int64_t y) { cells.emplace_back(x, y); });
  std::sort(cells.begin(), cells.end());
  return cells;
}

constexpr size_t kSmallPattern = 20'000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  Pattern pattern;
  pattern.name = "before";
  GError *error = nullptr;
  if (!pattern_read_rle(text, &pattern, &error)) {
    if (!error || error->domain != STORAGE_ERROR || !error->message[0] ||
        !g_utf8_validate(error->message, -1, nullptr) || pattern.name != "before") {
      abort();
    }
    // Read straight into a canvas, an RLE text is refused with the same message.
    Engine straight;
    GError *again = nullptr;
    if (pattern_detect(text) == PatternFormat::kRle &&
        (life_load_pattern_text(straight.get(), text, "fuzz", &again) || !again ||
         strcmp(again->message, error->message) != 0)) {
      abort();
    }
    g_clear_error(&again);
    g_error_free(error);
    return 0;
  }
  if (int64_t(pattern.cells.size()) > kMaxPatternCells) abort();
  // Patterns of many cells are slow to check and add nothing the small ones do not reach.
  if (pattern.cells.size() > kSmallPattern) return 0;
  std::vector<PatternCell> cells = pattern.cells;
  std::sort(cells.begin(), cells.end());
  if (std::adjacent_find(cells.begin(), cells.end()) != cells.end()) abort();
  for (const PatternCell &c : cells) {
    if (std::abs(int64_t{c.x}) > kMaxPatternCoordinate ||
        std::abs(int64_t{c.y}) > kMaxPatternCoordinate || c.x < pattern.left || c.y < pattern.top ||
        c.x >= pattern.left + pattern.width || c.y >= pattern.top + pattern.height) {
      abort();
    }
  }
  int rows = 0;
  PatternRows block = pattern_rows(pattern, &rows);
  if (block && (rows < 1 || rows > kMaxChartSide)) abort();

  Engine first, straight;
  const bool loaded = life_load_pattern(first.get(), pattern, "fuzz", &error);
  // Read straight into a canvas, a piece at a time, an RLE text makes the same canvas or refusal.
  if (pattern_detect(text) == PatternFormat::kRle &&
      (life_load_pattern_text(straight.get(), text, "fuzz", nullptr) != loaded ||
       live(first.get()) != live(straight.get()) ||
       first.get()->generation != straight.get()->generation ||
       first.get()->cursor_x != straight.get()->cursor_x ||
       first.get()->cursor_y != straight.get()->cursor_y ||
       first.get()->borders != straight.get()->borders)) {
    abort();
  }
  if (!loaded) {
    // Only its rule, or a generation past the last one a canvas can reach, refuses it here.
    if (!error || (error->code != STORAGE_ERROR_RULE && pattern.generation <= kMaxGeneration) ||
        !g_utf8_validate(error->message, -1, nullptr)) {
      abort();
    }
    g_error_free(error);
    return 0;
  }
  g_autofree char *written = life_rle(first.get());
  Pattern again;
  if (!pattern_read_rle(written, &again, nullptr)) abort();
  Engine second;
  if (!life_load_pattern(second.get(), again, "fuzz", nullptr)) abort();
  if (live(first.get()) != live(second.get())) abort();
  if (first.get()->borders != second.get()->borders) abort();
  return 0;
}
