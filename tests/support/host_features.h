// What the host of the tests offers, for the tests that need more than every
// host has. Each function gives why the host lacks the thing, or nothing when
// it has it, so that such a test skips with that reason:
//
//   if (const auto why = d88test::LacksSymlinks()) GTEST_SKIP() << *why;
//
// Defined beside the runner of each host (cli_runner_posix.cpp,
// cli_runner_windows.cpp).
#ifndef TESTS_SUPPORT_HOST_FEATURES_H_
#define TESTS_SUPPORT_HOST_FEATURES_H_

#include <filesystem>
#include <optional>
#include <string>

#include "cli_runner.h"
#include "host.h"

namespace d88test {

// Symbolic links to files and folders, made by std::filesystem.
std::optional<std::string> LacksSymlinks();

// POSIX permission bits that the file system enforces (a folder without
// write permission takes no new file).
std::optional<std::string> LacksPosixPermissions();

// /dev/full: a device that opens for writing but takes no byte.
std::optional<std::string> LacksFullDevice();

// Pipes and named pipes that a tool can be given as its image, and a pipe
// whose reader has gone (RunOptions::input, RunOptions::Output).
std::optional<std::string> LacksPipes();

// Makes a named pipe at path; false when it cannot.
bool MakeFifo(const std::filesystem::path& path);

// Unix domain sockets bound to a path in a folder.
std::optional<std::string> LacksSockets();

// Makes a socket at path (bound, then closed: the entry stays); false when
// it cannot.
bool MakeSocket(const std::filesystem::path& path);

// A limit on the size of the files a tool writes (RunOptions::fileSizeLimit).
std::optional<std::string> LacksFileSizeLimit();

// Process ids, signals and /proc/PID/fd, to interrupt a tool while it
// writes a file (RunOptions::whileRunning).
std::optional<std::string> LacksProcessSignals();

// The time zone zone ("Europe/Berlin") for a tool run with TZ set to it
// (RunOptions::environment).
std::optional<std::string> LacksZone(const std::string& zone);

// A run of tool without root's powers. When the tests run as root, *runAs is
// set to the unprivileged user to run tool as; otherwise the tests' own user
// is one already and *runAs is left empty.
std::optional<std::string> LacksUnprivilegedRun(const std::string& tool,
                                                std::optional<RunAs>* runAs);

// The ANSI code page of a Windows host (GetACP); nothing elsewhere.
std::optional<unsigned> AnsiCodePage();

// Whether text written in the C runtime's text mode ends its lines in
// "\r\n" on this host (RunTool checks them and gives them as "\n").
bool TextLinesEndInCrLf();

// A host whose names are Unicode decodes every name and applies Windows'
// rules ('.' and trailing dots become '_', for one): where a case's
// expectation differs there, it gives both.
template <typename T>
T OnWindowsElse(T windows, T others) {
  return d88::host::kUnicodeNames ? windows : others;
}

}  // namespace d88test

#endif  // TESTS_SUPPORT_HOST_FEATURES_H_
