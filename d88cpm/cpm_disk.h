// The selected disk as a CP/M file system sees it: a row of sectors counted
// from the first sector of track 0, in the tracks' order and, within a track,
// in the order of the format's skew. This finds each one's sector ID and
// reads it.
#ifndef D88CPM_CPM_DISK_H_
#define D88CPM_CPM_DISK_H_

#include <array>
#include <cstdint>
#include <vector>

#include "cpm_format.h"
#include "d88_image.h"

namespace d88 {

// What the tracks of a disk show of their sectors.
struct DiskShape {
  bool found = false;       // some track holds a sector
  int sizeCode = 0;         // N that most tracks' sectors carry
  int sectorsPerTrack = 0;  // how many sectors of that size those tracks hold
  int firstRecord = 0;      // their lowest R
  // 2 when only even track indexes hold tracks: a disk written on one side
  // of a double-sided drive; else 1.
  int trackStep = 1;
  int tracks = 0;           // tracks up to the last one of that shape
};

class CpmDisk {
 public:
  explicit CpmDisk(D88Image& image) : image_(image) {}

  // After a disk is selected: forgets what was read of the one before.
  void NewDisk() { idsRead_.fill(false); }
  // After a disk is selected: reads it the way d88cpm always has, in the
  // default format, sector IDs C = track index / 2, H = track index % 2,
  // R from 1, N 1.
  void UseDefault();
  // Reads it in format: each track's sectors found by their R (first record
  // on), their size code and the C and H the track gives them.
  void Use(const CpmFormat& format, int firstRecord, int trackStep);

  // Looks at every track's sector IDs.
  DiskShape Shape();

  // Reads length bytes from sector number sector on (counted as above) into
  // dest: every sector is asked for its part on its own. Bytes that no
  // sector delivers are left as they were.
  RunRead Read(int64_t sector, int32_t length, uint8_t* dest);

 private:
  // The sector IDs of a track index, read once per disk.
  const std::vector<SectorId>& TrackIds(int track);
  // One run of consecutive sectors within a track, as the default reads
  // them.
  RunRead ReadRun(int track, int record, int32_t length, uint8_t* dest);

  D88Image& image_;
  CpmFormat format_;
  std::vector<int> order_;
  bool defaultIds_ = true;
  int firstRecord_ = 1;
  int trackStep_ = 1;
  int sizeCode_ = 1;
  std::array<bool, kTrackCount> idsRead_{};
  std::array<std::vector<SectorId>, kTrackCount> ids_;
};

}  // namespace d88

#endif  // D88CPM_CPM_DISK_H_
