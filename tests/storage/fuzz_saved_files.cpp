// Fuzz target for the small files read at start-up and on a click: the session, the
// preferences and saved patterns. Any content is read or refused without a crash, a refused
// file changes nothing, and what is accepted keeps its stated limits.
#include <glib.h>
#include <glib/gstdio.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "local_storage.h"
#include "saved_patterns.h"

static const std::string &input_path() {
  static const std::string path = [] {
    g_autofree char *dir = g_dir_make_tmp("fuzz-saved-XXXXXX", nullptr);
    return std::string(dir) + "/input.json";
  }();
  return path;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string &path = input_path();
  if (!g_file_set_contents(path.c_str(), reinterpret_cast<const char *>(data), gssize(size),
                           nullptr)) {
    abort();
  }
  const bool has_nul = memchr(data, '\0', size) != nullptr;

  SessionContents session;
  session.file = "kept";
  if (read_session(path.c_str(), &session)) {
    if (has_nul) abort();  // the text is refused whole, never read up to the NUL
  } else if (session.file != "kept") {
    abort();
  }

  int theme = 7, tour_seen = 7;
  if (!read_preferences(path.c_str(), &theme, &tour_seen) && (theme != 7 || tour_seen != 7)) {
    abort();
  }
  if (theme != 7 && (theme < 0 || theme > 2)) abort();
  if (tour_seen != 7 && tour_seen != 0 && tour_seen != 1) abort();

  SavedPattern pattern;
  if (read_saved_pattern(path.c_str(), &pattern)) {
    if (pattern.row_count < 1 || pattern.row_count > kMaxPatternSide) abort();
    for (int r = 0; r < pattern.row_count; r++) {
      const size_t width = strlen(pattern.rows[r]);
      if (width < 1 || width > size_t(kMaxPatternSide)) abort();
      if (strspn(pattern.rows[r], "O.") != width) abort();
    }
    if (pattern.rows[pattern.row_count] != nullptr) abort();
  }
  PatternRows rows;
  int count = 0;
  if (read_pattern_rows(path.c_str(), &rows, &count)) {
    if (count < 1 || count > kMaxPatternSide || rows[count] != nullptr) abort();
  }

  // The unsaved-changes test with the input as either side.
  if (!has_nul) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    if (!documents_differ(text.c_str(), nullptr)) abort();
    documents_differ(text.c_str(), text.c_str());
    documents_differ("{}", text.c_str());
  }
  return 0;
}
