// What both tools share around their disks, run as a user runs them: list
// only (-l), the output folder (-o DIR), --help, --version, images read
// through a pipe, a standard output that fails, and images without a disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "cli_runner.h"
#include "d88_builder.h"
#include "expected_texts.h"
#include "host_features.h"

namespace d88test {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, Bytes>;

// One tool and the images its cases run on.
struct Tool {
  std::string name;
  std::string path;
  std::function<std::string(const std::string&)> usage;
  std::function<std::string(const std::string&)> usageUtf8;
  Bytes clean;              // two disks, every file readable
  Bytes damaged;            // a file read only in part, a disk without its directory
  Bytes refused;            // a file with an empty name, which no folder can hold
  std::string refusedLine;  // its listing line
};

Bytes TsDisk(const std::string& diskName, const std::vector<std::string>& files, int seed) {
  TsDiskBuilder disk;
  disk.SetName(diskName);
  int track = 2;
  for (const std::string& file : files) {
    disk.AddFile(file, "BIN", track++, 1, Pattern(3000, static_cast<uint8_t>(seed++)));
  }
  return disk.AddEndMark().Build();
}

Bytes CpmDisk(const std::vector<std::string>& files, int seed) {
  CpmDiskBuilder disk;
  for (const std::string& file : files) {
    disk.AddFile(0, file, "BIN", Pattern(5000, static_cast<uint8_t>(seed++)));
  }
  return disk.Build();
}

// Takes records first..last out of track index track of a disk.
Bytes WithoutSectors(DiskBuilder disk, int track, int first, int last) {
  std::vector<Sector>& sectors = disk.Track(track);
  sectors.erase(std::remove_if(sectors.begin(), sectors.end(),
                               [&](const Sector& s) { return s.r >= first && s.r <= last; }),
                sectors.end());
  for (Sector& s : sectors) s.sectorCount = static_cast<uint16_t>(sectors.size());
  return disk.Build();
}

Tool Ts() {
  Tool tool{"d88ts", D88tsPath(), TsUsage, utf8::TsUsage,
            {},      {},          {},      "              TRK:02 SEC:01 SIZE:    64\n"};
  tool.clean = Concat({TsDisk("FIRST", {"A", "B"}, 1), TsDisk("SECOND", {"C"}, 5)});
  TsDiskBuilder part;
  part.SetName("DAMAGED");
  part.AddFile("PART", "BIN", 2, 1, Pattern(3000, 9)).AddEndMark();
  TsDiskBuilder lost;
  lost.AddFile("LOST", "BIN", 2, 1, Pattern(10, 9)).AddEndMark();
  tool.damaged =
      Concat({WithoutSectors(part.ToDisk(), 2, 2, 2), WithoutSectors(lost.ToDisk(), 1, 2, 2)});
  TsDiskBuilder refused;
  refused.AddFile("", "", 2, 1, Pattern(100, 1)).AddFile("OK", "BIN", 3, 1, Pattern(100, 2));
  tool.refused = refused.AddEndMark().Build();
  return tool;
}

Tool Cpm() {
  Tool tool{"d88cpm", D88cpmPath(), CpmUsage, utf8::CpmUsage, {}, {}, {}, "               256\n"};
  tool.clean = Concat({CpmDisk({"A", "B"}, 1), CpmDisk({"C"}, 5)});
  CpmDiskBuilder part;
  part.AddFile(0, "PART", "BIN", Pattern(5000, 9));
  CpmDiskBuilder lost;
  lost.AddFile(0, "LOST", "BIN", Pattern(10, 9));
  // PART's second block (3) is records 9 to 16 of track index 5; the second
  // disk has no directory track.
  DiskBuilder lostDisk = lost.ToDisk();
  lostDisk.RemoveTrack(4);
  tool.damaged = Concat({WithoutSectors(part.ToDisk(), 5, 9, 16), lostDisk.Build()});
  CpmDiskBuilder refused;
  // A flagged space first: a live entry whose name is empty.
  refused.AddFile(0, "\xA0", "", Pattern(100, 1)).AddFile(0, "OK", "BIN", Pattern(100, 2));
  tool.refused = refused.Build();
  return tool;
}

void PrintTo(const Tool& tool, std::ostream* os) { *os << tool.name; }

class RunOptionsTest : public testing::TestWithParam<Tool> {
 protected:
  const Tool& T() const { return GetParam(); }

  // Puts the image beside the starting folder, so that the starting folder
  // holds only what the run wrote.
  std::string PutImage(const Bytes& image, const std::string& name = "disk.d88") {
    WriteBytes(temp_.path() / name, image);
    return "../" + name;
  }
  RunResult Run(const std::vector<std::string>& args) { return RunTool(T().path, args, Start()); }
  RunResult RunImage(const Bytes& image, std::vector<std::string> options) {
    options.insert(options.begin(), PutImage(image));
    return Run(options);
  }
  void ExpectFailingOutput(RunOptions::Output output) {
    const RunResult normal = RunImage(T().clean, {});
    ASSERT_EQ(normal.exitCode, 0);
    const Files expected = Output();
    for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"-l"}}) {
      SCOPED_TRACE(extra.empty() ? "extracting" : "-l");
      Clear();
      RunOptions options;
      options.output = output;
      std::vector<std::string> args{PutImage(T().clean)};
      args.insert(args.end(), extra.begin(), extra.end());
      const RunResult run = RunTool(T().path, args, Start(), options);
      EXPECT_EQ(run.err, kStdoutFailed);
      EXPECT_EQ(run.exitCode, 2);
      EXPECT_EQ(Output(), extra.empty() ? expected : Files{});
    }
  }

  fs::path Start() {
    fs::create_directories(temp_.path() / "start");
    return temp_.path() / "start";
  }
  Files Output() { return Tree(Start()); }
  void Clear() {
    fs::remove_all(Start());
    Start();
  }

  TempFolder temp_;
};

// -l prints what the extracting run prints, reads what it reads, and makes
// nothing, on a clean image and on a damaged one, with and without -d.
TEST_P(RunOptionsTest, ListOnlyShowsWhatAnExtractingRunShows) {
  for (const Bytes* image : {&T().clean, &T().damaged}) {
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, {"-d"}, {"-o", "elsewhere"}}) {
      SCOPED_TRACE((image == &T().clean ? "clean" : "damaged") +
                   (options.empty() ? std::string() : " " + options[0]));
      Clear();
      std::vector<std::string> listOnly = options;
      listOnly.push_back("-l");
      const RunResult listed = RunImage(*image, listOnly);
      EXPECT_EQ(Output(), Files{});
      const RunResult extracted = RunImage(*image, options);
      EXPECT_NE(Output(), Files{});
      EXPECT_EQ(listed.out, extracted.out);
      EXPECT_EQ(listed.err, extracted.err);
      EXPECT_NE(listed.out, "");
      EXPECT_EQ(listed.exitCode, 0);
      EXPECT_EQ(extracted.exitCode, 0);
    }
  }
}

// Every file the run would write is listed, also a name the run refuses.
TEST_P(RunOptionsTest, ListOnlyListsNamesThatCannotBeWritten) {
  const RunResult listed = RunImage(T().refused, {"-l", "-d"});
  EXPECT_EQ(listed.err, "");
  EXPECT_EQ(listed.exitCode, 0);
  EXPECT_EQ(listed.out.rfind(T().refusedLine, 0), 0u) << listed.out;
  EXPECT_EQ(Output(), Files{});
  const RunResult extracted = RunImage(T().refused, {"-d"});
  EXPECT_EQ(extracted.err, WriteFailed(""));
  EXPECT_EQ(extracted.exitCode, 2);
}

// -o DIR: the disk folders, or with -d the files, go into DIR, made with its
// parents; the listing is the same as without -o ("[NAME] -> 000").
TEST_P(RunOptionsTest, OutputFolderMadeWithItsParents) {
  for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"-d"}}) {
    SCOPED_TRACE(extra.empty() ? "disk folders" : "-d");
    Clear();
    const RunResult without = RunImage(T().clean, extra);
    Files moved{{"a/", {}}, {"a/b/", {}}, {"a/b/c/", {}}};
    for (const auto& [path, bytes] : Output()) moved["a/b/c/" + path] = bytes;
    Clear();
    std::vector<std::string> options = extra;
    options.insert(options.end(), {"-o", "a/b/c"});
    const RunResult run = RunImage(T().clean, options);
    EXPECT_EQ(Output(), moved);
    EXPECT_EQ(run.out, without.out);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 0);
  }
}

TEST_P(RunOptionsTest, OutputFolderThatCannotBeMade) {
  const std::string image = PutImage(T().clean);
  WriteBytes(Start() / "file", {'x'});
  for (const std::string& folder : {std::string("file"), std::string("file/below")}) {
    SCOPED_TRACE(folder);
    const RunResult run = Run({image, "-o", folder});
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, FolderFailed(folder));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(Output(), (Files{{"file", {'x'}}}));
  }
}

// -o with nothing after it: the usage text, in UTF-8 when -u was given.
TEST_P(RunOptionsTest, OutputFolderOptionLast) {
  const std::string image = PutImage(T().clean);
  for (const bool utf8 : {false, true}) {
    std::vector<std::string> args{image, "-d"};
    if (utf8) args.push_back("-u");
    args.push_back("-o");
    const RunResult run = Run(args);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, utf8 ? T().usageUtf8(ShownName(T().path)) : T().usage(ShownName(T().path)));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(Output(), Files{});
  }
}

// The word after -o is the folder, even when it reads like an option.
TEST_P(RunOptionsTest, WordAfterOutputOptionIsTheFolder) {
  const RunResult run = RunImage(T().clean, {"-o", "-d"});
  EXPECT_EQ(run.exitCode, 0);
  const Files files = Output();
  EXPECT_EQ(files.count("-d/"), 1u);
  EXPECT_EQ(files.count("-d/000/"), 1u);
}

// The image inside DIR, named like a file of the disk: it is never written.
TEST_P(RunOptionsTest, ImageInsideTheOutputFolderIsNeverWritten) {
  const std::string fileName = "A.BIN";
  fs::create_directories(Start() / "dir");
  WriteBytes(Start() / "dir" / fileName, T().clean);
  const RunResult run = Run({"dir/" + fileName, "-d", "-o", "dir"});
  EXPECT_EQ(run.err, WriteFailed(fileName));
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(ReadBytes(Start() / "dir" / fileName), T().clean);
}

TEST_P(RunOptionsTest, HelpOnStandardOutput) {
  struct Case {
    std::vector<std::string> args;
    bool utf8;
  };
  for (const Case& c : std::vector<Case>{{{"--help"}, false},
                                         {{"--help", "-d"}, false},
                                         {{"--help", "-u"}, true},
                                         {{"--help", "-l", "-u"}, true}}) {
    SCOPED_TRACE(c.args.back());
    const RunResult run = Run(c.args);
    EXPECT_EQ(run.out,
              c.utf8 ? T().usageUtf8(ShownName(T().path)) : T().usage(ShownName(T().path)));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 0);
  }
  EXPECT_EQ(Output(), Files{});
}

// --version as the first word: the tool's own name (whatever its file is
// called) and the project's version on standard output, status 0, whatever
// follows. After the image it is a word like any other, ignored.
TEST_P(RunOptionsTest, VersionOnStandardOutput) {
  const std::string expected = T().name + " " + D88_VERSION + "\n";
  const fs::path tool(T().path);
  const fs::path renamed = temp_.path() / ("renamed" + tool.extension().string());
  fs::copy_file(tool, renamed);
  struct Case {
    std::string program;
    std::vector<std::string> args;
  };
  for (const Case& c : std::vector<Case>{{T().path, {"--version"}},
                                         {T().path, {"--version", "-u"}},
                                         {T().path, {"--version", "-d", "-l", "x"}},
                                         {renamed.string(), {"--version"}}}) {
    SCOPED_TRACE(c.program + " " + c.args.back());
    const RunResult run = RunTool(c.program, c.args, Start());
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 0);
  }
  EXPECT_EQ(Output(), Files{});
  const RunResult plain = RunImage(T().clean, {});
  const Files extracted = Output();
  Clear();
  const RunResult after = RunImage(T().clean, {"--version"});
  EXPECT_EQ(after.out, plain.out);
  EXPECT_EQ(after.exitCode, 0);
  EXPECT_EQ(Output(), extracted);
}

// Too short for one disk header: no disk, reported, nothing made.
TEST_P(RunOptionsTest, ImageWithoutDiskIsReported) {
  for (const size_t size : {size_t{0}, size_t{687}}) {
    SCOPED_TRACE(size);
    const RunResult run = RunImage(Bytes(T().clean.begin(), T().clean.begin() + size), {});
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, kNoDisk);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(Output(), Files{});
  }
}

// An image read through a pipe is extracted as the same bytes in a file
// are: from standard input, and from a named pipe. The image is larger than
// a pipe holds at once.
TEST_P(RunOptionsTest, ImageThroughAPipe) {
  if (const auto why = LacksPipes()) GTEST_SKIP() << *why;
  Bytes image = T().clean;
  for (int i = 0; i < 20; ++i) image = Concat({image, T().clean});
  const RunResult fromFile = RunImage(image, {});
  const Files expected = Output();
  ASSERT_EQ(fromFile.exitCode, 0);
  ASSERT_FALSE(expected.empty());
  {
    SCOPED_TRACE("standard input");
    Clear();
    RunOptions options;
    options.input = image;
    const RunResult run = RunTool(T().path, {"/dev/stdin"}, Start(), options);
    EXPECT_EQ(run.out, fromFile.out);
    EXPECT_EQ(run.err, fromFile.err);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(Output(), expected);
  }
  {
    SCOPED_TRACE("named pipe");
    Clear();
    const fs::path fifo = temp_.path() / "fifo";
    ASSERT_TRUE(MakeFifo(fifo));
    std::thread writer([&] { WriteBytes(fifo, image); });
    const RunResult run = Run({"../fifo"});
    writer.join();
    EXPECT_EQ(run.out, fromFile.out);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(Output(), expected);
  }
}

// A listing that cannot be written: every file is still extracted, the
// loss is reported at the end, status 2; -l too.
TEST_P(RunOptionsTest, StandardOutputToAFullDevice) {
  if (const auto why = LacksFullDevice()) GTEST_SKIP() << *why;
  ExpectFailingOutput(RunOptions::Output::kFull);
}

TEST_P(RunOptionsTest, StandardOutputToAPipeWhoseReaderHasGone) {
  if (const auto why = LacksPipes()) GTEST_SKIP() << *why;
  ExpectFailingOutput(RunOptions::Output::kClosedPipe);
}

INSTANTIATE_TEST_SUITE_P(Tools, RunOptionsTest, testing::Values(Ts(), Cpm()),
                         [](const testing::TestParamInfo<Tool>& info) { return info.param.name; });

}  // namespace
}  // namespace d88test
