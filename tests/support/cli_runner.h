// Running a built tool in a fresh folder and looking at what it did.
//
// What differs by host (starting a process, making a temporary folder) is in
// cli_runner_posix.cpp or cli_runner_windows.cpp, which the build chooses.
// Strings that hold paths or arguments are UTF-8 on Windows.
#ifndef TESTS_SUPPORT_CLI_RUNNER_H_
#define TESTS_SUPPORT_CLI_RUNNER_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "d88_builder.h"

namespace d88test {

// A fresh, empty folder with a random name under the system's temporary
// folder, removed (with everything in it) when the object goes.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct RunResult {
  int exitCode = -1;  // -1 when the tool did not exit normally
  int signal = 0;     // the signal that ended the tool (POSIX), 0 when it exited
  std::string out;    // standard output, bytes as written (but see RunTool)
  std::string err;    // standard error, bytes as written (but see RunTool)
};

// A user and group to run a tool as, for runs that must not have root's
// powers (root writes into folders without write permission). Only a POSIX
// host gives one: see LacksUnprivilegedRun in host_features.h.
struct RunAs {
  uint32_t user = 0;
  uint32_t group = 0;
};

struct RunOptions {
  // Standard error goes where standard output goes, so that out holds both
  // in the order written and err stays empty.
  bool errorIntoOutput = false;
  // The tool runs with that user and group only (this needs root); if they
  // cannot be taken the exit code is 127, as when the tool cannot be started.
  std::optional<RunAs> runAs;
  // Fed to standard input through a pipe; no standard input when not set.
  // Only where LacksPipes() gives nothing.
  std::optional<Bytes> input;
  // Where standard output goes, for the runs that test a failing one.
  enum class Output {
    kCaptured,    // into RunResult::out
    kFull,        // /dev/full, where every write fails (see LacksFullDevice)
    kClosedPipe,  // a pipe whose reader has gone: every write fails (see LacksPipes)
    kClosed,      // standard output and standard error both closed (see LacksPipes)
  } output = Output::kCaptured;
  // Variables set in the tool's environment (POSIX runner only).
  std::map<std::string, std::string> environment;
  // The largest file the tool may write, in bytes: a write past it fails
  // (POSIX runner only; see LacksFileSizeLimit).
  std::optional<uint64_t> fileSizeLimit;
  // Called with the tool's process id once it runs (and its input is
  // written), before the runner waits for it (POSIX runner only).
  std::function<void(long pid)> whileRunning;
};

// Runs tool with args (argv[0] is tool itself) in the folder cwd, with no
// standard input, and waits for it; captures both output streams.
//
// On Windows text lines end in "\r\n": there every "\n" that the tool wrote
// must follow a "\r" (a test failure is recorded where one does not), and
// each "\r\n" is given as "\n", so that one set of expectations serves every
// host.
RunResult RunTool(const std::string& tool, const std::vector<std::string>& args,
                  const std::filesystem::path& cwd, const RunOptions& options = {});

void WriteBytes(const std::filesystem::path& path, const Bytes& bytes);
Bytes ReadBytes(const std::filesystem::path& path);

// Every entry below root by its path relative to root ("000/GAME.BIN", UTF-8
// on Windows): files with their contents, folders with a trailing '/' and no
// contents. Symbolic links are listed with a trailing '@', not followed;
// named pipes with a trailing '|', sockets with '=', devices with '!', none
// of them opened.
std::map<std::string, Bytes> Tree(const std::filesystem::path& root);

// Paths to the built tools.
std::string D88tsPath();
std::string D88cpmPath();
std::string D88xPath();
std::string D88fatPath();

// How a tool run as tool names itself in its usage line: as given, or on
// Windows by its base name without ".exe".
std::string ShownName(const std::string& tool);

}  // namespace d88test

#endif  // TESTS_SUPPORT_CLI_RUNNER_H_
