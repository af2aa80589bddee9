// libFuzzer target for the clipboard paste reader: any text must be refused or give rows within
// the reader's limits, never crash or leak.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "clipboard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  // Clipboard text is a C string; half the inputs get the prefix so the JSON side is reached.
  if (size > 0 && (data[0] & 1)) text = kPastePrefix + text.substr(1);
  int count = -1;
  PatternRows rows = parse_paste(text.c_str(), &count);
  if (!rows) {
    if (count != -1) std::abort();
    return 0;
  }
  if (count < 1 || count > kMaxPasteRows || rows[count] != nullptr) std::abort();
  for (int r = 0; r < count; ++r) {
    size_t length = std::strlen(rows[r]);
    if (length > static_cast<size_t>(kMaxPasteRowLength)) std::abort();
    if (std::strspn(rows[r], "O.") != length) std::abort();
  }
  std::string again = copy_text(rows.get(), count);
  int count_again = 0;
  PatternRows back = parse_paste(again.c_str(), &count_again);
  if (!back || count_again != count) std::abort();
  for (int r = 0; r < count; ++r) {
    if (std::strcmp(rows[r], back[r]) != 0) std::abort();
  }
  return 0;
}
