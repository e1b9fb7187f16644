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
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "d88_builder.h"
#include "d88_image.h"
#include "fat_directory.h"
#include "fat_volume.h"

namespace {

namespace fs = std::filesystem;
using d88test::Bytes;

// ---------------------------------------------------------------------------
// Raw disks as D88 disks.

struct Geometry {
  int sizeCode = 2;
  int sectorsPerTrack = 9;
  int heads = 2;
  int cylinders = 80;
  // The order of a track's sectors in the image: every interleave-th place
  // takes the next R, as a formatter with that interleave lays them out.
  int interleave = 1;
  // A single-sided disk stored on the even track indexes only, as a
  // double-sided drive reads it; else its tracks one after the other.
  bool evenTracks = false;
};

std::vector<int> SectorOrder(int count, int interleave) {
  std::vector<int> slots(static_cast<size_t>(count), 0);
  int place = 0;
  for (int r = 1; r <= count; ++r) {
    while (slots[static_cast<size_t>(place)] != 0) place = (place + 1) % count;
    slots[static_cast<size_t>(place)] = r;
    place = (place + interleave) % count;
  }
  return slots;
}

// Each logical track of the raw disk (sides one after the other) becomes a
// track of C = cylinder, H = head, R = 1.., N as the geometry says.
Bytes ToD88(const Bytes& raw, const Geometry& g, const std::set<int64_t>& missing = {}) {
  const size_t sectorSize = size_t{128} << g.sizeCode;
  const int tracks = g.cylinders * g.heads;
  d88test::DiskBuilder disk;
  const std::vector<int> order = SectorOrder(g.sectorsPerTrack, g.interleave);
  for (int t = 0; t < tracks; ++t) {
    std::vector<d88test::Sector> sectors;
    for (int r : order) {
      const int64_t logical = int64_t{t} * g.sectorsPerTrack + (r - 1);
      if (missing.count(logical) != 0) continue;
      d88test::Sector s;
      s.c = static_cast<uint8_t>(t / g.heads);
      s.h = static_cast<uint8_t>(t % g.heads);
      s.r = static_cast<uint8_t>(r);
      s.n = static_cast<uint8_t>(g.sizeCode);
      s.data.assign(sectorSize, 0);
      const size_t at = static_cast<size_t>(logical) * sectorSize;
      if (at < raw.size()) {
        std::copy_n(raw.begin() + static_cast<std::ptrdiff_t>(at), std::min(sectorSize, raw.size() - at),
                    s.data.begin());
      }
      sectors.push_back(std::move(s));
    }
    for (d88test::Sector& s : sectors) s.sectorCount = static_cast<uint16_t>(sectors.size());
    const int index = g.heads == 1 && g.evenTracks ? t * 2 : t;
    if (!sectors.empty()) disk.SetTrack(index, std::move(sectors));
  }
  return disk.Build();
}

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

std::string Part(const d88::FatName& name) { return name.longName.empty() ? name.raw : name.longName; }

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
  d88test::WriteBytes(folder / "mtoolsrc", Bytes{'m', 't', 'o', 'o', 'l', 's', '_', 's', 'k', 'i', 'p', '_',
                                                 'c', 'h', 'e', 'c', 'k', '=', '1', '\n'});
  d88test::RunOptions options;
  options.environment = {{"MTOOLSRC", (folder / "mtoolsrc").string()},
                         {"LANG", "C.UTF-8"},
                         {"LC_ALL", "C.UTF-8"}};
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
     300},  // 日本語のファイル.TXT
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
  *date = static_cast<uint16_t>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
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
void ExpectAsMcopy(const Walked& walked, const Extracted& mcopy, const std::set<std::string>& lost = {}) {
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
  if (!missing.empty()) GTEST_SKIP() << missing << "; Debian's mtools and dosfstools packages have them";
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
  EXPECT_EQ(walked.files.items.at("HIDDEN.SYS").attributes & 0x07, d88::kFatHidden | d88::kFatSystem);
  EXPECT_EQ(walked.files.items.at("README.TXT").attributes & 0x07, d88::kFatReadOnly);
  const auto& order = walked.files.order;
  const auto sub = std::find(order.begin(), order.end(), "SUB/");
  ASSERT_NE(sub, order.end());
  ASSERT_NE(sub + 1, order.end());
  EXPECT_EQ(sub[1].rfind("SUB/", 0), 0u) << sub[1];
}

TEST_P(FatInterop, DamagedDiskGivesWhatItHolds) {
  const std::string missing = MissingTools();
  if (!missing.empty()) GTEST_SKIP() << missing << "; Debian's mtools and dosfstools packages have them";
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
    for (const auto& [path, seen] : walked.files.items) {
      if (mcopy.tree.count(path) != 0) continue;
      renamed.insert(path);
      EXPECT_EQ(seen.raw, path);
      EXPECT_TRUE(std::any_of(lost.begin(), lost.end(),
                              [&](const std::string& p) { return mcopy.tree.at(p) == seen.data; }))
          << path;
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
    {"pc98_2hd_1024", {3, 8, 2, 77, 1, false}, {"-T", "1232", "-h", "2", "-s", "8", "-S", "3", "-c", "1", "-r", "6", "-L", "2"}},
    {"pc98_2hd_1024_interleaved", {3, 8, 2, 77, 3, false}, {"-T", "1232", "-h", "2", "-s", "8", "-S", "3", "-c", "1", "-r", "6", "-L", "2"}},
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

}  // namespace
