// d88ts as a user runs it: the built program in a fresh folder, on images
// built in code, with its exact console bytes, exit code and files written.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "case_names.h"
#include "cli_runner.h"
#include "d88_builder.h"
#include "expected_texts.h"
#include "host_features.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using d88test::Bytes;
using d88test::CaseName;
using d88test::DirectoryFailed;
using d88test::DiskBuilder;
using d88test::FolderFailed;
using d88test::kOpenFailed;
using d88test::Pattern;
using d88test::ReadFailed;
using d88test::RemoveSectors;
using d88test::RunResult;
using d88test::Sector;
using d88test::SectorOf;
using d88test::ShortenSector;
using d88test::TsDiskBuilder;
using d88test::WriteFailed;
using Files = std::map<std::string, Bytes>;

// The heading printed before each disk's lines when disk folders are made: a blank line, then the
// disk's name in brackets and its folder. With -d no heading is printed, as the options cases
// show.
std::string Header(const std::string& diskName, const std::string& folder) {
  return "\n[" + diskName + "] -> " + folder + "\n";
}

// One listing line; ListingFormat pins the layout with literal lines.
std::string Line(const std::string& name, int track, int sector, unsigned size, bool pcm = false) {
  char text[80];
  std::snprintf(text, sizeof text, "%-12s  TRK:%02x SEC:%02x SIZE:%6x%s", name.c_str(), track,
                sector, size, pcm ? " [PCM HEADER CUT]\n" : "\n");
  return text;
}

// ---- Bytes ----

Bytes Slice(const Bytes& bytes, size_t from, size_t count) {
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
               bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
}

Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes Zeros(size_t count) { return Bytes(count, 0); }

// The string's bytes, without a terminating zero.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// ---- Damage to a built disk ----

// Puts in front of every sector of a track copies with the same R but every
// wrong cylinder and head near the right ones, filled with 0xEE: a run that
// steps with a wrong head or cylinder reads these bytes instead of failing.
void AddDecoys(DiskBuilder& disk, int track) {
  std::vector<Sector>& sectors = disk.Track(track);
  const int c = track / 2;
  const int h = track % 2;
  std::vector<Sector> all;
  for (const Sector& real : sectors) {
    for (int dc = -1; dc <= 1; ++dc) {
      for (int dh = 0; dh <= 1; ++dh) {
        if ((dc == 0 && dh == h) || c + dc < 0) continue;
        Sector decoy = real;
        decoy.c = static_cast<uint8_t>(c + dc);
        decoy.h = static_cast<uint8_t>(dh);
        decoy.data.assign(real.data.size(), 0xEE);
        all.push_back(decoy);
      }
    }
  }
  // The decoys go before the real sectors, so a lookup by record number alone meets a decoy first.
  all.insert(all.end(), sectors.begin(), sectors.end());
  // Every sector header carries the track's sector count, so each is set to the new total: five
  // real sectors on track 3 become 5 x 5 + 5 = 30.
  for (Sector& s : all) s.sectorCount = static_cast<uint16_t>(all.size());
  sectors = all;
}

// ---- Running the tool ----

RunResult RunIn(const fs::path& cwd, const std::vector<std::string>& args) {
  return d88test::RunTool(d88test::D88tsPath(), args, cwd);
}

// Standard output and standard error in one stream, in the order written.
RunResult RunMergedIn(const fs::path& cwd, const std::vector<std::string>& args) {
  d88test::RunOptions options;
  options.errorIntoOutput = true;
  return d88test::RunTool(d88test::D88tsPath(), args, cwd, options);
}

// Each test gets one temporary folder for the image and another the tool runs in, so Output shows
// only what the tool wrote.
class D88tsTest : public testing::Test {
 protected:
  // Writes the image apart from the starting folder, so that the starting
  // folder holds only what the run wrote.
  fs::path PutImage(const Bytes& image) {
    const fs::path path = images_.path() / "disk.d88";
    d88test::WriteBytes(path, image);
    return path;
  }

  // The image path goes first, since d88ts takes its first argument as the path whatever it looks
  // like.
  RunResult Run(const Bytes& image, std::vector<std::string> options = {}) {
    options.insert(options.begin(), PutImage(image).u8string());
    return RunIn(work_.path(), options);
  }

  Files Output() const { return d88test::Tree(work_.path()); }
  const fs::path& Work() const { return work_.path(); }

 private:
  d88test::TempFolder images_;
  d88test::TempFolder work_;
};

// A disk of two files: GAME.BIN of three sectors with 0x100 bytes in the
// last, and PCM.DAT of two whole sectors.
struct TwoFileDisk {
  Bytes game = Pattern(3 * 1024, 1);
  Bytes pcm = Pattern(2 * 1024, 2);
  Bytes Build() const {
    TsDiskBuilder disk;
    disk.SetName("OPTS");
    disk.PutData(2, 1, game).AddEntry("GAME", "BIN", 2, 1, 3, 0x100);
    disk.PutData(3, 1, pcm).AddEntry("PCM", "DAT", 3, 1, 2, 0);
    return disk.AddEndMark().Build();
  }
};

// ======================= Driver =======================

TEST_F(D88tsTest, NoArgumentPrintsUsage) {
  const RunResult r = RunIn(Work(), {});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, d88test::TsUsage(d88test::ShownName(d88test::D88tsPath())));
  EXPECT_EQ(Output(), Files{});
}

struct OpenFailureCase {
  const char* name;
  std::string path;
};
void PrintTo(const OpenFailureCase& c, std::ostream* os) { *os << c.name; }

class D88tsOpenFailure : public D88tsTest, public testing::WithParamInterface<OpenFailureCase> {};

// A folder named folder.d88 is made first so the last case has a folder to name. Every case fails
// to open with exit status 1 and leaves only that folder.
TEST_P(D88tsOpenFailure, ImageThatCannotBeOpened) {
  const OpenFailureCase& c = GetParam();
  fs::create_directory(Work() / "folder.d88");
  const RunResult r = RunIn(Work(), {c.path, "-d"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, kOpenFailed);
  EXPECT_EQ(Output(), (Files{{"folder.d88/", {}}}));
}

INSTANTIATE_TEST_SUITE_P(
    D88ts, D88tsOpenFailure,
    testing::Values(OpenFailureCase{"missing file", "missing.d88"},
                    OpenFailureCase{"missing folder on the way", "nowhere/disk.d88"},
                    OpenFailureCase{"empty path", ""}, OpenFailureCase{"a folder", "folder.d88"}),
    CaseName<OpenFailureCase>);

// The first argument is always the image path, so here "-d" names a file that does not exist yet
// and the run fails to open it.
TEST_F(D88tsTest, OptionGivenFirstIsThePath) {
  const fs::path image = PutImage(TwoFileDisk().Build());
  RunResult r = RunIn(Work(), {"-d", image.u8string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, kOpenFailed);
  EXPECT_EQ(Output(), Files{});

  // An image named "-d" is read, into disk folders: the real path after it
  // is an unknown word.
  TsDiskBuilder dashed;
  dashed.SetName("DASH").AddFile("D", "BIN", 2, 1, Pattern(10, 3)).AddEndMark();
  const Bytes dashedImage = dashed.Build();
  d88test::WriteBytes(Work() / "-d", dashedImage);
  r = RunIn(Work(), {"-d", image.u8string()});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, Header("DASH", "000") + Line("D.BIN", 2, 1, 10));
  EXPECT_EQ(Output(), (Files{{"-d", dashedImage}, {"000/", {}}, {"000/D.BIN", Pattern(10, 3)}}));
}

// The three flags give what the options should turn on: createFolders is off with -d, sectorMode
// on with -s, and cutPcmHeader off with -h.
struct OptionsCase {
  const char* name;
  std::vector<std::string> options;
  bool createFolders;
  bool sectorMode;
  bool cutPcmHeader;
};
void PrintTo(const OptionsCase& c, std::ostream* os) { *os << c.name; }

class D88tsOptions : public D88tsTest, public testing::WithParamInterface<OptionsCase> {};

TEST_P(D88tsOptions, InAnyOrderAndNumber) {
  const OptionsCase& c = GetParam();
  const TwoFileDisk disk;
  std::vector<std::string> args = {PutImage(disk.Build()).u8string()};
  args.insert(args.end(), c.options.begin(), c.options.end());
  const RunResult r = RunIn(Work(), args);

  // Traced from TwoFileDisk: -s sizes GAME.BIN by whole sectors, 3 x 1024 = 0xC00, otherwise 2 x
  // 1024 + 0x100 = 0x900. PCM.DAT loses its 4 header bytes unless -h, 0x800 - 4 = 0x7FC.
  const unsigned gameSize = c.sectorMode ? 0xC00 : 0x900;
  const unsigned pcmSkip = c.cutPcmHeader ? 4 : 0;
  const unsigned pcmSize = 0x800 - pcmSkip;
  const std::string folder = c.createFolders ? "000/" : "";
  Files files = {{folder + "GAME.BIN", Slice(disk.game, 0, gameSize)},
                 {folder + "PCM.DAT", Slice(disk.pcm, pcmSkip, pcmSize)}};
  if (c.createFolders) files["000/"] = {};

  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, (c.createFolders ? Header("OPTS", "000") : "") +
                       Line("GAME.BIN", 2, 1, gameSize) +
                       Line("PCM.DAT", 3, 1, pcmSize, c.cutPcmHeader));
  EXPECT_EQ(Output(), files);
}

// Only the exact words -d, -s and -h count, however often and in whatever order. Capitals, joined
// letters, a trailing space, an empty word and any other word are passed over without a message.
INSTANTIATE_TEST_SUITE_P(
    D88ts, D88tsOptions,
    testing::ValuesIn(std::vector<OptionsCase>{
        {"none", {}, true, false, true},
        {"-d", {"-d"}, false, false, true},
        {"-s", {"-s"}, true, true, true},
        {"-h", {"-h"}, true, false, false},
        {"all three, reversed", {"-h", "-s", "-d"}, false, true, false},
        {"repeated", {"-s", "-d", "-s", "-d"}, false, true, true},
        {"capitals are not options", {"-D", "-S", "-H"}, true, false, true},
        {"unknown words", {"-x", "second.d88", "--d", "d", "-ds", "-d ", ""}, true, false, true},
        {"options among unknown words", {"-D", "-d", "foo", "-h"}, false, false, false},
    }),
    CaseName<OptionsCase>);

// An image without a disk is no image to extract: it is reported, and
// nothing is made, also with -o.
struct NoDiskCase {
  const char* name;
  Bytes image;
};
void PrintTo(const NoDiskCase& c, std::ostream* os) { *os << c.name; }

struct NoDiskOptions {
  const char* name;
  std::vector<std::string> options;
};
void PrintTo(const NoDiskOptions& c, std::ostream* os) { *os << c.name; }

class D88tsNoDisk : public D88tsTest,
                    public testing::WithParamInterface<std::tuple<NoDiskCase, NoDiskOptions>> {};

// The message goes to standard error with exit status 1, and nothing is made, not even the folder
// -o names.
TEST_P(D88tsNoDisk, ImageWithoutDisksIsReported) {
  const auto& [c, options] = GetParam();
  const RunResult r = Run(c.image, options.options);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, d88test::kNoDisk);
  EXPECT_EQ(Output(), Files{});
}

INSTANTIATE_TEST_SUITE_P(
    D88ts, D88tsNoDisk,
    testing::Combine(testing::Values(NoDiskCase{"empty file", {}},
                                     NoDiskCase{"one byte short of a disk header",
                                                Slice(TwoFileDisk().Build(), 0, 687)}),
                     testing::Values(NoDiskOptions{"none", {}}, NoDiskOptions{"d", {"-d"}},
                                     NoDiskOptions{"o", {"-o", "new"}})),
    [](const testing::TestParamInfo<D88tsNoDisk::ParamType>& info) {
      // Test names join the image case's name with the option case's.
      return d88test::TestNameOf(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

// Folders are numbered from 000 by each disk's place in the image, three digits. The heading shows
// the name field's bytes as they stand, an empty name included.
TEST_F(D88tsTest, EachDiskInItsFolderWithItsHeaderLine) {
  TsDiskBuilder first, blank, full, japanese;
  first.SetName("FIRST DISK").AddFile("A", "BIN", 2, 1, Pattern(100, 1)).AddEndMark();
  // An empty name, and an end mark in entry 0: the header line and an empty
  // folder.
  blank.AddEndMark().AddFile("HIDDEN", "BIN", 2, 1, Pattern(100, 2));
  // Sixteen bytes fill the name field with no zero after them.
  full.SetName("SIXTEEN-CHARS-XY").AddFile("C", "BIN", 4, 3, Pattern(2000, 3)).AddEndMark();
  // "ディスク" (disk), bytes above 0x7F printed unchanged.
  japanese
      .SetName(
          "\x83"
          "f\x83"
          "B\x83X\x83N")
      .AddFile("D", "", 2, 1, Pattern(5, 4))
      .AddEndMark();
  const RunResult r =
      Run(d88test::Concat({first.Build(), blank.Build(), full.Build(), japanese.Build()}));

  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, Header("FIRST DISK", "000") + Line("A.BIN", 2, 1, 100) + Header("", "001") +
                       Header("SIXTEEN-CHARS-XY", "002") + Line("C.BIN", 4, 3, 2000) +
                       Header("\x83"
                              "f\x83"
                              "B\x83X\x83N",
                              "003") +
                       Line("D", 2, 1, 5));
  EXPECT_EQ(Output(), (Files{{"000/", {}},
                             {"000/A.BIN", Pattern(100, 1)},
                             {"001/", {}},
                             {"002/", {}},
                             {"002/C.BIN", Pattern(2000, 3)},
                             {"003/", {}},
                             {"003/D", Pattern(5, 4)}}));
}

// A disk whose directory cannot be read in full is reported and passed over:
// no folder, no disk line, and the disks after it are read.
struct DirectoryDamageCase {
  const char* name;
  std::function<void(DiskBuilder&)> damage;
};
void PrintTo(const DirectoryDamageCase& c, std::ostream* os) { *os << c.name; }

class D88tsUnreadableDirectory : public D88tsTest,
                                 public testing::WithParamInterface<DirectoryDamageCase> {};

// The damaged disk is the second. DirectoryFailed counts disks from 1, and the disk's folder 001
// is neither made nor passed on, so the third disk keeps 002.
TEST_P(D88tsUnreadableDirectory, IsPassedOver) {
  const DirectoryDamageCase& c = GetParam();
  TsDiskBuilder one, two, three;
  one.SetName("ONE").AddFile("ONE", "BIN", 2, 1, Pattern(300, 1)).AddEndMark();
  two.SetName("TWO").AddFile("TWO", "BIN", 2, 1, Pattern(300, 2)).AddEndMark();
  three.SetName("THREE").AddFile("THREE", "BIN", 2, 1, Pattern(300, 3)).AddEndMark();
  DiskBuilder damaged = two.ToDisk();
  c.damage(damaged);
  const Bytes image = d88test::Concat({one.Build(), damaged.Build(), three.Build()});
  {
    d88test::TempFolder work;
    const RunResult r = RunIn(work.path(), {PutImage(image).u8string()});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, Header("ONE", "000") + Line("ONE.BIN", 2, 1, 300) + Header("THREE", "002") +
                         Line("THREE.BIN", 2, 1, 300));
    EXPECT_EQ(r.err, DirectoryFailed(2));
    EXPECT_EQ(d88test::Tree(work.path()), (Files{{"000/", {}},
                                                 {"000/ONE.BIN", Pattern(300, 1)},
                                                 {"002/", {}},
                                                 {"002/THREE.BIN", Pattern(300, 3)}}));
  }
  {
    // The message stands between the disks, as it happened.
    d88test::TempFolder work;
    // Merged streams with -d: no headings, and the directory message lies between the first disk's
    // line and the third's.
    const RunResult r = RunMergedIn(work.path(), {PutImage(image).u8string(), "-d"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out,
              Line("ONE.BIN", 2, 1, 300) + DirectoryFailed(2) + Line("THREE.BIN", 2, 1, 300));
    EXPECT_EQ(d88test::Tree(work.path()),
              (Files{{"ONE.BIN", Pattern(300, 1)}, {"THREE.BIN", Pattern(300, 3)}}));
  }
}

// Each case spoils one directory sector so it cannot be read as a full 1024-byte sector with
// cylinder 0 and head 1. It removes the track or a record, shortens a record, sets size code 2
// (512 bytes) or gives the header a wrong head or cylinder.
INSTANTIATE_TEST_SUITE_P(
    D88ts, D88tsUnreadableDirectory,
    testing::ValuesIn(std::vector<DirectoryDamageCase>{
        {"track 1 absent", [](DiskBuilder& d) { d.RemoveTrack(1); }},
        {"record 1 missing", [](DiskBuilder& d) { RemoveSectors(d, 1, 1, 1); }},
        {"record 2 missing", [](DiskBuilder& d) { RemoveSectors(d, 1, 2, 2); }},
        {"record 1 short", [](DiskBuilder& d) { ShortenSector(d, 1, 1, 1023); }},
        {"record 2 short", [](DiskBuilder& d) { ShortenSector(d, 1, 2, 1000); }},
        {"record 2 of size code 2", [](DiskBuilder& d) { SectorOf(d, 1, 2).n = 2; }},
        {"record 1 on head 0", [](DiskBuilder& d) { SectorOf(d, 1, 1).h = 0; }},
        {"record 2 on cylinder 1", [](DiskBuilder& d) { SectorOf(d, 1, 2).c = 1; }},
    }),
    CaseName<DirectoryDamageCase>);

// With the first and last directories unreadable, only disk 2's folder 001 is made, and the two
// messages name disks 1 and 3.
TEST_F(D88tsTest, UnreadableFirstAndLastDirectories) {
  TsDiskBuilder one, two, three;
  one.AddFile("ONE", "BIN", 2, 1, Pattern(300, 1)).AddEndMark();
  two.AddFile("TWO", "BIN", 2, 1, Pattern(300, 2)).AddEndMark();
  three.AddFile("THREE", "BIN", 2, 1, Pattern(300, 3)).AddEndMark();
  DiskBuilder first = one.ToDisk();
  first.RemoveTrack(1);
  DiskBuilder last = three.ToDisk();
  RemoveSectors(last, 1, 2, 2);
  const RunResult r = Run(d88test::Concat({first.Build(), two.Build(), last.Build()}));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, Header("", "001") + Line("TWO.BIN", 2, 1, 300));
  EXPECT_EQ(r.err, DirectoryFailed(1) + DirectoryFailed(3));
  EXPECT_EQ(Output(), (Files{{"001/", {}}, {"001/TWO.BIN", Pattern(300, 2)}}));
}

// Every disk of the set is read, however many there are.
class D88tsLargeSet : public D88tsTest, public testing::WithParamInterface<int> {};

// Sixty-five and seventy disks, each with one file, must all be read and given folders from 000
// upward in order.
TEST_P(D88tsLargeSet, EveryDiskIsRead) {
  const int count = GetParam();
  std::vector<Bytes> disks;
  std::string out;
  Files files;
  for (int j = 0; j < count; ++j) {
    const std::string name = "D" + std::to_string(j);
    const Bytes data = Pattern(100, static_cast<uint8_t>(j));
    // The file in the directory's own track keeps each disk small.
    TsDiskBuilder disk;
    // Record 3 of track 1 follows the two directory records, so the file needs no track of its
    // own.
    disk.SetName(name).AddFile(name, "BIN", 1, 3, data).AddEndMark();
    disks.push_back(disk.Build());
    char folder[16];
    std::snprintf(folder, sizeof folder, "%03d", j);
    out += Header(name, folder) + Line(name + ".BIN", 1, 3, 100);
    files[std::string(folder) + "/"] = {};
    files[std::string(folder) + "/" + name + ".BIN"] = data;
  }
  const RunResult r = Run(d88test::Concat(disks));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(Output(), files);
}

INSTANTIATE_TEST_SUITE_P(D88ts, D88tsLargeSet, testing::Values(65, 70),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::to_string(info.param) + "_disks";
                         });

// A disk size of 0 names no next disk: that disk is read as any other (no
// track lies within a size of 0, so its directory cannot be read), and no
// disk after it is looked for, where the scan once found the same header
// again and again.
TEST_F(D88tsTest, DiskSizeZeroIsTheLastDisk) {
  TsDiskBuilder one, two, three;
  one.SetName("ONE").AddFile("ONE", "BIN", 2, 1, Pattern(300, 1)).AddEndMark();
  two.SetName("TWO").AddFile("TWO", "BIN", 2, 1, Pattern(300, 2)).AddEndMark();
  three.SetName("THREE").AddFile("THREE", "BIN", 2, 1, Pattern(300, 3)).AddEndMark();
  DiskBuilder sizeZero = two.ToDisk();
  sizeZero.OverrideDiskSize(0);
  const RunResult r = Run(d88test::Concat({one.Build(), sizeZero.Build(), three.Build()}));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, DirectoryFailed(2));
  EXPECT_EQ(r.out, Header("ONE", "000") + Line("ONE.BIN", 2, 1, 300));
  EXPECT_EQ(Output(), (Files{{"000/", {}}, {"000/ONE.BIN", Pattern(300, 1)}}));
}

// Ten readable disks with empty directories are followed by an eleventh whose directory record 2
// is missing. The message names disk 11, counting from 1, while the folders run 000 to 009.
TEST_F(D88tsTest, DirectoryMessageCountsDisksFromOne) {
  std::vector<Bytes> disks;
  std::string out;
  Files files;
  for (int j = 0; j < 10; ++j) {
    TsDiskBuilder disk;
    disk.SetName("D" + std::to_string(j)).AddEndMark();
    disks.push_back(disk.Build());
    char folder[8];
    std::snprintf(folder, sizeof folder, "%03d", j);
    out += Header("D" + std::to_string(j), folder);
    files[std::string(folder) + "/"] = {};
  }
  DiskBuilder eleventh = TsDiskBuilder().ToDisk();
  RemoveSectors(eleventh, 1, 2, 2);
  disks.push_back(eleventh.Build());
  const RunResult r = Run(d88test::Concat(disks));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(r.err, DirectoryFailed(11));
  EXPECT_EQ(Output(), files);
}

// No file of a run replaces another: the later disk's file is marked.
TEST_F(D88tsTest, WithoutFoldersLaterDiskFileIsMarked) {
  TsDiskBuilder one, two;
  one.SetName("ONE")
      .AddFile("SAME", "BIN", 2, 1, Pattern(3000, 1))
      .AddFile("ONE", "BIN", 6, 1, Pattern(10, 2))
      .AddEndMark();
  two.SetName("TWO")
      .AddFile("SAME", "BIN", 4, 2, Pattern(1000, 3))
      .AddFile("TWO", "BIN", 6, 1, Pattern(20, 4))
      .AddEndMark();
  const RunResult r = Run(d88test::Concat({one.Build(), two.Build()}), {"-d"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, Line("SAME.BIN", 2, 1, 3000) + Line("ONE.BIN", 6, 1, 10) +
                       Line("SAME(2).BIN", 4, 2, 1000) + Line("TWO.BIN", 6, 1, 20));
  EXPECT_EQ(Output(), (Files{{"SAME.BIN", Pattern(3000, 1)},
                             {"SAME(2).BIN", Pattern(1000, 3)},
                             {"ONE.BIN", Pattern(10, 2)},
                             {"TWO.BIN", Pattern(20, 4)}}));
}

// A second run of the same image into the same folder gives the same listing and uses the existing
// 000 and 001 without a message.
TEST_F(D88tsTest, SecondRunReusesTheFolders) {
  TsDiskBuilder one, two;
  one.SetName("ONE").AddFile("GAME", "BIN", 2, 1, Pattern(1500, 1)).AddEndMark();
  two.SetName("TWO").AddFile("DATA", "BIN", 2, 1, Pattern(700, 2)).AddEndMark();
  const Bytes image = d88test::Concat({one.Build(), two.Build()});
  const std::string out = Header("ONE", "000") + Line("GAME.BIN", 2, 1, 1500) +
                          Header("TWO", "001") + Line("DATA.BIN", 2, 1, 700);
  RunResult r = Run(image);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, out);

  // A longer stale file is cut to the new length; other files stay.
  d88test::WriteBytes(Work() / "000" / "GAME.BIN", Pattern(5000, 9));
  d88test::WriteBytes(Work() / "001" / "OTHER.TXT", Text("keep"));
  r = Run(image);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(Output(), (Files{{"000/", {}},
                             {"000/GAME.BIN", Pattern(1500, 1)},
                             {"001/", {}},
                             {"001/DATA.BIN", Pattern(700, 2)},
                             {"001/OTHER.TXT", Text("keep")}}));
}

struct BlockedFolderCase {
  const char* name;
  std::function<void(const fs::path&)> block;  // puts something non-folder at 001
  Files blocker;                               // how it shows in the tree
};

// Disk 1's folder cannot be made: its files are left out, the others are
// written.
void ExpectDiskFolderFails(const BlockedFolderCase& c) {
  TsDiskBuilder one, two, three;
  one.SetName("ONE").AddFile("ONE", "BIN", 2, 1, Pattern(300, 1)).AddEndMark();
  two.SetName("TWO").AddFile("TWO", "BIN", 2, 1, Pattern(300, 2)).AddEndMark();
  three.SetName("THREE").AddFile("THREE", "BIN", 2, 1, Pattern(300, 3)).AddEndMark();
  const Bytes image = d88test::Concat({one.Build(), two.Build(), three.Build()});
  d88test::TempFolder images;
  d88test::TempFolder work;
  const fs::path imagePath = images.path() / "disk.d88";
  d88test::WriteBytes(imagePath, image);
  // The blocker is placed in the work folder before the run, at the name disk 2's folder would
  // take.
  c.block(work.path() / "001");
  const RunResult r = RunIn(work.path(), {imagePath.u8string()});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.out, Header("ONE", "000") + Line("ONE.BIN", 2, 1, 300) + Header("THREE", "002") +
                       Line("THREE.BIN", 2, 1, 300));
  EXPECT_EQ(r.err, FolderFailed("001"));
  Files files = {{"000/", {}},
                 {"000/ONE.BIN", Pattern(300, 1)},
                 {"002/", {}},
                 {"002/THREE.BIN", Pattern(300, 3)}};
  files.insert(c.blocker.begin(), c.blocker.end());
  EXPECT_EQ(d88test::Tree(work.path()), files);
  EXPECT_EQ(d88test::Tree(images.path()), (Files{{"disk.d88", image}}));
}

TEST_F(D88tsTest, DiskFolderThatCannotBeMade) {
  ExpectDiskFolderFails({"plain file",
                         [](const fs::path& p) { d88test::WriteBytes(p, Text("plain")); },
                         {{"001", Text("plain")}}});
}

// A link in a disk folder's place is never followed: it is removed and a
// folder made instead; what it led to stays as it was.
struct LinkedFolderCase {
  const char* name;
  // Makes 000 in work, and gives what it leads to.
  std::function<fs::path(const fs::path& work, const fs::path& images)> link;
};

// The same two-disk image is run once for each case in a fresh pair of folders. Both disk folders
// must come out as real folders holding their disk's files.
void ExpectLinkedDiskFolderReplaced(const std::vector<LinkedFolderCase>& cases) {
  TsDiskBuilder one, two;
  one.SetName("ONE").AddFile("ONE", "BIN", 2, 1, Pattern(300, 1)).AddEndMark();
  two.SetName("TWO").AddFile("TWO", "BIN", 2, 1, Pattern(400, 2)).AddEndMark();
  const Bytes image = d88test::Concat({one.Build(), two.Build()});
  for (const LinkedFolderCase& c : cases) {
    SCOPED_TRACE(c.name);
    d88test::TempFolder images;
    d88test::TempFolder work;
    const fs::path imagePath = images.path() / "disk.d88";
    d88test::WriteBytes(imagePath, image);
    const fs::path target = c.link(work.path(), images.path());
    // What the link led to is recorded before the run, so the target can be shown unchanged
    // afterwards.
    const Files targetBefore = fs::is_directory(target) ? d88test::Tree(target) : Files{};
    const RunResult r = RunIn(work.path(), {imagePath.u8string()});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, Header("ONE", "000") + Line("ONE.BIN", 2, 1, 300) + Header("TWO", "001") +
                         Line("TWO.BIN", 2, 1, 400));
    EXPECT_EQ(d88test::Tree(work.path()), (Files{{"000/", {}},
                                                 {"000/ONE.BIN", Pattern(300, 1)},
                                                 {"001/", {}},
                                                 {"001/TWO.BIN", Pattern(400, 2)}}));
    if (fs::is_directory(target)) {
      EXPECT_EQ(d88test::Tree(target), targetBefore);
    } else {
      // A target that did not exist must still not exist: nothing was made through the link.
      EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
    }
    EXPECT_EQ(d88test::Tree(images.path()), (Files{{"disk.d88", image}}));
  }
}

TEST_F(D88tsTest, DiskFolderThatIsALinkToNothing) {
  // Skipped where the host cannot make symbolic links.
  if (const auto why = d88test::LacksSymlinks()) GTEST_SKIP() << *why;
  ExpectLinkedDiskFolderReplaced({
      {"link to nothing",
       [](const fs::path& work, const fs::path&) {
         fs::create_symlink("missing-target", work / "000");
         return work / "missing-target";
       }},
  });
}

TEST_F(D88tsTest, DiskFolderThatIsALinkElsewhere) {
  if (const auto why = d88test::LacksSymlinks()) GTEST_SKIP() << *why;
  d88test::TempFolder outside;
  fs::create_directory(outside.path() / "target");
  ExpectLinkedDiskFolderReplaced({
      {"link to a folder elsewhere",
       [&outside](const fs::path& work, const fs::path&) {
         fs::create_directory_symlink(outside.path() / "target", work / "000");
         return outside.path() / "target";
       }},
      // The image's folder: nothing in it changes.
      {"link to the image's folder",
       [](const fs::path& work, const fs::path& images) {
         fs::create_directory_symlink(images, work / "000");
         return images;
       }},
  });
  // After both cases the folder outside the work folder is still empty.
  EXPECT_TRUE(fs::is_empty(outside.path() / "target"));
}

// ======================= Directory walk =======================

struct EndMarkCase {
  const char* name;
  std::function<void(TsDiskBuilder&)> build;
  std::string out;
  Files files;
};
void PrintTo(const EndMarkCase& c, std::ostream* os) { *os << c.name; }

// Each case builds one disk's directory and gives the listing and files expected with -d.
std::vector<EndMarkCase> EndMarkCases() {
  // An empty slot that would be a good entry but for its first byte.
  const Bytes emptySlot = Cat({0x00}, Cat(Text("AME    BIN"), {2, 1, 1, 16, 0}));
  const Bytes a = Pattern(16, 1);
  const Bytes b = Pattern(16, 2);
  return {
      {"end mark in entry 0",
       [=](TsDiskBuilder& d) { d.AddEndMark().AddFile("A", "BIN", 2, 1, a); },
       "",
       {}},
      {"empty slots before the end mark are passed over",
       [=](TsDiskBuilder& d) {
         d.AddEntry(emptySlot)
             .AddFile("A", "BIN", 2, 1, a)
             .AddEntry(emptySlot)
             .AddEntry(emptySlot)
             .AddFile("B", "BIN", 3, 1, b)
             .AddEndMark();
       },
       Line("A.BIN", 2, 1, 16) + Line("B.BIN", 3, 1, 16),
       {{"A.BIN", a}, {"B.BIN", b}}},
      {"entries after the end mark are ignored",
       [=](TsDiskBuilder& d) {
         d.AddFile("A", "BIN", 2, 1, a).AddEndMark().AddFile("B", "BIN", 3, 1, b);
       },
       Line("A.BIN", 2, 1, 16),
       {{"A.BIN", a}}},
      {"an end mark after empty slots",
       [=](TsDiskBuilder& d) { d.AddEntry(emptySlot).AddEndMark().AddFile("B", "BIN", 3, 1, b); },
       "",
       {}},
      {"space and 0xE5 begin file entries",
       [=](TsDiskBuilder& d) {
         // A leading space ends the name at once, so " X" is listed as .BIN. A first byte of 0xE5
         // marks no deleted entry here: the file is read and its name keeps that byte.
         d.AddFile(" X", "BIN", 2, 1, a)
             .AddFile(
                 "\xE5"
                 "DEL",
                 "BIN", 3, 1, b)
             .AddEndMark();
       },
       Line(".BIN", 2, 1, 16) + Line("\xE5"
                                     "DEL.BIN",
                                     3, 1, 16),
       {{".BIN", a},
        {d88test::OnWindowsElse<std::string>("薀EL.BIN",
                                             "\xE5"
                                             "DEL.BIN"),
         b}}},
      {"no end mark: the last of 128 entries is read",
       [=](TsDiskBuilder& d) {
         // 127 empty slots and one file fill all 128 entries, 2048 bytes of directory, with no end
         // mark. The walk stops after the last entry and still reads it.
         for (int k = 0; k < 127; ++k) d.AddEntry(emptySlot);
         d.AddFile("LAST", "BIN", 2, 1, a);
       },
       Line("LAST.BIN", 2, 1, 16),
       {{"LAST.BIN", a}}},
  };
}

class D88tsEndMark : public D88tsTest, public testing::WithParamInterface<EndMarkCase> {};

TEST_P(D88tsEndMark, AndEmptySlots) {
  const EndMarkCase& c = GetParam();
  TsDiskBuilder disk;
  c.build(disk);
  const RunResult r = Run(disk.Build(), {"-d"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(Output(), c.files);
}

INSTANTIATE_TEST_SUITE_P(D88ts, D88tsEndMark, testing::ValuesIn(EndMarkCases()),
                         CaseName<EndMarkCase>);

// All 128 entries name the same sector at track 2 record 1, and each is written under its own name
// F000 to F127.
TEST_F(D88tsTest, DirectoryOf128FilesWithoutEndMark) {
  TsDiskBuilder disk;
  const Bytes data = Pattern(40, 7);
  disk.PutData(2, 1, data);
  std::string out;
  Files files;
  for (int k = 0; k < 128; ++k) {
    char name[8];
    std::snprintf(name, sizeof name, "F%03d", k);
    disk.AddEntry(name, "BIN", 2, 1, 1, 40);
    out += Line(std::string(name) + ".BIN", 2, 1, 40);
    files[std::string(name) + ".BIN"] = data;
  }
  const RunResult r = Run(disk.Build(), {"-d"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(Output(), files);
}

// The name field ends at its first space or zero byte, and '/' becomes '_'. A dot joins name and
// extension unless the extension field starts with a space. A zero byte in the name field ends the
// whole name, extension included.
struct FileNameCase {
  const char* name;
  std::string nameField;       // 8 raw bytes
  std::string extensionField;  // 3 raw bytes
  std::string expected;        // created and listed
  bool creatable;
  // Where Windows' rules give another name: as listed (code page 932),
  // as created (UTF-8), and whether it can be.
  struct OnWindows {
    std::string listed;
    std::string created;
    bool creatable;
  };
  std::optional<OnWindows> windows = std::nullopt;
};
void PrintTo(const FileNameCase& c, std::ostream* os) { *os << c.name; }

class D88tsFileName : public D88tsTest, public testing::WithParamInterface<FileNameCase> {};

// A second file after the one under test shows the walk goes on either way. A name that cannot be
// created, empty, '.' or '..', gets no listing line. WriteFailed names it as it would be listed,
// and the run exits with status 2.
TEST_P(D88tsFileName, FromTheEntry) {
  const FileNameCase& c = GetParam();
  ASSERT_EQ(c.nameField.size(), 8u);
  ASSERT_EQ(c.extensionField.size(), 3u);
  const Bytes data = Pattern(100, 9);
  const Bytes next = Pattern(50, 3);
  TsDiskBuilder disk;
  disk.PutData(2, 1, data).AddEntry(c.nameField, c.extensionField, 2, 1, 1, 100);
  disk.AddFile("NEXT", "BIN", 3, 1, next).AddEndMark();
  const RunResult r = Run(disk.Build(), {"-d"});
  // OnWindowsElse takes its first argument on Windows and its second elsewhere. A case with no
  // Windows variant expects the same name on both.
  const FileNameCase::OnWindows expected = d88test::OnWindowsElse(
      c.windows.value_or(FileNameCase::OnWindows{c.expected, c.expected, c.creatable}),
      FileNameCase::OnWindows{c.expected, c.expected, c.creatable});
  if (expected.creatable) {
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, Line(expected.listed, 2, 1, 100) + Line("NEXT.BIN", 3, 1, 50));
    EXPECT_EQ(Output(), (Files{{expected.created, data}, {"NEXT.BIN", next}}));
  } else {
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, WriteFailed(expected.listed));
    EXPECT_EQ(r.out, Line("NEXT.BIN", 3, 1, 50));
    EXPECT_EQ(Output(), (Files{{"NEXT.BIN", next}}));
  }
}

INSTANTIATE_TEST_SUITE_P(
    D88ts, D88tsFileName,
    testing::ValuesIn(std::vector<FileNameCase>{
        {"name and extension padded with spaces", "GAME    ", "BIN", "GAME.BIN", true},
        {"all eight and three bytes", "ABCDEFGH", "IJK", "ABCDEFGH.IJK", true},
        {"extension of spaces: no dot", "GAME    ", "   ", "GAME", true},
        {"a space in the middle ends the name", "GA ME   ", "BIN", "GA.BIN", true},
        {"a space in the middle ends the extension", "GAME    ", "B N", "GAME.B", true},
        {"name of spaces", "        ", "DAT", ".DAT", true},
        {"extension starting with a space", "GAME    ", " AB", "GAME", true},
        {"zero byte in the name", "GA\0ME   "s, "BIN", "GA", true},
        {"zero byte first in the extension",
         "GAME    ",
         "\0BI"s,
         "GAME.",
         true,
         {{"GAME_", "GAME_", true}}},
        {"lower case kept", "game    ", "bin", "game.bin", true},
        {"percent signs are no format", "%s%n%x  ", "%d ", "%s%n%x.%d", true},
        {"bytes above 0x7F kept",
         "\x83Q\x81[\x83\x80  ",
         "\xB1\xB2\xFF",
         "\x83Q\x81[\x83\x80.\xB1\xB2\xFF",
         true,
         {{"\x83Q\x81[\x83\x80.\xB1\xB2%FF", "ゲーム.ｱｲ%FF", true}}},
        {"slash becomes underscore", "A/B     ", "BIN", "A_B.BIN", true},
        {"slash in the extension", "..      ", "/  ", "..._", true},
        {"parent folder attempt", "../     ", "BIN", ".._.BIN", true},
        {"only a slash", "/       ", "   ", "_", true},
        {"empty name", "        ", "   ", "", false},
        {"name of one dot", ".       ", "   ", ".", false, {{"_", "_", true}}},
        {"name of two dots", "..      ", "   ", "..", false, {{"__", "__", true}}},
        {"\"..\" from a dot and a zero extension",
         ".       ",
         "\0  "s,
         "..",
         false,
         {{"__", "__", true}}},
        {"\"..\" before an extension of a space",
         "..      ",
         " EX",
         "..",
         false,
         {{"__", "__", true}}},
    }),
    CaseName<FileNameCase>);

// The size is the sector count less one, times 1024, plus the last-sector count. 0 and 0xFFFF
// count as a full sector, counts above 1024 are added in full, and -s takes whole sectors. With no
// sectors the sum is the count less 1024, and zero or below gives no file.
struct FileSizeCase {
  const char* name;
  int fileSectors;
  int lastSectorBytes;
  bool sectorMode;
  int size;  // 0: no file, no line, no message
};
void PrintTo(const FileSizeCase& c, std::ostream* os) { *os << c.name; }

class D88tsFileSize : public D88tsTest, public testing::WithParamInterface<FileSizeCase> {};

// The data, 70,000 bytes from track 2 record 1, is longer than the largest size traced, 1024 +
// 0xFFFE = 66,558. So every expected file is a prefix of it.
TEST_P(D88tsFileSize, FromTheEntry) {
  const FileSizeCase& c = GetParam();
  const Bytes data = Pattern(70000, 5);
  TsDiskBuilder base;
  base.PutData(2, 1, data);
  TsDiskBuilder disk = base;
  disk.AddEntry("F", "BIN", 2, 1, c.fileSectors, c.lastSectorBytes).AddEndMark();
  std::vector<std::string> args = {PutImage(disk.Build()).u8string(), "-d"};
  if (c.sectorMode) args.push_back("-s");
  const RunResult r = RunIn(Work(), args);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  if (c.size > 0) {
    EXPECT_EQ(r.out, Line("F.BIN", 2, 1, static_cast<unsigned>(c.size)));
    EXPECT_EQ(Output(), (Files{{"F.BIN", Slice(data, 0, static_cast<size_t>(c.size))}}));
  } else {
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Output(), Files{});
  }
}

INSTANTIATE_TEST_SUITE_P(D88ts, D88tsFileSize,
                         testing::ValuesIn(std::vector<FileSizeCase>{
                             {"bytes in the last sector", 3, 0x0100, false, 2 * 1024 + 0x100},
                             {"one byte in the last sector", 3, 1, false, 2 * 1024 + 1},
                             {"1024 in the last sector", 3, 1024, false, 3 * 1024},
                             {"0 counts as a full last sector", 3, 0, false, 3 * 1024},
                             {"0xFFFF: whole sectors", 3, 0xFFFF, false, 3 * 1024},
                             {"above 1024 is added in full", 3, 1500, false, 2 * 1024 + 1500},
                             {"0xFFFE is added in full", 2, 0xFFFE, false, 1024 + 0xFFFE},
                             {"-s with bytes in the last sector", 3, 0x0100, true, 3 * 1024},
                             {"-s with 0", 3, 0, true, 3 * 1024},
                             {"-s with 0xFFFF", 3, 0xFFFF, true, 3 * 1024},
                             {"-s with above 1024", 3, 1500, true, 3 * 1024},
                             {"no sectors, 0xFFFF", 0, 0xFFFF, false, 0},
                             {"no sectors, 0", 0, 0, false, 0},
                             {"no sectors, 1", 0, 1, false, 0},
                             {"no sectors, 1024", 0, 1024, false, 0},
                             {"no sectors, 1025", 0, 1025, false, 1},
                             {"no sectors, 1500", 0, 1500, false, 1500 - 1024},
                             {"no sectors, 0xFFFE", 0, 0xFFFE, false, 0xFFFE - 1024},
                             {"no sectors, 1500, -s", 0, 1500, true, 0},
                         }),
                         CaseName<FileSizeCase>);

// A file is a PCM file when its raw name field starts with upper-case PCM and its raw extension
// field is exactly DAT. Its first 4 bytes are cut when it has at least 4, after -s sizing, unless
// -h keeps them. "PCM" with a zero after it is cut though listed as PCM alone.
struct PcmCase {
  const char* name;
  std::string nameField;
  std::string extensionField;
  int fileSectors;
  int lastSectorBytes;
  std::vector<std::string> options;
  std::string fileName;
  int skip;
  int size;
};
void PrintTo(const PcmCase& c, std::ostream* os) { *os << c.name; }

class D88tsPcmHeader : public D88tsTest, public testing::WithParamInterface<PcmCase> {};

// In the first case, 11 whole sectors come to 11,264 bytes. The file keeps bytes 4 onward, 11,260,
// and the line carries the PCM note.
TEST_P(D88tsPcmHeader, Cut) {
  const PcmCase& c = GetParam();
  const Bytes data = Pattern(12 * 1024, 6);
  TsDiskBuilder base;
  base.PutData(2, 1, data);
  TsDiskBuilder disk = base;
  disk.AddEntry(c.nameField, c.extensionField, 2, 1, c.fileSectors, c.lastSectorBytes);
  disk.AddEndMark();
  std::vector<std::string> args = {PutImage(disk.Build()).u8string(), "-d"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  const RunResult r = RunIn(Work(), args);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, Line(c.fileName, 2, 1, static_cast<unsigned>(c.size), c.skip != 0));
  const Bytes written = Slice(data, static_cast<size_t>(c.skip), static_cast<size_t>(c.size));
  EXPECT_EQ(Output(), (Files{{c.fileName, written}}));
}

INSTANTIATE_TEST_SUITE_P(
    D88ts, D88tsPcmHeader,
    testing::ValuesIn(std::vector<PcmCase>{
        {"11 whole sectors", "PCM", "DAT", 11, 0, {}, "PCM.DAT", 4, 11 * 1024 - 4},
        {"-h keeps the header", "PCM", "DAT", 11, 0, {"-h"}, "PCM.DAT", 0, 11 * 1024},
        {"name that only begins with PCM",
         "PCMVOICE",
         "DAT",
         2,
         0x10,
         {},
         "PCMVOICE.DAT",
         4,
         1024 + 0x10 - 4},
        {"space after PCM in the name field", "PCM A", "DAT", 1, 0, {}, "PCM.DAT", 4, 1020},
        {"zero after PCM: the raw fields decide", "PCM\0"s, "DAT", 1, 0, {}, "PCM", 4, 1020},
        {"cut after -s sizing", "PCM1", "DAT", 2, 0x10, {"-s"}, "PCM1.DAT", 4, 2048 - 4},
        {"lower case name", "pcm", "DAT", 1, 0, {}, "pcm.DAT", 0, 1024},
        {"lower case extension", "PCM", "dat", 1, 0, {}, "PCM.dat", 0, 1024},
        {"extension not DAT in full", "PCM", "DA", 1, 0, {}, "PCM.DA", 0, 1024},
        {"other extension", "PCM", "BIN", 1, 0, {}, "PCM.BIN", 0, 1024},
        {"PCM not at the start", "XPCM", "DAT", 1, 0, {}, "XPCM.DAT", 0, 1024},
        {"PC only", "PC", "DAT", 1, 0, {}, "PC.DAT", 0, 1024},
        {"size exactly 4: empty file", "PCM", "DAT", 1, 4, {}, "PCM.DAT", 4, 0},
        {"size 5: one byte", "PCM", "DAT", 1, 5, {}, "PCM.DAT", 4, 1},
        {"size 3: whole", "PCM", "DAT", 1, 3, {}, "PCM.DAT", 0, 3},
        {"size 2: whole", "PCM", "DAT", 1, 2, {}, "PCM.DAT", 0, 2},
        {"size 1: whole", "PCM", "DAT", 1, 1, {}, "PCM.DAT", 0, 1},
    }),
    CaseName<PcmCase>);

// A run that passes record 5 of a track goes on at record 1 of the next, track t being cylinder t
// / 2 and head t % 2. Decoys on every track the run visits catch a step with the wrong cylinder or
// head.
struct CrossTrackCase {
  const char* name;
  int track;
  int record;
  int sectors;
  std::vector<int> tracksVisited;
};
void PrintTo(const CrossTrackCase& c, std::ostream* os) { *os << c.name; }

class D88tsRunAcrossTracks : public D88tsTest,
                             public testing::WithParamInterface<CrossTrackCase> {};

TEST_P(D88tsRunAcrossTracks, HasTheRightHeadAndCylinder) {
  const CrossTrackCase& c = GetParam();
  // Every run ends with 1000 bytes in its last sector. Three sectors give 2 x 1024 + 1000 = 3,048
  // bytes, so track 2 record 5 holds the first kilobyte and track 3 records 1 and 2 the rest.
  const size_t size = static_cast<size_t>(c.sectors - 1) * 1024 + 1000;
  const Bytes data = Pattern(size, 0x21);
  TsDiskBuilder ts;
  ts.PutData(c.track, c.record, data)
      .AddEntry("RUN", "BIN", c.track, c.record, c.sectors, 1000)
      .AddEndMark();
  DiskBuilder disk = ts.ToDisk();
  for (int t : c.tracksVisited) AddDecoys(disk, t);
  const std::string image = PutImage(disk.Build()).u8string();
  const RunResult r = RunIn(Work(), {image, "-d"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, Line("RUN.BIN", c.track, c.record, static_cast<unsigned>(size)));
  EXPECT_EQ(Output(), (Files{{"RUN.BIN", data}}));
}

INSTANTIATE_TEST_SUITE_P(
    D88ts, D88tsRunAcrossTracks,
    testing::ValuesIn(std::vector<CrossTrackCase>{
        {"track 2 record 5 goes on at track 3, cylinder 1, head 1", 2, 5, 3, {2, 3}},
        {"track 3 record 5 goes on at track 4, cylinder 2, head 0", 3, 5, 3, {3, 4}},
        {"track 1 record 3 goes on at track 2, cylinder 1, head 0", 1, 3, 4, {1, 2}},
        {"two changes of track", 2, 5, 7, {2, 3, 4}},
    }),
    CaseName<CrossTrackCase>);

// A run that starts above record 5 stays on its track. A record past 7 is read as missing rather
// than taken from track 3.
struct HighSectorCase {
  const char* name;
  int record;
  int fileSectors;
  bool complete;
};
void PrintTo(const HighSectorCase& c, std::ostream* os) { *os << c.name; }

class D88tsStartSectorAboveFive : public D88tsTest,
                                  public testing::WithParamInterface<HighSectorCase> {};

TEST_P(D88tsStartSectorAboveFive, NeverChangesTrack) {
  const HighSectorCase& c = GetParam();
  const Bytes r6 = Pattern(1024, 0x61);
  const Bytes r7 = Pattern(1024, 0x62);
  // Track 3 holds data that a run wrongly stepping on would read.
  TsDiskBuilder ts;
  // Tracks 2 and 3 get five sectors each. Records 6 and 7 are then appended to track 2 as copies
  // of its last sector with new data and the next record numbers, and all seven headers get a
  // count of 7.
  ts.PutData(3, 1, Pattern(5 * 1024, 0x40)).PutData(2, 1, Pattern(5 * 1024, 0x30));
  ts.AddEntry("HIGH", "BIN", 2, c.record, c.fileSectors, 0).AddEndMark();
  DiskBuilder disk = ts.ToDisk();
  std::vector<Sector>& track2 = disk.Track(2);
  for (const Bytes* data : {&r6, &r7}) {
    Sector s = track2.back();
    s.r = static_cast<uint8_t>(s.r + 1);
    s.data = *data;
    track2.push_back(s);
  }
  for (Sector& s : track2) s.sectorCount = 7;
  const std::string image = PutImage(disk.Build()).u8string();
  const RunResult r = RunIn(Work(), {image, "-d"});

  // Record 7 alone gives r7, and records 6 and 7 give both. A third sector asked from record 8,
  // which does not exist, is written as 1024 zeros with a read message, not as track 3's data.
  const Bytes expected =
      c.record == 7 ? r7 : (c.complete ? Cat(r6, r7) : Cat(Cat(r6, r7), Zeros(1024)));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, Line("HIGH.BIN", 2, c.record, static_cast<unsigned>(c.fileSectors * 1024)));
  EXPECT_EQ(r.err, c.complete ? "" : ReadFailed("HIGH.BIN"));
  EXPECT_EQ(Output(), (Files{{"HIGH.BIN", expected}}));
}

INSTANTIATE_TEST_SUITE_P(D88ts, D88tsStartSectorAboveFive,
                         testing::ValuesIn(std::vector<HighSectorCase>{
                             {"records 6 and 7", 6, 2, true},
                             {"record 7 alone", 7, 1, true},
                             {"record 8 is missing: the run stops", 6, 3, false},
                         }),
                         CaseName<HighSectorCase>);

// Two entries of one name on one disk: the second gets (2) before its extension, and both are
// listed under the names written.
TEST_F(D88tsTest, SameNameTwiceKeepsBoth) {
  TsDiskBuilder disk;
  disk.AddFile("GAME", "BIN", 2, 1, Pattern(3000, 1));
  disk.AddFile("GAME", "BIN", 5, 1, Pattern(1000, 2)).AddEndMark();
  const RunResult r = Run(disk.Build(), {"-d"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, Line("GAME.BIN", 2, 1, 3000) + Line("GAME(2).BIN", 5, 1, 1000));
  EXPECT_EQ(Output(), (Files{{"GAME.BIN", Pattern(3000, 1)}, {"GAME(2).BIN", Pattern(1000, 2)}}));
}

struct LargestCase {
  const char* name;
  std::string nameField;
  std::string extensionField;
  std::vector<std::string> options;
  std::string fileName;
  int skip;
  int size;
  bool pcm;
};
void PrintTo(const LargestCase& c, std::ostream* os) { *os << c.name; }

// 255 sectors with 0xFFFE in the last come to 254 x 1024 + 65,534 = 325,630 bytes. 255 is the
// largest one-byte sector count, so no entry asks for more. -s gives 255 x 1024 = 261,120.
std::vector<LargestCase> LargestCases() {
  const int largest = 254 * 1024 + 0xFFFE;
  return {
      {"255 sectors, 0xFFFE bytes in the last", "BIG", "BIN", {}, "BIG.BIN", 0, largest, false},
      {"the same with -s", "BIG", "BIN", {"-s"}, "BIG.BIN", 0, 255 * 1024, false},
      {"the same as a PCM file", "PCMBIG", "DAT", {}, "PCMBIG.DAT", 4, largest - 4, true},
  };
}

class D88tsLargestEntry : public D88tsTest, public testing::WithParamInterface<LargestCase> {};

TEST_P(D88tsLargestEntry, IsRead) {
  const LargestCase& c = GetParam();
  const int largest = 254 * 1024 + 0xFFFE;
  const Bytes data = Pattern(static_cast<size_t>(largest), 3);
  TsDiskBuilder ts;
  ts.PutData(2, 1, data);
  TsDiskBuilder disk = ts;
  disk.AddEntry(c.nameField, c.extensionField, 2, 1, 255, 0xFFFE).AddEndMark();
  std::vector<std::string> args = {PutImage(disk.Build()).u8string(), "-d"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  const RunResult r = RunIn(Work(), args);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, Line(c.fileName, 2, 1, static_cast<unsigned>(c.size), c.pcm));
  const Bytes written = Slice(data, static_cast<size_t>(c.skip), static_cast<size_t>(c.size));
  EXPECT_EQ(Output(), (Files{{c.fileName, written}}));
}

INSTANTIATE_TEST_SUITE_P(D88ts, D88tsLargestEntry, testing::ValuesIn(LargestCases()),
                         CaseName<LargestCase>);

// Sizes print in hex. PCMDATA.DAT's 0x400 bytes lose 4 and show 0x3fc, and PCM.DAT's 4 bytes leave
// an empty file that is still listed and written. The six-byte name pads by bytes to twelve, and
// 0x1E0FF fills five of the six size places.
TEST_F(D88tsTest, ListingFormat) {
  TsDiskBuilder disk;
  disk.SetName("FORMAT");
  disk.AddFile("A", "", 0x0A, 1, Pattern(1, 1));
  disk.AddFile("ABCDEFGH", "IJK", 0x1F, 3, Pattern(0xABC, 2));
  disk.AddFile("PCMDATA", "DAT", 0x02, 5, Pattern(0x400, 3));
  disk.AddFile("PCM", "DAT", 0x0C, 2, Pattern(4, 4));
  disk.AddFile("BIG", "DAT", 0x14, 2, Pattern(0x1E0FF, 5));
  // "ゲーム" (game): six bytes, padded as bytes.
  disk.AddFile("\x83Q\x81[\x83\x80", "BIN", 0xA0, 4, Pattern(16, 6));
  disk.AddEndMark();
  const RunResult r = Run(disk.Build());
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "\n[FORMAT] -> 000\n"
            "A             TRK:0a SEC:01 SIZE:     1\n"
            "ABCDEFGH.IJK  TRK:1f SEC:03 SIZE:   abc\n"
            "PCMDATA.DAT   TRK:02 SEC:05 SIZE:   3fc [PCM HEADER CUT]\n"
            "PCM.DAT       TRK:0c SEC:02 SIZE:     0 [PCM HEADER CUT]\n"
            "BIG.DAT       TRK:14 SEC:02 SIZE: 1e0ff\n"
            "\x83Q\x81[\x83\x80.BIN    TRK:a0 SEC:04 SIZE:    10\n");
  const Files files = Output();
  // Seven entries: the folder 000 and the six files.
  EXPECT_EQ(files.size(), 7u);
  EXPECT_EQ(files.at("000/PCM.DAT"), Bytes{});
  EXPECT_EQ(files.at("000/BIG.DAT"), Pattern(0x1E0FF, 5));
}

// ======================= Damaged disks =======================

struct DamagedRunCase {
  const char* name;
  std::string nameField;
  std::string extensionField;
  int track;
  int fileSectors;
  int lastSectorBytes;
  std::function<void(DiskBuilder&)> damage;
  // The file from the data stored at track 2; null when no file is made.
  std::function<Bytes(const Bytes&)> content;
  std::string line;  // its listing line
  bool complete;
};
void PrintTo(const DamagedRunCase& c, std::ostream* os) { *os << c.name; }

class D88tsDamagedRun : public D88tsTest, public testing::WithParamInterface<DamagedRunCase> {};

TEST_P(D88tsDamagedRun, KeepsWhatItHolds) {
  const DamagedRunCase& c = GetParam();
  const Bytes big = Pattern(8192, 0x77);
  const Bytes data = Pattern(3 * 1024, 0x31);
  // BIG.BIN comes first and is larger: a transfer buffer left as it was
  // would show its bytes in the damaged file.
  TsDiskBuilder ts;
  ts.AddFile("BIG", "BIN", 10, 1, big);
  // The row on the last track index starts at its record 5, holding one
  // sector of the data; every other row keeps the data at track 2.
  const int record = c.track == 163 ? 5 : 1;
  if (c.track == 163) {
    ts.PutData(163, 5, Slice(data, 0, 1024));
  } else {
    ts.PutData(2, 1, data);
  }
  ts.AddEntry(c.nameField, c.extensionField, c.track, record, c.fileSectors, c.lastSectorBytes);
  ts.AddEndMark();
  DiskBuilder disk = ts.ToDisk();
  c.damage(disk);
  const std::string image = PutImage(disk.Build()).u8string();
  // With merged output, a read failure appears right after the damaged file's line.
  const RunResult r = RunMergedIn(Work(), {image, "-d"});

  const std::string fileName = c.nameField + "." + c.extensionField;
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out,
            Line("BIG.BIN", 10, 1, 8192) + c.line + (c.complete ? "" : ReadFailed(fileName)));
  Files files = {{"BIG.BIN", big}};
  if (c.content) files[fileName] = c.content(data);
  EXPECT_EQ(Output(), files);
}

INSTANTIATE_TEST_SUITE_P(
    D88ts, D88tsDamagedRun,
    testing::ValuesIn(std::vector<DamagedRunCase>{
        {"third sector missing", "DMG", "BIN", 2, 3, 0,
         [](DiskBuilder& d) { RemoveSectors(d, 2, 3, 3); },
         [](const Bytes& b) { return Cat(Slice(b, 0, 2048), Zeros(1024)); },
         Line("DMG.BIN", 2, 1, 3072), false},
        {"second sector short: the bytes it holds are kept, and the sector after it", "DMG", "BIN",
         2, 3, 0, [](DiskBuilder& d) { ShortenSector(d, 2, 2, 600); },
         [](const Bytes& b) {
           // Record 2 holds 600 bytes, kept after the first kilobyte. 424 zeros make up the rest
           // of that sector and record 3 follows: 1024 + 600 + 424 + 1024 = 3,072.
           return Cat(Cat(Slice(b, 0, 1624), Zeros(424)), Slice(b, 2048, 1024));
         },
         Line("DMG.BIN", 2, 1, 3072), false},
        {"second sector missing: zeros, and the sector after it", "DMG", "BIN", 2, 3, 0,
         [](DiskBuilder& d) { RemoveSectors(d, 2, 2, 2); },
         [](const Bytes& b) {
           // A missing middle sector becomes a kilobyte of zeros, and record 3 is still read after
           // it.
           return Cat(Cat(Slice(b, 0, 1024), Zeros(1024)), Slice(b, 2048, 1024));
         },
         Line("DMG.BIN", 2, 1, 3072), false},
        {"last sector holds fewer bytes than asked", "DMG", "BIN", 2, 2, 100,
         [](DiskBuilder& d) { ShortenSector(d, 2, 2, 50); },
         [](const Bytes& b) { return Cat(Slice(b, 0, 1074), Zeros(50)); },
         Line("DMG.BIN", 2, 1, 1124), false},
        {"last sector holds just the bytes asked", "DMG", "BIN", 2, 2, 100,
         [](DiskBuilder& d) { ShortenSector(d, 2, 2, 100); },
         [](const Bytes& b) { return Slice(b, 0, 1124); }, Line("DMG.BIN", 2, 1, 1124), true},
        {"PCM file cut short", "PCM", "DAT", 2, 2, 0,
         [](DiskBuilder& d) { RemoveSectors(d, 2, 2, 2); },
         [](const Bytes& b) { return Cat(Slice(b, 4, 1020), Zeros(1024)); },
         Line("PCM.DAT", 2, 1, 2044, true), false},
        {"run steps past the last track index", "DMG", "BIN", 163, 2, 0, [](DiskBuilder&) {},
         [](const Bytes& b) { return Cat(Slice(b, 0, 1024), Zeros(1024)); },
         Line("DMG.BIN", 163, 5, 2048), false},
        {"first sector missing, the later ones read", "DMG", "BIN", 2, 3, 0,
         [](DiskBuilder& d) { RemoveSectors(d, 2, 1, 1); },
         [](const Bytes& b) { return Cat(Zeros(1024), Slice(b, 1024, 2048)); },
         Line("DMG.BIN", 2, 1, 3072), false},
        {"first sector short, the later ones read", "DMG", "BIN", 2, 3, 0,
         [](DiskBuilder& d) { ShortenSector(d, 2, 1, 500); },
         [](const Bytes& b) {
           // 500 bytes are kept, 524 zeros fill the first sector, then records 2 and 3 follow.
           return Cat(Cat(Slice(b, 0, 500), Zeros(524)), Slice(b, 1024, 2048));
         },
         Line("DMG.BIN", 2, 1, 3072), false},
        {"PCM file whose first sector is missing: the header cut from its zeros", "PCM", "DAT", 2,
         2, 0, [](DiskBuilder& d) { RemoveSectors(d, 2, 1, 1); },
         [](const Bytes& b) { return Cat(Zeros(1020), Slice(b, 1024, 1024)); },
         Line("PCM.DAT", 2, 1, 2044, true), false},
        {"only the last sector there", "DMG", "BIN", 2, 3, 0,
         [](DiskBuilder& d) {
           // With records 1 and 2 both gone, the file is 2048 zeros and then record 3.
           RemoveSectors(d, 2, 1, 1);
           RemoveSectors(d, 2, 2, 2);
         },
         [](const Bytes& b) { return Cat(Zeros(2048), Slice(b, 2048, 1024)); },
         Line("DMG.BIN", 2, 1, 3072), false},
        {"no sector there: no file", "DMG", "BIN", 2, 3, 0,
         [](DiskBuilder& d) {
           // When no sector of the run is there, no file is made and no line given, only the read
           // message.
           for (int r = 1; r <= 3; ++r) RemoveSectors(d, 2, r, r);
         },
         nullptr, "", false},
        {"track absent", "DMG", "BIN", 100, 1, 0, [](DiskBuilder&) {}, nullptr, "", false},
        {"track index above 163", "DMG", "BIN", 200, 1, 0, [](DiskBuilder&) {}, nullptr, "", false},
    }),
    CaseName<DamagedRunCase>);

// Both entries come to zero or less: 0 sectors with 0xFFFF, and 0 sectors with 1 byte. They give
// no file, no line and no read message, though track 100 is absent and track 200 lies above 163.
TEST_F(D88tsTest, ComputedSizeOfZeroIsSilent) {
  // Entries that ask for nothing, at a place that does not exist either.
  TsDiskBuilder disk;
  disk.AddEntry("NONE", "BIN", 100, 1, 0, 0xFFFF)
      .AddEntry("NEG", "BIN", 200, 9, 0, 1)
      .AddFile("OK", "BIN", 2, 1, Pattern(10, 1))
      .AddEndMark();
  const RunResult r = Run(disk.Build(), {"-d"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, Line("OK.BIN", 2, 1, 10));
  EXPECT_EQ(Output(), (Files{{"OK.BIN", Pattern(10, 1)}}));

  // The listing for programs gives them as empty, not with the negative
  // size the sum comes to (0 - 1 sectors and 1 byte: -1023).
  const RunResult j = Run(disk.Build(), {"-d", "-l", "-j"});
  const std::string entry = "{\"type\":\"file\",\"disk\":0,\"name\":";
  EXPECT_EQ(j.exitCode, 0);
  EXPECT_EQ(j.err, "");
  // With -l and -j each entry still gets a JSON line. path is null where no file would be written,
  // sectors is empty when nothing is read, and folder is null under -d.
  EXPECT_EQ(j.out,
            "{\"type\":\"disk\",\"schema\":2,\"tool\":\"d88ts\",\"index\":0,\"name\":\"\","
            "\"nameBytes\":\"\",\"folder\":null,\"reader\":\"d88ts\",\"directoryRead\":\"whole\","
            "\"directory\":[[1,1,1024,1024],[1,2,1024,1024]]}\n" +
                entry +
                "\"NONE.BIN\",\"nameBytes\":\"4e4f4e452e42494e\",\"path\":null,"
                "\"size\":0,\"damaged\":false,\"track\":100,\"sector\":1,"
                "\"pcmHeaderCut\":false,\"sectors\":[]}\n" +
                entry +
                "\"NEG.BIN\",\"nameBytes\":\"4e45472e42494e\",\"path\":null,"
                "\"size\":0,\"damaged\":false,\"track\":200,\"sector\":9,"
                "\"pcmHeaderCut\":false,\"sectors\":[]}\n" +
                entry +
                "\"OK.BIN\",\"nameBytes\":\"4f4b2e42494e\",\"path\":\"OK.BIN\","
                "\"size\":10,\"damaged\":false,\"track\":2,\"sector\":1,"
                "\"pcmHeaderCut\":false,\"sectors\":[[2,1,10,10]]}\n");
}

// ======================= Output that cannot be written =======================

struct UnwritableCase {
  const char* name;
  std::function<void(const fs::path&)> setUp;  // makes GAME.BIN unwritable
  size_t gameSize;
  bool damaged;    // GAME.BIN's run also stops early
  Files leftOver;  // what stands at GAME.BIN afterwards
};
void PrintTo(const UnwritableCase& c, std::ostream* os) { *os << c.name; }

class D88tsUnwritable : public D88tsTest, public testing::WithParamInterface<UnwritableCase> {};

// GAME.BIN, between two files, cannot be written: the run goes on. The
// messages follow the listing line of the file, which d88ts gives only to a
// file written.
TEST_P(D88tsUnwritable, FileIsReportedAndTheRunGoesOn) {
  const UnwritableCase& c = GetParam();
  c.setUp(Work());
  TsDiskBuilder ts;
  const Bytes a = Pattern(10, 1);
  const Bytes game = Pattern(c.gameSize, 2);
  const Bytes last = Pattern(20, 3);
  ts.AddFile("A", "BIN", 2, 1, a).AddFile("GAME", "BIN", 3, 1, game);
  ts.AddFile("C", "BIN", 120, 1, last);
  ts.AddEndMark();
  DiskBuilder disk = ts.ToDisk();
  // Removing track 3's record 2 makes GAME.BIN's run stop early as well.
  if (c.damaged) RemoveSectors(disk, 3, 2, 2);
  const RunResult r = RunMergedIn(Work(), {PutImage(disk.Build()).u8string(), "-d"});
  EXPECT_EQ(r.exitCode, 2);
  // C.BIN at track 120 follows, so the walk goes past the failed file; exit status 2 marks the
  // write failure.
  EXPECT_EQ(r.out, Line("A.BIN", 2, 1, 10) + WriteFailed("GAME.BIN") +
                       (c.damaged ? ReadFailed("GAME.BIN") : "") + Line("C.BIN", 120, 1, 20));
  Files files = {{"A.BIN", a}, {"C.BIN", last}};
  files.insert(c.leftOver.begin(), c.leftOver.end());
  EXPECT_EQ(Output(), files);
}

INSTANTIATE_TEST_SUITE_P(
    D88ts, D88tsUnwritable,
    testing::Values(UnwritableCase{"a folder stands in its place",
                                   [](const fs::path& w) {
                                     fs::create_directory(w / "GAME.BIN");
                                     d88test::WriteBytes(w / "GAME.BIN" / "keep", Text("keep"));
                                   },
                                   3000,
                                   false,
                                   {{"GAME.BIN/", {}}, {"GAME.BIN/keep", Text("keep")}}},
                    UnwritableCase{"a folder in its place, and the run stops early",
                                   [](const fs::path& w) { fs::create_directory(w / "GAME.BIN"); },
                                   3000,
                                   true,
                                   {{"GAME.BIN/", {}}}}),
    CaseName<UnwritableCase>);

// With -j every file has a line, the one not written too: its write
// failure follows that line, then its read failure, as for every reader,
// each also as a message line.
TEST_F(D88tsTest, FailuresFollowTheFilesJsonLine) {
  fs::create_directory(Work() / "GAME.BIN");
  TsDiskBuilder ts;
  ts.AddFile("GAME", "BIN", 3, 1, Pattern(3000, 2)).AddFile("C", "BIN", 120, 1, Pattern(20, 3));
  DiskBuilder disk = ts.AddEndMark().ToDisk();
  RemoveSectors(disk, 3, 2, 2);
  const RunResult r = RunMergedIn(Work(), {PutImage(disk.Build()).u8string(), "-d", "-j"});
  EXPECT_EQ(r.exitCode, 2);
  const std::string gameLine =
      "{\"type\":\"file\",\"disk\":0,\"name\":\"GAME.BIN\",\"nameBytes\":\"47414d452e42494e\","
      "\"path\":null,\"size\":3000,\"damaged\":true,\"track\":3,\"sector\":1,"
      "\"pcmHeaderCut\":false,\"sectors\":[[3,1,1024,1024],[3,2,1024,0],[3,3,952,952]]}\n";
  const size_t at = r.out.find(gameLine);
  ASSERT_NE(at, std::string::npos) << r.out;
  EXPECT_EQ(r.out.substr(at + gameLine.size()),
            WriteFailed("GAME.BIN") +
                "{\"type\":\"message\",\"disk\":0,\"code\":\"fileWrite\",\"text\":"
                "\"ファイル GAME.BIN の書き込みに失敗しました.\\u000a\"}\n" +
                ReadFailed("GAME.BIN") +
                "{\"type\":\"message\",\"disk\":0,\"code\":\"fileRead\",\"text\":"
                "\"ファイル GAME.BIN の読み込みに失敗しました.\\u000a\"}\n"
                "{\"type\":\"file\",\"disk\":0,\"name\":\"C.BIN\",\"nameBytes\":\"432e42494e\","
                "\"path\":\"C.BIN\",\"size\":20,\"damaged\":false,\"track\":120,\"sector\":1,"
                "\"pcmHeaderCut\":false,\"sectors\":[[120,1,20,20]]}\n");
}

// A link in a file's place is replaced, never written through: nothing is
// made at a missing target, and a device behind it is not touched.
struct LinkCase {
  const char* name;
  std::string target;
  bool device;  // the target is a device, which the host may lack
};
void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class D88tsLinkInAFilesPlace : public D88tsTest, public testing::WithParamInterface<LinkCase> {};

// The link is made at GAME.BIN before the run. Afterwards GAME.BIN is a plain file with the disk's
// bytes and no message is given, and in the device case /dev/full must still be a character
// device.
TEST_P(D88tsLinkInAFilesPlace, IsReplaced) {
  const LinkCase& c = GetParam();
  if (const auto why = d88test::LacksSymlinks()) GTEST_SKIP() << *why;
  if (c.device) {
    if (const auto why = d88test::LacksFullDevice()) GTEST_SKIP() << *why;
  }
  fs::create_symlink(c.target, Work() / "GAME.BIN");
  TsDiskBuilder ts;
  ts.AddFile("A", "BIN", 2, 1, Pattern(10, 1)).AddFile("GAME", "BIN", 3, 1, Pattern(3000, 2));
  ts.AddEndMark();
  const RunResult r = RunMergedIn(Work(), {PutImage(ts.Build()).u8string(), "-d"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, Line("A.BIN", 2, 1, 10) + Line("GAME.BIN", 3, 1, 3000));
  EXPECT_EQ(Output(), (Files{{"A.BIN", Pattern(10, 1)}, {"GAME.BIN", Pattern(3000, 2)}}));
  if (c.device) {
    EXPECT_TRUE(fs::is_character_file(c.target));
  }
}

INSTANTIATE_TEST_SUITE_P(D88ts, D88tsLinkInAFilesPlace,
                         testing::Values(LinkCase{"a link into a missing folder",
                                                  "missing/GAME.BIN", false},
                                         LinkCase{"a link to a device", "/dev/full", true}),
                         CaseName<LinkCase>);

struct SelfCase {
  const char* name;
  std::vector<std::string> args;               // "@" stands for the image's absolute path
  std::function<void(const fs::path&)> setUp;  // makes links, which the host may lack
  std::string fileName;                        // the disk's file that would land on the image
  bool createFolders;
  Files extra;  // besides the image and OTHER.BIN
};
void PrintTo(const SelfCase& c, std::ostream* os) { *os << c.name; }

class D88tsImageKept : public D88tsTest, public testing::WithParamInterface<SelfCase> {};

// A file on the disk would land on the image itself: it is not written, the
// image stays as it was and the run goes on.
TEST_P(D88tsImageKept, TheImageIsNeverWritten) {
  const SelfCase& c = GetParam();
  // Only the link case has a setUp, and it is skipped where the host cannot make links. A file
  // named like a link to the image is refused too, and the link stays, as extra shows.
  if (c.setUp) {
    if (const auto why = d88test::LacksSymlinks()) GTEST_SKIP() << *why;
    c.setUp(Work());
  }
  // The stem before the first dot becomes the entry's name, with D88 as its extension, so the
  // disk's file takes the name in fileName.
  const std::string stem = c.fileName.substr(0, c.fileName.find('.'));
  TsDiskBuilder ts;
  ts.SetName("SELF").AddFile(stem, "D88", 2, 1, Pattern(2000, 1));
  ts.AddFile("OTHER", "BIN", 4, 1, Pattern(30, 2)).AddEndMark();
  const Bytes image = ts.Build();
  d88test::WriteBytes(Work() / "IMG.D88", image);
  std::vector<std::string> args = c.args;
  // "@" becomes the image's absolute path, a third spelling of the same file.
  for (std::string& a : args) {
    if (a == "@") a = (Work() / "IMG.D88").u8string();
  }
  const RunResult r = RunMergedIn(Work(), args);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.out, (c.createFolders ? Header("SELF", "000") : "") + WriteFailed(c.fileName) +
                       Line("OTHER.BIN", 4, 1, 30));
  Files files = {{"IMG.D88", image}, {"OTHER.BIN", Pattern(30, 2)}};
  files.insert(c.extra.begin(), c.extra.end());
  EXPECT_EQ(Output(), files);
}

INSTANTIATE_TEST_SUITE_P(
    D88ts, D88tsImageKept,
    testing::ValuesIn(std::vector<SelfCase>{
        {"relative path", {"IMG.D88", "-d"}, nullptr, "IMG.D88", false, {}},
        {"path through the current folder", {"./IMG.D88", "-d"}, nullptr, "IMG.D88", false, {}},
        {"absolute path", {"@", "-d"}, nullptr, "IMG.D88", false, {}},
        {"a link to the image named like the file",
         {"IMG.D88", "-d"},
         [](const fs::path& w) { fs::create_symlink("IMG.D88", w / "LINK.D88"); },
         "LINK.D88",
         false,
         {{"LINK.D88@", {}}}},
    }),
    CaseName<SelfCase>);

}  // namespace

namespace {

// ---- What one disk gives at most ----

// Ten entries of 255 whole sectors over the same run: 261,120 bytes each,
// where the disk holds 839,680 (164 x 5 x 1024). Six come to 1,566,720,
// within twice that; the seventh would take the disk past it.
Bytes RepeatedRunDisk() {
  TsDiskBuilder disk;
  disk.SetName("BOMB");
  // The data fills 255 sectors, 51 tracks of 5 records, from track 2 onward.
  disk.PutData(2, 1, Pattern(255 * 1024, 7));
  // 0xFFFF in the last-sector field makes each size whole sectors, so all ten entries take the
  // same 261,120 bytes, which are stored once.
  for (int i = 0; i < 10; ++i) disk.AddEntry("F" + std::to_string(i), "BIN", 2, 1, 255, 0xFFFF);
  return disk.AddEndMark().Build();
}

struct BoundCase {
  const char* name;
  std::vector<std::string> options;
  bool writes;
};
void PrintTo(const BoundCase& c, std::ostream* os) { *os << c.name; }

class D88tsDiskBound : public D88tsTest, public testing::WithParamInterface<BoundCase> {};

// From the file that would take the disk past twice its capacity, no file:
// the message once, where that file's line would be; -l lists the same.
TEST_P(D88tsDiskBound, FilesPastTwiceTheCapacityAreSkipped) {
  const BoundCase& c = GetParam();
  std::vector<std::string> args = {PutImage(RepeatedRunDisk()).u8string(), "-d"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  const RunResult r = RunMergedIn(Work(), args);
  EXPECT_EQ(r.exitCode, 0);
  std::string expected;
  Files files;
  const Bytes data = Pattern(255 * 1024, 7);
  for (int i = 0; i < 6; ++i) {
    expected += Line("F" + std::to_string(i) + ".BIN", 2, 1, 255 * 1024);
    files["F" + std::to_string(i) + ".BIN"] = data;
  }
  expected += d88test::CapacityExceeded(1);
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(Output(), c.writes ? files : Files{});
}

INSTANTIATE_TEST_SUITE_P(D88ts, D88tsDiskBound,
                         testing::Values(BoundCase{"Written", {}, true},
                                         BoundCase{"ListOnly", {"-l"}, false}),
                         CaseName<BoundCase>);

// 1,000 bare disk headers whose track offsets all point back at the first
// disk's tracks: each disk gives at most what one disk may, and the run
// takes time in proportion to the image.
TEST_F(D88tsTest, ThousandHeadersPointingBackAreBounded) {
  const Bytes first = RepeatedRunDisk();
  std::vector<Bytes> disks = {first};
  // Each bare header is 688 bytes: its track offset table starts at 0x20 with four bytes per
  // track, 0x20 + 164 x 4 = 688. Its disk size is set to 688, so the next header follows at once.
  constexpr uint32_t kHeaderSize = 688;
  for (uint32_t i = 1; i < 1000; ++i) {
    DiskBuilder bare;
    // Disk i starts i x 688 bytes after the first disk's end.
    const uint32_t start = static_cast<uint32_t>(first.size()) + (i - 1) * kHeaderSize;
    for (int t = 0; t < 164; ++t) {
      // Reads the first disk's offset for track t, four bytes low first; 0 means no track and is
      // left as it is. own - start, taken mod 2^32 and added to the bare disk's start, lands on
      // own, the first disk's track, since the first disk begins at offset 0.
      const uint32_t own = uint32_t{first[0x20 + 4 * t]} | uint32_t{first[0x21 + 4 * t]} << 8 |
                           uint32_t{first[0x22 + 4 * t]} << 16 |
                           uint32_t{first[0x23 + 4 * t]} << 24;
      // Signed: negative, back into the first disk.
      if (own != 0) bare.OverrideTrackOffset(t, own - start);
    }
    disks.push_back(bare.OverrideDiskSize(kHeaderSize).Build());
  }
  const auto began = std::chrono::steady_clock::now();
  // Only -l is given, so the bound is checked on the listing alone; the time taken covers the
  // whole run.
  const RunResult r = Run(d88test::Concat(disks), {"-l"});
  const auto took = std::chrono::steady_clock::now() - began;
  EXPECT_EQ(r.exitCode, 0);
  // At most six lines and a heading a disk, one message.
  EXPECT_LE(r.out.size(), 1000u * (7u * 64u));
  EXPECT_LE(r.err.size(), 1000u * 96u);
  EXPECT_LT(std::chrono::duration_cast<std::chrono::seconds>(took).count(), 30);
}

}  // namespace
