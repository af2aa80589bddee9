// Canvas and pattern names.
#include "names.h"

#include <glib.h>

#include <cstring>

// Steps over whole, valid characters while they still fit in kNameCapacity - 1 bytes, then copies
// that prefix in one go and terminates it.
void copy_name(char dest[kNameCapacity], const char *src) {
  const size_t limit = kNameCapacity - 1;
  const char *end = src;
  while (*end) {
    const gunichar c = g_utf8_get_char_validated(end, -1);
    if (c == gunichar(-1) || c == gunichar(-2)) break;
    const char *next = g_utf8_next_char(end);
    if (size_t(next - src) > limit) break;
    end = next;
  }
  const size_t length = size_t(end - src);
  memcpy(dest, src, length);
  dest[length] = '\0';
}
