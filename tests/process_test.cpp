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

// A piped image is read as it comes, with no copy anywhere: where TMPDIR
// names no folder, or a file system too small for the image (once the runs
// wrote their copy there and failed), the run gives what the same image
// gives from a file, and TMPDIR stays as it was.
TEST_F(ProcessTest, PipedImageNeedsNoTemporaryCopy) {
  if (const auto why = LacksPipes()) GTEST_SKIP() << *why;
#if !defined(_WIN32)
  const SmallFileSystem small(temp_.path() / "small");
#endif
  for (const Tool tool : {Tool::kTs, Tool::kCpm}) {
    SCOPED_TRACE(ToolName(tool));
    const Bytes image = Image(tool, 2, 4, 30720);
    ASSERT_GT(image.size(), 64u * 1024u);
    const fs::path file = temp_.path() / "image.d88";
    d88test::WriteBytes(file, image);
    const RunResult fromFile = RunTool(ToolPath(tool), {file.string()}, Start(), RunOptions());
    ASSERT_EQ(fromFile.exitCode, 0) << fromFile.err;
    const Files expected = Tree(Here());
    ASSERT_FALSE(expected.empty());
    std::vector<fs::path> folders = {temp_.path() / "missing"};
#if !defined(_WIN32)
    if (!small.Lacks()) folders.push_back(temp_.path() / "small");
#endif
    for (const fs::path& folder : folders) {
      SCOPED_TRACE(folder.string());
      RunOptions options;
      options.input = image;
      options.environment["TMPDIR"] = folder.string();
      const RunResult run = RunTool(ToolPath(tool), {"/dev/stdin"}, Start(), options);
      EXPECT_EQ(run.exitCode, 0);
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(run.out, fromFile.out);
      EXPECT_EQ(Tree(Here()), expected);
      EXPECT_TRUE(!fs::exists(folder) || fs::is_empty(folder));
    }
  }
}

// Files of other kinds, as their first bytes are laid out, each padded with
// bytes of its kind to a few KiB.
Bytes Png() {
  Bytes png = {0x89, 'P',  'N',  'G', 0x0D, 0x0A, 0x1A, 0x0A, 0,   0,   0,   13,   'I', 'H', 'D',
               'R',  0,    0,    1,   0,    0,    0,    0,    200, 8,   6,   0,    0,   0,   0x5C,
               0x72, 0xA8, 0x66, 0,   0,    0x0F, 0xA0, 'I',  'D', 'A', 'T', 0x78, 0x9C};
  const Bytes data = Pattern(4000, 0x3D);
  png.insert(png.end(), data.begin(), data.end());
  return png;
}
Bytes Zip() {
  Bytes zip = {'P',  'K',  3,    4,    20,   0, 0, 0,    0,    0, 0x21, 0x6B, 0x8D, 0x59, 0x12,
               0x34, 0x56, 0x78, 0xA0, 0x0F, 0, 0, 0xA0, 0x0F, 0, 0,    10,   0,    0,    0};
  const std::string rest = "README.TXT";
  zip.insert(zip.end(), rest.begin(), rest.end());
  for (int line = 0; zip.size() < 4096; ++line) {
    const std::string text = "line " + std::to_string(line) + " of the read-me text\r\n";
    zip.insert(zip.end(), text.begin(), text.end());
  }
  return zip;
}
Bytes Elf() {
  Bytes elf = {0x7F, 'E', 'L',  'F', 2, 1, 1, 0, 0,    0,    0,    0, 0, 0, 0, 0,
               2,    0,   0x3E, 0,   1, 0, 0, 0, 0x00, 0x10, 0x40, 0, 0, 0, 0, 0,
               64,   0,   0,    0,   0, 0, 0, 0, 0x40, 0x11, 0,    0, 0, 0, 0, 0};
  elf.resize(4096, 0);
  const Bytes code = Pattern(512, 0x90);
  std::copy(code.begin(), code.end(), elf.begin() + 0x1000 - 512);
  return elf;
}
Bytes RandomBytes() {
  Bytes bytes(100 * 1024);
  uint32_t state = 20261213;
  for (uint8_t& b : bytes) {
    state = state * 1103515245u + 12345u;
    b = static_cast<uint8_t>(state >> 16);
  }
  return bytes;
}

// A file that is no D88 image: message X alone, status 1, nothing made (no
// -o folder either), from a file and through a pipe. Images, also one cut
// short, still read.
TEST_F(ProcessTest, AFileThatIsNoD88ImageIsRefused) {
  const std::vector<std::pair<const char*, Bytes>> others = {
      {"PNG", Png()}, {"ZIP", Zip()}, {"ELF", Elf()}, {"random bytes", RandomBytes()}};
  const fs::path file = temp_.path() / "input";
  for (const Tool tool : {Tool::kTs, Tool::kCpm}) {
    for (const auto& [name, bytes] : others) {
      SCOPED_TRACE(std::string(ToolName(tool)) + ", " + name);
      WriteBytes(file, bytes);
      for (const bool piped : {false, true}) {
        if (piped && LacksPipes()) continue;
        SCOPED_TRACE(piped ? "piped" : "file");
        RunOptions options;
        if (piped) options.input = bytes;
        const std::string image = piped ? "/dev/stdin" : file.string();
        const RunResult run = RunTool(ToolPath(tool), {image, "-o", "out"}, Start(), options);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, kNotD88);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(fs::is_empty(Here()));
        const RunResult utf8 = RunTool(ToolPath(tool), {image, "-u"}, Start(), options);
        EXPECT_EQ(utf8.err, utf8::kNotD88);
        EXPECT_EQ(utf8.exitCode, 1);
        EXPECT_TRUE(fs::is_empty(Here()));
      }
    }
    const Bytes image = Image(tool, 2, 3, 2048);
    for (const Bytes& bytes : {image, Bytes(image.begin(), image.end() - 3000)}) {
      SCOPED_TRACE(std::string(ToolName(tool)) + ", " + std::to_string(bytes.size()) + " bytes");
      WriteBytes(file, bytes);
      const RunResult run = RunTool(ToolPath(tool), {file.string()}, Start(), RunOptions());
      EXPECT_EQ(run.err.find(kNotD88), std::string::npos);
      EXPECT_EQ(run.exitCode, 0);
      EXPECT_FALSE(Tree(Here()).empty());
    }
  }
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
      out =
          "A.BIN         TRK:02 SEC:01 SIZE:   400\n"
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
// writing ("" when it ended first), and in *copy any file it held open in
// tmpdir.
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
// file left is whole, nothing was put in TMPDIR, and the run ends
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
      // A piped image is read as it comes: nothing of the run in TMPDIR.
      EXPECT_TRUE(copy.empty()) << copy;
      EXPECT_TRUE(fs::is_empty(tmpdir));
    }
  }
#endif
}

}  // namespace
}  // namespace d88test
