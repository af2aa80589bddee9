// The runner's picture options and the population history written during a run. The pictures
// themselves are drawn by pictures_run.cpp, which the runner loads only when one is asked for.
#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstring>

#include "palette.h"
#include "pictures.h"
#include "pictures_run.h"

namespace {

constexpr const char *kThemeNames[kThemeCount] = {"Dark", "Light", "Sepia"};

bool parse_int(const char *text, int min, int max, int *out) {
  const char *end = text + strlen(text);
  int value = 0;
  const auto [stop, fault] = std::from_chars(text, end, value);
  if (text == end || fault != std::errc() || stop != end || value < min || value > max)
    return false;
  *out = value;
  return true;
}

// "K" pixels a cell, or "1:N" for one pixel of N × N cells, N a power of two.
bool parse_cell_size(const char *text, PictureRunOptions *options) {
  if (strncmp(text, "1:", 2) == 0) {
    int cells = 0;
    if (!parse_int(text + 2, 2, 1 << 30, &cells) || (cells & (cells - 1))) return false;
    options->cell_pixels = 1;
    options->shift = __builtin_ctz(unsigned(cells));
    return true;
  }
  options->shift = 0;
  return parse_int(text, kMinCellPixels, kMaxCellPixels, &options->cell_pixels);
}

bool ends_with_ci(const char *text, const char *suffix) {
  const size_t length = strlen(text), n = strlen(suffix);
  return length > n && g_ascii_strcasecmp(text + length - n, suffix) == 0;
}

bool named_file(const char *path, const char *suffix, const char *what, std::string *message) {
  if (ends_with_ci(path, suffix)) return true;
  *message = std::string("the ") + what + " file \"" + path + "\" must end in " + suffix;
  return false;
}

}  // namespace

bool picture_option(int key, const char *argument, PictureRunOptions *options,
                    std::string *message) {
  switch (key) {
    case kImageKey:
      options->image = argument;
      return named_file(argument, ".png", "image", message);
    case kAnimationKey:
      options->animation = argument;
      return named_file(argument, ".gif", "animation", message);
    case kHistoryKey:
      options->history = argument;
      return named_file(argument, ".csv", "history", message);
    case kFramesKey:
      options->frames_given = true;
      if (parse_int(argument, 1, kMaxFrames, &options->frames)) return true;
      *message = "the number of frames must be a whole number from 1 to " +
                 std::to_string(kMaxFrames) + ", not \"" + argument + "\"";
      return false;
    case kCellSizeKey:
      if (parse_cell_size(argument, options)) return true;
      *message = "the cell size must be a whole number of pixels from " +
                 std::to_string(kMinCellPixels) + " to " + std::to_string(kMaxCellPixels) +
                 ", or 1:N for one pixel of N × N cells with N a power of two up to 2^30, not \"" +
                 argument + "\"";
      return false;
    case kPlainKey:
      options->plain = true;
      return true;
    case kGridKey:
      options->grid = true;
      return true;
    case kThemeKey:
      for (int theme = 0; theme < kThemeCount; ++theme) {
        if (g_ascii_strcasecmp(argument, kThemeNames[theme]) == 0) {
          options->theme = theme;
          return true;
        }
      }
      *message = std::string("the theme must be Dark, Light or Sepia, not \"") + argument + "\"";
      return false;
    case kMarginKey:
      if (parse_int(argument, 0, kMaxMargin, &options->margin)) return true;
      *message = "the margin must be a whole number of cells from 0 to " +
                 std::to_string(kMaxMargin) + ", not \"" + argument + "\"";
      return false;
    case kDelayKey:
      if (parse_int(argument, kMinFrameDelay, kMaxFrameDelay, &options->delay)) return true;
      *message = "the delay must be a whole number of milliseconds from " +
                 std::to_string(kMinFrameDelay) + " to " + std::to_string(kMaxFrameDelay) +
                 ", not \"" + argument + "\"";
      return false;
    default:
      *message = "unknown picture option";
      return false;
  }
}

bool picture_options_check(const PictureRunOptions &options, std::string *message) {
  if (options.frames_given && !options.animation) {
    *message = "--frames needs --animation FILE.gif";
    return false;
  }
  return true;
}

const char *const *picture_outputs(const PictureRunOptions &options, const char *list[4]) {
  int n = 0;
  for (const char *path : {options.image, options.animation, options.history}) {
    if (path) list[n++] = path;
  }
  list[n] = nullptr;
  return list;
}

HistoryWriter::~HistoryWriter() {
  if (file_) {
    fclose(file_);
    g_unlink(temporary_.c_str());
  }
}

bool HistoryWriter::open(const char *path, std::string *message) {
  path_ = path;
  g_autofree char *temporary = g_strconcat(path, ".tmp.XXXXXX", nullptr);
  const int fd = g_mkstemp_full(temporary, O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0 || !(file_ = fdopen(fd, "w"))) {
    *message = g_strerror(errno);
    if (fd >= 0) {
      close(fd);
      g_unlink(temporary);
    }
    return false;
  }
  temporary_ = temporary;
  return true;
}

void HistoryWriter::record(uint64_t generation, uint64_t population) {
  if (file_) fprintf(file_, "%" PRIu64 ",%" PRIu64 "\n", generation, population);
}

bool HistoryWriter::finish(std::string *message) {
  if (!file_) return true;
  const bool written = !ferror(file_);
  const bool closed = fclose(file_) == 0;
  file_ = nullptr;
  if (!written || !closed || g_rename(temporary_.c_str(), path_.c_str()) != 0) {
    *message = g_strerror(errno ? errno : EIO);
    g_unlink(temporary_.c_str());
    return false;
  }
  return true;
}
