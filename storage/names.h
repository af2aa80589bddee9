// Canvas and pattern names: bounded copies that stay valid UTF-8.
#pragma once

#include "engine.h"

// Copies src into dest, keeping at most kNameCapacity - 1 bytes and cutting only between
// characters, so a long name never ends in half a character. Copying stops before the first
// invalid UTF-8 sequence. dest is always NUL-terminated.
void copy_name(char dest[kNameCapacity], const char *src);
