// The runner on POSIX hosts: fork and exec, mkdtemp, and what such a host
// offers the tests.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "cli_runner.h"
#include "host_features.h"

namespace d88test {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
  std::string pattern = (fs::temp_directory_path() / "d88test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

RunResult RunTool(const std::string& tool, const std::vector<std::string>& args,
                  const fs::path& cwd, const RunOptions& options) {
  static int counter = 0;
  const fs::path outPath = fs::temp_directory_path() /
                           ("d88run-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
  const std::string outFile = outPath.string() + ".out";
  const std::string errFile = outPath.string() + ".err";

  std::vector<std::string> argvStrings{tool};
  argvStrings.insert(argvStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : argvStrings) argv.push_back(s.data());
  argv.push_back(nullptr);

  const std::optional<RunAs>& runAs = options.runAs;
  int inputPipe[2] = {-1, -1};
  int outputPipe[2] = {-1, -1};
  if ((options.input && pipe(inputPipe) != 0) ||
      (options.output == RunOptions::Output::kClosedPipe && pipe(outputPipe) != 0)) {
    throw std::runtime_error("pipe failed");
  }
  // The reader of the output pipe is gone before the tool writes a byte.
  if (outputPipe[0] >= 0) close(outputPipe[0]);

  fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // The tool decides for itself what a closed pipe does to it.
    signal(SIGPIPE, SIG_DFL);
    if (inputPipe[1] >= 0) close(inputPipe[1]);
    const int in = inputPipe[0] >= 0 ? inputPipe[0] : open("/dev/null", O_RDONLY);
    if (options.output == RunOptions::Output::kClosed) {
      if (in < 0 || dup2(in, 0) < 0) _exit(127);
      if (in != 0) close(in);
      close(1);
      close(2);
    } else {
      int out = outputPipe[1];
      if (options.output == RunOptions::Output::kCaptured) {
        out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      } else if (options.output == RunOptions::Output::kFull) {
        out = open("/dev/full", O_WRONLY);
      }
      const int err =
          options.errorIntoOutput ? out : open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) {
        _exit(127);
      }
    }
    for (const auto& [name, value] : options.environment) {
      if (setenv(name.c_str(), value.c_str(), 1) != 0) _exit(127);
    }
    if (options.fileSizeLimit) {
      // A write past the limit then fails with EFBIG instead of ending the tool.
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{static_cast<rlim_t>(*options.fileSizeLimit),
                         static_cast<rlim_t>(*options.fileSizeLimit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
    }
    if ((runAs &&
         (setgroups(0, nullptr) != 0 || setgid(runAs->group) != 0 || setuid(runAs->user) != 0)) ||
        chdir(cwd.c_str()) != 0) {
      _exit(127);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (outputPipe[1] >= 0) close(outputPipe[1]);
  if (inputPipe[0] >= 0) {
    close(inputPipe[0]);
    // The runner must not die of a tool that stops reading early.
    const auto previous = signal(SIGPIPE, SIG_IGN);
    const Bytes& input = *options.input;
    for (size_t done = 0; done < input.size();) {
      const ssize_t n = write(inputPipe[1], input.data() + done, input.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    close(inputPipe[1]);
    signal(SIGPIPE, previous);
  }
  if (options.whileRunning) options.whileRunning(static_cast<long>(pid));
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  RunResult result;
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  if (options.output == RunOptions::Output::kCaptured) {
    const Bytes out = ReadBytes(outFile);
    result.out.assign(out.begin(), out.end());
  }
  if (!options.errorIntoOutput && options.output != RunOptions::Output::kClosed) {
    const Bytes err = ReadBytes(errFile);
    result.err.assign(err.begin(), err.end());
  }
  std::remove(outFile.c_str());
  std::remove(errFile.c_str());
  return result;
}

std::optional<std::string> LacksSymlinks() { return std::nullopt; }

std::optional<std::string> LacksPosixPermissions() { return std::nullopt; }

std::optional<std::string> LacksPipes() { return std::nullopt; }

bool MakeFifo(const fs::path& path) { return mkfifo(path.c_str(), 0600) == 0; }

std::optional<std::string> LacksSockets() { return std::nullopt; }

bool MakeSocket(const fs::path& path) {
  sockaddr_un address;
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  const std::string name = path.string();
  if (name.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return bound;
}

std::optional<std::string> LacksFileSizeLimit() { return std::nullopt; }

std::optional<std::string> LacksProcessSignals() {
  if (fs::is_directory("/proc/self/fd")) return std::nullopt;
  return "no /proc/PID/fd here to see when the tool writes a file";
}

std::optional<std::string> LacksZone(const std::string& zone) {
  if (fs::is_regular_file("/usr/share/zoneinfo/" + zone)) return std::nullopt;
  return "no /usr/share/zoneinfo/" + zone + " here (Debian package tzdata)";
}

std::optional<std::string> LacksFullDevice() {
  if (fs::is_character_file("/dev/full")) return std::nullopt;
  return "no /dev/full here";
}

namespace {

const RunAs kNobody{65534, 65534};

// Whether a child can become nobody and still start the tool.
bool CanRunAsNobody(const std::string& tool) {
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    const bool ok = setgroups(0, nullptr) == 0 && setgid(kNobody.group) == 0 &&
                    setuid(kNobody.user) == 0 && access(tool.c_str(), X_OK) == 0;
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

std::optional<std::string> LacksUnprivilegedRun(const std::string& tool,
                                                std::optional<RunAs>* runAs) {
  runAs->reset();
  if (geteuid() != 0) return std::nullopt;
  if (!CanRunAsNobody(tool)) return "cannot run the tool as nobody";
  *runAs = kNobody;
  return std::nullopt;
}

std::optional<unsigned> AnsiCodePage() { return std::nullopt; }

bool TextLinesEndInCrLf() { return false; }

}  // namespace d88test
