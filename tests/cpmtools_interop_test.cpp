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
// count of the last record in entry byte 13, which d88cpm reads with -x
// only: without it, the default format gives whole sectors of 256 bytes,
// the others whole records of 128.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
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
    disk.SetTrack(static_cast<int>(t),
                  d88test::StandardTrack(static_cast<int>(t), kSectorsPerTrack, 1, track));
  }
  return disk.Build();
}

// Empty when the cpmtools programs found at configure time can be run.
std::string MissingCpmtools() {
  for (const char* path : {MKFS_CPM_PATH, CPMCP_PATH, CPMRM_PATH, CPMLS_PATH}) {
    if (access(path, X_OK) != 0) return std::string("cpmtools not found (") + path + ")";
  }
  return "";
}

std::string ListingLine(const std::string& name, size_t size) {
  char line[64];
  snprintf(line, sizeof line, "%-12s %5zu\n", name.c_str(), size);
  return line;
}

// The name a file is created under: the nth file of one name in one folder
// is NAME(n).EXT.
std::string CreatedName(const std::string& name, int n) {
  if (n == 1) return name;
  const size_t dot = name.rfind('.');
  const std::string mark = "(" + std::to_string(n) + ")";
  return dot == std::string::npos ? name + mark : name.substr(0, dot) + mark + name.substr(dot);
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

    // Each file's path; with -d a second file of one name is marked.
    std::string listing;
    std::vector<std::string> expectedPaths;
    std::vector<std::pair<std::string, const HostFile*>> created;
    std::map<std::string, int> seen;
    for (size_t d = 0; d < disks.size(); ++d) {
      const std::string folder = folders ? "00" + std::to_string(d) + "/" : "";
      if (folders) expectedPaths.push_back(folder);
      for (const HostFile& file : disks[d]) {
        const std::string name = CreatedName(file.name, ++seen[folder + file.name]);
        listing += ListingLine(name, file.extractedLength);
        expectedPaths.push_back(folder + name);
        created.emplace_back(folder + name, &file);
      }
    }
    std::sort(expectedPaths.begin(), expectedPaths.end());
    EXPECT_EQ(run.out, listing);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 0);

    const std::map<std::string, Bytes> tree = d88test::Tree(out);
    std::vector<std::string> paths;
    for (const auto& entry : tree) paths.push_back(entry.first);
    EXPECT_EQ(paths, expectedPaths);

    for (const auto& [path, file] : created) {
      SCOPED_TRACE(path);
      const auto found = tree.find(path);
      if (found == tree.end()) continue;
      const Bytes& got = found->second;
      ASSERT_EQ(got.size(), file->extractedLength);
      ASSERT_EQ(got.size() % kSectorSize, 0u);
      const Bytes put = Content(*file);
      EXPECT_TRUE(std::equal(put.begin(), put.end(), got.begin())) << "content differs";
      EXPECT_TRUE(std::all_of(got.begin() + static_cast<std::ptrdiff_t>(put.size()), got.end(),
                              [](uint8_t b) { return b == 0; }))
          << "bytes after the end are not cpmcp's zeros";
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

  const Bytes raw = MakeRawDisk(
      {Put(gone1), Put(old40k), Put(keep2), Put(old5000), Put(k16384), Put(gone2), Put(old3e),
       Put(old100), Put(keep5), Remove(old40k), Remove(old5000), Remove(old3e), Remove(old100),
       Put(new50k), Put(new20k), Put(new70k), Put(new17k), Remove(gone1), Remove(gone2)});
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
  const Bytes raw =
      MakeRawDisk({Put(small), Put(two), Put(gone), Put(big), Put(k16), Put(last), Remove(gone)},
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
  const Bytes raw = MakeRawDisk(
      {Put({0, "README.TXT", 500, 512}), Put(game), Remove({0, "README.TXT", 500, 512})});
  if (HasFatalFailure()) return;
  ASSERT_EQ(raw.size(), kTracks * kTrackSize);
  const Bytes disk = WrapAsD88(raw);
  ExpectLiveFilesExtracted(d88test::Concat({disk, disk}), {{game}, {game}});
}

// ---------------------------------------------------------------------------
// Disks of many geometries, each made by mkfs.cpm from a diskdef, used by
// cpmcp and cpmrm, wrapped as D88 with the media type and sector IDs such a
// disk has; d88cpm reads each with -f, without (the format found from the
// disk), and with -x. Every file must equal what cpmcp reads back.

// How a raw image's tracks become D88 tracks.
enum class Sides {
  kTwo,            // track t is track index t, C = t / 2, H = t % 2
  kOnePacked,      // one side: track t is track index t, C = t, H = 0
  kOneEvenTracks,  // one side on a double-sided drive: track index 2t, C = t, H = 0
};

struct Geometry {
  std::string name;
  int seclen;
  int tracks;
  int sectrk;
  int blocksize;
  int maxdir;
  int boottrk;
  int skew;
  std::string os;
  uint8_t media;
  Sides sides;
  // False where a BIOS skew table places the sectors: nothing of it shows
  // in an image, so only -f reads such a disk.
  bool detectable;
  std::vector<std::string> mkfsOptions;
  // Whether d88cpm reads it, without -f, in its default format.
  bool defaultFormat = false;
  // The built-in format detection finds it as, by name ("" for none).
  std::string builtIn = "";
  // What detection finds where it differs from the diskdef (0: the same):
  // the sectors of a track index and its tracks (a format whose track spans
  // both sides of a cylinder), the entries that the directory's blocks hold.
  int diskSectrk = 0;
  int foundMaxdir = 0;

  // The sectors of one track index of the D88 image.
  int DiskSectrk() const { return diskSectrk != 0 ? diskSectrk : sectrk; }
  size_t TrackSize() const { return static_cast<size_t>(seclen) * sectrk; }
  size_t Capacity() const {
    return static_cast<size_t>(tracks - boottrk) * TrackSize() - static_cast<size_t>(maxdir) * 32;
  }
  // The diskdef's lines after its name, as d88cpm lists them too.
  std::string Lines() const {
    std::ostringstream out;
    out << "  seclen " << seclen << "\n  tracks " << tracks << "\n  sectrk " << sectrk
        << "\n  blocksize " << blocksize << "\n  maxdir " << maxdir << "\n  skew " << skew
        << "\n  boottrk " << boottrk << "\n  os " << os << "\n";
    return out.str();
  }
  std::string Diskdef() const { return "diskdef " + name + "\n" + Lines() + "end\n"; }
  // The format d88cpm finds: the built-in one, or one of the disk's tracks
  // and sectors, with no skew.
  Geometry Found() const {
    Geometry found = *this;
    if (!builtIn.empty()) {
      found.name = builtIn;
      return found;
    }
    found.tracks = tracks * sectrk / DiskSectrk();
    found.sectrk = DiskSectrk();
    found.skew = 0;
    if (foundMaxdir != 0) found.maxdir = foundMaxdir;
    found.name = "d88-" + std::to_string(found.sectrk) + "x" + std::to_string(seclen) + "-" +
                 std::to_string(found.tracks) + "t-r" + std::to_string(boottrk) + "-b" +
                 std::to_string(blocksize) + "-d" + std::to_string(found.maxdir) +
                 (os == "3" ? "-cpm3" : "");
    return found;
  }
  // The block d88cpm lists for the format it finds.
  std::string DetectedBlock() const {
    const Geometry found = Found();
    return "# disk 1, folder ., detected\n" +
           std::string(builtIn.empty() ? "# skew 0 assumed: a BIOS skew does not show on the disk\n"
                                       : "") +
           found.Diskdef();
  }
};

void PrintTo(const Geometry& g, std::ostream* os) { *os << g.name; }

const std::vector<Geometry>& Geometries() {
  static const std::vector<Geometry> geometries = {
      // 2D in d88cpm's own layout, 40 cylinders: read in the default format.
      {"d2d", 256, 80, 16, 2048, 128, 4, 0, "2.2", 0x00, Sides::kTwo, true, {}, true},
      // 2DD: 312 blocks, numbered in two bytes.
      {"d2dd", 256, 160, 16, 2048, 128, 4, 0, "2.2", 0x10, Sides::kTwo, true, {}},
      // 2HD of 8 sectors of 1024 bytes, 4 KiB blocks.
      {"d2hd8", 1024, 154, 8, 4096, 256, 2, 0, "2.2", 0x20, Sides::kTwo, true, {}},
      // 2HD of 26 sectors of 256 bytes.
      {"d2hd26", 256, 154, 26, 2048, 128, 2, 0, "2.2", 0x20, Sides::kTwo, true, {}},
      // 2HD with 16 KiB blocks: 76 blocks of one byte, 16 logical extents an
      // entry, the directory one whole block. (A directory of fewer entries
      // than its block holds leaves the rest of the block unused, and then
      // nothing on the disk tells how many entries it has: detection takes
      // as many as read as entries, up to what the block holds.)
      {"d2hd16k", 1024, 154, 8, 16384, 512, 2, 0, "2.2", 0x20, Sides::kTwo, true, {}},
      // Single-sided 1D, 1 KiB blocks.
      {"d1d", 256, 40, 16, 1024, 64, 2, 0, "2.2", 0x30, Sides::kOnePacked, true, {}},
      // One side of a double-sided 2DD drive: the even track indexes only.
      {"d1dd", 512, 80, 9, 2048, 128, 1, 0, "2.2", 0x40, Sides::kOneEvenTracks, true, {}},
      // The 8" single-density disk, sectors in the order of skew 6: found as
      // the built-in ibm-3740, skew and all.
      {"sssd8",
       128,
       77,
       26,
       1024,
       64,
       2,
       6,
       "2.2",
       0x00,
       Sides::kOnePacked,
       true,
       {},
       false,
       "ibm-3740"},
      // 2D media, 4 KiB blocks, 1 reserved track, 64 entries: the default
      // reading of track index 4 is file data, no directory. The
      // directory's block holds 128 entries.
      {"d2d4k", 256, 80, 16, 4096, 64, 1, 0, "2.2", 0x00, Sides::kTwo, true, {}, false, "", 0, 128},
      // A 2DD layout (2 reserved tracks) in an image whose header says 2D.
      {"dd_in_2d", 256, 160, 16, 2048, 128, 2, 0, "2.2", 0x00, Sides::kTwo, true, {}},
      // cpmtools' pc1.2m: a "track" of 30 sectors, both sides of a
      // cylinder of 15 each; found as 160 tracks of 15. mkfs.cpm labels a
      // CP/M 3 disk.
      {"pc1_2m", 512, 80, 30, 4096, 256, 0, 1, "3", 0x20, Sides::kTwo, true, {}, false, "", 15},
      // CP/M 3 with a label and time stamps.
      {"cpm3",
       512,
       160,
       9,
       2048,
       128,
       2,
       0,
       "3",
       0x10,
       Sides::kTwo,
       true,
       {"-L", "GEOMETRY", "-t"}},
      // CP/M 3 with time stamps and a directory larger than a track, after
      // reserved tracks mkfs.cpm leaves blank (0xE5).
      {"cpm3dir256",
       512,
       160,
       9,
       2048,
       256,
       2,
       0,
       "3",
       0x10,
       Sides::kTwo,
       true,
       {"-L", "GEOMETRY", "-t"}},
  };
  return geometries;
}

std::string AllDiskdefs() {
  std::string text;
  for (const Geometry& g : Geometries()) text += g.Diskdef();
  return text;
}

Bytes WrapAsD88(const Bytes& raw, const Geometry& g) {
  d88test::DiskBuilder disk;
  disk.SetMediaType(g.media);
  int sizeCode = 0;
  while ((128 << sizeCode) < g.seclen) ++sizeCode;
  const size_t trackSize = static_cast<size_t>(g.seclen) * g.DiskSectrk();
  for (int t = 0; static_cast<size_t>(t) * trackSize < raw.size(); ++t) {
    const auto begin = raw.begin() + static_cast<std::ptrdiff_t>(t * trackSize);
    const Bytes track(begin, begin + static_cast<std::ptrdiff_t>(trackSize));
    const int index = g.sides == Sides::kOneEvenTracks ? 2 * t : t;
    std::vector<d88test::Sector> sectors =
        d88test::StandardTrack(index, g.DiskSectrk(), sizeCode, track);
    if (g.sides != Sides::kTwo) {
      for (d88test::Sector& s : sectors) {
        s.c = static_cast<uint8_t>(t);
        s.h = 0;
      }
    }
    disk.SetTrack(index, sectors);
  }
  return disk.Build();
}

// A file on a geometry's disk, and what cpmcp reads back of it.
struct PutFile {
  int user;
  std::string name;
  size_t size;
};

Bytes PutContent(const PutFile& file) {
  return d88test::Pattern(file.size,
                          static_cast<uint8_t>(file.name[1] * 5 + file.size + file.user));
}

// Files of many sizes around a record, a block and a logical extent, in
// several user numbers, as many as the disk holds; the first is never taken
// off, so that the directory's first block after it is used.
std::vector<PutFile> FilesFor(const Geometry& g) {
  const size_t b = static_cast<size_t>(g.blocksize);
  std::vector<PutFile> files = {
      {0, "FIRST.COM", 3000},   {1, "EMPTY.TXT", 0},       {0, "ONE.TXT", 1},
      {2, "R127.TXT", 127},     {2, "R128.BIN", 128},      {3, "R129.BIN", 129},
      {0, "BMINUS.BIN", b - 1}, {4, "BLOCK.BIN", b},       {4, "BPLUS.BIN", b + 1},
      {5, "E16383.DAT", 16383}, {15, "E16384.DAT", 16384}, {15, "E16385.DAT", 16385},
      {6, "F40000.DAT", 40000}, {0, "F70000.DAT", 70000},  {7, "F99999.DAT", 99999},
  };
  // Each file takes whole blocks; keep a third of the disk free for the
  // files put on after some are taken off.
  std::vector<PutFile> fitting;
  size_t used = 0;
  for (const PutFile& f : files) {
    const size_t blocks = (f.size + b - 1) / b * b;
    if (used + blocks > g.Capacity() * 2 / 3) continue;
    used += blocks;
    fitting.push_back(f);
  }
  return fitting;
}

struct GeometryDisk {
  Bytes raw;
  std::vector<PutFile> live;
  std::map<std::string, Bytes> cpmcpRead;  // "u:NAME" -> what cpmcp reads back
};

// mkfs.cpm, then the files put on, two taken off, two more put on; then
// cpmcp reads every live file back.
void MakeGeometryDisk(const Geometry& g, GeometryDisk* disk) {
  d88test::TempFolder folder;
  const fs::path& here = folder.path();
  const std::string defs = AllDiskdefs();
  d88test::WriteBytes(here / "diskdefs", Bytes(defs.begin(), defs.end()));
  d88test::WriteBytes(here / "disk.img",
                      Bytes(static_cast<size_t>(g.tracks) * g.TrackSize(), 0xAA));
  std::vector<std::string> mkfs{"-f", g.name};
  mkfs.insert(mkfs.end(), g.mkfsOptions.begin(), g.mkfsOptions.end());
  mkfs.push_back("disk.img");
  ASSERT_NO_FATAL_FAILURE(RunCpmTool(MKFS_CPM_PATH, mkfs, here));
  const auto cpmName = [](const PutFile& f) { return std::to_string(f.user) + ":" + f.name; };
  const auto put = [&](const PutFile& f) {
    d88test::WriteBytes(here / "put", PutContent(f));
    RunCpmTool(CPMCP_PATH, {"-f", g.name, "disk.img", "put", cpmName(f)}, here);
  };
  std::vector<PutFile> files = FilesFor(g);
  for (const PutFile& f : files) ASSERT_NO_FATAL_FAILURE(put(f));
  // Off: the fourth and the second to last; on: two new ones.
  ASSERT_GE(files.size(), 6u);
  for (const size_t gone : {size_t{3}, files.size() - 2}) {
    ASSERT_NO_FATAL_FAILURE(
        RunCpmTool(CPMRM_PATH, {"-f", g.name, "disk.img", cpmName(files[gone])}, here));
  }
  disk->live.clear();
  for (size_t i = 0; i < files.size(); ++i) {
    if (i != 3 && i != files.size() - 2) disk->live.push_back(files[i]);
  }
  for (const PutFile& f : {PutFile{9, "NEW1.BIN", 5000}, PutFile{0, "NEW2.TXT", 700}}) {
    ASSERT_NO_FATAL_FAILURE(put(f));
    disk->live.push_back(f);
  }
  disk->raw = d88test::ReadBytes(here / "disk.img");
  for (const PutFile& f : disk->live) {
    ASSERT_NO_FATAL_FAILURE(
        RunCpmTool(CPMCP_PATH, {"-f", g.name, "disk.img", cpmName(f), "got"}, here));
    disk->cpmcpRead[cpmName(f)] = d88test::ReadBytes(here / "got");
  }
}

class CpmtoolsGeometry : public ::testing::TestWithParam<Geometry> {};

// The block d88cpm printed, as a diskdefs file as it stands: cpmls with it
// on the raw image lists the disk's live files.
void ExpectCpmlsListsLiveFiles(const std::string& block, const GeometryDisk& disk) {
  const size_t at = block.find("diskdef ");
  ASSERT_NE(at, std::string::npos);
  const size_t end = block.find('\n', at);
  const std::string name = block.substr(at + 8, end - at - 8);
  d88test::TempFolder folder;
  d88test::WriteBytes(folder.path() / "diskdefs", Bytes(block.begin(), block.end()));
  d88test::WriteBytes(folder.path() / "disk.img", disk.raw);
  const RunResult run = d88test::RunTool(CPMLS_PATH, {"-f", name, "disk.img"}, folder.path());
  ASSERT_EQ(run.exitCode, 0) << "cpmls refuses the block: " << run.err;
  std::vector<std::string> listed;
  std::istringstream lines(run.out);
  std::string user = "0";
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    if (line.back() == ':') {
      user = line.substr(0, line.size() - 1);
    } else {
      listed.push_back(user + ":" + line);
    }
  }
  std::vector<std::string> live;
  for (const PutFile& f : disk.live) {
    std::string lower = f.name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    live.push_back(std::to_string(f.user) + ":" + lower);
  }
  std::sort(listed.begin(), listed.end());
  std::sort(live.begin(), live.end());
  EXPECT_EQ(listed, live);
}

// One d88cpm run on the geometry's disk: the diskdef lines it lists, and
// every file as cpmcp reads it, whole records (or sectors of 256 bytes)
// after it with cpmcp's zeros, or exactly with -x.
void ExpectRun(const Geometry& g, const GeometryDisk& disk, const std::vector<std::string>& options,
               const std::string& diskdefLines, bool exact, size_t unit) {
  d88test::TempFolder temp;
  const fs::path out = temp.path() / "out";
  fs::create_directory(out);
  d88test::WriteBytes(temp.path() / "disk.d88", WrapAsD88(disk.raw, g));
  const std::string defs = AllDiskdefs();
  d88test::WriteBytes(out / "diskdefs", Bytes(defs.begin(), defs.end()));
  std::vector<std::string> args{"../disk.d88", "-d"};
  args.insert(args.end(), options.begin(), options.end());
  const RunResult run = d88test::RunTool(d88test::D88cpmPath(), args, out);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitCode, 0);
  ASSERT_EQ(run.out.substr(0, diskdefLines.size()), diskdefLines);
  if (!diskdefLines.empty()) ExpectCpmlsListsLiveFiles(diskdefLines, disk);

  // The files' lines, in whatever order the directory gives them.
  std::vector<std::string> lines;
  std::istringstream listing(run.out.substr(diskdefLines.size()));
  for (std::string line; std::getline(listing, line);) lines.push_back(line + "\n");
  std::vector<std::string> expectedLines;
  std::vector<std::string> expectedPaths{"diskdefs"};
  for (const PutFile& f : disk.live) {
    const Bytes& read = disk.cpmcpRead.at(std::to_string(f.user) + ":" + f.name);
    EXPECT_EQ(read, PutContent(f)) << f.name << ": cpmcp reads back what it put";
    const size_t size = exact ? read.size() : (read.size() + unit - 1) / unit * unit;
    char line[64];
    snprintf(line, sizeof line, "%-12s %5zu\n", f.name.c_str(), size);
    expectedLines.push_back(line);
    expectedPaths.push_back(f.name);
  }
  std::sort(lines.begin(), lines.end());
  std::sort(expectedLines.begin(), expectedLines.end());
  std::sort(expectedPaths.begin(), expectedPaths.end());
  EXPECT_EQ(lines, expectedLines);

  const std::map<std::string, Bytes> tree = d88test::Tree(out);
  std::vector<std::string> paths;
  for (const auto& entry : tree) paths.push_back(entry.first);
  EXPECT_EQ(paths, expectedPaths);
  for (const PutFile& f : disk.live) {
    SCOPED_TRACE(f.name);
    const auto found = tree.find(f.name);
    if (found == tree.end()) continue;
    const Bytes& got = found->second;
    const Bytes& read = disk.cpmcpRead.at(std::to_string(f.user) + ":" + f.name);
    if (exact) {
      EXPECT_EQ(got, read);
      continue;
    }
    ASSERT_EQ(got.size(), (read.size() + unit - 1) / unit * unit);
    EXPECT_TRUE(std::equal(read.begin(), read.end(), got.begin())) << "content differs";
    EXPECT_TRUE(std::all_of(got.begin() + static_cast<std::ptrdiff_t>(read.size()), got.end(),
                            [](uint8_t b) { return b == 0; }))
        << "bytes after the end are not cpmcp's zeros";
  }
}

TEST_P(CpmtoolsGeometry, EveryFileAsCpmcpReadsIt) {
  const std::string missing = MissingCpmtools();
  if (!missing.empty()) GTEST_SKIP() << missing << "; Debian's cpmtools package has them";
  const Geometry& g = GetParam();
  GeometryDisk disk;
  ASSERT_NO_FATAL_FAILURE(MakeGeometryDisk(g, &disk));
  const std::string named = "# disk 1, folder ., -f\n" + g.Diskdef();
  {
    SCOPED_TRACE("-f " + g.name);
    ExpectRun(g, disk, {"-f", g.name}, named, false, 128);
  }
  {
    SCOPED_TRACE("-f " + g.name + " -x");
    ExpectRun(g, disk, {"-f", g.name, "-x"}, named, true, 1);
  }
  if (g.defaultFormat) {
    SCOPED_TRACE("the default format");
    ExpectRun(g, disk, {}, "", false, 256);
  } else if (g.detectable) {
    const std::string found = g.DetectedBlock();
    SCOPED_TRACE("detected");
    ExpectRun(g, disk, {}, found, false, 128);
    SCOPED_TRACE("detected, -x");
    ExpectRun(g, disk, {"-x"}, found, true, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Geometries, CpmtoolsGeometry, ::testing::ValuesIn(Geometries()),
                         [](const ::testing::TestParamInfo<Geometry>& info) {
                           std::string name;
                           for (char c : info.param.name)
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

}  // namespace
