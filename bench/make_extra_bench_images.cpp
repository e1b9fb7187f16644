// Writes the benchmark's images of the two extremes, one of each directory
// kind, with the project's image builder:
//   make_extra_bench_images OUTPUT_FOLDER
//
// tiny-ts.d88, tiny-cpm.d88: 64 disks with as many files as a directory
//   holds (127 and 128), each of 1 to 1024 bytes, so that the cost per file
//   (create, write, close, the directory walk) is what counts.
// big-ts.d88, big-cpm.d88: 64 disks of a few files as large as the directory
//   can describe (255 sectors of 1 KiB; 127 blocks of 2 KiB over 8 entries),
//   so that the cost per byte (reading sectors, copying, writing) counts.
//
// The disks have the geometry of the bench images (bench-ts.d88,
// bench-cpm.d88), every track present. Sizes and contents come from a
// fixed-seed generator, as there, so the images are the same everywhere.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_random.h"
#include "d88_builder.h"

using d88test::Bytes;

namespace {

constexpr int kDiskCount = 64;

constexpr int kCpmTrackCount = 160;
constexpr int kCpmSystemTracks = 4;
constexpr int kCpmSectorsPerTrack = d88test::CpmDiskBuilder::kSectorsPerTrack;
constexpr int kCpmDirectoryEntries = 128;
constexpr size_t kCpmBlockSize = d88test::CpmDiskBuilder::kBlockSize;
constexpr int kCpmDataBlocks = 254;  // blocks 2 to 255: all a one-byte block number reaches

constexpr int kTsTrackCount = 128;
constexpr int kTsFirstFileTrack = 2;
constexpr int kTsSectorsPerTrack = d88test::TsDiskBuilder::kSectorsPerTrack;
constexpr size_t kTsSectorSize = d88test::TsDiskBuilder::kSectorSize;
constexpr int kTsMaxFileSectors = 255;
constexpr int kTsMaxFiles = 127;

using bench::Random;

std::string Numbered(const char* prefix, int number) {
  char text[16];
  snprintf(text, sizeof text, "%s%03d", prefix, number);
  return text;
}

bool HasTrack(d88test::DiskBuilder& disk, int track) {
  try {
    disk.Track(track);
    return true;
  } catch (const std::out_of_range&) {
    return false;
  }
}

std::string Padded(const std::string& text, size_t size) {
  std::string padded = text.substr(0, size);
  padded.resize(size, ' ');
  return padded;
}

// A file as CP/M 2.2 stores it with 2 KiB blocks numbered in one byte: up to
// 16 blocks an entry, two logical extents of 16 KiB each. The extent byte
// (with S2 above it) numbers the entry's last logical extent and the record
// count counts that extent's records, so cpmtools reads the whole file too.
void AddCpmFile(d88test::CpmDiskBuilder& cpm, int* nextBlock, uint8_t user, const std::string& name,
                const std::string& extension, const Bytes& data) {
  constexpr size_t kEntryBytes = 16 * kCpmBlockSize;
  constexpr size_t kLogicalExtent = 16384;
  const std::string text = Padded(name, 8) + Padded(extension, 3);
  size_t done = 0;
  int entryIndex = 0;
  do {
    const size_t part = std::min(kEntryBytes, data.size() - done);
    Bytes entry(32, 0);
    entry[0] = user;
    std::copy(text.begin(), text.end(), entry.begin() + 1);
    for (size_t b = 0; b * kCpmBlockSize < part; ++b) {
      const auto from = data.begin() + static_cast<std::ptrdiff_t>(done + b * kCpmBlockSize);
      const auto to = data.begin() +
                      static_cast<std::ptrdiff_t>(done + std::min(part, (b + 1) * kCpmBlockSize));
      cpm.PutBlock(*nextBlock, Bytes(from, to));
      entry[16 + b] = static_cast<uint8_t>((*nextBlock)++);
    }
    const size_t logicalExtents = part == 0 ? 1 : (part + kLogicalExtent - 1) / kLogicalExtent;
    const size_t extent = 2 * static_cast<size_t>(entryIndex) + logicalExtents - 1;
    const size_t inLast = part - (logicalExtents - 1) * kLogicalExtent;
    entry[12] = static_cast<uint8_t>(extent & 0x1F);
    entry[14] = static_cast<uint8_t>(extent >> 5);
    entry[15] = static_cast<uint8_t>((inLast + 127) / 128);
    cpm.AddEntry(entry);
    done += part;
    ++entryIndex;
  } while (done < data.size());
}

// CP/M files given by their sizes, in order; the tracks no block reaches are
// formatted and empty (0xE5), the system tracks hold a pattern.
Bytes CpmDisk(const std::string& name, int diskIndex, const std::vector<size_t>& sizes) {
  static const char* const kExtensions[] = {"COM", "BAS", "DAT", "TXT", "DOC", "BIN", "SUB", ""};
  d88test::CpmDiskBuilder cpm;
  cpm.SetName(name);
  int nextBlock = 2;  // blocks 0 and 1 are the directory's track
  for (size_t file = 0; file < sizes.size(); ++file) {
    const int number = static_cast<int>(file);
    AddCpmFile(cpm, &nextBlock, number % 9 == 8 ? 1 : 0, Numbered("FILE", number),
               kExtensions[file % 8],
               d88test::Pattern(sizes[file], static_cast<uint8_t>(diskIndex * 31 + number)));
  }
  d88test::DiskBuilder data = cpm.ToDisk();
  d88test::DiskBuilder disk;
  disk.SetName(name);
  const Bytes empty(kCpmSectorsPerTrack * 256, 0xE5);
  for (int t = 0; t < kCpmTrackCount; ++t) {
    if (t < kCpmSystemTracks) {
      disk.SetTrack(t, d88test::StandardTrack(t, kCpmSectorsPerTrack, 1, Bytes(16 * 256, 0x5A)));
    } else if (HasTrack(data, t)) {
      disk.SetTrack(t, data.Track(t));
    } else {
      disk.SetTrack(t, d88test::StandardTrack(t, kCpmSectorsPerTrack, 1, empty));
    }
  }
  return disk.Build();
}

// Track-sector files given by their sizes, one after the other from track
// index 2 on; every fifth is a PCM*.DAT file.
Bytes TsDisk(const std::string& name, int diskIndex, const std::vector<size_t>& sizes) {
  static const char* const kExtensions[] = {"BIN", "DAT", "TXT", "BAS", ""};
  d88test::TsDiskBuilder ts;
  ts.SetName(name);
  ts.PutData(0, 1, d88test::Pattern(kTsSectorsPerTrack * kTsSectorSize, 0x4B));
  int sector = kTsFirstFileTrack * kTsSectorsPerTrack;  // counted from track index 0, record 1
  for (size_t file = 0; file < sizes.size(); ++file) {
    const int number = static_cast<int>(file);
    const Bytes data = d88test::Pattern(sizes[file], static_cast<uint8_t>(diskIndex * 17 + number));
    const int track = sector / kTsSectorsPerTrack;
    const int record = sector % kTsSectorsPerTrack + 1;
    if (file % 5 == 4) {
      ts.AddFile(Numbered("PCM", number), "DAT", track, record, data);
    } else {
      ts.AddFile(Numbered("FILE", number), kExtensions[file % 5], track, record, data);
    }
    sector += static_cast<int>((sizes[file] + kTsSectorSize - 1) / kTsSectorSize);
  }
  ts.AddEndMark();
  d88test::DiskBuilder disk = ts.ToDisk();
  for (int t = 0; t < kTsTrackCount; ++t) {
    if (!HasTrack(disk, t)) disk.SetTrack(t, d88test::StandardTrack(t, kTsSectorsPerTrack, 3));
  }
  return disk.Build();
}

std::vector<size_t> TinySizes(Random& random, int count) {
  std::vector<size_t> sizes;
  for (int i = 0; i < count; ++i) sizes.push_back(random.Between(1, 1024));
  return sizes;
}

// Files of 255 sectors as long as they fit, the rest in one more file.
std::vector<size_t> BigTsSizes(Random& random) {
  const size_t sectors = (kTsTrackCount - kTsFirstFileTrack) * kTsSectorsPerTrack;
  std::vector<size_t> sizes;
  for (size_t used = 0; used < sectors;) {
    const size_t count = std::min<size_t>(kTsMaxFileSectors, sectors - used);
    sizes.push_back((count - 1) * kTsSectorSize + random.Between(1, kTsSectorSize));
    used += count;
  }
  return sizes;
}

// Two files of 127 blocks each fill the blocks a one-byte number reaches.
std::vector<size_t> BigCpmSizes(Random& random) {
  const size_t blocks = kCpmDataBlocks / 2;
  return {(blocks - 1) * kCpmBlockSize + random.Between(1, kCpmBlockSize),
          (blocks - 1) * kCpmBlockSize + random.Between(1, kCpmBlockSize)};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
    return 1;
  }
  const std::string folder = argv[1];
  Random random(0x54494E592D424947ULL);
  std::vector<Bytes> tinyTs, tinyCpm, bigTs, bigCpm;
  for (int i = 0; i < kDiskCount; ++i) {
    tinyTs.push_back(TsDisk(Numbered("TS TINY ", i), i, TinySizes(random, kTsMaxFiles)));
    tinyCpm.push_back(
        CpmDisk(Numbered("CPM TINY ", i), i, TinySizes(random, kCpmDirectoryEntries)));
    bigTs.push_back(TsDisk(Numbered("TS BIG ", i), i, BigTsSizes(random)));
    bigCpm.push_back(CpmDisk(Numbered("CPM BIG ", i), i, BigCpmSizes(random)));
  }
  const struct {
    const char* name;
    const std::vector<Bytes>& disks;
  } images[] = {{"tiny-ts.d88", tinyTs},
                {"tiny-cpm.d88", tinyCpm},
                {"big-ts.d88", bigTs},
                {"big-cpm.d88", bigCpm}};
  for (const auto& image : images) {
    if (!d88test::WriteImageFile(folder + "/" + image.name, d88test::Concat(image.disks))) {
      fprintf(stderr, "cannot write %s/%s\n", folder.c_str(), image.name);
      return 1;
    }
  }
  return 0;
}
