// d88cpm's CP/M layer below the command line: what a format's parameters
// give, the diskdefs parser, and the choice of a disk's format.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "cpm_choice.h"
#include "cpm_disk.h"
#include "cpm_format.h"
#include "d88_builder.h"
#include "d88_image.h"
#include "diskdefs.h"

namespace {

using d88::CpmFormat;
using d88test::Bytes;

CpmFormat Format(int seclen, int sectrk, int tracks, int boottrk, int blocksize, int maxdir,
                 int skew = 0) {
  CpmFormat f;
  f.sectorSize = seclen;
  f.sectorsPerTrack = sectrk;
  f.tracks = tracks;
  f.reservedTracks = boottrk;
  f.blockSize = blocksize;
  f.directoryEntries = maxdir;
  f.skew = skew;
  return f;
}

// ---------------------------------------------------------------------------
// What a format's parameters give.

struct FormatRow {
  const char* name;
  CpmFormat format;
  int totalBlocks;
  bool wide;
  int extentMask;
  int64_t firstBlockSector;
};

void PrintTo(const FormatRow& row, std::ostream* os) { *os << row.name; }

class CpmFormatValues : public ::testing::TestWithParam<FormatRow> {};

TEST_P(CpmFormatValues, BlocksExtentsAndPlaces) {
  const FormatRow& row = GetParam();
  EXPECT_EQ(row.format.TotalBlocks(), row.totalBlocks);
  EXPECT_EQ(row.format.WideBlockNumbers(), row.wide);
  EXPECT_EQ(row.format.BlocksPerEntry(), row.wide ? 8 : 16);
  EXPECT_EQ(row.format.ExtentMask(), row.extentMask);
  EXPECT_EQ(row.format.FirstBlockSector(), row.firstBlockSector);
  EXPECT_TRUE(d88::FormatUsable(row.format));
}

CpmFormat WithLogicalExtents(CpmFormat f, int extents) {
  f.logicalExtents = extents;
  return f;
}
CpmFormat WithOffset(CpmFormat f, int64_t offset) {
  f.offset = offset;
  return f;
}

INSTANTIATE_TEST_SUITE_P(
    Formats, CpmFormatValues,
    ::testing::Values(
        // 256 blocks: the most one byte numbers; 16 blocks of 2 KiB, two
        // logical extents an entry.
        FormatRow{"Default", d88::DefaultCpmFormat(), 256, false, 1, 64},
        // One block more than one byte numbers: 8 blocks of 2 KiB an entry.
        FormatRow{"TwoDD", Format(256, 16, 160, 4, 2048, 128), 312, true, 0, 64},
        FormatRow{"Just257Blocks", Format(256, 16, 133, 4, 1024, 64), 516, true, 0, 64},
        FormatRow{"Ibm3740", Format(128, 26, 77, 2, 1024, 64, 6), 243, false, 0, 52},
        // 16 KiB blocks: 16 logical extents an entry.
        FormatRow{"Blocks16K", Format(1024, 8, 154, 2, 16384, 512), 76, false, 15, 16},
        FormatRow{"Blocks4KWide", Format(1024, 8, 154, 2, 4096, 256), 304, true, 1, 16},
        // logicalextents overrides what the blocks give.
        FormatRow{"LogicalExtents", WithLogicalExtents(Format(256, 16, 160, 4, 2048, 128), 4), 312,
                  true, 3, 64},
        // An offset moves block 0 by its sectors.
        FormatRow{"Offset", WithOffset(Format(512, 9, 80, 0, 2048, 64), 1024), 180, false, 1, 2}),
    [](const ::testing::TestParamInfo<FormatRow>& info) { return info.param.name; });

TEST(CpmFormatOrder, SkewAsCpmtoolsMakesIt) {
  // ibm-3740: skew 6 over 26 sectors, a taken place moving on by one.
  EXPECT_EQ(Format(128, 26, 77, 2, 1024, 64, 6).SectorOrder(),
            (std::vector<int>{0, 6, 12, 18, 24, 4, 10, 16, 22, 2, 8, 14, 20,
                              1, 7, 13, 19, 25, 5, 11, 17, 23, 3, 9, 15, 21}));
  EXPECT_EQ(Format(256, 4, 40, 2, 1024, 64, 0).SectorOrder(), (std::vector<int>{0, 1, 2, 3}))
      << "skew 0 as cpmtools reads it is no skew";
  CpmFormat table = Format(256, 4, 40, 2, 1024, 64);
  table.skewTable = {3, 2, 1, 0};
  EXPECT_EQ(table.SectorOrder(), (std::vector<int>{3, 2, 1, 0}));
}

TEST(CpmFormatUsable, ValuesThatMakeNoDisk) {
  const CpmFormat good = Format(256, 16, 80, 2, 2048, 128);
  ASSERT_TRUE(d88::FormatUsable(good));
  struct Row {
    const char* what;
    void (*change)(CpmFormat&);
  };
  const Row rows[] = {
      {"sector size no power of two", [](CpmFormat& f) { f.sectorSize = 300; }},
      {"block size below 1 KiB", [](CpmFormat& f) { f.blockSize = 512; }},
      {"no sectors", [](CpmFormat& f) { f.sectorsPerTrack = 0; }},
      {"more tracks than D88 has", [](CpmFormat& f) { f.tracks = 165; }},
      {"every track reserved", [](CpmFormat& f) { f.reservedTracks = 80; }},
      {"offset in part of a sector", [](CpmFormat& f) { f.offset = 100; }},
      {"no directory", [](CpmFormat& f) { f.directoryEntries = 0; }},
      {"directory past the blocks",
       [](CpmFormat& f) {
         f.tracks = 3;
         f.directoryEntries = 129;
       }},
      {"skew table too short",
       [](CpmFormat& f) {
         f.skewTable = {0, 1};
       }},
      {"unknown os", [](CpmFormat& f) { f.os = "mpm"; }},
  };
  for (const Row& row : rows) {
    CpmFormat f = good;
    row.change(f);
    EXPECT_FALSE(d88::FormatUsable(f)) << row.what;
  }
}

// ---------------------------------------------------------------------------
// The diskdefs parser.

struct DiskdefRow {
  const char* name;
  std::string text;
  std::string wanted;
  bool found;
  bool usable;
  // When usable: the values it gives.
  CpmFormat format;
};

void PrintTo(const DiskdefRow& row, std::ostream* os) { *os << row.name; }

class DiskdefsParser : public ::testing::TestWithParam<DiskdefRow> {};

TEST_P(DiskdefsParser, FindsTheNamedDiskdef) {
  const DiskdefRow& row = GetParam();
  const std::optional<d88::ParsedDiskdef> parsed = d88::FindDiskdef(row.text, row.wanted);
  ASSERT_EQ(parsed.has_value(), row.found);
  if (!parsed) return;
  EXPECT_EQ(parsed->usable, row.usable);
  if (!row.usable) return;
  const CpmFormat& f = parsed->format;
  EXPECT_EQ(f.name, row.wanted);
  EXPECT_TRUE(f.SameLayout(row.format))
      << "seclen " << f.sectorSize << " sectrk " << f.sectorsPerTrack << " tracks " << f.tracks
      << " boottrk " << f.reservedTracks << " offset " << f.offset << " blocksize " << f.blockSize
      << " maxdir " << f.directoryEntries << " os " << f.os;
}

const char kTwoDefs[] =
    "# cpmtools' diskdefs\n"
    "diskdef first\n"
    "  seclen 256 ; a comment\n"
    "  tracks 80\n"
    "  sectrk 16\n"
    "  blocksize 2048\n"
    "  maxdir 128\n"
    "  skew 0\n"
    "  boottrk 4\n"
    "  os 2.2\n"
    "end\n"
    "diskdef second\n"
    "  seclen 0x200\n"
    "  tracks 80\n"
    "  sectrk 9\n"
    "  blocksize 2048\n"
    "  dirblks 2\n"
    "  skew 0\n"
    "  offset 2T\n"
    "  libdsk:format ignored\n"
    "  os 3\n"
    "end\n";

CpmFormat WithOs(CpmFormat f, const std::string& os) {
  f.os = os;
  return f;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, DiskdefsParser,
    ::testing::Values(
        DiskdefRow{"FirstOfTwo", kTwoDefs, "first", true, true, Format(256, 16, 80, 4, 2048, 128)},
        // Hexadecimal, directory blocks for maxdir, an offset in tracks for
        // boottrk, a keyword of another program passed over.
        DiskdefRow{"SecondWithDirblksAndOffset", kTwoDefs, "second", true, true,
                   WithOs(WithOffset(Format(512, 9, 80, 0, 2048, 128), 2 * 9 * 512), "3")},
        DiskdefRow{"NotThere", kTwoDefs, "third", false, false, {}},
        // A name is the whole word: "firs" is not "first".
        DiskdefRow{"PrefixIsNoName", kTwoDefs, "firs", false, false, {}},
        DiskdefRow{"MissingBlockSize",
                   "diskdef x\n seclen 256\n tracks 80\n sectrk 16\n maxdir 64\n boottrk 2\nend\n",
                   "x",
                   true,
                   false,
                   {}},
        DiskdefRow{"NoNumber",
                   "diskdef x\n seclen 256\n tracks eighty\n sectrk 16\n blocksize 1024\n"
                   " maxdir 64\n boottrk 2\nend\n",
                   "x",
                   true,
                   false,
                   {}},
        // No skew given: cpmtools' skew 1, which is no reordering.
        DiskdefRow{"FileEndsInsideTheDiskdef",
                   "diskdef x\n seclen 256\n tracks 40\n sectrk 16\n blocksize 1024\n"
                   " maxdir 64\n boottrk 2\n",
                   "x", true, true, Format(256, 16, 40, 2, 1024, 64, 1)}),
    [](const ::testing::TestParamInfo<DiskdefRow>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// The shape of a disk's tracks: what most tracks hold.

// Tracks of count sectors of size code n, R from firstRecord, one group
// after another in each track, on track indexes from..to - 1 by step.
struct TrackGroup {
  int count;
  int n;
  int firstRecord;
};
struct TrackRange {
  int from;
  int to;
  int step;
  std::vector<TrackGroup> groups;
};

struct ShapeRow {
  const char* name;
  std::vector<TrackRange> ranges;
  int sizeCode;
  int sectorsPerTrack;
  int firstRecord;
  int trackStep;
  int tracks;
};

void PrintTo(const ShapeRow& row, std::ostream* os) { *os << row.name; }

class CpmDiskShape : public ::testing::TestWithParam<ShapeRow> {};

TEST_P(CpmDiskShape, MostTracksDecide) {
  const ShapeRow& row = GetParam();
  d88test::DiskBuilder disk;
  for (const TrackRange& range : row.ranges) {
    for (int t = range.from; t < range.to; t += range.step) {
      std::vector<d88test::Sector> sectors;
      for (const TrackGroup& group : range.groups) {
        const std::vector<d88test::Sector> part =
            d88test::StandardTrack(t, group.count, group.n, {}, group.firstRecord);
        sectors.insert(sectors.end(), part.begin(), part.end());
      }
      for (d88test::Sector& sector : sectors) {
        sector.sectorCount = static_cast<uint16_t>(sectors.size());
      }
      disk.SetTrack(t, sectors);
    }
  }
  d88test::TempFolder folder;
  const std::string path = (folder.path() / "disk.d88").u8string();
  ASSERT_TRUE(d88test::WriteImageFile(path, disk.Build()));
  d88::D88Image image;
  ASSERT_TRUE(image.Open(path.c_str()));
  ASSERT_TRUE(image.SelectDisk(0));
  d88::CpmDisk cpm(image);
  const d88::DiskShape shape = cpm.Shape();
  EXPECT_TRUE(shape.found);
  EXPECT_EQ(shape.sizeCode, row.sizeCode);
  EXPECT_EQ(shape.sectorsPerTrack, row.sectorsPerTrack);
  EXPECT_EQ(shape.firstRecord, row.firstRecord);
  EXPECT_EQ(shape.trackStep, row.trackStep);
  EXPECT_EQ(shape.tracks, row.tracks);
}

INSTANTIATE_TEST_SUITE_P(
    Tracks, CpmDiskShape,
    ::testing::Values(
        ShapeRow{"OneKind", {{0, 80, 1, {{16, 1, 1}}}}, 1, 16, 1, 1, 80},
        // A first track of another kind is outvoted.
        ShapeRow{"FirstTrackOfAnotherKind",
                 {{0, 1, 1, {{26, 0, 1}}}, {1, 80, 1, {{16, 1, 1}}}},
                 1,
                 16,
                 1,
                 1,
                 80},
        // A track of two sizes votes for the one most of its sectors have,
        // and for the lowest R among those only.
        ShapeRow{"TrackOfTwoSizes", {{0, 40, 1, {{6, 2, 1}, {10, 1, 7}}}}, 1, 10, 7, 1, 40},
        // As many of each size: the smaller size, though it comes second.
        ShapeRow{"TrackOfTwoSizesAsMany", {{0, 40, 1, {{4, 3, 1}, {4, 1, 5}}}}, 1, 4, 5, 1, 40},
        // As many tracks of each kind: the smaller size; the disk's tracks
        // end with the last track of it.
        ShapeRow{"AsManyTracksOfEachKind",
                 {{0, 2, 1, {{8, 3, 1}}}, {2, 4, 1, {{16, 1, 1}}}},
                 1,
                 16,
                 1,
                 1,
                 4},
        // A track lists at most 256 sector IDs (R numbers wrap at 256).
        ShapeRow{"MoreIdsThanATrackHolds", {{0, 2, 1, {{300, 0, 1}}}}, 0, 256, 0, 1, 2},
        // Only even track indexes hold tracks: one side of a double-sided
        // drive.
        ShapeRow{"EvenTracksOnly", {{0, 80, 2, {{16, 1, 1}}}}, 1, 16, 1, 2, 40},
        // Tracks of another size after the last of the winning kind do not
        // count.
        ShapeRow{"OtherTracksAtTheEnd",
                 {{0, 40, 1, {{16, 1, 1}}}, {40, 42, 1, {{8, 3, 1}}}},
                 1,
                 16,
                 1,
                 1,
                 40}),
    [](const ::testing::TestParamInfo<ShapeRow>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// The choice of a disk's format.

// A raw disk, its tracks one after another as cpmtools' images hold them,
// with the directory entries put where format places them (no skew).
struct RawDisk {
  CpmFormat format;
  uint8_t media = 0x00;
  Bytes raw;
  int missingLastSectors = 0;  // taken off the last track

  explicit RawDisk(const CpmFormat& f, uint8_t mediaType = 0x00)
      : format(f),
        media(mediaType),
        raw(static_cast<size_t>(f.tracks) * f.sectorsPerTrack * f.sectorSize, 0xE5) {}

  size_t BlockOffset(int block) const {
    return static_cast<size_t>(format.FirstBlockSector()) * format.sectorSize +
           static_cast<size_t>(block) * format.blockSize;
  }
  // A file of one entry: its blocks filled with a pattern, or left as they
  // are (where the format's skew would scatter them over the directory).
  RawDisk& File(int slot, const std::string& name11, uint8_t records,
                const std::vector<int>& blocks, bool fill = true) {
    Bytes entry(32, 0);
    std::copy(name11.begin(), name11.end(), entry.begin() + 1);
    entry[15] = records;
    for (size_t i = 0; i < blocks.size(); ++i) {
      if (format.WideBlockNumbers()) {
        entry[16 + 2 * i] = static_cast<uint8_t>(blocks[i]);
        entry[17 + 2 * i] = static_cast<uint8_t>(blocks[i] >> 8);
      } else {
        entry[16 + i] = static_cast<uint8_t>(blocks[i]);
      }
      if (!fill) continue;
      const Bytes content =
          d88test::Pattern(static_cast<size_t>(format.blockSize), static_cast<uint8_t>(blocks[i]));
      std::copy(content.begin(), content.end(),
                raw.begin() + static_cast<std::ptrdiff_t>(BlockOffset(blocks[i])));
    }
    std::copy(entry.begin(), entry.end(),
              raw.begin() + static_cast<std::ptrdiff_t>(BlockOffset(0) + 32 * slot));
    return *this;
  }
  // Track t as track index t, C = t / 2, H = t % 2, records from 1.
  Bytes Build() const {
    d88test::DiskBuilder disk;
    disk.SetMediaType(media);
    int sizeCode = 0;
    while ((128 << sizeCode) < format.sectorSize) ++sizeCode;
    const size_t trackSize = static_cast<size_t>(format.sectorsPerTrack) * format.sectorSize;
    for (int t = 0; t < format.tracks; ++t) {
      const auto begin = raw.begin() + static_cast<std::ptrdiff_t>(t * trackSize);
      std::vector<d88test::Sector> sectors =
          d88test::StandardTrack(t, format.sectorsPerTrack, sizeCode,
                                 Bytes(begin, begin + static_cast<std::ptrdiff_t>(trackSize)));
      if (t == format.tracks - 1 && missingLastSectors > 0) {
        sectors.resize(sectors.size() - static_cast<size_t>(missingLastSectors));
        for (d88test::Sector& s : sectors) s.sectorCount = static_cast<uint16_t>(sectors.size());
      }
      disk.SetTrack(t, sectors);
    }
    return disk.Build();
  }
};

struct ChoiceRow {
  const char* name;
  RawDisk disk;
  std::optional<CpmFormat> named;
  // What is chosen: the format (its name when not the default), whether it
  // is the default, found, and its directory read in full.
  CpmFormat format;
  std::string formatName;
  bool isDefault;
  bool detected;
  bool inFull;
};

void PrintTo(const ChoiceRow& row, std::ostream* os) { *os << row.name; }

class CpmFormatChoice : public ::testing::TestWithParam<ChoiceRow> {};

TEST_P(CpmFormatChoice, ChoosesAndReadsTheDirectory) {
  const ChoiceRow& row = GetParam();
  d88test::TempFolder folder;
  const std::string path = (folder.path() / "disk.d88").u8string();
  ASSERT_TRUE(d88test::WriteImageFile(path, row.disk.Build()));
  d88::D88Image image;
  ASSERT_TRUE(image.Open(path.c_str()));
  ASSERT_TRUE(image.SelectDisk(0));
  image.SetSectorRange(1, 16);
  d88::CpmDisk disk(image);
  std::vector<uint8_t> directory;
  const d88::CpmChoice choice = d88::ChooseCpmFormat(disk, row.named, &directory, nullptr);
  EXPECT_TRUE(choice.format.SameLayout(row.format));
  EXPECT_EQ(choice.format.name, row.formatName);
  EXPECT_EQ(choice.isDefault, row.isDefault);
  EXPECT_EQ(choice.detected, row.detected);
  EXPECT_EQ(choice.inFull, row.inFull);
  EXPECT_TRUE(choice.anyEntry);
  // The directory is the chosen format's: its first entry is the disk's
  // first file.
  ASSERT_EQ(directory.size(), static_cast<size_t>(row.format.directoryEntries) * 32);
  EXPECT_EQ(std::string(directory.begin() + 1, directory.begin() + 12), "FIRST   BIN");
}

CpmFormat Named(CpmFormat f, const std::string& name) {
  f.name = name;
  return f;
}

std::vector<ChoiceRow> ChoiceRows() {
  const CpmFormat standard = d88::DefaultCpmFormat();
  const CpmFormat twoD = Format(256, 16, 80, 4, 2048, 128);
  const CpmFormat twoDD = Format(256, 16, 160, 4, 2048, 128);
  const CpmFormat hd = Format(1024, 8, 154, 2, 4096, 256);
  std::vector<ChoiceRow> rows;
  rows.push_back({"DefaultOn2D", RawDisk(twoD).File(0, "FIRST   BIN", 16, {2}), std::nullopt,
                  standard, "d88cpm", true, false, true});
  // A 2DD disk in the default layout, with more blocks than one byte
  // numbers: found, in two-byte block numbers.
  rows.push_back({"Detected2DD", RawDisk(twoDD, 0x10).File(0, "FIRST   BIN", 16, {2}), std::nullopt,
                  twoDD, "d88-16x256-160t-r4-b2048-d128", false, true, true});
  rows.push_back({"Detected2HD", RawDisk(hd, 0x20).File(0, "FIRST   BIN", 64, {2, 3}), std::nullopt,
                  hd, "d88-8x1024-154t-r2-b4096-d256", false, true, true});
  // Named: read in the named format whatever the disk's media says.
  rows.push_back({"NamedFormat", RawDisk(hd, 0x20).File(0, "FIRST   BIN", 16, {2, 3}),
                  Named(hd, "myhd"), hd, "myhd", false, false, true});
  // Named as the default's layout: the default, under its own name.
  rows.push_back({"NamedDefaultLayout", RawDisk(twoD).File(0, "FIRST   BIN", 16, {2}),
                  Named(standard, "other"), standard, "d88cpm", true, false, true});
  // 2D media, but 4 KiB blocks after 1 reserved track: the default
  // reading of track index 4 is file data, no directory, and the format
  // found reads one (the directory's block holds 128 entries).
  const CpmFormat fourK = Format(256, 16, 80, 1, 4096, 128);
  rows.push_back({"TwoDNotInTheDefault",
                  RawDisk(Format(256, 16, 80, 1, 4096, 64)).File(0, "FIRST   BIN", 0x60, {1, 2, 3}),
                  std::nullopt, fourK, "d88-16x256-80t-r1-b4096-d128", false, true, true});
  // The built-in ibm-3740, skew and all, found where the disk has its
  // tracks of 26 sectors of 128 bytes.
  rows.push_back(
      {"BuiltInIbm3740",
       RawDisk(Format(128, 26, 77, 2, 1024, 64, 6)).File(0, "FIRST   BIN", 8, {2}, false),
       std::nullopt, Format(128, 26, 77, 2, 1024, 64, 6), "ibm-3740", false, true, true});
  // A 2D disk in the default layout whose directory track is short of its
  // last sector: the default, read in part.
  RawDisk shortDirectory(Format(256, 16, 5, 4, 2048, 128));
  shortDirectory.missingLastSectors = 1;
  shortDirectory.File(0, "FIRST   BIN", 0, {});
  rows.push_back(
      {"DefaultReadInPart", shortDirectory, std::nullopt, standard, "d88cpm", true, false, false});
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Disks, CpmFormatChoice, ::testing::ValuesIn(ChoiceRows()),
                         [](const ::testing::TestParamInfo<ChoiceRow>& info) {
                           return info.param.name;
                         });

}  // namespace
