// Tessaloom: a desktop laboratory for Life-like cellular automata.
#include "window.h"

int main(int argc, char **argv) {
  return app_main(argc, argv);
}
