// One worker thread at a time for the saves the user waits for.
#include "file_job.h"

#include <gtk/gtk.h>

#include <atomic>
#include <memory>
#include <thread>

#include "persist.h"

namespace {

struct Job {
  std::function<void()> work;
  std::function<void()> finished;
  std::unique_ptr<BusyCursor> busy;
  std::thread thread;
  std::atomic<bool> done{false};
  // The process may end with a job still running (a test that never waits); its file is still
  // written whole, and a joinable thread must not be left behind.
  ~Job() {
    if (thread.joinable()) thread.join();
  }
};

std::unique_ptr<Job> job;
bool holding = false;  // a drawn wait is running: it finishes the job itself, outside its hold

void finish() {
  std::unique_ptr<Job> ended = std::move(job);
  ended->thread.join();
  ended->busy.reset();  // gone before a failure is shown
  if (ended->finished) ended->finished();
}

gboolean finish_when_done(gpointer) {
  if (job && !holding && job->done.load(std::memory_order_acquire)) finish();
  return G_SOURCE_REMOVE;
}

}  // namespace

void file_job_start(std::function<void()> work, std::function<void()> finished) {
  file_job_wait();
  job = std::make_unique<Job>();
  job->work = std::move(work);
  job->finished = std::move(finished);
  job->busy = std::make_unique<BusyCursor>();
  Job *running = job.get();
  job->thread = std::thread([running] {
    running->work();
    running->done.store(true, std::memory_order_release);
    g_idle_add_full(G_PRIORITY_DEFAULT, finish_when_done, nullptr, nullptr);
  });
}

bool file_job_busy() {
  return job != nullptr;
}

void file_job_wait() {
  if (job) finish();
}

void file_job_wait_drawn() {
  if (!job || holding) {
    file_job_wait();
    return;
  }
  // A grab by a widget that takes nothing: pointer and key events of every window go to it,
  // and close requests are ignored, while drawing and timers go on.
  GtkWidget *guard = gtk_invisible_new();
  gtk_grab_add(guard);
  holding = true;
  while (!job->done.load(std::memory_order_acquire))
    g_main_context_iteration(nullptr, TRUE);
  holding = false;
  gtk_grab_remove(guard);
  gtk_widget_destroy(guard);
  finish();
}
