// Local folders and files: paths, library file names, bounded reads, session and preferences.
#include "local_storage.h"

#include <fcntl.h>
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
