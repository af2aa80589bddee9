// The module tessaloom-run-extras.so: the table of its entry points. Everything else in it is
// hidden, so that its copies of the engine, storage and GLib never stand in for the program's.
#include "canvas_import.h"
#include "document.h"
#include "extras.h"

namespace {

bool handed_back(GError *error, ExtrasError *out) {
  if (error) {
    out->domain = g_quark_to_string(error->domain);
    out->code = error->code;
    out->message = error->message;
    g_error_free(error);
  }
  return false;
}

bool import_document(LifeEngine *target, const char *text, size_t length, ExtrasError *out) {
  GError *error = nullptr;
  return life_import_document(target, text, length, &error) || handed_back(error, out);
}

bool write_document(const LifeEngine *engine, const char *path, ExtrasError *out) {
  GError *error = nullptr;
  return life_write(engine, path, &error) || handed_back(error, out);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const RunnerExtras *tessaloom_run_extras() {
  static const RunnerExtras table = {
      kRunnerExtrasVersion,  sizeof(LifeEngine), import_document, write_document,
      picture_run_animation, picture_run_image,  identify_run,
  };
  return &table;
}
