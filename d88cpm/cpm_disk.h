// The selected disk as a CP/M file system sees it: a row of sectors counted
// from the first sector of track 0, in the tracks' order and, within a track,
// in the order of the format's skew. This finds each one's sector ID and
// reads it.
//
// Where the sectors are (their size, how many a track holds, their
// numbering, which track indexes hold tracks) is the disk's geometry; the
// order a file system puts on them (its track, its skew) is a sector map
// made from the geometry and a format. Reading takes the map, so that one
// disk can be read in several ways without being set up again for each.
#ifndef D88CPM_CPM_DISK_H_
#define D88CPM_CPM_DISK_H_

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
  int tracks = 0;  // tracks up to the last one of that shape
};

// Where a disk's sectors are, whatever file system they hold.
struct DiskGeometry {
  int sectorSize = 256;
  int sectorsPerTrack = 16;  // of one track index
  int firstRecord = 1;       // R of a track's first sector
  int trackStep = 1;         // 2: only the even track indexes hold tracks
  // d88cpm's own reading, as it always was: sector IDs C = track index / 2,
  // H = track index % 2, N 1, a track's sectors read as one run.
  bool defaultIds = false;
};

// The geometry d88cpm has always read its disks in.
DiskGeometry DefaultGeometry();
// The geometry of a shape's sectors (its size code 0 to 3).
DiskGeometry GeometryOf(const DiskShape& shape);

// The order of the sectors as a file system reads them: its track of
// sectorsPerTrack sectors (the geometry's, or a whole number of the
// geometry's tracks, read one after the other), each in the place its skew
// gives it.
struct SectorMap {
  DiskGeometry geometry;
  int sectorsPerTrack = 0;
  std::vector<int> order;  // the place of each logical sector in the track
};

// The geometry's sectors in their own order.
SectorMap MapSectors(const DiskGeometry& geometry);
// The geometry's sectors in the order of format's tracks and skew.
SectorMap MapSectors(const DiskGeometry& geometry, const CpmFormat& format);

class CpmDisk {
 public:
  explicit CpmDisk(D88Image& image) : image_(image) {}

  D88Image& Image() { return image_; }

  // Looks at every track's sector IDs, as the image's track indexes hold
  // them: the indexes the reads use, built once a disk.
  DiskShape Shape();

  // Reads length bytes from sector number sector on (counted as map counts
  // them) into dest: every sector is asked for its part on its own. Bytes
  // that no sector delivers are left as they were.
  RunRead Read(const SectorMap& map, int64_t sector, int32_t length, uint8_t* dest);

 private:
  // One run of consecutive sectors within a track, as the default reads
  // them.
  RunRead ReadRun(int track, int record, int32_t length, uint8_t* dest);

  D88Image& image_;
};

}  // namespace d88

#endif  // D88CPM_CPM_DISK_H_
