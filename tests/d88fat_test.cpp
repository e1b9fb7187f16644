// d88fat as a user runs it: the built program in a fresh folder, with its
// exact standard output, standard error, exit status and the files and
// folders it wrote, on FAT disks built from their layout.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "d88_builder.h"
#include "expected_texts.h"
#include "fat_builder.h"
#include "host_features.h"

namespace {

namespace fs = std::filesystem;
using d88test::Bytes;
using d88test::DirEntry;
using d88test::RawFat;
using d88test::RawLayout;
using d88test::RunResult;

// 2HD, 1024-byte sectors, 8 a track, 77 cylinders: 1221 clusters of 1024.
const RawLayout k2hd = {{3, 8, 2, 77}, 2, 192, 1, 0xFE};
// The disk's capacity in bytes, 1221 clusters of one 1024-byte sector, comes to 1,250,304. That is
// the size A.BIN and B.BIN each claim below, so the two together make exactly twice it.
constexpr int64_t kCapacity = 1221 * 1024;

// 日本語の名前.txt, its long name, in code page 932 and in UTF-8.
const std::string kLongCp932 = "\x93\xFA\x96{\x8C\xEA\x82\xCC\x96\xBC\x91O.txt";
const std::string kLongUtf8 = "日本語の名前.txt";

// Entry dates and times: 1995-03-04 05:06:08 and 2001-11-01 11:16:30; the
// builder's own is 1993-04-15 13:25:26.
constexpr uint16_t kReadmeDate = (15 << 9) | (3 << 5) | 4;
// Traced through the DOS fields: the date's year field 15 gives 1980 + 15 = 1995, month 3, day 4.
// The time gives hour 5, minute 6 and second field 4, which counts two-second steps, so 05:06:08,
// the time README.TXT is listed and stamped with.
constexpr uint16_t kReadmeTime = (5 << 11) | (6 << 5) | 4;

// Returns a copy of bytes with count bytes from offset at set to zero, as the tool fills a cluster
// it could not read; at + count must lie within bytes. Holed(Pattern(2500, 3), 1024, 1024) zeroes
// bytes 1024 to 2047, DATA.BIN's second cluster.
Bytes Holed(Bytes bytes, size_t at, size_t count) {
  std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), count, uint8_t{0});
  return bytes;
}

// Disk 0: a file in the root, a file with a long name, a folder with a file
// whose second cluster is missing, an empty folder, a deleted entry. Disk 1:
// a track-sector disk, no FAT one.
Bytes TwoDisks() {
  RawFat fat(k2hd);
  fat.DosBpb();
  // The long-name entry is built with a checksum of 0 and patched below, because the checksum
  // depends on the eleven name bytes of the short entry. 0x41 marks it as the one and last part of
  // the long name.
  const Bytes longName =
      d88test::LongNameEntry(0x41, 0, u"\u65E5\u672C\u8A9E\u306E\u540D\u524D.txt");
  // Date 0x2B61 gives year field 21 (2001), month 11, day 1. Time 0x5A0F gives 11:16 and second
  // field 15 (30 s), the time the listing shows for the long name. The file sits in cluster 3 and
  // holds 100 bytes.
  const Bytes shortEntry = DirEntry("______~1TXT", 0x20, 3, 100, 0x2B61, 0x5A0F);
  Bytes withSum = longName;
  // The short-name checksum rotates the running byte right by one and adds the next of the eleven
  // name bytes. It goes at byte 13 of the long-name entry and ties that entry to the short entry
  // after it.
  uint8_t sum = 0;
  for (int i = 0; i < 11; ++i)
    sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + shortEntry[static_cast<size_t>(i)]);
  withSum[13] = sum;
  // Entry(0, i, ...) fills slot i of the root, and Entry(n, i, ...) slot i of the folder in
  // cluster n. Chain lays the FAT chain of the clusters given and Put their bytes. README's
  // attribute 0x21 is what the JSON line gives as 33, and the slot-5 entry, starting with 0xE5,
  // shows in no listing or tree.
  fat.Entry(0, 0, DirEntry("README  TXT", 0x21, 2, 41, kReadmeDate, kReadmeTime))
      .Chain({2})
      .Put({2}, d88test::Pattern(41, 1))
      .Entry(0, 1, withSum)
      .Entry(0, 2, shortEntry)
      .Chain({3})
      .Put({3}, d88test::Pattern(100, 2))
      .Entry(0, 3, DirEntry("SUB        ", 0x10, 4, 0))
      .Chain({4})
      .Entry(4, 0, DirEntry(".          ", 0x10, 4, 0))
      .Entry(4, 1, DirEntry("..         ", 0x10, 0, 0))
      .Entry(4, 2, DirEntry("DATA    BIN", 0x20, 5, 2500))
      .Chain({5, 6, 7})
      .Put({5, 6, 7}, d88test::Pattern(2500, 3))
      .Entry(0, 4, DirEntry("EMPTY      ", 0x10, 8, 0))
      .Chain({8})
      .Entry(8, 0, DirEntry(".          ", 0x10, 8, 0))
      .Entry(8, 1, DirEntry("..         ", 0x10, 0, 0))
      .Entry(0, 5,
             DirEntry("\xE5"
                      "GONE   TXT",
                      0x20, 9, 10));
  // Cluster 6, DATA.BIN's second, is left out of the image by its sector, so its read fails. The
  // listing marks the file with '!', the file is written with that kilobyte zeroed, and the JSON
  // line gives the sector as [1,8,1024,0].
  const Bytes disk0 = d88test::ToD88(fat.Raw(), k2hd.geometry, {fat.ClusterSector(6)});
  d88test::TsDiskBuilder ts;
  // The second disk has a track-sector directory and no FAT layout, so d88fat reports its
  // directory as failed, counting disks from 1, and makes no folder 001.
  ts.AddFile("GAME", "BIN", 2, 1, d88test::Pattern(3000, 4)).AddEndMark();
  return d88test::Concat({disk0, ts.Build()});
}

struct Expected {
  std::string out;
  std::string err;
  std::map<std::string, Bytes> files;
};

// utf8 picks the -u texts for listing and messages. The written file's name is UTF-8 with -u or
// where d88::host::kUnicodeNames holds, else the code-page-932 bytes. folders puts every path
// under the first disk's folder 000/.
Expected TwoDisksExpected(bool utf8, bool folders) {
  const std::string longName = utf8 || d88::host::kUnicodeNames ? kLongUtf8 : kLongCp932;
  Expected e;
  // Each listing line gives the path inside the disk, the size and the entry time. DATA.BIN
  // carries '!' and the builder's own time, EMPTY gives no line, and the long name is listed in
  // UTF-8 only with -u.
  e.out = "README.TXT        41  1995-03-04 05:06:08\n" + (utf8 ? kLongUtf8 : kLongCp932) +
          "     100  2001-11-01 11:16:30\n" + "SUB/DATA.BIN!    2500  1993-04-15 13:25:26\n";
  // Both messages go to standard error in disk order: the read failure inside disk 0 first, then
  // the directory failure of the second disk.
  e.err = utf8 ? d88test::utf8::ReadFailed("SUB/DATA.BIN") + d88test::utf8::DirectoryFailed(2)
               : d88test::ReadFailed("SUB/DATA.BIN") + d88test::DirectoryFailed(2);
  const std::string top = folders ? "000/" : "";
  if (folders) e.files["000/"] = {};
  e.files[top + "README.TXT"] = d88test::Pattern(41, 1);
  e.files[top + longName] = d88test::Pattern(100, 2);
  // Tree keys ending in '/' are folders with an empty value; EMPTY is made though it holds no
  // file.
  e.files[top + "SUB/"] = {};
  e.files[top + "SUB/DATA.BIN"] = Holed(d88test::Pattern(2500, 3), 1024, 1024);
  e.files[top + "EMPTY/"] = {};
  return e;
}

// One run of the tool: options follow the image path, utf8 and folders pick the expected texts and
// paths, and listOnly expects an empty output folder.
struct RunCase {
  const char* name;
  std::vector<std::string> options;
  bool utf8;
  bool folders;
  bool listOnly;
};

class D88fatRun : public testing::TestWithParam<RunCase> {};

TEST_P(D88fatRun, FoldersNamesTimesAndDamage) {
  const RunCase& c = GetParam();
  d88test::TempFolder temp;
  const fs::path out = temp.path() / "out";
  fs::create_directory(out);
  d88test::WriteBytes(temp.path() / "disks.d88", TwoDisks());
  std::vector<std::string> args{"../disks.d88"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  // The tool runs in out with the image one level up, so the tree of out holds only what the run
  // wrote.
  const RunResult run = d88test::RunTool(d88test::D88fatPath(), args, out);
  const Expected e = TwoDisksExpected(c.utf8, c.folders);
  EXPECT_EQ(run.out, e.out);
  EXPECT_EQ(run.err, e.err);
  EXPECT_EQ(run.exitCode, 0);
  const std::map<std::string, Bytes> tree = d88test::Tree(out);
  // With -l the tool prints the same listing and messages as an extracting run but makes no folder
  // or file.
  if (c.listOnly) {
    EXPECT_TRUE(tree.empty());
    return;
  }
  EXPECT_EQ(tree, e.files);
  // The entry's date and time, as local time.
  struct stat st {};
  // The tool stamps each file with its entry's time taken as local time. Reading it back through
  // localtime in this process gives the entry's fields in whatever zone the test runs, as long as
  // the tool reads the same zone.
  ASSERT_EQ(stat((out / (c.folders ? "000/README.TXT" : "README.TXT")).string().c_str(), &st), 0);
  const std::time_t when = st.st_mtime;
  const std::tm* local = std::localtime(&when);
  ASSERT_NE(local, nullptr);
  EXPECT_EQ((std::vector<int>{local->tm_year + 1900, local->tm_mon + 1, local->tm_mday,
                              local->tm_hour, local->tm_min, local->tm_sec}),
            (std::vector<int>{1995, 3, 4, 5, 6, 8}));
}

// Each case differs from the first in one option: -d writes into the output folder itself, -l only
// lists, and -u gives UTF-8 listing, messages and names.
const RunCase kRunCases[] = {
    {"disk_folders", {}, false, true, false},
    {"no_disk_folders", {"-d"}, false, false, false},
    {"list_only", {"-l"}, false, true, true},
    {"utf8", {"-u"}, true, true, false},
};
// Test names come from each case's name field.
INSTANTIATE_TEST_SUITE_P(Options, D88fatRun, testing::ValuesIn(kRunCases),
                         [](const testing::TestParamInfo<RunCase>& info) {
                           return info.param.name;
                         });

// The disk's JSON line gives the FAT layout and each directory sector read as track, record, bytes
// asked and bytes got. Cluster 2 sits at track 1 record 4, as README.TXT's sector line shows. So
// the last two, [1,6] and [2,2], are the clusters of SUB (4) and EMPTY (8), with eight records a
// track.
TEST(D88fatRun, JsonLinesGiveTheLayoutTimesAndClusters) {
  d88test::TempFolder temp;
  d88test::WriteBytes(temp.path() / "disks.d88", TwoDisks());
  const RunResult run =
      d88test::RunTool(d88test::D88fatPath(), {"disks.d88", "-j", "-l"}, temp.path());
  EXPECT_EQ(run.exitCode, 0);
  const std::string disk =
      "{\"type\":\"disk\",\"schema\":2,\"tool\":\"d88fat\",\"index\":0,\"name\":\"\",\"nameBytes\":\"\","
      "\"folder\":\"000\",\"reader\":\"d88fat\",\"directoryRead\":\"whole\",\"fat\":{\"kind\":\"bpb\",\"bits\":12,\"sectorSize\":1024,\"sectorsPerTrack\":8,"
      "\"heads\":2,\"sectorsPerCluster\":1,\"clusters\":1221,\"media\":254,\"rootEntries\":192},"
      "\"directory\":[[0,1,1024,1024],[0,2,1024,1024],[0,3,1024,1024],[0,6,1024,1024],[0,7,1024,1024],"
      "[0,8,1024,1024],[1,1,1024,1024],[1,2,1024,1024],[1,3,1024,1024],[1,6,1024,1024],[2,2,1024,1024]]}\n";
  const std::string readme =
      "{\"type\":\"file\",\"disk\":0,\"name\":\"README.TXT\",\"nameBytes\":\"524541444d452e545854\","
      "\"path\":\"000/README.TXT\",\"size\":41,\"damaged\":false,\"modified\":\"1995-03-04T05:06:08\","
      "\"attributes\":33,\"clusters\":[2],\"unreadClusters\":[],\"sectors\":[[1,4,41,41]]}\n";
  // DATA.BIN takes 1024 + 1024 + 452 = 2500 bytes from clusters 5, 6 and 7, at track 1 records 7
  // and 8 and track 2 record 1. Cluster 6 is absent, so its sector reads 0 of 1024 bytes and it
  // alone is in unreadClusters.
  const std::string data =
      "{\"type\":\"file\",\"disk\":0,\"name\":\"DATA.BIN\",\"nameBytes\":\"444154412e42494e\","
      "\"path\":\"000/SUB/DATA.BIN\",\"size\":2500,\"damaged\":true,\"modified\":\"1993-04-15T13:25:26\","
      "\"attributes\":32,\"clusters\":[5,6,7],\"unreadClusters\":[6],"
      "\"sectors\":[[1,7,1024,1024],[1,8,1024,0],[2,1,452,452]]}\n";
  // Only the disk line has a fixed place, the first line; file lines are looked for anywhere in
  // the output.
  EXPECT_EQ(run.out.substr(0, disk.size()), disk);
  EXPECT_NE(run.out.find(readme), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(data), std::string::npos) << run.out;
}

// A and B have cluster 0, so their reads fail and each is written as kCapacity zeros. Together
// they make 2 x 1,250,304 = 2,500,608 bytes, exactly twice the capacity, so C's 10 bytes would
// pass it. C gets no line and no file, and FilesExceedDisk(1) is given once.
TEST(D88fatRun, FilesPastTwiceTheDiskAreLeftOut) {
  // Two entries of the disk's whole capacity with no cluster (zeros), then
  // one more file: the third would take the disk's output past twice what
  // it holds.
  RawFat fat(k2hd);
  fat.DosBpb();
  fat.Entry(0, 0, DirEntry("A       BIN", 0x20, 0, kCapacity))
      .Entry(0, 1, DirEntry("B       BIN", 0x20, 0, kCapacity))
      .Entry(0, 2, DirEntry("C       BIN", 0x20, 2, 10))
      .Chain({2});
  // The bound holds in the same way with -l, where nothing is written: same lines, same messages.
  for (const bool listOnly : {false, true}) {
    SCOPED_TRACE(listOnly ? "-l" : "extract");
    d88test::TempFolder temp;
    d88test::WriteBytes(temp.path() / "disk.d88", d88test::ToD88(fat.Raw(), k2hd.geometry));
    std::vector<std::string> args{"disk.d88"};
    if (listOnly) args.push_back("-l");
    const RunResult run = d88test::RunTool(d88test::D88fatPath(), args, temp.path());
    EXPECT_EQ(run.out,
              "A.BIN        1250304  1993-04-15 13:25:26\n"
              "B.BIN        1250304  1993-04-15 13:25:26\n");
    EXPECT_EQ(run.err, d88test::ReadFailed("A.BIN") + d88test::ReadFailed("B.BIN") +
                           d88test::FilesExceedDisk(1));
    EXPECT_EQ(run.exitCode, 0);
    // The image's bytes are not compared; its tree entry is blanked on both sides.
    std::map<std::string, Bytes> expected{{"disk.d88", {}}};
    if (!listOnly) {
      expected["000/"] = {};
      expected["000/A.BIN"] = Bytes(static_cast<size_t>(kCapacity), 0);
      expected["000/B.BIN"] = Bytes(static_cast<size_t>(kCapacity), 0);
    }
    std::map<std::string, Bytes> tree = d88test::Tree(temp.path());
    tree["disk.d88"] = {};
    EXPECT_EQ(tree, expected);
  }
}

// With -u the long names decide the names written. '..' cannot name a folder and '/' cannot stand
// in a name, so each stays inside 000 with those bytes turned to '_'.
TEST(D88fatRun, LongNamesThatNameNoPlaceStayInTheDisksFolder) {
  // A folder whose long name is "..", a file whose long name holds '/'.
  RawFat fat(k2hd);
  fat.DosBpb();
  const Bytes folder = DirEntry("DOTDOT     ", 0x10, 4, 0);
  const Bytes file = DirEntry("AB      TXT", 0x20, 3, 5);
  const auto sum = [](const Bytes& entry) {
    uint8_t s = 0;
    for (int i = 0; i < 11; ++i)
      s = static_cast<uint8_t>(((s & 1) << 7) + (s >> 1) + entry[static_cast<size_t>(i)]);
    return s;
  };
  fat.Entry(0, 0, d88test::LongNameEntry(0x41, sum(folder), u".."))
      .Entry(0, 1, folder)
      .Chain({4})
      .Entry(4, 0, DirEntry("F       TXT", 0x20, 2, 3))
      .Chain({2})
      .Put({2}, Bytes{'a', 'b', 'c'})
      .Entry(0, 2, d88test::LongNameEntry(0x41, sum(file), u"a/b.txt"))
      .Entry(0, 3, file)
      .Chain({3})
      .Put({3}, Bytes{'1', '2', '3', '4', '5'});
  d88test::TempFolder temp;
  const fs::path out = temp.path() / "out";
  fs::create_directory(out);
  d88test::WriteBytes(temp.path() / "disk.d88", d88test::ToD88(fat.Raw(), k2hd.geometry));
  const RunResult run = d88test::RunTool(d88test::D88fatPath(), {"../disk.d88", "-u"}, out);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitCode, 0);
  // Windows makes trailing dots '_' itself.
  const std::string dots = d88test::OnWindowsElse<std::string>("000/__/", "000/_/");
  EXPECT_EQ(d88test::Tree(out),
            (std::map<std::string, Bytes>{{"000/", {}},
                                          {dots, {}},
                                          {dots + "F.TXT", {'a', 'b', 'c'}},
                                          {"000/a_b.txt", {'1', '2', '3', '4', '5'}}}));
  // Nothing named '_' appears beside out, so the '..' folder was made inside 000 and not one level
  // up.
  EXPECT_TRUE(d88test::Tree(temp.path()).count("_/") == 0);
}

// The local time of the file at path, as year, month, day, hour, minute,
// second.
std::vector<int> LocalTimeOf(const fs::path& path) {
  struct stat st {};
  if (stat(path.string().c_str(), &st) != 0) return {};
  const std::time_t when = st.st_mtime;
  const std::tm* local = std::localtime(&when);
  if (local == nullptr) return {};
  return {local->tm_year + 1900, local->tm_mon + 1, local->tm_mday,
          local->tm_hour,        local->tm_min,     local->tm_sec};
}

// A root file, SUB/A.BIN and SUB/DEEP/B.BIN, with the readme's time.
Bytes NestedFolders() {
  RawFat fat(k2hd);
  fat.DosBpb();
  fat.Entry(0, 0, DirEntry("TOP     BIN", 0x20, 2, 3))
      .Chain({2})
      .Put({2}, Bytes{'t', 'o', 'p'})
      .Entry(0, 1, DirEntry("SUB        ", 0x10, 3, 0))
      .Chain({3})
      .Entry(3, 0, DirEntry(".          ", 0x10, 3, 0))
      .Entry(3, 1, DirEntry("..         ", 0x10, 0, 0))
      .Entry(3, 2, DirEntry("A       BIN", 0x20, 4, 5, kReadmeDate, kReadmeTime))
      .Chain({4})
      .Put({4}, Bytes{'a', 'a', 'a', 'a', 'a'})
      .Entry(3, 3, DirEntry("DEEP       ", 0x10, 5, 0))
      .Chain({5})
      .Entry(5, 0, DirEntry(".          ", 0x10, 5, 0))
      .Entry(5, 1, DirEntry("..         ", 0x10, 3, 0))
      .Entry(5, 2, DirEntry("B       BIN", 0x20, 6, 2, kReadmeDate, kReadmeTime))
      .Chain({6})
      .Put({6}, Bytes{'b', 'b'});
  return d88test::ToD88(fat.Raw(), k2hd.geometry);
}

// A DOS date and time, and the instant the tool should give the written file in the zone. In the
// first Berlin case, 1995-01-15 12:00 local at +1 is 11:00 UTC. That is 9,145 days after 1970
// (790,128,000 s) plus 39,600 s, so 790,167,600.
struct ZoneCase {
  const char* zone;
  uint16_t date;      // DOS: year - 1980 << 9 | month << 5 | day
  uint16_t time;      // DOS: hour << 11 | minute << 5 | second / 2
  int64_t universal;  // the instant: seconds since 1970 UTC
};

// A DOS time is the zone's local time. Where the zone sets its clocks
// forward, a time in the hour skipped is read with the offset before the
// change; a day past its month's end runs on into the next month.
const ZoneCase kZoneCases[] = {
    {"Europe/Berlin", 15 << 9 | 1 << 5 | 15, 12 << 11, 790167600},           // winter, +1
    {"Europe/Berlin", 15 << 9 | 7 << 5 | 15, 12 << 11, 805802400},           // summer, +2
    {"Europe/Berlin", 15 << 9 | 3 << 5 | 26, 2 << 11 | 30 << 5, 796181400},  // the skipped hour
    {"Asia/Tokyo", 10 << 9 | 3 << 5 | 3, 5 << 11 | 7 << 5 | 11, 636408442},  // +9, 22 s
    {"America/New_York", 20 << 9 | 2 << 5 | 30, 5 << 11, 951904800},         // 30 February
};

class D88fatZone : public testing::TestWithParam<ZoneCase> {};

// The skipped hour, 1995-03-26 02:30 in Berlin, is read at +1 as 01:30 UTC, 796,181,400. New
// York's 2000-02-30 05:00 runs on to 1 March at -5, 10:00 UTC, 951,904,800. Tokyo's second field
// 11 gives 22 seconds.
TEST_P(D88fatZone, FileTimeIsTheZonesLocalTime) {
  const ZoneCase& c = GetParam();
  // A case is skipped where the host has no data for its zone, since the expected instant depends
  // on that zone's rules.
  if (const auto why = d88test::LacksZone(c.zone)) GTEST_SKIP() << *why;
  d88test::TempFolder temp;
  RawFat fat(k2hd);
  fat.DosBpb();
  fat.Entry(0, 0, DirEntry("A       TXT", 0x20, 2, 1, c.date, c.time))
      .Chain({2})
      .Put({2}, Bytes{'a'});
  d88test::WriteBytes(temp.path() / "disk.d88", d88test::ToD88(fat.Raw(), k2hd.geometry));
  d88test::RunOptions options;
  // TZ is set for the tool alone. st_mtime is compared as seconds since 1970 UTC, so this
  // process's own zone plays no part.
  options.environment["TZ"] = c.zone;
  const RunResult run = d88test::RunTool(d88test::D88fatPath(), {"disk.d88"}, temp.path(), options);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  struct stat st {};
  ASSERT_EQ(stat((temp.path() / "000/A.TXT").string().c_str(), &st), 0);
  EXPECT_EQ(static_cast<int64_t>(st.st_mtime), c.universal);
}

INSTANTIATE_TEST_SUITE_P(Zones, D88fatZone, testing::ValuesIn(kZoneCases));

// One thing is planted at the name of the FAT folder SUB before the run. It goes in the disk
// folder 000 or, with -d, straight in the -o folder.
struct PlantedCase {
  const char* name;
  bool diskFolders;  // else -d: the FAT folders go in the -o folder
  bool link;         // a link to a folder outside, else a file
};

class D88fatPlanted : public testing::TestWithParam<PlantedCase> {};

// Something planted where a FAT folder goes, before the run: a link is
// replaced by a real folder and nothing is written where it led; a file
// stays, and the files below it fail with the write message.
TEST_P(D88fatPlanted, AtAFolderName) {
  const PlantedCase& c = GetParam();
  if (c.link) {
    if (const auto why = d88test::LacksSymlinks()) GTEST_SKIP() << *why;
  }
  d88test::TempFolder temp;
  const fs::path out = temp.path() / "out";
  const fs::path outside = temp.path() / "outside";
  const std::string top = c.diskFolders ? "000/" : "";
  fs::create_directories(out / top);
  fs::create_directory(outside);
  const fs::path planted = out / top / "SUB";
  if (c.link) {
    // A link to a folder outside out; the run must replace it with a real folder and leave outside
    // empty.
    fs::create_directory_symlink(outside, planted);
  } else {
    d88test::WriteBytes(planted, Bytes{'x'});
  }
  d88test::WriteBytes(temp.path() / "disk.d88", NestedFolders());
  // -o . names out, the tool's starting folder, as the output folder.
  std::vector<std::string> args{"../disk.d88", "-o", "."};
  if (!c.diskFolders) args.push_back("-d");
  const RunResult run = d88test::RunTool(d88test::D88fatPath(), args, out);
  // Every file is listed, also the two whose writes fail when a plain file stands at SUB.
  EXPECT_EQ(run.out,
            "TOP.BIN            3  1993-04-15 13:25:26\n"
            "SUB/A.BIN          5  1995-03-04 05:06:08\n"
            "SUB/DEEP/B.BIN       2  1995-03-04 05:06:08\n");
  std::map<std::string, Bytes> expected{{top + "TOP.BIN", {'t', 'o', 'p'}}};
  if (c.diskFolders) expected["000/"] = {};
  if (c.link) {
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 0);
    expected[top + "SUB/"] = {};
    expected[top + "SUB/A.BIN"] = {'a', 'a', 'a', 'a', 'a'};
    expected[top + "SUB/DEEP/"] = {};
    expected[top + "SUB/DEEP/B.BIN"] = {'b', 'b'};
    EXPECT_FALSE(fs::is_symlink(planted));
    // The time of a file in a folder, set through the file.
    EXPECT_EQ(LocalTimeOf(out / top / "SUB/DEEP/B.BIN"), (std::vector<int>{1995, 3, 4, 5, 6, 8}));
  } else {
    // A plain file at SUB stays as it was, and A.BIN and B.BIN below it fail with the write
    // message. The run ends with exit status 2 while TOP.BIN is still written.
    EXPECT_EQ(run.err, d88test::WriteFailed("A.BIN") + d88test::WriteFailed("B.BIN"));
    EXPECT_EQ(run.exitCode, 2);
    expected[top + "SUB"] = {'x'};
  }
  EXPECT_EQ(d88test::Tree(out), expected);
  // In every case nothing is written where the link led.
  EXPECT_TRUE(fs::is_empty(outside));
}

// Every pairing of disk folders or -d with a link or a plain file.
const PlantedCase kPlantedCases[] = {
    {"link_in_disk_folder", true, true},
    {"file_in_disk_folder", true, false},
    {"link_in_output_folder", false, true},
    {"file_in_output_folder", false, false},
};
INSTANTIATE_TEST_SUITE_P(Cases, D88fatPlanted, testing::ValuesIn(kPlantedCases),
                         [](const testing::TestParamInfo<PlantedCase>& info) {
                           return info.param.name;
                         });

// Without arguments the usage goes to standard error with exit status 1. With --help it goes to
// standard output with exit status 0, in its UTF-8 form when -u is given too.
TEST(D88fatCommandLine, NoArgumentPrintsUsage) {
  d88test::TempFolder temp;
  const RunResult run = d88test::RunTool(d88test::D88fatPath(), {}, temp.path());
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, d88test::FatUsage(d88test::ShownName(d88test::D88fatPath())));
  EXPECT_EQ(run.exitCode, 1);
  const RunResult help = d88test::RunTool(d88test::D88fatPath(), {"--help", "-u"}, temp.path());
  EXPECT_EQ(help.out, d88test::utf8::FatUsage(d88test::ShownName(d88test::D88fatPath())));
  EXPECT_EQ(help.exitCode, 0);
}

}  // namespace
