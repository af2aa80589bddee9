// Local storage without a display: library file names, bounded reads, the session and
// preferences files and the unsaved-changes comparison, on temporary folders.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "local_storage.h"
#include "storage_error.h"
#include "storage_test_util.h"

namespace {

std::string stem(const char *name) {
  g_autofree char *made = safe_name(name);
  return made;
}

TEST(SafeName, KeepsLettersDigitsSpacesDashesAndUnderscoresReplacesTheRest) {
  struct Case {
    const char *name;
    const char *stem;
  };
  const Case cases[] = {
      {"My canvas", "My canvas"},
      {"../../x", "______x"},
      {"a/b", "a_b"},
      {".", "_"},
      {"..", "__"},
      {".....", "_____"},
      {"tab\there\nnew\x7f", "tab_here_new_"},
      {"Gun #2 v1", "Gun _2 v1"},
      {"Café Ærø", "Café Ærø"},
      {"生命 игра", "生命 игра"},
      {"a-b_c", "a-b_c"},
      {"emoji 🙂!", "emoji __"},
      {"\xff\xfe"
       "bad",
       "__bad"},  // each stray byte of invalid UTF-8 is one underscore
      {"", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(stem(c.name), c.stem);
  }
}

TEST(LibraryFile, StaysInsideTheFolderAndRefusesNamesPastTheFileNameLimit) {
  TempDir dir;
  const char *names[] = {"../../x", "a/b", ".", "..", "...", "/etc/passwd"};
  for (const char *name : names) {
    SCOPED_TRACE(name);
    g_autoptr(GError) error = nullptr;
    g_autofree char *path = library_file(dir.path.c_str(), name, kCanvasSuffix, &error);
    ASSERT_NE(path, nullptr);
    g_autofree char *parent = g_path_get_dirname(path);
    EXPECT_EQ(std::string(parent), dir.path);
    g_autofree char *base = g_path_get_basename(path);
    EXPECT_TRUE(g_str_has_suffix(base, ".life.json"));
  }
  // 245 letters + ".life.json" is exactly 255 bytes; one more letter (or a two-byte letter)
  // passes the limit.
  const std::string fits(245, 'a');
  g_autofree char *ok = library_file(dir.path.c_str(), fits.c_str(), kCanvasSuffix, nullptr);
  EXPECT_NE(ok, nullptr);
  for (const std::string &name :
       {std::string(246, 'a'), std::string(244, 'a') + "é", std::string(300, 'a') + "é"}) {
    g_autoptr(GError) error = nullptr;
    g_autofree char *path = library_file(dir.path.c_str(), name.c_str(), kPatternSuffix, &error);
    EXPECT_EQ(path, nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, kMessageNameTooLong);
  }
}

TEST(ReadTextFile, ReadsWholeFilesAndRefusesNulBytesHugeFilesAndNonFiles) {
  TempDir dir;
  const std::string plain = dir.file("plain.json");
  ASSERT_TRUE(g_file_set_contents(plain.c_str(), "{\"a\":1}", -1, nullptr));
  g_autofree char *text = nullptr;
  gsize length = 0;
  ASSERT_TRUE(read_text_file(plain.c_str(), 100, &text, &length, nullptr));
  EXPECT_STREQ(text, "{\"a\":1}");
  EXPECT_EQ(length, 7u);

  // A NUL byte after a complete object must not make the text read as that object.
  const std::string nul = dir.file("nul.json");
  ASSERT_TRUE(g_file_set_contents(nul.c_str(), "{\"a\":1}\0garbage", 15, nullptr));
  g_autoptr(GError) nul_error = nullptr;
  g_autofree char *nul_text = nullptr;
  EXPECT_FALSE(read_text_file(nul.c_str(), 100, &nul_text, &length, &nul_error));
  EXPECT_EQ(nul_text, nullptr);
  EXPECT_STREQ(nul_error->message, kMessageNulByte);

  const std::string big = dir.file("big.json");
  ASSERT_TRUE(g_file_set_contents(big.c_str(), std::string(101, ' ').c_str(), -1, nullptr));
  g_autoptr(GError) big_error = nullptr;
  g_autofree char *big_text = nullptr;
  EXPECT_FALSE(read_text_file(big.c_str(), 100, &big_text, &length, &big_error));
  EXPECT_EQ(big_error->code, STORAGE_ERROR_TOO_LARGE);

  // A FIFO would block a plain read for ever; a folder is not a file either.
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string &path : {fifo, dir.path}) {
    g_autofree char *none = nullptr;
    EXPECT_FALSE(read_text_file(path.c_str(), 100, &none, &length, nullptr)) << path;
  }
  g_autofree char *missing = nullptr;
  g_autoptr(GError) missing_error = nullptr;
  EXPECT_FALSE(read_text_file(dir.file("missing").c_str(), 100, &missing, &length, &missing_error));
  EXPECT_TRUE(g_error_matches(missing_error, G_FILE_ERROR, G_FILE_ERROR_NOENT));
}

TEST(EnsureFolder, CreatesMissingParentsWithMode0700AndLeavesExistingFolders) {
  TempDir dir;
  const std::string nested = dir.file("a/b/c");
  ASSERT_TRUE(ensure_folder(nested.c_str()));
  for (const std::string &path : {dir.file("a"), nested}) {
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << path;
  }
  ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
  EXPECT_TRUE(ensure_folder(dir.path.c_str()));
  struct stat info;
  ASSERT_EQ(stat(dir.path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u) << "an existing folder keeps its mode";
  const std::string file = dir.file("file");
  ASSERT_TRUE(g_file_set_contents(file.c_str(), "x", -1, nullptr));
  EXPECT_FALSE(ensure_folder(file.c_str()));
}

TEST(DefaultFolders, LibraryFromTheEnvironmentUnchangedElseInTheHomeFolder) {
  const char *saved = g_getenv(kLibraryEnv);
  const std::string keep = saved ? saved : "";
  g_setenv(kLibraryEnv, "/some/where/../odd", TRUE);
  StorageFolders with = default_storage_folders();
  EXPECT_EQ(with.library_dir, "/some/where/../odd");
  g_unsetenv(kLibraryEnv);
  StorageFolders without = default_storage_folders();
  EXPECT_EQ(without.library_dir, std::string(g_get_home_dir()) + "/Tessaloom Canvases");
  EXPECT_EQ(without.data_dir, std::string(g_get_user_data_dir()) + "/quorvane");
  // Set but empty it names no folder: taken as it stands it would be the working directory.
  g_setenv(kLibraryEnv, "", TRUE);
  EXPECT_EQ(default_storage_folders().library_dir, without.library_dir);
  g_unsetenv(kLibraryEnv);
  if (saved) g_setenv(kLibraryEnv, keep.c_str(), TRUE);
}

TEST(WriteFileDurably, ReplacesTheTargetWholeAndLeavesNoTemporaryFile) {
  TempDir dir;
  const std::string path = dir.file("canvas.life.json");
  ASSERT_TRUE(g_file_set_contents(path.c_str(), "old", -1, nullptr));
  g_autoptr(GError) error = nullptr;
  ASSERT_TRUE(write_file_durably(path.c_str(), "new text", 8, nullptr, &error));
  EXPECT_EQ(read_file(path), "new text");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"canvas.life.json"});

  // A folder that cannot take a new file: the cause is named, the target and folder unchanged.
  ASSERT_EQ(g_chmod(dir.path.c_str(), 0500), 0);
  const bool refused = !write_file_durably(path.c_str(), "lost", 4, nullptr, &error);
  g_chmod(dir.path.c_str(), 0700);
  if (geteuid() != 0) {
    EXPECT_TRUE(refused);
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "Permission denied.");
    EXPECT_EQ(read_file(path), "new text");
  }
}

// A run killed in the middle of a write leaves its temporary file; the next start removes the
// program's own and nothing else.
TEST(StaleTemporaries, OnlyTheProgramsOwnTemporaryFilesAreRemoved) {
  TempDir dir;
  const char *stale[] = {"canvas.life.json.tmp",           "canvas.life.json.tmp.a1B2c3",
                         "My canvas.life.json.tmp.XyZ_09", "Glider.pattern.json.tmp",
                         "session.json.tmp.Q1w2E3",        "session.json.Ab12Cd",
                         "preferences.json.zz99ZZ"};
  const char *kept[] = {"canvas.life.json",
                        "notes.txt.tmp",
                        "canvas.life.json.tmp.toolong",
                        "canvas.life.json.damaged-20260101-000000",
                        "session.json",
                        "photo.tmp.abcdef",
                        "x.life.json"};
  for (const char *name : stale)
    ASSERT_TRUE(g_file_set_contents(dir.file(name).c_str(), "x", -1, nullptr)) << name;
  for (const char *name : kept)
    ASSERT_TRUE(g_file_set_contents(dir.file(name).c_str(), "x", -1, nullptr)) << name;
  remove_stale_temporaries(dir.path.c_str());
  std::vector<std::string> expected(std::begin(kept), std::end(kept));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(dir.entries(), expected);
}

// A temporary that a live writer holds locked is being written, by this process or another:
// the start of another copy leaves it alone, and removes it once its writer is gone.
TEST(StaleTemporaries, OneALiveWriterHoldsIsKept) {
  TempDir dir;
  const std::string live = dir.file("canvas.life.json.tmp.Live01");
  ASSERT_TRUE(g_file_set_contents(live.c_str(), "x", -1, nullptr));
  const int writer = open(live.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(flock(writer, LOCK_EX), 0);
  remove_stale_temporaries(dir.path.c_str());
  EXPECT_TRUE(g_file_test(live.c_str(), G_FILE_TEST_EXISTS));
  close(writer);
  remove_stale_temporaries(dir.path.c_str());
  EXPECT_FALSE(g_file_test(live.c_str(), G_FILE_TEST_EXISTS));
}

// One holder of a folder's lock at a time; the lock goes with its descriptor.
TEST(FolderLock, OneHolderAtATime) {
  TempDir dir;
  bool held_elsewhere = true;
  const int first = lock_folder(dir.path.c_str(), &held_elsewhere);
  ASSERT_GE(first, 0);
  EXPECT_FALSE(held_elsewhere);
  EXPECT_EQ(lock_folder(dir.path.c_str(), &held_elsewhere), -1);
  EXPECT_TRUE(held_elsewhere);
  close(first);
  const int second = lock_folder(dir.path.c_str(), &held_elsewhere);
  EXPECT_GE(second, 0);
  EXPECT_FALSE(held_elsewhere);
  close(second);
  EXPECT_EQ(lock_folder(dir.file("missing").c_str(), &held_elsewhere), -1);
  EXPECT_FALSE(held_elsewhere) << "a folder that cannot be locked is not held by another copy";
}

// Two damaged recovery files kept aside within one second: the second gets a name of its own
// instead of replacing the first.
TEST(DamagedRecovery, TwoWithinASecondKeepBoth) {
  TempDir dir;
  const std::string recovery = dir.file("canvas.life.json");
  std::vector<std::string> names;
  for (const char *text : {"{first", "{second"}) {
    ASSERT_TRUE(g_file_set_contents(recovery.c_str(), text, -1, nullptr));
    g_autofree char *name = keep_damaged_recovery(dir.path.c_str());
    ASSERT_NE(name, nullptr);
    names.push_back(name);
  }
  // A second may have passed between the two; the names differ either way.
  ASSERT_NE(names[0], names[1]);
  EXPECT_EQ(read_file(dir.file(names[0].c_str())), "{first");
  EXPECT_EQ(read_file(dir.file(names[1].c_str())), "{second");
}

TEST(DamagedRecovery, KeptAsideUnderATimeStampAndOnlyTheNewestFiveStay) {
  TempDir dir;
  const std::string recovery = dir.file("canvas.life.json");
  const char *older[] = {
      "canvas.life.json.damaged-20200101-000000", "canvas.life.json.damaged-20200102-000000",
      "canvas.life.json.damaged-20200103-000000", "canvas.life.json.damaged-20200104-000000",
      "canvas.life.json.damaged-20200104-000000-2"};
  for (const char *name : older)
    ASSERT_TRUE(g_file_set_contents(dir.file(name).c_str(), "old", -1, nullptr));
  ASSERT_TRUE(g_file_set_contents(recovery.c_str(), "{broken", -1, nullptr));
  g_autofree char *name = keep_damaged_recovery(dir.path.c_str());
  ASSERT_NE(name, nullptr);
  EXPECT_TRUE(g_str_has_prefix(name, "canvas.life.json.damaged-")) << name;
  EXPECT_EQ(read_file(dir.file(name)), "{broken");
  EXPECT_FALSE(g_file_test(recovery.c_str(), G_FILE_TEST_EXISTS));
  const std::vector<std::string> entries = dir.entries();
  EXPECT_EQ(entries.size(), 5u);
  EXPECT_EQ(std::count(entries.begin(), entries.end(), older[0]), 0) << "the oldest goes";
  EXPECT_EQ(std::count(entries.begin(), entries.end(), older[4]), 1);

  // A second refusal within the same second gets a name of its own.
  ASSERT_TRUE(g_file_set_contents(recovery.c_str(), "{again", -1, nullptr));
  g_autofree char *second = keep_damaged_recovery(dir.path.c_str());
  ASSERT_NE(second, nullptr);
  EXPECT_STRNE(second, name);
  EXPECT_EQ(read_file(dir.file(second)), "{again");
  EXPECT_EQ(read_file(dir.file(name)), "{broken");
}

TEST(Session, WrittenCompactInMemberOrderAndReadBack) {
  g_autofree char *text = session_text("{\n  \"a\" : 1\n}", "/lib/x.life.json");
  EXPECT_STREQ(text, "{\"saved\":\"{\\n  \\\"a\\\" : 1\\n}\",\"file\":\"/lib/x.life.json\"}");
  g_autofree char *empty = session_text(nullptr, nullptr);
  EXPECT_STREQ(empty, "{\"saved\":\"\",\"file\":\"\"}");

  TempDir dir;
  const std::string path = dir.file("session.json");
  ASSERT_TRUE(g_file_set_contents(path.c_str(), text, -1, nullptr));
  SessionContents read;
  ASSERT_TRUE(read_session(path.c_str(), &read));
  EXPECT_EQ(read.saved_state, SessionContents::Saved::kText);
  EXPECT_EQ(read.saved, "{\n  \"a\" : 1\n}");
  EXPECT_EQ(read.file, "/lib/x.life.json");
}

TEST(Session, DamagedOrWronglyTypedFilesChangeNothingOrOnlyWhatIsValid) {
  TempDir dir;
  const std::string path = dir.file("session.json");
  struct Case {
    const char *text;
    bool readable;
    SessionContents::Saved saved;
    const char *file;
  };
  using S = SessionContents::Saved;
  const Case cases[] = {
      {"{\"saved\":\"x\",\"file\":\"\"}", true, S::kText, ""},
      {"{\"saved\":12,\"file\":[\"a\"]}", true, S::kNotText, ""},
      {"{\"saved\":null}", true, S::kNotText, ""},
      {"{\"file\":\"/a\"}", true, S::kAbsent, "/a"},
      {"{\"saved\":\"x\",\"file\":", false, S::kAbsent, ""},
      {"[\"saved\"]", false, S::kAbsent, ""},
      {"", false, S::kAbsent, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(g_file_set_contents(path.c_str(), c.text, -1, nullptr));
    SessionContents read;
    read.file = "untouched";
    EXPECT_EQ(read_session(path.c_str(), &read), c.readable);
    if (!c.readable) {
      EXPECT_EQ(read.file, "untouched");
      continue;
    }
    EXPECT_EQ(read.saved_state, c.saved);
    EXPECT_EQ(read.file, c.file);
  }
  // Deep nesting would overflow the parser's stack; it is refused instead.
  const std::string deep = "{\"saved\":" + std::string(200000, '[') + "}";
  ASSERT_TRUE(g_file_set_contents(path.c_str(), deep.c_str(), -1, nullptr));
  SessionContents read;
  EXPECT_FALSE(read_session(path.c_str(), &read));
}

TEST(Preferences, FixedTextAndTheThemeMapping) {
  g_autofree char *dark = preferences_text(kThemeDark, false);
  g_autofree char *sepia = preferences_text(kThemeSepia, true);
  EXPECT_STREQ(dark, "{\"theme\":\"Dark\",\"tour_seen\":false}");
  EXPECT_STREQ(sepia, "{\"theme\":\"Sepia\",\"tour_seen\":true}");

  TempDir dir;
  const std::string path = dir.file("preferences.json");
  struct Case {
    const char *text;
    int theme, tour_seen;
  };
  // Start values 2 and 1 show which members changed them.
  const Case cases[] = {
      {"{\"theme\":\"Light\",\"tour_seen\":false}", kThemeLight, 0},
      {"{\"theme\":\"Sepia\"}", kThemeSepia, 1},
      {"{\"theme\":\"Magenta\",\"tour_seen\":true}", kThemeDark, 1},
      {"{\"theme\":\"light\"}", kThemeDark, 1},
      {"{\"theme\":3,\"tour_seen\":1}", kThemeSepia, 1},
      {"{\"tour_seen\":\"false\"}", kThemeSepia, 1},
      {"{\"theme\":\"Light\"", kThemeSepia, 1},
      {"\"Light\"", kThemeSepia, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(g_file_set_contents(path.c_str(), c.text, -1, nullptr));
    int theme = kThemeSepia, tour_seen = 1;
    read_preferences(path.c_str(), &theme, &tour_seen);
    EXPECT_EQ(theme, c.theme);
    EXPECT_EQ(tour_seen, c.tour_seen);
  }
}

// Auto Fit and the step base are written only when they are not the default, and read back as
// written; a step base that is not a whole number leaves the caller's value.
TEST(Preferences, AutoFitAndTheStepBaseRoundTrip) {
  struct Case {
    bool auto_fit;
    int step_base;
    const char *text;
  };
  const Case cases[] = {
      {false, 2, "{\"theme\":\"Light\",\"tour_seen\":true}"},
      {true, 2, "{\"theme\":\"Light\",\"tour_seen\":true,\"auto_fit\":true}"},
      {false, 10, "{\"theme\":\"Light\",\"tour_seen\":true,\"step_base\":10}"},
      {true, 3, "{\"theme\":\"Light\",\"tour_seen\":true,\"auto_fit\":true,\"step_base\":3}"},
  };
  TempDir dir;
  const std::string path = dir.file("preferences.json");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    g_autofree char *text = preferences_text(kThemeLight, true, c.auto_fit, c.step_base);
    EXPECT_STREQ(text, c.text);
    ASSERT_TRUE(g_file_set_contents(path.c_str(), text, -1, nullptr));
    int theme = kThemeDark, tour_seen = 0, auto_fit = 7, step_base = 7;
    ASSERT_TRUE(read_preferences(path.c_str(), &theme, &tour_seen, &auto_fit, &step_base));
    EXPECT_EQ(theme, kThemeLight);
    EXPECT_EQ(tour_seen, 1);
    EXPECT_EQ(auto_fit, c.auto_fit ? 1 : 7);
    EXPECT_EQ(step_base, c.step_base == kDefaultStepBase ? 7 : c.step_base);
  }
  for (const char *text : {"{\"step_base\":\"10\"}", "{\"step_base\":2.5}", "{\"step_base\":10.0}",
                           "{\"step_base\":true}", "{\"step_base\":99999999999}"}) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(g_file_set_contents(path.c_str(), text, -1, nullptr));
    int theme = 0, tour_seen = 0, step_base = 7;
    ASSERT_TRUE(read_preferences(path.c_str(), &theme, &tour_seen, nullptr, &step_base));
    EXPECT_EQ(step_base, 7);
  }
}

TEST(DocumentsDiffer, ComparesTreesAndIgnoresTheHistoryOnlyWhenTheBaselineLacksIt) {
  TestEngine engine;
  life_set(engine.get(), 3, 3, 1);
  const std::string base = document_of(engine.get());
  EXPECT_FALSE(documents_differ(base.c_str(), base.c_str()));
  EXPECT_TRUE(documents_differ(base.c_str(), nullptr));
  EXPECT_TRUE(documents_differ(base.c_str(), ""));
  EXPECT_TRUE(documents_differ(base.c_str(), "[1]"));

  // Member order and layout do not count.
  g_autoptr(JsonParser) parser = json_parser_new();
  ASSERT_TRUE(json_parser_load_from_data(parser, base.c_str(), -1, nullptr));
  g_autoptr(JsonGenerator) compact = json_generator_new();
  json_generator_set_root(compact, json_parser_get_root(parser));
  g_autofree char *compact_text = json_generator_to_data(compact, nullptr);
  EXPECT_FALSE(documents_differ(base.c_str(), compact_text));

  // A step changes the generation and the history; erasing a painted cell changes nothing.
  life_set(engine.get(), 10, 10, 1);
  EXPECT_TRUE(documents_differ(document_of(engine.get()).c_str(), base.c_str()));
  life_set(engine.get(), 10, 10, 0);
  EXPECT_FALSE(documents_differ(document_of(engine.get()).c_str(), base.c_str()));

  // Baselines without a history, or with null, are compared without it.
  JsonObject *root = json_node_get_object(json_parser_get_root(parser));
  json_object_remove_member(root, "population_history");
  g_autofree char *no_history = json_generator_to_data(compact, nullptr);
  json_object_set_null_member(root, "population_history");
  g_autofree char *null_history = json_generator_to_data(compact, nullptr);
  json_object_set_int_member(root, "generation", 5);
  g_autofree char *other_generation = json_generator_to_data(compact, nullptr);
  engine->population_history[0] = 999;  // a history the baseline knows nothing about
  engine->history_count = 2;
  const std::string with_history = document_of(engine.get());
  EXPECT_TRUE(documents_differ(with_history.c_str(), base.c_str()));
  EXPECT_FALSE(documents_differ(with_history.c_str(), no_history));
  EXPECT_FALSE(documents_differ(with_history.c_str(), null_history));
  EXPECT_TRUE(documents_differ(with_history.c_str(), other_generation));
}

}  // namespace
