// What tessaloom-run loads only when a run asks for it: canvas documents (json-glib), pictures
// (cairo and giflib) and identification. They live in the module tessaloom-run-extras.so, which
// holds its own copy of the engine and storage, built with the program from the same sources;
// the runner hands it its engine. Runs that need none of them start without those libraries.
// Nothing but the engine's and the standard library's types crosses between the two.
#pragma once

#include <glib.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine.h"
#include "hashlife.h"
#include "identify_run.h"
#include "pictures_run.h"

inline constexpr int kRunnerExtrasVersion = 2;
inline constexpr char kRunnerExtrasFile[] = "tessaloom-run-extras.so";
inline constexpr char kRunnerExtrasEntry[] = "tessaloom_run_extras";

// A refusal handed back across the module's edge as plain text: the program may hold its own
// copy of GLib, so no GLib object (a GError, a quark) passes between the two.
struct ExtrasError {
  std::string domain;  // the quark's text
  int code = 0;
  std::string message;
};

// The module's entry points, each the function of the same name in storage or the runner.
struct RunnerExtras {
  int version;         // kRunnerExtrasVersion of the module's build
  size_t engine_size;  // sizeof(LifeEngine) there: a module of another build is refused
  bool (*import_document)(LifeEngine *target, const char *text, size_t length, ExtrasError *error);
  bool (*write_document)(const LifeEngine *engine, const char *path, ExtrasError *error);
  bool (*run_animation)(const LifeEngine *engine, const PictureRunOptions &options, uint64_t step,
                        const std::atomic<bool> *cancel, std::string *message);
  bool (*run_image)(LifeEngine *engine, const std::shared_ptr<HashLife> &store, HashLife::Node root,
                    const PictureRunOptions &options, std::string *message);
  int (*identify)(LifeEngine *engine, const std::shared_ptr<HashLife> &store, HashLife::Node root,
                  const IdentifyRunOptions &options, uint64_t memory_budget,
                  const std::atomic<bool> *cancel, bool *json_printed);
};

// The module's one exported function: its table, which lives as long as the process.
extern "C" const RunnerExtras *tessaloom_run_extras();
