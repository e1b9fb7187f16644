// The host interface on POSIX systems: byte-string paths, iconv, open(2).
#include <errno.h>
#include <fcntl.h>
#include <iconv.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <utility>

#include "host.h"
#include "name_rules.h"

namespace d88::host {

const bool kUnicodeNames = false;

std::vector<std::string> Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

namespace {

// The file being written, for the interruption handler, told through
// lock-free atomics rather than by blocking the interruptions around every
// create (two system calls a file): the folder's descriptor and the name in
// it, which the handler removes with one unlinkat(2). While a create is
// under way the handler cannot know whether the file is there yet: it leaves
// the interruption to the code after the create, which knows.
constexpr int kInterruptions[] = {SIGINT, SIGTERM, SIGHUP};
enum WriteState : int { kIdle, kCreating, kWriting };
std::atomic<int> writeState{kIdle};
std::atomic<int> writingFolder{-1};
std::atomic<const char*> writingName{nullptr};
std::atomic<int> deferredSignal{0};
static_assert(std::atomic<int>::is_always_lock_free &&
                  std::atomic<const char*>::is_always_lock_free,
              "the interruption handler reads these");

sigset_t InterruptionSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signalNumber : kInterruptions) sigaddset(&set, signalNumber);
  return set;
}

// Ends the run as signalNumber would have (status 128 + its number).
// Async-signal-safe.
void EndAs(int signalNumber) {
  struct sigaction standard;
  std::memset(&standard, 0, sizeof standard);
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(signalNumber, &standard, nullptr);
  sigset_t self;
  sigemptyset(&self);
  sigaddset(&self, signalNumber);
  sigprocmask(SIG_UNBLOCK, &self, nullptr);
  raise(signalNumber);
}

// Removes the half-written file, then ends the run; during a create, only
// notes the interruption for the create's end.
void OnInterruption(int signalNumber) {
  const int state = writeState.load();
  if (state == kCreating) {
    deferredSignal.store(signalNumber);
    return;
  }
  if (state == kWriting) unlinkat(writingFolder.load(), writingName.load(), 0);
  EndAs(signalNumber);
}

// A standard descriptor that is closed gets /dev/null, read-only: writes to
// standard output and error still fail, as on a closed descriptor, but no
// file of the run (the copy of a piped image, an output file) takes its
// number and receives the messages.
void FillClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number: fd itself, as the ones below it are open.
    const int opened = open("/dev/null", O_RDONLY);
    if (opened < 0) return;
    if (opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

}  // namespace

void PrepareConsole() {
  FillClosedStandardDescriptors();
  signal(SIGPIPE, SIG_IGN);
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnInterruption;
  action.sa_mask = InterruptionSet();
  for (int signalNumber : kInterruptions) {
    // A signal ignored from the start (nohup, a background job) stays so.
    struct sigaction before;
    if (sigaction(signalNumber, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    sigaction(signalNumber, &action, nullptr);
  }
}

bool WriteText(FILE* stream, const std::string& text, bool /*utf8*/) {
  return text.empty() || fwrite(text.data(), 1, text.size(), stream) == text.size();
}

namespace {
iconv_t Handle(void* handle) { return static_cast<iconv_t>(handle); }
}  // namespace

Cp932Converter::Cp932Converter() : handle_(nullptr) {}

Cp932Converter::~Cp932Converter() {
  if (handle_ != nullptr) iconv_close(Handle(handle_));
  if (fromUtf8_ != nullptr) iconv_close(Handle(fromUtf8_));
}

bool Cp932Converter::AppendCharacter(const uint8_t* bytes, size_t length, std::string* out) const {
  // Opened by the first character that needs it: most runs have none, and
  // opening costs more than the rest of a small run's start.
  if (!tried_) {
    tried_ = true;
    const iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd != reinterpret_cast<iconv_t>(-1)) handle_ = cd;
  }
  // Without the converter only ASCII can be told for certain.
  if (handle_ == nullptr) {
    if (length != 1 || bytes[0] > 0x7F) return false;
    out->push_back(static_cast<char>(bytes[0]));
    return true;
  }
  char in[2];
  std::memcpy(in, bytes, length);
  char utf8[8];
  char* inPointer = in;
  size_t inLeft = length;
  char* outPointer = utf8;
  size_t outLeft = sizeof utf8;
  iconv(Handle(handle_), nullptr, nullptr, nullptr, nullptr);
  if (iconv(Handle(handle_), &inPointer, &inLeft, &outPointer, &outLeft) ==
          static_cast<size_t>(-1) ||
      inLeft != 0) {
    return false;
  }
  out->append(utf8, static_cast<size_t>(outPointer - utf8));
  return true;
}

bool Cp932Converter::FromUtf8(const std::string& utf8, std::string* out) const {
  if (!triedFromUtf8_) {
    triedFromUtf8_ = true;
    const iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd != reinterpret_cast<iconv_t>(-1)) fromUtf8_ = cd;
  }
  if (fromUtf8_ == nullptr) return false;
  // No character grows from UTF-8 to code page 932.
  std::string in = utf8;
  std::string converted(utf8.size(), '\0');
  char* inPointer = in.data();
  size_t inLeft = in.size();
  char* outPointer = converted.data();
  size_t outLeft = converted.size();
  iconv(Handle(fromUtf8_), nullptr, nullptr, nullptr, nullptr);
  if (iconv(Handle(fromUtf8_), &inPointer, &inLeft, &outPointer, &outLeft) ==
          static_cast<size_t>(-1) ||
      inLeft != 0) {
    return false;
  }
  converted.resize(converted.size() - outLeft);
  *out = std::move(converted);
  return true;
}

// The host's rules, or those the page chose (name_rules.h).
void MakeHostName(std::string* name) {
  const names::Choice& choice = names::PosixChoice();
  names::MakeName(choice.rules, name);
  if (choice.portable) names::MakePortable(name);
}

std::string NameKey(const std::string& name) {
  return names::Key(names::PosixChoice().rules, name);
}

bool ModelsShortNames() { return names::ModelsShortNames(names::PosixChoice()); }

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  std::string path;
  path.reserve(folder.size() + 1 + name.size());
  path += folder;
  path.push_back('/');
  path += name;
  return path;
}

FileIdentity IdentityOf(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return {};
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), true};
}

namespace {

// A folder is opened only to make things in it. Where the host can, without
// read permission: a folder one may write in but not list is still one.
#if defined(O_PATH) && !defined(__EMSCRIPTEN__)
constexpr int kFolderAccess = O_PATH;
#elif defined(O_SEARCH) && !defined(__EMSCRIPTEN__)
constexpr int kFolderAccess = O_SEARCH;
#else
constexpr int kFolderAccess = O_RDONLY;
#endif

bool MakeFolders(const std::string& path) {
  // Most folders are new and their parent is there: one call.
  if (mkdir(path.c_str(), 0777) == 0) return true;
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  return std::filesystem::is_directory(path, ec);
}

int Descriptor(const Folder& folder) { return static_cast<int>(folder.Handle()); }

}  // namespace

void Folder::Close() {
  if (handle_ != kClosed) close(static_cast<int>(handle_));
  handle_ = kClosed;
}

bool OpenFolder(const std::string& path, bool make, Folder* folder) {
  folder->Close();
  const char* name = path.empty() ? "." : path.c_str();
  if (make && !path.empty() && !MakeFolders(path)) return false;
  const int fd = open(name, kFolderAccess | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  *folder = Folder(fd, {});
  return true;
}

bool OpenSubfolder(const Folder& parent, const std::string& name, Folder* subfolder) {
  subfolder->Close();
  const int at = Descriptor(parent);
  // Each round makes the folder or finds one; a link found in its place is
  // removed. Someone who puts links there faster than they are removed
  // gets the folder message, never a write through a link.
  for (int round = 0; round < 4; ++round) {
    if (mkdirat(at, name.c_str(), 0777) != 0 && errno != EEXIST) return false;
    const int fd = openat(at, name.c_str(), kFolderAccess | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      *subfolder = Folder(fd, {});
      return true;
    }
    if (errno != ELOOP && errno != ENOTDIR && errno != ENOENT) return false;
    struct stat entry;
    if (fstatat(at, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // gone meanwhile: made again
      return false;
    }
    if (S_ISDIR(entry.st_mode)) continue;  // a folder again meanwhile
    // A file, a named pipe, a device: the user's, left alone.
    if (!S_ISLNK(entry.st_mode)) return false;
    // A link holds no data of the user's.
    if (unlinkat(at, name.c_str(), 0) != 0 && errno != ENOENT) return false;
  }
  return false;
}

namespace {

// Writes size bytes of data to fd, again after an interrupted or short
// write. A write that takes no byte of a non-empty rest fails: tried again,
// it would be tried for ever.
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

// One exclusive create, never through a link; the file is named for the
// interruption handler before an interruption can find it. An interruption
// during the create is carried out after it, the file removed if it was
// made.
int CreateExclusive(int at, const char* name) {
  writingFolder.store(at);
  writingName.store(name);
  writeState.store(kCreating);
  const int fd = openat(at, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  const int error = errno;
  writeState.store(fd >= 0 ? kWriting : kIdle);
  const int signalNumber = deferredSignal.exchange(0);
  if (signalNumber != 0) {
    if (fd >= 0) unlinkat(at, name, 0);
    EndAs(signalNumber);
  }
  errno = error;
  return fd;
}

// The file is written: the interruption handler leaves it alone.
void Finished() {
  writeState.store(kIdle);
  writingName.store(nullptr);
}

FileIdentity IdentityOfEntry(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), true};
}

// Days from 1970-01-01 to the date, proleptic Gregorian; a day past its
// month's end counts on into the next, as mktime takes it.
int64_t DaysFromCivil(int64_t year, int month, int day) {
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

// The zone's offset from UTC at the instant when, in seconds.
bool OffsetAt(time_t when, int64_t* offset) {
  struct tm local;
  if (localtime_r(&when, &local) == nullptr) return false;
  const int64_t asUtc =
      DaysFromCivil(int64_t{local.tm_year} + 1900, local.tm_mon + 1, local.tm_mday) * 86400 +
      local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  *offset = asUtc - when;
  return true;
}

// Sets the times of the open file fd to time, read as local time. Not
// mktime: it reads the zone again on every call (a stat of /etc/localtime a
// file), where localtime_r reads it once a run. The offset is found at the
// instant the local time names: where the zone moves its clocks at that
// instant, the offset after the move.
void SetTimes(int fd, const LocalTime& time) {
  const int64_t local = DaysFromCivil(time.year, time.month, time.day) * 86400 + time.hour * 3600 +
                        time.minute * 60 + time.second;
  int64_t offset = 0;
  if (!OffsetAt(static_cast<time_t>(local), &offset)) return;
  int64_t settled = 0;
  if (!OffsetAt(static_cast<time_t>(local - offset), &settled)) return;
  struct timespec times[2];
  times[0].tv_sec = static_cast<time_t>(local - settled);
  times[0].tv_nsec = 0;
  times[1] = times[0];
  futimens(fd, times);
}

}  // namespace

WriteResult WriteNewFile(const Folder& folder, const std::string& name, const uint8_t* data,
                         size_t size, const FileIdentity& image, RunFiles& own,
                         const LocalTime* modified) {
  const int at = Descriptor(folder);
  const char* entryName = name.c_str();
  int fd = CreateExclusive(at, entryName);
  if (fd < 0 && errno == EEXIST) {
    // The image first, through any link: nothing of it is removed.
    struct stat target;
    if (fstatat(at, entryName, &target, 0) == 0 && SameFile(IdentityOfEntry(target), image)) {
      return WriteResult::kIsImage;
    }
    struct stat entry;
    if (fstatat(at, entryName, &entry, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(entry.st_mode)) {
      return WriteResult::kFailed;
    }
    if (own.Contains(IdentityOfEntry(entry))) return WriteResult::kTakenByRun;
    // Whatever else stands there is not written through: it goes.
    if (unlinkat(at, entryName, 0) != 0) return WriteResult::kFailed;
    fd = CreateExclusive(at, entryName);
  }
  if (fd < 0) return WriteResult::kFailed;
  const bool complete = WriteAll(fd, data, size);
  if (complete && modified != nullptr) SetTimes(fd, *modified);
  const bool closed = close(fd) == 0;
  if (complete && closed) {
    Finished();
    return WriteResult::kWritten;
  }
  // A half-written file is worse than none.
  unlinkat(at, entryName, 0);
  Finished();
  return WriteResult::kFailed;
}

ReadResult ReadRegularFile(const std::string& path, size_t limit, std::string* text) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return ReadResult::kMissing;
  struct stat info;
  ReadResult result = ReadResult::kRead;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    result = ReadResult::kMissing;
  } else if (static_cast<uintmax_t>(info.st_size) > limit) {
    result = ReadResult::kTooLarge;
  } else {
    // The size may change while it is read: the limit holds for what is read.
    text->clear();
    char chunk[8192];
    for (;;) {
      const ssize_t got = read(fd, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        result = ReadResult::kMissing;
        break;
      }
      if (got == 0) break;
      text->append(chunk, static_cast<size_t>(got));
      if (text->size() > limit) {
        result = ReadResult::kTooLarge;
        break;
      }
    }
  }
  if (close(fd) != 0 && result == ReadResult::kRead) result = ReadResult::kMissing;
  if (result != ReadResult::kRead) text->clear();
  return result;
}

}  // namespace d88::host
