// One writer thread at a time for the recovery copy; everything else stays on the main thread.
#include "background_save.h"

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "advance.h"
#include "canvas_store.h"
#include "document.h"
#include "hashlife.h"
#include "local_storage.h"
#include "playback.h"

namespace {

// The save in flight and its thread. The thread only touches the save and `done`.
struct Writer {
  std::unique_ptr<BackgroundSave> save;
  SaveFinished finished;
  std::thread thread;
  std::atomic<bool> done{false};

  // The process may end with a save still being written (a test that never closes the
  // window); it still completes, and a joinable thread must not be left behind.
  ~Writer() {
    if (thread.joinable()) thread.join();
  }
};
Writer writer;

void write_in_background(BackgroundSave *save) {
  const gint64 start = g_get_monotonic_time();
  g_autoptr(GError) error = nullptr;
  // Without a document only the session changed, and the recovery file is already current.
  save->written =
      !save->document || life_write(save->document.get(), save->recovery_path.c_str(), &error);
  if (!save->written) {
    save->message = error->message;
  } else if (save->session) {
    g_autofree char *text = session_text(save->session->saved.c_str(), save->session->file.c_str());
    save->session_written =
        write_file_durably(save->session->path.c_str(), text, strlen(text), nullptr, nullptr);
  }
  // The copy goes here, off the main thread; its tiles are shared with the engine, whose
  // reference counts are atomic.
  save->document.reset();
  save->write_us = g_get_monotonic_time() - start;
  writer.done.store(true, std::memory_order_release);
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer) -> gboolean {
        background_save_poll();
        return G_SOURCE_REMOVE;
      },
      nullptr, nullptr);
}

void finish() {
  writer.thread.join();
  std::unique_ptr<BackgroundSave> save = std::move(writer.save);
  SaveFinished finished = std::move(writer.finished);
  writer.done.store(false);
  if (finished) finished(*save);
}

}  // namespace

namespace {

// The stores of the copies handed to writers, with the bytes each took: a copy counts until its
// writer drops it, which expires its store.
struct WriterCopy {
  std::weak_ptr<HashLife> store;
  uint64_t bytes = 0;
};
std::vector<WriterCopy> writer_copies;

}  // namespace

uint64_t writer_copy_bytes() {
  std::erase_if(writer_copies, [](const WriterCopy &copy) { return copy.store.expired(); });
  uint64_t bytes = 0;
  for (const WriterCopy &copy : writer_copies)
    bytes += copy.bytes;
  return bytes;
}

std::unique_ptr<LifeEngine> document_copy(LifeEngine &e) {
  // Room first: the copy takes at most the nodes of the store it comes from, so it is counted
  // node by node only when the store holds more than half of what the budget leaves.
  if (e.hashlife && (e.plane || e.generation_zero.plane)) {
    const uint64_t budget = advance_budget(), reserved = writer_copy_bytes();
    store_set_budget(&e, budget);
    if (reserved + 2 * e.hashlife->used_bytes() > budget) {
      const std::string note = store_fit_budget(&e, reserved + store_copy_bytes(&e));
      if (!note.empty()) set_status(note.c_str());
    }
  }
  auto copy = std::make_unique<LifeEngine>();
  copy->cols = e.cols;
  copy->rows = e.rows;
  copy->wrap = e.wrap;
  copy->borders = e.borders;
  copy->survival_min = e.survival_min;
  copy->survival_max = e.survival_max;
  copy->birth_count = e.birth_count;
  copy->rule = e.rule;
  copy->equilibrium = e.equilibrium;
  copy->speed = e.speed;
  copy->generation = e.generation;
  copy->cursor_x = e.cursor_x;
  copy->cursor_y = e.cursor_y;
  std::copy(std::begin(e.name), std::end(e.name), std::begin(copy->name));
  copy->notes = e.notes;
  // Cells and generation zero in buffers and a store of the copy's own, which the writer thread
  // then owns.
  store_detach(&e, copy.get(), true);
  copy->population_history = e.population_history;
  copy->history_count = e.history_count;
  // Generation zero's plane, when it is not the cells', went to a store of its own.
  for (const std::shared_ptr<const PlaneRoot> *plane :
       {&copy->plane, &copy->generation_zero.plane}) {
    if (*plane &&
        (plane == &copy->plane || !copy->plane || (*plane)->store != copy->plane->store)) {
      writer_copies.push_back({(*plane)->store, (*plane)->store->used_bytes()});
    }
  }
  return copy;
}

void background_save_start(std::unique_ptr<BackgroundSave> save, SaveFinished finished) {
  save->has_document = save->document != nullptr;
  if (writer.save) background_save_wait();  // callers check first; one writer at a time
  writer.save = std::move(save);
  writer.finished = std::move(finished);
  writer.done.store(false);
  writer.thread = std::thread(write_in_background, writer.save.get());
}

bool background_save_busy() {
  return writer.save != nullptr;
}

bool background_save_poll() {
  if (!writer.save) return true;
  if (!writer.done.load(std::memory_order_acquire)) return false;
  finish();
  return true;
}

void background_save_wait() {
  if (writer.save) finish();
}
