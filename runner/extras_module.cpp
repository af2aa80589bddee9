// The module tessaloom-run-extras.so: the table of its entry points. Everything else in it is
// hidden, so that its copies of the engine and storage never stand in for the program's.
#include "canvas_import.h"
#include "document.h"
#include "extras.h"

extern "C" __attribute__((visibility("default"))) const RunnerExtras *tessaloom_run_extras() {
  static const RunnerExtras table = {
      kRunnerExtrasVersion,  sizeof(LifeEngine), life_import_document, life_write,
      picture_run_animation, picture_run_image,  identify_run,
  };
  return &table;
}
