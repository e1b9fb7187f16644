// d88cpm against an independent CP/M implementation: cpmtools makes the file
// systems, puts the files on them and takes some off again, d88cpm extracts
// the files left.
//
// What cpmtools writes past a file's end: cpmcp writes whole blocks, and in a
// binary copy (no -t) every byte after the file's last byte, in its last
// record and on to the end of its last block, is 0x00 (a text copy would pad
// with ^Z instead). The raw image is filled with 0xAA before mkfs.cpm, which
// writes only the reserved tracks and the directory, so those zeros are
// cpmcp's own and not a hole in the image file. cpmcp also keeps the byte
// count of the last record in entry byte 13, which d88cpm does not read:
// d88cpm sizes files in whole sectors.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "d88_builder.h"

namespace {

namespace fs = std::filesystem;
using d88test::Bytes;
using d88test::RunResult;

// The disk layout of d88cpm: 256-byte sectors, 16 a track, the two heads'
// tracks one after the other (track index = cylinder * 2 + head), 4 reserved
// tracks, then the 128-entry directory in the first two 2 KiB blocks. 132
// tracks give 256 blocks, so that every block number fits the one byte an
// entry has for it. d88cpm3 is the same layout under CP/M 3, whose
// directory can hold a label and time stamps.
constexpr int kTracks = 132;
constexpr int kSectorSize = 256;
constexpr int kSectorsPerTrack = 16;
constexpr size_t kTrackSize = kSectorSize * kSectorsPerTrack;
constexpr char kFormat[] = "d88cpm";
constexpr char kDiskDefs[] =
    "diskdef d88cpm\n"
    "  seclen 256\n"
    "  tracks 132\n"
    "  sectrk 16\n"
    "  blocksize 2048\n"
    "  maxdir 128\n"
    "  skew 0\n"
    "  boottrk 4\n"
    "  os 2.2\n"
    "end\n"
    "diskdef d88cpm3\n"
    "  seclen 256\n"
    "  tracks 132\n"
    "  sectrk 16\n"
    "  blocksize 2048\n"
    "  maxdir 128\n"
    "  skew 0\n"
    "  boottrk 4\n"
    "  os 3\n"
    "end\n";

// How mkfs.cpm makes a disk: the format and its further options.
struct Mkfs {
  std::string format = kFormat;
  std::vector<std::string> options;
};

struct HostFile {
  int user;
  std::string name;  // 8.3, upper case
  size_t size;
  // What d88cpm gives: the size rounded up to a whole sector of 256 bytes.
  // The record count of a file's last entry counts the records of its last
  // 16 KiB logical extent only; an entry of more than 8 blocks has a full
  // one before that.
  size_t extractedLength;
};

// One use of a disk: cpmcp puts the file on it, or cpmrm takes it off.
struct Step {
  HostFile file;
  bool remove = false;
};

Step Put(const HostFile& file) { return {file, false}; }
Step Remove(const HostFile& file) { return {file, true}; }

Bytes Content(const HostFile& file) {
  return d88test::Pattern(file.size, static_cast<uint8_t>(file.name[0] * 3 + file.size));
}

// Runs a cpmtools program in folder, where it finds the diskdefs file.
void RunCpmTool(const std::string& tool, const std::vector<std::string>& args,
                const fs::path& folder) {
  const RunResult run = d88test::RunTool(tool, args, folder);
  ASSERT_EQ(run.exitCode, 0) << tool << " " << args.back() << ": " << run.err;
}

// A raw disk made by mkfs.cpm, then used step by step.
Bytes MakeRawDisk(const std::vector<Step>& steps, const Mkfs& mkfs = {}) {
  d88test::TempFolder folder;
  const fs::path& here = folder.path();
  const std::string& format = mkfs.format;
  d88test::WriteBytes(here / "diskdefs", Bytes(kDiskDefs, kDiskDefs + sizeof kDiskDefs - 1));
  d88test::WriteBytes(here / "disk.img", Bytes(kTracks * kTrackSize, 0xAA));
  std::vector<std::string> args{"-f", format};
  args.insert(args.end(), mkfs.options.begin(), mkfs.options.end());
  args.push_back("disk.img");
  RunCpmTool(MKFS_CPM_PATH, args, here);
  for (const Step& step : steps) {
    const std::string cpmName = std::to_string(step.file.user) + ":" + step.file.name;
    if (step.remove) {
      RunCpmTool(CPMRM_PATH, {"-f", format, "disk.img", cpmName}, here);
      continue;
    }
    d88test::WriteBytes(here / "put", Content(step.file));
    RunCpmTool(CPMCP_PATH, {"-f", format, "disk.img", "put", cpmName}, here);
  }
  return d88test::ReadBytes(here / "disk.img");
}

// A disk with the files put on it by cpmcp in order.
Bytes MakeRawDisk(const std::vector<HostFile>& files) {
  std::vector<Step> steps;
  for (const HostFile& file : files) steps.push_back(Put(file));
  return MakeRawDisk(steps);
}

// Each track of the raw disk becomes track index t with records 1 to 16 of
// C = t / 2, H = t % 2, N = 1.
Bytes WrapAsD88(const Bytes& raw) {
  d88test::DiskBuilder disk;
  for (size_t t = 0; t * kTrackSize < raw.size(); ++t) {
    const auto begin = raw.begin() + static_cast<std::ptrdiff_t>(t * kTrackSize);
    const Bytes track(begin, begin + static_cast<std::ptrdiff_t>(
                                         std::min(kTrackSize, raw.size() - t * kTrackSize)));
    disk.SetTrack(static_cast<int>(t), d88test::StandardTrack(static_cast<int>(t),
                                                              kSectorsPerTrack, 1, track));
  }
  return disk.Build();
}

// Empty when the cpmtools programs found at configure time can be run.
std::string MissingCpmtools() {
  for (const char* path : {MKFS_CPM_PATH, CPMCP_PATH, CPMRM_PATH}) {
    if (access(path, X_OK) != 0) return std::string("cpmtools not found (") + path + ")";
  }
  return "";
}

std::string ListingLine(const HostFile& file) {
  char line[64];
  snprintf(line, sizeof line, "%-12s %5zu\n", file.name.c_str(), file.extractedLength);
  return line;
}

// Runs d88cpm on image, with disk folders and with -d: every disk's live
// files, listed in the order of their directory entries, come out whole up
// to their size and as cpmcp padded them after it; nothing else comes out.
void ExpectLiveFilesExtracted(const Bytes& image, const std::vector<std::vector<HostFile>>& disks) {
  for (const bool folders : {true, false}) {
    SCOPED_TRACE(folders ? "disk folders" : "-d");
    d88test::TempFolder temp;
    const fs::path out = temp.path() / "out";
    fs::create_directory(out);
    d88test::WriteBytes(temp.path() / "disks.d88", image);
    std::vector<std::string> args{"../disks.d88"};
    if (!folders) args.push_back("-d");
    const RunResult run = d88test::RunTool(d88test::D88cpmPath(), args, out);

    std::string listing;
    std::vector<std::string> expectedPaths;
    for (size_t d = 0; d < disks.size(); ++d) {
      const std::string folder = folders ? "00" + std::to_string(d) + "/" : "";
      if (folders) expectedPaths.push_back(folder);
      for (const HostFile& file : disks[d]) {
        listing += ListingLine(file);
        expectedPaths.push_back(folder + file.name);
      }
    }
    // With -d a later disk's file replaces an earlier one of the same name.
    std::sort(expectedPaths.begin(), expectedPaths.end());
    expectedPaths.erase(std::unique(expectedPaths.begin(), expectedPaths.end()),
                        expectedPaths.end());
    EXPECT_EQ(run.out, listing);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 0);

    const std::map<std::string, Bytes> tree = d88test::Tree(out);
    std::vector<std::string> paths;
    for (const auto& entry : tree) paths.push_back(entry.first);
    EXPECT_EQ(paths, expectedPaths);

    for (size_t d = 0; d < disks.size(); ++d) {
      for (const HostFile& file : disks[d]) {
        const std::string path = (folders ? "00" + std::to_string(d) + "/" : "") + file.name;
        SCOPED_TRACE(path);
        const auto found = tree.find(path);
        if (found == tree.end()) continue;
        const Bytes& got = found->second;
        ASSERT_EQ(got.size(), file.extractedLength);
        ASSERT_EQ(got.size() % kSectorSize, 0u);
        const Bytes put = Content(file);
        EXPECT_TRUE(std::equal(put.begin(), put.end(), got.begin())) << "content differs";
        EXPECT_TRUE(std::all_of(got.begin() + static_cast<std::ptrdiff_t>(put.size()), got.end(),
                                [](uint8_t b) { return b == 0; }))
            << "bytes after the end are not cpmcp's zeros";
      }
    }
  }
}

TEST(CpmtoolsInterop, FilesPutByCpmcpExtractWhole) {
  const std::string missing = MissingCpmtools();
  if (!missing.empty()) GTEST_SKIP() << missing << "; Debian's cpmtools package has them";
  // Sizes around a record, a sector, a block, 16 KiB (where a record count
  // is full) and 32 KiB (where an entry is full), and past several entries.
  // The first disk ends with a file of full extents that the second disk's
  // first file finishes; the second disk's last file is still continuing
  // when the run ends.
  const std::vector<std::vector<HostFile>> disks = {
      {
          {0, "EMPTY.BIN", 0, 0},
          {0, "R100.BIN", 100, 256},
          {0, "R128.BIN", 128, 256},
          {1, "R129.BIN", 129, 256},
          {1, "S255.BIN", 255, 256},
          {1, "S256.BIN", 256, 256},
          {1, "S257.BIN", 257, 512},
          {2, "B2047.BIN", 2047, 2048},
          {2, "B2048.BIN", 2048, 2048},
          {2, "B2049.BIN", 2049, 2304},
          {2, "K16383.BIN", 16383, 16384},
          {3, "K16384.BIN", 16384, 16384},
          // Nine blocks in one entry: a full logical extent, then 1 record.
          {3, "K16385.BIN", 16385, 16640},
          {3, "K20000.BIN", 20000, 20224},
          {15, "K32767.BIN", 32767, 32768},
          {15, "K32768.BIN", 32768, 32768},
          {15, "K32769.BIN", 32769, 33024},
          {15, "K40000.BIN", 40000, 40192},
          {5, "BIG.BIN", 123457, 123648},
          {4, "K49152.BIN", 49152, 49152},
      },
      {
          // Longer than 320 KiB: eleven entries.
          {0, "HUGE.DAT", 340000, 340224},
          {1, "AFTER.TXT", 300, 512},
          {7, "LAST.BIN", 32768, 32768},
      },
  };

  Bytes image;
  for (const std::vector<HostFile>& files : disks) {
    const Bytes raw = MakeRawDisk(files);
    if (HasFatalFailure()) return;
    ASSERT_EQ(raw.size(), kTracks * kTrackSize);
    image = d88test::Concat({image, WrapAsD88(raw)});
  }

  ExpectLiveFilesExtracted(image, disks);
}

TEST(CpmtoolsInterop, UsedDiskGivesEveryLiveFile) {
  const std::string missing = MissingCpmtools();
  if (!missing.empty()) GTEST_SKIP() << missing << "; Debian's cpmtools package has them";
  // A disk used as people use one: files put on it, some taken off, new ones
  // put into the freed directory entries and blocks, and two more taken off,
  // so that deleted entries lie first in the directory, after a file of
  // exactly 16 KiB still waiting for the next entry, and between live files.
  const HostFile gone1{0, "GONE1.TXT", 300, 512};
  const HostFile old40k{0, "OLD40K.BIN", 40000, 40192};
  const HostFile keep2{1, "KEEP2.BIN", 2049, 2304};
  const HostFile old5000{0, "OLD5000.BIN", 5000, 5120};
  const HostFile k16384{2, "K16384.BIN", 16384, 16384};
  const HostFile gone2{0, "GONE2.BIN", 1000, 1024};
  const HostFile old3e{0, "OLD3E.BIN", 65600, 65792};
  const HostFile old100{0, "OLD100.BIN", 100, 256};
  const HostFile keep5{0, "KEEP5.BIN", 33000, 33024};
  // cpmcp takes the first free entries and the lowest free blocks: NEW50K
  // goes into OLD40K's two entries and blocks of OLD40K, OLD5000 and OLD3E,
  // NEW20K into OLD5000's entry, NEW70K into OLD3E's three entries, the rest
  // of OLD3E's and OLD100's blocks and blocks never used before, NEW17K into
  // OLD100's entry. The listing's order shows those entries.
  const HostFile new50k{0, "NEW50K.BIN", 50000, 50176};
  const HostFile new20k{4, "NEW20K.BIN", 20000, 20224};
  const HostFile new70k{3, "NEW70K.BIN", 70000, 70144};
  const HostFile new17k{0, "NEW17K.BIN", 17000, 17152};

  const Bytes raw = MakeRawDisk({Put(gone1), Put(old40k), Put(keep2), Put(old5000), Put(k16384),
                                 Put(gone2), Put(old3e), Put(old100), Put(keep5),
                                 Remove(old40k), Remove(old5000), Remove(old3e), Remove(old100),
                                 Put(new50k), Put(new20k), Put(new70k), Put(new17k),
                                 Remove(gone1), Remove(gone2)});
  if (HasFatalFailure()) return;
  ASSERT_EQ(raw.size(), kTracks * kTrackSize);
  ExpectLiveFilesExtracted(WrapAsD88(raw),
                           {{new50k, keep2, new20k, k16384, new70k, new17k, keep5}});
}

TEST(CpmtoolsInterop, NewFileInScatteredEntriesExtractsWhole) {
  const std::string missing = MissingCpmtools();
  if (!missing.empty()) GTEST_SKIP() << missing << "; Debian's cpmtools package has them";
  // With SMALL1 and SMALL5 taken off, the free entries are 1, 5 and 7 on:
  // cpmcp puts NEW100K's four entries into 1, 5, 7 and 8, with SMALLER,
  // both entries of TWO40K and ONEBLOCK between them. NEW100K is listed
  // where its first entry stands.
  const HostFile first{0, "FIRST.TXT", 300, 512};
  const HostFile small1{1, "SMALL1.TXT", 1000, 1024};
  const HostFile smaller{0, "SMALLER.BIN", 5000, 5120};
  const HostFile two40k{2, "TWO40K.BIN", 40000, 40192};
  const HostFile small5{0, "SMALL5.TXT", 200, 256};
  const HostFile oneBlock{0, "ONEBLOCK.BIN", 2048, 2048};
  const HostFile new100k{3, "NEW100K.BIN", 100000, 100096};

  const Bytes raw = MakeRawDisk({Put(first), Put(small1), Put(smaller), Put(two40k), Put(small5),
                                 Put(oneBlock), Remove(small1), Remove(small5), Put(new100k)});
  if (HasFatalFailure()) return;
  ASSERT_EQ(raw.size(), kTracks * kTrackSize);
  // The user bytes of the first 9 entries show that the layout is the one
  // described, NEW100K's (user 3) apart.
  const size_t directory = 4 * kTrackSize;
  std::vector<int> users;
  for (size_t slot = 0; slot < 9; ++slot) users.push_back(raw[directory + 32 * slot]);
  ASSERT_EQ(users, (std::vector<int>{0, 3, 0, 2, 2, 3, 0, 3, 3}));
  ExpectLiveFilesExtracted(WrapAsD88(raw), {{first, new100k, smaller, two40k, oneBlock}});
}

TEST(CpmtoolsInterop, Cpm3DiskWithLabelAndTimeStamps) {
  const std::string missing = MissingCpmtools();
  if (!missing.empty()) GTEST_SKIP() << missing << "; Debian's cpmtools package has them";
  // mkfs.cpm -L puts the label into entry 0 (user byte 0x20), -t time stamps
  // into every fourth entry (0x21), between the extents of long files. None
  // of them is a file; every file is.
  const HostFile small{0, "SMALL.TXT", 100, 256};
  const HostFile two{3, "TWO.BIN", 40000, 40192};
  const HostFile gone{1, "GONE.TXT", 3000, 3072};
  const HostFile big{15, "BIG.DAT", 70000, 70144};
  const HostFile k16{0, "K16384.BIN", 16384, 16384};
  const HostFile last{2, "LAST.COM", 5000, 5120};
  const Bytes raw = MakeRawDisk({Put(small), Put(two), Put(gone), Put(big), Put(k16), Put(last),
                                 Remove(gone)},
                                {"d88cpm3", {"-L", "MYDISK", "-t"}});
  if (HasFatalFailure()) return;
  ASSERT_EQ(raw.size(), kTracks * kTrackSize);
  const size_t directory = 4 * kTrackSize;
  ASSERT_EQ(raw[directory], 0x20) << "no label in entry 0";
  ASSERT_EQ(raw[directory + 3 * 32], 0x21) << "no time stamps in entry 3";
  ExpectLiveFilesExtracted(WrapAsD88(raw), {{small, two, big, k16, last}});
}

TEST(CpmtoolsInterop, DiskFollowedByItsCopy) {
  const std::string missing = MissingCpmtools();
  if (!missing.empty()) GTEST_SKIP() << missing << "; Debian's cpmtools package has them";
  // The disk's one file is exactly 16 KiB: its entry is full, as if the file
  // went on. The copy starts with the same file. Each disk gives its own.
  const HostFile game{0, "GAME.BIN", 16384, 16384};
  const Bytes raw = MakeRawDisk({Put({0, "README.TXT", 500, 512}), Put(game),
                                 Remove({0, "README.TXT", 500, 512})});
  if (HasFatalFailure()) return;
  ASSERT_EQ(raw.size(), kTracks * kTrackSize);
  const Bytes disk = WrapAsD88(raw);
  ExpectLiveFilesExtracted(d88test::Concat({disk, disk}), {{game}, {game}});
}

}  // namespace
