// The reader's rules on images built in code: the disk scan, the selection
// of a disk, the track lookup, the sector search, runs across tracks, the ID
// listing, and files cut short at every length.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "cli_runner.h"
#include "d88_builder.h"
#include "d88_image.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using d88test::Bytes;
using d88test::Concat;
using d88test::DiskBuilder;
using d88test::Pattern;
using d88test::Sector;
using d88test::StandardTrack;

constexpr uint8_t kFill = 0xEE;  // destination bytes the reader must not touch
constexpr size_t kHeader = 688;  // one disk header

// An image written to a fresh folder and opened by a fresh reader.
class OpenedImage {
 private:
  d88test::TempFolder folder_;  // declared first: it outlives the reader
  std::filesystem::path path_;

 public:
  explicit OpenedImage(const Bytes& bytes) : path_(folder_.path() / "image.d88") {
    d88test::WriteBytes(path_, bytes);
    opened = image.Open(path_.u8string().c_str());
  }
  const std::filesystem::path& path() const { return path_; }

  d88::D88Image image;
  bool opened = false;
};

Sector MakeSector(int c, int h, int r, int n, int sectorCount, Bytes data) {
  Sector s;
  s.c = static_cast<uint8_t>(c);
  s.h = static_cast<uint8_t>(h);
  s.r = static_cast<uint8_t>(r);
  s.n = static_cast<uint8_t>(n);
  s.sectorCount = static_cast<uint16_t>(sectorCount);
  s.data = std::move(data);
  return s;
}

// The content of sector R of track index t: different for every sector of a
// case, so a sector read from the wrong place or in the wrong order shows.
Bytes SectorData(int track, int record, size_t size) {
  return Pattern(size, static_cast<uint8_t>(track * 16 + record));
}

// A track as a formatter lays it out (C = t / 2, H = t % 2), each sector
// holding its own SectorData.
std::vector<Sector> MarkedTrack(int track, int count, int sizeCode, int firstRecord = 1) {
  std::vector<Sector> sectors = StandardTrack(track, count, sizeCode, {}, firstRecord);
  for (Sector& s : sectors) s.data = SectorData(track, s.r, s.data.size());
  return sectors;
}

// Track index 0 with sectors R 1, 2, 3 ... of 128 bytes whose headers carry
// the given sector counts.
std::vector<Sector> TrackWithCounts(const std::vector<int>& counts) {
  std::vector<Sector> sectors = MarkedTrack(0, static_cast<int>(counts.size()), 0);
  for (size_t i = 0; i < counts.size(); ++i) {
    sectors[i].sectorCount = static_cast<uint16_t>(counts[i]);
  }
  return sectors;
}

// The data of the sectors (track index, R) of a run, in order.
Bytes RunData(const std::vector<std::pair<int, int>>& sectors, int sizeCode) {
  Bytes all;
  for (const auto& [t, r] : sectors) {
    const Bytes data = SectorData(t, r, size_t{128} << sizeCode);
    all.insert(all.end(), data.begin(), data.end());
  }
  return all;
}

Bytes Prefix(const Bytes& bytes, size_t length) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
}

std::string DiskName(const d88::D88Image& image) { return image.GetDiskName(); }

// All 17 bytes of the name buffer: the name and NUL up to the end.
Bytes NameBuffer(const d88::D88Image& image) {
  const char* name = image.GetDiskName();
  return Bytes(name, name + 17);
}

Bytes NameBytes(const std::string& name) {
  Bytes bytes(name.begin(), name.end());
  bytes.resize(17, 0);
  return bytes;
}

Bytes Disk(const std::string& name) {
  return DiskBuilder().SetName(name).SetTrack(0, MarkedTrack(0, 2, 0)).Build();
}

// ---------------------------------------------------------------- disk scan

struct ScanCase {
  const char* name;
  Bytes file;
  int diskCount;
  std::vector<std::string> names;  // of each disk found, showing where it starts
};

std::vector<ScanCase> ScanCases() {
  const Bytes a = Disk("A");
  const Bytes b = DiskBuilder().SetName("B").SetTrack(1, MarkedTrack(1, 3, 1)).Build();
  std::vector<ScanCase> cases = {
      {"empty file: no disk", {}, 0, {}},
      {"file shorter than one header: no disk", Prefix(a, kHeader - 1), 0, {}},
      {"exactly one header: one disk", Prefix(a, kHeader), 1, {"A"}},
      {"one disk whose size is the file length", a, 1, {"A"}},
      {"two disks: the second starts where the first ends", Concat({a, b}), 2, {"A", "B"}},
      {"687 bytes after the last disk are ignored", Concat({a, Bytes(687, 'x')}), 1, {"A"}},
      {"688 bytes after the last disk are a disk, whatever they hold",
       Concat({a, Bytes(688, 'x')}),
       2,
       {"A", "xxxxxxxxxxxxxxxx"}},
  };

  // A disk smaller than its header is read, but the next would start inside
  // it: the scan ends after it, whatever follows (here a whole disk).
  const std::vector<std::pair<const char*, uint32_t>> smallSizes = {
      {"disk size 0: that disk, none after it", 0},
      {"disk size 4: that disk, none after it", 4},
      {"disk size 687: that disk, none after it", 687},
  };
  for (const auto& [name, size] : smallSizes) {
    cases.push_back({name,
                     Concat({a, DiskBuilder().SetName("B").OverrideDiskSize(size).Build(), a}),
                     2,
                     {"A", "B"}});
  }
  cases.push_back({"disk size 688: the next disk follows the header",
                   Concat({DiskBuilder().SetName("B").OverrideDiskSize(688).Build(), a}),
                   2,
                   {"B", "A"}});
  const std::vector<std::pair<const char*, int>> manyDisks = {
      {"64 disks", 64}, {"65 disks: every one", 65}, {"70 disks: every one", 70}};
  for (const auto& [name, count] : manyDisks) {
    ScanCase c{name, {}, count, {}};
    std::vector<Bytes> disks;
    for (int i = 0; i < count; ++i) {
      const std::string name = "D" + std::to_string(100 + i);
      disks.push_back(Disk(name));
      c.names.push_back(name);
    }
    c.file = Concat(disks);
    cases.push_back(c);
  }
  // Offsets are signed 32-bit: a size of 2^31 or more reads as negative,
  // below a header's size; a start beyond 2^31-1 ends the scan, with no
  // wrap-around and no signed overflow in the sum.
  cases.push_back({"disk size 0x80000000: negative, no disk after it",
                   Concat({DiskBuilder().SetName("A").OverrideDiskSize(0x80000000u).Build(), b}),
                   1,
                   {"A"}});
  cases.push_back({"disk size 0xFFFFFFFF: -1, no disk after it",
                   Concat({DiskBuilder().SetName("A").OverrideDiskSize(0xFFFFFFFFu).Build(), b}),
                   1,
                   {"A"}});
  cases.push_back({"a start above 2^31-1 ends the scan",
                   Concat({a, DiskBuilder().SetName("B").OverrideDiskSize(0x7FFFFFFFu).Build(), a}),
                   2,
                   {"A", "B"}});
  cases.push_back({"a start past the end of the file ends the scan",
                   Concat({DiskBuilder().SetName("A").OverrideDiskSize(0x10000).Build(), b}),
                   1,
                   {"A"}});
  return cases;
}

TEST(DiskScanTest, FindsTheDisksTheSizesLeadTo) {
  for (const ScanCase& c : ScanCases()) {
    SCOPED_TRACE(c.name);
    OpenedImage file(c.file);
    d88::D88Image& image = file.image;
    ASSERT_TRUE(file.opened);
    ASSERT_EQ(image.GetDiskCount(), c.diskCount);
    for (int i = 0; i < c.diskCount; ++i) {
      SCOPED_TRACE("disk " + std::to_string(i));
      ASSERT_TRUE(image.SelectDisk(i));
      EXPECT_EQ(DiskName(image), c.names[i]);
    }
    EXPECT_FALSE(image.SelectDisk(c.diskCount));
  }
}

TEST(DiskScanTest, OpenOfAMissingPathFails) {
  d88test::TempFolder folder;
  d88::D88Image image;
  EXPECT_FALSE(image.Open((folder.path() / "missing.d88").u8string().c_str()));
  EXPECT_EQ(image.GetDiskCount(), 0);
  EXPECT_FALSE(image.SelectDisk(0));
}

TEST(DiskScanTest, OpenOfAFolderFails) {
  d88test::TempFolder folder;
  d88::D88Image image;
  EXPECT_FALSE(image.Open(folder.path().u8string().c_str()));
  EXPECT_EQ(image.GetDiskCount(), 0);
  EXPECT_FALSE(image.SelectDisk(0));
}

// A failed Open leaves the reader closed, not holding a stream it let go.
TEST(DiskScanTest, FailedOpenAfterAnOpenLeavesTheReaderClosed) {
  OpenedImage file(Disk("A"));
  d88::D88Image& image = file.image;
  ASSERT_TRUE(file.opened);
  d88test::TempFolder folder;
  for (const std::filesystem::path& bad : {folder.path(), folder.path() / "missing.d88"}) {
    SCOPED_TRACE(bad.u8string());
    ASSERT_TRUE(image.Open(file.path().u8string().c_str()));
    EXPECT_FALSE(image.Open(bad.u8string().c_str()));
    EXPECT_FALSE(image.SelectDisk(0));
  }
  // And it opens again afterwards.
  ASSERT_TRUE(image.Open(file.path().u8string().c_str()));
  EXPECT_EQ(image.GetDiskCount(), 1);
  EXPECT_TRUE(image.SelectDisk(0));
}

TEST(DiskScanTest, OpenNullOnANewObject) {
  d88::D88Image image;
  EXPECT_TRUE(image.Open(nullptr));
  EXPECT_EQ(image.GetDiskCount(), 0);
  EXPECT_EQ(image.GetMediaType(), -1);
  EXPECT_EQ(DiskName(image), "");
  EXPECT_FALSE(image.SelectDisk(0));
}

// The first disk's header as no D88 writer makes it: the file is refused
// as a whole. A size field below a header's is not judged against, and the
// headers of later disks are read as they are.
TEST(DiskScanTest, AFirstHeaderNoD88WriterMakesIsRefused) {
  struct Case {
    const char* name;
    Bytes file;
    bool refused;
  };
  const auto with = [](uint32_t size, int track, uint32_t offset) {
    return DiskBuilder().OverrideDiskSize(size).OverrideTrackOffset(track, offset).Build();
  };
  const std::vector<Case> cases = {
      {"offset 1", with(4096, 0, 1), true},
      {"offset 687 in the last entry", with(4096, 163, 687), true},
      {"offset -1", with(4096, 5, 0xFFFFFFFFu), true},
      {"offset -2^31", with(4096, 5, 0x80000000u), true},
      {"offset one above the size field", with(4096, 7, 4097), true},
      {"size 688, offset 689", with(688, 7, 689), true},
      {"offset 688", with(4096, 7, 688), false},
      {"offset equal to the size field", with(4096, 7, 4096), false},
      {"size field 687: an offset above it is not judged", with(687, 7, 5000), false},
      {"size field 0: an offset above it is not judged", with(0, 7, 0x10000), false},
      {"size field negative: not judged", with(0x80000000u, 7, 0x10000), false},
      {"a later disk's header is not judged", Concat({Disk("A"), with(4096, 0, 1)}), false},
      {"687 bytes of anything: no disk, no judgement", Bytes(687, 0x01), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenedImage file(c.file);
    d88::D88Image& image = file.image;
    EXPECT_EQ(file.opened, !c.refused);
    EXPECT_EQ(image.GetOpenError(),
              c.refused ? d88::D88Image::OpenError::kNotD88 : d88::D88Image::OpenError::kNone);
    if (c.refused) {
      EXPECT_FALSE(image.HasDisk(0));
      EXPECT_EQ(image.GetDiskCount(), 0);
      EXPECT_FALSE(image.SelectDisk(0));
    }
  }
}

TEST(DiskScanTest, CloseOnANewObject) {
  d88::D88Image image;
  image.Close();
  EXPECT_EQ(image.GetDiskCount(), 0);
  EXPECT_EQ(image.GetMediaType(), -1);
  EXPECT_FALSE(image.SelectDisk(0));
}

// ---------------------------------------------------------------- selection

struct NameCase {
  const char* name;
  std::string field;  // the header's 16 name bytes
  std::string expected;
};

TEST(SelectDiskTest, NameIsTheBytesBeforeTheFirstNul) {
  const std::vector<NameCase> cases = {
      {"16 bytes without NUL: all 16, NUL-terminated", "ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP"},
      {"a field starting with NUL is an empty name", std::string("\0BCDEFGH", 8), ""},
      {"bytes after the first NUL never appear", std::string("AB\0CDEFGHIJKLMN", 15), "AB"},
      // "ディスク" (disk) in code page 932, copied unconverted.
      {"code page 932 bytes pass unchanged", "\x83\x66\x83\x42\x83\x58\x83N",
       "\x83\x66\x83\x42\x83\x58\x83N"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Disk 0 has a long name first, so that a shorter one must not keep its tail.
    OpenedImage file(Concat({Disk("0123456789ABCDEF"), Disk(c.field)}));
    d88::D88Image& image = file.image;
    ASSERT_EQ(image.GetDiskCount(), 2);
    ASSERT_TRUE(image.SelectDisk(0));
    ASSERT_TRUE(image.SelectDisk(1));
    EXPECT_EQ(NameBuffer(image), NameBytes(c.expected));
  }
}

TEST(SelectDiskTest, MediaTypeIsAnUnsignedByte) {
  const std::vector<std::pair<uint8_t, int>> cases = {
      {0x00, 0}, {0x20, 0x20}, {0x80, 128}, {0xFF, 255}};
  for (const auto& [byte, expected] : cases) {
    SCOPED_TRACE(expected);
    OpenedImage file(DiskBuilder().SetMediaType(byte).Build());
    ASSERT_TRUE(file.image.SelectDisk(0));
    EXPECT_EQ(file.image.GetMediaType(), expected);
  }
}

TEST(SelectDiskTest, RefusedIndexClearsTheSelection) {
  const std::vector<std::pair<const char*, int>> indexes = {
      {"-1", -1}, {"the disk count", 2}, {"above the count", 3}, {"INT_MIN", INT_MIN}, {"64", 64}};
  OpenedImage file(Concat(
      {DiskBuilder().SetName("FIRST").SetMediaType(0x10).SetTrack(0, MarkedTrack(0, 2, 0)).Build(),
       Disk("SECOND")}));
  d88::D88Image& image = file.image;
  ASSERT_EQ(image.GetDiskCount(), 2);
  for (const auto& [name, index] : indexes) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(image.SelectDisk(0));
    ASSERT_EQ(DiskName(image), "FIRST");
    EXPECT_FALSE(image.SelectDisk(index));
    EXPECT_EQ(DiskName(image), "");
    EXPECT_EQ(image.GetMediaType(), -1);
    // No disk is selected: the track that was readable before is not.
    Bytes dest(256, kFill);
    EXPECT_EQ(image.ReadSector({0, 0, 0, 1, 0}, dest.data(), 128), 0);
    EXPECT_EQ(image.ReadSectors({0, 0, 0, 1, 0}, dest.data(), 128), 0);
    EXPECT_EQ(image.GetSectorIds(0, dest.data(), 64), 0);
    EXPECT_EQ(dest, Bytes(256, kFill));
  }
}

TEST(SelectDiskTest, NoReadBeforeTheFirstSelection) {
  OpenedImage file(Disk("A"));
  Bytes dest(128, kFill);
  EXPECT_EQ(file.image.ReadSector({0, 0, 0, 1, 0}, dest.data(), 128), 0);
  EXPECT_EQ(file.image.GetSectorIds(0, dest.data(), 64), 0);
  EXPECT_EQ(dest, Bytes(128, kFill));
}

TEST(SelectDiskTest, AfterClosingNothingChanges) {
  OpenedImage file(
      DiskBuilder().SetName("KEEP").SetMediaType(0x20).SetTrack(0, MarkedTrack(0, 1, 0)).Build());
  d88::D88Image& image = file.image;
  ASSERT_TRUE(image.SelectDisk(0));
  ASSERT_TRUE(image.Open(nullptr));
  EXPECT_EQ(image.GetDiskCount(), 0);
  EXPECT_EQ(image.GetMediaType(), -1);  // closing resets the media type
  EXPECT_EQ(DiskName(image), "KEEP");   // but not the name
  EXPECT_FALSE(image.SelectDisk(0));
  EXPECT_EQ(image.GetMediaType(), -1);
  EXPECT_EQ(DiskName(image), "KEEP");
  Bytes dest(128, kFill);
  EXPECT_EQ(image.ReadSector({0, 0, 0, 1, 0}, dest.data(), 128), 0);
  EXPECT_EQ(image.GetSectorIds(0, dest.data(), 64), 0);
  EXPECT_EQ(dest, Bytes(128, kFill));
}

// ---------------------------------------------------------------- track lookup

// The sector every lookup case looks for: C 1, H 1, R 1, N 0 with 32 bytes.
Sector Probe() { return MakeSector(1, 1, 1, 0, 1, Pattern(32, 0x51)); }

struct LookupCase {
  const char* name;
  Bytes file;
  int disk;
  int track;
  bool found;
  int32_t delivered = 32;  // of the probe's 32 data bytes, when found
};

std::vector<LookupCase> LookupCases() {
  const Bytes first = Disk("FIRST");
  const Bytes probeTrack = d88test::TrackBytes({Probe()});
  // A disk whose track 3 table entry is offset, with no tracks of its own.
  auto bare = [](uint32_t offset) {
    return DiskBuilder().SetName("BARE").OverrideTrackOffset(3, offset).Build();
  };
  // A disk name that reads as the probe's header (count 1, 32 data bytes):
  // a lookup that took offset 0 as a track would find the probe in it.
  const std::string decoy(
      "\x01\x01\x01\x00\x01\x00"
      "decoy...\x20\x00",
      16);
  // Disk 1 pointing back at track 3 of disk 0: a negative offset.
  const Bytes probeDisk = DiskBuilder().SetTrack(3, {Probe()}).Build();
  const uint32_t back = static_cast<uint32_t>(kHeader) - static_cast<uint32_t>(probeDisk.size());

  return {
      {"a present track is read", DiskBuilder().SetTrack(3, {Probe()}).Build(), 0, 3, true},
      {"in the second disk, from that disk's start",
       Concat({first, DiskBuilder().SetTrack(3, {Probe()}).Build()}), 1, 3, true},
      {"track index -1", DiskBuilder().SetTrack(3, {Probe()}).Build(), 0, -1, false},
      {"track index 164", DiskBuilder().SetTrack(3, {Probe()}).Build(), 0, 164, false},
      {"offset 0: the track is absent",
       DiskBuilder().SetName(decoy).SetTrack(3, {Probe()}).OverrideTrackOffset(3, 0).Build(), 0, 3,
       false},
      // A disk reads only its own bytes: not the next disk's, nor an
      // earlier disk's, nor its own header as a track.
      {"offset equal to the disk size: a track of no bytes, the next disk's unread",
       Concat({first, bare(kHeader), probeTrack}), 1, 3, false},
      {"a track running past the disk size is cut at the disk's end",
       Concat({DiskBuilder()
                   .SetTrack(3, {Probe()})
                   .OverrideDiskSize(static_cast<uint32_t>(kHeader + 16 + 10))
                   .Build(),
               first}),
       0, 3, true, 10},
      {"offset 1, inside the disk's own header: no track",
       Concat({first,
               DiskBuilder().SetName("X" + decoy.substr(0, 15)).OverrideTrackOffset(3, 1).Build()}),
       1, 3, false},
      {"offset 687, the header's last byte: no track",
       Concat({first, bare(kHeader - 1), probeTrack}), 1, 3, false},
      {"a header pointing back at an earlier disk's track: no track",
       Concat({probeDisk, DiskBuilder().OverrideTrackOffset(3, back).Build()}), 1, 3, false},
      {"offset one above the disk size fails",
       Concat({first, bare(kHeader + 1), Bytes(1, 0), probeTrack}), 1, 3, false},
      {"offset equal to the disk size at the end of the file", Concat({first, bare(kHeader)}), 1, 3,
       false},
      {"track position past the end of the file",
       DiskBuilder().OverrideDiskSize(0x100000).OverrideTrackOffset(3, 0x80000).Build(), 0, 3,
       false},
      {"track offset 0x80000000 (negative as stored)",
       Concat({first,
               DiskBuilder().SetTrack(3, {Probe()}).OverrideTrackOffset(3, 0x80000000u).Build()}),
       1, 3, false},
  };
}

TEST(TrackLookupTest, OnlyTracksInsideTheDiskAreRead) {
  for (const LookupCase& c : LookupCases()) {
    SCOPED_TRACE(c.name);
    OpenedImage file(c.file);
    d88::D88Image& image = file.image;
    ASSERT_TRUE(image.SelectDisk(c.disk));
    Bytes dest(64, kFill);
    const int32_t got = image.ReadSector({c.track, 1, 1, 1, 0}, dest.data(), 64);
    Bytes expected(64, kFill);
    if (c.found) {
      const Bytes data = Pattern(32, 0x51);
      std::copy(data.begin(), data.begin() + c.delivered, expected.begin());
    }
    EXPECT_EQ(got, c.found ? c.delivered : 0);
    EXPECT_EQ(dest, expected);

    Bytes ids(16, kFill);
    Bytes expectedIds = c.found ? Bytes{1, 1, 1, 0} : Bytes{};
    expectedIds.resize(ids.size(), kFill);
    EXPECT_EQ(image.GetSectorIds(c.track, ids.data(), 12), c.found ? 4 : 0);
    EXPECT_EQ(ids, expectedIds);
  }
}

// ---------------------------------------------------------------- sector search

struct SearchCase {
  const char* name;
  std::vector<Sector> track;  // track index 0
  int c, h, r, n;
  int32_t capacity;
  Bytes delivered;  // the bytes placed at the start of the destination
};

std::vector<SearchCase> SearchCases() {
  const Bytes d1 = SectorData(0, 1, 128), d2 = SectorData(0, 2, 128), d3 = SectorData(0, 3, 128);
  const Bytes ff = Pattern(16, 0xF0), zero = Pattern(16, 0x0F);
  auto plusOne = [](std::vector<Sector> track, Sector extra) {
    track.push_back(std::move(extra));
    return track;
  };
  const std::vector<Sector> ffTrack = {MakeSector(255, 255, 255, 255, 1, ff)};
  const std::vector<Sector> zeroTrack = {MakeSector(0, 0, 0, 0, 1, zero)};
  return {
      {"a sector in the middle of the track", MarkedTrack(0, 3, 0), 0, 0, 2, 0, 128, d2},
      {"the last sector that the counts allow", MarkedTrack(0, 3, 0), 0, 0, 3, 0, 128, d3},
      {"count 0 on the first header ends the search before its ID is compared",
       TrackWithCounts({0}),
       0,
       0,
       1,
       0,
       128,
       {}},
      {"count 0 on a later header ends the search",
       TrackWithCounts({3, 0, 3}),
       0,
       0,
       3,
       0,
       128,
       {}},
      {"m headers, none matching: the sector after them is not read",
       plusOne(MarkedTrack(0, 3, 0), MakeSector(0, 0, 9, 0, 3, d1)),
       0,
       0,
       9,
       0,
       128,
       {}},
      {"each header's own count: one equal to its position ends the track",
       TrackWithCounts({5, 2, 5}),
       0,
       0,
       3,
       0,
       128,
       {}},
      {"a count below the header's position does not end the search", TrackWithCounts({5, 1, 5}), 0,
       0, 3, 0, 128, d3},
      {"two sectors with one ID: the first in file order",
       {MakeSector(0, 0, 1, 0, 2, d1), MakeSector(0, 0, 1, 0, 2, d2)},
       0,
       0,
       1,
       0,
       128,
       d1},
      {"C and H come from the header, not from the track index",
       {MakeSector(5, 1, 1, 0, 1, d1)},
       5,
       1,
       1,
       0,
       128,
       d1},
      {"N takes part in the comparison", MarkedTrack(0, 3, 0), 0, 0, 2, 1, 256, {}},
      {"H takes part in the comparison", MarkedTrack(0, 3, 0), 0, 1, 2, 0, 128, {}},
      {"wanted 255 matches a byte 0xFF", ffTrack, 255, 255, 255, 255, 16, ff},
      {"wanted C -1 matches no byte 0xFF", ffTrack, -1, 255, 255, 255, 16, {}},
      {"wanted H -1 matches no byte 0xFF", ffTrack, 255, -1, 255, 255, 16, {}},
      {"wanted R -1 matches no byte 0xFF", ffTrack, 255, 255, -1, 255, 16, {}},
      {"wanted N -1 matches no byte 0xFF", ffTrack, 255, 255, 255, -1, 16, {}},
      {"wanted C 256 matches no byte 0", zeroTrack, 256, 0, 0, 0, 16, {}},
      {"wanted H 256 matches no byte 0", zeroTrack, 0, 256, 0, 0, 16, {}},
      {"wanted R 256 matches no byte 0", zeroTrack, 0, 0, 256, 0, 16, {}},
      {"wanted N 256 matches no byte 0", zeroTrack, 0, 0, 0, 256, 16, {}},
      {"data longer than the capacity: exactly capacity bytes", MarkedTrack(0, 3, 0), 0, 0, 2, 0,
       100, Prefix(d2, 100)},
      {"dataLength, not N, says how much there is",
       {MakeSector(0, 0, 1, 1, 1, Prefix(d1, 100))},
       0,
       0,
       1,
       1,
       256,
       Prefix(d1, 100)},
      {"the search skips by dataLength, not by N",
       {MakeSector(0, 0, 1, 3, 2, Prefix(d1, 10)), MakeSector(0, 0, 2, 0, 2, d2)},
       0,
       0,
       2,
       0,
       128,
       d2},
      {"dataLength 0 delivers nothing", {MakeSector(0, 0, 1, 0, 1, {})}, 0, 0, 1, 0, 128, {}},
      {"capacity 0 delivers nothing", MarkedTrack(0, 3, 0), 0, 0, 1, 0, 0, {}},
  };
}

TEST(SectorSearchTest, FindsTheFirstMatchWithinTheCounts) {
  for (const SearchCase& c : SearchCases()) {
    SCOPED_TRACE(c.name);
    OpenedImage file(DiskBuilder().SetTrack(0, c.track).Build());
    d88::D88Image& image = file.image;
    ASSERT_TRUE(image.SelectDisk(0));
    Bytes dest(static_cast<size_t>(c.capacity) + 64, kFill);
    EXPECT_EQ(image.ReadSector({0, c.c, c.h, c.r, c.n}, dest.data(), c.capacity),
              static_cast<int32_t>(c.delivered.size()));
    Bytes expected = c.delivered;
    expected.resize(dest.size(), kFill);
    EXPECT_EQ(dest, expected);
  }
}

// Searches one after another on one track: each finds the first sector in
// file order with its ID, whatever the search before it found, also where
// the sector right after that one has the wanted ID too.
TEST(SectorSearchTest, EachSearchFindsTheFirstWhateverWasFoundBefore) {
  const Bytes a = Pattern(128, 0xA0), b = Pattern(128, 0xB0);
  const auto d = [](int r) { return SectorData(0, r, 128); };
  const auto copyOf = [](int r, const Bytes& data) { return MakeSector(0, 0, r, 0, 1, data); };
  const auto with = [](std::vector<Sector> track, std::vector<Sector> extra, bool atEnd) {
    track.insert(atEnd ? track.end() : track.begin(), extra.begin(), extra.end());
    for (Sector& s : track) s.sectorCount = static_cast<uint16_t>(track.size());
    return track;
  };
  struct Case {
    const char* name;
    std::vector<Sector> track;                 // track index 0
    std::vector<std::pair<int, Bytes>> reads;  // R asked for, the data it gives
  };
  const std::vector<Case> cases = {
      {"an ID twice in a row, asked for again",
       with({copyOf(1, b), MakeSector(0, 0, 2, 0, 1, d(2))}, {copyOf(1, a)}, false),
       {{1, a}, {1, a}, {2, d(2)}}},
      {"an ID twice, the later copy right after the sector found before",
       with(MarkedTrack(0, 2, 0), {copyOf(2, a)}, false),
       {{1, d(1)}, {2, a}}},
      {"a copy of the first sector after the last",
       with(MarkedTrack(0, 2, 0), {copyOf(1, a)}, true),
       {{2, d(2)}, {1, d(1)}}},
      {"sectors not in R order",
       {MakeSector(0, 0, 3, 0, 3, d(3)), MakeSector(0, 0, 1, 0, 3, d(1)),
        MakeSector(0, 0, 2, 0, 3, d(2))},
       {{1, d(1)}, {2, d(2)}, {3, d(3)}, {1, d(1)}}},
      {"a track too long to look through sector by sector, read in order and again",
       MarkedTrack(0, 70, 0),
       {{69, d(69)}, {70, d(70)}, {1, d(1)}, {2, d(2)}}},
      {"on a long track, a copy of the first sector after the last",
       with(MarkedTrack(0, 70, 0), {copyOf(1, a)}, true),
       {{70, d(70)}, {1, d(1)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenedImage file(DiskBuilder().SetTrack(0, c.track).Build());
    d88::D88Image& image = file.image;
    ASSERT_TRUE(image.SelectDisk(0));
    for (const auto& [r, data] : c.reads) {
      SCOPED_TRACE("R " + std::to_string(r));
      Bytes dest(128, kFill);
      EXPECT_EQ(image.ReadSector({0, 0, 0, r, 0}, dest.data(), 128), 128);
      EXPECT_EQ(dest, data);
    }
  }
}

// ---------------------------------------------------------------- runs

struct RunCase {
  const char* name;
  std::vector<std::pair<int, std::vector<Sector>>> tracks;
  int firstSector, lastSector;
  int track, c, h, r, n;
  int32_t length;
  int32_t result;  // the bytes before the first piece not filled
  d88::RunRead run;
  Bytes written;  // the destination from its start; the rest keeps its fill
};

std::vector<Sector> WithShortData(std::vector<Sector> track, size_t index, size_t length) {
  track[index].data.resize(length);
  return track;
}

std::vector<Sector> Without(std::vector<Sector> track, size_t index) {
  track.erase(track.begin() + static_cast<std::ptrdiff_t>(index));
  return track;
}

std::vector<Sector> WithCylinderHead(std::vector<Sector> track, int c, int h) {
  for (Sector& s : track) {
    s.c = static_cast<uint8_t>(c);
    s.h = static_cast<uint8_t>(h);
  }
  return track;
}

Bytes Fill(size_t size) { return Bytes(size, kFill); }

// A copy of sector R record, with data kCopy, in front of a track's sectors.
const Bytes kCopy = Pattern(128, 0x70);
std::vector<Sector> TrackWithCopyFirst(std::vector<Sector> track, int record) {
  Sector copy = track[static_cast<size_t>(record - 1)];
  copy.data = kCopy;
  track.insert(track.begin(), copy);
  for (Sector& s : track) s.sectorCount = static_cast<uint16_t>(track.size());
  return track;
}

std::vector<RunCase> RunCases() {
  return {
      {"a run within one track",
       {{0, MarkedTrack(0, 3, 0)}},
       1,
       5,
       0,
       0,
       0,
       1,
       0,
       384,
       384,
       {384, 128, true},
       RunData({{0, 1}, {0, 2}, {0, 3}}, 0)},
      {"a length that is not a multiple of the sector size: the last piece is shorter",
       {{0, MarkedTrack(0, 3, 0)}},
       1,
       5,
       0,
       0,
       0,
       1,
       0,
       300,
       300,
       {300, 128, true},
       Prefix(RunData({{0, 1}, {0, 2}, {0, 3}}, 0), 300)},
      {"never more than length, even inside one sector",
       {{0, MarkedTrack(0, 3, 0)}},
       1,
       5,
       0,
       0,
       0,
       1,
       0,
       1,
       1,
       {1, 1, true},
       Prefix(RunData({{0, 1}}, 0), 1)},
      {"a short sector in the middle: its bytes, a gap, and the sectors after it",
       {{0, WithShortData(MarkedTrack(0, 3, 0), 1, 100)}},
       1,
       5,
       0,
       0,
       0,
       1,
       0,
       384,
       128,
       {356, 128, false},
       Concat({RunData({{0, 1}}, 0), Prefix(SectorData(0, 2, 128), 100), Fill(28),
               RunData({{0, 3}}, 0)})},
      {"a missing sector in the middle: a gap, and the sectors after it",
       {{0, Without(MarkedTrack(0, 4, 0), 1)}},
       1,
       5,
       0,
       0,
       0,
       1,
       0,
       512,
       128,
       {384, 128, false},
       Concat({RunData({{0, 1}}, 0), Fill(128), RunData({{0, 3}, {0, 4}}, 0)})},
      {"a short first sector: result 0, what it holds and the later sectors delivered",
       {{0, WithShortData(MarkedTrack(0, 3, 0), 0, 50)}},
       1,
       5,
       0,
       0,
       0,
       1,
       0,
       384,
       0,
       {306, 50, false},
       Concat({Prefix(SectorData(0, 1, 128), 50), Fill(78), RunData({{0, 2}, {0, 3}}, 0)})},
      {"a missing first sector with later ones present",
       {{0, Without(MarkedTrack(0, 3, 0), 0)}},
       1,
       5,
       0,
       0,
       0,
       1,
       0,
       384,
       0,
       {256, 0, false},
       Concat({Fill(128), RunData({{0, 2}, {0, 3}}, 0)})},
      {"a missing last sector of a track: the run goes on with the next track",
       {{0, Without(MarkedTrack(0, 3, 0), 2)}, {1, MarkedTrack(1, 3, 0)}},
       1,
       3,
       0,
       0,
       0,
       1,
       0,
       640,
       256,
       {512, 128, false},
       Concat({RunData({{0, 1}, {0, 2}}, 0), Fill(128), RunData({{1, 1}, {1, 2}}, 0)})},
      {"every sector missing",
       {{0, MarkedTrack(0, 3, 0, 4)}},
       1,
       3,
       0,
       0,
       0,
       1,
       0,
       384,
       0,
       {0, 0, false},
       {}},
      {"a short last piece is whole when the sector holds that many bytes",
       {{0, WithShortData(MarkedTrack(0, 3, 0), 2, 44)}},
       1,
       5,
       0,
       0,
       0,
       1,
       0,
       300,
       300,
       {300, 128, true},
       Prefix(RunData({{0, 1}, {0, 2}, {0, 3}}, 0), 300)},
      {"a missing sector at the end of the run",
       {{0, MarkedTrack(0, 2, 0)}},
       1,
       5,
       0,
       0,
       0,
       1,
       0,
       384,
       256,
       {256, 128, false},
       RunData({{0, 1}, {0, 2}}, 0)},
      {"after the last sector: record 1 of the next track index, H 1 -> H 0 and C + 1",
       {{1, MarkedTrack(1, 5, 0)}, {2, MarkedTrack(2, 5, 0)}},
       1,
       5,
       1,
       0,
       1,
       4,
       0,
       512,
       512,
       {512, 128, true},
       RunData({{1, 4}, {1, 5}, {2, 1}, {2, 2}}, 0)},
      {"range 1 to 16: 32 sectors from track 4 C2 H0 cover track 5 C2 H1",
       {{4, MarkedTrack(4, 16, 1)}, {5, MarkedTrack(5, 16, 1)}, {6, MarkedTrack(6, 16, 1)}},
       1,
       16,
       4,
       2,
       0,
       1,
       1,
       32 * 256,
       32 * 256,
       {32 * 256, 256, true},
       [] {
         std::vector<std::pair<int, int>> sectors;
         for (int t = 4; t <= 5; ++t) {
           for (int r = 1; r <= 16; ++r) sectors.push_back({t, r});
         }
         return RunData(sectors, 1);
       }()},
      {"the next track starts at the range's first R",
       {{0, MarkedTrack(0, 3, 0, 3)}, {1, MarkedTrack(1, 3, 0, 3)}},
       3,
       5,
       0,
       0,
       0,
       4,
       0,
       512,
       512,
       {512, 128, true},
       RunData({{0, 4}, {0, 5}, {1, 3}, {1, 4}}, 0)},
      {"the track index steps by itself, not from C and H",
       {{10, WithCylinderHead(MarkedTrack(10, 2, 0), 0, 1)},
        {11, WithCylinderHead(MarkedTrack(11, 2, 0), 1, 0)}},
       1,
       2,
       10,
       0,
       1,
       1,
       0,
       512,
       512,
       {512, 128, true},
       RunData({{10, 1}, {10, 2}, {11, 1}, {11, 2}}, 0)},
      {"C steps past 255 to a value no header holds",
       {{10, WithCylinderHead(MarkedTrack(10, 2, 0), 255, 1)},
        {11, WithCylinderHead(MarkedTrack(11, 2, 0), 0, 0)}},
       1,
       2,
       10,
       255,
       1,
       1,
       0,
       512,
       256,
       {256, 128, false},
       RunData({{10, 1}, {10, 2}}, 0)},
      {"a run that steps to track index 164 ends there",
       {{163, MarkedTrack(163, 2, 0)}},
       1,
       2,
       163,
       81,
       1,
       1,
       0,
       512,
       256,
       {256, 128, false},
       RunData({{163, 1}, {163, 2}}, 0)},
      {"a first R above the last sector never changes track",
       {{0, MarkedTrack(0, 3, 0, 6)}, {1, MarkedTrack(1, 5, 0)}},
       1,
       5,
       0,
       0,
       0,
       6,
       0,
       640,
       384,
       {384, 128, false},
       RunData({{0, 6}, {0, 7}, {0, 8}}, 0)},
      // Found right after the sector before it, the later copy would be
      // quicker to take; the first one on the track is the one read.
      {"an ID twice on a track: the run reads the first, wherever the sector before it is",
       {{0, TrackWithCopyFirst(MarkedTrack(0, 3, 0), 2)}},
       1,
       5,
       0,
       0,
       0,
       1,
       0,
       384,
       384,
       {384, 128, true},
       Concat({SectorData(0, 1, 128), kCopy, SectorData(0, 3, 128)})},
      {"an ID twice on a track too long to look through sector by sector",
       {{0, TrackWithCopyFirst(MarkedTrack(0, 70, 0), 2)}},
       1,
       70,
       0,
       0,
       0,
       1,
       0,
       384,
       384,
       {384, 128, true},
       Concat({SectorData(0, 1, 128), kCopy, SectorData(0, 3, 128)})},
      {"R steps past 255 when the range's last R is 256: the next track from its first R",
       {{0, MarkedTrack(0, 1, 0, 255)}, {1, MarkedTrack(1, 2, 0, 1)}},
       1,
       256,
       0,
       0,
       0,
       255,
       0,
       512,
       128,
       {384, 128, false},
       Concat({RunData({{0, 255}}, 0), Fill(128), RunData({{1, 1}, {1, 2}}, 0)})},
  };
}

TEST(RunTest, StepsThroughSectorsAndTracks) {
  for (const RunCase& c : RunCases()) {
    SCOPED_TRACE(c.name);
    DiskBuilder disk;
    for (const auto& [t, sectors] : c.tracks) disk.SetTrack(t, sectors);
    OpenedImage file(disk.Build());
    d88::D88Image& image = file.image;
    ASSERT_TRUE(image.SelectDisk(0));
    image.SetSectorRange(c.firstSector, c.lastSector);
    Bytes expected = c.written;
    expected.resize(static_cast<size_t>(c.length) + 64, kFill);

    Bytes dest(expected.size(), kFill);
    d88::RunRead run;
    EXPECT_EQ(image.ReadSectors({c.track, c.c, c.h, c.r, c.n}, dest.data(), c.length, &run),
              c.result);
    EXPECT_EQ(run.delivered, c.run.delivered);
    EXPECT_EQ(run.firstSector, c.run.firstSector);
    EXPECT_EQ(run.complete, c.run.complete);
    EXPECT_EQ(dest, expected);

    // Without the report the run reads the same.
    Bytes again(expected.size(), kFill);
    EXPECT_EQ(image.ReadSectors({c.track, c.c, c.h, c.r, c.n}, again.data(), c.length), c.result);
    EXPECT_EQ(again, expected);
  }
}

TEST(RunTest, NothingToReadGivesZero) {
  struct Case {
    const char* name;
    int n;
    int32_t length;
    bool complete;  // nothing asked for is all delivered
  };
  const std::vector<Case> cases = {
      {"length 0", 0, 0, true},         {"negative length", 0, -128, true},
      {"size code -1", -1, 256, false}, {"size code 24", 24, 256, false},
      {"size code 32", 32, 256, false},
  };
  OpenedImage file(DiskBuilder().SetTrack(0, MarkedTrack(0, 2, 0)).Build());
  ASSERT_TRUE(file.image.SelectDisk(0));
  d88::D88Image closed;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes dest(256, kFill);
    for (d88::D88Image* image : {&file.image, &closed}) {
      d88::RunRead run{-1, -1, !c.complete};
      EXPECT_EQ(image->ReadSectors({0, 0, 0, 1, c.n}, dest.data(), c.length, &run), 0);
      EXPECT_EQ(run.delivered, 0);
      EXPECT_EQ(run.firstSector, 0);
      EXPECT_EQ(run.complete, c.complete);
    }
    EXPECT_EQ(dest, Bytes(256, kFill));
  }
  // No file and no destination: a length of 0 or less touches neither.
  EXPECT_EQ(closed.ReadSectors({0, 0, 0, 1, 0}, nullptr, 0), 0);
  EXPECT_EQ(closed.ReadSectors({0, 0, 0, 1, 0}, nullptr, -1), 0);
}

// Every sector a read looks for is traced, in order, with what it gave: a
// full one, a short one, a missing one, the step to the next track, the last
// piece cut to what is left, and a single ReadSector. Without a trace the
// reads are the same.
struct TraceEntry {
  int32_t track, r, wanted, got;
  bool operator==(const TraceEntry& o) const {
    return track == o.track && r == o.r && wanted == o.wanted && got == o.got;
  }
};

class RecordingTrace : public d88::SectorTrace {
 public:
  void Sought(int32_t track, int32_t r, int32_t wanted, int32_t got) override {
    entries.push_back({track, r, wanted, got});
  }
  std::vector<TraceEntry> entries;
};

TEST(RunTest, TraceTellsEverySectorSought) {
  std::vector<Sector> first = MarkedTrack(0, 3, 0);
  first[1].data.resize(100);  // R 2 is short
  first.pop_back();           // R 3 is missing
  OpenedImage file(DiskBuilder().SetTrack(0, first).SetTrack(1, MarkedTrack(1, 3, 0)).Build());
  d88::D88Image& image = file.image;
  ASSERT_TRUE(image.SelectDisk(0));
  image.SetSectorRange(1, 3);
  RecordingTrace trace;
  image.SetTrace(&trace);
  Bytes dest(5 * 128, kFill);
  image.ReadSectors({0, 0, 0, 1, 0}, dest.data(), 4 * 128 + 50);
  image.ReadSector({1, 0, 1, 3, 0}, dest.data(), 64);
  const std::vector<TraceEntry> expected = {{0, 1, 128, 128}, {0, 2, 128, 100}, {0, 3, 128, 0},
                                            {1, 1, 128, 128}, {1, 2, 50, 50},   {1, 3, 64, 64}};
  EXPECT_EQ(trace.entries, expected);

  image.SetTrace(nullptr);
  Bytes again(5 * 128, kFill);
  image.ReadSectors({0, 0, 0, 1, 0}, again.data(), 4 * 128 + 50);
  EXPECT_EQ(trace.entries.size(), expected.size());
}

// The range of a new reader is 1 to 16, and neither Open nor SelectDisk
// changes a range that was set.
TEST(RunTest, SectorRangeDefaultsTo1To16AndSurvivesOpenAndSelect) {
  OpenedImage file(
      DiskBuilder().SetTrack(0, MarkedTrack(0, 16, 0)).SetTrack(1, MarkedTrack(1, 16, 0)).Build());
  d88::D88Image& image = file.image;
  ASSERT_TRUE(image.SelectDisk(0));
  Bytes dest(17 * 128, kFill);
  EXPECT_EQ(image.ReadSectors({0, 0, 0, 16, 0}, dest.data(), 256), 256);
  EXPECT_EQ(Prefix(dest, 256), RunData({{0, 16}, {1, 1}}, 0));

  image.SetSectorRange(1, 2);
  ASSERT_TRUE(image.Open(nullptr));
  ASSERT_TRUE(image.Open(file.path().u8string().c_str()));
  ASSERT_TRUE(image.SelectDisk(0));
  EXPECT_EQ(image.ReadSectors({0, 0, 0, 2, 0}, dest.data(), 256), 256);
  EXPECT_EQ(Prefix(dest, 256), RunData({{0, 2}, {1, 1}}, 0));
}

// ---------------------------------------------------------------- ID listing

struct IdsCase {
  const char* name;
  std::vector<Sector> track;  // track index 0
  int32_t capacity;
  Bytes ids;
};

TEST(SectorIdsTest, ListsHeadersUpToTheCountOrTheCapacity) {
  const std::vector<IdsCase> cases = {
      {"a whole track in file order",
       MarkedTrack(0, 3, 0),
       64,
       {0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0}},
      {"capacity 0 writes nothing", MarkedTrack(0, 3, 0), 0, {}},
      {"negative capacity writes nothing", MarkedTrack(0, 3, 0), -4, {}},
      {"capacity 4k lists at most k", MarkedTrack(0, 3, 0), 8, {0, 0, 1, 0, 0, 0, 2, 0}},
      {"stops at the header whose count equals its position",
       TrackWithCounts({5, 2, 5}),
       64,
       {0, 0, 1, 0, 0, 0, 2, 0}},
      // As a search: a header with count 0 ends the track before it.
      {"a first header with count 0 lists nothing", TrackWithCounts({0, 3, 3, 3}), 64, {}},
      {"a count of 0 ends the listing before its header",
       TrackWithCounts({3, 0, 3}),
       64,
       {0, 0, 1, 0}},
      {"counts never met: the capacity ends the listing",
       TrackWithCounts({9, 9, 9}),
       8,
       {0, 0, 1, 0, 0, 0, 2, 0}},
      {"counts never met: the end of the disk ends the listing",
       TrackWithCounts({9, 9, 9}),
       64,
       {0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0}},
      {"any IDs, each header found by the dataLength before it",
       {MakeSector(0, 0, 3, 1, 3, Pattern(10, 2)), MakeSector(7, 1, 255, 2, 3, {}),
        MakeSector(2, 0, 2, 0, 3, Pattern(300, 3))},
       64,
       {0, 0, 3, 1, 7, 1, 255, 2, 2, 0, 2, 0}},
  };
  for (const IdsCase& c : cases) {
    SCOPED_TRACE(c.name);
    OpenedImage file(DiskBuilder().SetTrack(0, c.track).Build());
    d88::D88Image& image = file.image;
    ASSERT_TRUE(image.SelectDisk(0));
    Bytes dest(static_cast<size_t>(std::max(c.capacity, 0)) + 8, kFill);
    EXPECT_EQ(image.GetSectorIds(0, dest.data(), c.capacity), static_cast<int32_t>(c.ids.size()));
    Bytes expected = c.ids;
    expected.resize(dest.size(), kFill);
    EXPECT_EQ(dest, expected);
  }
}

TEST(SectorIdsTest, NeverWritesPastACapacityThatIsNotAMultipleOf4) {
  OpenedImage file(DiskBuilder().SetTrack(0, MarkedTrack(0, 5, 0)).Build());
  d88::D88Image& image = file.image;
  ASSERT_TRUE(image.SelectDisk(0));
  for (int32_t capacity : {1, 3, 10}) {
    SCOPED_TRACE(capacity);
    Bytes dest(32, kFill);
    const int32_t got = image.GetSectorIds(0, dest.data(), capacity);
    EXPECT_LE(got, capacity);
    EXPECT_EQ(got % 4, 0);
    EXPECT_EQ(Bytes(dest.begin() + capacity, dest.end()),
              Bytes(32 - static_cast<size_t>(capacity), kFill));
    const Bytes ids = {0, 0, 1, 0, 0, 0, 2, 0};
    EXPECT_EQ(Prefix(dest, static_cast<size_t>(got)), Prefix(ids, static_cast<size_t>(got)));
  }
}

// ---------------------------------------------------------------- bounded search

// Track index 0: filler headers that never end the search (counts 2, 1, 1
// ...), with sectors placed at given positions, counted from 1.
std::vector<Sector> LongTrack(int headers, const std::map<int, Sector>& placedAt) {
  std::vector<Sector> track;
  for (int position = 1; position <= headers; ++position) {
    const auto it = placedAt.find(position);
    Sector s = it != placedAt.end() ? it->second : MakeSector(0xFF, 0xFF, 0xFF, 0xFF, 1, {});
    s.sectorCount = position == 1 ? 2 : 1;
    track.push_back(s);
  }
  return track;
}

TEST(BoundedSearchTest, AtMostTheHeaderLimitIsSearched) {
  const int limit = d88::kMaxTrackHeaders;
  struct Case {
    const char* name;
    std::map<int, Sector> placedAt;
    int r;
    Bytes delivered;
  };
  const Bytes d1 = SectorData(0, 1, 128), d2 = SectorData(0, 2, 128), d3 = SectorData(0, 3, 128);
  const std::vector<Case> cases = {
      {"a sector in the last header searched is found",
       {{limit, MakeSector(0, 0, 1, 0, 1, d1)}},
       1,
       d1},
      {"a sector in the header after the limit is not",
       {{limit + 1, MakeSector(0, 0, 1, 0, 1, d1)}},
       1,
       {}},
      {"of two equal IDs on a long track, the first in file order",
       {{100, MakeSector(0, 0, 2, 0, 1, d2)}, {40, MakeSector(0, 0, 2, 0, 1, d3)}},
       2,
       d3},
      {"a count equal to its position still ends a long track",
       {{300, MakeSector(0, 0, 7, 0, 300, {})}, {301, MakeSector(0, 0, 1, 0, 1, d1)}},
       1,
       {}},
      {"a count of 0 still ends a long track before its ID",
       {{300, MakeSector(0, 0, 1, 0, 0, d1)}, {301, MakeSector(0, 0, 1, 0, 1, d2)}},
       1,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Sector> track = LongTrack(limit + 10, c.placedAt);
    // LongTrack sets the counts: put back the ones the case is about.
    for (const auto& [position, sector] : c.placedAt) {
      if (sector.sectorCount != 1)
        track[static_cast<size_t>(position - 1)].sectorCount = sector.sectorCount;
    }
    OpenedImage file(DiskBuilder().SetTrack(0, track).Build());
    d88::D88Image& image = file.image;
    ASSERT_TRUE(image.SelectDisk(0));
    Bytes dest(192, kFill);
    EXPECT_EQ(image.ReadSector({0, 0, 0, c.r, 0}, dest.data(), 128),
              static_cast<int32_t>(c.delivered.size()));
    Bytes expected = c.delivered;
    expected.resize(dest.size(), kFill);
    EXPECT_EQ(dest, expected);
  }
}

// A track whose headers never end the search, under every track index of
// the first of 64 disks (about 2 MB): every sector of every track is asked
// for, and the reads end. Searched to the end of the file for each sector,
// as a search without a limit would, this takes hours. The other 63 disks
// point back at that track with negative offsets: a disk reads only its own
// bytes, so they have no track at all.
TEST(BoundedSearchTest, AnEndlessTrackIsReadInFullByItsOwnDiskAlone) {
  OpenedImage file(d88test::EndlessTrackImage(64, 130000));
  d88::D88Image& image = file.image;
  ASSERT_EQ(image.GetDiskCount(), 64);
  Bytes dest(d88::kTrackCount * 16 * 256);
  for (int d = 0; d < 64; ++d) {
    SCOPED_TRACE("disk " + std::to_string(d));
    ASSERT_TRUE(image.SelectDisk(d));
    image.SetSectorRange(1, 16);
    d88::RunRead run;
    image.ReadSectors({0, 0, 0, 1, 1}, dest.data(), static_cast<int32_t>(dest.size()), &run);
    // Of all those sectors, the track holds the CP/M directory of track
    // index 4 (C 2, H 0) and nothing else of size code 1.
    EXPECT_EQ(run.delivered, d == 0 ? 16 * 256 : 0);
    EXPECT_FALSE(run.complete);
    image.SetSectorRange(1, 5);
    image.ReadSectors({0, 0, 0, 1, 3}, dest.data(), d88::kTrackCount * 5 * 1024, &run);
    EXPECT_EQ(run.delivered, d == 0 ? 2 * 1024 : 0);  // the track-sector directory
  }
}

// Indexes belong to the disk and the file they were made from.
TEST(BoundedSearchTest, TracksAreReadAfreshForEachDiskAndFile) {
  const auto disk = [](int seed) {
    std::vector<Sector> track = MarkedTrack(0, 2, 0);
    for (Sector& s : track) s.data = Pattern(128, static_cast<uint8_t>(seed + s.r));
    // Track index 3 shares track 0's offset.
    return DiskBuilder().SetTrack(0, track).OverrideTrackOffset(3, kHeader).Build();
  };
  const Bytes two = Concat({disk(10), disk(20)});
  OpenedImage file(two);
  d88::D88Image& image = file.image;
  ASSERT_EQ(image.GetDiskCount(), 2);
  Bytes dest(128);
  for (const int d : {0, 1, 0}) {
    SCOPED_TRACE("disk " + std::to_string(d));
    ASSERT_TRUE(image.SelectDisk(d));
    for (const int t : {0, 3}) {
      ASSERT_EQ(image.ReadSector({t, 0, 0, 2, 0}, dest.data(), 128), 128);
      EXPECT_EQ(dest, Pattern(128, static_cast<uint8_t>(10 * (d + 1) + 2)));
    }
  }
  // Another file opened by the same reader: its own track, not the last one's.
  d88test::TempFolder folder;
  const std::filesystem::path other = folder.path() / "other.d88";
  d88test::WriteBytes(other, disk(30));
  ASSERT_TRUE(image.Open(nullptr));
  ASSERT_TRUE(image.Open(other.u8string().c_str()));
  ASSERT_TRUE(image.SelectDisk(0));
  ASSERT_EQ(image.ReadSector({0, 0, 0, 2, 0}, dest.data(), 128), 128);
  EXPECT_EQ(dest, Pattern(128, 32));
}

// ---------------------------------------------------------------- cut short

// Track 0 of one disk: R1 and R2, 128 bytes each. The file is cut inside it.
struct CutCase {
  const char* name;
  size_t cut;       // file length
  int r;            // sector read
  int32_t read;     // its bytes delivered
  int32_t run;      // ReadSectors from R1 over both sectors
  int32_t idBytes;  // GetSectorIds
};

TEST(CutShortTest, ReadsOnlyWhatTheFileHolds) {
  const Bytes full = DiskBuilder().SetTrack(0, MarkedTrack(0, 2, 0)).Build();
  const size_t r1Header = kHeader, r2Header = kHeader + 16 + 128, r2Data = r2Header + 16;
  ASSERT_EQ(full.size(), r2Data + 128);
  const std::vector<CutCase> cases = {
      {"whole file", full.size(), 2, 128, 256, 8},
      {"R2's data cut after 50 bytes: those 50 are delivered", r2Data + 50, 2, 50, 128, 8},
      {"R2's data cut after 1 byte", r2Data + 1, 2, 1, 128, 8},
      {"the file ends right after R2's header", r2Data, 2, 0, 128, 8},
      {"R2's header cut short ends the search", r2Data - 1, 2, 0, 128, 4},
      {"R1 before a cut header is still read whole", r2Header + 8, 1, 128, 128, 4},
      {"R1's data cut short", r1Header + 16 + 127, 1, 127, 0, 4},
      {"R1's header cut short", r1Header + 15, 1, 0, 0, 0},
      {"the file ends where the track starts", r1Header, 1, 0, 0, 0},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.name);
    OpenedImage file(Prefix(full, c.cut));
    d88::D88Image& image = file.image;
    ASSERT_TRUE(image.SelectDisk(0));

    Bytes dest(256, kFill);
    EXPECT_EQ(image.ReadSector({0, 0, 0, c.r, 0}, dest.data(), 128), c.read);
    Bytes expected = Prefix(SectorData(0, c.r, 128), static_cast<size_t>(c.read));
    expected.resize(dest.size(), kFill);
    EXPECT_EQ(dest, expected);

    Bytes run(256, kFill);
    EXPECT_EQ(image.ReadSectors({0, 0, 0, 1, 0}, run.data(), 256), c.run);
    EXPECT_EQ(Prefix(run, static_cast<size_t>(c.run)),
              Prefix(RunData({{0, 1}, {0, 2}}, 0), static_cast<size_t>(c.run)));

    Bytes ids(16, kFill);
    EXPECT_EQ(image.GetSectorIds(0, ids.data(), 16), c.idBytes);
  }
}

// ---------------------------------------------------------------- truncation sweep

// Where each sector of the sweep image lies in the file.
struct Placed {
  size_t headerEnd;  // the file must hold this many bytes to read the header
  size_t dataAt;
  size_t dataLength;
};

using SectorKey = std::tuple<int, int, int, int, int, int>;  // disk, track, C, H, R, N

struct SweepRun {
  int disk;
  int firstSector, lastSector;
  int track, c, h, r, n;
  int32_t length;
  std::vector<std::pair<int, int>> sectors;  // (track, R) in run order, with C/H as laid out
};

// Two disks, a few tracks, sectors of 128, 256 and 512 bytes and one
// sector shorter than its size code says. Every length of it is opened and
// every sector, run and listing checked against the bytes that remain.
TEST(TruncationSweepTest, EveryLengthReadsOnlyTheBytesThatExist) {
  std::vector<std::vector<std::pair<int, std::vector<Sector>>>> disks = {
      {{1, MarkedTrack(1, 3, 0)},
       {2, WithShortData(MarkedTrack(2, 3, 0), 2, 100)},
       {5, MarkedTrack(5, 2, 1)}},
      {{0, MarkedTrack(0, 2, 1)}, {1, MarkedTrack(1, 1, 2)}},
  };
  std::vector<Bytes> diskImages;
  std::map<SectorKey, Placed> placed;
  std::vector<std::vector<std::tuple<int, int, int, int>>> diskIds(disks.size());  // of each disk
  // (disk, track index) -> its sectors in file order
  std::map<std::pair<int, int>, std::vector<SectorKey>> trackSectors;
  size_t diskStart = 0;
  for (size_t d = 0; d < disks.size(); ++d) {
    DiskBuilder builder;
    builder.SetName("SWEEP" + std::to_string(d));
    size_t at = diskStart + kHeader;  // tracks follow the header in the order added
    for (const auto& [t, sectors] : disks[d]) {
      builder.SetTrack(t, sectors);
      for (const Sector& s : sectors) {
        const SectorKey key{static_cast<int>(d), t, s.c, s.h, s.r, s.n};
        placed[key] = Placed{at + 16, at + 16, s.data.size()};
        trackSectors[{static_cast<int>(d), t}].push_back(key);
        diskIds[d].emplace_back(s.c, s.h, s.r, s.n);
        at += 16 + s.data.size();
      }
    }
    diskImages.push_back(builder.Build());
    diskStart += diskImages.back().size();
    ASSERT_EQ(diskStart, at);
  }
  for (auto& ids : diskIds) ids.emplace_back(9, 9, 9, 0);  // in no track
  const Bytes full = Concat(diskImages);
  const size_t secondDisk = diskImages[0].size();

  const std::vector<SweepRun> runs = {
      {0, 1, 3, 1, 0, 1, 1, 0, 6 * 128, {{1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 2}, {2, 3}}},
      {0, 1, 3, 2, 1, 0, 2, 0, 200, {{2, 2}, {2, 3}}},
      {0, 1, 2, 5, 2, 1, 1, 1, 3 * 256, {{5, 1}, {5, 2}, {6, 1}}},
      {1, 1, 2, 0, 0, 0, 1, 1, 3 * 256, {{0, 1}, {0, 2}, {1, 1}}},
      {1, 1, 2, 1, 0, 1, 1, 2, 512, {{1, 1}}},
  };

  // What the bytes that remain allow a read of one sector to deliver.
  auto available = [](const Placed& p, size_t length, size_t capacity) -> int32_t {
    if (length < p.headerEnd) return 0;
    return static_cast<int32_t>(std::min({p.dataLength, capacity, length - p.dataAt}));
  };

  // Absent tracks do not depend on the cut: every track index is tried on
  // the whole file, and on each cut the present ones, an absent one and the
  // indexes just outside the table.
  std::vector<int> everyTrack;
  for (int t = -1; t <= 164; ++t) everyTrack.push_back(t);
  const std::vector<int> someTracks = {-1, 0, 1, 2, 3, 5, 164};
  constexpr size_t kCapacity = 520;  // above the largest sector

  d88test::TempFolder folder;
  const std::string path = (folder.path() / "cut.d88").u8string();
  // The file is written once and cut shorter step by step, from the full
  // length down to 0.
  d88test::WriteBytes(path, full);
  for (size_t length = full.size() + 1; length-- > 0;) {
    SCOPED_TRACE("cut at " + std::to_string(length));
    const Bytes cut = Prefix(full, length);
    std::filesystem::resize_file(path, length);
    d88::D88Image image;
    ASSERT_TRUE(image.Open(path.c_str()));
    const int disksThere = (length >= kHeader) + (length >= secondDisk + kHeader);
    ASSERT_EQ(image.GetDiskCount(), disksThere);
    ASSERT_FALSE(image.SelectDisk(disksThere));

    for (int d = 0; d < disksThere; ++d) {
      ASSERT_TRUE(image.SelectDisk(d));
      ASSERT_EQ(DiskName(image), "SWEEP" + std::to_string(d));

      for (int t : length == full.size() ? everyTrack : someTracks) {
        for (const auto& [c, h, r, n] : diskIds[static_cast<size_t>(d)]) {
          const auto it = placed.find(SectorKey{d, t, c, h, r, n});
          const int32_t expected =
              it == placed.end() ? 0 : available(it->second, length, kCapacity);
          Bytes dest(kCapacity + 8, kFill);
          ASSERT_EQ(image.ReadSector({t, c, h, r, n}, dest.data(), kCapacity), expected)
              << "track " << t << " R " << r;
          Bytes expectedDest(dest.size(), kFill);
          if (expected > 0) {
            const auto data = cut.begin() + static_cast<std::ptrdiff_t>(it->second.dataAt);
            std::copy(data, data + expected, expectedDest.begin());
          }
          ASSERT_TRUE(dest == expectedDest) << "track " << t << " R " << r;
        }

        Bytes ids(72, kFill);
        Bytes expectedIds;
        const auto track = trackSectors.find({d, t});
        if (track != trackSectors.end()) {
          for (const SectorKey& key : track->second) {
            if (length < placed[key].headerEnd) break;
            const auto& [disk, trackIndex, c, h, r, n] = key;
            for (int part : {c, h, r, n}) expectedIds.push_back(static_cast<uint8_t>(part));
          }
        }
        ASSERT_EQ(image.GetSectorIds(t, ids.data(), 64), static_cast<int32_t>(expectedIds.size()))
            << "track " << t;
        expectedIds.resize(ids.size(), kFill);
        ASSERT_EQ(ids, expectedIds) << "track " << t;
      }
    }

    for (const SweepRun& run : runs) {
      if (run.disk >= disksThere) continue;
      ASSERT_TRUE(image.SelectDisk(run.disk));
      image.SetSectorRange(run.firstSector, run.lastSector);
      // Every sector delivers what remains of it, whatever the sectors
      // before it delivered; the result counts the pieces before the first
      // that was not filled.
      const int32_t sectorSize = 128 << run.n;
      int32_t at = 0, whole = -1;
      d88::RunRead expected;
      Bytes expectedDest(static_cast<size_t>(run.length), kFill);
      for (const auto& [t, r] : run.sectors) {
        const int32_t piece = std::min(sectorSize, run.length - at);
        const auto it = placed.find(SectorKey{run.disk, t, t / 2, t % 2, r, run.n});
        const int32_t got =
            it == placed.end() ? 0 : available(it->second, length, static_cast<size_t>(piece));
        if (got > 0) {
          const auto data = cut.begin() + static_cast<std::ptrdiff_t>(it->second.dataAt);
          std::copy(data, data + got, expectedDest.begin() + at);
        }
        if (at == 0) expected.firstSector = got;
        expected.delivered += got;
        if (got < piece && whole < 0) whole = at;
        at += piece;
      }
      ASSERT_EQ(at, run.length);
      expected.complete = whole < 0;
      Bytes dest(static_cast<size_t>(run.length), kFill);
      d88::RunRead got;
      ASSERT_EQ(
          image.ReadSectors({run.track, run.c, run.h, run.r, run.n}, dest.data(), run.length, &got),
          whole < 0 ? run.length : whole)
          << "run from track " << run.track << " R " << run.r;
      ASSERT_EQ(got.delivered, expected.delivered);
      ASSERT_EQ(got.firstSector, expected.firstSector);
      ASSERT_EQ(got.complete, expected.complete);
      ASSERT_TRUE(dest == expectedDest) << "run from track " << run.track << " R " << run.r;
    }
  }
}

// ---------------------------------------------------------------- read as it comes

// Disk 0 claims 8 KiB more than the reader holds of a disk: a sector at its
// limit is cut there, a track beyond it is none; disk 1 follows it.
Bytes DiskBeyondTheLimit() {
  const size_t limit = static_cast<size_t>(d88::kMaxDiskBytes);
  const Bytes head = DiskBuilder()
                         .SetName("HUGE")
                         .SetTrack(0, MarkedTrack(0, 2, 0))
                         .OverrideTrackOffset(1, static_cast<uint32_t>(limit - 24))
                         .OverrideTrackOffset(2, static_cast<uint32_t>(limit + 4096))
                         .OverrideDiskSize(static_cast<uint32_t>(limit + 8192))
                         .Build();
  Bytes huge(limit + 8192, 0);
  std::copy(head.begin(), head.end(), huge.begin());
  const auto place = [&huge](size_t at, const Bytes& track) {
    std::copy(track.begin(), track.end(), huge.begin() + static_cast<std::ptrdiff_t>(at));
  };
  place(limit - 24, d88test::TrackBytes(MarkedTrack(1, 1, 0)));
  place(limit + 4096, d88test::TrackBytes(MarkedTrack(2, 1, 0)));
  return Concat({huge, DiskBuilder().SetName("AFTER").SetTrack(3, MarkedTrack(3, 4, 2)).Build()});
}

TEST(ReadAsItComesTest, ADiskBeyondTheLimitIsReadToIt) {
  OpenedImage file(DiskBeyondTheLimit());
  d88::D88Image& image = file.image;
  ASSERT_TRUE(image.SelectDisk(0));
  Bytes dest(128, kFill);
  EXPECT_EQ(image.ReadSector({0, 0, 0, 2, 0}, dest.data(), 128), 128);
  EXPECT_EQ(dest, SectorData(0, 2, 128));
  EXPECT_EQ(image.ReadSector({1, 0, 1, 1, 0}, dest.data(), 128), 8);
  EXPECT_EQ(Prefix(dest, 8), Prefix(SectorData(1, 1, 128), 8));
  EXPECT_EQ(image.ReadSector({2, 1, 0, 1, 0}, dest.data(), 128), 0);
  EXPECT_TRUE(image.TrackCutOff(2));
  ASSERT_TRUE(image.HasDisk(1));
  EXPECT_FALSE(image.HasDisk(2));
  ASSERT_TRUE(image.SelectDisk(1));
  EXPECT_EQ(DiskName(image), "AFTER");
  Bytes sector(512);
  EXPECT_EQ(image.ReadSector({3, 1, 1, 4, 2}, sector.data(), 512), 512);
  EXPECT_EQ(sector, SectorData(3, 4, 512));
}

#if !defined(_WIN32)
// What a run from disk to disk gets: each disk's name, and on track indexes
// 0 to 5 every sector of R 1 to 8 and size codes 0 to 3 (what it delivered,
// and its bytes) and the listed IDs.
Bytes ReadDiskByDisk(d88::D88Image& image) {
  Bytes all;
  Bytes dest(1024);
  for (int d = 0; image.HasDisk(d); ++d) {
    EXPECT_TRUE(image.SelectDisk(d));
    const Bytes name = NameBuffer(image);
    all.insert(all.end(), name.begin(), name.end());
    for (int t = 0; t < 6; ++t) {
      for (int r = 1; r <= 8; ++r) {
        for (int n = 0; n <= 3; ++n) {
          const int32_t got = image.ReadSector({t, t / 2, t % 2, r, n}, dest.data(), 1024);
          all.push_back(static_cast<uint8_t>(got >> 8));
          all.push_back(static_cast<uint8_t>(got));
          all.insert(all.end(), dest.begin(), dest.begin() + std::max(got, 0));
        }
      }
      Bytes ids(64);
      const int32_t listed = image.GetSectorIds(t, ids.data(), 64);
      all.insert(all.end(), ids.begin(), ids.begin() + listed);
      all.push_back(image.TrackCutOff(t) ? 1 : 0);
    }
  }
  return all;
}

// An image read through a pipe (a FIFO that a thread fills) by a reader
// opened on it.
class PipedImage {
 public:
  explicit PipedImage(const Bytes& bytes) : bytes_(bytes), path_(folder_.path() / "fifo") {
    // A reader that stops early must not end the test with SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    if (mkfifo(path_.c_str(), 0600) != 0) return;
    writer_ = std::thread([this] {
      const int fd = open(path_.c_str(), O_WRONLY);
      if (fd < 0) return;
      size_t done = 0;
      while (done < bytes_.size()) {
        const ssize_t written = write(fd, bytes_.data() + done, bytes_.size() - done);
        if (written <= 0) break;
        done += static_cast<size_t>(written);
      }
      close(fd);
    });
    opened = image.Open(path_.c_str());
  }
  ~PipedImage() {
    image.Close();
    if (writer_.joinable()) writer_.join();
  }

  d88::D88Image image;
  bool opened = false;

 private:
  const Bytes& bytes_;
  d88test::TempFolder folder_;
  std::filesystem::path path_;
  std::thread writer_;
};
#endif

// A pipe is read front to back, each disk in one piece: a run from disk to
// disk reads the same from it as from the file, also where a disk claims
// more than the reader holds or the last disk is cut short.
TEST(ReadAsItComesTest, APipeReadsAsTheFileDoes) {
#if defined(_WIN32)
  GTEST_SKIP() << "the test's pipe is a POSIX FIFO";
#else
  const auto disk = [](const std::string& name, int tracks, int sizeCode) {
    DiskBuilder builder;
    builder.SetName(name);
    for (int t = 0; t < tracks; ++t)
      builder.SetTrack(t, MarkedTrack(t, 8 - 2 * sizeCode, sizeCode));
    return builder.Build();
  };
  const Bytes three = Concat({disk("ONE", 2, 0), disk("TWO", 6, 3), disk("THREE", 3, 1)});
  const std::vector<std::pair<const char*, Bytes>> images = {
      {"three disks", three},
      {"the last disk cut short", Prefix(three, three.size() - 700)},
      {"the last disk cut inside its header", Concat({three, Prefix(disk("FOUR", 1, 0), 700)})},
      {"a disk beyond the limit", DiskBeyondTheLimit()},
      {"a disk of size 0 ends the disks",
       Concat({disk("ONE", 1, 0), DiskBuilder().OverrideDiskSize(0).Build(), three})},
  };
  for (const auto& [name, bytes] : images) {
    SCOPED_TRACE(name);
    OpenedImage file(bytes);
    ASSERT_TRUE(file.opened);
    const Bytes expected = ReadDiskByDisk(file.image);
    PipedImage piped(bytes);
    ASSERT_TRUE(piped.opened);
    EXPECT_TRUE(ReadDiskByDisk(piped.image) == expected);
  }
  // Counting the disks of a pipe first keeps them until they are selected,
  // in any order; one selected and left cannot be selected again.
  PipedImage piped(three);
  ASSERT_TRUE(piped.opened);
  EXPECT_EQ(piped.image.GetDiskCount(), 3);
  const std::vector<std::pair<int, int>> sizeCodes = {{0, 0}, {2, 1}, {1, 3}};
  for (const auto& [d, n] : sizeCodes) {
    SCOPED_TRACE("disk " + std::to_string(d));
    ASSERT_TRUE(piped.image.SelectDisk(d));
    Bytes dest(1024);
    EXPECT_EQ(piped.image.ReadSector({0, 0, 0, 1, n}, dest.data(), 1024), 128 << n);
  }
  EXPECT_FALSE(piped.image.SelectDisk(0));
  EXPECT_FALSE(piped.image.SelectDisk(2));
#endif
}

// ---------------------------------------------------------------- cut under the reader

// A file cut short while one of its disks is selected: the reads go on, each
// giving either the bytes as they were (still in memory) or what the file
// still holds. A reader that held the image mapped would meet SIGBUS here.
TEST(CutUnderTheReaderTest, ReadsGoOnWithWhatTheFileHolds) {
  // Ten tracks of eight 1024-byte sectors, about 82 KiB; the cut is at
  // 64 KiB, a page boundary on every host, inside track 7.
  DiskBuilder builder;
  for (int t = 0; t < 10; ++t) builder.SetTrack(t, MarkedTrack(t, 8, 3));
  const Bytes full = builder.Build();
  constexpr size_t kCut = 64 * 1024;
  constexpr size_t kTrackBytes = 8 * (16 + 1024);
  ASSERT_EQ(full.size(), kHeader + 10 * kTrackBytes);
  OpenedImage file(full);
  d88::D88Image& image = file.image;
  ASSERT_TRUE(image.SelectDisk(0));
  Bytes dest(1024, kFill);
  ASSERT_EQ(image.ReadSector({0, 0, 0, 1, 3}, dest.data(), 1024), 1024);

  std::filesystem::resize_file(file.path(), kCut);
  // (track, R) read after the cut: the last sectors before it, one across it,
  // the ones after it, and one at the start.
  const std::vector<std::pair<int, int>> reads = {{7, 1}, {7, 2}, {7, 7}, {7, 8},
                                                  {8, 1}, {9, 8}, {0, 2}};
  for (const auto& [t, r] : reads) {
    SCOPED_TRACE("track " + std::to_string(t) + " R " + std::to_string(r));
    const size_t data = kHeader + static_cast<size_t>(t) * kTrackBytes +
                        static_cast<size_t>(r - 1) * (16 + 1024) + 16;
    // A header cut short finds no sector at all.
    const int32_t now = data > kCut ? 0 : static_cast<int32_t>(std::min<size_t>(1024, kCut - data));
    std::fill(dest.begin(), dest.end(), kFill);
    const int32_t got = image.ReadSector({t, t / 2, t % 2, r, 3}, dest.data(), 1024);
    EXPECT_TRUE(got == now || got == 1024) << got;
    Bytes expected = Prefix(SectorData(t, r, 1024), static_cast<size_t>(std::max(got, 0)));
    expected.resize(dest.size(), kFill);
    EXPECT_EQ(dest, expected);
  }
}

struct SizeVoteCase {
  const char* name;
  std::vector<std::pair<int, int>> ids;  // (R, N) of each sector, in the track's order
  size_t limit;
  int n;
  int count;
  int lowestRecord;
};

// A track's vote for its sector size: the N most sectors carry (the lowest
// of N as many), how many, and the lowest R among them; only the first
// limit sectors count.
class MostCommonSizeTest : public testing::TestWithParam<SizeVoteCase> {};

TEST_P(MostCommonSizeTest, GivesTheSizeMostSectorsCarry) {
  const SizeVoteCase& c = GetParam();
  std::vector<d88::IndexedSector> sectors;
  for (const auto& [r, n] : c.ids) {
    sectors.push_back({{0, 0, static_cast<uint8_t>(r), static_cast<uint8_t>(n)}, 0, 0});
  }
  const d88::TrackSizeVote vote = d88::MostCommonSize(sectors, c.limit);
  EXPECT_EQ(vote.n, c.n);
  EXPECT_EQ(vote.count, c.count);
  EXPECT_EQ(vote.lowestRecord, c.lowestRecord);
}

INSTANTIATE_TEST_SUITE_P(
    Tracks, MostCommonSizeTest,
    testing::Values(
        SizeVoteCase{"Empty", {}, 256, -1, 0, 255},
        SizeVoteCase{"OneSize", {{3, 1}, {1, 1}, {2, 1}}, 256, 1, 3, 1},
        SizeVoteCase{"MostOfTwo", {{9, 3}, {1, 1}, {2, 1}, {5, 3}, {4, 1}}, 256, 1, 3, 1},
        SizeVoteCase{"TieToTheLowestN", {{7, 3}, {8, 3}, {2, 1}, {3, 1}}, 256, 1, 2, 2},
        SizeVoteCase{"OnlyTheFirstLimit", {{1, 3}, {2, 3}, {3, 1}, {4, 1}, {5, 1}}, 3, 3, 2, 1}),
    [](const testing::TestParamInfo<SizeVoteCase>& info) { return info.param.name; });

}  // namespace
