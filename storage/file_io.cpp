// Whole files in and out: the bounded read (gzip-compressed or not) and the durable write
// through a temporary file. GLib and zlib only, so that every program that reads patterns can
// link it without the document half of storage.
#include <fcntl.h>
#include <glib/gstdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>

#include "local_storage.h"
#include "storage_error.h"

static bool read_failed(GError **error, int code, const char *message) {
  g_set_error_literal(error, STORAGE_ERROR, code, message);
  return false;
}

// The contents of gzip data, at most max_bytes of them, with room for a NUL after them. They are
// inflated straight into one buffer, sized from the size the data's trailer gives (a hint only:
// damaged data may state any size), which grows only when the contents prove longer. zlib does
// the work directly, so that reading a file needs no more than GLib and zlib.
static bool gunzip(const char *data, gsize size, gsize max_bytes, char **out, gsize *out_size,
                   GError **error) {
  constexpr gsize kTrailer = 4, kRoom = 2, kLeast = 65536;
  constexpr int kGzipWindow = 16 + MAX_WBITS;  // a gzip header and trailer around the deflate data
  gsize stated = 0;
  if (size >= kTrailer) {
    const auto *tail = reinterpret_cast<const guint8 *>(data + size - kTrailer);
    stated = gsize(tail[0]) | gsize(tail[1]) << 8 | gsize(tail[2]) << 16 | gsize(tail[3]) << 24;
  }
  z_stream stream = {};
  if (inflateInit2(&stream, kGzipWindow) != Z_OK) {
    return read_failed(error, STORAGE_ERROR_INVALID, kMessageBadGzip);
  }
  const std::unique_ptr<z_stream, int (*)(z_stream *)> ended(&stream, inflateEnd);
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
    const gsize in = std::min<gsize>(size - read_at, UINT_MAX);
    const gsize room = std::min<gsize>(capacity - used, UINT_MAX);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data + read_at));
    stream.avail_in = uInt(in);
    stream.next_out = reinterpret_cast<Bytef *>(buffer + used);
    stream.avail_out = uInt(room);
    const int result = inflate(&stream, Z_NO_FLUSH);
    read_at += in - stream.avail_in;
    used += room - stream.avail_out;
    // Z_BUF_ERROR with room left means the data ended before the stream did.
    const bool stalled = result == Z_BUF_ERROR && stream.avail_out > 0;
    if ((result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) || stalled) {
      return read_failed(error, STORAGE_ERROR_INVALID, kMessageBadGzip);
    }
    if (used > max_bytes) return read_failed(error, STORAGE_ERROR_TOO_LARGE, kMessageFileTooLarge);
    if (result == Z_STREAM_END) break;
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
