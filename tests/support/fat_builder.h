// FAT disks for the tests: raw disk images laid out as a FAT12 file system
// from its documented layout (boot sector, two FATs, root folder, clusters),
// directory entries, and raw images turned into D88 disks with the sector
// IDs and orders the machines write.
#ifndef TESTS_SUPPORT_FAT_BUILDER_H_
#define TESTS_SUPPORT_FAT_BUILDER_H_

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "d88_builder.h"

namespace d88test {

struct Geometry {
  int sizeCode = 2;
  int sectorsPerTrack = 9;
  int heads = 2;
  int cylinders = 80;
  // The order of a track's sectors in the image: every interleave-th place
  // takes the next R, as a formatter with that interleave lays them out.
  int interleave = 1;
  // A single-sided disk stored on the even track indexes only, as a
  // double-sided drive reads it; else its tracks one after the other.
  bool evenTracks = false;
};

inline std::vector<int> SectorOrder(int count, int interleave) {
  std::vector<int> slots(static_cast<size_t>(count), 0);
  int place = 0;
  for (int r = 1; r <= count; ++r) {
    while (slots[static_cast<size_t>(place)] != 0) place = (place + 1) % count;
    slots[static_cast<size_t>(place)] = r;
    place = (place + interleave) % count;
  }
  return slots;
}

// Each logical track of the raw disk (sides one after the other) becomes a
// track of C = cylinder, H = head, R = 1.., N as the geometry says; the
// geometry's cylinders are stored, the raw disk's further ones left out.
// The logical sectors in missing are left out, as if they could not be read.
inline DiskBuilder ToD88Disk(const Bytes& raw, const Geometry& g,
                             const std::set<int64_t>& missing = {}) {
  const size_t sectorSize = size_t{128} << g.sizeCode;
  const int tracks = g.cylinders * g.heads;
  DiskBuilder disk;
  const std::vector<int> order = SectorOrder(g.sectorsPerTrack, g.interleave);
  for (int t = 0; t < tracks; ++t) {
    std::vector<Sector> sectors;
    for (int r : order) {
      const int64_t logical = int64_t{t} * g.sectorsPerTrack + (r - 1);
      if (missing.count(logical) != 0) continue;
      Sector s;
      s.c = static_cast<uint8_t>(t / g.heads);
      s.h = static_cast<uint8_t>(t % g.heads);
      s.r = static_cast<uint8_t>(r);
      s.n = static_cast<uint8_t>(g.sizeCode);
      s.data.assign(sectorSize, 0);
      const size_t at = static_cast<size_t>(logical) * sectorSize;
      if (at < raw.size()) {
        std::copy_n(raw.begin() + static_cast<std::ptrdiff_t>(at),
                    std::min(sectorSize, raw.size() - at), s.data.begin());
      }
      sectors.push_back(std::move(s));
    }
    for (Sector& s : sectors) s.sectorCount = static_cast<uint16_t>(sectors.size());
    const int index = g.heads == 1 && g.evenTracks ? t * 2 : t;
    if (!sectors.empty()) disk.SetTrack(index, std::move(sectors));
  }
  return disk;
}

// The same, as the image of one disk.
inline Bytes ToD88(const Bytes& raw, const Geometry& g, const std::set<int64_t>& missing = {}) {
  return ToD88Disk(raw, g, missing).Build();
}

// A FAT12 disk: the boot sector, two FATs, the root folder, the clusters.
struct RawLayout {
  Geometry geometry;
  int sectorsPerFat;
  int rootEntries;
  int sectorsPerCluster;
  uint8_t media;
};

class RawFat {
 public:
  explicit RawFat(const RawLayout& l)
      : l_(l),
        sectorSize_(size_t{128} << l.geometry.sizeCode),
        raw_(sectorSize_ * l.geometry.sectorsPerTrack * l.geometry.heads * l.geometry.cylinders,
             0) {
    SetFat(0, 0xF00u | l.media);
    SetFat(1, 0xFFF);
  }
  size_t SectorSize() const { return sectorSize_; }
  size_t ClusterSize() const { return sectorSize_ * static_cast<size_t>(l_.sectorsPerCluster); }
  int64_t RootStart() const { return 1 + 2 * l_.sectorsPerFat; }
  int64_t DataStart() const {
    return RootStart() +
           static_cast<int64_t>((l_.rootEntries * 32 + sectorSize_ - 1) / sectorSize_);
  }
  int64_t ClusterSector(uint32_t cluster) const {
    return DataStart() + int64_t{cluster - 2} * l_.sectorsPerCluster;
  }
  int64_t Capacity() const {
    const int64_t total = static_cast<int64_t>(raw_.size() / sectorSize_);
    return (total - DataStart()) / l_.sectorsPerCluster * static_cast<int64_t>(ClusterSize());
  }
  // The first bytes of the boot sector.
  RawFat& Boot(const Bytes& bytes) {
    std::copy(bytes.begin(), bytes.end(), raw_.begin());
    return *this;
  }
  // A DOS BPB of this layout, behind a jump.
  RawFat& DosBpb() {
    const Geometry& g = l_.geometry;
    const int total = g.sectorsPerTrack * g.heads * g.cylinders;
    return Boot({0xEB,
                 0x3C,
                 0x90,
                 'D',
                 '8',
                 '8',
                 'T',
                 'E',
                 'S',
                 'T',
                 ' ',
                 static_cast<uint8_t>(sectorSize_),
                 static_cast<uint8_t>(sectorSize_ >> 8),
                 static_cast<uint8_t>(l_.sectorsPerCluster),
                 1,
                 0,
                 2,
                 static_cast<uint8_t>(l_.rootEntries),
                 static_cast<uint8_t>(l_.rootEntries >> 8),
                 static_cast<uint8_t>(total),
                 static_cast<uint8_t>(total >> 8),
                 l_.media,
                 static_cast<uint8_t>(l_.sectorsPerFat),
                 0,
                 static_cast<uint8_t>(g.sectorsPerTrack),
                 0,
                 static_cast<uint8_t>(g.heads),
                 0});
  }
  // FAT12 entry cluster, in both copies.
  RawFat& SetFat(uint32_t cluster, uint32_t value) {
    for (int copy = 0; copy < 2; ++copy) {
      uint8_t* fat = raw_.data() + (1 + copy * l_.sectorsPerFat) * sectorSize_;
      const size_t at = cluster * 3 / 2;
      if (cluster % 2 == 0) {
        fat[at] = static_cast<uint8_t>(value);
        fat[at + 1] = static_cast<uint8_t>((fat[at + 1] & 0xF0) | ((value >> 8) & 0x0F));
      } else {
        fat[at] = static_cast<uint8_t>((fat[at] & 0x0F) | ((value << 4) & 0xF0));
        fat[at + 1] = static_cast<uint8_t>(value >> 4);
      }
    }
    return *this;
  }
  // clusters chained in order, the last one ending the chain.
  RawFat& Chain(const std::vector<uint32_t>& clusters) {
    for (size_t i = 0; i < clusters.size(); ++i) {
      SetFat(clusters[i], i + 1 < clusters.size() ? clusters[i + 1] : 0xFFF);
    }
    return *this;
  }
  // data over the clusters in order.
  RawFat& Put(const std::vector<uint32_t>& clusters, const Bytes& data) {
    for (size_t i = 0; i < clusters.size(); ++i) {
      const size_t from = i * ClusterSize();
      if (from >= data.size()) break;
      const size_t at = static_cast<size_t>(ClusterSector(clusters[i])) * sectorSize_;
      std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(from),
                  std::min(ClusterSize(), data.size() - from),
                  raw_.begin() + static_cast<std::ptrdiff_t>(at));
    }
    return *this;
  }
  // Entry index of the root (cluster 0) or of a folder's first cluster.
  RawFat& Entry(uint32_t folderCluster, int index, const Bytes& entry) {
    const int64_t sector = folderCluster == 0 ? RootStart() : ClusterSector(folderCluster);
    std::copy(entry.begin(), entry.end(),
              raw_.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(sector) * sectorSize_ +
                                                         index * 32u));
    return *this;
  }
  const Bytes& Raw() const { return raw_; }

 private:
  RawLayout l_;
  size_t sectorSize_;
  Bytes raw_;
};

// A directory entry: 11 name bytes (8 + 3, padded), Human68k's 10 more.
inline Bytes DirEntry(const std::string& name11, uint8_t attributes, uint32_t cluster,
                      uint32_t size, uint16_t date = 0x1A8F, uint16_t time = 0x6B2D,
                      const std::string& more = "") {
  Bytes entry(32, 0);
  std::copy(name11.begin(), name11.end(), entry.begin());
  entry[11] = attributes;
  std::copy(more.begin(), more.end(), entry.begin() + 12);
  entry[22] = static_cast<uint8_t>(time);
  entry[23] = static_cast<uint8_t>(time >> 8);
  entry[24] = static_cast<uint8_t>(date);
  entry[25] = static_cast<uint8_t>(date >> 8);
  entry[26] = static_cast<uint8_t>(cluster);
  entry[27] = static_cast<uint8_t>(cluster >> 8);
  for (int i = 0; i < 4; ++i) entry[28 + i] = static_cast<uint8_t>(size >> (8 * i));
  return entry;
}

// A VFAT long-name entry: its ordinal, the checksum it claims, 13 units.
inline Bytes LongNameEntry(uint8_t ordinal, uint8_t checksum, const std::u16string& units) {
  static constexpr int kOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
  Bytes entry(32, 0);
  entry[0] = ordinal;
  entry[11] = 0x0F;  // a long-name part's attributes
  entry[13] = checksum;
  for (int i = 0; i < 13; ++i) {
    const char16_t unit = i < static_cast<int>(units.size())    ? units[static_cast<size_t>(i)]
                          : i == static_cast<int>(units.size()) ? u'\0'
                                                                : u'\xFFFF';
    entry[static_cast<size_t>(kOffsets[i])] = static_cast<uint8_t>(unit);
    entry[static_cast<size_t>(kOffsets[i] + 1)] = static_cast<uint8_t>(unit >> 8);
  }
  return entry;
}

}  // namespace d88test

#endif  // TESTS_SUPPORT_FAT_BUILDER_H_
