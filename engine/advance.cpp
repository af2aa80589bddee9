// Advancing by many generations at once, on the engine or on a detached board. Which store
// advances, and how, is the store face's business (canvas_store.h).
#include <unistd.h>

#include <algorithm>

#include "canvas_store.h"
#include "engine.h"
#include "history_log.h"
#include "store_kinds.h"

namespace {

constexpr uint64_t kMaxDefaultBudget = uint64_t{4} << 30;
// However full the canvas, a worker may take this share of the budget.
constexpr uint64_t kWorkerFloor = 16;

// The board's settings and history, without its cells.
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
  board->cursor_x = engine->cursor_x;
  board->cursor_y = engine->cursor_y;
  std::copy(std::begin(engine->name), std::end(engine->name), std::begin(board->name));
  board->population_history = engine->population_history;
  board->history_count = engine->history_count;
  return board;
}

}  // namespace

uint64_t life_default_memory_budget() {
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page <= 0) return kMaxDefaultBudget;
  return std::min(uint64_t(pages) * uint64_t(page) / 4, kMaxDefaultBudget);
}

std::string life_budget_message(uint64_t budget) {
  return store_budget_message(budget);
}

std::unique_ptr<LifeEngine> life_detach(const LifeEngine *engine) {
  auto board = board_of(engine);
  store_detach(engine, board.get(), false);
  board->selected.assign(board->grid.size(), 0);
  return board;
}

AdvanceResult life_advance_board(LifeEngine *board, uint64_t generations,
                                 const AdvanceControl &control) {
  if (!life_within_generation_bound(board->generation, generations)) {
    return {AdvanceStatus::kPastGenerationBound, kMessageGenerationBound};
  }
  return store_advance(board, generations, control);
}

namespace {

// life_adopt's work; join as store_adopt takes it.
std::string adopt(LifeEngine *engine, LifeEngine *board, bool join) {
  if (engine->generation == 0) life_remember(engine);
  record_current_population(engine);
  life_checkpoint(engine);
  store_adopt(engine, board, join);
  engine->generation = board->generation;
  engine->equilibrium = board->equilibrium;
  append_history(engine, life_population(engine));
  // The pre-advance window now belongs to its undo entry alone: keep it at one bit per cell.
  if (engine->undo_count > 0) engine->undo_stack[engine->undo_count - 1].grid.compact();
  board->grid = CellBytes{};
  board->selected = CellBytes{};
  return store_fit_budget(engine);
}

}  // namespace

std::string life_adopt(LifeEngine *engine, LifeEngine *board) {
  return adopt(engine, board, true);
}

AdvanceResult life_advance(LifeEngine *engine, uint64_t generations,
                           const AdvanceControl &control) {
  if (generations == 0) return {};
  // On this thread the board may share the window and the step's working tiles.
  std::unique_ptr<LifeEngine> board = board_of(engine);
  store_lend(engine, board.get());
  AdvanceResult result = life_advance_board(board.get(), generations, control);
  if (!result.done()) {
    store_take_back(engine, board.get());
    return result;
  }
  // The board advanced in the record's own store, lent to it.
  result.message = adopt(engine, board.get(), false);
  return result;
}

uint64_t life_worker_budget(LifeEngine *engine, uint64_t budget, uint64_t reserved,
                            std::string *note) {
  if (!budget) budget = life_default_memory_budget();
  store_set_budget(engine, budget);
  // The worker is left at least half of the budget: the record's store gives way first, as far
  // as dropping its nodes frees them. Its blocks count whole for the worker, as they stay
  // resident while any node in them lives.
  const uint64_t half = budget / 2;
  if (engine->hashlife && engine->hashlife->used_bytes() + reserved > half) {
    std::string dropped = store_fit_budget(engine, reserved + (budget - half));
    if (note && !dropped.empty()) *note = std::move(dropped);
  }
  const uint64_t used = (engine->hashlife ? engine->hashlife->bytes() : 0) + reserved;
  // A canvas that alone fills the budget still lets the worker try within a little of it.
  return std::max({budget > used ? budget - used : 0, budget / kWorkerFloor, uint64_t{1}});
}

void life_ready_to_adopt(LifeEngine *board) {
  store_ready_to_adopt(board);
}
