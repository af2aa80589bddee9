// Tessaloom: a desktop laboratory for Life-like cellular automata.
#include "selftest.h"
#include "tour.h"
#include "window.h"

int main(int argc, char **argv) {
  tour_install();
  if (smoke_test_requested(argc, argv)) return smoke_main(argc, argv);
  return app_main(argc, argv);
}
