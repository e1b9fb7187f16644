// How a run meets its process and what lies around it, through both tools:
// standard output and error closed at the start, an interruption while a
// file is being written, the temporary copy of an image read through a pipe
// (in TMPDIR, and when it cannot be written), and a write that fails half
// way.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "d88_builder.h"
#include "expected_texts.h"
#include "host_features.h"
#include "tools.h"

#if !defined(_WIN32)
#include <sys/mount.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace d88test {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, Bytes>;

// disks disks of files files each, fileSize bytes a file (whole 1024-byte
// sectors for d88ts, at most 32 KiB of CP/M blocks for d88cpm). With lost,
// each disk begins with a file whose sectors are missing: a message on
// standard error for each disk.
Bytes Image(Tool tool, int disks, int files, size_t fileSize, bool lost = false) {
  std::vector<Bytes> all;
  uint8_t seed = 1;
  for (int d = 0; d < disks; ++d) {
    if (tool == Tool::kTs) {
      TsDiskBuilder disk;
      disk.SetName("DISK" + std::to_string(d));
      if (lost) disk.AddEntry("LOST", "BIN", 159, 1, 1, 0xFFFF);
      const int tracksPerFile = static_cast<int>((fileSize + 5119) / 5120);
      for (int f = 0; f < files; ++f) {
        disk.AddFile("F" + std::to_string(f), "BIN", 2 + f * tracksPerFile, 1,
                     Pattern(fileSize, seed++));
      }
      all.push_back(disk.AddEndMark().Build());
    } else {
      CpmDiskBuilder disk;
      if (lost) disk.AddEntry(0, "LOST", "BIN", 8, {250});
      for (int f = 0; f < files; ++f) {
        disk.AddFile(0, "F" + std::to_string(f), "BIN", Pattern(fileSize, seed++));
      }
      all.push_back(disk.Build());
    }
  }
  return Concat(all);
}

class ProcessTest : public testing::Test {
 protected:
  // A fresh folder to run in.
  fs::path Start() {
    fs::remove_all(Here());
    fs::create_directories(Here());
    return Here();
  }
  // The folder the last run ran in.
  fs::path Here() const { return temp_.path() / "start"; }
  TempFolder temp_;
};

// Closed standard output and error: neither the copy of the piped image nor
// an output file may get their numbers and take the messages, written here
// for every disk. The files are those of a run with both open; the lost
// listing gives status 2.
TEST_F(ProcessTest, ClosedStandardOutputAndErrorWithAPipedImage) {
  if (const auto why = LacksPipes()) GTEST_SKIP() << *why;
  for (const Tool tool : {Tool::kTs, Tool::kCpm}) {
    const Bytes image = Image(tool, 6, 4, 3072, true);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"/dev/stdin"}, std::vector<std::string>{"/dev/stdin", "-d"}}) {
      SCOPED_TRACE(std::string(ToolName(tool)) + (args.size() > 1 ? " -d" : ""));
      RunOptions options;
      options.input = image;
      const RunResult open = RunTool(ToolPath(tool), args, Start(), options);
      ASSERT_EQ(open.exitCode, 0);
      ASSERT_NE(open.err, "");
      const Files expected = Tree(Here());
      options.output = RunOptions::Output::kClosed;
      const fs::path start = Start();
      const RunResult closed = RunTool(ToolPath(tool), args, start, options);
      EXPECT_EQ(closed.exitCode, 2);
      EXPECT_EQ(Tree(start), expected);
    }
  }
}

// The temporary copy of a piped image goes where TMPDIR says; when it
// cannot be made or written in full, the run says so and extracts nothing.
TEST_F(ProcessTest, TemporaryCopyThatCannotBeMade) {
  // The runner that gives a pipe also sets the environment.
  if (const auto why = LacksPipes()) GTEST_SKIP() << *why;
  for (const Tool tool : {Tool::kTs, Tool::kCpm}) {
    SCOPED_TRACE(ToolName(tool));
    RunOptions options;
    options.input = Image(tool, 1, 2, 1024);
    options.environment["TMPDIR"] = (temp_.path() / "missing").string();
    const RunResult run = RunTool(ToolPath(tool), {"/dev/stdin"}, Start(), options);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, kTemporaryFileFailed);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(Tree(Here()).empty());
    const RunResult utf8 = RunTool(ToolPath(tool), {"/dev/stdin", "-u"}, Start(), options);
    EXPECT_EQ(utf8.err, utf8::kTemporaryFileFailed);
    EXPECT_EQ(utf8.exitCode, 1);
  }
}

#if !defined(_WIN32)
// A file system of its own, 64 KiB, mounted for the test where it may be.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(const fs::path& at) : at_(at) {
    fs::create_directories(at);
    if (mount("d88test", at.c_str(), "tmpfs", 0, "size=64k") != 0) {
      why_ = std::string("cannot mount a tmpfs here (") + std::strerror(errno) +
             "): the suite needs root with CAP_SYS_ADMIN for this case";
    }
  }
  ~SmallFileSystem() {
    if (!why_) umount2(at_.c_str(), MNT_DETACH);
  }
  const std::optional<std::string>& Lacks() const { return why_; }

 private:
  fs::path at_;
  std::optional<std::string> why_;
};
#endif

TEST_F(ProcessTest, TemporaryCopyOnAFullFileSystem) {
#if defined(_WIN32)
  GTEST_SKIP() << "the tests mount no file system on Windows";
#else
  if (const auto why = LacksPipes()) GTEST_SKIP() << *why;
  const SmallFileSystem small(temp_.path() / "small");
  if (const auto& why = small.Lacks()) GTEST_SKIP() << *why;
  for (const Tool tool : {Tool::kTs, Tool::kCpm}) {
    SCOPED_TRACE(ToolName(tool));
    RunOptions options;
    options.input = Image(tool, 2, 4, 30720);
    ASSERT_GT(options.input->size(), 64u * 1024u);
    options.environment["TMPDIR"] = (temp_.path() / "small").string();
    const RunResult run = RunTool(ToolPath(tool), {"/dev/stdin"}, Start(), options);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, kTemporaryFileFailed);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(Tree(Here()).empty());
    EXPECT_TRUE(fs::is_empty(temp_.path() / "small"));
  }
#endif
}

// A file that cannot be written in full is removed; the run goes on.
TEST_F(ProcessTest, FileThatCannotBeWrittenInFullIsRemoved) {
  if (const auto why = LacksFileSizeLimit()) GTEST_SKIP() << *why;
  const Bytes a = Pattern(1024, 1);
  const Bytes big = Pattern(20480, 2);
  const Bytes c = Pattern(1024, 3);
  for (const Tool tool : {Tool::kTs, Tool::kCpm}) {
    SCOPED_TRACE(ToolName(tool));
    Bytes image;
    std::string out;
    if (tool == Tool::kTs) {
      TsDiskBuilder disk;
      disk.AddFile("A", "BIN", 2, 1, a).AddFile("BIG", "BIN", 3, 1, big);
      image = disk.AddFile("C", "BIN", 8, 1, c).AddEndMark().Build();
      out = "A.BIN         TRK:02 SEC:01 SIZE:   400\n"
            "C.BIN         TRK:08 SEC:01 SIZE:   400\n";
    } else {
      CpmDiskBuilder disk;
      disk.AddFile(0, "A", "BIN", a).AddFile(0, "BIG", "BIN", big).AddFile(0, "C", "BIN", c);
      image = disk.Build();
      out = "A.BIN         1024\nBIG.BIN      20480\nC.BIN         1024\n";
    }
    WriteBytes(temp_.path() / "disk.d88", image);
    RunOptions options;
    options.fileSizeLimit = 8192;
    const RunResult run = RunTool(ToolPath(tool), {"../disk.d88", "-d"}, Start(), options);
    EXPECT_EQ(run.out, out);
    EXPECT_EQ(run.err, WriteFailed("BIG.BIN"));
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(Tree(Here()), (Files{{"A.BIN", a}, {"C.BIN", c}}));
  }
}

#if !defined(_WIN32)
// Stops the tool now and then until it holds a file below folder open, then
// sends it signalNumber and lets it go on. Gives the path of the file it was
// writing ("" when it ended first), and in *copy where its copy of the image
// lay.
std::string InterruptWhileWriting(long pid, const fs::path& folder, int signalNumber,
                                  const fs::path& tmpdir, std::string* copy) {
  const std::string prefix = folder.string() + "/";
  const std::string copyPrefix = tmpdir.string() + "/";
  for (int attempt = 0; attempt < 20000; ++attempt) {
    if (kill(static_cast<pid_t>(pid), SIGSTOP) != 0) return "";
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    // WNOWAIT: the runner still waits for the end itself.
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WEXITED | WNOWAIT) != 0 ||
        info.si_code != CLD_STOPPED) {
      return "";
    }
    std::string writing;
    const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(fds, ec)) {
      const std::string target = fs::read_symlink(entry.path(), ec).string();
      if (ec) continue;
      if (target.compare(0, prefix.size(), prefix) == 0) writing = target;
      if (target.compare(0, copyPrefix.size(), copyPrefix) == 0) *copy = target;
    }
    if (!writing.empty()) kill(static_cast<pid_t>(pid), signalNumber);
    kill(static_cast<pid_t>(pid), SIGCONT);
    if (!writing.empty()) return writing;
    usleep(100);
  }
  return "";
}
#endif

// SIGINT, SIGTERM or SIGHUP while a file is written: that file goes, every
// file left is whole, the copy of the piped image is gone, and the run ends
// by the signal (a shell shows status 128 + its number, 130 for SIGINT).
TEST_F(ProcessTest, InterruptedWhileWriting) {
#if defined(_WIN32)
  GTEST_SKIP() << *LacksProcessSignals();
#else
  if (const auto why = LacksProcessSignals()) GTEST_SKIP() << *why;
  if (const auto why = LacksPipes()) GTEST_SKIP() << *why;
  const fs::path tmpdir = temp_.path() / "tmpdir";
  fs::create_directories(tmpdir);
  for (const Tool tool : {Tool::kTs, Tool::kCpm}) {
    // Large files, many of them: most of the run is spent writing.
    const Bytes image =
        tool == Tool::kTs ? Image(tool, 12, 6, 100 * 1024) : Image(tool, 12, 7, 64 * 1024);
    RunOptions options;
    options.input = image;
    options.environment["TMPDIR"] = tmpdir.string();
    const fs::path first = Start();
    const RunResult whole = RunTool(ToolPath(tool), {"/dev/stdin", "-d"}, first, options);
    ASSERT_EQ(whole.exitCode, 0);
    const Files files = Tree(first);
    for (const auto& entry :
         std::map<int, std::string>{{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}}) {
      const int signalNumber = entry.first;
      SCOPED_TRACE(std::string(ToolName(tool)) + ", " + entry.second);
      fs::path start;
      std::string writing;
      std::string copy;
      options.whileRunning = [&](long pid) {
        writing = InterruptWhileWriting(pid, fs::canonical(start), signalNumber,
                                        fs::canonical(tmpdir), &copy);
      };
      // On a busy machine a run may end before it is caught writing: again.
      RunResult run;
      for (int attempt = 0; attempt < 10 && writing.empty(); ++attempt) {
        start = Start();
        run = RunTool(ToolPath(tool), {"/dev/stdin", "-d"}, start, options);
      }
      ASSERT_FALSE(writing.empty()) << "ten runs ended before they were caught writing a file";
      EXPECT_EQ(run.signal, signalNumber);
      EXPECT_EQ(run.exitCode, -1);
      EXPECT_FALSE(fs::exists(writing)) << writing;
      const Files left = Tree(start);
      EXPECT_LT(left.size(), files.size());
      for (const auto& [path, bytes] : left) {
        EXPECT_TRUE(files.count(path) == 1 && files.at(path) == bytes) << path << " is not whole";
      }
      EXPECT_FALSE(copy.empty()) << "no copy of the image in " << tmpdir;
      EXPECT_TRUE(fs::is_empty(tmpdir));
    }
  }
#endif
}

}  // namespace
}  // namespace d88test
