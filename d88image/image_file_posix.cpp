#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "image_file.h"
#include "write_all_posix.h"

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

namespace {

// A file in folder that has no name from the start, or loses it at once:
// nothing is left behind, however the run ends.
int CreateUnnamed(const std::string& folder) {
#if defined(O_TMPFILE)
  const int unnamed = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (unnamed >= 0) return unnamed;
#endif
  std::string pattern = folder + "/d88image-XXXXXX";
  // No interruption between the create and the unlink.
  sigset_t interruptions;
  sigset_t before;
  sigemptyset(&interruptions);
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&interruptions, signalNumber);
  sigprocmask(SIG_BLOCK, &interruptions, &before);
  const int fd = mkstemp(pattern.data());
  const int error = errno;
  if (fd >= 0) unlink(pattern.c_str());
  sigprocmask(SIG_SETMASK, &before, nullptr);
  errno = error;
  return fd;
}

#if defined(__linux__)
// Whether errno, after a failed splice, is the output's fault.
bool OutputFailed() { return errno == ENOSPC || errno == EDQUOT || errno == EFBIG; }
#endif

}  // namespace

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

FILE* OpenTemporary() {
  const char* folder = getenv("TMPDIR");
  if (folder == nullptr || *folder == '\0') folder = "/tmp";
  const int fd = CreateUnnamed(folder);
  if (fd < 0) return nullptr;
  FILE* file = fdopen(fd, "w+b");
  if (file == nullptr) close(fd);
  return file;
}

CopyResult CopyRest(FILE* from, FILE* to) {
  const int in = fileno(from);
  const int out = fileno(to);
#if defined(__linux__)
  // A larger pipe lets the writer run ahead of the copy in bigger steps
  // (refused beyond the system's limit: the pipe then stays as it was).
  fcntl(in, F_SETPIPE_SZ, 1 << 20);
  // The pipe's pages go to the file without passing through this process.
  // Where the input is no pipe, the plain copy below does it.
  bool spliced = false;
  for (;;) {
    const ssize_t moved = splice(in, nullptr, out, nullptr, 1 << 20, SPLICE_F_MOVE | SPLICE_F_MORE);
    if (moved > 0) {
      spliced = true;
      continue;
    }
    if (moved == 0) return CopyResult::kCopied;
    if (errno == EINTR) continue;
    // Only a first call may find the input unfit for it; a failure later
    // is a failed read or write.
    if (spliced || (errno != EINVAL && errno != ENOSYS)) {
      return OutputFailed() ? CopyResult::kWriteFailed : CopyResult::kReadFailed;
    }
    break;
  }
#endif
  std::vector<uint8_t> buffer(256 * 1024);
  for (;;) {
    const ssize_t got = read(in, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return CopyResult::kReadFailed;
    if (got == 0) return CopyResult::kCopied;
    if (!WriteAll(out, buffer.data(), static_cast<size_t>(got))) return CopyResult::kWriteFailed;
  }
}

}  // namespace d88::image_file
