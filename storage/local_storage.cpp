// Local folders and files: paths, library file names, bounded reads, session and preferences.
#include "local_storage.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <climits>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "storage_error.h"

static constexpr char kPopulationHistory[] = "population_history";
static constexpr const char *kThemeNames[] = {"Dark", "Light", "Sepia"};

StorageFolders default_storage_folders() {
  StorageFolders folders;
  g_autofree char *data = g_build_filename(g_get_user_data_dir(), kDataDirName, nullptr);
  folders.data_dir = data;
  // An empty value names no folder; taken as it stands it would be the working directory.
  const char *library = g_getenv(kLibraryEnv);
  if (library && *library) {
    folders.library_dir = library;
  } else {
    g_autofree char *home = g_build_filename(g_get_home_dir(), kLibraryDirName, nullptr);
    folders.library_dir = home;
  }
  return folders;
}

bool ensure_folder(const char *path) {
  if (g_file_test(path, G_FILE_TEST_IS_DIR)) return true;
  g_mkdir_with_parents(path, kFolderMode);
  return g_file_test(path, G_FILE_TEST_IS_DIR);
}

char *safe_name(const char *name) {
  GString *stem = g_string_new(nullptr);
  const char *p = name;
  while (*p) {
    const gunichar c = g_utf8_get_char_validated(p, -1);
    if (c == gunichar(-1) || c == gunichar(-2)) {
      g_string_append_c(stem, '_');  // one underscore per stray byte
      p++;
      continue;
    }
    const char *next = g_utf8_next_char(p);
    if (g_unichar_isalnum(c) || c == ' ' || c == '-' || c == '_') {
      g_string_append_len(stem, p, next - p);
    } else {
      g_string_append_c(stem, '_');
    }
    p = next;
  }
  return g_string_free(stem, FALSE);
}

char *library_file(const char *library_dir, const char *name, const char *suffix, GError **error) {
  g_autofree char *stem = safe_name(name);
  g_autofree char *file_name = g_strconcat(stem, suffix, nullptr);
  if (strlen(file_name) > kMaxFileNameBytes) {
    g_set_error_literal(error, STORAGE_ERROR, STORAGE_ERROR_WRITE, kMessageNameTooLong);
    return nullptr;
  }
  return g_build_filename(library_dir, file_name, nullptr);
}

static bool read_failed(GError **error, int code, const char *message) {
  g_set_error_literal(error, STORAGE_ERROR, code, message);
  return false;
}

// The contents of gzip data, at most max_bytes of them, with room for a NUL after them. They are
// inflated straight into one buffer, sized from the size the data's trailer gives (a hint only:
// damaged data may state any size), which grows only when the contents prove longer.
static bool gunzip(const char *data, gsize size, gsize max_bytes, char **out, gsize *out_size,
                   GError **error) {
  g_autoptr(GZlibDecompressor) inflater = g_zlib_decompressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP);
  constexpr gsize kTrailer = 4, kRoom = 2, kLeast = 65536;
  gsize stated = 0;
  if (size >= kTrailer) {
    const auto *tail = reinterpret_cast<const guint8 *>(data + size - kTrailer);
    stated = gsize(tail[0]) | gsize(tail[1]) << 8 | gsize(tail[2]) << 16 | gsize(tail[3]) << 24;
  }
  // One byte past the stated size lets the last call finish without a second buffer; one past
  // the limit tells contents that are too long from contents at the limit.
  gsize capacity = std::min(std::max(stated + 1, kLeast), max_bytes + 1);
  g_autofree char *buffer = static_cast<char *>(g_malloc(capacity + kRoom));
  gsize read_at = 0, used = 0;
  for (;;) {
    if (used == capacity) {
      if (capacity > max_bytes) {
        return read_failed(error, STORAGE_ERROR_TOO_LARGE, kMessageFileTooLarge);
      }
      capacity = std::min(capacity * 2, max_bytes + 1);
      buffer = static_cast<char *>(g_realloc(buffer, capacity + kRoom));
    }
    gsize consumed = 0, produced = 0;
    g_autoptr(GError) failure = nullptr;
    const GConverterResult result = g_converter_convert(
        G_CONVERTER(inflater), data + read_at, size - read_at, buffer + used, capacity - used,
        G_CONVERTER_INPUT_AT_END, &consumed, &produced, &failure);
    if (result == G_CONVERTER_ERROR) {
      return read_failed(error, STORAGE_ERROR_INVALID, kMessageBadGzip);
    }
    read_at += consumed;
    used += produced;
    if (used > max_bytes) return read_failed(error, STORAGE_ERROR_TOO_LARGE, kMessageFileTooLarge);
    if (result == G_CONVERTER_FINISHED) break;
  }
  buffer[used] = buffer[used + 1] = '\0';
  *out_size = used;
  *out = static_cast<char *>(g_steal_pointer(&buffer));
  return true;
}

bool read_text_file(const char *path, gsize max_bytes, char **text, gsize *length, GError **error) {
  *text = nullptr;
  *length = 0;
  // Non-blocking open, so that a FIFO put in place of a file cannot stall the start.
  const int fd = g_open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) {
    const int saved = errno;
    g_set_error(error, G_FILE_ERROR, g_file_error_from_errno(saved), "Could not open the file: %s.",
                g_strerror(saved));
    return false;
  }
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return read_failed(error, STORAGE_ERROR_INVALID, kMessageNotRegularFile);
  }
  if (gsize(info.st_size) > max_bytes) {
    close(fd);
    return read_failed(error, STORAGE_ERROR_TOO_LARGE, kMessageFileTooLarge);
  }
  // Read at most one byte past the limit: a file that grew since fstat is refused too.
  g_autofree char *buffer = static_cast<char *>(g_malloc(gsize(info.st_size) + 2));
  gsize used = 0;
  const gsize capacity = gsize(info.st_size) + 1;
  while (used < capacity) {
    const ssize_t got = read(fd, buffer + used, capacity - used);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int saved = errno;
      close(fd);
      g_set_error(error, G_FILE_ERROR, g_file_error_from_errno(saved),
                  "Could not read the file: %s.", g_strerror(saved));
      return false;
    }
    if (got == 0) break;
    used += gsize(got);
  }
  close(fd);
  if (used > max_bytes) return read_failed(error, STORAGE_ERROR_TOO_LARGE, kMessageFileTooLarge);
  if (used >= 2 && guint8(buffer[0]) == 0x1f && guint8(buffer[1]) == 0x8b) {
    char *inflated = nullptr;
    if (!gunzip(buffer, used, max_bytes, &inflated, &used, error)) return false;
    g_free(buffer);
    buffer = inflated;
  }
  if (memchr(buffer, '\0', used)) return read_failed(error, STORAGE_ERROR_INVALID, kMessageNulByte);
  buffer[used] = '\0';
  *length = used;
  *text = static_cast<char *>(g_steal_pointer(&buffer));
  return true;
}

static constexpr char kTemporaryInfix[] = ".tmp";
static constexpr gsize kTemporaryRandomChars = 6;  // what g_mkstemp puts in place of XXXXXX

static bool write_failed(GError **error, int saved_errno) {
  g_set_error(error, G_FILE_ERROR, g_file_error_from_errno(saved_errno), "%s.",
              g_strerror(saved_errno));
  return false;
}

bool write_file_durably(const char *path, const char *data, gsize length,
                        const char *rename_message, GError **error) {
  g_autofree char *temporary = g_strconcat(path, kTemporaryInfix, ".XXXXXX", nullptr);
  const int fd = g_mkstemp_full(temporary, O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) return write_failed(error, errno);
  // Released with the descriptor, or by the kernel if this process dies meanwhile.
  flock(fd, LOCK_EX | LOCK_NB);
  gsize done = 0;
  while (done < length) {
    const ssize_t wrote = write(fd, data + done, length - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      const int saved = wrote < 0 ? errno : ENOSPC;
      close(fd);
      g_unlink(temporary);
      return write_failed(error, saved);
    }
    done += gsize(wrote);
  }
  // Without this a crash soon after the rename can leave path empty on some file systems.
  if (fdatasync(fd) != 0 && errno != EINVAL) {
    const int saved = errno;
    close(fd);
    g_unlink(temporary);
    return write_failed(error, saved);
  }
  if (close(fd) != 0 && errno != EINTR) {
    const int saved = errno;
    g_unlink(temporary);
    return write_failed(error, saved);
  }
  if (g_rename(temporary, path) != 0) {
    const int saved = errno;
    g_unlink(temporary);
    if (rename_message) {
      g_set_error_literal(error, STORAGE_ERROR, STORAGE_ERROR_WRITE, rename_message);
      return false;
    }
    return write_failed(error, saved);
  }
  return true;
}

// Whether a file name is a temporary of one of the program's own files.
static bool own_temporary(const char *name) {
  const std::string text = name;
  auto random_tail = [&](size_t from) {
    if (text.size() != from + 1 + kTemporaryRandomChars || text[from] != '.') return false;
    return std::all_of(text.begin() + long(from) + 1, text.end(),
                       [](char c) { return g_ascii_isalnum(c) || c == '_'; });
  };
  auto own_file = [](const std::string &stem) {
    return stem == kSessionFileName || stem == kPreferencesFileName ||
           g_str_has_suffix(stem.c_str(), kCanvasSuffix) ||
           g_str_has_suffix(stem.c_str(), kPatternSuffix);
  };
  const size_t at = text.rfind(kTemporaryInfix);
  if (at != std::string::npos && at > 0 && own_file(text.substr(0, at))) {
    const size_t after = at + sizeof kTemporaryInfix - 1;
    if (after == text.size() || random_tail(after)) return true;
  }
  // GLib's whole-file write names its temporary file NAME.XXXXXX.
  for (const char *direct : {kSessionFileName, kPreferencesFileName}) {
    const size_t stem = strlen(direct);
    if (text.compare(0, stem, direct) == 0 && random_tail(stem)) return true;
  }
  return false;
}

void remove_stale_temporaries(const char *folder) {
  GDir *dir = g_dir_open(folder, 0, nullptr);
  if (!dir) return;
  std::vector<std::string> stale;
  while (const char *name = g_dir_read_name(dir)) {
    if (own_temporary(name)) stale.push_back(name);
  }
  g_dir_close(dir);
  for (const std::string &name : stale) {
    g_autofree char *path = g_build_filename(folder, name.c_str(), nullptr);
    const int fd = g_open(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) continue;
    struct stat info;
    // Removed while locked here, so that a writer cannot take it up in between.
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0) {
      g_unlink(path);
    }
    close(fd);
  }
}

int lock_folder(const char *folder, bool *held_elsewhere) {
  *held_elsewhere = false;
  g_autofree char *path = g_build_filename(folder, kLockFileName, nullptr);
  const int fd = g_open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
  *held_elsewhere = errno == EWOULDBLOCK;
  close(fd);
  return -1;
}

char *keep_damaged_recovery(const char *data_dir) {
  g_autofree char *recovery = g_build_filename(data_dir, kRecoveryFileName, nullptr);
  g_autoptr(GDateTime) now = g_date_time_new_now_local();
  g_autofree char *stamp = g_date_time_format(now, "%Y%m%d-%H%M%S");
  const std::string prefix = std::string(kRecoveryFileName) + kDamagedSuffix;
  std::string name = prefix + stamp;
  for (int n = 2;; ++n) {
    g_autofree char *path = g_build_filename(data_dir, name.c_str(), nullptr);
    if (!g_file_test(path, G_FILE_TEST_EXISTS)) {
      if (g_rename(recovery, path) != 0) return nullptr;
      break;
    }
    name = prefix + stamp + "-" + std::to_string(n);
  }
  // The time stamps sort by age; a number added within one second sorts after its first.
  std::vector<std::string> kept;
  if (GDir *dir = g_dir_open(data_dir, 0, nullptr)) {
    while (const char *entry = g_dir_read_name(dir)) {
      if (g_str_has_prefix(entry, prefix.c_str())) kept.push_back(entry);
    }
    g_dir_close(dir);
  }
  auto older = [&](const std::string &a, const std::string &b) {
    const std::string sa = a.substr(prefix.size()), sb = b.substr(prefix.size());
    const std::string ta = sa.substr(0, 15), tb = sb.substr(0, 15);
    if (ta != tb) return ta < tb;
    return sa.size() != sb.size() ? sa.size() < sb.size() : sa < sb;
  };
  std::sort(kept.begin(), kept.end(), older);
  for (size_t i = 0; i + kDamagedKept < kept.size(); ++i) {
    g_autofree char *path = g_build_filename(data_dir, kept[i].c_str(), nullptr);
    g_unlink(path);
  }
  return g_strdup(name.c_str());
}

bool parse_json_text(JsonParser *parser, const char *text, gsize length, GError **error) {
  return life_parse_text(parser, text, length, error);
}

// The root object of a small JSON file, or null. The parser owns the result.
static JsonObject *read_object(JsonParser *parser, const char *path, gsize max_bytes) {
  g_autofree char *text = nullptr;
  gsize length = 0;
  if (!read_text_file(path, max_bytes, &text, &length, nullptr)) return nullptr;
  if (!parse_json_text(parser, text, length, nullptr)) return nullptr;
  JsonNode *root = json_parser_get_root(parser);
  if (!root || !JSON_NODE_HOLDS_OBJECT(root)) return nullptr;
  return json_node_get_object(root);
}

static bool is_string(JsonNode *node) {
  return node && JSON_NODE_HOLDS_VALUE(node) && json_node_get_value_type(node) == G_TYPE_STRING;
}

char *session_text(const char *saved, const char *file) {
  g_autoptr(JsonBuilder) builder = json_builder_new();
  json_builder_begin_object(builder);
  json_builder_set_member_name(builder, "saved");
  json_builder_add_string_value(builder, saved ? saved : "");
  json_builder_set_member_name(builder, "file");
  json_builder_add_string_value(builder, file ? file : "");
  json_builder_end_object(builder);
  g_autoptr(JsonNode) root = json_builder_get_root(builder);
  g_autoptr(JsonGenerator) generator = json_generator_new();
  json_generator_set_root(generator, root);
  return json_generator_to_data(generator, nullptr);
}

bool read_session(const char *path, SessionContents *contents) {
  g_autoptr(JsonParser) parser = json_parser_new();
  JsonObject *root = read_object(parser, path, kMaxSessionBytes);
  if (!root) return false;
  SessionContents read;
  if (JsonNode *saved = json_object_get_member(root, "saved")) {
    if (is_string(saved)) {
      read.saved_state = SessionContents::Saved::kText;
      read.saved = json_node_get_string(saved);
    } else {
      read.saved_state = SessionContents::Saved::kNotText;
    }
  }
  JsonNode *file = json_object_get_member(root, "file");
  if (is_string(file)) read.file = json_node_get_string(file);
  *contents = std::move(read);
  return true;
}

char *preferences_text(int theme, bool tour_seen) {
  const char *name = theme >= 0 && theme < 3 ? kThemeNames[theme] : kThemeNames[kThemeDark];
  return g_strdup_printf("{\"theme\":\"%s\",\"tour_seen\":%s}", name, tour_seen ? "true" : "false");
}

char *preferences_text(int theme, bool tour_seen, bool auto_fit, int step_base) {
  g_autofree char *text = preferences_text(theme, tour_seen);
  if (!auto_fit && step_base == kDefaultStepBase) return g_steal_pointer(&text);
  text[strlen(text) - 1] = '\0';  // the closing brace
  g_autofree char *base = step_base == kDefaultStepBase
                              ? g_strdup("")
                              : g_strdup_printf(",\"step_base\":%d", step_base);
  return g_strconcat(text, auto_fit ? ",\"auto_fit\":true" : "", base, "}", nullptr);
}

bool read_preferences(const char *path, int *theme, int *tour_seen, int *auto_fit, int *step_base) {
  g_autoptr(JsonParser) parser = json_parser_new();
  JsonObject *root = read_object(parser, path, kMaxPreferencesBytes);
  if (!root) return false;
  JsonNode *name = json_object_get_member(root, "theme");
  if (is_string(name)) {
    const char *text = json_node_get_string(name);
    *theme = g_strcmp0(text, "Light") == 0   ? kThemeLight
             : g_strcmp0(text, "Sepia") == 0 ? kThemeSepia
                                             : kThemeDark;
  }
  JsonNode *seen = json_object_get_member(root, "tour_seen");
  if (seen && JSON_NODE_HOLDS_VALUE(seen) && json_node_get_value_type(seen) == G_TYPE_BOOLEAN) {
    *tour_seen = json_node_get_boolean(seen) ? 1 : 0;
  }
  JsonNode *fit = json_object_get_member(root, "auto_fit");
  if (auto_fit && fit && JSON_NODE_HOLDS_VALUE(fit) &&
      json_node_get_value_type(fit) == G_TYPE_BOOLEAN) {
    *auto_fit = json_node_get_boolean(fit) ? 1 : 0;
  }
  int64_t base = 0;
  JsonNode *base_node = json_object_get_member(root, "step_base");
  if (step_base && base_node && JSON_NODE_HOLDS_VALUE(base_node) &&
      json_node_get_value_type(base_node) == G_TYPE_INT64 &&
      (base = json_node_get_int(base_node)) >= INT_MIN && base <= INT_MAX) {
    *step_base = int(base);
  }
  return true;
}

// The root node of a JSON object text, or null; the parser owns it.
static JsonNode *object_root(JsonParser *parser, const char *text) {
  if (!parse_json_text(parser, text, strlen(text), nullptr)) return nullptr;
  JsonNode *root = json_parser_get_root(parser);
  return root && JSON_NODE_HOLDS_OBJECT(root) ? root : nullptr;
}

bool documents_differ(const char *current, const char *baseline) {
  if (!baseline) return true;
  g_autoptr(JsonParser) current_parser = json_parser_new();
  g_autoptr(JsonParser) baseline_parser = json_parser_new();
  JsonNode *now = object_root(current_parser, current);
  JsonNode *then = object_root(baseline_parser, baseline);
  if (!now || !then) return true;
  JsonNode *history = json_object_get_member(json_node_get_object(then), kPopulationHistory);
  if (!history || JSON_NODE_HOLDS_NULL(history)) {
    // Removed from both sides: a null left in the baseline would make every canvas differ.
    json_object_remove_member(json_node_get_object(now), kPopulationHistory);
    json_object_remove_member(json_node_get_object(then), kPopulationHistory);
  }
  return !json_node_equal(now, then);
}
