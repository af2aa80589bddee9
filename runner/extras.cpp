// The program's side of tessaloom-run-extras.so: the entry points main.cpp calls for canvas
// documents, pictures and identification, each loading the module the first time it has work,
// so that a run with none of that work loads neither json-glib nor cairo.
#include "extras.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

#include "canvas_import.h"
#include "document.h"
#include "storage_error.h"

namespace {

constexpr char kProgram[] = "tessaloom-run";
constexpr int kExitRefused = 1;

// The folder of the running program, empty when it cannot be told.
std::string program_folder() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return {};
  const std::string text(path, size_t(length));
  const size_t slash = text.rfind('/');
  return slash == std::string::npos ? std::string() : text.substr(0, slash);
}

// The module beside the program (a build folder), else in the folder it is installed into.
// Null with the reason in *message when neither loads.
const RunnerExtras *extras(std::string *message) {
  static const RunnerExtras *loaded = nullptr;
  static std::string failure;
  if (loaded) return loaded;
  if (failure.empty()) {
    for (const std::string &folder : {program_folder(), std::string(TESSALOOM_EXTRAS_DIR)}) {
      const std::string path = folder + "/" + kRunnerExtrasFile;
      if (folder.empty() || access(path.c_str(), F_OK) != 0) continue;
      void *module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!module) {
        failure = dlerror();
        break;
      }
      const auto entry =
          reinterpret_cast<const RunnerExtras *(*)()>(dlsym(module, kRunnerExtrasEntry));
      const RunnerExtras *table = entry ? entry() : nullptr;
      if (!table || table->version != kRunnerExtrasVersion ||
          table->engine_size != sizeof(LifeEngine)) {
        failure = path + " belongs to another build of " + kProgram;
        break;
      }
      loaded = table;
      return loaded;
    }
    if (failure.empty()) {
      failure = std::string(kRunnerExtrasFile) + " is neither beside " + kProgram + " nor in " +
                TESSALOOM_EXTRAS_DIR;
    }
  }
  *message = failure;
  return nullptr;
}

bool module_missing(const char *what, const std::string &reason, GError **error) {
  g_set_error(error, STORAGE_ERROR, STORAGE_ERROR_INVALID, "%s need %s: %s.", what,
              kRunnerExtrasFile, reason.c_str());
  return false;
}

bool taken_over(const ExtrasError &from, GError **error) {
  if (!from.domain.empty()) {
    g_set_error_literal(error, g_quark_from_string(from.domain.c_str()), from.code,
                        from.message.c_str());
  }
  return false;
}

}  // namespace

bool life_import_document(LifeEngine *target, const char *text, gsize length, GError **error) {
  std::string reason;
  const RunnerExtras *module = extras(&reason);
  if (!module) return module_missing("Canvas documents", reason, error);
  ExtrasError refusal;
  return module->import_document(target, text, length, &refusal) || taken_over(refusal, error);
}

bool life_write(const LifeEngine *engine, const char *path, GError **error) {
  std::string reason;
  const RunnerExtras *module = extras(&reason);
  if (!module) return module_missing("Canvas documents", reason, error);
  ExtrasError refusal;
  return module->write_document(engine, path, &refusal) || taken_over(refusal, error);
}

bool picture_run_animation(const LifeEngine *engine, const PictureRunOptions &options,
                           uint64_t step, const std::atomic<bool> *cancel, std::string *message) {
  if (!options.animation) return true;
  std::string reason;
  const RunnerExtras *module = extras(&reason);
  if (!module) {
    *message = std::string("pictures need ") + kRunnerExtrasFile + ": " + reason;
    return false;
  }
  return module->run_animation(engine, options, step, cancel, message);
}

bool picture_run_image(LifeEngine *engine, const std::shared_ptr<HashLife> &store,
                       HashLife::Node root, const PictureRunOptions &options,
                       std::string *message) {
  if (!options.image) return true;
  std::string reason;
  const RunnerExtras *module = extras(&reason);
  if (!module) {
    *message = std::string("pictures need ") + kRunnerExtrasFile + ": " + reason;
    return false;
  }
  return module->run_image(engine, store, root, options, message);
}

int identify_run(LifeEngine *engine, const std::shared_ptr<HashLife> &store, HashLife::Node root,
                 const IdentifyRunOptions &options, uint64_t memory_budget,
                 const std::atomic<bool> *cancel, bool *json_printed) {
  *json_printed = false;
  if (!options.identify && !options.census) return 0;
  std::string reason;
  const RunnerExtras *module = extras(&reason);
  if (!module) {
    fprintf(stderr, "%s: %s needs %s: %s\n", kProgram, options.census ? "--census" : "--identify",
            kRunnerExtrasFile, reason.c_str());
    return kExitRefused;
  }
  return module->identify(engine, store, root, options, memory_budget, cancel, json_printed);
}
