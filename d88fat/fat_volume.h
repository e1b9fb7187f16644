// The selected disk of a D88 image as a FAT file system sees it: logical
// sectors counted from the first sector of track 0, side by side and track
// by track, found on the disk by their sector IDs; the layout (boot sector
// and its BPB, or the layout a BPB-less disk's media byte and geometry
// imply, or Human68k's); the file allocation table; and the clusters.
#ifndef D88FAT_FAT_VOLUME_H_
#define D88FAT_FAT_VOLUME_H_

#include <array>
#include <cstdint>
#include <vector>

#include "d88_image.h"

namespace d88 {

// How the layout was found.
enum class FatKind {
  kBpb,        // the boot sector's BPB (MS-DOS 2.0 and later, MSX-DOS, mformat)
  kMediaByte,  // no BPB: the media byte in the first FAT entry and the disk's geometry
  kHuman68k,   // Human68k's boot sector, its big-endian BPB and its 18+3 names
};

struct FatLayout {
  FatKind kind = FatKind::kBpb;
  int32_t sectorSize = 0;
  int32_t sizeCode = 0;  // N of the disk's sectors: sectorSize = 128 << sizeCode
  int32_t sectorsPerCluster = 0;
  int32_t reservedSectors = 0;
  int32_t fatCount = 0;
  int32_t rootEntries = 0;
  int64_t totalSectors = 0;
  uint8_t media = 0;
  int32_t sectorsPerFat = 0;
  int32_t sectorsPerTrack = 0;
  int32_t heads = 0;
  // What follows from those.
  int64_t rootStart = 0;  // first sector of the root folder
  int32_t rootSectors = 0;
  int64_t dataStart = 0;     // first sector of cluster 2
  int32_t clusterCount = 0;  // data clusters: numbers 2 .. clusterCount + 1
  bool fat16 = false;        // 4085 clusters or more

  int32_t ClusterSize() const { return sectorsPerCluster * sectorSize; }
  uint32_t LastCluster() const { return static_cast<uint32_t>(clusterCount) + 1; }
  // What the disk's files can hold: every data cluster.
  int64_t Capacity() const { return int64_t{clusterCount} * ClusterSize(); }
};

// What the tracks show of the disk's sectors.
struct FatDiskShape {
  bool found = false;           // some track holds a sector
  int32_t sizeCode = 0;         // the N most sectors carry
  int32_t sectorsPerTrack = 0;  // of that N, as most tracks hold them
  bool oddTracks = false;       // some odd track index holds a track
};

class FatVolume {
 public:
  // What Next gives for a cluster whose FAT entry no copy of the FAT holds
  // in a sector that could be read.
  static constexpr uint32_t kUnknown = 0xFFFFFFFF;
  // The most a sector of these disks holds: the FDCs of the machines go
  // to 1024 bytes; a BPB that says more is no floppy's.
  static constexpr int32_t kMaxSectorSize = 1024;
  static constexpr int32_t kMaxSectorsPerTrack = 64;

  explicit FatVolume(D88Image& image) : image_(image) {}
  FatVolume(const FatVolume&) = delete;
  FatVolume& operator=(const FatVolume&) = delete;

  // Looks at the disk the image has selected: finds its FAT file system and
  // loads its FAT. Returns how convincingly the disk holds one, 0 (none) to
  // 100: a sane BPB (or Human68k's, or a BPB-less disk's media byte on the
  // geometry it belongs to), the first FAT entry's media byte agreeing, and
  // a root folder whose first entries are consistent each add to it.
  int Mount();
  // What the last Mount found in the root folder's first sector: 0 an
  // entry no FAT disk holds, 20 no entry, 30 entries that look right.
  int RootFound() const { return rootFound_; }
  bool Mounted() const { return mounted_; }
  const FatLayout& Layout() const { return layout_; }
  const FatDiskShape& Shape() const { return shape_; }

  // Reads length bytes from logical sector sector on into dest, every
  // sector asked for its part on its own; bytes no sector delivers are
  // zeros.
  RunRead Read(int64_t sector, int32_t length, uint8_t* dest);
  // The first length bytes (at most the cluster's size) of cluster.
  RunRead ReadCluster(uint32_t cluster, int32_t length, uint8_t* dest);

  // The FAT entry of cluster: kUnknown when the sector holding it could be
  // read from no copy of the FAT.
  uint32_t Next(uint32_t cluster) const;
  // Whether the FAT's first copy (and, where a sector of it failed, the
  // next copies) gave every sector.
  bool FatComplete() const { return fatComplete_; }
  bool IsCluster(uint32_t value) const { return value >= 2 && value <= layout_.LastCluster(); }
  bool IsEnd(uint32_t value) const {
    return value >= (layout_.fat16 ? 0xFFF8u : 0xFF8u) && value != kUnknown;
  }

 private:
  FatDiskShape FindShape();
  // The sector with record r and the layout's size code on track index
  // track: its C and H, or -1.
  int32_t FindSector(int32_t track, int32_t r);
  bool ReadBootSector(std::vector<uint8_t>* boot);
  bool LayoutFromBpb(const uint8_t* boot, int32_t length);
  bool LayoutFromHuman68k(const uint8_t* boot, int32_t length);
  bool LayoutFromMediaByte();
  // Checks a layout's values and works out what follows from them.
  bool Complete(FatLayout* layout) const;
  void LoadFat();
  bool MediaByteAgrees() const;
  int RootScore();
  int rootFound_ = 0;

  D88Image& image_;
  FatDiskShape shape_;
  FatLayout layout_;
  bool mounted_ = false;
  // Track indexes step 2 between a single-sided disk's tracks when only the
  // even ones hold tracks.
  int32_t trackStep_ = 1;
  // For each track index and R, (C << 8 | H) of the first sector with that
  // R and the layout's N, -1 for none; built per track on first use.
  std::vector<int32_t> places_;
  std::array<bool, kTrackCount> placesBuilt_{};
  std::vector<uint8_t> fat_;
  std::vector<bool> fatSectorKnown_;
  bool fatComplete_ = false;
};

}  // namespace d88

#endif  // D88FAT_FAT_VOLUME_H_
