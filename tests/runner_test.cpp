// The test support's runner on this host: arguments, folder, streams, exit
// status, line ends; its temporary folders; and the code page the suite runs
// under on Windows.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "d88_builder.h"
#include "host_features.h"

namespace {

namespace fs = std::filesystem;
using d88test::Bytes;
using d88test::RunResult;

// The helper program's path as fixed when the suite was built; every runner test starts it.
std::string ShowArgsPath() { return SHOW_ARGS_PATH; }

// Builds the helper's expected standard output: its own path, then each argument, each wrapped in
// angle brackets on its own line, then its report that standard input ended, which means the
// runner gives it no input.
std::string Shown(const std::vector<std::string>& args) {
  std::string text = "<" + ShowArgsPath() + ">\n";
  for (const std::string& arg : args) text += "<" + arg + ">\n";
  return text + "standard input: ended\n";
}

// Exit status 3 and the two fixed lines are what the helper always ends with, so they check that
// the streams and the status come back apart.
TEST(RunnerTest, ArgumentsArriveAsGiven) {
  // Blanks, quotes and backslashes in every place that the Windows quoting
  // rules treat apart; names outside ASCII as UTF-8.
  const std::vector<std::string> args = {
      "plain",
      "",
      "two words",
      "tab\there",
      "quote\"inside",
      "\"",
      "\"\"",
      "back\\slash",
      "trailing\\",
      "two trailing\\\\",
      "slash\\\"quote",
      "\\\\server\\share\\",
      "-d",
      "\xE3\x82\xBD.D88",
      "caf\xC3\xA9 x",
      "\xF0\x9F\x92\xBE",
  };
  d88test::TempFolder work;
  const RunResult r = d88test::RunTool(ShowArgsPath(), args, work.path());
  EXPECT_EQ(r.out, Shown(args) + "last line\n");
  EXPECT_EQ(r.err, "on standard error\n");
  EXPECT_EQ(r.exitCode, 3);
}

// Whatever the helper writes into its working folder, here the file HERE, must land in the folder
// given, and nowhere else in the tree.
TEST(RunnerTest, RunsInTheGivenFolder) {
  d88test::TempFolder work;
  fs::create_directory(work.path() / "inner");
  const RunResult r = d88test::RunTool(ShowArgsPath(), {}, work.path() / "inner");
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(d88test::Tree(work.path()),
            (std::map<std::string, Bytes>{{"inner/", {}}, {"inner/HERE", {'h', 'e', 'r', 'e'}}}));
}

// With the error stream merged, its line must fall between the listed arguments and the last line,
// the order the helper writes them in.
TEST(RunnerTest, ErrorIntoOutputKeepsTheOrder) {
  d88test::TempFolder work;
  d88test::RunOptions options;
  options.errorIntoOutput = true;
  const RunResult r = d88test::RunTool(ShowArgsPath(), {"x"}, work.path(), options);
  EXPECT_EQ(r.out, Shown({"x"}) + "on standard error\nlast line\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitCode, 3);
}

// A path that does not exist gives status 127 and no text on either stream, rather than a failed
// run with a message.
TEST(RunnerTest, ToolThatCannotBeStarted) {
  d88test::TempFolder work;
  const RunResult r =
      d88test::RunTool((work.path() / "missing.exe").u8string(), {"-d"}, work.path());
  EXPECT_EQ(r.exitCode, 127);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

// A global, because EXPECT_NONFATAL_FAILURE cannot see the test's locals; the run's result is read
// after the macro.
RunResult bareRun;

void RunWithBareLineEnd() {
  d88test::TempFolder work;
  bareRun = d88test::RunTool(ShowArgsPath(), {"--bare-line-end"}, work.path());
}

// Out has one line end without its "\r": with "a\r\nb\n" from the tool, the bare "\n" is byte 4
// and out shows "a\nb\n".
TEST(RunnerTest, LineEndWithoutCarriageReturnFails) {
  if (!d88test::TextLinesEndInCrLf()) {
    GTEST_SKIP() << "text lines end in \"\\n\" alone on this host: no \"\\r\" to check";
  }
  EXPECT_NONFATAL_FAILURE(RunWithBareLineEnd(),
                          "1 line end(s) without \"\\r\", the first at byte 4");
  EXPECT_EQ(bareRun.out, "a\nb\n");
  EXPECT_EQ(bareRun.exitCode, 0);
}

// Folders are distinct and empty when made, and removed with everything below them when they go
// out of scope.
TEST(RunnerTest, TempFoldersAreFreshAndGo) {
  fs::path first, second;
  {
    d88test::TempFolder a;
    d88test::TempFolder b;
    first = a.path();
    second = b.path();
    EXPECT_NE(first, second);
    EXPECT_TRUE(fs::is_directory(first));
    EXPECT_TRUE(fs::is_empty(first));
    EXPECT_TRUE(fs::is_directory(second));
    d88test::WriteBytes(first / "file", {1, 2, 3});
    fs::create_directories(second / "x" / "y");
  }
  EXPECT_FALSE(fs::exists(first));
  EXPECT_FALSE(fs::exists(second));
}

// The CI runs the suite under Wine in two code pages; D88_EXPECTED_ACP says
// which one this run asked for.
TEST(HostTest, AnsiCodePageIsTheOneAsked) {
  const std::optional<unsigned> codePage = d88test::AnsiCodePage();
  if (!codePage) GTEST_SKIP() << "no ANSI code page on this host";
  RecordProperty("ansi_code_page", static_cast<int>(*codePage));
  const char* expected = std::getenv("D88_EXPECTED_ACP");
  // An unset or empty variable skips the test, but the code page found is still recorded and
  // shown.
  if (expected == nullptr || *expected == '\0') {
    GTEST_SKIP() << "D88_EXPECTED_ACP is not set; the ANSI code page is " << *codePage;
  }
  EXPECT_EQ(std::to_string(*codePage), expected);
}

}  // namespace
