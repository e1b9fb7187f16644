// The runner on Windows: CreateProcessW with a command line quoted as the C
// runtime reads it back, output into files, and what such a host offers the
// tests.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <stdexcept>
#include <system_error>

#include "cli_runner.h"
#include "host_features.h"

namespace d88test {

namespace fs = std::filesystem;

namespace {

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  const int length =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
  if (length <= 0) throw std::runtime_error("not UTF-8: " + utf8);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), length);
  return wide;
}

// One argument as the C runtime splits the command line: quoted when it is
// empty or holds a blank or a quote; inside quotes, backslashes are doubled
// where a quote follows them (one of the argument's, or the closing one).
std::wstring Quoted(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, L'\\');
  quoted += L'"';
  return quoted;
}

// A handle that the tool inherits as one of its standard streams.
HANDLE Inheritable(const fs::path& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     &inherit, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Text mode wrote each "\n" as "\r\n": checks that it did and gives the text
// as other hosts write it.
std::string FromCrLf(const Bytes& bytes, const char* stream, const std::string& tool) {
  std::string text;
  size_t bare = 0;
  size_t firstBare = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char c = static_cast<char>(bytes[i]);
    if (c == '\n' && i > 0 && bytes[i - 1] == '\r') {
      text.back() = '\n';
      continue;
    }
    if (c == '\n' && bare++ == 0) firstBare = i;
    text += c;
  }
  if (bare > 0) {
    ADD_FAILURE() << "the " << stream << " of " << tool << " has " << bare
                  << " line end(s) without \"\\r\", the first at byte " << firstBare;
  }
  return text;
}

uint32_t Random32() {
  static std::random_device device;
  return static_cast<uint32_t>(device());
}

}  // namespace

TempFolder::TempFolder() {
  const fs::path base = fs::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "d88test-%08lx%08lx", static_cast<unsigned long>(Random32()),
                  static_cast<unsigned long>(Random32()));
    std::error_code ec;
    // False without an error when the name is taken: another try.
    if (fs::create_directory(base / name, ec)) {
      path_ = base / name;
      return;
    }
    if (ec) throw std::system_error(ec, "cannot make a folder in " + base.u8string());
  }
  throw std::runtime_error("no fresh folder name in " + base.u8string());
}

RunResult RunTool(const std::string& tool, const std::vector<std::string>& args,
                  const fs::path& cwd, const RunOptions& options) {
  if (options.runAs) throw std::logic_error("Windows runs a tool as no other user");
  if (options.input || options.output != RunOptions::Output::kCaptured) {
    throw std::logic_error("this runner gives a tool no pipe and no failing output (LacksPipes)");
  }
  if (!options.environment.empty() || options.fileSizeLimit || options.whileRunning) {
    throw std::logic_error(
        "this runner sets no environment, no file size limit and no "
        "callback (LacksFileSizeLimit, LacksProcessSignals)");
  }
  static int counter = 0;
  const std::string stem =
      "d88run-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter);
  const fs::path outFile = fs::temp_directory_path() / (stem + ".out");
  const fs::path errFile = fs::temp_directory_path() / (stem + ".err");

  std::wstring commandLine = Quoted(Wide(tool));
  for (const std::string& arg : args) commandLine += L" " + Quoted(Wide(arg));

  HANDLE in = Inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
  HANDLE out = Inheritable(outFile, GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE err = options.errorIntoOutput ? out : Inheritable(errFile, GENERIC_WRITE, CREATE_ALWAYS);
  RunResult result;
  if (in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    fflush(nullptr);
    if (CreateProcessW(Wide(tool).c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       cwd.c_str(), &startup, &process)) {
      CloseHandle(process.hThread);
      WaitForSingleObject(process.hProcess, INFINITE);
      DWORD code = 0;
      GetExitCodeProcess(process.hProcess, &code);
      CloseHandle(process.hProcess);
      // An exception that ended the process leaves its NTSTATUS (0xC...).
      result.exitCode = code >= 0xC0000000u ? -1 : static_cast<int>(code);
    } else {
      result.exitCode = 127;
    }
  } else {
    result.exitCode = 127;
  }
  for (HANDLE handle : {in, out, options.errorIntoOutput ? INVALID_HANDLE_VALUE : err}) {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }

  std::error_code ignored;
  if (fs::exists(outFile, ignored)) result.out = FromCrLf(ReadBytes(outFile), "output", tool);
  if (!options.errorIntoOutput && fs::exists(errFile, ignored)) {
    result.err = FromCrLf(ReadBytes(errFile), "error output", tool);
  }
  fs::remove(outFile, ignored);
  fs::remove(errFile, ignored);
  return result;
}

std::optional<std::string> LacksSymlinks() {
  // Tried once: the C++ library of the build and the user's rights decide.
  static const std::optional<std::string> why = []() -> std::optional<std::string> {
    const TempFolder folder;
    std::error_code ec;
    fs::create_directory(folder.path() / "target");
    fs::create_directory_symlink("target", folder.path() / "link", ec);
    if (!ec) return std::nullopt;
    return "this Windows build makes no symbolic links (" + ec.message() + ")";
  }();
  return why;
}

std::optional<std::string> LacksPosixPermissions() {
  return "Windows has no POSIX permission bits: a read-only folder still takes new files";
}

std::optional<std::string> LacksFullDevice() { return "Windows has no /dev/full"; }

std::optional<std::string> LacksPipes() {
  return "this runner gives a Windows tool no pipe as its image or its output";
}

bool MakeFifo(const fs::path&) { return false; }

std::optional<std::string> LacksSockets() {
  return "this runner makes no Unix domain socket on Windows";
}

bool MakeSocket(const fs::path&) { return false; }

std::optional<std::string> LacksFileSizeLimit() {
  return "Windows has no limit on the size of the files a process writes";
}

std::optional<std::string> LacksZone(const std::string&) {
  return "this runner sets no environment variable (TZ) for a tool on Windows";
}

std::optional<std::string> LacksProcessSignals() {
  return "Windows has no signals to interrupt a tool with from the tests";
}

std::optional<std::string> LacksUnprivilegedRun(const std::string&, std::optional<RunAs>* runAs) {
  runAs->reset();
  return "Windows starts no tool as another user without that user's password";
}

std::optional<unsigned> AnsiCodePage() { return GetACP(); }

bool TextLinesEndInCrLf() { return true; }

}  // namespace d88test
