// Hostile names and places, run through both tools: names that would make a
// path or name no file, names that meet a folder, disk folders that are not
// plain folders, a starting folder without write permission, an output name
// that is the image, or a link (to a file outside, to nothing, to a device),
// a hard link, a named pipe or a socket: those are replaced, never written
// through, and the run does not hang on them.
//
// Every run happens in <temp>/start with a sibling <temp>/outside; after the
// run the whole of <temp> must hold exactly what the case predicts, so a
// stray file or folder anywhere beside the starting folder fails the case,
// and the image must be unchanged byte for byte.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "cli_runner.h"
#include "d88_builder.h"
#include "expected_texts.h"
#include "host_features.h"
#include "tools.h"

namespace d88test {
namespace {

namespace fs = std::filesystem;

// A name as each format stores it. The CP/M name field is 7-bit and a space
// in its first byte marks an unused entry, so an empty CP/M name is a space
// with bit 7 set (0xA0), which the walk reads as a plain space.
struct Names {
  std::string tsName, tsExtension;
  std::string cpmName, cpmExtension;
};
Names Same(const std::string& name, const std::string& extension) {
  return {name, extension, name, extension};
}

// Something that stands in <temp> before the run.
struct Place {
  enum Kind { kFolder, kFile, kLink, kHardLink, kFifo, kSocket } kind;
  std::string path;    // relative to <temp>
  std::string target;  // of a link (relative to the link), of a hard link (to <temp>)
};
Place Folder(const std::string& path) { return {Place::kFolder, path, ""}; }
Place File(const std::string& path) { return {Place::kFile, path, ""}; }
Place Link(const std::string& path, const std::string& target) {
  return {Place::kLink, path, target};
}
Place HardLink(const std::string& path, const std::string& target) {
  return {Place::kHardLink, path, target};
}
Place Fifo(const std::string& path) { return {Place::kFifo, path, ""}; }
Place Socket(const std::string& path) { return {Place::kSocket, path, ""}; }

// What the run does with disk 0's first file (the hostile one), with the
// other files (AFTER.BIN on disk 0, NEXT.BIN on disk 1) and the disk folders.
struct Outcome {
  std::string listed;  // the name created and listed
  bool hostileWritten = true;
  bool othersWritten = true;
  bool folderFails[2] = {false, false};
  std::vector<std::string> removed;  // entries of <temp> that the run takes away

  static Outcome Written(const std::string& listed) {
    Outcome o;
    o.listed = listed;
    return o;
  }
  static Outcome WriteFails(const std::string& listed) {
    Outcome o = Written(listed);
    o.hostileWritten = false;
    return o;
  }
  Outcome DiskFolderFails(int disk) const {
    Outcome o = *this;
    o.folderFails[disk] = true;
    return o;
  }
  Outcome OthersFail() const {
    Outcome o = *this;
    o.othersWritten = false;
    return o;
  }
  Outcome Removes(const std::string& entry) const {
    Outcome o = *this;
    o.removed.push_back(entry);
    return o;
  }
};

enum class Needs { kNothing, kDevFull, kUnprivilegedRun, kFifo, kSocket };

struct HostileCase {
  const char* label;
  Names names;     // of disk 0's first file
  bool noFolders;  // run with -d
  std::vector<Place> before;
  bool readOnlyStart;  // the starting folder without write permission
  Needs needs;
  Outcome outcome;
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.label; }

const bool kFolders = false;
const bool kNoFolders = true;
const bool kWritable = false;
const bool kReadOnly = true;

const HostileCase kCases[] = {
    // With -d an unchanged "../EVIL" would land in <temp> beside the start.
    {"SlashesInNameWithD",
     Same("../EVIL", ""),
     kNoFolders,
     {},
     kWritable,
     Needs::kNothing,
     Outcome::Written(".._EVIL")},
    {"SlashesInNameAndExtension",
     Same("A/B", "C/D"),
     kFolders,
     {},
     kWritable,
     Needs::kNothing,
     Outcome::Written("A_B.C_D")},
    // Windows drops trailing dots: there the dots become '_'.
    {"NameDotDot",
     Same("..", ""),
     kFolders,
     {},
     kWritable,
     Needs::kNothing,
     OnWindowsElse(Outcome::Written("__"), Outcome::WriteFails(".."))},
    {"NameDot",
     Same(".", ""),
     kFolders,
     {},
     kWritable,
     Needs::kNothing,
     OnWindowsElse(Outcome::Written("_"), Outcome::WriteFails("."))},
    {"NameEmpty",
     {"", "", "\xA0", ""},
     kFolders,
     {},
     kWritable,
     Needs::kNothing,
     Outcome::WriteFails("")},
    // The dot before an extension that is itself "." makes "..".
    {"EmptyNameWithDotExtension",
     {"", ".", "\xA0", "."},
     kNoFolders,
     {},
     kWritable,
     Needs::kNothing,
     OnWindowsElse(Outcome::Written("__"), Outcome::WriteFails(".."))},
    // The folder 000 of an earlier run without -d.
    {"FileNamedLikeDiskFolderWithD",
     Same("000", ""),
     kNoFolders,
     {Folder("start/000"), File("start/000/OLD.BIN")},
     kWritable,
     Needs::kNothing,
     Outcome::WriteFails("000")},
    {"FileNamedLikeFolderInDiskFolder",
     Same("GAME", "BIN"),
     kFolders,
     {Folder("start/000"), Folder("start/000/GAME.BIN"), File("start/000/GAME.BIN/KEEP")},
     kWritable,
     Needs::kNothing,
     Outcome::WriteFails("GAME.BIN")},
    // What is no folder and no link in a disk folder's place is the user's:
    // left alone, the disk skipped.
    {"DiskFolderIsPlainFile",
     Same("GAME", "BIN"),
     kFolders,
     {File("start/000")},
     kWritable,
     Needs::kNothing,
     Outcome::Written("GAME.BIN").DiskFolderFails(0)},
    {"DiskFolderIsANamedPipe",
     Same("GAME", "BIN"),
     kFolders,
     {Fifo("start/000")},
     kWritable,
     Needs::kFifo,
     Outcome::Written("GAME.BIN").DiskFolderFails(0)},
    // A link in a disk folder's place is never followed, whatever it leads
    // to: it goes and a folder takes its place; what it led to stays.
    {"DiskFolderIsDanglingLink",
     Same("GAME", "BIN"),
     kFolders,
     {Link("start/000", "../outside/missing")},
     kWritable,
     Needs::kNothing,
     Outcome::Written("GAME.BIN").Removes("start/000@")},
    {"DiskFolderLinksElsewhere",
     Same("GAME", "BIN"),
     kFolders,
     {Folder("outside/target"), Link("start/000", "../outside/target")},
     kWritable,
     Needs::kNothing,
     Outcome::Written("GAME.BIN").Removes("start/000@")},
    {"DiskFolderLinksToAFileOutside",
     Same("GAME", "BIN"),
     kFolders,
     {Link("start/000", "../outside/KEEP.TXT")},
     kWritable,
     Needs::kNothing,
     Outcome::Written("GAME.BIN").Removes("start/000@")},
    {"DiskFolderLinksToTheImage",
     Same("GAME", "BIN"),
     kFolders,
     {Link("start/000", "DISK.D88")},
     kWritable,
     Needs::kNothing,
     Outcome::Written("GAME.BIN").Removes("start/000@")},
    {"ReadOnlyStartingFolder",
     Same("GAME", "BIN"),
     kFolders,
     {},
     kReadOnly,
     Needs::kUnprivilegedRun,
     Outcome::Written("GAME.BIN").DiskFolderFails(0).DiskFolderFails(1)},
    {"ReadOnlyStartingFolderWithD",
     Same("GAME", "BIN"),
     kNoFolders,
     {},
     kReadOnly,
     Needs::kUnprivilegedRun,
     Outcome::WriteFails("GAME.BIN").OthersFail()},
    {"OutputIsTheImageWithD",
     Same("DISK", "D88"),
     kNoFolders,
     {},
     kWritable,
     Needs::kNothing,
     Outcome::WriteFails("DISK.D88")},
    // A disk folder that links back to the starting folder would reach the
    // image by another path: the link goes, and the file lands in a folder
    // of its own.
    {"OutputIsTheImageThroughLinkedDiskFolder",
     Same("DISK", "D88"),
     kFolders,
     {Link("start/000", ".")},
     kWritable,
     Needs::kNothing,
     Outcome::Written("DISK.D88").Removes("start/000@")},
    // A link to the image is the image: refused, and the link stays.
    {"OutputIsALinkToTheImageWithD",
     Same("LINK", "D88"),
     kNoFolders,
     {Link("start/LINK.D88", "DISK.D88")},
     kWritable,
     Needs::kNothing,
     Outcome::WriteFails("LINK.D88")},
    {"OutputIsAHardLinkToTheImageWithD",
     Same("LINK", "D88"),
     kNoFolders,
     {HardLink("start/LINK.D88", "start/DISK.D88")},
     kWritable,
     Needs::kNothing,
     Outcome::WriteFails("LINK.D88")},
    // Nothing is written through a link: the link goes and a file takes its
    // place; /dev/full itself is not touched (checked after the run).
    {"OutputLinksToDevFullWithD",
     Same("GAME", "BIN"),
     kNoFolders,
     {Link("start/GAME.BIN", "/dev/full")},
     kWritable,
     Needs::kDevFull,
     Outcome::Written("GAME.BIN").Removes("start/GAME.BIN@")},
    {"OutputLinksToAFileOutsideWithD",
     Same("GAME", "BIN"),
     kNoFolders,
     {Link("start/GAME.BIN", "../outside/KEEP.TXT")},
     kWritable,
     Needs::kNothing,
     Outcome::Written("GAME.BIN").Removes("start/GAME.BIN@")},
    {"OutputLinksToAFileOutside",
     Same("GAME", "BIN"),
     kFolders,
     {Folder("start/000"), Link("start/000/GAME.BIN", "../../outside/KEEP.TXT")},
     kWritable,
     Needs::kNothing,
     Outcome::Written("GAME.BIN").Removes("start/000/GAME.BIN@")},
    // Nothing may be made at the missing target.
    {"OutputIsADanglingLinkWithD",
     Same("GAME", "BIN"),
     kNoFolders,
     {Link("start/GAME.BIN", "../outside/NEW.TXT")},
     kWritable,
     Needs::kNothing,
     Outcome::Written("GAME.BIN").Removes("start/GAME.BIN@")},
    {"OutputIsADanglingLink",
     Same("GAME", "BIN"),
     kFolders,
     {Folder("start/000"), Link("start/000/GAME.BIN", "../../outside/NEW.TXT")},
     kWritable,
     Needs::kNothing,
     Outcome::Written("GAME.BIN").Removes("start/000/GAME.BIN@")},
    // The other name of the file outside is taken away; its contents stay.
    {"OutputIsAHardLinkWithD",
     Same("GAME", "BIN"),
     kNoFolders,
     {HardLink("start/GAME.BIN", "outside/KEEP.TXT")},
     kWritable,
     Needs::kNothing,
     Outcome::Written("GAME.BIN")},
    {"OutputIsAHardLink",
     Same("GAME", "BIN"),
     kFolders,
     {Folder("start/000"), HardLink("start/000/GAME.BIN", "outside/KEEP.TXT")},
     kWritable,
     Needs::kNothing,
     Outcome::Written("GAME.BIN")},
    // Opening a named pipe for writing waits for a reader for ever.
    {"OutputIsANamedPipeWithD",
     Same("GAME", "BIN"),
     kNoFolders,
     {Fifo("start/GAME.BIN")},
     kWritable,
     Needs::kFifo,
     Outcome::Written("GAME.BIN").Removes("start/GAME.BIN|")},
    {"OutputIsANamedPipe",
     Same("GAME", "BIN"),
     kFolders,
     {Folder("start/000"), Fifo("start/000/GAME.BIN")},
     kWritable,
     Needs::kFifo,
     Outcome::Written("GAME.BIN").Removes("start/000/GAME.BIN|")},
    {"OutputIsASocketWithD",
     Same("GAME", "BIN"),
     kNoFolders,
     {Socket("start/GAME.BIN")},
     kWritable,
     Needs::kSocket,
     Outcome::Written("GAME.BIN").Removes("start/GAME.BIN=")},
    {"OutputIsASocket",
     Same("GAME", "BIN"),
     kFolders,
     {Folder("start/000"), Socket("start/000/GAME.BIN")},
     kWritable,
     Needs::kSocket,
     Outcome::Written("GAME.BIN").Removes("start/000/GAME.BIN=")},
};

// The files of the two disks, laid out alike in both formats. Sizes are
// whole 256-byte sectors, so that both formats give the same lengths.
const std::string kImageName = "DISK.D88";
const char* const kDiskNames[2] = {"DISK-A", "DISK-B"};
const Bytes kHostileData = Pattern(512, 0x11);
const Bytes kAfterData = Pattern(768, 0x22);
const Bytes kNextData = Pattern(1280, 0x33);

struct DiskFile {
  int disk;
  std::string name;  // as listed; the hostile one takes the case's name
  const Bytes* data;
  int track;  // where the track-sector disk stores it, at record 1
};

std::vector<DiskFile> DiskFiles(const std::string& hostileName) {
  return {{0, hostileName, &kHostileData, 2},
          {0, "AFTER.BIN", &kAfterData, 3},
          {1, "NEXT.BIN", &kNextData, 2}};
}

Bytes BuildImage(Tool tool, const Names& names) {
  if (tool == Tool::kTs) {
    TsDiskBuilder disk0;
    disk0.SetName(kDiskNames[0])
        .AddFile(names.tsName, names.tsExtension, 2, 1, kHostileData)
        .AddFile("AFTER", "BIN", 3, 1, kAfterData)
        .AddEndMark();
    TsDiskBuilder disk1;
    disk1.SetName(kDiskNames[1]).AddFile("NEXT", "BIN", 2, 1, kNextData).AddEndMark();
    return Concat({disk0.Build(), disk1.Build()});
  }
  CpmDiskBuilder disk0;
  disk0.SetName(kDiskNames[0])
      .AddFile(0, names.cpmName, names.cpmExtension, kHostileData)
      .AddFile(0, "AFTER", "BIN", kAfterData);
  CpmDiskBuilder disk1;
  disk1.SetName(kDiskNames[1]).AddFile(0, "NEXT", "BIN", kNextData);
  return Concat({disk0.Build(), disk1.Build()});
}

std::string TsListingLine(const DiskFile& file) {
  char line[64];
  snprintf(line, sizeof line, "%-12s  TRK:%02x SEC:01 SIZE:%6zx\n", file.name.c_str(), file.track,
           file.data->size());
  return line;
}

// d88cpm prints the name and the size before it writes the file.
std::string CpmListingLine(const DiskFile& file) {
  char line[64];
  snprintf(line, sizeof line, "%-12s %5zu\n", file.name.c_str(), file.data->size());
  return line;
}

struct Expected {
  std::string out;
  std::string err;
  int exitCode = 0;
  std::map<std::string, Bytes> tree;  // of <temp>
};

Expected Predict(Tool tool, const HostileCase& c, const std::map<std::string, Bytes>& before) {
  Expected e;
  e.tree = before;
  for (const std::string& entry : c.outcome.removed) e.tree.erase(entry);
  for (int disk = 0; disk < 2; ++disk) {
    const std::string folder = disk == 0 ? "000" : "001";
    std::string place = "start";
    if (!c.noFolders) {
      if (c.outcome.folderFails[disk]) {
        e.err += FolderFailed(folder);
        e.exitCode = 2;
        continue;
      }
      if (tool == Tool::kTs) {
        e.out += "\n[" + std::string(kDiskNames[disk]) + "] -> " + folder + "\n";
      }
      place = "start/" + folder;
      e.tree[place + "/"] = {};
    }
    for (const DiskFile& file : DiskFiles(c.outcome.listed)) {
      if (file.disk != disk) continue;
      const bool written =
          file.data == &kHostileData ? c.outcome.hostileWritten : c.outcome.othersWritten;
      if (tool == Tool::kCpm) e.out += CpmListingLine(file);
      if (written) {
        if (tool == Tool::kTs) e.out += TsListingLine(file);
        e.tree[place + "/" + file.name] = *file.data;
      } else {
        e.err += WriteFailed(file.name);
        e.exitCode = 2;
      }
    }
  }
  return e;
}

void MakePlace(const fs::path& root, const Place& place) {
  const fs::path path = root / place.path;
  switch (place.kind) {
    case Place::kFolder:
      fs::create_directory(path);
      break;
    case Place::kFile:
      WriteBytes(path, Pattern(100, 0x55));
      break;
    case Place::kLink:
      fs::create_symlink(place.target, path);
      break;
    case Place::kHardLink:
      fs::create_hard_link(root / place.target, path);
      break;
    case Place::kFifo:
      ASSERT_TRUE(MakeFifo(path)) << path;
      break;
    case Place::kSocket:
      ASSERT_TRUE(MakeSocket(path)) << path;
      break;
  }
}

std::string Describe(const std::map<std::string, Bytes>& tree) {
  std::string text;
  for (const auto& [path, bytes] : tree) {
    text += "  " + path + " (" + std::to_string(bytes.size()) + " bytes)\n";
  }
  return text;
}

class HostileTest : public testing::TestWithParam<std::tuple<HostileCase, Tool>> {};

TEST_P(HostileTest, StaysInsideTheStartingFolder) {
  const HostileCase& c = std::get<0>(GetParam());
  const Tool tool = std::get<1>(GetParam());
  const std::string toolPath = ToolPath(tool);

  RunOptions options;
  if (c.needs == Needs::kDevFull) {
    if (const auto why = LacksFullDevice()) GTEST_SKIP() << *why;
  }
  if (c.needs == Needs::kFifo) {
    if (const auto why = LacksPipes()) GTEST_SKIP() << *why;
  }
  if (c.needs == Needs::kSocket) {
    if (const auto why = LacksSockets()) GTEST_SKIP() << *why;
  }
  if (c.readOnlyStart) {
    if (const auto why = LacksPosixPermissions()) GTEST_SKIP() << *why;
  }
  if (c.needs == Needs::kUnprivilegedRun) {
    if (const auto why = LacksUnprivilegedRun(toolPath, &options.runAs)) {
      GTEST_SKIP() << "this case runs the tool without root's powers: " << *why;
    }
  }
  for (const Place& place : c.before) {
    if (place.kind != Place::kLink) continue;
    if (const auto why = LacksSymlinks()) GTEST_SKIP() << *why;
  }

  TempFolder temp;
  const fs::path root = temp.path();
  const fs::path start = root / "start";
  fs::create_directory(start);
  fs::create_directory(root / "outside");
  WriteBytes(root / "outside" / "KEEP.TXT", Pattern(64, 0x77));
  const Bytes image = BuildImage(tool, c.names);
  WriteBytes(start / kImageName, image);
  for (const Place& place : c.before) MakePlace(root, place);
  if (c.readOnlyStart) {
    // Other users may pass through <temp> (mkdtemp makes it 0700) and read
    // the image, but not write in the starting folder.
    fs::permissions(root, fs::perms(0755));
    fs::permissions(start, fs::perms(0555));
  }

  const std::map<std::string, Bytes> before = Tree(root);
  const Expected expected = Predict(tool, c, before);
  std::vector<std::string> args{kImageName};
  if (c.noFolders) args.push_back("-d");

  const RunResult result = RunTool(toolPath, args, start, options);

  EXPECT_EQ(result.out, expected.out);
  EXPECT_EQ(result.err, expected.err);
  EXPECT_EQ(result.exitCode, expected.exitCode);
  const std::map<std::string, Bytes> after = Tree(root);
  EXPECT_TRUE(after == expected.tree) << "found:\n"
                                      << Describe(after) << "expected:\n"
                                      << Describe(expected.tree);
  EXPECT_EQ(ReadBytes(start / kImageName), image) << "the image changed";
  if (c.needs == Needs::kDevFull) {
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileTest,
                         testing::Combine(testing::ValuesIn(kCases),
                                          testing::Values(Tool::kTs, Tool::kCpm)),
                         [](const testing::TestParamInfo<HostileTest::ParamType>& info) {
                           return std::string(std::get<0>(info.param).label) + "_" +
                                  ToolName(std::get<1>(info.param));
                         });

}  // namespace
}  // namespace d88test

namespace d88test {
namespace {

// Folders swapped for links while a run writes: a folder the run has opened
// takes every file it was opened for, whatever stands at its name later, so
// nothing lands outside the output folder, whatever the timing.
constexpr int kSwapDisks = 300;
constexpr int kSwapFilesPerDisk = 20;

// Disk d's files are named "DdddFff": no name repeats, also with -d.
Bytes SwapImage() {
  std::vector<Bytes> disks;
  const Bytes data = Pattern(1024, 0x44);
  for (int disk = 0; disk < kSwapDisks; ++disk) {
    TsDiskBuilder builder;
    builder.SetName("SWAP");
    for (int file = 0; file < kSwapFilesPerDisk; ++file) {
      char name[16];
      snprintf(name, sizeof name, "D%03dF%02d", disk, file);
      builder.AddFile(name, "BIN", 2 + file / 5, 1 + file % 5, data);
    }
    disks.push_back(builder.AddEndMark().Build());
  }
  return Concat(disks);
}

std::string DiskFolder(int disk) {
  char name[16];
  snprintf(name, sizeof name, "%03d", disk);
  return name;
}

size_t CountFiles(const std::map<std::string, Bytes>& tree) {
  size_t files = 0;
  for (const auto& [path, bytes] : tree) files += path.back() != '/';
  return files;
}

class SwapTest : public testing::Test {
 protected:
  void SetUp() override {
    if (const auto why = LacksSymlinks()) GTEST_SKIP() << *why;
    if (d88::host::kUnicodeNames) {
      GTEST_SKIP() << "Windows lets no one rename a folder the run holds open";
    }
    root_ = temp_.path();
    start_ = root_ / "start";
    outside_ = root_ / "outside";
    fs::create_directories(start_ / "out");
    fs::create_directory(outside_);
    WriteBytes(outside_ / "KEEP.TXT", Pattern(64, 0x77));
    WriteBytes(start_ / kImageName, SwapImage());
  }

  TempFolder temp_;
  fs::path root_, start_, outside_;
};

TEST_F(SwapTest, DiskFoldersSwappedForLinksDuringARun) {
  std::atomic<bool> done{false};
  std::atomic<int> swaps{0};
  // Every disk folder, again and again: moved aside (a rename, as anyone
  // who may write in the output folder can) and a link to outside put in
  // its place.
  std::thread swapper([&] {
    std::error_code ec;
    for (int round = 0; !done.load(); ++round) {
      for (int disk = 0; disk < kSwapDisks && !done.load(); ++disk) {
        const fs::path folder = start_ / "out" / DiskFolder(disk);
        fs::rename(folder,
                   start_ / "out" / ("moved-" + std::to_string(round) + "-" + std::to_string(disk)),
                   ec);
        if (!ec) fs::create_directory_symlink(outside_, folder, ec);
        if (!ec) swaps.fetch_add(1);
      }
    }
  });
  const RunResult result = RunTool(D88tsPath(), {kImageName, "-o", "out"}, start_);
  done.store(true);
  swapper.join();

  EXPECT_TRUE(result.exitCode == 0 || result.exitCode == 2) << result.exitCode;
  EXPECT_GT(swaps.load(), 0) << "the run ended before a folder could be swapped";
  // Where a link outran the run's removal of it, the folder message.
  size_t at = 0;
  for (size_t end; (end = result.err.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = result.err.substr(at, end + 1 - at);
    // "... out/NNN ...": the folder is the first word after the first space.
    const size_t from = line.find(' ') + 1;
    const std::string folder = line.substr(from, line.find(' ', from) - from);
    EXPECT_EQ(folder.compare(0, 4, "out/"), 0) << line;
    EXPECT_EQ(line, FolderFailed(folder)) << "an unexpected message";
  }
  const std::map<std::string, Bytes> outside = Tree(outside_);
  EXPECT_EQ(outside.size(), 1u) << "found outside:\n" << Describe(outside);
  EXPECT_EQ(ReadBytes(outside_ / "KEEP.TXT"), Pattern(64, 0x77));
  EXPECT_EQ(ReadBytes(start_ / kImageName), SwapImage());
}

TEST_F(SwapTest, OutputFolderSwappedAfterTheRunOpenedIt) {
  // What an undisturbed run gives, to compare with.
  const fs::path reference = root_ / "reference";
  fs::create_directory(reference);
  WriteBytes(reference / kImageName, SwapImage());
  fs::create_directory(reference / "out");
  const RunResult expected = RunTool(D88tsPath(), {kImageName, "-d", "-o", "out"}, reference);
  ASSERT_EQ(expected.exitCode, 0);

  // Once the run's first file stands in the output folder, the folder is
  // moved aside and a link to outside put at its name.
  std::atomic<bool> done{false};
  std::atomic<bool> swapped{false};
  std::thread swapper([&] {
    std::error_code ec;
    const fs::path out = start_ / "out";
    while (!done.load() && fs::is_empty(out, ec)) std::this_thread::yield();
    if (done.load()) return;
    fs::rename(out, start_ / "held", ec);
    if (!ec) fs::create_directory_symlink(outside_, out, ec);
    swapped.store(!ec);
  });
  const RunResult result = RunTool(D88tsPath(), {kImageName, "-d", "-o", "out"}, start_);
  done.store(true);
  swapper.join();
  if (!swapped.load()) GTEST_SKIP() << "the run ended before its output folder could be swapped";

  EXPECT_EQ(result.out, expected.out);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_TRUE(Tree(start_ / "held") == Tree(reference / "out"));
  EXPECT_EQ(CountFiles(Tree(start_ / "held")), size_t{kSwapDisks} * kSwapFilesPerDisk);
  const std::map<std::string, Bytes> outside = Tree(outside_);
  EXPECT_EQ(outside.size(), 1u) << "found outside:\n" << Describe(outside);
}

}  // namespace
}  // namespace d88test
