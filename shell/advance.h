// Advancing by more than one generation: the step size, advances that run on a worker thread
// with their progress and Cancel in the status area, and the "Jump to Generation" dialog.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>

inline constexpr int kMaxStepShift = 40;  // steps of 1 to 2^40 generations
inline constexpr int kMinStepBase = 2;
inline constexpr int kMaxStepBase = 10;
inline constexpr char kJumpTitle[] = "Jump to Generation";
inline constexpr char kJumpError[] = "Enter a generation after the current one.";

// What asked for an advance, which decides its message when it is done.
enum class AdvanceKind { kTick, kStep, kJump };

// "Step 1" .. "Step 512", then "Step 2^10" .. "Step 2^40" in the current base (base 10: "Step
// 100", then "Step 10^3"). Owned by the caller.
char *step_text(int shift);
// The largest exponent of a base whose step stays within 2^40 generations.
int max_step_shift(int base);
// The step size becomes base^shift generations (shift kept within 0..max_step_shift), shown by
// its control.
void set_step_shift(int shift);
// The step's base becomes `base` (kept within 2..10); the exponent stays, within its new range.
void set_step_base(int base);
// The step control of the transport row: its label over a scale of the powers of two.
GtkWidget *build_step_control();
// The status area's progress bar and its Cancel button, hidden until an advance runs long.
GtkWidget *build_progress_area();

// The generations of one step; 0, with playback paused and the bound's message on the status
// line, when that step would pass kMaxGeneration.
uint64_t step_generations();
// Advances by the given generations on a worker thread from the canvas as it is now; the
// result becomes one undo entry when it comes, unless the canvas has changed meanwhile. False
// when an advance is already running or there is nothing to do.
bool advance_start(uint64_t generations, AdvanceKind kind);
// Advances by the given generations on the main thread, as one undo entry with its message,
// save and refresh, when the latest advance of as many generations was quick enough that the
// window would hardly wait; false, doing nothing, when it should go to a worker (advance_start).
bool advance_here(uint64_t generations, AdvanceKind kind);
// What the main thread spent on the latest worker's result taken into the canvas, for the
// benchmarks: the adoption itself, then its save, message and refresh.
struct AdoptCosts {
  gint64 adopt_us = 0;
  gint64 show_us = 0;
  uint64_t nodes = 0;  // of the canvas's store afterwards
};
extern AdoptCosts adopt_costs;

// Whether an advance (of any kind) or a jump is running.
bool advance_busy();
bool jump_busy();
// Stops the running advance and drops its result; nothing when none runs.
void advance_cancel();
// The memory an advance may take, in bytes; 0 (the start) leaves it to the engine's default.
void set_advance_budget(uint64_t bytes);
// The canvas's one memory budget in bytes: the one set, else the engine's default.
uint64_t advance_budget();
// Stops every worker and waits for it: the window is closing.
void advance_shutdown();

// A whole number above `current` and at most kMaxGeneration, digits optionally grouped by commas,
// spaces or underscores: true with *target set, false otherwise.
bool parse_generation(const char *text, uint64_t current, uint64_t *target);
// The "jump" command: the dialog, then the jump on a worker thread.
void jump_dialog();
