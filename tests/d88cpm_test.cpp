// d88cpm as a user runs it: the built program in a fresh folder, with its
// exact standard output, standard error, exit status and the files it wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "cli_runner.h"
#include "d88_builder.h"
#include "expected_texts.h"
#include "host_features.h"

namespace {

namespace fs = std::filesystem;
using d88test::Bytes;
using d88test::CpmDiskBuilder;
using d88test::DirectoryFailed;
using d88test::DiskBuilder;
using d88test::FolderFailed;
using d88test::kOpenFailed;
using d88test::ReadFailed;
using d88test::RemoveSectors;
using d88test::RunResult;
using d88test::ShortenSector;
using d88test::WriteFailed;
using Files = std::map<std::string, Bytes>;

constexpr int kSectorSize = CpmDiskBuilder::kSectorSize;
constexpr int kBlockSize = CpmDiskBuilder::kBlockSize;
constexpr int kDirectoryTrack = 4;

Bytes Cat(const std::vector<Bytes>& parts) { return d88test::Concat(parts); }
Bytes Zeros(size_t size) { return Bytes(size, 0); }
// bytes with count bytes from at on zero: what no sector delivered.
Bytes Holed(Bytes bytes, size_t at, size_t count) {
  std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), count, uint8_t{0});
  return bytes;
}

// "ディスク <n> 枚目のファイルがディスクの容量を超えています.\n": the files of
// disk n (counted from 1) exceed what the disk holds.
std::string DiskCapacityExceeded(int diskNumber) {
  return "\x83"
         "f\x83"
         "B\x83X\x83N " +
         std::to_string(diskNumber) +
         " \x96\x87\x96\xDA\x82\xCC\x83t\x83@\x83"
         "C\x83\x8B\x82\xAA\x83"
         "f\x83"
         "B\x83X\x83N"
         "\x82\xCC\x97"
         "e\x97\xCA\x82\xF0\x92\xB4\x82\xA6\x82\xC4\x82\xA2\x82\xDC\x82\xB7.\n";
}

std::vector<int> Join(const std::vector<std::vector<int>>& parts) {
  std::vector<int> all;
  for (const std::vector<int>& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

std::vector<int> Blocks(int first, int count) {
  std::vector<int> blocks;
  for (int i = 0; i < count; ++i) blocks.push_back(first + i);
  return blocks;
}

// A flagged space (0xA0) as the first name byte and blank otherwise: the
// entry is not an unused one, and its name is empty, which no host creates.
const std::string kEmptyName = "\xA0          ";

// Where block b lies: two blocks to a track from the directory's track on,
// the even one in records 1 to 8, the odd one in records 9 to 16.
int BlockTrack(int block) { return kDirectoryTrack + block / 2; }
int BlockRecord(int block) { return block % 2 == 0 ? 1 : 9; }

// A CP/M disk whose allocation blocks hold content that tells each block
// apart, also from the same block of a disk with another seed.
class Disk {
 public:
  explicit Disk(int seed = 0) : seed_(seed) {}

  Bytes Content(int block) const {
    return d88test::Pattern(kBlockSize, static_cast<uint8_t>(seed_ * 101 + block * 37 + 1));
  }
  // The first size bytes of a block.
  Bytes Head(int block, size_t size) const {
    Bytes bytes = Content(block);
    bytes.resize(size);
    return bytes;
  }
  Bytes Sectors(int block, int count) const {
    return Head(block, static_cast<size_t>(count) * kSectorSize);
  }
  Bytes Whole(const std::vector<int>& blocks) const {
    Bytes bytes;
    for (int b : blocks) bytes = Cat({bytes, Content(b)});
    return bytes;
  }

  // An entry from its fields, its blocks stored with their content.
  Disk& Entry(uint8_t user, const std::string& name, const std::string& extension,
              uint8_t recordCount, const std::vector<int>& blocks) {
    Store(blocks);
    builder_.AddEntry(user, name, extension, recordCount, blocks);
    return *this;
  }
  // An entry with the 11 name and extension bytes exactly as given, and the
  // extent number's low 5 bits in EX (byte 12), the rest in S2 (byte 14).
  Disk& RawEntry(uint8_t user, const std::string& nameBytes, uint8_t recordCount,
                 const std::vector<int>& blocks, int extent = 0) {
    Bytes entry(32, 0);
    entry[0] = user;
    std::copy_n(nameBytes.begin(), std::min<size_t>(nameBytes.size(), 11), entry.begin() + 1);
    entry[12] = static_cast<uint8_t>(extent & 0x1F);
    entry[14] = static_cast<uint8_t>(extent >> 5);
    entry[15] = recordCount;
    for (size_t i = 0; i < blocks.size(); ++i) entry[16 + i] = static_cast<uint8_t>(blocks[i]);
    Store(blocks);
    builder_.AddEntry(entry);
    return *this;
  }
  Disk& Raw(const Bytes& entry) {
    builder_.AddEntry(entry);
    return *this;
  }

  DiskBuilder ToDisk() const { return builder_.ToDisk(); }
  Bytes Build() const { return builder_.Build(); }

 private:
  void Store(const std::vector<int>& blocks) {
    for (int b : blocks) {
      if (b != 0) builder_.PutBlock(b, Content(b));
    }
  }

  int seed_;
  CpmDiskBuilder builder_;
};

// One run of d88cpm: the image, the words after its path, and all that the
// run shows. The image lies beside the output folder, so that the output
// folder holds nothing but what the run wrote.
struct CpmCase {
  std::string name;
  std::function<Bytes()> image;
  std::vector<std::string> options;
  std::string out;
  std::string err;
  int exitCode = 0;
  Files files;        // the output folder afterwards ("000/" is a folder)
  Files before = {};  // put in the output folder before the run ("F/" a folder)
};

void PrintTo(const CpmCase& c, std::ostream* os) { *os << c.name; }

void ExpectFiles(const Files& actual, const Files& expected) {
  std::vector<std::string> actualPaths;
  std::vector<std::string> expectedPaths;
  for (const auto& entry : actual) actualPaths.push_back(entry.first);
  for (const auto& entry : expected) expectedPaths.push_back(entry.first);
  EXPECT_EQ(actualPaths, expectedPaths);
  for (const auto& [path, bytes] : expected) {
    const auto found = actual.find(path);
    if (found == actual.end()) continue;
    const Bytes& got = found->second;
    EXPECT_EQ(got.size(), bytes.size()) << path;
    const size_t common = std::min(got.size(), bytes.size());
    const auto diff = std::mismatch(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(common),
                                    bytes.begin());
    EXPECT_EQ(diff.first, got.begin() + static_cast<std::ptrdiff_t>(common))
        << path << ": first difference at byte " << (diff.first - got.begin());
  }
}

void ExpectRun(const CpmCase& c) {
  d88test::TempFolder temp;
  const fs::path out = temp.path() / "out";
  fs::create_directory(out);
  d88test::WriteBytes(temp.path() / "disk.d88", c.image());
  for (const auto& [path, bytes] : c.before) {
    if (path.back() == '/') {
      fs::create_directories(out / path);
    } else {
      d88test::WriteBytes(out / path, bytes);
    }
  }
  std::vector<std::string> args{"../disk.d88"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  const RunResult run = d88test::RunTool(d88test::D88cpmPath(), args, out);
  EXPECT_EQ(run.out, c.out);
  EXPECT_EQ(run.err, c.err);
  EXPECT_EQ(run.exitCode, c.exitCode);
  ExpectFiles(d88test::Tree(out), c.files);
}

class D88cpmRun : public ::testing::TestWithParam<CpmCase> {};

TEST_P(D88cpmRun, OutputAndFiles) { ExpectRun(GetParam()); }

std::string CaseName(const ::testing::TestParamInfo<CpmCase>& info) { return info.param.name; }

// ---------------------------------------------------------------------------
// The command line.

// A disk with one file of one sector.
Disk OneFileDisk() {
  Disk disk;
  disk.Entry(0, "A", "TXT", 2, {2});
  return disk;
}

std::vector<CpmCase> CommandLineCases() {
  const Disk disk = OneFileDisk();
  const auto image = [disk] { return disk.Build(); };
  const std::string listing =
      "A.TXT       "
      "   256\n";
  const Files inFolder{{"000/", {}}, {"000/A.TXT", disk.Sectors(2, 1)}};
  const Files here{{"A.TXT", disk.Sectors(2, 1)}};
  return {
      {"NoOptionMakesDiskFolders", image, {}, listing, "", 0, inFolder},
      {"DashDWritesHere", image, {"-d"}, listing, "", 0, here},
      {"CapitalDIsNotTheOption", image, {"-D"}, listing, "", 0, inFolder},
      {"LongerWordIsNotTheOption", image, {"-dd"}, listing, "", 0, inFolder},
      {"UnknownWordIgnoredBeforeDashD", image, {"-x", "-d"}, listing, "", 0, here},
      {"DashDTwiceAsOnce", image, {"-d", "-d"}, listing, "", 0, here},
  };
}

INSTANTIATE_TEST_SUITE_P(CommandLine, D88cpmRun, ::testing::ValuesIn(CommandLineCases()), CaseName);

TEST(D88cpmCommandLine, NoArgumentPrintsUsage) {
  d88test::TempFolder temp;
  const RunResult run = d88test::RunTool(d88test::D88cpmPath(), {}, temp.path());
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, d88test::CpmUsage(d88test::ShownName(d88test::D88cpmPath())));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(d88test::Tree(temp.path()).empty());
}

TEST(D88cpmCommandLine, ImageThatCannotBeOpened) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"missing.d88"}, {"missing.d88", "-d"}, {"-d"}}) {
    SCOPED_TRACE(args.front() + (args.size() > 1 ? " " + args[1] : ""));
    d88test::TempFolder temp;
    const RunResult run = d88test::RunTool(d88test::D88cpmPath(), args, temp.path());
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, kOpenFailed);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(d88test::Tree(temp.path()).empty());
  }
}

// The first word is the path even when it reads "-d": an image of that name
// is extracted, with disk folders since no option follows.
TEST(D88cpmCommandLine, DashDAloneIsThePath) {
  d88test::TempFolder temp;
  const Disk disk = OneFileDisk();
  const Bytes image = disk.Build();
  d88test::WriteBytes(temp.path() / "-d", image);
  const RunResult run = d88test::RunTool(d88test::D88cpmPath(), {"-d"}, temp.path());
  EXPECT_EQ(run.out,
            "A.TXT       "
            "   256\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitCode, 0);
  ExpectFiles(d88test::Tree(temp.path()),
              {{"-d", image}, {"000/", {}}, {"000/A.TXT", disk.Sectors(2, 1)}});
}

// ---------------------------------------------------------------------------
// Disks of one image, and their folders.

std::vector<CpmCase> DiskSetCases() {
  // Each disk holds a file of its own and one named like a file of every
  // other disk, with its own content.
  std::vector<Disk> disks;
  for (int i = 0; i < 3; ++i) {
    Disk disk(i);
    disk.Entry(0, "D" + std::to_string(i), "TXT", 2, {2});
    disk.Entry(0, "SAME", "TXT", 4, {3});
    disks.push_back(disk);
  }
  const auto three = [disks] {
    return Cat({disks[0].Build(), disks[1].Build(), disks[2].Build()});
  };
  const std::string listing =
      "D0.TXT      "
      "   256\n"
      "SAME.TXT    "
      "   512\n"
      "D1.TXT      "
      "   256\n"
      "SAME.TXT    "
      "   512\n"
      "D2.TXT      "
      "   256\n"
      "SAME.TXT    "
      "   512\n";

  Files inFolders;
  for (int i = 0; i < 3; ++i) {
    const std::string folder = "00" + std::to_string(i);
    inFolders[folder + "/"] = {};
    inFolders[folder + "/D" + std::to_string(i) + ".TXT"] = disks[i].Sectors(2, 1);
    inFolders[folder + "/SAME.TXT"] = disks[i].Sectors(3, 2);
  }
  // With -d no disk's file replaces another's: the later ones are marked.
  const std::string listingHere =
      "D0.TXT      "
      "   256\n"
      "SAME.TXT    "
      "   512\n"
      "D1.TXT      "
      "   256\n"
      "SAME(2).TXT "
      "   512\n"
      "D2.TXT      "
      "   256\n"
      "SAME(3).TXT "
      "   512\n";
  const Files here{
      {"D0.TXT", disks[0].Sectors(2, 1)},      {"D1.TXT", disks[1].Sectors(2, 1)},
      {"D2.TXT", disks[2].Sectors(2, 1)},      {"SAME.TXT", disks[0].Sectors(3, 2)},
      {"SAME(2).TXT", disks[1].Sectors(3, 2)}, {"SAME(3).TXT", disks[2].Sectors(3, 2)}};

  // The folder of the second disk is taken by a plain file. The file left
  // pending at the end of the first disk still belongs to the first disk.
  Disk first(0);
  first.Entry(0, "F0", "TXT", 2, {2}).Entry(0, "X", "BIN", 0x80, Blocks(3, 16));
  Disk second(1);
  second.Entry(0, "F1", "TXT", 2, {2});
  Disk third(2);
  third.Entry(0, "F2", "TXT", 2, {2});
  const Bytes blocker{'x'};

  // More disks than the 64 the scan once stopped at: every one in its folder.
  std::vector<Disk> many;
  std::string manyListing;
  Files manyFolders;
  for (int i = 0; i < 70; ++i) {
    Disk disk(i);
    disk.Entry(0, "F", "TXT", 2, {2});
    many.push_back(disk);
    char folder[16];
    std::snprintf(folder, sizeof folder, "%03d", i);
    manyListing +=
        "F.TXT       "
        "   256\n";
    manyFolders[std::string(folder) + "/"] = {};
    manyFolders[std::string(folder) + "/F.TXT"] = disk.Sectors(2, 1);
  }
  const auto seventy = [many] {
    std::vector<Bytes> images;
    for (const Disk& disk : many) images.push_back(disk.Build());
    return Cat(images);
  };

  return {
      {"ThreeDisksInFolders", three, {}, listing, "", 0, inFolders},
      {"SeventyDisksInFolders", seventy, {}, manyListing, "", 0, manyFolders},
      {"ThreeDisksHereLaterAreMarked", three, {"-d"}, listingHere, "", 0, here},
      {"EmptyImageHasNoDisks", [] { return Bytes{}; }, {}, "", d88test::kNoDisk, 1, {}},
      {"ImageShorterThanOneHeader",
       [] { return Bytes(687, 0); },
       {"-o", "new"},
       "",
       d88test::kNoDisk,
       1,
       {}},
      {"DiskFolderTakenByAFile",
       [first, second, third] {
         return Cat({first.Build(), second.Build(), third.Build()});
       },
       {},
       "F0.TXT      "
       "   256\n"
       "X.BIN       "
       " 32768\n"
       "F2.TXT      "
       "   256\n",
       FolderFailed("001"),
       2,
       {{"000/", {}},
        {"000/F0.TXT", first.Sectors(2, 1)},
        {"000/X.BIN", first.Whole(Blocks(3, 16))},
        {"001", blocker},
        {"002/", {}},
        {"002/F2.TXT", third.Sectors(2, 1)}},
       {{"001", blocker}}},
  };
}

INSTANTIATE_TEST_SUITE_P(DiskSets, D88cpmRun, ::testing::ValuesIn(DiskSetCases()), CaseName);

// ---------------------------------------------------------------------------
// Directories that cannot be read in full.

// count entries of 32 spaces, which the walk passes over.
void AddBlankEntries(Disk& disk, int count) {
  for (int i = 0; i < count; ++i) disk.Raw(Bytes(32, ' '));
}

CpmCase ShortDirectoryCase() {
  // Disk 1 reads in full and leaves LEAK in entry 72 of the directory buffer
  // and LEAKLAST in its last entry, 127: no later disk may show them.
  Disk full(0);
  full.Entry(0, "FIRST0", "", 0, {});
  AddBlankEntries(full, 71);
  full.Entry(0, "LEAK", "", 0, {});
  AddBlankEntries(full, 54);
  full.Entry(0, "LEAKLAST", "", 0, {});
  // Disk 2 misses record 10 of its directory, entries 72 to 79: the entries
  // of the records after it are still walked.
  Disk gap(1);
  gap.Entry(0, "FIRST1", "", 0, {});
  AddBlankEntries(gap, 71);
  gap.Entry(0, "LOST1", "", 0, {});
  AddBlankEntries(gap, 7);
  gap.Entry(0, "AFTER1", "", 0, {});
  AddBlankEntries(gap, 46);
  gap.Entry(0, "LAST1", "", 0, {});
  // Disk 3's record 10 holds 64 bytes, entries 72 and 73, and the records
  // after it are missing: entries 74 on read as deleted.
  Disk shortSector(2);
  shortSector.Entry(0, "FIRST2", "", 0, {});
  AddBlankEntries(shortSector, 71);
  shortSector.Entry(0, "SHORT2", "", 0, {}).Entry(0, "SHORT2B", "", 0, {});
  shortSector.Entry(0, "LOST2", "", 0, {});
  // Disk 4 has no directory track at all, disk 5 reads in full.
  Disk none(3);
  none.Entry(0, "GHOST", "BIN", 2, {2});
  Disk after(4);
  after.Entry(0, "AFTER", "", 0, {});

  const auto image = [full, gap, shortSector, none, after] {
    DiskBuilder gapDisk = gap.ToDisk();
    RemoveSectors(gapDisk, kDirectoryTrack, 10, 10);
    DiskBuilder shortDisk = shortSector.ToDisk();
    RemoveSectors(shortDisk, kDirectoryTrack, 11, 16);
    ShortenSector(shortDisk, kDirectoryTrack, 10, 64);
    DiskBuilder noneDisk = none.ToDisk();
    noneDisk.RemoveTrack(kDirectoryTrack);
    return Cat({full.Build(), gapDisk.Build(), shortDisk.Build(), noneDisk.Build(), after.Build()});
  };
  return {"ShortReadsWalkTheEntriesDeliveredWhole",
          image,
          {},
          "FIRST0      "
          "     0\n"
          "LEAK        "
          "     0\n"
          "LEAKLAST    "
          "     0\n"
          "FIRST1      "
          "     0\n"
          "AFTER1      "
          "     0\n"
          "LAST1       "
          "     0\n"
          "FIRST2      "
          "     0\n"
          "SHORT2      "
          "     0\n"
          "SHORT2B     "
          "     0\n"
          "AFTER       "
          "     0\n",
          DirectoryFailed(2) + DirectoryFailed(3) + DirectoryFailed(4),
          0,
          {{"000/", {}},
           {"000/FIRST0", {}},
           {"000/LEAK", {}},
           {"000/LEAKLAST", {}},
           {"001/", {}},
           {"001/FIRST1", {}},
           {"001/AFTER1", {}},
           {"001/LAST1", {}},
           {"002/", {}},
           {"002/FIRST2", {}},
           {"002/SHORT2", {}},
           {"002/SHORT2B", {}},
           {"004/", {}},
           {"004/AFTER", {}}}};
}

INSTANTIATE_TEST_SUITE_P(DirectoryRead, D88cpmRun, ::testing::Values(ShortDirectoryCase()),
                         CaseName);

// ---------------------------------------------------------------------------
// Which entries the walk takes, and the names it gives them. With -d.

CpmCase HereCase(const std::string& name, const Disk& disk, const std::string& out,
                 const Files& files) {
  return {name, [disk] { return disk.Build(); }, {"-d"}, out, "", 0, files};
}

std::vector<CpmCase> WalkCases() {
  std::vector<CpmCase> cases;
  {
    Disk disk;
    disk.RawEntry(0xE5, " SKIPPEDBIN", 2, {});
    disk.Entry(0, "A", "TXT", 2, {2});
    cases.push_back(HereCase("DeletedMarkWithSpaceNameIsSkipped", disk,
                             "A.TXT       "
                             "   256\n",
                             {{"A.TXT", disk.Sectors(2, 1)}}));
  }
  {
    Disk disk;
    disk.Entry(0, "A", "TXT", 2, {2}).Entry(0xE5, "B", "TXT", 2, {3}).Entry(0, "C", "TXT", 2, {4});
    cases.push_back(HereCase("DeletedEntryBetweenLiveOnesIsSkipped", disk,
                             "A.TXT       "
                             "   256\n"
                             "C.TXT       "
                             "   256\n",
                             {{"A.TXT", disk.Sectors(2, 1)}, {"C.TXT", disk.Sectors(4, 1)}}));
  }
  {
    // Deleted entries first and last, the live one in the directory's last slot.
    Disk disk;
    disk.Entry(0xE5, "X", "TXT", 2, {2}).Entry(0, "A", "TXT", 2, {3});
    for (int i = 2; i < 127; ++i) disk.Entry(0xE5, "Y", "TXT", 2, {4});
    disk.Entry(0, "Z", "TXT", 4, {5});
    cases.push_back(HereCase("DeletedEntriesToTheLastSlotAreSkipped", disk,
                             "A.TXT       "
                             "   256\n"
                             "Z.TXT       "
                             "   512\n",
                             {{"A.TXT", disk.Sectors(3, 1)}, {"Z.TXT", disk.Sectors(5, 2)}}));
  }
  {
    Disk disk;
    disk.Raw(Bytes(32, ' ')).Entry(0, "A", "TXT", 2, {2});
    cases.push_back(HereCase("EntryOfSpacesIsSkipped", disk,
                             "A.TXT       "
                             "   256\n",
                             {{"A.TXT", disk.Sectors(2, 1)}}));
  }
  {
    // A CP/M 3 label (0x20), time stamps (0x21) and a byte that is no user
    // number (0x7F) hold no file; user 0x1F does. A skipped entry between
    // two extents of a file does not end it.
    Disk disk;
    disk.RawEntry(0x20, "MYLABEL    ", 0, {}, 0x11)
        .Entry(0, "BIG", "BIN", 0x80, Blocks(2, 16))
        .RawEntry(0x21, "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B", 0x0C, {13, 14, 15})
        .RawEntry(0, "BIG     BIN", 0x10, {18}, 2)
        .RawEntry(0x7F, "JUNK    BIN", 0x10, {19})
        .Entry(0x1F, "U31", "TXT", 2, {20})
        .RawEntry(0x21, "LOOKSLIKEAF", 0x10, {21});
    cases.push_back(
        HereCase("UserBytesFrom0x20OnHoldNoFile", disk,
                 "BIG.BIN     "
                 " 34816\n"
                 "U31.TXT     "
                 "   256\n",
                 {{"BIG.BIN", disk.Whole(Blocks(2, 17))}, {"U31.TXT", disk.Sectors(20, 1)}}));
  }
  {
    Disk disk;
    disk.Entry(0, "U0", "TXT", 2, {2}).Entry(1, "U1", "TXT", 4, {3});
    cases.push_back(HereCase("UserNumbersZeroAndOne", disk,
                             "U0.TXT      "
                             "   256\n"
                             "U1.TXT      "
                             "   512\n",
                             {{"U0.TXT", disk.Sectors(2, 1)}, {"U1.TXT", disk.Sectors(3, 2)}}));
  }
  {
    Disk disk;
    disk.Entry(0, "SAME", "TXT", 2, {2}).Entry(1, "SAME", "TXT", 4, {3});
    cases.push_back(
        HereCase("SameNameUnderTwoUsersBothKept", disk,
                 "SAME.TXT    "
                 "   256\n"
                 "SAME(2).TXT "
                 "   512\n",
                 {{"SAME.TXT", disk.Sectors(2, 1)}, {"SAME(2).TXT", disk.Sectors(3, 2)}}));
  }
  {
    Disk disk;
    // R with bit 7 (read-only flag), T with bit 7 (system flag), X with both.
    disk.RawEntry(0,
                  "\xD2"
                  "EADME  \xD4\xD8T",
                  2, {2});
    cases.push_back(HereCase("FlaggedNameBytesGiveSevenBitName", disk,
                             "README.TXT  "
                             "   256\n",
                             {{"README.TXT", disk.Sectors(2, 1)}}));
  }
  {
    Disk disk;
    // A flagged space opens the extension and ends it at once.
    disk.RawEntry(0,
                  "NAME    \xA0"
                  "AB",
                  2, {2});
    // Windows drops a trailing dot: there it becomes '_'.
    const std::string name = d88test::OnWindowsElse<std::string>("NAME_", "NAME.");
    cases.push_back(HereCase("FlaggedSpaceExtensionGivesTrailingDot", disk,
                             name + "       "
                                    "   256\n",
                             {{name, disk.Sectors(2, 1)}}));
  }
  {
    Disk disk;
    disk.Entry(0, "NAME", "", 2, {2});
    cases.push_back(HereCase("BlankExtensionGivesNoDot", disk,
                             "NAME        "
                             "   256\n",
                             {{"NAME", disk.Sectors(2, 1)}}));
  }
  {
    Disk disk;
    disk.Entry(0, "ABCDEFGH", "XYZ", 2, {2});
    cases.push_back(HereCase("TwelveCharacterNameFillsItsColumn", disk,
                             "ABCDEFGH.XYZ"
                             "   256\n",
                             {{"ABCDEFGH.XYZ", disk.Sectors(2, 1)}}));
  }
  {
    Disk disk;
    // 0x80 masks to 0, which ends the name as a string.
    disk.RawEntry(0,
                  "AB\x80"
                  "CD   TXT",
                  2, {2});
    cases.push_back(HereCase("MaskedZeroByteEndsTheName", disk,
                             "AB          "
                             "   256\n",
                             {{"AB", disk.Sectors(2, 1)}}));
  }
  {
    Disk disk;
    disk.Entry(0, "A/B", "TXT", 2, {2}).Entry(0, "../X", "", 2, {3});
    cases.push_back(HereCase("SlashBecomesUnderscore", disk,
                             "A_B.TXT     "
                             "   256\n"
                             ".._X        "
                             "   256\n",
                             {{"A_B.TXT", disk.Sectors(2, 1)}, {".._X", disk.Sectors(3, 1)}}));
  }
  {
    // A name that names no file: listed, then reported; the walk goes on.
    // A flagged space as the first name byte gives the empty name.
    Disk disk;
    disk.RawEntry(0, kEmptyName, 2, {2}).Entry(0, "A", "TXT", 2, {3});
    cases.push_back({"EmptyNameCannotBeWritten",
                     [disk] { return disk.Build(); },
                     {"-d"},
                     "            "
                     "   256\n"
                     "A.TXT       "
                     "   256\n",
                     WriteFailed(""),
                     2,
                     {{"A.TXT", disk.Sectors(3, 1)}}});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Walk, D88cpmRun, ::testing::ValuesIn(WalkCases()), CaseName);

// ---------------------------------------------------------------------------
// Sizes from the record count. The last entry of a file holds its record
// count's records, after a full logical extent of 8 blocks when it lists more
// than 8; a record is half a sector, and blocks past the records are not read.
// A continuing entry (bit 7 set) reads every block whole. With -d.

struct RecordCountRow {
  std::string name;
  uint8_t recordCount;
  std::vector<int> blocks;
  std::vector<int> sectorsRead;  // per block
  std::string out;
};

std::vector<CpmCase> RecordCountCases() {
  const std::vector<RecordCountRow> rows = {
      // A block the records do not reach is not read, so it is not marked.
      {"Rc0OneBlockReadsNothing",
       0,
       {2},
       {0},
       "F.BIN       "
       "     0\n"},
      {"Rc0NoBlocks",
       0,
       {},
       {},
       "F.BIN       "
       "     0\n"},
      {"Rc1",
       1,
       {2},
       {1},
       "F.BIN       "
       "   256\n"},
      {"Rc2",
       2,
       {2},
       {1},
       "F.BIN       "
       "   256\n"},
      {"Rc3RoundsUpToASector",
       3,
       {2},
       {2},
       "F.BIN       "
       "   512\n"},
      {"Rc15",
       15,
       {2},
       {8},
       "F.BIN       "
       "  2048\n"},
      {"Rc16",
       16,
       {2},
       {8},
       "F.BIN       "
       "  2048\n"},
      {"Rc17TwoBlocks",
       17,
       {2, 3},
       {8, 1},
       "F.BIN       "
       "  2304\n"},
      {"Rc40ThreeBlocks",
       40,
       {2, 3, 4},
       {8, 8, 4},
       "F.BIN       "
       "  5120\n"},
      {"Rc7FEightBlocks",
       0x7F,
       Blocks(2, 8),
       {8, 8, 8, 8, 8, 8, 8, 8},
       "F.BIN       "
       " 16384\n"},
      // Blocks listed past the records add nothing.
      {"Rc17ThreeBlocksThirdBeyondTheRecords",
       17,
       {2, 3, 4},
       {8, 1, 0},
       "F.BIN       "
       "  2304\n"},
      {"Rc2ThreeBlocksLaterOnesBeyondTheRecords",
       2,
       {2, 3, 4},
       {1, 0, 0},
       "F.BIN       "
       "   256\n"},
      // More than 8 blocks: 128 records of a full first logical extent come
      // before the record count's.
      {"Rc0NineBlocksEndsWithTheFirstExtent",
       0,
       Blocks(2, 9),
       {8, 8, 8, 8, 8, 8, 8, 8, 0},
       "F.BIN       "
       " 16384\n"},
      {"Rc01NineBlocks",
       0x01,
       Blocks(2, 9),
       {8, 8, 8, 8, 8, 8, 8, 8, 1},
       "F.BIN       "
       " 16640\n"},
      {"Rc01TenBlocksLastBeyondTheRecords",
       0x01,
       Blocks(2, 10),
       {8, 8, 8, 8, 8, 8, 8, 8, 1, 0},
       "F.BIN       "
       " 16640\n"},
      {"Rc41ThirteenBlocks",
       0x41,
       Blocks(2, 13),
       {8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 1},
       "F.BIN       "
       " 24832\n"},
      // Records past the last listed block add nothing either.
      {"Rc7FNineBlocks", 0x7F, Blocks(2, 9), std::vector<int>(9, 8),
       "F.BIN       "
       " 18432\n"},
      {"Rc7FSixteenBlocks", 0x7F, Blocks(2, 16), std::vector<int>(16, 8),
       "F.BIN       "
       " 32768\n"},
      // A continuing entry takes every block whole, whatever its count says.
      {"Rc80NineBlocksAllWhole", 0x80, Blocks(2, 9), std::vector<int>(9, 8),
       "F.BIN       "
       " 18432\n"},
      {"Rc81NineBlocksAllWhole", 0x81, Blocks(2, 9), std::vector<int>(9, 8),
       "F.BIN       "
       " 18432\n"},
      // A 0 before the list's last block is a hole: zero bytes for its
      // sectors, nothing read, no mark; the list ends at its last block,
      // and the record count covers the hole like any block.
      {"HoleInTheBlockList",
       64,
       {2, 0, 3, 4},
       {8, 8, 8, 8},
       "F.BIN       "
       "  8192\n"},
      {"HoleThenBlockPastTheRecords",
       32,
       {2, 0, 3},
       {8, 8, 0},
       "F.BIN       "
       "  4096\n"},
      {"HoleLastWithinTheRecords",
       40,
       {2, 3, 0, 4},
       {8, 8, 4, 0},
       "F.BIN       "
       "  5120\n"},
      // Blocks counted to the last one: nine, so a full logical extent comes
      // first.
      {"HoleCountsTowardNineBlocks",
       0x01,
       {2, 0, 3, 4, 5, 6, 7, 8, 9},
       {8, 8, 8, 8, 8, 8, 8, 8, 1},
       "F.BIN       "
       " 16640\n"},
      {"HolesInAContinuingEntryAreWhole",
       0x80,
       {0, 2, 0, 3},
       {8, 8, 8, 8},
       "F.BIN       "
       "  8192\n"},
      // Zeros after the last block are no holes: they end the list.
      {"TrailingZerosEndTheList",
       16,
       {2, 0, 0},
       {8},
       "F.BIN       "
       "  2048\n"},
  };
  std::vector<CpmCase> cases;
  for (const RecordCountRow& row : rows) {
    Disk disk;
    disk.Entry(0, "F", "BIN", row.recordCount, row.blocks);
    Bytes expected;
    for (size_t i = 0; i < row.sectorsRead.size(); ++i) {
      const size_t bytes = static_cast<size_t>(row.sectorsRead[i]) * kSectorSize;
      expected =
          Cat({expected, row.blocks[i] == 0 ? Zeros(bytes)
                                            : disk.Sectors(row.blocks[i], row.sectorsRead[i])});
    }
    cases.push_back(HereCase(row.name, disk, row.out, {{"F.BIN", expected}}));
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(RecordCount, D88cpmRun, ::testing::ValuesIn(RecordCountCases()), CaseName);

// ---------------------------------------------------------------------------
// Blocks that cannot be read, or only in part. A block counts in full; what
// no sector delivered is zero, never the bytes of an earlier file, and the
// sectors after a missing or short one are read all the same. A block whose
// first sector cannot be read in full is marked "!", and a file with any
// block not read in full is reported once, after its listing line. With -d.

std::vector<CpmCase> UnreadableBlockCases() {
  // F is two whole blocks, 2 and 3 (track index 5, records 1-8 and 9-16).
  Disk disk;
  disk.Entry(0, "F", "BIN", 32, {2, 3});
  const auto damaged = [disk](std::function<void(DiskBuilder&)> damage) {
    return [disk, damage] {
      DiskBuilder d = disk.ToDisk();
      damage(d);
      return d.Build();
    };
  };
  const int track = BlockTrack(3);
  const int record = BlockRecord(3);
  std::vector<CpmCase> cases = {
      {"FirstSectorMissingMarksAndReports",
       damaged([=](DiskBuilder& d) { RemoveSectors(d, track, record, record); }),
       {"-d"},
       "F.BIN       "
       "!"
       "  4096\n",
       ReadFailed("F.BIN"),
       0,
       {{"F.BIN", Cat({disk.Content(2), Holed(disk.Content(3), 0, kSectorSize)})}}},
      {"LaterSectorMissingReportsWithoutMark",
       damaged([=](DiskBuilder& d) { RemoveSectors(d, track, record + 3, record + 3); }),
       {"-d"},
       "F.BIN       "
       "  4096\n",
       ReadFailed("F.BIN"),
       0,
       {{"F.BIN", Cat({disk.Content(2), Holed(disk.Content(3), 3 * kSectorSize, kSectorSize)})}}},
      // What a short sector delivered stays.
      {"FirstSectorShortMarksAndReports",
       damaged([=](DiskBuilder& d) { ShortenSector(d, track, record, 100); }),
       {"-d"},
       "F.BIN       "
       "!"
       "  4096\n",
       ReadFailed("F.BIN"),
       0,
       {{"F.BIN", Cat({disk.Content(2), Holed(disk.Content(3), 100, kSectorSize - 100)})}}},
      {"LaterSectorShortReportsWithoutMark",
       damaged([=](DiskBuilder& d) { ShortenSector(d, track, record + 2, 100); }),
       {"-d"},
       "F.BIN       "
       "  4096\n",
       ReadFailed("F.BIN"),
       0,
       {{"F.BIN", Cat({disk.Content(2),
                       Holed(disk.Content(3), 2 * kSectorSize + 100, kSectorSize - 100)})}}},
      {"TrackAbsentMarksEachBlockReportsOnce",
       damaged([=](DiskBuilder& d) { d.RemoveTrack(track); }),
       {"-d"},
       "F.BIN       "
       "!!"
       "  4096\n",
       ReadFailed("F.BIN"),
       0,
       {{"F.BIN", Zeros(2 * kBlockSize)}}},
  };

  // Block 7 lies past the one record: it is not read, so its absent track
  // neither marks nor damages the file.
  Disk beyond;
  beyond.Entry(0, "F", "BIN", 1, {2, 7});
  cases.push_back({"BlockPastTheRecordsIsNotRead",
                   [beyond] {
                     DiskBuilder d = beyond.ToDisk();
                     d.RemoveTrack(BlockTrack(7));
                     return d.Build();
                   },
                   {"-d"},
                   "F.BIN       "
                   "   256\n",
                   "",
                   0,
                   {{"F.BIN", beyond.Sectors(2, 1)}}});

  // A fills the start of the transfer buffer; B, after it, misses the first
  // sector of its block 4 and the fifth of its block 5.
  Disk two;
  two.Entry(0, "A", "BIN", 32, {2, 3}).Entry(0, "B", "BIN", 32, {4, 5});
  cases.push_back({"UnreadBytesAreZeroNotAnEarlierFile",
                   [two] {
                     DiskBuilder d = two.ToDisk();
                     RemoveSectors(d, BlockTrack(4), BlockRecord(4), BlockRecord(4));
                     RemoveSectors(d, BlockTrack(5), BlockRecord(5) + 4, BlockRecord(5) + 4);
                     return d.Build();
                   },
                   {"-d"},
                   "A.BIN       "
                   "  4096\n"
                   "B.BIN       "
                   "!"
                   "  4096\n",
                   ReadFailed("B.BIN"),
                   0,
                   {{"A.BIN", two.Whole({2, 3})},
                    {"B.BIN", Cat({Holed(two.Content(4), 0, kSectorSize),
                                   Holed(two.Content(5), 4 * kSectorSize, kSectorSize)})}}});

  // A damaged file that cannot be written either: both reports, the write's
  // first. The next file, read in full, is not reported.
  Disk dot;
  dot.RawEntry(0, kEmptyName, 32, {2, 3}).Entry(0, "A", "TXT", 2, {4});
  cases.push_back({"PartlyReadFileThatCannotBeWritten",
                   [dot, track, record] {
                     DiskBuilder d = dot.ToDisk();
                     RemoveSectors(d, track, record + 3, record + 3);
                     return d.Build();
                   },
                   {"-d"},
                   "            "
                   "  4096\n"
                   "A.TXT       "
                   "   256\n",
                   WriteFailed("") + ReadFailed(""),
                   2,
                   {{"A.TXT", dot.Sectors(4, 1)}}});
  Disk taken;
  taken.Entry(0, "F", "BIN", 32, {2, 3}).Entry(0, "A", "TXT", 2, {4});
  cases.push_back({"UnreadableBlockInAFileWhoseNameIsAFolder",
                   [taken, track, record] {
                     DiskBuilder d = taken.ToDisk();
                     RemoveSectors(d, track, record, record);
                     return d.Build();
                   },
                   {"-d"},
                   "F.BIN       "
                   "!"
                   "  4096\n"
                   "A.TXT       "
                   "   256\n",
                   WriteFailed("F.BIN") + ReadFailed("F.BIN"),
                   2,
                   {{"A.TXT", taken.Sectors(4, 1)}, {"F.BIN/", {}}},
                   {{"F.BIN/", {}}}});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(UnreadableBlocks, D88cpmRun, ::testing::ValuesIn(UnreadableBlockCases()),
                         CaseName);

// The report of a damaged file follows its listing line, and the report of
// its failed write, in one stream as on a console.
TEST(D88cpmDamage, ReportsFollowTheirListingLines) {
  Disk disk;
  disk.RawEntry(0, kEmptyName, 32, {2, 3})
      .Entry(0, "A", "TXT", 2, {4})
      .Entry(0, "B", "TXT", 2, {6});
  DiskBuilder damaged = disk.ToDisk();
  RemoveSectors(damaged, BlockTrack(3), BlockRecord(3) + 1, BlockRecord(3) + 1);
  RemoveSectors(damaged, BlockTrack(4), BlockRecord(4), BlockRecord(4));
  d88test::TempFolder temp;
  const fs::path out = temp.path() / "out";
  fs::create_directory(out);
  d88test::WriteBytes(temp.path() / "disk.d88", damaged.Build());
  d88test::RunOptions merged;
  merged.errorIntoOutput = true;
  const RunResult run = d88test::RunTool(d88test::D88cpmPath(), {"../disk.d88", "-d"}, out, merged);
  EXPECT_EQ(run.out,
            "            "
            "  4096\n" +
                WriteFailed("") + ReadFailed("") +
                "A.TXT       "
                "!"
                "   256\n" +
                ReadFailed("A.TXT") +
                "B.TXT       "
                "   256\n");
  EXPECT_EQ(run.exitCode, 2);
}

// ---------------------------------------------------------------------------
// Files over several entries. An entry with bit 7 of its record count set
// leaves its file pending; an entry of another user or name, or the end of
// the run, finishes it.

std::vector<CpmCase> ContinuationCases() {
  std::vector<CpmCase> cases;
  {
    Disk disk;
    disk.Entry(0, "BIG", "BIN", 0x80, Blocks(2, 16)).Entry(0, "BIG", "BIN", 0x10, {18});
    cases.push_back(HereCase("TwoEntriesOneName", disk,
                             "BIG.BIN     "
                             " 34816\n",
                             {{"BIG.BIN", disk.Whole(Blocks(2, 17))}}));
    // The name comes first, then the first entry's mark, then the size; the
    // report follows the file's one listing line.
    cases.push_back(
        {"DamageInAnEarlierEntryMarkedAfterTheName",
         [disk] {
           DiskBuilder d = disk.ToDisk();
           RemoveSectors(d, BlockTrack(5), BlockRecord(5), BlockRecord(5));
           return d.Build();
         },
         {"-d"},
         "BIG.BIN     "
         "!"
         " 34816\n",
         ReadFailed("BIG.BIN"),
         0,
         {{"BIG.BIN", Cat({disk.Whole(Blocks(2, 3)), Holed(disk.Content(5), 0, kSectorSize),
                           disk.Whole(Blocks(6, 13))})}}});
  }
  // A file of three entries whose first extent is damaged (blocks 2 and 3
  // on an absent track, block 5's sectors missing) and whose last one is too
  // (block 34's sectors missing): the name first, each mark
  // after it in the file's block order, the size last. Also when the
  // extents stand in the directory in reverse order.
  for (const bool reversed : {false, true}) {
    Disk disk;
    const std::vector<std::pair<uint8_t, std::vector<int>>> extents = {
        {0x80, Blocks(2, 16)}, {0x80, Blocks(18, 16)}, {0x10, {34}}};
    for (int i = 0; i < 3; ++i) {
      const int e = reversed ? 2 - i : i;
      disk.RawEntry(0, "F100000 BIN", extents[static_cast<size_t>(e)].first,
                    extents[static_cast<size_t>(e)].second, 2 * e + 1);
    }
    cases.push_back(
        {reversed ? "ThreeEntriesInReverseDamagedFirstExtentNameFirst"
                  : "ThreeEntriesDamagedFirstExtentNameFirst",
         [disk] {
           DiskBuilder d = disk.ToDisk();
           d.RemoveTrack(BlockTrack(2));
           RemoveSectors(d, BlockTrack(5), BlockRecord(5), BlockRecord(5) + 7);
           RemoveSectors(d, BlockTrack(34), BlockRecord(34), BlockRecord(34) + 7);
           return d.Build();
         },
         {"-d"},
         "F100000.BIN "
         "!!!!"
         " 67584\n",
         ReadFailed("F100000.BIN"),
         0,
         {{"F100000.BIN", Cat({Zeros(2 * kBlockSize), disk.Content(4), Zeros(kBlockSize),
                               disk.Whole(Blocks(6, 28)), Zeros(kBlockSize)})}}});
  }
  // A deleted entry between two extents neither finishes the pending file
  // nor continues it, also when it bears the file's name.
  for (const auto& [caseName, deletedName] : std::vector<std::pair<std::string, std::string>>{
           {"DeletedEntryOfAnotherNameBetweenExtents", "OLD"},
           {"DeletedEntryOfTheSameNameBetweenExtents", "BIG"}}) {
    Disk disk;
    disk.Entry(0, "BIG", "BIN", 0x80, Blocks(2, 16))
        .Entry(0xE5, deletedName, "BIN", 0x10, {40})
        .Entry(0, "BIG", "BIN", 0x10, {18});
    cases.push_back(HereCase(caseName, disk,
                             "BIG.BIN     "
                             " 34816\n",
                             {{"BIG.BIN", disk.Whole(Blocks(2, 17))}}));
  }
  {
    // 16 KiB exactly: CP/M gives the one entry a full record count.
    Disk disk;
    disk.Entry(0, "A", "BIN", 0x80, Blocks(2, 8)).Entry(0, "B", "BIN", 4, {10});
    cases.push_back(
        HereCase("MultipleOf16KiBIsNotGluedToTheNextFile", disk,
                 "A.BIN       "
                 " 16384\n"
                 "B.BIN       "
                 "   512\n",
                 {{"A.BIN", disk.Whole(Blocks(2, 8))}, {"B.BIN", disk.Sectors(10, 2)}}));
  }
  {
    // The same name under another user is another file.
    Disk disk;
    disk.Entry(0, "A", "BIN", 0x80, Blocks(2, 16)).Entry(1, "A", "BIN", 2, {18});
    cases.push_back(
        HereCase("OtherUserFinishesThePendingFile", disk,
                 "A.BIN       "
                 " 32768\n"
                 "A(2).BIN    "
                 "   256\n",
                 {{"A.BIN", disk.Whole(Blocks(2, 16))}, {"A(2).BIN", disk.Sectors(18, 1)}}));
  }
  {
    Disk disk;
    disk.Entry(0, "A", "TXT", 2, {2}).Entry(0, "Z", "BIN", 0x80, Blocks(3, 16));
    cases.push_back({"PendingAtTheEndOfTheRunIsWritten",
                     [disk] { return disk.Build(); },
                     {},
                     "A.TXT       "
                     "   256\n"
                     "Z.BIN       "
                     " 32768\n",
                     "",
                     0,
                     {{"000/", {}},
                      {"000/A.TXT", disk.Sectors(2, 1)},
                      {"000/Z.BIN", disk.Whole(Blocks(3, 16))}}});
  }
  {
    // A disk and its copy: the last file of the first is exactly 16 KiB (its
    // one entry is full, so it waits for a next entry), and the copy starts
    // with the same file. Each disk keeps its own.
    Disk first(0);
    first.Entry(0, "A", "TXT", 2, {2}).Entry(0, "GAME", "BIN", 0x80, Blocks(3, 8));
    Disk copy(1);
    copy.Entry(0, "GAME", "BIN", 0x80, Blocks(3, 8)).Entry(0, "A", "TXT", 2, {2});
    cases.push_back({"SixteenKiBLastOnADiskAndFirstOnTheNext",
                     [first, copy] {
                       return Cat({first.Build(), copy.Build()});
                     },
                     {},
                     "A.TXT       "
                     "   256\n"
                     "GAME.BIN    "
                     " 16384\n"
                     "GAME.BIN    "
                     " 16384\n"
                     "A.TXT       "
                     "   256\n",
                     "",
                     0,
                     {{"000/", {}},
                      {"000/A.TXT", first.Sectors(2, 1)},
                      {"000/GAME.BIN", first.Whole(Blocks(3, 8))},
                      {"001/", {}},
                      {"001/A.TXT", copy.Sectors(2, 1)},
                      {"001/GAME.BIN", copy.Whole(Blocks(3, 8))}}});
    // With -d the copy's files are marked as a run marks any second file of
    // one name.
    cases.push_back({"SixteenKiBOnTwoDisksWithDashD",
                     [first, copy] {
                       return Cat({first.Build(), copy.Build()});
                     },
                     {"-d"},
                     "A.TXT       "
                     "   256\n"
                     "GAME.BIN    "
                     " 16384\n"
                     "GAME(2).BIN "
                     " 16384\n"
                     "A(2).TXT    "
                     "   256\n",
                     "",
                     0,
                     {{"A.TXT", first.Sectors(2, 1)},
                      {"GAME.BIN", first.Whole(Blocks(3, 8))},
                      {"GAME(2).BIN", copy.Whole(Blocks(3, 8))},
                      {"A(2).TXT", copy.Sectors(2, 1)}}});
  }
  {
    // The same name on the next disk, even as the next extent, is another
    // file: no file goes on from one disk into the next.
    Disk first(0);
    first.Entry(0, "BIG", "BIN", 0x80, Blocks(2, 16));
    Disk second(1);
    second.RawEntry(0, "BIG     BIN", 0x10, {2}, 2);
    cases.push_back({"SameNameOnTheNextDiskIsAnotherFile",
                     [first, second] {
                       return Cat({first.Build(), second.Build()});
                     },
                     {},
                     "BIG.BIN     "
                     " 32768\n"
                     "BIG.BIN     "
                     "  2048\n",
                     "",
                     0,
                     {{"000/", {}},
                      {"000/BIG.BIN", first.Whole(Blocks(2, 16))},
                      {"001/", {}},
                      {"001/BIG.BIN", second.Content(2)}}});
  }
  {
    Disk first(0);
    first.Entry(0, "X", "BIN", 0x80, Blocks(2, 16));
    Disk second(1);
    second.Entry(0, "Y", "BIN", 2, {2});
    cases.push_back({"PendingFileGoesToTheDiskOfItsLastEntry",
                     [first, second] {
                       return Cat({first.Build(), second.Build()});
                     },
                     {},
                     "X.BIN       "
                     " 32768\n"
                     "Y.BIN       "
                     "   256\n",
                     "",
                     0,
                     {{"000/", {}},
                      {"000/X.BIN", first.Whole(Blocks(2, 16))},
                      {"001/", {}},
                      {"001/Y.BIN", second.Sectors(2, 1)}}});
  }
  {
    // RC 0x90 prints the name at once: the mark of its own block 3 follows.
    Disk disk;
    disk.Entry(0, "X", "BIN", 0x90, {2, 3}).Entry(0, "Y", "BIN", 2, {4});
    cases.push_back({"HighRecordCountPrintsItsNameAtOnce",
                     [disk] {
                       DiskBuilder d = disk.ToDisk();
                       RemoveSectors(d, BlockTrack(3), BlockRecord(3), BlockRecord(3));
                       return d.Build();
                     },
                     {"-d"},
                     "X.BIN       "
                     "!"
                     "  4096\n"
                     "Y.BIN       "
                     "   256\n",
                     ReadFailed("X.BIN"),
                     0,
                     {{"X.BIN", Cat({disk.Content(2), Holed(disk.Content(3), 0, kSectorSize)})},
                      {"Y.BIN", disk.Sectors(4, 1)}}});
  }
  {
    Disk disk;
    disk.Entry(0, "X", "BIN", 0xFF, {2});
    cases.push_back(HereCase("HighRecordCountAtTheEndOfTheRun", disk,
                             "X.BIN       "
                             "  2048\n",
                             {{"X.BIN", disk.Content(2)}}));
  }
  {
    // A file's name is listed once, whatever its record counts.
    Disk disk;
    disk.Entry(0, "X", "BIN", 0x81, {2}).Entry(0, "X", "BIN", 2, {3});
    cases.push_back(HereCase("HighRecordCountThenSameName", disk,
                             "X.BIN       "
                             "  2304\n",
                             {{"X.BIN", Cat({disk.Content(2), disk.Sectors(3, 1)})}}));
  }
  {
    // Eleven full entries and one more block: 362496 bytes, more than the
    // 320 KiB the transfer buffer starts with. The next file's unread sectors
    // are zero, not the big file's bytes.
    Disk disk;
    for (int e = 0; e < 11; ++e) disk.Entry(0, "BIG", "BIN", 0x80, Blocks(2 + 16 * e, 16));
    disk.Entry(0, "BIG", "BIN", 0x10, {178}).Entry(0, "NEXT", "BIN", 16, {179});
    cases.push_back({"LongerThanTheTransferBuffer",
                     [disk] {
                       DiskBuilder d = disk.ToDisk();
                       const int second = BlockRecord(179) + 1;
                       RemoveSectors(d, BlockTrack(179), second, second);
                       return d.Build();
                     },
                     {"-d"},
                     "BIG.BIN     "
                     " 362496\n"
                     "NEXT.BIN    "
                     "  2048\n",
                     ReadFailed("NEXT.BIN"),
                     0,
                     {{"BIG.BIN", disk.Whole(Blocks(2, 177))},
                      {"NEXT.BIN", Holed(disk.Content(179), kSectorSize, kSectorSize)}}});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Continuation, D88cpmRun, ::testing::ValuesIn(ContinuationCases()),
                         CaseName);

// ---------------------------------------------------------------------------
// Files whose entries lie apart, as CP/M leaves them on a used disk, or out of
// extent order. The entries of one user and name are taken in the order of
// their extent numbers, where the file's first entry stands. With -d.

struct ExtentEntryRow {
  uint8_t user;
  std::string name;  // extension BIN
  int extent;
  uint8_t recordCount;
  std::vector<int> blocks;
};

struct ExtentOrderRow {
  std::string name;
  std::vector<ExtentEntryRow> entries;
  std::string out;
  std::vector<std::pair<std::string, std::vector<int>>> files;  // each of whole blocks
};

std::vector<CpmCase> ExtentOrderCases() {
  // Each file's blocks are numbered in the order of its extents.
  const std::vector<ExtentOrderRow> rows = {
      {"OtherFileBetweenTwoEntries",
       {{0, "A", 1, 0x80, Blocks(2, 16)}, {0, "B", 0, 16, {40}}, {0, "A", 2, 16, {18}}},
       "A.BIN       "
       " 34816\n"
       "B.BIN       "
       "  2048\n",
       {{"A.BIN", Blocks(2, 17)}, {"B.BIN", {40}}}},
      {"EntriesInReverseExtentOrder",
       {{0, "A", 2, 16, {34}}, {0, "A", 1, 0x80, Blocks(18, 16)}, {0, "A", 0, 0x80, Blocks(2, 16)}},
       "A.BIN       "
       " 67584\n",
       {{"A.BIN", Blocks(2, 33)}}},
      // The file's first entry in the directory is its last extent.
      {"FileListedWhereItsFirstEntryStands",
       {{0, "A", 1, 16, {18}}, {0, "B", 0, 16, {40}}, {0, "A", 0, 0x80, Blocks(2, 16)}},
       "A.BIN       "
       " 34816\n"
       "B.BIN       "
       "  2048\n",
       {{"A.BIN", Blocks(2, 17)}, {"B.BIN", {40}}}},
      // A deleted entry of the file's name and next extent number is no part
      // of it.
      {"DeletedEntryBetweenTwoEntries",
       {{0, "A", 0, 0x80, Blocks(2, 16)},
        {0xE5, "A", 1, 16, {41}},
        {0, "B", 0, 16, {40}},
        {0, "A", 1, 16, {18}}},
       "A.BIN       "
       " 34816\n"
       "B.BIN       "
       "  2048\n",
       {{"A.BIN", Blocks(2, 17)}, {"B.BIN", {40}}}},
      // Two files of one name: each listed where it begins, with its own
      // size; the later is marked.
      {"TwoUsersOfOneNameInterleaved",
       {{0, "A", 0, 0x80, Blocks(2, 16)},
        {1, "A", 0, 0x80, Blocks(19, 16)},
        {0, "A", 1, 16, {18}},
        {1, "A", 1, 32, {35, 36}}},
       "A.BIN       "
       " 34816\n"
       "A(2).BIN    "
       " 36864\n",
       {{"A.BIN", Blocks(2, 17)}, {"A(2).BIN", Blocks(19, 18)}}},
      // Extent 32 is S2 1, EX 0: it follows extent 31.
      {"S2CountsThirtyTwoExtents",
       {{0, "A", 32, 16, {18}}, {0, "A", 31, 0x80, Blocks(2, 16)}},
       "A.BIN       "
       " 34816\n",
       {{"A.BIN", Blocks(2, 17)}}},
      // Each entry stands at its extent's place, counted from the file's
      // first entry (an entry holds two extents of 16 KiB): extents 2 and 3
      // missing (a random-access file skipped them, or a damaged directory
      // sector lost them) leave 32 KiB of zeros (block 0 below) before
      // extent 4, as cpmcp reads it.
      {"MissingExtentsAreAHole",
       {{0, "A", 1, 0x80, Blocks(2, 16)}, {0, "A", 4, 16, {18}}},
       "A.BIN       "
       " 67584\n",
       {{"A.BIN", Join({Blocks(2, 16), std::vector<int>(16, 0), {18}})}}},
      // A full entry that lists only its first blocks: the rest of its
      // extents is a hole, and the next entry's bytes start after them.
      {"EntryShortOfItsBlocksIsAHole",
       {{0, "A", 1, 0x80, {2, 3}}, {0, "A", 2, 16, {18}}},
       "A.BIN       "
       " 34816\n",
       {{"A.BIN", Join({{2, 3}, std::vector<int>(14, 0), {18}})}}},
  };
  std::vector<CpmCase> cases;
  for (const ExtentOrderRow& row : rows) {
    Disk disk;
    for (const ExtentEntryRow& e : row.entries) {
      std::string nameBytes = e.name;
      nameBytes.resize(8, ' ');
      disk.RawEntry(e.user, nameBytes + "BIN", e.recordCount, e.blocks, e.extent);
    }
    Files files;
    for (const auto& [path, blocks] : row.files) {
      Bytes bytes;
      for (int b : blocks) bytes = Cat({bytes, b == 0 ? Zeros(kBlockSize) : disk.Content(b)});
      files[path] = bytes;
    }
    cases.push_back(HereCase(row.name, disk, row.out, files));
  }
  {
    // Two entries of one file, extent 0 continuing and extent 2047 (a 5 KB
    // image): the hole between them stops at the disk's capacity, 256
    // blocks of 2 KiB, and every later block is left out; the file is
    // reported.
    Disk disk;
    disk.RawEntry(0, "A       BIN", 0x80, {2}, 0).RawEntry(0, "A       BIN", 16, {3}, 2047);
    Bytes whole = disk.Content(2);
    whole.resize(size_t{256} * kBlockSize, 0);
    cases.push_back({"FileStopsAtTheDiskCapacity",
                     [disk] { return disk.Build(); },
                     {"-d"},
                     "A.BIN       "
                     " 524288\n",
                     ReadFailed("A.BIN"),
                     0,
                     {{"A.BIN", whole}}});
  }
  {
    // Cross-linked entries listing more than the disk holds: two files of
    // the whole disk's size (16 entries of the same 16 blocks each) reach
    // twice its capacity; the next file's first block would pass it, so it
    // is left out (the file is reported, then the disk, once), and a file
    // after that is skipped. -l lists just what a run writes.
    Disk disk;
    for (const char* name : {"F1      BIN", "F2      BIN", "F3      BIN"}) {
      for (int extent = 0; extent < 32; extent += 2) {
        disk.RawEntry(0, name, 0x80, Blocks(2, 16), extent);
      }
    }
    disk.RawEntry(0, "F4      BIN", 1, {18});
    Bytes full;
    for (int i = 0; i < 16; ++i) full = Cat({full, disk.Whole(Blocks(2, 16))});
    const std::string out =
        "F1.BIN      "
        " 524288\n"
        "F2.BIN      "
        " 524288\n"
        "F3.BIN      "
        "     0\n";
    const std::string err = ReadFailed("F3.BIN") + DiskCapacityExceeded(1);
    cases.push_back({"DiskGivesAtMostTwiceItsCapacity",
                     [disk] { return disk.Build(); },
                     {"-d"},
                     out,
                     err,
                     0,
                     {{"F1.BIN", full}, {"F2.BIN", full}, {"F3.BIN", {}}}});
    cases.push_back({"DiskGivesAtMostTwiceItsCapacityListed",
                     [disk] { return disk.Build(); },
                     {"-d", "-l"},
                     out,
                     err,
                     0,
                     {}});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(ExtentOrder, D88cpmRun, ::testing::ValuesIn(ExtentOrderCases()), CaseName);

// ---------------------------------------------------------------------------
// Disk formats: -f NAME, the format found on the disk, -x.

// "ディスク形式 <name> が見つかりません.\n": the disk format is known
// nowhere; "ディスク形式 <name> は使用できません.\n": it cannot be used.
std::string UnknownFormat(const std::string& name) {
  return "\x83"
         "f\x83"
         "B\x83X\x83N\x8C`\x8E\xAE " +
         name + " \x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1.\n";
}
std::string UnusableFormat(const std::string& name) {
  return "\x83"
         "f\x83"
         "B\x83X\x83N\x8C`\x8E\xAE " +
         name + " \x82\xCD\x8Eg\x97p\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1.\n";
}

// The comment line above a detected format's diskdef: its skew is taken
// for granted.
const std::string kSkewAssumed = "# skew 0 assumed: a BIOS skew does not show on the disk\n";

// A CP/M disk of any format, laid out as cpmtools lays one out in a raw
// image (the file system's sectors track after track, each track's in the
// order of its skew), then wrapped as D88 tracks.
struct Layout {
  int seclen = 256;
  int sectrk = 16;
  int tracks = 80;
  int boottrk = 4;
  int blocksize = 2048;
  int maxdir = 128;
  int skew = 0;  // cpmtools' skew: logical sector i lies skew places after i - 1
  uint8_t media = 0x00;
  // Which track index holds track t, and its sectors' IDs: two sides
  // (index t, C = t / 2, H = t % 2), one side (index t, C = t, H = 0), or
  // one side on the even indexes (index 2t, C = t, H = 0).
  enum class Sides { kTwo, kOne, kOneEven } sides = Sides::kTwo;
  int firstRecord = 1;

  int TotalBlocks() const { return (tracks - boottrk) * sectrk * seclen / blocksize; }
  bool Wide() const { return TotalBlocks() > 256; }
  // The diskdef lines d88cpm lists for it, found or named.
  std::string Lines(const std::string& os = "2.2") const {
    return "  seclen " + std::to_string(seclen) + "\n  tracks " + std::to_string(tracks) +
           "\n  sectrk " + std::to_string(sectrk) + "\n  blocksize " + std::to_string(blocksize) +
           "\n  maxdir " + std::to_string(maxdir) + "\n  skew " + std::to_string(skew) +
           "\n  boottrk " + std::to_string(boottrk) + "\n  os " + os + "\n";
  }
  std::string Diskdef(const std::string& name) const {
    return "diskdef " + name + "\n" + Lines() + "end\n";
  }
  std::string DetectedName() const {
    return "d88-" + std::to_string(sectrk) + "x" + std::to_string(seclen) + "-" +
           std::to_string(tracks) + "t-r" + std::to_string(boottrk) + "-b" +
           std::to_string(blocksize) + "-d" + std::to_string(maxdir);
  }
  std::string DetectedListing(int disk = 1) const {
    return "# disk " + std::to_string(disk) + ", folder ., detected\n" + kSkewAssumed + "diskdef " +
           DetectedName() + "\n" + Lines() + "end\n";
  }
};

class FormatDisk {
 public:
  explicit FormatDisk(const Layout& layout, int seed = 0)
      : layout_(layout),
        seed_(seed),
        raw_(static_cast<size_t>(layout.tracks) * layout.sectrk * layout.seclen, 0xE5) {}

  Bytes Content(int block) const {
    return d88test::Pattern(static_cast<size_t>(layout_.blocksize),
                            static_cast<uint8_t>(seed_ * 101 + block * 37 + 1));
  }
  Bytes Head(int block, size_t size) const {
    Bytes bytes = Content(block);
    bytes.resize(size);
    return bytes;
  }

  // An entry in the next slot: the blocks' numbers in one or two bytes as
  // the disk's size asks, their contents stored.
  FormatDisk& Entry(uint8_t user, const std::string& name8ext3, uint8_t recordCount,
                    const std::vector<int>& blocks, uint8_t lastBytes = 0, int extent = 0) {
    Bytes entry(32, 0);
    entry[0] = user;
    std::string name = name8ext3;
    name.resize(11, ' ');
    std::copy(name.begin(), name.end(), entry.begin() + 1);
    entry[12] = static_cast<uint8_t>(extent & 0x1F);
    entry[13] = lastBytes;
    entry[14] = static_cast<uint8_t>(extent >> 5);
    entry[15] = recordCount;
    for (size_t i = 0; i < blocks.size(); ++i) {
      if (layout_.Wide()) {
        entry[16 + 2 * i] = static_cast<uint8_t>(blocks[i]);
        entry[17 + 2 * i] = static_cast<uint8_t>(blocks[i] >> 8);
      } else {
        entry[16 + i] = static_cast<uint8_t>(blocks[i]);
      }
      if (blocks[i] != 0) Put(BlockSector(blocks[i]), Content(blocks[i]));
    }
    PutDirectory(entries_++, entry);
    return *this;
  }

  // Leaves the next count slots as they are: unused (0xE5) unless written.
  FormatDisk& SkipEntries(int count) {
    entries_ += count;
    return *this;
  }

  // change, when given, alters the disk's tracks before it is built.
  Bytes Build(const std::function<void(DiskBuilder&)>& change = {}) const {
    DiskBuilder disk;
    disk.SetMediaType(layout_.media);
    int sizeCode = 0;
    while ((128 << sizeCode) < layout_.seclen) ++sizeCode;
    const size_t trackSize = static_cast<size_t>(layout_.sectrk) * layout_.seclen;
    for (int t = 0; t < layout_.tracks; ++t) {
      const auto begin = raw_.begin() + static_cast<std::ptrdiff_t>(t * trackSize);
      const int index = layout_.sides == Layout::Sides::kOneEven ? 2 * t : t;
      std::vector<d88test::Sector> sectors = d88test::StandardTrack(
          index, layout_.sectrk, sizeCode,
          Bytes(begin, begin + static_cast<std::ptrdiff_t>(trackSize)), layout_.firstRecord);
      if (layout_.sides != Layout::Sides::kTwo) {
        for (d88test::Sector& sector : sectors) {
          sector.c = static_cast<uint8_t>(t);
          sector.h = 0;
        }
      }
      disk.SetTrack(index, sectors);
    }
    if (change) change(disk);
    return disk.Build();
  }

 private:
  // The logical sector where block b starts, counted from track 0.
  int64_t BlockSector(int block) const {
    return int64_t{layout_.boottrk} * layout_.sectrk +
           int64_t{block} * (layout_.blocksize / layout_.seclen);
  }
  // cpmtools' skew: the physical place of each logical sector of a track.
  std::vector<int> Order() const {
    std::vector<int> order;
    std::vector<bool> taken(static_cast<size_t>(layout_.sectrk), false);
    int place = 0;
    for (int i = 0; i < layout_.sectrk; ++i) {
      while (taken[static_cast<size_t>(place)]) place = (place + 1) % layout_.sectrk;
      taken[static_cast<size_t>(place)] = true;
      order.push_back(place);
      place = (place + layout_.skew) % layout_.sectrk;
    }
    return order;
  }
  // Stores bytes from logical sector on, through the skew.
  void Put(int64_t sector, const Bytes& bytes) {
    const std::vector<int> order = Order();
    for (size_t at = 0; at < bytes.size(); at += static_cast<size_t>(layout_.seclen), ++sector) {
      const int64_t track = sector / layout_.sectrk;
      const int place = order[static_cast<size_t>(sector % layout_.sectrk)];
      const size_t offset = static_cast<size_t>((track * layout_.sectrk + place) * layout_.seclen);
      const size_t count = std::min(bytes.size() - at, static_cast<size_t>(layout_.seclen));
      std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), count,
                  raw_.begin() + static_cast<std::ptrdiff_t>(offset));
    }
  }
  void PutDirectory(int slot, const Bytes& entry) {
    const int64_t byte = int64_t{slot} * 32;
    const int64_t sector = BlockSector(0) + byte / layout_.seclen;
    // The entry's sector as it stands, with the entry in it.
    const std::vector<int> order = Order();
    const int64_t track = sector / layout_.sectrk;
    const int place = order[static_cast<size_t>(sector % layout_.sectrk)];
    const size_t offset = static_cast<size_t>((track * layout_.sectrk + place) * layout_.seclen +
                                              byte % layout_.seclen);
    std::copy(entry.begin(), entry.end(), raw_.begin() + static_cast<std::ptrdiff_t>(offset));
  }

  Layout layout_;
  int seed_;
  Bytes raw_;
  int entries_ = 0;
};

// A diskdefs file in the output folder, where d88cpm runs.
Files LocalDiskdefs(const std::string& text) {
  return {{"diskdefs", Bytes(text.begin(), text.end())}};
}
Files With(Files files, const Files& more) {
  files.insert(more.begin(), more.end());
  return files;
}

std::vector<CpmCase> FormatOptionCases() {
  const Disk disk = OneFileDisk();
  const auto image = [disk] { return disk.Build(); };
  const std::string listing =
      "A.TXT       "
      "   256\n";
  const Files here{{"A.TXT", disk.Sectors(2, 1)}};
  const std::string usage = d88test::CpmUsage(d88test::ShownName(d88test::D88cpmPath()));
  Layout dd;
  dd.tracks = 160;
  dd.media = 0x10;
  FormatDisk ddDisk(dd);
  ddDisk.Entry(0, "A       TXT", 3, {2}, 100);
  const std::string ddDefs = dd.Diskdef("d88cpm");
  const std::string broken = "diskdef bad\n  seclen 300\n" + dd.Lines().substr(13) + "end\n";
  return {
      // -f takes the next word, whatever it reads; without one, the usage.
      {"FormatAsLastWordGivesUsage", image, {"-f"}, "", usage, 1, {}},
      {"FormatAsLastWordAfterOthers", image, {"-d", "-x", "-f"}, "", usage, 1, {}},
      {"UnknownFormat", image, {"-f", "nosuch", "-d"}, "", UnknownFormat("nosuch"), 1, {}},
      {"FormatWordIsTakenWhateverItReads", image, {"-f", "-d"}, "", UnknownFormat("-d"), 1, {}},
      {"UnknownFormatBeforeTheImageIsLookedAt",
       [] { return Bytes{}; },
       {"-f", "nosuch"},
       "",
       UnknownFormat("nosuch"),
       1,
       {}},
      {"UnusableFormat",
       image,
       {"-f", "bad", "-d"},
       "",
       UnusableFormat("bad"),
       1,
       LocalDiskdefs(broken),
       LocalDiskdefs(broken)},
      {"UnknownFormatInUtf8",
       image,
       {"-u", "-f", "nosuch"},
       "",
       "ディスク形式 nosuch が見つかりません.\n",
       1,
       {}},
      // The default format, named: as without -f.
      {"DefaultFormatNamed", image, {"-f", "d88cpm", "-d"}, listing, "", 0, here},
      {"LastFormatCounts", image, {"-f", "nosuch", "-f", "d88cpm", "-d"}, listing, "", 0, here},
      // ./diskdefs comes first: its d88cpm is a 2DD format.
      {"LocalDiskdefsBeforeTheBuiltInTable",
       [ddDisk] { return ddDisk.Build(); },
       {"-f", "d88cpm", "-d"},
       "# disk 1, folder ., -f\ndiskdef d88cpm\n" + dd.Lines() + "end\n" +
           "A.TXT       "
           "   384\n",
       "",
       0,
       With(LocalDiskdefs(ddDefs), {{"A.TXT", ddDisk.Head(2, 384)}}),
       LocalDiskdefs(ddDefs)},
  };
}

INSTANTIATE_TEST_SUITE_P(FormatOption, D88cpmRun, ::testing::ValuesIn(FormatOptionCases()),
                         CaseName);

// --help and --version are answered without looking the format up.
TEST(D88cpmFormatOption, HelpAndVersionDoNotLookTheFormatUp) {
  d88test::TempFolder temp;
  RunResult run = d88test::RunTool(d88test::D88cpmPath(), {"--help", "-f", "nosuch"}, temp.path());
  EXPECT_EQ(run.out, d88test::CpmUsage(d88test::ShownName(d88test::D88cpmPath())));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitCode, 0);
  run = d88test::RunTool(d88test::D88cpmPath(), {"--version", "-f", "nosuch", "-x"}, temp.path());
  EXPECT_EQ(run.out.rfind("d88cpm ", 0), 0u) << run.out;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(d88test::Tree(temp.path()).empty());
}

std::vector<CpmCase> NamedFormatCases() {
  std::vector<CpmCase> cases;
  {
    // The 8" disk of the built-in table: 26 sectors of 128 bytes, skew 6.
    Layout sd;
    sd.seclen = 128;
    sd.sectrk = 26;
    sd.tracks = 77;
    sd.boottrk = 2;
    sd.blocksize = 1024;
    sd.maxdir = 64;
    sd.skew = 6;
    sd.sides = Layout::Sides::kOne;
    FormatDisk disk(sd);
    disk.Entry(0, "PIP     COM", 20, {2, 3, 4}).Entry(1, "DATA", 1, {5}, 10);
    cases.push_back({"BuiltInSkewedFormat",
                     [disk] { return disk.Build(); },
                     {"-f", "ibm-3740", "-d"},
                     "# disk 1, folder ., -f\ndiskdef ibm-3740\n" + sd.Lines() +
                         "end\n"
                         "PIP.COM     "
                         "  2560\n"
                         "DATA        "
                         "   128\n",
                     "",
                     0,
                     {{"PIP.COM", Cat({disk.Content(2), disk.Content(3), disk.Head(4, 512)})},
                      {"DATA", disk.Head(5, 128)}}});
    cases.push_back({"BuiltInSkewedFormatExact",
                     [disk] { return disk.Build(); },
                     {"-f", "ibm-3740", "-d", "-x"},
                     "# disk 1, folder ., -f\ndiskdef ibm-3740\n" + sd.Lines() +
                         "end\n"
                         "PIP.COM     "
                         "  2560\n"
                         "DATA        "
                         "    10\n",
                     "",
                     0,
                     {{"PIP.COM", Cat({disk.Content(2), disk.Content(3), disk.Head(4, 512)})},
                      {"DATA", disk.Head(5, 10)}}});
  }
  {
    // A diskdef of ./diskdefs with an offset of two tracks and no boottrk:
    // the same disk as boottrk 2.
    Layout hd;
    hd.seclen = 1024;
    hd.sectrk = 8;
    hd.tracks = 154;
    hd.boottrk = 2;
    hd.maxdir = 128;
    hd.media = 0x20;
    FormatDisk disk(hd);
    disk.Entry(3, "X       BIN", 0x80, {2, 3, 4, 5, 6, 7, 8, 9});
    const std::string defs =
        "# an offset in tracks\ndiskdef hdoff\n  seclen 1024 ; sector\n"
        "  tracks 154\n  sectrk 8\n  blocksize 2048\n  maxdir 128\n"
        "  offset 2T\n  libdsk:format none\nend\n";
    cases.push_back(
        {"OffsetInTracks",
         [disk] { return disk.Build(); },
         {"-d", "-f", "hdoff"},
         "# disk 1, folder ., -f\ndiskdef hdoff\n  seclen 1024\n  tracks 154\n  sectrk 8\n"
         "  blocksize 2048\n  maxdir 128\n  skew 1\n  boottrk 0\n  offset 16384\n"
         "  os 2.2\nend\n"
         "X.BIN       "
         " 16384\n",
         "",
         0,
         With(LocalDiskdefs(defs),
              {{"X.BIN",
                Cat({disk.Content(2), disk.Content(3), disk.Content(4), disk.Content(5),
                     disk.Content(6), disk.Content(7), disk.Content(8), disk.Content(9)})}}),
         LocalDiskdefs(defs)});
  }
  {
    // 1 KiB blocks on a disk of more than 256 blocks: an entry holds 8 KiB,
    // less than the 16 KiB a logical extent numbers, so its extents cannot
    // place it; the entries follow each other, with no hole between.
    Layout odd;
    odd.tracks = 160;
    odd.blocksize = 1024;
    odd.media = 0x10;
    FormatDisk disk(odd);
    disk.Entry(0, "W       BIN", 0x80, Blocks(4, 8), 0, 0).Entry(0, "W       BIN", 8, {12}, 0, 1);
    cases.push_back({"EntriesSmallerThanAnExtentFollowEachOther",
                     [disk] { return disk.Build(); },
                     {"-d", "-f", "odd"},
                     "# disk 1, folder ., -f\ndiskdef odd\n" + odd.Lines() +
                         "end\n"
                         "W.BIN       "
                         "  9216\n",
                     "",
                     0,
                     With(LocalDiskdefs(odd.Diskdef("odd")),
                          {{"W.BIN", Cat({disk.Content(4), disk.Content(5), disk.Content(6),
                                          disk.Content(7), disk.Content(8), disk.Content(9),
                                          disk.Content(10), disk.Content(11), disk.Content(12)})}}),
                     LocalDiskdefs(odd.Diskdef("odd"))});
  }
  {
    // -j gives each file the sectors its walk read, through the format's
    // skew (3: logical sectors 0 to 3 of a track are R 1, 4, 3, 2), a hole
    // read as nothing, and the directory's sectors with the disk. A pending
    // file ends at the next file's entry (A.DAT) or at the end of the disk
    // (Z.BIN) with its own sectors; C.BIN's extents are read in their order,
    // not the directory's, the second at 16 KiB: the first, a full extent,
    // lists one block, and the rest of it is a hole.
    Layout small;
    small.seclen = 512;
    small.sectrk = 4;
    small.tracks = 16;
    small.boottrk = 1;
    small.blocksize = 1024;
    small.maxdir = 32;
    small.skew = 3;
    FormatDisk disk(small);
    disk.Entry(0, "A       DAT", 0x80, {2, 0, 3})
        .Entry(0, "C       BIN", 4, {6}, 0, 1)
        .Entry(0, "C       BIN", 0x80, {5}, 0, 0)
        .Entry(0, "Z       BIN", 0x80, {4});
    const std::string defs =
        "diskdef small\n  seclen 512\n  tracks 16\n  sectrk 4\n"
        "  blocksize 1024\n  maxdir 32\n  skew 3\n  boottrk 1\nend\n";
    cases.push_back(
        {"SectorsReadInTheJsonListing",
         [disk] { return disk.Build(); },
         {"-d", "-l", "-j", "-f", "small"},
         "{\"type\":\"disk\",\"schema\":2,\"tool\":\"d88cpm\",\"index\":0,\"name\":\"\","
         "\"nameBytes\":\"\",\"folder\":null,\"reader\":\"d88cpm\",\"directoryRead\":\"whole\",\"diskdef\":{\"name\":\"small\",\"detected\":false,\"skewAssumed\":false,"
         "\"seclen\":512,\"tracks\":16,\"sectrk\":4,\"blocksize\":1024,\"maxdir\":32,\"skew\":3,"
         "\"boottrk\":1,\"os\":\"2.2\"},\"directory\":[[1,1,512,512],[1,4,512,512]]}\n"
         "{\"type\":\"file\",\"disk\":0,\"name\":\"A.DAT\",\"nameBytes\":\"412e444154\","
         "\"path\":\"A.DAT\",\"size\":3072,\"damaged\":false,\"user\":0,\"blocks\":[2,0,3],"
         "\"unreadBlocks\":[],\"sectors\":[[2,1,512,512],[2,4,512,512],[2,3,512,512],"
         "[2,2,512,512]]}\n"
         "{\"type\":\"file\",\"disk\":0,\"name\":\"C.BIN\",\"nameBytes\":\"432e42494e\","
         "\"path\":\"C.BIN\",\"size\":16896,\"damaged\":false,\"user\":0,"
         "\"blocks\":[5,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,6],"
         "\"unreadBlocks\":[],\"sectors\":[[3,3,512,512],[3,2,512,512],[4,1,512,512]]}\n"
         "{\"type\":\"file\",\"disk\":0,\"name\":\"Z.BIN\",\"nameBytes\":\"5a2e42494e\","
         "\"path\":\"Z.BIN\",\"size\":1024,\"damaged\":false,\"user\":0,\"blocks\":[4],"
         "\"unreadBlocks\":[],\"sectors\":[[3,1,512,512],[3,4,512,512]]}\n",
         "",
         0,
         LocalDiskdefs(defs),
         LocalDiskdefs(defs)});
    // A sector that is not on the disk is still one the file wanted: R 4
    // of track index 2, the second of A.DAT's first block.
    const std::string missingListing =
        "{\"type\":\"disk\",\"schema\":2,\"tool\":\"d88cpm\",\"index\":0,\"name\":\"\","
        "\"nameBytes\":\"\",\"folder\":null,\"reader\":\"d88cpm\",\"directoryRead\":\"whole\",\"diskdef\":{\"name\":\"small\",\"detected\":false,\"skewAssumed\":false,"
        "\"seclen\":512,\"tracks\":16,\"sectrk\":4,\"blocksize\":1024,\"maxdir\":32,\"skew\":3,"
        "\"boottrk\":1,\"os\":\"2.2\"},\"directory\":[[1,1,512,512],[1,4,512,512]]}\n"
        "{\"type\":\"file\",\"disk\":0,\"name\":\"A.DAT\",\"nameBytes\":\"412e444154\","
        "\"path\":\"A.DAT\",\"size\":3072,\"damaged\":true,\"user\":0,\"blocks\":[2,0,3],"
        "\"unreadBlocks\":[2],\"sectors\":[[2,1,512,512],[2,4,512,0],[2,3,512,512],"
        "[2,2,512,512]]}\n"
        // Its message, also as a line (schema 2).
        "{\"type\":\"message\",\"disk\":0,\"code\":\"fileRead\",\"text\":"
        "\"ファイル A.DAT の読み込みに失敗しました.\\u000a\"}\n"
        "{\"type\":\"file\",\"disk\":0,\"name\":\"C.BIN\",\"nameBytes\":\"432e42494e\","
        "\"path\":\"C.BIN\",\"size\":16896,\"damaged\":false,\"user\":0,"
        "\"blocks\":[5,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,6],"
        "\"unreadBlocks\":[],\"sectors\":[[3,3,512,512],[3,2,512,512],[4,1,512,512]]}\n"
        "{\"type\":\"file\",\"disk\":0,\"name\":\"Z.BIN\",\"nameBytes\":\"5a2e42494e\","
        "\"path\":\"Z.BIN\",\"size\":1024,\"damaged\":false,\"user\":0,\"blocks\":[4],"
        "\"unreadBlocks\":[],\"sectors\":[[3,1,512,512],[3,4,512,512]]}\n";
    cases.push_back(
        {"MissingSectorReadInTheJsonListing",
         [disk] { return disk.Build([](DiskBuilder& d) { RemoveSectors(d, 2, 4, 4); }); },
         {"-d", "-l", "-j", "-f", "small"},
         missingListing,
         ReadFailed("A.DAT"),
         0,
         LocalDiskdefs(defs),
         LocalDiskdefs(defs)});
    // The same sector, on a track of more headers than d88cpm lists for it,
    // past them under a C and H (0, 0) that the track's own sectors do not
    // carry: -j, which lists the sector as missing, writes the same bytes
    // as a run without it, zeros where the sector was wanted.
    cases.push_back(
        {"MissingSectorPastTheListedIdsWrittenAsWithoutJ",
         [disk] {
           return disk.Build([](DiskBuilder& d) {
             RemoveSectors(d, 2, 4, 4);
             std::vector<d88test::Sector>& track = d.Track(2);
             d88test::Sector filler = track.front();
             filler.c = 9;
             filler.r = 200;
             track.insert(track.end(), 300, filler);
             d88test::Sector hidden = filler;
             hidden.c = 0;
             hidden.h = 0;
             hidden.r = 4;
             hidden.data = Bytes(512, 0xEE);
             track.push_back(hidden);
             for (d88test::Sector& sector : track) {
               sector.sectorCount = static_cast<uint16_t>(track.size());
             }
           });
         },
         {"-d", "-j", "-f", "small"},
         missingListing,
         ReadFailed("A.DAT"),
         0,
         With(LocalDiskdefs(defs),
              {{"A.DAT", Cat({Holed(disk.Content(2), 512, 512), Zeros(1024), disk.Content(3)})},
               {"C.BIN", Cat({disk.Content(5), Zeros(15 * 1024), disk.Head(6, 512)})},
               {"Z.BIN", disk.Content(4)}}),
         LocalDiskdefs(defs)});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(NamedFormat, D88cpmRun, ::testing::ValuesIn(NamedFormatCases()), CaseName);

// The system's cpmtools diskdefs, where cpmtools is installed: a name that
// only it knows.
TEST(D88cpmNamedFormat, SystemDiskdefs) {
  const std::string path = "/etc/cpmtools/diskdefs";
  std::string text;
  if (FILE* file = fopen(path.c_str(), "rb")) {
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
    fclose(file);
  }
  if (text.find("diskdef epsqx10") == std::string::npos) {
    GTEST_SKIP() << "no " << path << " with the diskdef epsqx10 (Debian's cpmtools has one)";
  }
  // epsqx10: 20 sectors of 512 bytes, 40 tracks, 2 KiB blocks, 128
  // entries, 2 reserved tracks.
  Layout qx;
  qx.seclen = 512;
  qx.sectrk = 20;
  qx.tracks = 40;
  qx.boottrk = 2;
  FormatDisk disk(qx);
  disk.Entry(0, "QX      TXT", 20, {2, 3});
  CpmCase c{"SystemDiskdefs",
            [disk] { return disk.Build(); },
            {"-f", "epsqx10", "-d"},
            "# disk 1, folder ., -f\ndiskdef epsqx10\n" + qx.Lines() + "end\n" +
                "QX.TXT      "
                "  2560\n",
            "",
            0,
            {{"QX.TXT", Cat({disk.Content(2), disk.Head(3, 512)})}}};
  ExpectRun(c);
}

std::vector<CpmCase> DetectionCases() {
  std::vector<CpmCase> cases;
  const auto add = [&cases](const std::string& name, const Layout& layout,
                            const std::function<void(FormatDisk&)>& fill, const std::string& files,
                            const std::function<Files(const FormatDisk&)>& written) {
    FormatDisk disk(layout);
    fill(disk);
    cases.push_back({name,
                     [disk] { return disk.Build(); },
                     {"-d"},
                     layout.DetectedListing() + files,
                     "",
                     0,
                     written(disk)});
  };
  {
    // 2DD: 312 blocks, numbered in two bytes; block 300 lies near the end.
    Layout dd;
    dd.tracks = 160;
    dd.media = 0x10;
    add(
        "TwoByteBlockNumbers", dd,
        [](FormatDisk& d) {
          d.Entry(0, "FIRST   BIN", 17, {2, 3}).Entry(2, "FAR     BIN", 16, {300});
        },
        "FIRST.BIN   "
        "  2176\n"
        "FAR.BIN     "
        "  2048\n",
        [](const FormatDisk& d) {
          return Files{{"FIRST.BIN", Cat({d.Content(2), d.Head(3, 128)})},
                       {"FAR.BIN", d.Content(300)}};
        });
  }
  {
    // The JSON listing gives the format in the disk's object.
    Layout dd;
    dd.tracks = 160;
    dd.media = 0x10;
    FormatDisk disk(dd);
    disk.Entry(0, "FIRST   BIN", 17, {2, 3});
    cases.push_back(
        {"FormatInTheJsonListing",
         [disk] { return disk.Build(); },
         {"-d", "-j"},
         "{\"type\":\"disk\",\"schema\":2,\"tool\":\"d88cpm\",\"index\":0,\"name\":\"\","
         "\"nameBytes\":\"\",\"folder\":null,\"reader\":\"d88cpm\",\"directoryRead\":\"whole\",\"diskdef\":{\"name\":\"d88-16x256-160t-r4-b2048-d128\","
         "\"detected\":true,\"skewAssumed\":true,\"seclen\":256,\"tracks\":160,\"sectrk\":16,\"blocksize\":2048,"
         "\"maxdir\":128,\"skew\":0,\"boottrk\":4,\"os\":\"2.2\"},\"directory\":[[4,1,256,256],"
         "[4,2,256,256],[4,3,256,256],[4,4,256,256],[4,5,256,256],[4,6,256,256],[4,7,256,256],"
         "[4,8,256,256],[4,9,256,256],[4,10,256,256],[4,11,256,256],[4,12,256,256],"
         "[4,13,256,256],[4,14,256,256],[4,15,256,256],[4,16,256,256]]}\n"
         "{\"type\":\"file\",\"disk\":0,\"name\":\"FIRST.BIN\",\"nameBytes\":\"46495253542e42494e\","
         "\"path\":\"FIRST.BIN\",\"size\":2176,\"damaged\":false,\"user\":0,\"blocks\":[2,3],"
         "\"unreadBlocks\":[],\"sectors\":[[5,1,256,256],[5,2,256,256],[5,3,256,256],"
         "[5,4,256,256],[5,5,256,256],[5,6,256,256],[5,7,256,256],[5,8,256,256],"
         "[5,9,128,128]]}\n",
         "",
         0,
         {{"FIRST.BIN", Cat({disk.Content(2), disk.Head(3, 128)})}}});
  }
  {
    // 2HD of 8 sectors of 1024 bytes, 2 reserved tracks, 192 entries.
    Layout hd;
    hd.seclen = 1024;
    hd.sectrk = 8;
    hd.tracks = 154;
    hd.boottrk = 2;
    hd.maxdir = 192;
    hd.media = 0x20;
    add(
        "EightSectorsOf1024", hd,
        [](FormatDisk& d) {
          d.Entry(0, "A       COM", 0x80, {3, 4, 5, 6, 7, 8, 9, 10}, 0, 1);
        },
        "A.COM       "
        " 16384\n",
        [](const FormatDisk& d) {
          Bytes all;
          for (int b = 3; b <= 10; ++b) all = Cat({all, d.Content(b)});
          return Files{{"A.COM", all}};
        });
  }
  {
    // One side on the even track indexes, sectors numbered from 0, 1 KiB
    // blocks, one reserved track.
    Layout one;
    one.sectrk = 16;
    one.tracks = 40;
    one.boottrk = 1;
    one.blocksize = 1024;
    one.maxdir = 64;
    one.sides = Layout::Sides::kOneEven;
    one.firstRecord = 0;
    add(
        "OneSideEvenTracksSectorsFromZero", one,
        [](FormatDisk& d) {
          d.Entry(0, "S       TXT", 9, {2, 3});
        },
        "S.TXT       "
        "  1152\n",
        [](const FormatDisk& d) {
          return Files{{"S.TXT", Cat({d.Content(2), d.Head(3, 128)})}};
        });
  }
  {
    // A 2D disk whose directory the default format cannot read: 9 sectors
    // of 512 bytes, 2 reserved tracks, 1 KiB blocks, 64 entries. A CP/M 3
    // label makes it os 3.
    Layout other;
    other.seclen = 512;
    other.sectrk = 9;
    other.boottrk = 2;
    other.blocksize = 1024;
    other.maxdir = 64;
    FormatDisk disk(other);
    disk.Entry(0x20, "LABEL      ", 0, {}).Entry(0, "B       BIN", 8, {2});
    std::string lines = other.Lines("3");
    cases.push_back({"TwoDDiskInAnotherFormat",
                     [disk] { return disk.Build(); },
                     {"-d"},
                     "# disk 1, folder ., detected\n" + kSkewAssumed + "diskdef " +
                         other.DetectedName() + "-cpm3\n" + lines +
                         "end\n"
                         "B.BIN       "
                         "  1024\n",
                     "",
                     0,
                     {{"B.BIN", disk.Content(2)}}});
  }
  {
    // CP/M 3 with time stamps, as mkfs.cpm -t makes it: a label, then an
    // entry of stamps in every fourth slot of the whole directory. The
    // reserved tracks hold 0xE5 like a directory never used, and one track
    // of them (144 entries) and the first 112 entries of the directory make
    // another directory of 256 entries with the same files: the directory
    // used from its start is the disk's.
    Layout stamped;
    stamped.seclen = 512;
    stamped.sectrk = 9;
    stamped.tracks = 160;
    stamped.boottrk = 2;
    stamped.maxdir = 256;
    stamped.media = 0x10;
    FormatDisk disk(stamped);
    disk.Entry(0x20, "STAMPED    ", 0, {})
        .Entry(0, "A       BIN", 16, {4})
        .Entry(1, "B       TXT", 1, {5});
    for (int slot = 3; slot < stamped.maxdir; slot += 4) {
      disk.Entry(0x21, "", 0, {});
      if (slot + 1 < stamped.maxdir) disk.SkipEntries(3);
    }
    cases.push_back({"Cpm3TimeStampsAfterBlankReservedTracks",
                     [disk] { return disk.Build(); },
                     {"-d"},
                     "# disk 1, folder ., detected\n" + kSkewAssumed + "diskdef " +
                         stamped.DetectedName() + "-cpm3\n" + stamped.Lines("3") +
                         "end\n"
                         "A.BIN       "
                         "  2048\n"
                         "B.TXT       "
                         "   128\n",
                     "",
                     0,
                     {{"A.BIN", disk.Content(4)}, {"B.TXT", disk.Head(5, 128)}}});
  }
  {
    // An image cut short after track index 10 of a 2DD disk: the tracks the
    // header still places past the end of the file count, so the disk keeps
    // its 312 blocks numbered in two bytes; the file on the lost tracks is
    // zeros, marked and reported.
    Layout dd;
    dd.tracks = 160;
    dd.media = 0x10;
    FormatDisk disk(dd);
    disk.Entry(0, "FIRST   BIN", 17, {2, 3}).Entry(2, "FAR     BIN", 16, {300});
    // A header, then tracks of 16 sectors of 16 + 256 bytes.
    cases.push_back(
        {"ImageCutShortKeepsItsTracks",
         [disk] {
           Bytes image = disk.Build();
           image.resize(688 + 11 * 16 * (16 + 256) + 100);
           return image;
         },
         {"-d"},
         dd.DetectedListing() + "FIRST.BIN   "
                                "  2176\n"
                                "FAR.BIN     !  2048\n",
         ReadFailed("FAR.BIN"),
         0,
         {{"FIRST.BIN", Cat({disk.Content(2), disk.Head(3, 128)})}, {"FAR.BIN", Zeros(2048)}}});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Detection, D88cpmRun, ::testing::ValuesIn(DetectionCases()), CaseName);

// Disks read as they always were: a 2D disk of the default format whose
// directory misses a sector, a 2DD disk in the default layout, and disks
// that hold no CP/M directory at all.
std::vector<CpmCase> DefaultFormatKeptCases() {
  std::vector<CpmCase> cases;
  Disk disk;
  disk.Entry(0, "A", "TXT", 3, {2});
  for (int i = 0; i < 70; ++i) disk.Raw(Bytes(32, ' '));
  disk.Entry(0, "B", "TXT", 2, {3});
  cases.push_back({"DefaultFormatWithAMissingDirectorySector",
                   [disk] {
                     DiskBuilder d = disk.ToDisk();
                     RemoveSectors(d, kDirectoryTrack, 16, 16);
                     return d.Build();
                   },
                   {"-d"},
                   "A.TXT       "
                   "   512\n"
                   "B.TXT       "
                   "   256\n",
                   DirectoryFailed(1),
                   0,
                   {{"A.TXT", disk.Sectors(2, 2)}, {"B.TXT", disk.Sectors(3, 1)}}});
  {
    // The first directory sector missing, on a disk whose reserved tracks
    // hold 0xE5 as mkfs.cpm leaves them: those tracks and the directory
    // after them also read as a larger directory, with unused entries
    // before its files. The entries not read say nothing of the order, so
    // the disk's own directory, used from its start, is still found.
    FormatDisk blank(Layout{});
    blank.Entry(0, "LOST    BIN", 16, {2}).SkipEntries(7).Entry(0, "B       BIN", 16, {8});
    cases.push_back({"DefaultFormatWithoutItsFirstDirectorySector",
                     [blank] {
                       return blank.Build(
                           [](DiskBuilder& d) { RemoveSectors(d, kDirectoryTrack, 1, 1); });
                     },
                     {"-d"},
                     "B.BIN       "
                     "  2048\n",
                     DirectoryFailed(1),
                     0,
                     {{"B.BIN", blank.Content(8)}}});
  }
  {
    // An image of only the first 6 tracks, its last directory sector
    // missing: the directory read holds a file, so the disk stays in the
    // default format (it was once taken for 15 sectors a track).
    Disk few;
    few.Entry(0, "FOUND", "TXT", 2, {2});
    cases.push_back({"FewTracksWithAMissingDirectorySector",
                     [few] {
                       DiskBuilder d = few.ToDisk();
                       RemoveSectors(d, kDirectoryTrack, 16, 16);
                       return d.Build();
                     },
                     {"-d"},
                     "FOUND.TXT   "
                     "   256\n",
                     DirectoryFailed(1),
                     0,
                     {{"FOUND.TXT", few.Sectors(2, 1)}}});
  }
  cases.push_back({"DefaultLayoutOn2ddMedia",
                   [disk] {
                     DiskBuilder d = disk.ToDisk();
                     d.SetMediaType(0x10);
                     return d.Build();
                   },
                   {"-d"},
                   "A.TXT       "
                   "   512\n"
                   "B.TXT       "
                   "   256\n",
                   "",
                   0,
                   {{"A.TXT", disk.Sectors(2, 2)}, {"B.TXT", disk.Sectors(3, 1)}}});
  // A track-sector disk: 5 sectors of 1024 bytes, no 256-byte sectors.
  d88test::TsDiskBuilder ts;
  ts.AddFile("GAME", "BIN", 2, 1, Bytes(3000, 0x41)).AddEndMark();
  cases.push_back(
      {"TrackSectorDisk", [ts] { return ts.Build(); }, {"-d"}, "", DirectoryFailed(1), 0, {}});
  // Every sector zero, on a 2DD disk: the default directory reads as 128
  // entries of user 0 and empty names.
  cases.push_back({"ZeroFilledDisk",
                   [] {
                     DiskBuilder d;
                     d.SetMediaType(0x10);
                     for (int t = 0; t < 80; ++t) d.SetTrack(t, d88test::StandardTrack(t, 16, 1));
                     return d.Build();
                   },
                   {"-d"},
                   [] {
                     std::string out;
                     for (int i = 0; i < 128; ++i)
                       out +=
                           "            "
                           "     0\n";
                     return out;
                   }(),
                   [] {
                     std::string err;
                     for (int i = 0; i < 128; ++i) err += WriteFailed("");
                     return err;
                   }(),
                   2,
                   {}});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(DefaultFormatKept, D88cpmRun,
                         ::testing::ValuesIn(DefaultFormatKeptCases()), CaseName);

// -x: a file's size is its records, the last one cut to byte 13's count of
// 1 to 127, as cpmtools writes them; without it, the default format gives
// whole sectors of 256 bytes, another format whole records of 128.
struct ExactEntry {
  uint8_t recordCount;
  uint8_t lastBytes;  // byte 13
  int blocks;         // the next ones on
  int extent;
};

struct ExactRow {
  std::string name;
  bool twoDd;  // a 2DD disk, its format found (else the default format)
  std::vector<ExactEntry> entries;
  size_t withoutX;
  size_t withX;
};

std::vector<CpmCase> ExactSizeCases() {
  const std::vector<ExactRow> rows = {
      {"HundredBytes", false, {{1, 100, 1, 0}}, 256, 100},
      {"ThreeRecordsTheLastOfOneByte", false, {{3, 1, 1, 0}}, 512, 257},
      {"Byte13ZeroIsAWholeRecord", false, {{3, 0, 1, 0}}, 512, 384},
      {"Byte13Of128OrMoreIsAWholeRecord", false, {{3, 200, 1, 0}}, 512, 384},
      // A full last extent: its last record is the file's.
      {"SixteenKiBLessOne", false, {{0x80, 127, 8, 0}}, 16384, 16383},
      // Byte 13 counts in the file's last entry only.
      {"OnlyTheLastEntryCounts", false, {{0x80, 5, 16, 1}, {1, 10, 1, 2}}, 32768 + 256, 32768 + 10},
      {"NoRecordsNothingToCut", false, {{0, 50, 0, 0}}, 0, 0},
      // Records the blocks do not hold: the blocks' bytes, nothing cut.
      {"RecordsPastTheBlocks", false, {{40, 10, 2, 0}}, 4096, 4096},
      {"OtherFormatWholeRecords", true, {{3, 1, 1, 0}}, 384, 257},
      {"OtherFormatTwoEntries", true, {{0x80, 0, 8, 0}, {2, 127, 1, 1}}, 16384 + 256, 16384 + 255},
  };
  std::vector<CpmCase> cases;
  for (const ExactRow& row : rows) {
    Layout layout;
    if (row.twoDd) {
      layout.tracks = 160;
      layout.media = 0x10;
    }
    FormatDisk disk(layout);
    int next = 2;
    Bytes all;
    for (const ExactEntry& e : row.entries) {
      const std::vector<int> blocks = Blocks(next, e.blocks);
      disk.Entry(0, "F       BIN", e.recordCount, blocks, e.lastBytes, e.extent);
      for (int b : blocks) all = Cat({all, disk.Content(b)});
      next += e.blocks;
    }
    const std::string prefix = row.twoDd ? layout.DetectedListing() : "";
    for (const bool exact : {false, true}) {
      const size_t size = exact ? row.withX : row.withoutX;
      Bytes file = all;
      file.resize(size);
      std::string line = std::to_string(size);
      line =
          "F.BIN        " + std::string(line.size() < 5 ? 5 - line.size() : 0, ' ') + line + "\n";
      std::vector<std::string> options{"-d"};
      if (exact) options.push_back("-x");
      cases.push_back({row.name + (exact ? "Exact" : ""),
                       [disk] { return disk.Build(); },
                       options,
                       prefix + line,
                       "",
                       0,
                       {{"F.BIN", file}}});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(ExactSizes, D88cpmRun, ::testing::ValuesIn(ExactSizeCases()), CaseName);

}  // namespace

// ---------------------------------------------------------------------------
// ./diskdefs is read only when it is a regular file of at most 4 MiB: a
// named pipe, a folder and a link to standard input are passed over as
// missing (none holds the run: a pipe with no writer would block a plain
// open, standard input holds the piped image), and so is a file too large,
// with a message naming it. Its d88cpm would be a 2DD format: passed over,
// -f d88cpm is the built-in default.
struct LocalDiskdefsRow {
  const char* name;
  // What stands at ./diskdefs; false when the host cannot make it.
  std::function<std::optional<std::string>(const fs::path&)> make;
  bool pipedImage;
  std::string err;
};

TEST(D88cpmLocalDiskdefs, OnlyARegularFileIsRead) {
  const Disk disk = OneFileDisk();
  Layout dd;
  dd.tracks = 160;
  const std::string ddDefs = dd.Diskdef("d88cpm");
  // "ファイル diskdefs は大きすぎるため読み飛ばします.\n": too large, passed over.
  const std::string tooLarge =
      "\x83t\x83@\x83"
      "C\x83\x8B diskdefs \x82\xCD\x91\xE5\x82\xAB\x82\xB7\x82\xAC\x82\xE9\x82\xBD"
      "\x82\xDF\x93\xC7\x82\xDD\x94\xF2\x82\xCE\x82\xB5\x82\xDC\x82\xB7.\n";
  const LocalDiskdefsRow rows[] = {
      {"named pipe",
       [](const fs::path& path) -> std::optional<std::string> {
         if (auto why = d88test::LacksPipes()) return why;
         if (!d88test::MakeFifo(path)) return std::string("mkfifo failed");
         return std::nullopt;
       },
       false, ""},
      {"folder",
       [](const fs::path& path) -> std::optional<std::string> {
         fs::create_directory(path);
         return std::nullopt;
       },
       false, ""},
      {"link to standard input",
       [](const fs::path& path) -> std::optional<std::string> {
         if (auto why = d88test::LacksPipes()) return why;
         if (auto why = d88test::LacksSymlinks()) return why;
         fs::create_symlink("/dev/stdin", path);
         return std::nullopt;
       },
       true, ""},
      {"over the size limit",
       [ddDefs](const fs::path& path) -> std::optional<std::string> {
         std::string text = ddDefs;
         text.resize(size_t{4} * 1024 * 1024 + 1, '\n');
         d88test::WriteBytes(path, Bytes(text.begin(), text.end()));
         return std::nullopt;
       },
       false, tooLarge},
  };
  for (const LocalDiskdefsRow& row : rows) {
    SCOPED_TRACE(row.name);
    d88test::TempFolder temp;
    const fs::path out = temp.path() / "out";
    fs::create_directory(out);
    if (const auto why = row.make(out / "diskdefs")) {
      std::cout << "[ SKIPPED  ] " << row.name << ": " << *why << "\n";
      continue;
    }
    d88test::WriteBytes(temp.path() / "disk.d88", disk.Build());
    d88test::RunOptions options;
    if (row.pipedImage) options.input = disk.Build();
    const RunResult run = d88test::RunTool(
        d88test::D88cpmPath(),
        {row.pipedImage ? "/dev/stdin" : "../disk.d88", "-d", "-l", "-f", "d88cpm"}, out, options);
    EXPECT_EQ(run.out,
              "A.TXT       "
              "   256\n");
    EXPECT_EQ(run.err, row.err);
    EXPECT_EQ(run.exitCode, 0);
  }
}
