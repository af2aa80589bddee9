// Reading a canvas document or pattern file from a path, as Import reads one.
#include "canvas_import.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "local_storage.h"
#include "macrocell.h"
#include "pattern_formats.h"
#include "storage_error.h"

static bool refused(GError **error, int code, const char *message) {
  g_set_error_literal(error, STORAGE_ERROR, code, message);
  return false;
}

// A canvas document by its content; a text no pattern reader recognises in a ".json" file is
// read as a document too, so that it is refused with the JSON parser's message.
static bool is_document(const char *path, std::string_view text) {
  const PatternFormat format = pattern_detect(text);
  if (format == PatternFormat::kDocument) return true;
  static constexpr char kJson[] = ".json";  // in any case
  const size_t length = strlen(path), suffix = sizeof kJson - 1;
  return format == PatternFormat::kPlaintext && length > suffix &&
         g_ascii_strcasecmp(path + length - suffix, kJson) == 0;
}

// An RLE, Life, plaintext or macrocell pattern as a new canvas named by the pattern or the file.
// Macrocell cells go to the canvas without the cell limit of the others.
static bool import_pattern(LifeEngine *target, const char *path, std::string_view text,
                           GError **error) {
  if (pattern_detect(text) == PatternFormat::kMacrocell) {
    return life_load_macrocell(target, text, pattern_name_from_path(path).c_str(), error);
  }
  return life_load_pattern_text(target, text, pattern_name_from_path(path).c_str(), error);
}

bool life_import_file(LifeEngine *target, const char *path, GError **error) {
  struct stat info;
  // A path that names nothing (a mistyped file on the command line) says so; only a file over
  // the limit gets the size message.
  if (stat(path, &info) != 0) {
    const int saved = errno;
    g_set_error(error, G_FILE_ERROR, g_file_error_from_errno(saved), "Could not open the file: %s.",
                g_strerror(saved));
    return false;
  }
  if (info.st_size > off_t(kMaxDocumentBytes)) {
    return refused(error, STORAGE_ERROR_TOO_LARGE, kMessageTooLarge);
  }
  // An archive holds NUL bytes, which the text reader refuses without saying what the file is.
  char head[4] = {};
  if (FILE *file = fopen(path, "rb")) {
    const size_t got = fread(head, 1, sizeof head, file);
    fclose(file);
    if (pattern_refuse_kind(path, std::string_view(head, got), error)) return false;
  }
  g_autofree char *text = nullptr;
  gsize length = 0;
  if (!read_text_file(path, kMaxDocumentBytes, &text, &length, error)) return false;
  const std::string_view content(text, length);
  if (!is_document(path, content) && pattern_detect(content) == PatternFormat::kPlaintext &&
      pattern_refuse_kind(path, content, error)) {
    return false;
  }
  return is_document(path, content) ? life_import_document(target, text, length, error)
                                    : import_pattern(target, path, content, error);
}
