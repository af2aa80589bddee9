// Helpers shared by the storage tests: engines that clean up, documents parsed back, and a
// temporary folder.
#pragma once

#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <json-glib/json-glib.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "document.h"
#include "engine.h"

// An initialised engine on the heap (the record is large), destroyed with the test.
struct TestEngine {
  std::unique_ptr<LifeEngine> engine = std::make_unique<LifeEngine>();
  TestEngine() { life_init(engine.get()); }
  ~TestEngine() { life_destroy(engine.get()); }
  LifeEngine *operator->() { return engine.get(); }
  LifeEngine *get() { return engine.get(); }
};

inline std::string document_of(const LifeEngine *engine) {
  g_autofree char *text = life_json(engine);
  return text;
}

// A folder under the system temporary folder, removed with everything in it.
struct TempDir {
  std::string path;
  TempDir() {
    g_autofree char *made = g_dir_make_tmp("storage-test-XXXXXX", nullptr);
    path = made;
  }
  ~TempDir() { remove_tree(path); }
  std::string file(const char *name) const { return path + "/" + name; }
  // The names in the folder, sorted.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    if (GDir *d = g_dir_open(path.c_str(), 0, nullptr)) {
      while (const char *name = g_dir_read_name(d))
        names.push_back(name);
      g_dir_close(d);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  static void remove_tree(const std::string &dir) {
    if (GDir *d = g_dir_open(dir.c_str(), 0, nullptr)) {
      while (const char *name = g_dir_read_name(d)) {
        const std::string child = dir + "/" + name;
        if (g_file_test(child.c_str(), G_FILE_TEST_IS_DIR)) {
          remove_tree(child);
        } else {
          g_unlink(child.c_str());
        }
      }
      g_dir_close(d);
    }
    g_rmdir(dir.c_str());
  }
};

inline std::string read_file(const std::string &path) {
  g_autofree char *contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr)) return "<missing>";
  return std::string(contents, length);
}
