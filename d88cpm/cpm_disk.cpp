#include "cpm_disk.h"

#include <algorithm>
#include <array>
#include <tuple>

namespace d88 {
namespace {

// The IDs of a track looked at: more than a track of these disks can
// hold.
constexpr int kMaxIdsPerTrack = 256;
constexpr int kDefaultSizeCode = 1;

void Add(RunRead* total, const RunRead& part, bool first) {
  total->delivered += part.delivered;
  if (first) total->firstSector = part.firstSector;
  if (!part.complete) total->complete = false;
}

}  // namespace

DiskGeometry DefaultGeometry() {
  DiskGeometry geometry;
  geometry.defaultIds = true;
  return geometry;
}

DiskGeometry GeometryOf(const DiskShape& shape) {
  DiskGeometry geometry;
  geometry.sectorSize = 128 << shape.sizeCode;
  geometry.sectorsPerTrack = shape.sectorsPerTrack;
  geometry.firstRecord = shape.firstRecord;
  geometry.trackStep = shape.trackStep;
  return geometry;
}

SectorMap MapSectors(const DiskGeometry& geometry) {
  SectorMap map;
  map.geometry = geometry;
  map.sectorsPerTrack = geometry.sectorsPerTrack;
  for (int i = 0; i < geometry.sectorsPerTrack; ++i) map.order.push_back(i);
  return map;
}

SectorMap MapSectors(const DiskGeometry& geometry, const CpmFormat& format) {
  SectorMap map;
  map.geometry = geometry;
  map.sectorsPerTrack = format.sectorsPerTrack;
  // A format's track that is no whole number of the disk's tracks is taken
  // as one track of the disk: its sectors are looked for by their R there.
  if (geometry.sectorsPerTrack <= 0 || format.sectorsPerTrack % geometry.sectorsPerTrack != 0) {
    map.geometry.sectorsPerTrack = format.sectorsPerTrack;
  }
  map.order = format.SectorOrder();
  return map;
}

DiskShape CpmDisk::Shape() {
  DiskShape shape;
  // Each track votes for its sector size (the one most of its sectors
  // have, the smallest of equals), how many sectors of it it holds and the
  // lowest R among them; most tracks of a disk agree, a first track of
  // another kind aside. The vote most tracks cast wins, the smallest of
  // equals.
  struct Vote {
    int n, count, lowest, votes;
  };
  std::vector<Vote> votes;
  std::array<int, kTrackCount> sizeOf{};
  bool oddTrack = false;
  for (int t = 0; t < kTrackCount; ++t) {
    sizeOf[static_cast<size_t>(t)] = -1;
    const std::vector<IndexedSector>* sectors = image_.GetTrackSectors(t);
    if (sectors == nullptr || sectors->empty()) continue;
    if (t % 2 == 1) oddTrack = true;
    const TrackSizeVote track = MostCommonSize(*sectors, kMaxIdsPerTrack);
    sizeOf[static_cast<size_t>(t)] = track.n;
    const auto same = std::find_if(votes.begin(), votes.end(), [&](const Vote& v) {
      return v.n == track.n && v.count == track.count && v.lowest == track.lowestRecord;
    });
    if (same != votes.end()) {
      ++same->votes;
    } else {
      votes.push_back({track.n, track.count, track.lowestRecord, 1});
    }
  }
  if (votes.empty()) return shape;
  const auto best = std::max_element(votes.begin(), votes.end(), [](const Vote& a, const Vote& b) {
    if (a.votes != b.votes) return a.votes < b.votes;
    return std::tie(a.n, a.count, a.lowest) > std::tie(b.n, b.count, b.lowest);
  });
  shape.found = true;
  shape.sizeCode = best->n;
  shape.sectorsPerTrack = best->count;
  shape.firstRecord = best->lowest;
  shape.trackStep = oddTrack ? 1 : 2;
  for (int t = kTrackCount - 1; t >= 0; --t) {
    if (sizeOf[static_cast<size_t>(t)] == shape.sizeCode) {
      shape.tracks = t / shape.trackStep + 1;
      break;
    }
  }
  // An image cut short keeps its tracks in the header: those the file lost
  // still count, so that the disk keeps its size, and its block numbers
  // their width, and only the lost sectors are missing.
  for (int t = kTrackCount - 1; t >= 0; --t) {
    if (t % shape.trackStep == 0 && image_.TrackCutOff(t)) {
      shape.tracks = std::max(shape.tracks, t / shape.trackStep + 1);
      break;
    }
  }
  return shape;
}

RunRead CpmDisk::ReadRun(int track, int record, int32_t length, uint8_t* dest) {
  RunRead run;
  image_.ReadSectors({track, track / 2, track % 2, record, kDefaultSizeCode}, dest, length, &run);
  return run;
}

RunRead CpmDisk::Read(const SectorMap& map, int64_t sector, int32_t length, uint8_t* dest) {
  const DiskGeometry& geometry = map.geometry;
  const int32_t sectorSize = geometry.sectorSize;
  const int sectors = map.sectorsPerTrack;
  const std::vector<int>& order = map.order;
  if (geometry.defaultIds) {
    // The default's blocks lie within a track: one run.
    const int64_t track = sector / sectors;
    const int place = static_cast<int>(sector % sectors);
    if (track < kTrackCount && length <= int64_t{sectors - place} * sectorSize) {
      return ReadRun(static_cast<int>(track),
                     geometry.firstRecord + order[static_cast<size_t>(place)], length, dest);
    }
  }
  int sizeCode = 0;
  while ((128 << sizeCode) < sectorSize) ++sizeCode;
  // The disk's tracks a track of the map spans, read one after the other.
  const int perTrack = geometry.sectorsPerTrack;
  const int spanned = sectors / perTrack;
  RunRead total;
  total.complete = true;
  int32_t done = 0;
  bool first = true;
  while (done < length) {
    const int64_t track = sector / sectors;
    const int place = static_cast<int>(sector % sectors);
    if (geometry.defaultIds) {
      // The rest of the run within this track, in one read.
      const int64_t inTrack = int64_t{sectors - place} * sectorSize;
      const int32_t part = static_cast<int32_t>(std::min<int64_t>(length - done, inTrack));
      RunRead read;
      if (track < kTrackCount) {
        read = ReadRun(static_cast<int>(track),
                       geometry.firstRecord + order[static_cast<size_t>(place)], part, dest + done);
      }
      Add(&total, read, first);
      done += part;
      sector += (part + sectorSize - 1) / sectorSize;
    } else {
      const int32_t part = std::min(sectorSize, length - done);
      RunRead read;
      const int physical = order[static_cast<size_t>(place)];
      const int64_t index = (track * spanned + physical / perTrack) * geometry.trackStep;
      if (index < kTrackCount) {
        const int t = static_cast<int>(index);
        const int record = geometry.firstRecord + physical % perTrack;
        // The first of the IDs the track lists with that R and size gives
        // the C and H to ask for.
        const SectorId* id = nullptr;
        if (const std::vector<IndexedSector>* sectors = image_.GetTrackSectors(t)) {
          const size_t listed = std::min(sectors->size(), static_cast<size_t>(kMaxIdsPerTrack));
          for (size_t i = 0; i < listed; ++i) {
            const SectorId& s = (*sectors)[i].id;
            if (s.r == record && s.n == sizeCode) {
              id = &s;
              break;
            }
          }
        }
        if (id != nullptr) {
          const SectorId found = *id;
          read.delivered =
              image_.ReadSector({t, found.c, found.h, record, sizeCode}, dest + done, part);
          read.firstSector = read.delivered;
          read.complete = read.delivered == part;
        } else {
          // No sector of the track has that R and size. The reader is asked
          // all the same, for a C that no header holds, so that it finds
          // nothing whatever the track holds, and its trace (-j) learns of
          // the sector the walk wanted.
          image_.ReadSector({t, -1, -1, record, sizeCode}, dest + done, part);
        }
      }
      Add(&total, read, first);
      done += part;
      ++sector;
    }
    first = false;
  }
  return total;
}

}  // namespace d88
