// Shared set-up of the library window tests: the real window, with the storage start-up run
// again on fresh temporary folders before each test.
#pragma once

#include <sys/resource.h>

#include <csignal>
#include <string>

#include "gui_harness.h"
#include "persist.h"
#include "storage_test_util.h"

namespace library {

// A private data directory and library folder under one temporary folder.
struct Folders {
  TempDir root;
  StorageFolders folders{root.file("data"), root.file("library")};
  std::string data(const char *name) const { return folders.data_dir + "/" + name; }
  std::string library(const char *name) const { return folders.library_dir + "/" + name; }
};

// Back to the default board, then the storage start-up on these folders, as a fresh start of
// the program finds them.
inline void restart_on(const StorageFolders &folders) {
  app.recovery_path.reset();  // the files stay as the test left them
  pause_life();
  life_destroy(&app.e);
  life_init(&app.e);
  draw_default_board(&app.e);
  end_placement();
  app.canvas_file.reset();
  app.saved_json.reset();
  app.theme = 0;
  app.tour_seen = 0;
  storage_start(folders);
  update();
}

inline void write_text(const std::string &path, const std::string &text) {
  ASSERT_TRUE(g_file_set_contents(path.c_str(), text.data(), gssize(text.size()), nullptr)) << path;
}

// While alive, no file of this process may grow past `bytes`: writes beyond fail with EFBIG,
// as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    old_handler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit saved_{};
  void (*old_handler_)(int) = nullptr;
};

// Each test gets its own folders; the storage start-up has run on them.
class LibraryTest : public gui::WindowTest {
 protected:
  void SetUp() override {
    gui::WindowTest::SetUp();
    folders_ = std::make_unique<Folders>();
    restart_on(folders_->folders);
  }
  void TearDown() override {
    gui::WindowTest::TearDown();
    app.recovery_path.reset();  // later writes of this process go nowhere
  }
  Folders &f() { return *folders_; }
  std::unique_ptr<Folders> folders_;
};

}  // namespace library
