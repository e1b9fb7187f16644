// The FAT reader: against mtools and dosfstools, which make the file systems
// and put the files on them (raw images, turned into D88 disks here with the
// sector IDs and orders the machines write); against disks built here from
// the documented layouts that no Debian tool writes (no BPB, Human68k); and
// against hostile disks.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "d88_builder.h"
#include "d88_image.h"
#include "fat_builder.h"
#include "fat_directory.h"
#include "fat_volume.h"

namespace {

namespace fs = std::filesystem;
using d88test::Bytes;
using d88test::DirEntry;
using d88test::Geometry;
using d88test::LongNameEntry;
using d88test::RawFat;
using d88test::RawLayout;
using d88test::ToD88;

// ---------------------------------------------------------------------------
// What the walk gives, by path.

struct Seen {
  bool folder = false;
  Bytes data;
  uint8_t attributes = 0;
  uint16_t date = 0;
  uint16_t time = 0;
  bool damaged = false;
  bool cut = false;
  std::vector<uint32_t> clusters;
  std::vector<uint32_t> unreadClusters;
  std::string raw;  // the short name's bytes
};

std::string Part(const d88::FatName& name) {
  return name.longName.empty() ? name.raw : name.longName;
}

std::string PathOf(const d88::FatItem& item) {
  std::string path;
  for (const d88::FatName& folder : item.folders) path += Part(folder) + "/";
  return path + Part(item.name);
}

class Collector : public d88::FatSink {
 public:
  void Folder(const d88::FatItem& folder) override {
    Seen& seen = items[PathOf(folder) + "/"];
    seen.folder = true;
    seen.raw = folder.name.raw;
    order.push_back(PathOf(folder) + "/");
  }
  void File(const d88::FatFile& file, const uint8_t* data) override {
    Seen& seen = items[PathOf(file.item)];
    seen.data.assign(data, data + file.size);
    seen.attributes = file.item.attributes;
    seen.date = file.item.date;
    seen.time = file.item.time;
    seen.damaged = file.damaged;
    seen.cut = file.cut;
    seen.clusters = file.clusters;
    seen.unreadClusters = file.unreadClusters;
    seen.raw = file.item.name.raw;
    order.push_back(PathOf(file.item));
  }
  std::map<std::string, Seen> items;
  std::vector<std::string> order;
};

struct Walked {
  int bid = 0;
  d88::FatLayout layout;
  bool fatComplete = false;
  d88::FatWalkResult result;
  Collector files;
};

// Mounts disk 0 of image and walks it.
Walked Walk(const Bytes& image) {
  d88test::TempFolder temp;
  const fs::path path = temp.path() / "disk.d88";
  d88test::WriteBytes(path, image);
  d88::D88Image reader;
  Walked walked;
  if (!reader.Open(path.string().c_str()) || !reader.SelectDisk(0)) return walked;
  d88::FatVolume volume(reader);
  walked.bid = volume.Mount();
  walked.layout = volume.Layout();
  walked.fatComplete = volume.FatComplete();
  walked.result = d88::WalkFat(volume, walked.files);
  return walked;
}

// ---------------------------------------------------------------------------
// mtools and dosfstools.

std::string MissingTools() {
  for (const char* path : {MFORMAT_PATH, MCOPY_PATH, MDEL_PATH, MATTRIB_PATH, MKFS_FAT_PATH}) {
    if (path[0] == '\0' || access(path, X_OK) != 0) {
      return std::string("mtools or dosfstools not found (") + path + ")";
    }
  }
  return "";
}

// mtools with no check of the boot sector's geometry (the D88 ones are
// not the PC's), names in UTF-8, short names in its default code page.
d88test::RunOptions MtoolsOptions(const fs::path& folder) {
  d88test::WriteBytes(folder / "mtoolsrc",
                      Bytes{'m', 't', 'o', 'o', 'l', 's', '_', 's', 'k', 'i',
                            'p', '_', 'c', 'h', 'e', 'c', 'k', '=', '1', '\n'});
  d88test::RunOptions options;
  options.environment = {
      {"MTOOLSRC", (folder / "mtoolsrc").string()}, {"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}};
  return options;
}

void Run(const std::string& tool, const std::vector<std::string>& args, const fs::path& folder) {
  const d88test::RunResult run = d88test::RunTool(tool, args, folder, MtoolsOptions(folder));
  ASSERT_EQ(run.exitCode, 0) << tool << " " << args.front() << ": " << run.err << run.out;
}

// How a disk's file system is made.
struct Maker {
  const char* name;
  Geometry geometry;
  // mformat's options (after -i), or with mkfsFat those of mkfs.fat.
  std::vector<std::string> options;
  bool mkfsFat = false;
};

// The files put on every disk: sizes around a sector and a cluster, empty,
// long, long and Japanese names, a name of lower case that fits 8.3, folders
// three deep and an empty one.
struct HostFile {
  std::string path;
  size_t size;
};
const std::vector<HostFile> kTree = {
    {"README.TXT", 41},
    {"EMPTY.DAT", 0},
    {"S511.BIN", 511},
    {"S513.BIN", 513},
    {"C1024.BIN", 1024},
    {"C2049.BIN", 2049},
    {"big file with a long name.data", 23456},
    {"lower.txt", 77},
    {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB.TXT",
     300},                                 // 日本語のファイル.TXT
    {"\xEF\xBD\xB6\xEF\xBE\x85.BIN", 90},  // ｶﾅ.BIN
    {"GONE.TXT", 3000},
    {"HIDDEN.SYS", 100},
    {"SUB/INNER.TXT", 1500},
    {"SUB/Deeper Folder/DEEP.BIN", 7000},
    {"SUB/Deeper Folder/third/LAST.TXT", 12},
    {"EMPTYDIR/", 0},
};

// Makes the raw disk: the file system, the tree copied in with times kept,
// one file deleted, attributes set.
Bytes MakeRawDisk(const Maker& maker, const fs::path& here) {
  const Geometry& g = maker.geometry;
  const size_t bytes = (size_t{128} << g.sizeCode) * g.sectorsPerTrack * g.heads * g.cylinders;
  d88test::WriteBytes(here / "disk.img", Bytes(bytes, 0));
  std::vector<std::string> args;
  if (maker.mkfsFat) {
    args = maker.options;
    args.push_back("disk.img");
    Run(MKFS_FAT_PATH, args, here);
  } else {
    args = {"-i", "disk.img"};
    args.insert(args.end(), maker.options.begin(), maker.options.end());
    args.push_back("::");
    Run(MFORMAT_PATH, args, here);
  }
  const fs::path tree = here / "tree";
  int n = 0;
  for (const HostFile& file : kTree) {
    const fs::path path = tree / file.path;
    if (file.path.back() == '/') {
      fs::create_directories(path);
      continue;
    }
    fs::create_directories(path.parent_path());
    d88test::WriteBytes(path, d88test::Pattern(file.size, static_cast<uint8_t>(17 * ++n)));
    // Times of every kind: odd seconds (DOS keeps 2), before and after 2000.
    const std::time_t when = 315532800 + 86400 * 397 * n + 3600 * n + 61 * n + n;
    struct timespec times[2] = {{when, 0}, {when, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
  }
  std::vector<std::string> copy = {"-s", "-m", "-i", "disk.img"};
  for (const auto& entry : fs::directory_iterator(tree)) copy.push_back(entry.path().string());
  std::sort(copy.begin() + 4, copy.end());
  copy.push_back("::");
  Run(MCOPY_PATH, copy, here);
  Run(MDEL_PATH, {"-i", "disk.img", "::GONE.TXT"}, here);
  Run(MATTRIB_PATH, {"-i", "disk.img", "+h", "+s", "::HIDDEN.SYS"}, here);
  Run(MATTRIB_PATH, {"-i", "disk.img", "+r", "::README.TXT"}, here);
  return d88test::ReadBytes(here / "disk.img");
}

// The DOS date and time of a host file's modification time, as mcopy -m
// set it from them (local time).
void DosTime(const fs::path& path, uint16_t* date, uint16_t* time) {
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  struct tm local {};
  localtime_r(&st.st_mtime, &local);
  *date = static_cast<uint16_t>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) |
                                local.tm_mday);
  *time = static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
}

// What mcopy -s -m extracts from the raw disk: every file and folder with
// its bytes, and each file's DOS date and time.
struct Extracted {
  std::map<std::string, Bytes> tree;
  std::map<std::string, std::pair<uint16_t, uint16_t>> times;
};

Extracted ExtractWithMcopy(const fs::path& here) {
  Extracted extracted;
  const fs::path out = here / "out";
  fs::create_directory(out);
  Run(MCOPY_PATH, {"-s", "-m", "-i", "disk.img", "::*", out.string() + "/"}, here);
  extracted.tree = d88test::Tree(out);
  for (const auto& [path, bytes] : extracted.tree) {
    if (path.back() == '/') continue;
    uint16_t date = 0;
    uint16_t time = 0;
    DosTime(out / path, &date, &time);
    extracted.times[path] = {date, time};
  }
  return extracted;
}

// The walk gives what mcopy gave, the files whose paths are in lost aside.
void ExpectAsMcopy(const Walked& walked, const Extracted& mcopy,
                   const std::set<std::string>& lost = {}) {
  std::set<std::string> expected;
  for (const auto& [path, bytes] : mcopy.tree) {
    if (lost.count(path) == 0) expected.insert(path);
  }
  std::set<std::string> got;
  for (const auto& [path, seen] : walked.files.items) got.insert(path);
  EXPECT_EQ(got, expected);
  for (const auto& [path, bytes] : mcopy.tree) {
    const auto found = walked.files.items.find(path);
    if (found == walked.files.items.end() || path.back() == '/' || lost.count(path) != 0) continue;
    SCOPED_TRACE(path);
    const Seen& seen = found->second;
    EXPECT_EQ(seen.data, bytes);
    EXPECT_FALSE(seen.damaged);
    EXPECT_EQ(std::make_pair(seen.date, seen.time), mcopy.times.at(path));
  }
}

class FatInterop : public testing::TestWithParam<Maker> {};

TEST_P(FatInterop, EveryFileAsMcopyExtractsIt) {
  const std::string missing = MissingTools();
  if (!missing.empty())
    GTEST_SKIP() << missing << "; Debian's mtools and dosfstools packages have them";
  const Maker& maker = GetParam();
  d88test::TempFolder temp;
  const Bytes raw = MakeRawDisk(maker, temp.path());
  if (HasFatalFailure()) return;
  const Extracted mcopy = ExtractWithMcopy(temp.path());
  if (HasFatalFailure()) return;
  ASSERT_EQ(mcopy.tree.count("GONE.TXT"), 0u);
  ASSERT_EQ(mcopy.tree.count("HIDDEN.SYS"), 1u);
  ASSERT_GE(mcopy.tree.size(), kTree.size() - 1);

  const Walked walked = Walk(ToD88(raw, maker.geometry));
  EXPECT_GE(walked.bid, 80);
  EXPECT_EQ(walked.layout.kind, d88::FatKind::kBpb);
  EXPECT_TRUE(walked.fatComplete);
  EXPECT_FALSE(walked.result.directoryDamaged);
  EXPECT_FALSE(walked.result.budgetExceeded);
  ExpectAsMcopy(walked, mcopy);
  // Attributes as mattrib set them; a folder's contents come right after it.
  EXPECT_EQ(walked.files.items.at("HIDDEN.SYS").attributes & 0x07,
            d88::kFatHidden | d88::kFatSystem);
  EXPECT_EQ(walked.files.items.at("README.TXT").attributes & 0x07, d88::kFatReadOnly);
  const auto& order = walked.files.order;
  const auto sub = std::find(order.begin(), order.end(), "SUB/");
  ASSERT_NE(sub, order.end());
  ASSERT_NE(sub + 1, order.end());
  EXPECT_EQ(sub[1].rfind("SUB/", 0), 0u) << sub[1];
}

TEST_P(FatInterop, DamagedDiskGivesWhatItHolds) {
  const std::string missing = MissingTools();
  if (!missing.empty())
    GTEST_SKIP() << missing << "; Debian's mtools and dosfstools packages have them";
  const Maker& maker = GetParam();
  d88test::TempFolder temp;
  const Bytes raw = MakeRawDisk(maker, temp.path());
  if (HasFatalFailure()) return;
  const Extracted mcopy = ExtractWithMcopy(temp.path());
  if (HasFatalFailure()) return;
  const Walked whole = Walk(ToD88(raw, maker.geometry));
  const d88::FatLayout& l = whole.layout;
  ASSERT_GT(l.clusterCount, 0);

  {
    SCOPED_TRACE("first sector of the first FAT missing: the second copy stands in");
    const Walked walked = Walk(ToD88(raw, maker.geometry, {l.reservedSectors}));
    EXPECT_TRUE(walked.fatComplete);
    EXPECT_FALSE(walked.result.directoryDamaged);
    ExpectAsMcopy(walked, mcopy);
  }
  {
    SCOPED_TRACE("a data sector missing: the file's bytes there are zeros");
    const Seen& deep = whole.files.items.at("SUB/Deeper Folder/DEEP.BIN");
    ASSERT_GE(deep.clusters.size(), 2u);
    // The first sector of the file's second cluster.
    const int64_t sector = l.dataStart + int64_t{deep.clusters[1] - 2} * l.sectorsPerCluster;
    const Walked walked = Walk(ToD88(raw, maker.geometry, {sector}));
    Walked others = walked;
    others.files.items.erase("SUB/Deeper Folder/DEEP.BIN");
    ExpectAsMcopy(others, mcopy, {"SUB/Deeper Folder/DEEP.BIN"});
    const Seen& seen = walked.files.items.at("SUB/Deeper Folder/DEEP.BIN");
    EXPECT_TRUE(seen.damaged);
    EXPECT_EQ(seen.unreadClusters, std::vector<uint32_t>{deep.clusters[1]});
    Bytes expected = mcopy.tree.at("SUB/Deeper Folder/DEEP.BIN");
    const size_t at = static_cast<size_t>(l.ClusterSize());
    std::fill_n(expected.begin() + static_cast<std::ptrdiff_t>(at),
                std::min<size_t>(static_cast<size_t>(l.sectorSize), expected.size() - at), 0);
    EXPECT_EQ(seen.data, expected);
  }
  {
    SCOPED_TRACE("the root folder's first sector missing: the entries there are lost");
    const Walked walked = Walk(ToD88(raw, maker.geometry, {l.rootStart}));
    EXPECT_TRUE(walked.result.directoryDamaged);
    // The entries of the first sector are lost, and with them everything
    // below a folder among them. A long name whose first parts stood there
    // is lost too: its file keeps its short name and its bytes.
    const size_t perSector = static_cast<size_t>(l.sectorSize) / d88::kFatEntrySize;
    std::set<std::string> lost;
    for (const auto& [path, bytes] : mcopy.tree) {
      if (walked.files.items.count(path) == 0) lost.insert(path);
    }
    EXPECT_FALSE(lost.empty());
    // The root's entries, long-name parts and all, fill more than 16.
    if (perSector <= 16) {
      EXPECT_LT(lost.size(), mcopy.tree.size());
    }
    const auto topLevel = [](const std::string& p) {
      const size_t slash = p.find('/');
      return slash == std::string::npos || slash == p.size() - 1;
    };
    EXPECT_LE(static_cast<size_t>(std::count_if(lost.begin(), lost.end(), topLevel)), perSector);
    std::set<std::string> renamed;
    for (const auto& item : walked.files.items) {
      const std::string& path = item.first;
      const Bytes& data = item.second.data;
      if (mcopy.tree.count(path) != 0) continue;
      renamed.insert(path);
      EXPECT_EQ(item.second.raw, path);
      EXPECT_TRUE(std::any_of(lost.begin(), lost.end(), [&](const std::string& p) {
        return mcopy.tree.at(p) == data;
      })) << path;
    }
    Walked known = walked;
    for (const std::string& path : renamed) known.files.items.erase(path);
    ExpectAsMcopy(known, mcopy, lost);
  }
}

// The geometries of these machines' disks, and sector sizes 256 to 1024.
// mformat counts -t's tracks in 512-byte sectors whatever -S says: other
// sector sizes are given their total (-T).
const Maker kMakers[] = {
    {"pc98_2hd_1024",
     {3, 8, 2, 77, 1, false},
     {"-T", "1232", "-h", "2", "-s", "8", "-S", "3", "-c", "1", "-r", "6", "-L", "2"}},
    {"pc98_2hd_1024_interleaved",
     {3, 8, 2, 77, 3, false},
     {"-T", "1232", "-h", "2", "-s", "8", "-S", "3", "-c", "1", "-r", "6", "-L", "2"}},
    {"dd_720k", {2, 9, 2, 80, 1, false}, {"-t", "80", "-h", "2", "-s", "9"}},
    {"dd_640k_interleaved", {2, 8, 2, 80, 2, false}, {"-t", "80", "-h", "2", "-s", "8"}},
    {"hc_1200k", {2, 15, 2, 80, 1, false}, {"-t", "80", "-h", "2", "-s", "15"}},
    {"hd_1440k", {2, 18, 2, 80, 1, false}, {"-t", "80", "-h", "2", "-s", "18"}},
    {"msx_1dd_even_tracks", {2, 9, 1, 80, 1, true}, {"-t", "80", "-h", "1", "-s", "9"}},
    {"msx_1dd_consecutive", {2, 9, 1, 80, 1, false}, {"-t", "80", "-h", "1", "-s", "9"}},
    {"d2_320k", {2, 8, 2, 40, 1, false}, {"-t", "40", "-h", "2", "-s", "8"}},
    {"sector_256", {1, 26, 2, 77, 1, false}, {"-T", "4004", "-h", "2", "-s", "26", "-S", "1"}},
    {"mkfs_fat12", {2, 18, 2, 80, 1, false}, {"-F", "12", "-g", "2/18"}, true},
    {"mkfs_fat16", {2, 36, 2, 80, 1, false}, {"-F", "16", "-s", "1", "-g", "2/36"}, true},
};
INSTANTIATE_TEST_SUITE_P(Geometries, FatInterop, testing::ValuesIn(kMakers),
                         [](const testing::TestParamInfo<Maker>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Disks built here from their documented layouts.

// The layouts of disks without a BPB, and Human68k's.
struct LayoutCase {
  const char* name;
  RawLayout layout;
  Bytes boot;
  d88::FatKind kind;
  std::string name11;   // the file's 8 + 3 name bytes
  std::string more;     // Human68k: the name's 10 further bytes
  std::string rawName;  // the name the walk gives
};

// An IPL that starts as a DOS boot sector does, with no BPB behind it.
const Bytes kNoBpb = {0xEB, 0x1C, 0x90, 'I', 'P', 'L', '1'};
// Human68k's boot sector of a 2HD disk: BRA.S, its name, its BPB (1024-byte
// sectors, 1 a cluster, 2 FATs, 1 reserved, 192 root entries, 1232
// sectors, media 0xFE, 2 sectors a FAT), big-endian.
const Bytes kHuman68kBoot = {0x60, 0x3C, 'H',  'u',  'd',  's',  'o',  'n',  ' ',  's',
                             'o',  'f',  't',  ' ',  '2',  '.',  '0',  '0',  0x04, 0x00,
                             0x01, 0x02, 0x00, 0x01, 0x00, 0xC0, 0x04, 0xD0, 0xFE, 0x02};

class FatLayouts : public testing::TestWithParam<LayoutCase> {};

TEST_P(FatLayouts, FilesOfTheLayout) {
  const LayoutCase& c = GetParam();
  RawFat fat(c.layout);
  fat.Boot(c.boot);
  // A label, a file over clusters out of order, a folder holding a file, a
  // deleted entry, and the end.
  const Bytes data = d88test::Pattern(fat.ClusterSize() * 2 + 100, 7);
  const Bytes inner = d88test::Pattern(10, 99);
  fat.Entry(0, 0, DirEntry("VOLUME     ", d88::kFatVolumeLabel, 0, 0))
      .Entry(0, 1,
             DirEntry(c.name11, d88::kFatArchive, 3, static_cast<uint32_t>(data.size()), 0x2B61,
                      0x5A0F, c.more))
      .Chain({3, 5, 4})
      .Put({3, 5, 4}, data)
      .Entry(0, 2, DirEntry("SUB        ", d88::kFatFolder, 2, 0))
      .Chain({2})
      .Entry(2, 0, DirEntry(".          ", d88::kFatFolder, 2, 0))
      .Entry(2, 1, DirEntry("..         ", d88::kFatFolder, 0, 0))
      .Entry(2, 2, DirEntry("IN      TXT", 0, 6, 10))
      .Chain({6})
      .Put({6}, inner)
      .Entry(0, 3,
             DirEntry("\xE5"
                      "GONE   TXT",
                      0, 7, 10));
  const Walked walked = Walk(ToD88(fat.Raw(), c.layout.geometry));
  EXPECT_GT(walked.bid, 50);
  EXPECT_EQ(walked.layout.kind, c.kind);
  EXPECT_EQ(walked.layout.media, c.layout.media);
  EXPECT_FALSE(walked.result.directoryDamaged);
  EXPECT_EQ(walked.files.order, (std::vector<std::string>{c.rawName, "SUB/", "SUB/IN.TXT"}));
  ASSERT_EQ(walked.files.items.count(c.rawName), 1u);
  const Seen& file = walked.files.items.at(c.rawName);
  EXPECT_EQ(file.data, data);
  EXPECT_FALSE(file.damaged);
  EXPECT_EQ(file.clusters, (std::vector<uint32_t>{3, 5, 4}));
  EXPECT_EQ(file.date, 0x2B61);
  EXPECT_EQ(file.time, 0x5A0F);
  EXPECT_EQ(walked.files.items.at("SUB/IN.TXT").data, inner);
}

const LayoutCase kLayoutCases[] = {
    {"pc98_2hd",
     {{3, 8, 2, 77}, 2, 192, 1, 0xFE},
     kNoBpb,
     d88::FatKind::kMediaByte,
     "\x83Q\x81[\x83\x80  BIN",
     "",
     "\x83Q\x81[\x83\x80.BIN"},  // ゲーム.BIN
    {"pc98_2hc",
     {{2, 15, 2, 80}, 7, 224, 1, 0xF9},
     kNoBpb,
     d88::FatKind::kMediaByte,
     "\xB6\xC0\xB6\xC5    DAT",
     "",
     "\xB6\xC0\xB6\xC5.DAT"},  // ｶﾀｶﾅ.DAT
    {"dd_720k",
     {{2, 9, 2, 80}, 3, 112, 2, 0xF9},
     kNoBpb,
     d88::FatKind::kMediaByte,
     // A name whose first byte is 0xE5 keeps 0x05 there.
     "\x05\x8A"
     "DATA  TXT",
     "",
     "\xE5\x8A"
     "DATA.TXT"},
    {"dd_640k_interleaved",
     {{2, 8, 2, 80, 3}, 2, 112, 2, 0xFB},
     kNoBpb,
     d88::FatKind::kMediaByte,
     "GAME    BAS",
     "",
     "GAME.BAS"},
    {"msx_1dd_360k",
     {{2, 9, 1, 80, 1, true}, 2, 112, 2, 0xF8},
     Bytes(),
     d88::FatKind::kMediaByte,
     "MSXDOS  SYS",
     "",
     "MSXDOS.SYS"},
    {"msx_1dd_320k",
     {{2, 8, 1, 80}, 1, 112, 2, 0xFA},
     Bytes(),
     d88::FatKind::kMediaByte,
     "AUTOEXECBAT",
     "",
     "AUTOEXEC.BAT"},
    {"d2_360k",
     {{2, 9, 2, 40}, 2, 112, 2, 0xFD},
     kNoBpb,
     d88::FatKind::kMediaByte,
     "NOEXT      ",
     "",
     "NOEXT"},
    {"d2_320k",
     {{2, 8, 2, 40}, 1, 112, 2, 0xFF},
     kNoBpb,
     d88::FatKind::kMediaByte,
     "A       B  ",
     "",
     "A.B"},
    {"d1_180k",
     {{2, 9, 1, 40, 1, true}, 2, 64, 1, 0xFC},
     kNoBpb,
     d88::FatKind::kMediaByte,
     "ONE     SID",
     "",
     "ONE.SID"},
    {"d1_160k",
     {{2, 8, 1, 40, 1, true}, 1, 64, 1, 0xFE},
     kNoBpb,
     d88::FatKind::kMediaByte,
     "ONE     SID",
     "",
     "ONE.SID"},
    // Human68k: 8 name bytes and 10 more, up to the first zero, then the
    // extension; no lower-case flags, no long names.
    {"human68k_18_3",
     {{3, 8, 2, 77}, 2, 192, 1, 0xFE},
     kHuman68kBoot,
     d88::FatKind::kHuman68k,
     "LongFileX  ",
     "NameOf18ch",
     "LongFileNameOf18ch.X"},
    {"human68k_short",
     {{3, 8, 2, 77}, 2, 192, 1, 0xFE},
     kHuman68kBoot,
     d88::FatKind::kHuman68k,
     "COMMAND X  ",
     std::string("\0\0\0\0\0\0\0\0\0\0", 10),
     "COMMAND.X"},
    {"human68k_kanji",
     {{3, 8, 2, 77}, 2, 192, 1, 0xFE},
     kHuman68kBoot,
     d88::FatKind::kHuman68k,
     "\x83Q\x81[\x83\x80\x83"
     "fSYS",
     std::string("\x81[\x83^\0\0\0\0\0\0", 10),
     "\x83Q\x81[\x83\x80\x83"
     "f\x81[\x83^.SYS"},  // ゲームデータ.SYS
};
INSTANTIATE_TEST_SUITE_P(Layouts, FatLayouts, testing::ValuesIn(kLayoutCases),
                         [](const testing::TestParamInfo<LayoutCase>& info) {
                           return info.param.name;
                         });

// ---------------------------------------------------------------------------
// Hostile and broken disks: a 2HD disk with a BPB, every cluster n holding
// Pattern(1024, n).

const RawLayout k2hd = {{3, 8, 2, 77}, 2, 192, 1, 0xFE};

Bytes ClusterContent(uint32_t cluster) {
  return d88test::Pattern(1024, static_cast<uint8_t>(cluster));
}

struct ExpectedFile {
  std::string path;
  int64_t size;
  std::vector<uint32_t> clusters;  // read, in order; the rest of size is zeros
  bool damaged;
  bool cut = false;
};

struct HostileCase {
  const char* name;
  std::function<void(RawFat&)> build;
  std::vector<int64_t> missing;
  std::vector<ExpectedFile> files;
  std::vector<std::string> folders;
  bool directoryDamaged = false;
  bool budgetExceeded = false;
  bool fatComplete = true;
};

// (1232 - 11) clusters of 1024 bytes.
constexpr int64_t k2hdCapacity = 1221 * 1024;

class FatHostile : public testing::TestWithParam<HostileCase> {};

TEST_P(FatHostile, GivesWhatTheDiskHoldsWithinItsBounds) {
  const HostileCase& c = GetParam();
  RawFat fat(k2hd);
  fat.DosBpb();
  for (uint32_t n = 2; n < 40; ++n) fat.Put({n}, ClusterContent(n));
  c.build(fat);
  const Walked walked =
      Walk(ToD88(fat.Raw(), k2hd.geometry, std::set<int64_t>(c.missing.begin(), c.missing.end())));
  ASSERT_GT(walked.bid, 0);
  EXPECT_EQ(walked.layout.Capacity(), k2hdCapacity);
  EXPECT_EQ(walked.fatComplete, c.fatComplete);
  EXPECT_EQ(walked.result.directoryDamaged, c.directoryDamaged);
  EXPECT_EQ(walked.result.budgetExceeded, c.budgetExceeded);
  std::vector<std::string> order;
  for (const ExpectedFile& f : c.files) order.push_back(f.path);
  for (const std::string& folder : c.folders) order.push_back(folder);
  std::vector<std::string> got = walked.files.order;
  std::sort(order.begin(), order.end());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, order);
  for (const ExpectedFile& f : c.files) {
    SCOPED_TRACE(f.path);
    const auto found = walked.files.items.find(f.path);
    if (found == walked.files.items.end()) continue;
    const Seen& seen = found->second;
    EXPECT_EQ(seen.clusters, f.clusters);
    EXPECT_EQ(seen.damaged, f.damaged);
    EXPECT_EQ(seen.cut, f.cut);
    Bytes expected(static_cast<size_t>(f.size), 0);
    for (size_t i = 0; i < f.clusters.size(); ++i) {
      const Bytes part = ClusterContent(f.clusters[i]);
      std::copy_n(part.begin(), std::min<size_t>(1024, expected.size() - i * 1024),
                  expected.begin() + static_cast<std::ptrdiff_t>(i * 1024));
    }
    EXPECT_TRUE(seen.data == expected) << "size " << seen.data.size();
  }
}

const HostileCase kHostileCases[] = {
    {"chain_loops",
     [](RawFat& f) {
       f.Entry(0, 0, DirEntry("LOOP    BIN", 0, 2, 3072)).SetFat(2, 3).SetFat(3, 2);
     },
     {},
     {{"LOOP.BIN", 3072, {2, 3}, true}},
     {}},
    {"chain_cross_linked",
     [](RawFat& f) {
       f.Entry(0, 0, DirEntry("A       BIN", 0, 2, 2048)).Chain({2, 3});
       f.Entry(0, 1, DirEntry("B       BIN", 0, 3, 1024));
     },
     {},
     {{"A.BIN", 2048, {2, 3}, false}, {"B.BIN", 1024, {}, true}},
     {}},
    {"chain_leaves_the_disk",
     [](RawFat& f) { f.Entry(0, 0, DirEntry("OUT     BIN", 0, 2, 2048)).SetFat(2, 0xFF0); },
     {},
     {{"OUT.BIN", 2048, {2}, true}},
     {}},
    {"chain_ends_early",
     [](RawFat& f) {
       f.Entry(0, 0, DirEntry("SHORT   BIN", 0, 2, 3000)).Chain({2, 3});
     },
     {},
     {{"SHORT.BIN", 3000, {2, 3}, true}},
     {}},
    {"chain_reaches_a_free_cluster",
     [](RawFat& f) { f.Entry(0, 0, DirEntry("FREE    BIN", 0, 2, 2048)).SetFat(2, 0); },
     {},
     {{"FREE.BIN", 2048, {2}, true}},
     {}},
    {"no_first_cluster",
     [](RawFat& f) {
       f.Entry(0, 0, DirEntry("ZERO    BIN", 0, 0, 100));
       f.Entry(0, 1, DirEntry("FAR     BIN", 0, 5000, 100));
       f.Entry(0, 2, DirEntry("EMPTY   BIN", 0, 0, 0));
     },
     {},
     {{"ZERO.BIN", 100, {}, true}, {"FAR.BIN", 100, {}, true}, {"EMPTY.BIN", 0, {}, false}},
     {}},
    {"larger_than_the_disk",
     [](RawFat& f) {
       f.Entry(0, 0, DirEntry("HUGE    BIN", 0, 2, 0xFFFFFFFF)).Chain({2, 3});
     },
     {},
     {{"HUGE.BIN", k2hdCapacity, {2, 3}, true, true}},
     {}},
    {"files_past_twice_the_disk",
     [](RawFat& f) {
       f.Entry(0, 0, DirEntry("A       BIN", 0, 0, k2hdCapacity));
       f.Entry(0, 1, DirEntry("B       BIN", 0, 0, k2hdCapacity));
       f.Entry(0, 2, DirEntry("C       BIN", 0, 2, 10)).Chain({2});
       f.Entry(0, 3, DirEntry("D       BIN", 0, 3, 10)).Chain({3});
     },
     {},
     {{"A.BIN", k2hdCapacity, {}, true}, {"B.BIN", k2hdCapacity, {}, true}},
     {},
     false,
     true},
    {"folder_holds_itself_and_is_listed_twice",
     [](RawFat& f) {
       f.Entry(0, 0, DirEntry("SUB        ", d88::kFatFolder, 2, 0))
           .Chain({2})
           .Put({2}, Bytes(1024, 0));
       f.Entry(2, 0, DirEntry(".          ", d88::kFatFolder, 2, 0));
       f.Entry(2, 1, DirEntry("..         ", d88::kFatFolder, 0, 0));
       f.Entry(2, 2, DirEntry("SELF       ", d88::kFatFolder, 2, 0));
       f.Entry(2, 3, DirEntry("F       TXT", 0, 3, 10)).Chain({3});
       f.Entry(0, 1, DirEntry("SUB2       ", d88::kFatFolder, 2, 0));
     },
     {},
     {{"SUB/F.TXT", 10, {3}, false}},
     {"SUB/"}},
    {"folder_chain_loops",
     [](RawFat& f) {
       f.Entry(0, 0, DirEntry("SUB        ", d88::kFatFolder, 2, 0))
           .SetFat(2, 2)
           .Put({2}, Bytes(1024, 0));
       f.Entry(2, 0, DirEntry("F       TXT", 0, 3, 10)).Chain({3});
     },
     {},
     {{"SUB/F.TXT", 10, {3}, false}},
     {"SUB/"}},
    {"folder_off_the_disk",
     [](RawFat& f) {
       f.Entry(0, 0, DirEntry("BAD        ", d88::kFatFolder, 0, 0));
       f.Entry(0, 1, DirEntry("FAR        ", d88::kFatFolder, 4000, 0));
       f.Entry(0, 2, DirEntry("F       TXT", 0, 3, 10)).Chain({3});
     },
     {},
     {{"F.TXT", 10, {3}, false}},
     {},
     true},
    {"fat_sector_lost_in_both_copies",
     [](RawFat& f) {
       f.Entry(0, 0, DirEntry("FILE    BIN", 0, 2, 2048)).Chain({2, 3});
     },
     {1, 3},
     {{"FILE.BIN", 2048, {2}, true}},
     {},
     false,
     false,
     false},
    {"long_names_whole_or_not",
     [](RawFat& f) {
       const Bytes good = DirEntry("GOOD~1  TXT", 0, 2, 10);
       const Bytes bad = DirEntry("BAD~1   TXT", 0, 3, 10);
       const uint8_t goodSum = d88::ShortNameChecksum(good.data());
       const uint8_t badSum = d88::ShortNameChecksum(bad.data());
       // Two parts in order with the right checksum; a checksum of another
       // name; parts out of order; a part left over before a deleted entry.
       f.Entry(0, 0, LongNameEntry(0x42, goodSum, u".txt"))
           .Entry(0, 1, LongNameEntry(0x01, goodSum, u"A long na\u00E9\u65E5me"))
           .Entry(0, 2, good)
           .Chain({2});
       f.Entry(0, 3, LongNameEntry(0x41, static_cast<uint8_t>(badSum + 1), u"wrong sum"))
           .Entry(0, 4, bad)
           .Chain({3});
       f.Entry(0, 5, LongNameEntry(0x01, 0, u"no last"))
           .Entry(0, 6, DirEntry("ORDER   TXT", 0, 4, 10))
           .Chain({4});
       f.Entry(0, 7, LongNameEntry(0x41, 0, u"left over"))
           .Entry(0, 8, DirEntry("\xE5OLD    TXT", 0, 0, 0))
           .Entry(0, 9, DirEntry("NEXT    TXT", 0, 5, 10))
           .Chain({5});
     },
     {},
     {{"A long na\xC3\xA9\xE6\x97\xA5me.txt", 10, {2}, false},
      {"BAD~1.TXT", 10, {3}, false},
      {"ORDER.TXT", 10, {4}, false},
      {"NEXT.TXT", 10, {5}, false}},
     {}},
};
INSTANTIATE_TEST_SUITE_P(Cases, FatHostile, testing::ValuesIn(kHostileCases),
                         [](const testing::TestParamInfo<HostileCase>& info) {
                           return info.param.name;
                         });

// How convincingly a disk holds a FAT file system: nothing on the other
// tools' disks and on a disk of no sectors; less without a BPB, less when
// the FAT's media byte disagrees, less when the root is not consistent.
TEST(FatBid, RanksTheEvidence) {
  const auto bidOf = [](const Bytes& image) { return Walk(image).bid; };
  d88test::TsDiskBuilder ts;
  ts.AddFile("GAME", "BIN", 2, 1, d88test::Pattern(3000, 1)).AddEndMark();
  d88test::CpmDiskBuilder cpm;
  cpm.AddFile(0, "PROG", "COM", d88test::Pattern(5000, 2));
  EXPECT_EQ(bidOf(ts.Build()), 0);
  EXPECT_EQ(bidOf(cpm.Build()), 0);
  EXPECT_EQ(bidOf(d88test::DiskBuilder().Build()), 0);

  const auto disk = [](bool bpb, uint8_t fatMedia, bool consistentRoot) {
    RawFat f(k2hd);
    if (bpb) f.DosBpb();
    f.SetFat(0, 0xF00u | fatMedia);
    f.Entry(0, 0, DirEntry("F       TXT", 0, consistentRoot ? 2 : 3000, 10)).Chain({2});
    return ToD88(f.Raw(), k2hd.geometry);
  };
  const int full = bidOf(disk(true, 0xFE, true));
  const int noBpb = bidOf(disk(false, 0xFE, true));
  const int mediaDiffers = bidOf(disk(true, 0xF9, true));
  const int rootInconsistent = bidOf(disk(true, 0xFE, false));
  EXPECT_EQ(full, 100);
  EXPECT_GT(noBpb, 0);
  EXPECT_LT(noBpb, full);
  EXPECT_LT(mediaDiffers, full);
  EXPECT_LT(rootInconsistent, full);
  // Without a BPB the media byte decides: another one is no FAT disk.
  EXPECT_EQ(bidOf(disk(false, 0xF9, true)), 0);
}

}  // namespace
