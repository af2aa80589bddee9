// Advancing by many generations at once, on the engine or on a detached board.
#include <unistd.h>

#include <algorithm>

#include "engine.h"
#include "history_log.h"
#include "step_board.h"

namespace {

constexpr uint64_t kMaxDefaultBudget = uint64_t{4} << 30;
constexpr uint64_t kProgressEvery = 64;  // generations between progress reports of the loop
// What one tile of the plane costs with its slot and the step's working copy.
constexpr uint64_t kBytesPerTile = 2 * sizeof(CellTile) + 64;

std::unique_ptr<LifeEngine> board_of(const LifeEngine *engine) {
  auto board = std::make_unique<LifeEngine>();
  board->cols = engine->cols;
  board->rows = engine->rows;
  board->wrap = engine->wrap;
  board->borders = engine->borders;
  board->survival_min = engine->survival_min;
  board->survival_max = engine->survival_max;
  board->birth_count = engine->birth_count;
  board->rule = engine->rule;
  board->equilibrium = engine->equilibrium;
  board->speed = engine->speed;
  board->generation = engine->generation;
  board->outside_cells = engine->outside_cells;  // tiles are never written once shared
  board->cursor_x = engine->cursor_x;
  board->cursor_y = engine->cursor_y;
  std::copy(std::begin(engine->name), std::end(engine->name), std::begin(board->name));
  board->population_history = engine->population_history;
  board->history_count = engine->history_count;
  return board;
}

uint64_t board_bytes(const LifeEngine *board) {
  return uint64_t(board->outside_cells.slots().size()) * kBytesPerTile + 2 * board->grid.size();
}

std::string budget_message(uint64_t budget) {
  return "Stopped: the pattern outgrew the memory budget of " +
         std::to_string(std::max<uint64_t>(budget >> 20, 1)) + " MB.";
}

}  // namespace

uint64_t life_default_memory_budget() {
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page <= 0) return kMaxDefaultBudget;
  return std::min(uint64_t(pages) * uint64_t(page) / 4, kMaxDefaultBudget);
}

std::unique_ptr<LifeEngine> life_detach(const LifeEngine *engine) {
  auto board = board_of(engine);
  // Bytes of its own: a shared buffer also caches its count and packed rows, which each side
  // would fill in on its own thread.
  if (!engine->grid.empty()) {
    board->grid = CellBytes(std::vector<uint8_t>(engine->grid.begin(), engine->grid.end()));
  }
  board->selected.assign(board->grid.size(), 0);
  return board;
}

AdvanceResult life_advance_board(LifeEngine *board, uint64_t generations,
                                 const AdvanceControl &control) {
  const uint64_t budget =
      control.memory_budget ? control.memory_budget : life_default_memory_budget();
  const CellBytes grid = board->grid;
  const CellTiles outside = board->outside_cells;
  const uint64_t generation = board->generation;
  const int32_t equilibrium = board->equilibrium;
  auto undo = [&](AdvanceStatus status, std::string message) {
    board->grid = grid;
    board->outside_cells = outside;
    board->generation = generation;
    board->equilibrium = equilibrium;
    return AdvanceResult{status, std::move(message)};
  };
  for (uint64_t done = 0; done < generations;) {
    if (control.cancel && control.cancel->load(std::memory_order_relaxed)) {
      return undo(AdvanceStatus::kCancelled, "Stopped before the advance was done.");
    }
    step_board(board);
    ++done;
    if (board_bytes(board) > budget) {
      return undo(AdvanceStatus::kOverBudget, budget_message(budget));
    }
    if (control.progress && (done % kProgressEvery == 0 || done == generations)) {
      control.progress(done, generations);
    }
  }
  return {};
}

void life_adopt(LifeEngine *engine, LifeEngine *board) {
  if (engine->generation == 0) life_remember(engine);
  engine->population_history.put(size_t(engine->history_count - 1), life_population(engine));
  life_checkpoint(engine);
  engine->grid = std::move(board->grid);
  engine->outside_cells = std::move(board->outside_cells);
  engine->generation = board->generation;
  engine->equilibrium = board->equilibrium;
  if (board->step_plane) engine->step_plane = std::move(board->step_plane);
  append_history(engine, life_population(engine));
  // The pre-advance window now belongs to its undo entry alone: keep it at one bit per cell.
  engine->undo_stack[engine->undo_count - 1].grid.compact();
  board->grid = CellBytes{};
  board->selected = CellBytes{};
}

AdvanceResult life_advance(LifeEngine *engine, uint64_t generations,
                           const AdvanceControl &control) {
  if (generations == 0) return {};
  // On this thread the board may share the window and the step's working tiles.
  std::unique_ptr<LifeEngine> board = board_of(engine);
  board->grid = engine->grid;
  board->step_plane = engine->step_plane;
  AdvanceResult result = life_advance_board(board.get(), generations, control);
  if (!result.done()) return result;
  life_adopt(engine, board.get());
  return result;
}
