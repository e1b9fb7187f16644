#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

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

}  // namespace

FILE* OpenTemporary() {
  const char* folder = getenv("TMPDIR");
  if (folder == nullptr || *folder == '\0') folder = "/tmp";
  const int fd = CreateUnnamed(folder);
  if (fd < 0) return nullptr;
  FILE* file = fdopen(fd, "w+b");
  if (file == nullptr) close(fd);
  return file;
}

}  // namespace d88::image_file
