// Snapshots, the undo and redo stacks, generation zero and the ways back in time.
#include <algorithm>
#include <utility>

#include "canvas_store.h"
#include "engine.h"
#include "history_log.h"

namespace {

// The generation-zero cells a snapshot keeps: the saved ones once the board has moved on,
// otherwise the current board is itself generation zero.
bool uses_saved_generation_zero(const LifeEngine *engine) {
  return engine->generation != 0 && !engine->generation_zero.grid.empty();
}

// The shared log ends with the history's entries before the current one: nothing but the
// engine's own steps has written the history since the log was last brought up to date.
bool history_log_current(const LifeEngine *engine) {
  // The version catches entries rewritten in place and the count catches a history cut short or
  // restarted; either mismatch makes the log unusable.
  return engine->history_log &&
         engine->history_log_version == engine->population_history.version() &&
         engine->history_log_count == engine->history_count;
}

// The engine's history before its current generation as a run of the shared log, which is
// copied afresh when something other than the engine's own steps has written the history.
PopulationRecord record_history(const LifeEngine *engine, size_t earlier, uint64_t last) {
  const PopulationHistory &history = engine->population_history;
  if (!history_log_current(engine)) {
    // A new vector replaces the pointer instead of the old one being rewritten, because earlier
    // snapshots may still share the old log.
    auto log = std::make_shared<std::vector<HistoryPoint>>(earlier);
    for (size_t i = 0; i < earlier; ++i)
      (*log)[i] = {history[i], history.generation(i)};
    engine->history_log = std::move(log);
    engine->history_log_version = history.version();
    engine->history_log_count = engine->history_count;
  }
  const std::vector<HistoryPoint> &log = *engine->history_log;
  // The record is the last `earlier` points of the log, which can be longer than the history once
  // old entries are dropped: with 12 points logged and 9 wanted, it starts at index 3. Later
  // appends only add behind that run.
  return {engine->history_log, log.size() - earlier, earlier, last, engine->generation};
}

}  // namespace

void restart_history(LifeEngine *engine) {
  engine->history_count = 1;
  engine->population_history.put(0, life_population(engine), engine->generation);
}

void record_current_population(LifeEngine *engine) {
  // Needs a history_count of at least 1, since the current entry is the last one. The log stays
  // valid because it never includes that entry.
  engine->population_history.put(size_t(engine->history_count - 1), life_population(engine),
                                 engine->generation);
}

void append_history(LifeEngine *engine, uint64_t population) {
  PopulationHistory &history = engine->population_history;
  const int32_t count = engine->history_count;
  constexpr size_t kLogLimit = 4 * kHistoryCapacity;  // older logs live on in the entries
  // The entry that is current until now joins the log before the new one is written. If the log is
  // stale or full it is dropped instead, and record_history copies a fresh one when a snapshot
  // next needs it.
  if (history_log_current(engine) && engine->history_log->size() < kLogLimit) {
    const size_t current = size_t(count - 1);
    engine->history_log->push_back({std::as_const(history)[current], history.generation(current)});
  } else {
    engine->history_log.reset();
  }
  // At capacity the oldest entry makes room and the count stays put; below it, the new entry goes
  // at index count and the count grows.
  if (count == kHistoryCapacity) {
    history.drop_oldest();
    history.put(kHistoryCapacity - 1, population, engine->generation);
  } else {
    history.put(size_t(count), population, engine->generation);
    ++engine->history_count;
  }
  engine->history_log_count = engine->history_count;
}

EngineSnapshot life_snapshot(const LifeEngine *engine) {
  EngineSnapshot snapshot;
  bool saved_zero = uses_saved_generation_zero(engine);
  store_snapshot(engine, saved_zero, &snapshot);
  snapshot.generation = engine->generation;
  snapshot.cols = engine->cols;
  snapshot.rows = engine->rows;
  snapshot.borders = engine->borders;
  snapshot.survival_min = engine->survival_min;
  snapshot.survival_max = engine->survival_max;
  snapshot.birth_count = engine->birth_count;
  snapshot.rule = engine->rule;
  // Counts at least the current generation, so count - 1 cannot go negative; with no history the
  // record has zero earlier points.
  int32_t count = std::max(engine->history_count, 1);
  snapshot.population_history = record_history(engine, size_t(count - 1), life_population(engine));
  snapshot.history_count = count;
  return snapshot;
}

void life_free_snapshot(EngineSnapshot *snapshot) {
  *snapshot = EngineSnapshot{};
}

// Once full, index 0 is the oldest entry. At a depth of 3, pushing d onto a, b, c gives d, b, c,
// which rotates to b, c, d with the count unchanged.
void life_push(SnapshotStack *stack, int32_t *count, EngineSnapshot snapshot) {
  if (*count == kUndoDepth) {
    // Overwriting the oldest entry frees it; the ring then starts one entry later.
    (*stack)[0] = std::move(snapshot);
    stack->rotate();
    return;
  }
  (*stack)[*count] = std::move(snapshot);
  ++*count;
}

// Call this before changing the board, as it saves the present state. The redo entries go because
// they would follow from a state the change abandons.
void life_checkpoint(LifeEngine *engine) {
  for (int i = 0; i < engine->redo_count; ++i)
    life_free_snapshot(&engine->redo_stack[i]);
  engine->redo_count = 0;
  life_push(&engine->undo_stack, &engine->undo_count, life_snapshot(engine));
}

void life_remember(LifeEngine *engine) {
  // Only at generation 0 does the history start over; later, the kept board is replaced and the
  // history stays.
  if (engine->generation == 0) restart_history(engine);
  life_free_snapshot(&engine->generation_zero);
  store_keep(engine, &engine->generation_zero);
}

void life_restore(LifeEngine *engine, EngineSnapshot snapshot) {
  life_map_free(&engine->outside_selected);
  engine->far_selected.clear();
  life_free_snapshot(&engine->generation_zero);
  store_restore(engine, &snapshot);
  engine->cols = snapshot.cols;
  engine->rows = snapshot.rows;
  engine->borders = snapshot.borders;
  engine->survival_min = snapshot.survival_min;
  engine->survival_max = snapshot.survival_max;
  engine->birth_count = snapshot.birth_count;
  engine->rule = snapshot.rule;
  engine->generation = snapshot.generation;
  // Must follow store_restore, so that the cleared selection has one entry for each cell of the
  // grid now in place.
  engine->selected.assign(engine->grid.size(), 0);

  int32_t count = std::clamp(snapshot.history_count, 1, kHistoryCapacity);
  PopulationHistory &history = engine->population_history;
  std::fill(history.begin(), history.end(), 0);
  const PopulationRecord &record = snapshot.population_history;
  // Guards against a record shorter than its stated count; entries past it keep the zeros just
  // filled in.
  const size_t kept = std::min<size_t>(size_t(count), record.size());
  for (size_t i = 0; i < kept; ++i) {
    history[i] = record[i];
    history.set_generation(i, record.generation(i));
  }
  engine->history_count = count;
  // Rewrites the last entry from the restored board, so it agrees with the cells whatever the
  // record held.
  record_current_population(engine);

  engine->equilibrium = 0;
}

void life_undo(LifeEngine *engine) {
  if (engine->undo_count == 0) return;
  // The present board is pushed directly, not through life_checkpoint, which would empty the redo
  // stack. It must be saved before life_restore overwrites it.
  life_push(&engine->redo_stack, &engine->redo_count, life_snapshot(engine));
  --engine->undo_count;
  life_restore(engine, std::move(engine->undo_stack[engine->undo_count]));
}

void life_redo(LifeEngine *engine) {
  if (engine->redo_count == 0) return;
  life_push(&engine->undo_stack, &engine->undo_count, life_snapshot(engine));
  --engine->redo_count;
  life_restore(engine, std::move(engine->redo_stack[engine->redo_count]));
}

void life_back(LifeEngine *engine) {
  if (engine->generation == 0) return;
  // Finds the newest entry of an earlier generation. At generation 12 with entries at 0, 5, 12,
  // 12, it stops at index 1, frees the two at 12 and undoes to 5. With no earlier entry, nothing
  // changes.
  int found = engine->undo_count - 1;
  while (found >= 0 && engine->undo_stack[found].generation >= engine->generation)
    --found;
  if (found < 0) return;
  for (int i = found + 1; i < engine->undo_count; ++i) {
    life_free_snapshot(&engine->undo_stack[i]);
  }
  engine->undo_count = found + 1;
  life_undo(engine);
}

void life_restart(LifeEngine *engine) {
  if (engine->generation_zero.grid.empty()) return;
  // Saved while the generation is still the old one, so undo can return here. The generation is
  // reset before restart_history, which stamps it on the first entry.
  life_checkpoint(engine);
  store_restart(engine);
  engine->generation = 0;
  engine->equilibrium = 0;
  restart_history(engine);
}
