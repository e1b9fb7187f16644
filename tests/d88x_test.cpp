// d88x as a user runs it: a set of disks of different file systems, each
// read by the reader that bids highest for it, with exact console bytes, and
// each disk's files byte for byte what its own tool writes for it alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "case_names.h"
#include "cli_runner.h"
#include "d88_builder.h"
#include "expected_texts.h"
#include "fat_builder.h"
#include "tools.h"

namespace d88test {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, Bytes>;

// A track-sector disk of two files.
Bytes TsDisk() {
  TsDiskBuilder disk;
  disk.SetName("TS DISK");
  disk.AddFile("GAME", "BIN", 2, 1, Pattern(3000, 1));
  disk.AddFile("PCMA", "DAT", 3, 1, Pattern(2048, 2));
  return disk.AddEndMark().Build();
}

// A CP/M disk of the default format.
Bytes CpmDisk() {
  CpmDiskBuilder disk;
  disk.SetName("CPM DISK");
  disk.AddFile(0, "HELLO", "TXT", Pattern(300, 3));
  disk.AddFile(1, "PROG", "COM", Pattern(5000, 4));
  return disk.Build();
}

// A 2HD CP/M disk: 154 tracks of 8 sectors of 1024 bytes, 2 reserved
// tracks, 2 KiB blocks numbered in two bytes, 192 entries (blocks 0 to 2).
Bytes CpmHdDisk() {
  constexpr size_t kTrackBytes = 8 * 1024;
  // The tracks from track 2 on, where block 0 starts, in one piece.
  Bytes blocks(152 * kTrackBytes, 0);
  std::fill(blocks.begin(), blocks.begin() + 192 * 32, uint8_t{0xE5});
  // HD.DAT: 0x80 records in blocks 3 to 10.
  const Bytes entry = {0, 'H', 'D', ' ', ' ', ' ', ' ', ' ', ' ', 'D', 'A', 'T', 0, 0, 0,  0x80,
                       3, 0,   4,   0,   5,   0,   6,   0,   7,   0,   8,   0,   9, 0, 10, 0};
  std::copy(entry.begin(), entry.end(), blocks.begin());
  const Bytes data = Pattern(8 * 2048, 5);
  std::copy(data.begin(), data.end(), blocks.begin() + 3 * 2048);
  DiskBuilder disk;
  disk.SetName("HD DISK").SetMediaType(0x20);
  for (int t = 0; t < 154; ++t) {
    Bytes content;
    if (t >= 2) {
      const auto from = blocks.begin() + static_cast<std::ptrdiff_t>((t - 2) * kTrackBytes);
      content.assign(from, from + static_cast<std::ptrdiff_t>(kTrackBytes));
    }
    disk.SetTrack(t, StandardTrack(t, 8, 3, content));
  }
  return disk.Build();
}

// A disk that was never formatted: no track at all.
Bytes BlankDisk() { return DiskBuilder().SetName("BLANK").Build(); }

// A PC-98 2HD FAT12 disk: a root file and SUB/A.BIN.
Bytes FatDisk() {
  const d88test::RawLayout layout = {{3, 8, 2, 77}, 2, 192, 1, 0xFE};
  d88test::RawFat fat(layout);
  fat.DosBpb();
  fat.Entry(0, 0, d88test::DirEntry("TOP     BIN", 0x20, 2, 3))
      .Chain({2})
      .Put({2}, Bytes{'t', 'o', 'p'})
      .Entry(0, 1, d88test::DirEntry("SUB        ", 0x10, 3, 0))
      .Chain({3})
      .Entry(3, 0, d88test::DirEntry(".          ", 0x10, 3, 0))
      .Entry(3, 1, d88test::DirEntry("..         ", 0x10, 0, 0))
      .Entry(3, 2, d88test::DirEntry("A       BIN", 0x20, 4, 5))
      .Chain({4})
      .Put({4}, Bytes{'a', 'a', 'a', 'a', 'a'});
  return d88test::ToD88(fat.Raw(), layout.geometry);
}

class D88xTest : public testing::Test {
 protected:
  fs::path PutImage(const std::string& name, const Bytes& image) {
    const fs::path path = images_.path() / name;
    WriteBytes(path, image);
    return path;
  }
  RunResult Run(const std::string& tool, const Bytes& image, std::vector<std::string> options,
                const fs::path& cwd) {
    options.insert(options.begin(), PutImage("set.d88", image).u8string());
    return RunTool(tool, options, cwd);
  }
  // What tool writes into folder 000 for disk alone.
  Files AloneIn000(Tool tool, const Bytes& disk) { return AloneIn000(ToolPath(tool), disk); }
  Files AloneIn000(const std::string& tool, const Bytes& disk) {
    TempFolder work;
    const RunResult r = Run(tool, disk, {}, work.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    Files files;
    for (const auto& [path, bytes] : Tree(work.path())) {
      if (path.rfind("000/", 0) == 0 && path != "000/") files[path.substr(4)] = bytes;
    }
    return files;
  }
  static Files Folder(const Files& tree, const std::string& folder) {
    Files files;
    for (const auto& [path, bytes] : tree) {
      if (path.rfind(folder + "/", 0) == 0 && path != folder + "/") {
        files[path.substr(folder.size() + 1)] = bytes;
      }
    }
    return files;
  }

  TempFolder images_;
  TempFolder work_;
};

const std::string kMixedListing =
    "\n[TS DISK] -> 000 (d88ts)\n"
    "GAME.BIN      TRK:02 SEC:01 SIZE:   bb8\n"
    "PCMA.DAT      TRK:03 SEC:01 SIZE:   7fc [PCM HEADER CUT]\n"
    "\n[CPM DISK] -> 001 (d88cpm)\n"
    "HELLO.TXT      512\n"
    "PROG.COM      5120\n"
    "\n[HD DISK] -> 002 (d88cpm)\n"
    "# disk 3, folder 002, detected\n"
    "# skew 0 assumed: a BIOS skew does not show on the disk\n"
    "diskdef d88-8x1024-154t-r2-b2048-d192\n"
    "  seclen 1024\n"
    "  tracks 154\n"
    "  sectrk 8\n"
    "  blocksize 2048\n"
    "  maxdir 192\n"
    "  skew 0\n"
    "  boottrk 2\n"
    "  os 2.2\n"
    "end\n"
    "HD.DAT       16384\n"
    "\n[BLANK] -> 003 (none)\n";

TEST_F(D88xTest, MixedSetEachDiskAsItsOwnToolWritesIt) {
  const Bytes set = Concat({TsDisk(), CpmDisk(), CpmHdDisk(), BlankDisk()});
  const RunResult r = Run(D88xPath(), set, {}, work_.path());
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, NoFileSystem(4));
  // The text listing: each disk headed by its reader, then its lines.
  EXPECT_EQ(r.out, kMixedListing);
  const Files tree = Tree(work_.path());
  EXPECT_EQ(Folder(tree, "000"), AloneIn000(Tool::kTs, TsDisk()));
  EXPECT_EQ(Folder(tree, "001"), AloneIn000(Tool::kCpm, CpmDisk()));
  const Files hd = AloneIn000(Tool::kCpm, CpmHdDisk());
  EXPECT_EQ(hd.size(), 1u);
  EXPECT_EQ(Folder(tree, "002"), hd);
  // The disk no reader reads gets no folder.
  EXPECT_EQ(tree.count("003/"), 0u);
}

// A FAT disk between the other two kinds: each read by its own reader, the
// FAT disk's folders as d88fat alone writes them.
TEST_F(D88xTest, SetOfAllThreeFileSystems) {
  const RunResult r = Run(D88xPath(), Concat({TsDisk(), FatDisk(), CpmDisk()}), {}, work_.path());
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("\n[TS DISK] -> 000 (d88ts)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" -> 001 (d88fat)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n[CPM DISK] -> 002 (d88cpm)\n"), std::string::npos) << r.out;
  const Files tree = Tree(work_.path());
  EXPECT_EQ(Folder(tree, "000"), AloneIn000(Tool::kTs, TsDisk()));
  const Files fat = AloneIn000(D88fatPath(), FatDisk());
  EXPECT_EQ(fat.count("SUB/A.BIN"), 1u);
  EXPECT_EQ(Folder(tree, "001"), fat);
  EXPECT_EQ(Folder(tree, "002"), AloneIn000(Tool::kCpm, CpmDisk()));
}

// Options act on the disks of their readers; with -d the heading's folder
// is ".", and -l writes nothing.
struct OptionCase {
  const char* name;
  std::vector<std::string> options;
  std::string listingStart;
};
void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.name; }

class D88xOptionTest : public D88xTest, public testing::WithParamInterface<OptionCase> {};

TEST_P(D88xOptionTest, ListsWhatItsReadersWouldWrite) {
  const OptionCase& c = GetParam();
  std::vector<std::string> options = c.options;
  options.push_back("-l");
  const RunResult r = Run(D88xPath(), Concat({TsDisk(), CpmDisk()}), options, work_.path());
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, c.listingStart);
  EXPECT_TRUE(Tree(work_.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    D88x, D88xOptionTest,
    testing::Values(OptionCase{"NoFolders",
                               {"-d"},
                               "\n[TS DISK] -> . (d88ts)\n"
                               "GAME.BIN      TRK:02 SEC:01 SIZE:   bb8\n"
                               "PCMA.DAT      TRK:03 SEC:01 SIZE:   7fc [PCM HEADER CUT]\n"
                               "\n[CPM DISK] -> . (d88cpm)\n"
                               "HELLO.TXT      512\n"
                               "PROG.COM      5120\n"},
                    // -s and -h on the track-sector disk, -x on the CP/M disk (its
                    // records: 128-byte ones, where the default format counts 256).
                    OptionCase{"SectorsHeaderExact",
                               {"-s", "-h", "-x"},
                               "\n[TS DISK] -> 000 (d88ts)\n"
                               "GAME.BIN      TRK:02 SEC:01 SIZE:   c00\n"
                               "PCMA.DAT      TRK:03 SEC:01 SIZE:   800\n"
                               "\n[CPM DISK] -> 001 (d88cpm)\n"
                               "HELLO.TXT      384\n"
                               "PROG.COM      5120\n"}),
    CaseName<OptionCase>);

TEST_F(D88xTest, UsageNamesEveryReadersOptions) {
  const RunResult r = RunTool(D88xPath(), {}, work_.path());
  EXPECT_EQ(r.exitCode, 1);
  const std::string ts = TsUsage(ShownName(D88xPath()));
  const std::string cpm = CpmUsage(ShownName(D88xPath()));
  // d88ts's first line and -d, -s, -h; the shared lines; d88cpm's -f, -x; -j.
  const std::string fx = cpm.substr(cpm.find("       -f"));
  EXPECT_EQ(r.err, ts.substr(0, ts.find(kUsageJsonLinesLine)) + fx);
  EXPECT_EQ(r.out, "");
}

// -j, schema 2: a line for every disk, also one whose directory did not
// read and one no reader reads, and every message as a line in its order.
TEST_F(D88xTest, JsonListsEveryDiskAndEveryMessage) {
  TsDiskBuilder lost;
  lost.SetName("LOST");
  lost.AddFile("A", "BIN", 2, 1, Pattern(10, 6)).AddEndMark();
  DiskBuilder cut = lost.ToDisk();
  RemoveSectors(cut, 1, 2, 2);
  const RunResult r =
      Run(D88xPath(), Concat({cut.Build(), BlankDisk(), TsDisk()}), {"-j", "-l"}, work_.path());
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, NoFileSystem(1) + NoFileSystem(2));
  // The text as standard error has it, in UTF-8, its line end escaped.
  const std::string noFs1 = "ディスク 1 枚目は読めるファイルシステムがありません.\\u000a";
  const std::string noFs2 = "ディスク 2 枚目は読めるファイルシステムがありません.\\u000a";
  const std::string expected =
      "{\"type\":\"message\",\"disk\":0,\"code\":\"noFileSystem\",\"text\":\"" + noFs1 +
      "\"}\n"
      "{\"type\":\"disk\",\"schema\":2,\"tool\":\"d88x\",\"index\":0,\"name\":\"LOST\","
      "\"nameBytes\":\"4c4f5354\",\"folder\":null,\"reader\":null,\"directoryRead\":\"none\","
      "\"directory\":[]}\n"
      "{\"type\":\"message\",\"disk\":1,\"code\":\"noFileSystem\",\"text\":\"" +
      noFs2 +
      "\"}\n"
      "{\"type\":\"disk\",\"schema\":2,\"tool\":\"d88x\",\"index\":1,\"name\":\"BLANK\","
      "\"nameBytes\":\"424c414e4b\",\"folder\":null,\"reader\":null,\"directoryRead\":\"none\","
      "\"directory\":[]}\n"
      "{\"type\":\"disk\",\"schema\":2,\"tool\":\"d88x\",\"index\":2,\"name\":\"TS DISK\","
      "\"nameBytes\":\"5453204449534b\",\"folder\":\"002\",\"reader\":\"d88ts\","
      "\"directoryRead\":\"whole\",\"directory\":[[1,1,1024,1024],[1,2,1024,1024]]}\n"
      "{\"type\":\"file\",\"disk\":2,\"name\":\"GAME.BIN\",";
  EXPECT_EQ(r.out.substr(0, expected.size()), expected) << r.out;
}

}  // namespace
}  // namespace d88test
