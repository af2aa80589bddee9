// Tessaloom: a desktop laboratory for Life-like cellular automata.
#include "tour.h"
#include "window.h"

int main(int argc, char **argv) {
  tour_install();
  return app_main(argc, argv);
}
