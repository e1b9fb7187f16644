/*
 * Works out what follows from a CpmFormat's diskdef values: its blocks, the width of block
 * numbers, the extent mask, the sector where block 0 starts and the order of the sectors in a
 * track. It also writes a format back as diskdef lines, compares two formats by layout, names a
 * detected format and checks that d88cpm can read one; FormatUsable checks the sizes before the
 * derived values it calls.
 */
#include "cpm_format.h"

namespace d88 {
namespace {

constexpr int kLogicalExtentSize = 16384;
constexpr int kMaxTracks = 164;
constexpr int kMaxSectorsPerTrack = 255;
// A directory of more entries than this is no floppy disk's; it also keeps
// the bytes a file can gather from one directory within reach.
constexpr int kMaxDirectoryEntries = 2048;

// A power of two has one bit set, which value & (value - 1) clears: 256 & 255 is 0, while 384 &
// 383 is 256.
bool IsPowerOfTwoBetween(int value, int low, int high) {
  return value >= low && value <= high && (value & (value - 1)) == 0;
}

}  // namespace

// Counts the tracks after the reserved ones, with no offset taken off. Default: 256 * 16 * (132 -
// 4) = 524288 bytes / 2048 = 256 blocks, so numbers stay one byte; reserved tracks at or past
// tracks give 0.
int CpmFormat::TotalBlocks() const {
  if (blockSize <= 0) return 0;
  const int64_t bytes = int64_t{sectorSize} * sectorsPerTrack * (tracks - reservedTracks);
  return bytes <= 0 ? 0 : static_cast<int>(bytes / blockSize);
}

// A given logicalextents wins. Otherwise: default 16 blocks * 2048 / 16384 = 2, mask 1; 16 blocks
// of 1024 bytes give 1, mask 0.
int CpmFormat::ExtentMask() const {
  if (logicalExtents > 0) return logicalExtents - 1;
  const int extents = BlocksPerEntry() * blockSize / kLogicalExtentSize;
  return extents > 1 ? extents - 1 : 0;
}

// Default: offset 0 plus 4 reserved tracks * 16 = sector 64.
int64_t CpmFormat::FirstBlockSector() const {
  return offset / sectorSize + int64_t{reservedTracks} * sectorsPerTrack;
}

std::vector<int> CpmFormat::SectorOrder() const {
  if (!skewTable.empty()) return skewTable;
  // Each logical sector skew places on from the one before; a place taken
  // already moves it on by one, as cpmtools makes its table.
  std::vector<int> order;
  std::vector<bool> taken(static_cast<size_t>(sectorsPerTrack), false);
  int place = 0;
  // With 8 sectors and skew 2 the places run 0, 2, 4, 6, then 0 is taken and moves to 1, giving 0,
  // 2, 4, 6, 1, 3, 5, 7; skew 0 gives 0 to 7 in order.
  for (int i = 0; i < sectorsPerTrack; ++i) {
    while (taken[static_cast<size_t>(place)]) place = (place + 1) % sectorsPerTrack;
    taken[static_cast<size_t>(place)] = true;
    order.push_back(place);
    place = static_cast<int>((place + int64_t{skew}) % sectorsPerTrack);
  }
  return order;
}

std::vector<std::pair<std::string, std::string>> CpmFormat::DiskdefLines() const {
  std::vector<std::pair<std::string, std::string>> lines = {
      {"seclen", std::to_string(sectorSize)},       {"tracks", std::to_string(tracks)},
      {"sectrk", std::to_string(sectorsPerTrack)},  {"blocksize", std::to_string(blockSize)},
      {"maxdir", std::to_string(directoryEntries)},
  };
  if (skewTable.empty()) {
    lines.emplace_back("skew", std::to_string(skew));
  } else {
    std::string table;
    for (size_t i = 0; i < skewTable.size(); ++i) {
      table += (i == 0 ? "" : ",") + std::to_string(skewTable[i]);
    }
    lines.emplace_back("skewtab", table);
  }
  lines.emplace_back("boottrk", std::to_string(reservedTracks));
  if (offset != 0) lines.emplace_back("offset", std::to_string(offset));
  if (logicalExtents != 0) lines.emplace_back("logicalextents", std::to_string(logicalExtents));
  lines.emplace_back("os", os);
  return lines;
}

// Compares the worked-out sector order and extent mask, not skew and logicalExtents as given: skew
// 0 matches skewtab 0,1,...,15 on 16 sectors.
bool CpmFormat::SameLayout(const CpmFormat& other) const {
  return sectorSize == other.sectorSize && sectorsPerTrack == other.sectorsPerTrack &&
         tracks == other.tracks && reservedTracks == other.reservedTracks &&
         offset == other.offset && blockSize == other.blockSize &&
         directoryEntries == other.directoryEntries && SectorOrder() == other.SectorOrder() &&
         ExtentMask() == other.ExtentMask() && os == other.os;
}

CpmFormat DefaultCpmFormat() {
  CpmFormat format;
  format.name = "d88cpm";
  format.sectorSize = 256;
  format.sectorsPerTrack = 16;
  // Block 255 ends on track index 131: every block number of one byte is
  // on the disk, as d88cpm has always read them.
  format.tracks = 132;
  format.reservedTracks = 4;
  format.blockSize = 2048;
  format.directoryEntries = 128;
  return format;
}

std::string DetectedFormatName(const CpmFormat& format) {
  // CP/M 2.2 adds nothing; another os adds its value, as "-cpm3".
  return "d88-" + std::to_string(format.sectorsPerTrack) + "x" + std::to_string(format.sectorSize) +
         "-" + std::to_string(format.tracks) + "t-r" + std::to_string(format.reservedTracks) +
         "-b" + std::to_string(format.blockSize) + "-d" + std::to_string(format.directoryEntries) +
         (format.os == "2.2" ? "" : "-cpm" + format.os);
}

bool FormatUsable(const CpmFormat& f) {
  if (!IsPowerOfTwoBetween(f.sectorSize, 128, 1024)) return false;
  if (!IsPowerOfTwoBetween(f.blockSize, 1024, 16384)) return false;
  if (f.sectorsPerTrack < 1 || f.sectorsPerTrack > kMaxSectorsPerTrack) return false;
  if (f.tracks < 1 || f.tracks > kMaxTracks) return false;
  if (f.reservedTracks < 0 || f.reservedTracks >= f.tracks) return false;
  // sectorSize is at least 128 here, so the modulo never divides by zero.
  if (f.offset < 0 || f.offset % f.sectorSize != 0) return false;
  // An offset past the sectors of 164 full tracks lies beyond any D88 disk.
  if (f.offset / f.sectorSize > int64_t{kMaxTracks} * f.sectorsPerTrack) return false;
  if (f.directoryEntries < 1 || f.directoryEntries > kMaxDirectoryEntries) return false;
  if (f.logicalExtents < 0 || f.logicalExtents > 16) return false;
  if (f.skew < 0) return false;
  if (f.os != "2.2" && f.os != "3" && f.os != "isx" && f.os != "p2dos" && f.os != "zsys") {
    return false;
  }
  if (!f.skewTable.empty()) {
    if (static_cast<int>(f.skewTable.size()) != f.sectorsPerTrack) return false;
    for (int place : f.skewTable) {
      if (place < 0 || place >= f.sectorsPerTrack) return false;
    }
  }
  // The directory lies in the file system's blocks.
  const int64_t directoryBytes = int64_t{f.directoryEntries} * 32;
  // Default: 128 entries * 32 = 4096 bytes, within 256 blocks of 2048.
  return f.TotalBlocks() >= 1 && directoryBytes <= int64_t{f.TotalBlocks()} * f.blockSize;
}

}  // namespace d88
