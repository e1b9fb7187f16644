#include "fat_volume.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "little_endian.h"

namespace d88 {
namespace {

constexpr int kMaxIdsPerTrack = 256;
constexpr int32_t kEntrySize = 32;
constexpr uint8_t kLowestMedia = 0xF0;
// FAT12 stops at 4084 clusters, FAT16 at 65524; more is FAT32, which no
// floppy has.
constexpr int32_t kMaxFat12Clusters = 4084;
constexpr int32_t kMaxFat16Clusters = 65524;

// The BPB fields of a DOS boot sector.
struct Bpb {
  static constexpr int kBytesPerSector = 0x0B;
  static constexpr int kSectorsPerCluster = 0x0D;
  static constexpr int kReservedSectors = 0x0E;
  static constexpr int kFatCount = 0x10;
  static constexpr int kRootEntries = 0x11;
  static constexpr int kTotalSectors16 = 0x13;
  static constexpr int kMedia = 0x15;
  static constexpr int kSectorsPerFat = 0x16;
  static constexpr int kSectorsPerTrack = 0x18;
  static constexpr int kHeads = 0x1A;
  static constexpr int kTotalSectors32 = 0x20;
  static constexpr int kEnd = 0x24;
};

// Human68k's boot sector: a 68000 BRA.S, "Hudson soft 2.00", then its BPB,
// big-endian as the 68000 reads it.
struct HumanBpb {
  static constexpr uint8_t kBranch = 0x60;
  static constexpr char kSignature[] = "Hudson soft";
  static constexpr int kSignatureOffset = 2;
  static constexpr int kBytesPerSector = 0x12;
  static constexpr int kSectorsPerCluster = 0x14;
  static constexpr int kFatCount = 0x15;
  static constexpr int kReservedSectors = 0x16;
  static constexpr int kRootEntries = 0x18;
  static constexpr int kTotalSectors = 0x1A;
  static constexpr int kMedia = 0x1C;
  static constexpr int kSectorsPerFat = 0x1D;
  static constexpr int kEnd = 0x1E;
};

uint16_t ReadBe16(const uint8_t* p) {
  return static_cast<uint16_t>((static_cast<unsigned>(p[0]) << 8) | p[1]);
}

// The layouts of disks without a BPB, which DOS and MSX-DOS tell by the
// media byte their FAT starts with, on the geometry each belongs to. Each
// has one reserved sector (the boot sector) and two FATs.
struct MediaLayout {
  int32_t sizeCode;
  int32_t sectorsPerTrack;
  uint8_t media;
  int32_t heads;
  int32_t cylinders;
  int32_t sectorsPerFat;
  int32_t rootEntries;
  int32_t sectorsPerCluster;
};
constexpr MediaLayout kMediaLayouts[] = {
    {3, 8, 0xFE, 2, 77, 2, 192, 1},   // 2HD, 1.25 MB: PC-98, X68000
    {2, 15, 0xF9, 2, 80, 7, 224, 1},  // 2HC, 1.2 MB
    {2, 9, 0xF9, 2, 80, 3, 112, 2},   // 2DD, 720 KB
    {2, 8, 0xFB, 2, 80, 2, 112, 2},   // 2DD, 640 KB
    {2, 9, 0xF8, 1, 80, 2, 112, 2},   // 1DD, 360 KB (MSX)
    {2, 8, 0xFA, 1, 80, 1, 112, 2},   // 1DD, 320 KB (MSX)
    {2, 9, 0xFD, 2, 40, 2, 112, 2},   // 2D, 360 KB
    {2, 8, 0xFF, 2, 40, 1, 112, 2},   // 2D, 320 KB
    {2, 9, 0xFC, 1, 40, 2, 64, 1},    // 1D, 180 KB
    {2, 8, 0xFE, 1, 40, 1, 64, 1},    // 1D, 160 KB
};

bool PowerOfTwo(int32_t v) { return v > 0 && (v & (v - 1)) == 0; }

}  // namespace

FatDiskShape FatVolume::FindShape() {
  FatDiskShape shape;
  // Each track votes for the N most of its sectors carry and how many of
  // them it holds; a first track of another kind aside, a disk's tracks
  // agree.
  std::map<std::pair<int32_t, int32_t>, int> votes;
  for (int32_t t = 0; t < kTrackCount; ++t) {
    const std::vector<IndexedSector>* sectors = image_.GetTrackSectors(t);
    if (sectors == nullptr || sectors->empty()) continue;
    if (t % 2 == 1) shape.oddTracks = true;
    const TrackSizeVote track = MostCommonSize(*sectors, kMaxIdsPerTrack);
    ++votes[{track.n, track.count}];
  }
  if (votes.empty()) return shape;
  const auto best = std::max_element(
      votes.begin(), votes.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  shape.found = true;
  shape.sizeCode = best->first.first;
  shape.sectorsPerTrack = best->first.second;
  return shape;
}

int32_t FatVolume::FindSector(int32_t track, int32_t r) {
  const size_t t = static_cast<size_t>(track);
  int32_t* places = places_.data() + t * 256;
  if (!placesBuilt_[t]) {
    std::fill(places, places + 256, -1);
    // The track's first kMaxIdsPerTrack sectors, as its index holds them.
    const std::vector<IndexedSector>* sectors = image_.GetTrackSectors(track);
    const size_t count =
        sectors == nullptr ? 0 : std::min(sectors->size(), static_cast<size_t>(kMaxIdsPerTrack));
    for (size_t i = 0; i < count; ++i) {
      const SectorId& id = (*sectors)[i].id;
      if (id.n != layout_.sizeCode || places[id.r] >= 0) continue;
      places[id.r] = (int32_t{id.c} << 8) | id.h;
    }
    placesBuilt_[t] = true;
  }
  return r >= 0 && r < 256 ? places[r] : -1;
}

RunRead FatVolume::Read(int64_t sector, int32_t length, uint8_t* dest) {
  RunRead total;
  total.complete = true;
  const int32_t size = layout_.sectorSize;
  const int64_t perTrack = layout_.sectorsPerTrack;
  for (int32_t done = 0; done < length; ++sector) {
    const int32_t part = std::min(size, length - done);
    int32_t got = 0;
    // Sides one after the other within a cylinder, as the track indexes
    // of a D88 disk are: the logical track is the track index, or on a
    // single-sided disk stored on even indexes, half of it.
    const int64_t track = sector / perTrack * (layout_.heads == 2 ? 1 : trackStep_);
    const int32_t r = 1 + static_cast<int32_t>(sector % perTrack);
    if (sector >= 0 && track < kTrackCount) {
      const int32_t t = static_cast<int32_t>(track);
      const int32_t place = FindSector(t, r);
      if (place >= 0) {
        got =
            image_.ReadSector(t, place >> 8, place & 0xFF, r, layout_.sizeCode, dest + done, part);
      } else {
        // No sector of the track has that R and size. The reader is asked
        // all the same, for a C no header holds, so that its trace (-j)
        // learns of the sector the walk wanted.
        image_.ReadSector(t, -1, -1, r, layout_.sizeCode, dest + done, part);
      }
    }
    if (done == 0) total.firstSector = got;
    total.delivered += got;
    if (got != part) {
      total.complete = false;
      // Bytes no sector delivers are zeros.
      std::memset(dest + done + got, 0, static_cast<size_t>(part - got));
    }
    done += part;
  }
  return total;
}

RunRead FatVolume::ReadCluster(uint32_t cluster, int32_t length, uint8_t* dest) {
  const int64_t first = layout_.dataStart + int64_t{cluster - 2} * layout_.sectorsPerCluster;
  return Read(first, std::min(length, layout_.ClusterSize()), dest);
}

bool FatVolume::Complete(FatLayout* l) const {
  // The sizes an N of 0 to 3 gives, the disk's.
  if (l->sizeCode < 0 || l->sizeCode > 7 || (128 << l->sizeCode) > kMaxSectorSize ||
      l->sectorSize != (128 << l->sizeCode)) {
    return false;
  }
  if (!PowerOfTwo(l->sectorsPerCluster) || l->sectorsPerCluster > 128) return false;
  if (l->reservedSectors < 1 || l->fatCount < 1 || l->fatCount > 4 || l->rootEntries < 1 ||
      l->sectorsPerFat < 1 || l->media < kLowestMedia) {
    return false;
  }
  if (l->sectorsPerTrack < 1 || l->sectorsPerTrack > kMaxSectorsPerTrack || l->heads < 1 ||
      l->heads > 2) {
    return false;
  }
  // No more sectors than the disk's track indexes can hold.
  const int64_t maxSectors =
      int64_t{kTrackCount} / (l->heads == 1 ? trackStep_ : 1) * l->sectorsPerTrack;
  if (l->totalSectors > maxSectors) return false;
  l->rootSectors = static_cast<int32_t>((int64_t{l->rootEntries} * kEntrySize + l->sectorSize - 1) /
                                        l->sectorSize);
  l->rootStart = l->reservedSectors + int64_t{l->fatCount} * l->sectorsPerFat;
  l->dataStart = l->rootStart + l->rootSectors;
  if (l->dataStart >= l->totalSectors) return false;
  const int64_t clusters = (l->totalSectors - l->dataStart) / l->sectorsPerCluster;
  if (clusters < 1 || clusters > kMaxFat16Clusters) return false;
  l->clusterCount = static_cast<int32_t>(clusters);
  l->fat16 = clusters > kMaxFat12Clusters;
  // The FAT holds an entry for every cluster.
  const int64_t fatBytes = l->fat16 ? (clusters + 2) * 2 : ((clusters + 2) * 3 + 1) / 2;
  return int64_t{l->sectorsPerFat} * l->sectorSize >= fatBytes;
}

bool FatVolume::ReadBootSector(std::vector<uint8_t>* boot) {
  // The boot sector is the first sector of track 0, of whatever size it
  // is there.
  uint8_t raw[kMaxIdsPerTrack * kSectorIdSize];
  const int32_t got = image_.GetSectorIds(0, raw, static_cast<int32_t>(sizeof raw));
  for (int32_t i = 0; i + kSectorIdSize <= got; i += kSectorIdSize) {
    if (raw[i + 2] != 1 || raw[i + 3] > 3) continue;
    boot->assign(static_cast<size_t>(128) << raw[i + 3], 0);
    const int32_t read = image_.ReadSector(0, raw[i], raw[i + 1], 1, raw[i + 3], boot->data(),
                                           static_cast<int32_t>(boot->size()));
    boot->resize(static_cast<size_t>(read));
    return read > 0;
  }
  return false;
}

bool FatVolume::LayoutFromBpb(const uint8_t* boot, int32_t length) {
  if (length < Bpb::kEnd) return false;
  FatLayout l;
  l.kind = FatKind::kBpb;
  l.sectorSize = ReadLe16(boot + Bpb::kBytesPerSector);
  l.sizeCode = shape_.sizeCode;
  l.sectorsPerCluster = boot[Bpb::kSectorsPerCluster];
  l.reservedSectors = ReadLe16(boot + Bpb::kReservedSectors);
  l.fatCount = boot[Bpb::kFatCount];
  l.rootEntries = ReadLe16(boot + Bpb::kRootEntries);
  l.totalSectors = ReadLe16(boot + Bpb::kTotalSectors16);
  if (l.totalSectors == 0) l.totalSectors = ReadLe32(boot + Bpb::kTotalSectors32);
  l.media = boot[Bpb::kMedia];
  l.sectorsPerFat = ReadLe16(boot + Bpb::kSectorsPerFat);
  l.sectorsPerTrack = ReadLe16(boot + Bpb::kSectorsPerTrack);
  l.heads = ReadLe16(boot + Bpb::kHeads);
  if (!Complete(&l)) return false;
  layout_ = l;
  return true;
}

bool FatVolume::LayoutFromHuman68k(const uint8_t* boot, int32_t length) {
  if (length < HumanBpb::kEnd || boot[0] != HumanBpb::kBranch ||
      std::memcmp(boot + HumanBpb::kSignatureOffset, HumanBpb::kSignature,
                  sizeof HumanBpb::kSignature - 1) != 0) {
    return false;
  }
  FatLayout l;
  l.kind = FatKind::kHuman68k;
  l.sectorSize = ReadBe16(boot + HumanBpb::kBytesPerSector);
  l.sizeCode = shape_.sizeCode;
  l.sectorsPerCluster = boot[HumanBpb::kSectorsPerCluster];
  l.fatCount = boot[HumanBpb::kFatCount];
  l.reservedSectors = ReadBe16(boot + HumanBpb::kReservedSectors);
  l.rootEntries = ReadBe16(boot + HumanBpb::kRootEntries);
  l.totalSectors = ReadBe16(boot + HumanBpb::kTotalSectors);
  l.media = boot[HumanBpb::kMedia];
  l.sectorsPerFat = boot[HumanBpb::kSectorsPerFat];
  // The BPB has no geometry: the tracks give it, sides as the disk has
  // them.
  l.sectorsPerTrack = shape_.sectorsPerTrack;
  l.heads = shape_.oddTracks ? 2 : 1;
  if (!Complete(&l)) return false;
  layout_ = l;
  return true;
}

bool FatVolume::LayoutFromMediaByte() {
  for (const MediaLayout& m : kMediaLayouts) {
    if (m.sizeCode != shape_.sizeCode || m.sectorsPerTrack != shape_.sectorsPerTrack) continue;
    FatLayout l;
    l.kind = FatKind::kMediaByte;
    l.sizeCode = m.sizeCode;
    l.sectorSize = 128 << m.sizeCode;
    l.sectorsPerCluster = m.sectorsPerCluster;
    l.reservedSectors = 1;
    l.fatCount = 2;
    l.rootEntries = m.rootEntries;
    l.totalSectors = int64_t{m.cylinders} * m.heads * m.sectorsPerTrack;
    l.media = m.media;
    l.sectorsPerFat = m.sectorsPerFat;
    l.sectorsPerTrack = m.sectorsPerTrack;
    l.heads = m.heads;
    if (!Complete(&l)) continue;
    layout_ = l;
    // The FAT follows the boot sector: its first entry is the media byte.
    // The second copy speaks where the first cannot be read.
    for (int32_t copy = 0; copy < l.fatCount; ++copy) {
      uint8_t fat[3] = {0, 0, 0};
      if (Read(1 + int64_t{copy} * l.sectorsPerFat, 3, fat).delivered != 3) continue;
      if (fat[0] == m.media && fat[1] == 0xFF && fat[2] == 0xFF) return true;
      break;
    }
  }
  return false;
}

void FatVolume::LoadFat() {
  const FatLayout& l = layout_;
  const int64_t bytes =
      l.fat16 ? (int64_t{l.clusterCount} + 2) * 2 : ((int64_t{l.clusterCount} + 2) * 3 + 1) / 2;
  const int32_t sectors = static_cast<int32_t>((bytes + l.sectorSize - 1) / l.sectorSize);
  fat_.assign(static_cast<size_t>(sectors) * static_cast<size_t>(l.sectorSize), 0);
  fatSectorKnown_.assign(static_cast<size_t>(sectors), false);
  fatComplete_ = true;
  std::vector<uint8_t> sector(static_cast<size_t>(l.sectorSize));
  for (int32_t s = 0; s < sectors; ++s) {
    // The first copy; where a sector of it fails, the same sector of the
    // next copy.
    for (int32_t copy = 0; copy < l.fatCount; ++copy) {
      const int64_t at = l.reservedSectors + int64_t{copy} * l.sectorsPerFat + s;
      if (Read(at, l.sectorSize, sector.data()).complete) {
        std::memcpy(fat_.data() + static_cast<size_t>(s) * static_cast<size_t>(l.sectorSize),
                    sector.data(), sector.size());
        fatSectorKnown_[static_cast<size_t>(s)] = true;
        break;
      }
    }
    if (!fatSectorKnown_[static_cast<size_t>(s)]) fatComplete_ = false;
  }
}

uint32_t FatVolume::Next(uint32_t cluster) const {
  if (!IsCluster(cluster)) return kUnknown;
  const size_t offset = layout_.fat16 ? size_t{cluster} * 2 : size_t{cluster} * 3 / 2;
  const size_t size = static_cast<size_t>(layout_.sectorSize);
  if (offset + 1 >= fat_.size() || !fatSectorKnown_[offset / size] ||
      !fatSectorKnown_[(offset + 1) / size]) {
    return kUnknown;
  }
  const uint32_t value = ReadLe16(fat_.data() + offset);
  if (layout_.fat16) return value;
  return cluster % 2 == 1 ? value >> 4 : value & 0xFFF;
}

bool FatVolume::MediaByteAgrees() const {
  if (fat_.size() < 3 || !fatSectorKnown_[0]) return false;
  if (fat_[0] != layout_.media || fat_[1] != 0xFF) return false;
  return layout_.fat16 ? true : fat_[2] == 0xFF;
}

int FatVolume::RootScore() {
  // The root folder's first sector: every entry an end mark, a deleted
  // entry, a long-name part, or a name of printable bytes whose first
  // cluster lies on the disk.
  std::vector<uint8_t> sector(static_cast<size_t>(layout_.sectorSize));
  if (!Read(layout_.rootStart, layout_.sectorSize, sector.data()).complete) return 0;
  const int32_t entries = std::min(layout_.rootEntries, layout_.sectorSize / kEntrySize);
  bool used = false;
  for (int32_t e = 0; e < entries; ++e) {
    const uint8_t* entry = sector.data() + e * kEntrySize;
    if (entry[0] == 0x00) break;
    if (entry[0] == 0xE5) continue;
    if (layout_.kind != FatKind::kHuman68k && entry[11] == 0x0F) continue;
    for (int i = 0; i < 11; ++i) {
      if (entry[i] < 0x20 && !(i == 0 && entry[i] == 0x05)) return 0;
    }
    const uint32_t first = ReadLe16(entry + 26);
    if (first != 0 && !IsCluster(first)) return 0;
    used = true;
  }
  return used ? 30 : 20;
}

int FatVolume::Mount() {
  mounted_ = false;
  rootFound_ = 0;
  placesBuilt_.fill(false);
  places_.resize(static_cast<size_t>(kTrackCount) * 256);
  fat_.clear();
  fatSectorKnown_.clear();
  layout_ = FatLayout();
  shape_ = FindShape();
  if (!shape_.found) return 0;
  std::vector<uint8_t> boot;
  const bool bootRead = ReadBootSector(&boot);
  const int32_t bootLength = static_cast<int32_t>(boot.size());
  int score = 0;
  // A single-sided disk's tracks on the even indexes alone, or one after
  // the other: the layout's heads say which is meant.
  trackStep_ = shape_.oddTracks ? 1 : 2;
  if (bootRead && LayoutFromHuman68k(boot.data(), bootLength)) {
    score = 50;
  } else if (bootRead && LayoutFromBpb(boot.data(), bootLength)) {
    score = 40;
    if (boot[0] == 0xEB || boot[0] == 0xE9) score += 10;
  } else if (LayoutFromMediaByte()) {
    score = 30;
  } else {
    return 0;
  }
  LoadFat();
  mounted_ = true;
  if (MediaByteAgrees()) score += 20;
  rootFound_ = RootScore();
  score += rootFound_;
  return std::min(score, 100);
}

}  // namespace d88
