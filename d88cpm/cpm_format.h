// The parameters of a CP/M file system on a disk, as cpmtools' diskdefs
// give them: sector size, sectors a track, tracks, reserved tracks, block
// size, directory entries, skew. What follows from them (total blocks, block
// numbers of one or two bytes, the extent mask, the order of the sectors in a
// track) is worked out here.
//
// Tracks are the disk's tracks in order, as a raw image of it holds them:
// track t is D88 track index t, or 2t on a disk that uses only the even track
// indexes (one side of a double-sided drive).
#ifndef D88CPM_CPM_FORMAT_H_
#define D88CPM_CPM_FORMAT_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace d88 {

struct CpmFormat {
  std::string name;
  int sectorSize = 0;          // seclen: 128, 256, 512 or 1024
  int sectorsPerTrack = 0;     // sectrk
  int tracks = 0;              // tracks
  int reservedTracks = 0;      // boottrk
  int64_t offset = 0;          // offset: bytes before the first track, whole sectors
  int blockSize = 0;           // blocksize: 1, 2, 4, 8 or 16 KiB
  int directoryEntries = 0;    // maxdir
  int skew = 0;                // skew, when no skew table is given
  std::vector<int> skewTable;  // skewtab: the physical sector of each logical one
  int logicalExtents = 0;      // logicalextents; 0 when it follows from the blocks
  std::string os = "2.2";      // 2.2, 3, isx, p2dos or zsys

  // Blocks of the file system, the directory's among them.
  int TotalBlocks() const;
  // CP/M numbers blocks in two bytes when there are more than 256.
  bool WideBlockNumbers() const { return TotalBlocks() > 256; }
  // Block numbers an entry holds: 16 of one byte, or 8 of two.
  int BlocksPerEntry() const { return WideBlockNumbers() ? 8 : 16; }
  // The extent mask: logical extents of 16 KiB an entry holds, less one.
  int ExtentMask() const;
  int SectorsPerBlock() const { return blockSize / sectorSize; }
  // The sector where block 0 (the directory) starts, counted from the first
  // sector of track 0.
  int64_t FirstBlockSector() const;
  // For each logical sector of a track, the position of its physical sector
  // in the track (0 for the sector with the lowest number), as cpmtools
  // works it out from skew or takes it from skewtab.
  std::vector<int> SectorOrder() const;
  // CP/M 3 keeps passwords in entries of user 16 to 31.
  bool HasPasswordEntries() const { return os == "3"; }

  // The diskdef's lines after its name, keyword and value, in the order
  // cpmtools' own diskdefs write them.
  std::vector<std::pair<std::string, std::string>> DiskdefLines() const;

  // The same file system in the same places (the name aside).
  bool SameLayout(const CpmFormat& other) const;
};

// d88cpm's own format: 16 sectors of 256 bytes a track, 4 reserved tracks,
// 2 KiB blocks numbered in one byte (256 of them, the most one byte holds),
// 128 directory entries.
CpmFormat DefaultCpmFormat();

// A name for a format found on a disk, made of its parameters, so that one
// format always gets one name: "d88-16x256-80t-r4-b2048-d128".
std::string DetectedFormatName(const CpmFormat& format);

// Whether d88cpm can read a disk in this format: the values are ones CP/M
// knows, fit one another, and fit a D88 disk (at most 164 tracks of at most
// 255 sectors).
bool FormatUsable(const CpmFormat& format);

}  // namespace d88

#endif  // D88CPM_CPM_FORMAT_H_
