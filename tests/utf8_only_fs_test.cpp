// The macOS default, shown without a Mac: the tools extract into a FUSE file
// system (utf8only_fs) that refuses, with EILSEQ, every name that is not
// valid UTF-8, as macOS's file systems do. With -u, and without it where the
// build makes UTF-8 the default, every file must be written; raw code page
// 932 names must be refused there, or the file system proves nothing.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli_runner.h"
#include "d88_builder.h"
#include "expected_texts.h"
#include "text_encoding.h"

namespace d88test {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, Bytes>;

// A program on PATH, or "" when there is none.
std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string candidate = folders.substr(start, end - start) + "/" + name;
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// Runs a program and waits for it; its exit status, or -1.
int RunAndWait(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  std::vector<std::string> strings = command;
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// utf8only_fs mounted over a backing folder, run in the background and
// unmounted with fusermount3 -u when the object goes, whatever the test did.
class Utf8OnlyMount {
 public:
  Utf8OnlyMount(const fs::path& backing, const fs::path& mountPoint, const fs::path& log)
      : mountPoint_(mountPoint), log_(log) {
    const std::string program = UTF8ONLY_FS_PATH;
    if (program.empty()) {
      skipReason_ = "libfuse3 was not found when this was built (Debian: libfuse3-dev)";
      return;
    }
    fusermount_ = FindProgram("fusermount3");
    if (fusermount_.empty()) {
      skipReason_ = "fusermount3 not found (Debian: fuse3)";
      return;
    }
    if (!fs::exists("/dev/fuse")) {
      skipReason_ = "this host has no /dev/fuse";
      return;
    }
    int ready[2];
    if (pipe(ready) != 0) {
      failure_ = "pipe failed";
      return;
    }
    const pid_t parent = getpid();
    fflush(nullptr);
    pid_ = fork();
    if (pid_ < 0) {
      failure_ = "fork failed";
      return;
    }
    if (pid_ == 0) {
#if defined(__linux__)
      // A test killed midway takes its mount with it: SIGTERM unmounts.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(1);
#endif
      const int err = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (err < 0 || dup2(ready[1], 1) < 0 || dup2(err, 2) < 0) _exit(1);
      close(ready[0]);
      execl(program.c_str(), program.c_str(), backing.c_str(), mountPoint.c_str(), nullptr);
      _exit(127);
    }
    close(ready[1]);
    // It says "mounted" once the mount is there, or ends without a word.
    std::string said;
    pollfd wait{ready[0], POLLIN, 0};
    char c = 0;
    while (said.find('\n') == std::string::npos && poll(&wait, 1, 30000) > 0 &&
           read(ready[0], &c, 1) == 1) {
      said += c;
    }
    close(ready[0]);
    if (said == "mounted\n") {
      mounted_ = true;
      return;
    }
    if (said.empty() && EndsWithin(std::chrono::seconds(5)) && status_ == 3) {
      skipReason_ = "FUSE cannot mount here: " + Log();
    } else {
      failure_ = "utf8only_fs did not mount (said \"" + said + "\", status " +
                 std::to_string(status_) + "): " + Log();
      Stop();
    }
  }

  ~Utf8OnlyMount() { Unmount(); }
  Utf8OnlyMount(const Utf8OnlyMount&) = delete;
  Utf8OnlyMount& operator=(const Utf8OnlyMount&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& skipReason() const { return skipReason_; }
  const std::string& failure() const { return failure_; }
  // What the file system wrote on standard error.
  std::string Log() const {
    std::error_code error;
    if (!fs::exists(log_, error)) return "";
    const Bytes bytes = ReadBytes(log_);
    std::string text(bytes.begin(), bytes.end());
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }

  // Unmounts and waits for the file system to end; its exit status.
  int Unmount() {
    if (mounted_) {
      mounted_ = false;
      // Lazily if something still holds it, so that the folder can go.
      if (RunAndWait({fusermount_, "-u", mountPoint_.string()}) != 0) {
        RunAndWait({fusermount_, "-u", "-z", mountPoint_.string()});
      }
      if (!EndsWithin(std::chrono::seconds(10))) Stop();
    }
    return status_;
  }

 private:
  bool EndsWithin(std::chrono::milliseconds limit) {
    if (pid_ <= 0) return true;
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    pid_ = -1;
    return true;
  }

  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    status_ = -1;
  }

  fs::path mountPoint_;
  fs::path log_;
  std::string fusermount_;
  pid_t pid_ = -1;
  int status_ = -1;
  bool mounted_ = false;
  std::string skipReason_;
  std::string failure_;
};

class Utf8RunOnUtf8OnlyFs : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(backing());
    fs::create_directories(mounted());
    mount_.emplace(backing(), mounted(), temp_.path() / "utf8only_fs.log");
    if (!mount_->skipReason().empty()) GTEST_SKIP() << mount_->skipReason();
    ASSERT_TRUE(mount_->mounted()) << mount_->failure();
  }

  void TearDown() override {
    if (mount_ && mount_->mounted()) {
      EXPECT_EQ(mount_->Unmount(), 0) << "utf8only_fs did not end cleanly: " << mount_->Log();
    }
  }

  fs::path backing() const { return temp_.path() / "backing"; }
  fs::path mounted() const { return temp_.path() / "mounted"; }

  // A fresh folder on the mounted file system to run a tool in.
  fs::path RunFolder(const std::string& name) {
    const fs::path folder = mounted() / name;
    fs::create_directory(folder);
    return folder;
  }

  std::string PutImage(const Bytes& image) {
    const fs::path path = temp_.path() / "disk.d88";
    WriteBytes(path, image);
    return path.string();
  }

  // Declared first, so it goes after the mount that lives in it.
  TempFolder temp_;
  std::optional<Utf8OnlyMount> mount_;
};

// The ways a run asks for UTF-8.
std::vector<std::vector<std::string>> Utf8Options() {
  if (d88::kUtf8Default) return {{"-u"}, {}};
  return {{"-u"}};
}

// Every kind of operation that makes a name refuses what macOS refuses, and
// takes what it takes; nothing refused reaches the backing folder.
TEST_F(Utf8RunOnUtf8OnlyFs, FileSystemRefusesNamesThatAreNotUtf8) {
  const fs::path m = mounted();
  const fs::path source = m / "source";
  WriteBytes(source, {'s'});

  const auto expectEveryOperation = [&](const std::string& name, int error) {
    const std::string path = (m / name).string();
    const auto expect = [&](const char* operation, int result) {
      EXPECT_EQ(result == 0 ? 0 : errno, error) << operation;
      if (result == 0) unlink(path.c_str());
    };
    errno = 0;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    expect("open O_CREAT", fd >= 0 ? close(fd) : -1);
    errno = 0;
    const int made = mkdir(path.c_str(), 0755);
    EXPECT_EQ(made == 0 ? 0 : errno, error) << "mkdir";
    if (made == 0) rmdir(path.c_str());
    errno = 0;
    expect("mkfifo", mkfifo(path.c_str(), 0644));
    errno = 0;
    expect("symlink", symlink("source", path.c_str()));
    errno = 0;
    expect("link", link(source.c_str(), path.c_str()));
    errno = 0;
    const int renamed = rename(source.c_str(), path.c_str());
    EXPECT_EQ(renamed == 0 ? 0 : errno, error) << "rename";
    if (renamed == 0) rename(path.c_str(), source.c_str());
  };

  const std::vector<std::pair<const char*, std::string>> refused = {
      {"half-width katakana in code page 932", "\xB1\xB2.BIN"},
      {"a double-byte code page 932 character", "\x83\x5C.TXT"},
      {"0x80", "A\x80"},
      {"an overlong '/'", "\xC0\xAF"},
      {"a surrogate", "\xED\xA0\x80"},
      {"a character cut short", "A\xE3\x82"},
      {"above U+10FFFF", "\xF4\x90\x80\x80"},
  };
  for (const auto& [what, name] : refused) {
    SCOPED_TRACE(what);
    expectEveryOperation(name, EILSEQ);
  }
  const std::vector<std::string> taken = {"ｱｲ.BIN", "ソ.TXT", "A%80", "\x01X.BIN", "𝄞"};
  for (const std::string& name : taken) {
    SCOPED_TRACE(name);
    expectEveryOperation(name, 0);
  }
  // In a folder too: the folder's name is checked when it is made.
  fs::create_directory(m / "ｱ");
  errno = 0;
  EXPECT_EQ(mkdir((m / "ｱ" / "\xB1").c_str(), 0755), -1);
  EXPECT_EQ(errno, EILSEQ);

  EXPECT_EQ(Tree(backing()), (Files{{"source", {'s'}}, {"ｱ/", {}}}));
  EXPECT_EQ(Tree(m), Tree(backing()));
}

// d88ts names are code page 932: half-width katakana (0xA1 and 0xDF are the
// ends of their range; the other order, 0xDF 0xA1, would be valid UTF-8 as it
// is, U+07E1), a double-byte character whose trail byte is '\', and 0x80,
// which is no character.
TEST_F(Utf8RunOnUtf8OnlyFs, D88ts) {
  struct File {
    std::string field;
    std::string extension;
    std::string rawName;   // as written without UTF-8
    std::string utf8Name;  // as written with it
  };
  const std::vector<File> files = {
      {"\xB1\xB2", "BIN", "\xB1\xB2.BIN", "ｱｲ.BIN"}, {"\xA1\xDF", "TXT", "\xA1\xDF.TXT", "｡ﾟ.TXT"},
      {"\x83\x5C", "DAT", "\x83\x5C.DAT", "ソ.DAT"}, {"A\x80", "", "A\x80", "A%80"},
      {"PLAIN", "TXT", "PLAIN.TXT", "PLAIN.TXT"},
  };
  TsDiskBuilder disk;
  int track = 2;
  for (const File& file : files) {
    disk.AddFile(file.field, file.extension, track, 1, Pattern(1500, static_cast<uint8_t>(track)));
    ++track;
  }
  const std::string image = PutImage(disk.AddEndMark().Build());
  const auto contents = [](size_t i) { return Pattern(1500, static_cast<uint8_t>(2 + i)); };

  Files everyFile{{"000/", {}}};
  for (size_t i = 0; i < files.size(); ++i) everyFile["000/" + files[i].utf8Name] = contents(i);
  for (const std::vector<std::string>& utf8 : Utf8Options()) {
    SCOPED_TRACE(utf8.empty() ? "default" : "-u");
    const fs::path folder = RunFolder(utf8.empty() ? "default" : "u");
    std::vector<std::string> args{image};
    args.insert(args.end(), utf8.begin(), utf8.end());
    const RunResult run = RunTool(D88tsPath(), args, folder);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(Tree(folder), everyFile);
  }
  if (!d88::kUtf8Default) {
    // Raw names, as macOS would refuse them: only the ASCII one is written.
    const fs::path folder = RunFolder("raw");
    const RunResult run = RunTool(D88tsPath(), {image}, folder);
    std::string err;
    for (const File& file : files) {
      if (file.rawName != file.utf8Name) err += WriteFailed(file.rawName);
    }
    EXPECT_EQ(run.err, err);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(Tree(folder), (Files{{"000/", {}}, {"000/PLAIN.TXT", contents(4)}}));
  }
}

// CP/M names are 7-bit, valid UTF-8 as they are: a control byte is escaped
// with UTF-8 and without it.
TEST_F(Utf8RunOnUtf8OnlyFs, D88cpm) {
  CpmDiskBuilder disk;
  disk.AddFile(0, "\x01X", "BIN", Pattern(300, 1)).AddFile(0, "PLAIN", "TXT", Pattern(300, 2));
  const std::string image = PutImage(disk.Build());
  // Whole sectors, as CP/M records them.
  const auto sectors = [](Bytes bytes) {
    bytes.resize(512, 0);
    return bytes;
  };

  const Files escaped{{"000/", {}},
                      {"000/%01X.BIN", sectors(Pattern(300, 1))},
                      {"000/PLAIN.TXT", sectors(Pattern(300, 2))}};
  for (const std::vector<std::string>& utf8 : Utf8Options()) {
    SCOPED_TRACE(utf8.empty() ? "default" : "-u");
    const fs::path folder = RunFolder(utf8.empty() ? "default" : "u");
    std::vector<std::string> args{image};
    args.insert(args.end(), utf8.begin(), utf8.end());
    const RunResult run = RunTool(D88cpmPath(), args, folder);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(Tree(folder), escaped);
  }
  if (!d88::kUtf8Default) {
    const fs::path folder = RunFolder("raw");
    const RunResult run = RunTool(D88cpmPath(), {image}, folder);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(Tree(folder), escaped);
  }
}

}  // namespace
}  // namespace d88test
