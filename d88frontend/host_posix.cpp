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
// create (two system calls a file). While a create is under way the handler
// cannot know whether the file is there yet: it leaves the interruption to
// the code after the create, which knows.
constexpr int kInterruptions[] = {SIGINT, SIGTERM, SIGHUP};
enum WriteState : int { kIdle, kCreating, kWriting };
std::atomic<int> writeState{kIdle};
std::atomic<const char*> writingPath{nullptr};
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
  if (state == kWriting) unlink(writingPath.load());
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
  if (iconv(Handle(handle_), &inPointer, &inLeft, &outPointer, &outLeft) == static_cast<size_t>(-1) ||
      inLeft != 0) {
    return false;
  }
  out->append(utf8, static_cast<size_t>(outPointer - utf8));
  return true;
}

// The host's rules, or those the page chose (name_rules.h).
void MakeHostName(std::string* name) {
  const names::Choice& choice = names::PosixChoice();
  names::MakeName(choice.rules, name);
  if (choice.portable) names::MakePortable(name);
}

std::string NameKey(const std::string& name) { return names::Key(names::PosixChoice().rules, name); }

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

bool MakeFolders(const std::string& path) {
  // Most folders are new and their parent is there: one call.
  if (mkdir(path.c_str(), 0777) == 0) return true;
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  return std::filesystem::is_directory(path, ec);
}

namespace {

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

// One exclusive create, never through a link; the file is named for the
// interruption handler before an interruption can find it. An interruption
// during the create is carried out after it, the file removed if it was
// made.
int CreateExclusive(const std::string& path) {
  writingPath.store(path.c_str());
  writeState.store(kCreating);
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  const int error = errno;
  writeState.store(fd >= 0 ? kWriting : kIdle);
  const int signalNumber = deferredSignal.exchange(0);
  if (signalNumber != 0) {
    if (fd >= 0) unlink(path.c_str());
    EndAs(signalNumber);
  }
  errno = error;
  return fd;
}

// The file is written: the interruption handler leaves it alone.
void Finished() {
  writeState.store(kIdle);
  writingPath.store(nullptr);
}

FileIdentity IdentityOfEntry(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), true};
}

}  // namespace

WriteResult WriteNewFile(const std::string& path, const uint8_t* data, size_t size,
                         const FileIdentity& image, RunFiles& own, FileIdentity* created) {
  int fd = CreateExclusive(path);
  if (fd < 0 && errno == EEXIST) {
    // The image first, through any link: nothing of it is removed.
    if (SameFile(IdentityOf(path), image)) return WriteResult::kIsImage;
    struct stat entry;
    if (lstat(path.c_str(), &entry) != 0 || S_ISDIR(entry.st_mode)) return WriteResult::kFailed;
    if (own.Contains(IdentityOfEntry(entry))) return WriteResult::kTakenByRun;
    // Whatever else stands there is not written through: it goes.
    if (unlink(path.c_str()) != 0) return WriteResult::kFailed;
    fd = CreateExclusive(path);
  }
  if (fd < 0) return WriteResult::kFailed;
  // Who the file is costs a system call: RunFiles looks it up by its path
  // when it is needed.
  *created = FileIdentity{};
  const bool complete = WriteAll(fd, data, size);
  const bool closed = close(fd) == 0;
  if (complete && closed) {
    Finished();
    return WriteResult::kWritten;
  }
  // A half-written file is worse than none.
  unlink(path.c_str());
  Finished();
  return WriteResult::kFailed;
}

bool EncodeCp932(const std::string& utf8, std::string* cp932) {
  const iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string in = utf8;
  // A character takes at most 2 bytes in code page 932.
  std::string out(in.size() * 2 + 1, '\0');
  char* inPointer = in.data();
  size_t inLeft = in.size();
  char* outPointer = out.data();
  size_t outLeft = out.size();
  const bool converted =
      iconv(cd, &inPointer, &inLeft, &outPointer, &outLeft) != static_cast<size_t>(-1) && inLeft == 0;
  iconv_close(cd);
  if (!converted) return false;
  out.resize(out.size() - outLeft);
  *cp932 = std::move(out);
  return true;
}

bool SetFileTime(const std::string& path, const LocalTime& time) {
  struct tm local;
  std::memset(&local, 0, sizeof local);
  local.tm_year = time.year - 1900;
  local.tm_mon = time.month - 1;
  local.tm_mday = time.day;
  local.tm_hour = time.hour;
  local.tm_min = time.minute;
  local.tm_sec = time.second;
  local.tm_isdst = -1;  // as the zone has it on that day
  const time_t when = mktime(&local);
  if (when == static_cast<time_t>(-1)) return false;
  struct timespec times[2];
  times[0].tv_sec = when;
  times[0].tv_nsec = 0;
  times[1] = times[0];
  return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

}  // namespace d88::host
