// Block operations: selection, its turns, mirrors and moves, stamping, copying, clearing,
// resizing and random fill.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "canvas_store.h"
#include "engine.h"
#include "history_log.h"
#include "window_index.h"

namespace {

void empty_board(LifeEngine *engine) {
  store_clear(engine);
  engine->selected.assign(engine->selected.size(), 0);
  life_map_free(&engine->outside_selected);
  engine->far_selected.clear();
}

// Floor and ceiling of a / 2 for either sign.
template <typename T>
T half_down(T a) {
  return a >= 0 ? a / 2 : -((-a + 1) / 2);
}
template <typename T>
T half_up(T a) {
  return -half_down(-a);
}

// Cells of the 64-bit plane, and their sums, which may pass it.
__extension__ typedef __int128 Wide;

struct Box {
  Wide x0, y0, w, h;  // top-left corner and the sides less one
};

// Where the cell (x, y) of the box goes.
template <typename T>
void transformed(const Box &box, LifeTransform transform, Wide x, Wide y, T *to_x, T *to_y) {
  const Wide dx = x - box.x0, dy = y - box.y0;
  switch (transform) {
    case LifeTransform::kFlipLeftRight:
      *to_x = box.x0 + box.w - dx;
      *to_y = y;
      return;
    case LifeTransform::kFlipTopBottom:
      *to_x = x;
      *to_y = box.y0 + box.h - dy;
      return;
    case LifeTransform::kClockwise:
      *to_x = box.x0 + half_down(box.w - box.h) + (box.h - dy);
      *to_y = box.y0 + half_down(box.h - box.w) + dx;
      return;
    case LifeTransform::kAnticlockwise:
      *to_x = box.x0 + half_up(box.w - box.h) + dy;
      *to_y = box.y0 + half_up(box.h - box.w) + (box.w - dx);
      return;
  }
}

struct Carried {
  int64_t x, y;
  int alive;
};

// Lifts the selected cells with their states, clears them and the selection, and writes each
// where `to` sends it; one undo entry. False when nothing is selected.
template <typename To>
bool carry_selection(LifeEngine *engine, To &&to) {
  std::vector<Carried> cells;
  life_each_selected(engine, [&](int64_t x, int64_t y) {
    cells.push_back({x, y, life_alive(engine, x, y)});
  });
  if (cells.empty()) return false;
  life_checkpoint(engine);
  life_unselect(engine);
  for (const Carried &cell : cells)
    life_set(engine, cell.x, cell.y, 0);
  for (const Carried &cell : cells) {
    Wide x = 0, y = 0;
    to(cell.x, cell.y, &x, &y);
    if (x < INT64_MIN || x > INT64_MAX || y < INT64_MIN || y > INT64_MAX) continue;
    const auto nx = static_cast<int64_t>(x), ny = static_cast<int64_t>(y);
    if (engine->borders && (nx < 0 || ny < 0 || nx >= engine->cols || ny >= engine->rows)) continue;
    life_set(engine, nx, ny, cell.alive);
    life_select(engine, nx, ny);
  }
  if (engine->generation == 0) life_remember(engine);
  return true;
}

}  // namespace

bool life_transform_selection(LifeEngine *engine, LifeTransform transform) {
  int64_t count = 0;
  CellBounds bounds{};
  if (!life_selection_bounds(engine, &count, &bounds)) return false;
  const Box box{bounds.min_x, bounds.min_y, Wide{bounds.max_x} - bounds.min_x,
                Wide{bounds.max_y} - bounds.min_y};
  return carry_selection(engine, [&](Wide x, Wide y, Wide *to_x, Wide *to_y) {
    transformed(box, transform, x, y, to_x, to_y);
  });
}

bool life_move_selection(LifeEngine *engine, int64_t dx, int64_t dy) {
  if (dx == 0 && dy == 0) return false;
  return carry_selection(engine, [&](Wide x, Wide y, Wide *to_x, Wide *to_y) {
    *to_x = x + dx;
    *to_y = y + dy;
  });
}

PatternRows life_transform_rows(const char *const *rows, int row_count, LifeTransform transform,
                                int *out_count) {
  if (!rows || row_count < 1) return nullptr;
  int64_t width = 0;
  for (int r = 0; r < row_count; ++r)
    width = std::max<int64_t>(width, std::strlen(rows[r]));
  const Box box{0, 0, std::max<int64_t>(width, 1) - 1, row_count - 1};
  const bool turned =
      transform == LifeTransform::kClockwise || transform == LifeTransform::kAnticlockwise;
  const auto out_width = static_cast<int64_t>(turned ? box.h + 1 : box.w + 1);
  const auto out_height = static_cast<int64_t>(turned ? box.w + 1 : box.h + 1);
  // The block's own frame: its corner at (0, 0) whatever the turn does to the centre.
  const Wide shift_x = turned ? -(transform == LifeTransform::kClockwise ? half_down(box.w - box.h)
                                                                         : half_up(box.w - box.h))
                              : 0;
  const Wide shift_y = turned ? -(transform == LifeTransform::kClockwise ? half_down(box.h - box.w)
                                                                         : half_up(box.h - box.w))
                              : 0;
  std::vector<std::string> lines(static_cast<size_t>(out_height),
                                 std::string(static_cast<size_t>(out_width), '.'));
  for (int r = 0; r < row_count; ++r) {
    for (int64_t k = 0; rows[r][k]; ++k) {
      if (rows[r][k] != 'O') continue;
      Wide x = 0, y = 0;
      transformed(box, transform, k, r, &x, &y);
      lines[static_cast<size_t>(y + shift_y)][static_cast<size_t>(x + shift_x)] = 'O';
    }
  }
  *out_count = static_cast<int>(out_height);
  return rows_from(lines);
}

namespace {

bool on_tiles_plane(int64_t x, int64_t y) {
  return x >= INT32_MIN && x <= INT32_MAX && y >= INT32_MIN && y <= INT32_MAX;
}

}  // namespace

void life_select(LifeEngine *engine, int64_t x, int64_t y) {
  if (in_window(engine, x, y)) {
    engine->selected[cell_index(engine, x, y)] = 1;
  } else if (engine->borders) {
    return;  // off the chart
  } else if (on_tiles_plane(x, y)) {
    life_map_put(&engine->outside_selected, int32_t(x), int32_t(y), 1);
  } else {
    engine->far_selected.insert({x, y});
  }
}

bool life_is_selected(const LifeEngine *engine, int64_t x, int64_t y) {
  if (in_window(engine, x, y)) return engine->selected[cell_index(engine, x, y)] != 0;
  if (!on_tiles_plane(x, y)) return engine->far_selected.count({x, y}) != 0;
  const CellEntry *entry = life_map_find(&engine->outside_selected, int32_t(x), int32_t(y));
  return entry && entry->cell_value;
}

void life_each_selected(const LifeEngine *engine, const std::function<void(int64_t, int64_t)> &fn) {
  const CellBytes &window = engine->selected;
  if (window.count() > 0) {
    const size_t cols = size_t(std::max(engine->cols, 1));
    for (size_t i = 0; i < window.size(); ++i) {
      if (window[i]) fn(int64_t(i % cols), int64_t(i / cols));
    }
  }
  life_map_each(engine->outside_selected, [&](const CellEntry &cell) {
    if (cell.cell_value) fn(cell.x, cell.y);
  });
  for (const auto &[x, y] : engine->far_selected)
    fn(x, y);
}

bool life_selection_bounds(const LifeEngine *engine, int64_t *count, CellBounds *bounds) {
  int64_t n = 0;
  CellBounds box{INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN};
  life_each_selected(engine, [&](int64_t x, int64_t y) {
    ++n;
    box.min_x = std::min(box.min_x, x);
    box.max_x = std::max(box.max_x, x);
    box.min_y = std::min(box.min_y, y);
    box.max_y = std::max(box.max_y, y);
  });
  *count = n;
  if (n == 0) return false;
  *bounds = box;
  return true;
}

void life_unselect(LifeEngine *engine) {
  engine->selected.assign(engine->selected.size(), 0);
  life_map_free(&engine->outside_selected);
  engine->far_selected.clear();
}

void life_stamp(LifeEngine *engine, const char *const *rows, int row_count, int64_t cx, int64_t cy,
                bool overwrite) {
  life_checkpoint(engine);
  // On a vast plane each cell is a path copy; a small one is quicker edited as tiles.
  store_flatten_if_small(engine);
  if (row_count >= 1) {
    int64_t width = 0;
    for (int r = 0; r < row_count; ++r)
      width = std::max<int64_t>(width, std::strlen(rows[r]));
    const Wide x0 = Wide{cx} - width / 2;
    const Wide y0 = Wide{cy} - row_count / 2;
    for (int r = 0; r < row_count; ++r) {
      const Wide y = y0 + r;
      for (int64_t j = 0; rows[r][j]; ++j) {
        const Wide x = x0 + j;
        bool alive = rows[r][j] == 'O';
        if (!alive && !overwrite) continue;
        // Cells that would leave the 64-bit plane do not exist.
        if (x < INT64_MIN || x > INT64_MAX || y < INT64_MIN || y > INT64_MAX) continue;
        life_set(engine, static_cast<int64_t>(x), static_cast<int64_t>(y), alive);
      }
    }
  }
  if (engine->generation == 0) life_remember(engine);
}

PatternRows life_copy_selection(const LifeEngine *engine, int *row_count) {
  int64_t count = 0;
  CellBounds box{};
  if (!life_selection_bounds(engine, &count, &box)) return nullptr;
  // Each side can reach 2^64 on the full plane, so their product could overflow: bound the
  // sides first.
  const Wide width = Wide{box.max_x} - box.min_x + 1;
  const Wide height = Wide{box.max_y} - box.min_y + 1;
  if (width > kMaxBlockCells || height > kMaxBlockCells || width * height > kMaxBlockCells) {
    return nullptr;
  }

  std::vector<std::string> lines(static_cast<size_t>(height),
                                 std::string(static_cast<size_t>(width), '.'));
  life_each_selected(engine, [&](int64_t x, int64_t y) {
    if (life_alive(engine, x, y))
      lines[size_t(Wide{y} - box.min_y)][size_t(Wide{x} - box.min_x)] = 'O';
  });
  *row_count = static_cast<int>(height);
  return rows_from(lines);
}

void life_clear(LifeEngine *engine) {
  life_checkpoint(engine);
  empty_board(engine);
  engine->generation = 0;
  engine->equilibrium = 0;
  life_free_snapshot(&engine->generation_zero);
  restart_history(engine);
}

int life_borders(LifeEngine *engine, int borders, int32_t cols, int32_t rows) {
  auto side_ok = [](int32_t side) { return side >= kMinChartSide && side <= kMaxChartSide; };
  if (!side_ok(cols) || !side_ok(rows)) return 0;
  if (!borders && life_rule_births_at_zero(life_rule(engine))) return 0;
  life_checkpoint(engine);
  life_map_free(&engine->outside_selected);
  engine->far_selected.clear();
  store_reshape(engine, borders != 0, cols, rows);
  engine->selected.assign(size_t(cols) * size_t(rows), 0);

  if (engine->borders) {
    engine->cursor_x = std::clamp<int64_t>(engine->cursor_x, 0, cols - 1);
    engine->cursor_y = std::clamp<int64_t>(engine->cursor_y, 0, rows - 1);
  }
  life_remember(engine);
  return 1;
}

void life_random_region(LifeEngine *engine, int64_t x0, int64_t y0, int32_t width, int32_t height,
                        double probability) {
  life_checkpoint(engine);
  empty_board(engine);
  engine->generation = 0;
  constexpr double kRandScale = 1.0 / 2147483648.0;  // rand() spans 0 .. 2^31 − 1
  std::vector<std::pair<int64_t, int64_t>> far;
  for (Wide y = y0; y < Wide{y0} + height; ++y) {
    for (Wide x = x0; x < Wide{x0} + width; ++x) {
      bool alive = probability >= 1.0 || probability > std::rand() * kRandScale;
      if (in_window(engine, int64_t(x), int64_t(y))) {
        engine->grid[cell_index(engine, int64_t(x), int64_t(y))] = alive ? 1 : 0;
      } else if (engine->borders || x > INT64_MAX || y > INT64_MAX) {
        continue;
      } else if (!on_tiles_plane(int64_t(x), int64_t(y))) {
        if (alive) far.push_back({int64_t(x), int64_t(y)});
      } else {
        // Only live cells take room; a dead one is simply absent.
        engine->outside_cells.set(static_cast<int32_t>(x), static_cast<int32_t>(y), alive);
      }
      engine->equilibrium = 0;
    }
  }
  for (const auto &[x, y] : far)
    life_set(engine, x, y, 1);
  life_remember(engine);
}
