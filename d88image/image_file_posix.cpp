#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include "image_file.h"

namespace d88::image_file {

FILE* Open(const char* path) {
  struct stat st;
  if (stat(path, &st) == 0 && S_ISDIR(st.st_mode)) return nullptr;
  return fopen(path, "rb");
}

size_t ReadAt(FILE* file, int64_t offset, uint8_t* dest, size_t length) {
  const int fd = fileno(file);
  size_t done = 0;
  while (done < length) {
    const off_t at = static_cast<off_t>(offset + static_cast<int64_t>(done));
    const ssize_t got = pread(fd, dest + done, length - done, at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

int64_t Length(FILE* file) {
  if (fseeko(file, 0, SEEK_END) != 0) return -1;
  const off_t length = ftello(file);
  return length < 0 ? -1 : static_cast<int64_t>(length);
}

void PrepareStream(FILE* file) {
#if defined(__linux__)
  // A larger pipe lets the writer run ahead of the reader in bigger steps,
  // so that a disk arrives in fewer reads (refused beyond the system's
  // limit, or for no pipe: it then stays as it was).
  fcntl(fileno(file), F_SETPIPE_SZ, 1 << 20);
#else
  (void)file;
#endif
}

size_t ReadPieces(FILE* file, int64_t offset, Piece first, Piece second) {
  const int fd = fileno(file);
#if defined(__EMSCRIPTEN__)
  // Emscripten's preadv (Debian's 3.1.6) reads every piece from the same
  // offset: the page reads the pieces one after the other.
  if (offset >= 0) {
    const size_t got = ReadAt(file, offset, first.data, first.length);
    if (got < first.length || second.length == 0) return got;
    return got + ReadAt(file, offset + static_cast<int64_t>(got), second.data, second.length);
  }
#endif
  size_t done = 0;
  const size_t total = first.length + second.length;
  while (done < total) {
    // What is left of the two pieces.
    iovec parts[2];
    int count = 0;
    if (done < first.length) {
      parts[count++] = {first.data + done, first.length - done};
      if (second.length > 0) parts[count++] = {second.data, second.length};
    } else {
      const size_t into = done - first.length;
      parts[count++] = {second.data + into, second.length - into};
    }
    const ssize_t got =
        offset < 0
            ? readv(fd, parts, count)
            : preadv(fd, parts, count, static_cast<off_t>(offset + static_cast<int64_t>(done)));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
    // A file read by position comes short only at its end: no second call
    // to learn that. A pipe gives what it holds, and is asked again.
    if (offset >= 0) break;
  }
  return done;
}

}  // namespace d88::image_file
