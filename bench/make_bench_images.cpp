// Writes the benchmark images of files of varied sizes with the project's
// image builder:
//   make_bench_images OUTPUT_FOLDER
//
// bench-cpm.d88: 64 CP/M-style disks of 80 cylinders (160 track indexes of 16
//   sectors of 256 bytes). Blocks 2 to 255 hold files of varied sizes, from
//   empty to well over one extent, so that many files span several directory
//   entries, numbered as CP/M numbers them (so that cpmtools reads them too);
//   the tracks beyond block 255, which a one-byte block number cannot reach,
//   hold free-space filler.
// dd-cpm.d88: the disks of bench-cpm.d88 labelled 2DD (media byte 0x10): the
//   same files in d88cpm's own layout, on disks d88cpm looks at for another
//   format before it settles on its own.
// hd-cpm.d88: 64 CP/M disks labelled 2HD (media byte 0x20) of 77 cylinders,
//   154 track indexes of 8 sectors of 1024 bytes, as cpmtools' rc75x: 4
//   reserved tracks, 2 KiB blocks numbered in two bytes, 512 directory
//   entries. d88cpm finds that format only by looking at the disk. Files of
//   varied sizes fill the directory or the blocks.
// bench-ts.d88: 64 track-sector disks of 64 cylinders (128 track indexes of 5
//   sectors of 1024 bytes). Files of varied sizes follow each other from track
//   index 2 on, so that most runs cross tracks; every fifth file is a
//   PCM*.DAT file.
//
// The images are the same on every run and every host: sizes and contents come
// from a fixed-seed generator of our own, not from <random>, whose
// distributions differ between standard libraries.
#include <algorithm>
#include <cstddef>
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

// CP/M-style disks.
constexpr int kCpmTrackCount = 160;
constexpr int kCpmSystemTracks = 4;  // track indexes 0 to 3, before the directory
constexpr int kCpmFirstBlock = 2;    // blocks 0 and 1 are the directory's track
constexpr int kCpmLastBlock = 255;   // an entry holds one byte per block
constexpr int kCpmLastFillerBlock = (kCpmTrackCount - 4) * 2 - 1;
constexpr int kCpmMaxEntries = 128;
constexpr size_t kCpmBlockSize = d88test::CpmDiskBuilder::kBlockSize;
constexpr size_t kCpmEntryBytes = 16 * kCpmBlockSize;
constexpr size_t kCpmRecordSize = 128;
// A logical extent: what the record count of an entry counts, at most 128
// records. An entry of 16 blocks of 2 KiB holds two (the disk's extent mask
// is 1).
constexpr size_t kCpmLogicalExtent = 16 * 1024;
constexpr uint8_t kMedia2DD = 0x10;

// 2HD CP/M disks.
constexpr uint8_t kMedia2HD = 0x20;
constexpr int kHdTrackCount = 154;
constexpr int kHdSystemTracks = 4;
constexpr int kHdSectorsPerTrack = 8;
constexpr int kHdSizeCode = 3;
constexpr size_t kHdSectorSize = 1024;
constexpr size_t kHdTrackBytes = kHdSectorsPerTrack * kHdSectorSize;
constexpr size_t kHdBlockSize = 2048;
constexpr int kHdMaxEntries = 512;
constexpr int kHdFirstBlock = kHdMaxEntries * 32 / static_cast<int>(kHdBlockSize);
constexpr int kHdBlocks =
    static_cast<int>((kHdTrackCount - kHdSystemTracks) * kHdTrackBytes / kHdBlockSize);
constexpr int kHdBlocksPerEntry = 8;  // two bytes a block number

// Track-sector disks.
constexpr int kTsTrackCount = 128;
constexpr int kTsFirstFileTrack = 2;
constexpr int kTsSectorsPerTrack = d88test::TsDiskBuilder::kSectorsPerTrack;
constexpr size_t kTsSectorSize = d88test::TsDiskBuilder::kSectorSize;
constexpr int kTsMaxFileSectors = 255;
constexpr int kTsMaxFiles = 127;  // the 128th entry is the end mark

using bench::Random;

// File sizes as a disk of programs and data holds them: mostly small files,
// some of a few extents, a few large ones.
size_t VariedSize(Random& random) {
  const uint64_t kind = random.Next() % 16;
  if (kind == 0) return 0;
  if (kind < 7) return random.Between(1, 4096);
  if (kind < 12) return random.Between(4097, 24 * 1024);
  if (kind < 15) return random.Between(24 * 1024 + 1, 96 * 1024);
  return random.Between(96 * 1024 + 1, 240 * 1024);
}

std::string Numbered(const char* prefix, int number) {
  char text[16];
  snprintf(text, sizeof text, "%s%03d", prefix, number);
  return text;
}

// Puts a file on the disk as CP/M does, from block firstBlock on: entries of
// up to 16 blocks, each numbered by the last logical extent it holds (the
// low 5 bits in EX, the rest in S2), its record count that of its last
// logical extent. Returns the next free block.
int AddCpmFile(d88test::CpmDiskBuilder& cpm, int firstBlock, uint8_t user, const std::string& name,
               const std::string& extension, const Bytes& data) {
  int block = firstBlock;
  size_t done = 0;
  size_t entryIndex = 0;
  do {
    const size_t part = std::min(kCpmEntryBytes, data.size() - done);
    Bytes entry(32, 0);
    entry[0] = user;
    const std::string text = (name + "        ").substr(0, 8) + (extension + "   ").substr(0, 3);
    std::copy(text.begin(), text.end(), entry.begin() + 1);
    const size_t lastInEntry = part == 0 ? 0 : (part - 1) / kCpmLogicalExtent;
    const size_t extent = entryIndex * (kCpmEntryBytes / kCpmLogicalExtent) + lastInEntry;
    entry[12] = static_cast<uint8_t>(extent & 0x1F);
    entry[14] = static_cast<uint8_t>(extent >> 5);
    const size_t inLast = part - lastInEntry * kCpmLogicalExtent;
    entry[15] = static_cast<uint8_t>((inLast + kCpmRecordSize - 1) / kCpmRecordSize);
    for (size_t b = 0; b * kCpmBlockSize < part; ++b) {
      const size_t from = done + b * kCpmBlockSize;
      const size_t to = done + std::min(part, (b + 1) * kCpmBlockSize);
      cpm.PutBlock(block, Bytes(data.begin() + static_cast<std::ptrdiff_t>(from),
                                data.begin() + static_cast<std::ptrdiff_t>(to)));
      entry[16 + b] = static_cast<uint8_t>(block++);
    }
    cpm.AddEntry(entry);
    done += part;
    ++entryIndex;
  } while (done < data.size());
  return block;
}

d88test::DiskBuilder CpmDisk(int diskIndex, Random& random) {
  static const char* const kExtensions[] = {"COM", "BAS", "DAT", "TXT", "DOC", "BIN", "SUB", ""};
  d88test::CpmDiskBuilder cpm;
  cpm.SetName(Numbered("CPM BENCH ", diskIndex));
  int nextBlock = kCpmFirstBlock;
  int entries = 0;
  for (int file = 0;; ++file) {
    size_t size = VariedSize(random);
    const size_t blocksLeft = static_cast<size_t>(kCpmLastBlock + 1 - nextBlock);
    if (size > blocksLeft * kCpmBlockSize) size = blocksLeft * kCpmBlockSize;
    const int fileEntries =
        size == 0 ? 1 : static_cast<int>((size + kCpmEntryBytes - 1) / kCpmEntryBytes);
    if (entries + fileEntries > kCpmMaxEntries) break;
    const uint8_t user = file % 9 == 8 ? 1 : 0;
    nextBlock = AddCpmFile(cpm, nextBlock, user, Numbered("FILE", file), kExtensions[file % 8],
                           d88test::Pattern(size, static_cast<uint8_t>(diskIndex * 31 + file)));
    entries += fileEntries;
    if (nextBlock > kCpmLastBlock) break;
  }
  // Free space past the last block a directory entry can name.
  for (int block = kCpmLastBlock + 1; block <= kCpmLastFillerBlock; ++block) {
    cpm.PutBlock(block, Bytes(kCpmBlockSize, 0xE5));
  }
  d88test::DiskBuilder data = cpm.ToDisk();
  // Lay the tracks out in order, the system tracks first, as a disk has them.
  d88test::DiskBuilder disk;
  disk.SetName(Numbered("CPM BENCH ", diskIndex));
  for (int t = 0; t < kCpmTrackCount; ++t) {
    if (t < kCpmSystemTracks) {
      disk.SetTrack(t, d88test::StandardTrack(t, 16, 1, d88test::Pattern(16 * 256, 0x5A)));
    } else {
      disk.SetTrack(t, data.Track(t));
    }
  }
  return disk;
}

// A 2HD CP/M disk (see the top): the whole disk as one row of bytes, the
// directory and the blocks written into it, then cut into tracks. Each
// entry holds one logical extent (8 blocks of 2 KiB), numbered by its
// place in the file; its record count counts its own records.
Bytes HdCpmDisk(int diskIndex, Random& random) {
  static const char* const kExtensions[] = {"COM", "REL", "DAT", "TXT", "DOC", "MAC", "SUB", ""};
  Bytes raw(kHdTrackCount * kHdTrackBytes, 0xE5);
  const size_t firstBlockAt = kHdSystemTracks * kHdTrackBytes;
  std::fill(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(firstBlockAt), 0x5A);
  const size_t entryBytes = kHdBlocksPerEntry * kHdBlockSize;
  int block = kHdFirstBlock;
  int entries = 0;
  for (int file = 0; block < kHdBlocks; ++file) {
    size_t size = VariedSize(random);
    size = std::min(size, static_cast<size_t>(kHdBlocks - block) * kHdBlockSize);
    const int fileEntries = size == 0 ? 1 : static_cast<int>((size + entryBytes - 1) / entryBytes);
    if (entries + fileEntries > kHdMaxEntries) break;
    const Bytes data = d88test::Pattern(size, static_cast<uint8_t>(diskIndex * 29 + file));
    const std::string text = (Numbered("FILE", file) + "        ").substr(0, 8) +
                             (std::string(kExtensions[file % 8]) + "   ").substr(0, 3);
    size_t done = 0;
    int extent = 0;
    do {
      const size_t part = std::min(entryBytes, data.size() - done);
      uint8_t* entry = raw.data() + firstBlockAt + static_cast<size_t>(entries) * 32;
      std::fill(entry, entry + 32, 0);
      entry[0] = file % 9 == 8 ? 1 : 0;
      std::copy(text.begin(), text.end(), entry + 1);
      entry[12] = static_cast<uint8_t>(extent & 0x1F);
      entry[14] = static_cast<uint8_t>(extent >> 5);
      entry[15] = static_cast<uint8_t>((part + kCpmRecordSize - 1) / kCpmRecordSize);
      for (size_t b = 0; b * kHdBlockSize < part; ++b) {
        const size_t from = done + b * kHdBlockSize;
        const size_t to = done + std::min(part, (b + 1) * kHdBlockSize);
        std::copy(data.begin() + static_cast<std::ptrdiff_t>(from),
                  data.begin() + static_cast<std::ptrdiff_t>(to),
                  raw.begin() + static_cast<std::ptrdiff_t>(
                                    firstBlockAt + static_cast<size_t>(block) * kHdBlockSize));
        entry[16 + 2 * b] = static_cast<uint8_t>(block & 0xFF);
        entry[17 + 2 * b] = static_cast<uint8_t>(block >> 8);
        ++block;
      }
      ++entries;
      ++extent;
      done += part;
    } while (done < data.size());
  }
  d88test::DiskBuilder disk;
  disk.SetName(Numbered("CPM 2HD ", diskIndex));
  disk.SetMediaType(kMedia2HD);
  for (int t = 0; t < kHdTrackCount; ++t) {
    const auto from =
        raw.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(t) * kHdTrackBytes);
    disk.SetTrack(
        t, d88test::StandardTrack(t, kHdSectorsPerTrack, kHdSizeCode,
                                  Bytes(from, from + static_cast<std::ptrdiff_t>(kHdTrackBytes))));
  }
  return disk.Build();
}

Bytes TsDisk(int diskIndex, Random& random) {
  static const char* const kExtensions[] = {"BIN", "DAT", "TXT", "BAS", ""};
  d88test::TsDiskBuilder ts;
  ts.SetName(Numbered("TS BENCH ", diskIndex));
  ts.PutData(0, 1, d88test::Pattern(kTsSectorsPerTrack * kTsSectorSize, 0x4B));  // boot track
  int track = kTsFirstFileTrack;
  int record = 1;
  const int lastSector = kTsTrackCount * kTsSectorsPerTrack;
  for (int file = 0; file < kTsMaxFiles; ++file) {
    const int sectorsLeft = lastSector - (track * kTsSectorsPerTrack + record - 1);
    if (sectorsLeft <= 0) break;
    size_t size = VariedSize(random);
    if (size == 0) size = 1;
    size = std::min(size,
                    static_cast<size_t>(std::min(sectorsLeft, kTsMaxFileSectors)) * kTsSectorSize);
    const Bytes data = d88test::Pattern(size, static_cast<uint8_t>(diskIndex * 17 + file));
    if (file % 5 == 4) {
      ts.AddFile(Numbered("PCM", file), "DAT", track, record, data);
    } else {
      ts.AddFile(Numbered("FILE", file), kExtensions[file % 5], track, record, data);
    }
    const int sectors = static_cast<int>((size + kTsSectorSize - 1) / kTsSectorSize);
    const int next = track * kTsSectorsPerTrack + record - 1 + sectors;
    track = next / kTsSectorsPerTrack;
    record = next % kTsSectorsPerTrack + 1;
  }
  ts.AddEndMark();
  // Every track of the disk is there, also those no file reaches.
  d88test::DiskBuilder disk = ts.ToDisk();
  for (int t = 0; t < kTsTrackCount; ++t) {
    bool present = true;
    try {
      disk.Track(t);
    } catch (const std::out_of_range&) {
      present = false;
    }
    if (!present) disk.SetTrack(t, d88test::StandardTrack(t, kTsSectorsPerTrack, 3));
  }
  return disk.Build();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
    return 1;
  }
  const std::string folder = argv[1];
  Random cpmRandom(0x43504D2D42454E43ULL);
  Random tsRandom(0x54532D42454E4348ULL);
  Random hdRandom(0x43504D2D32484443ULL);
  std::vector<Bytes> cpmDisks;
  std::vector<Bytes> ddDisks;
  std::vector<Bytes> hdDisks;
  std::vector<Bytes> tsDisks;
  for (int i = 0; i < kDiskCount; ++i) {
    d88test::DiskBuilder cpm = CpmDisk(i, cpmRandom);
    cpmDisks.push_back(cpm.Build());
    ddDisks.push_back(cpm.SetName(Numbered("CPM 2DD ", i)).SetMediaType(kMedia2DD).Build());
    hdDisks.push_back(HdCpmDisk(i, hdRandom));
    tsDisks.push_back(TsDisk(i, tsRandom));
  }
  if (!d88test::WriteImageFile(folder + "/bench-cpm.d88", d88test::Concat(cpmDisks)) ||
      !d88test::WriteImageFile(folder + "/dd-cpm.d88", d88test::Concat(ddDisks)) ||
      !d88test::WriteImageFile(folder + "/hd-cpm.d88", d88test::Concat(hdDisks)) ||
      !d88test::WriteImageFile(folder + "/bench-ts.d88", d88test::Concat(tsDisks))) {
    fprintf(stderr, "cannot write the benchmark images\n");
    return 1;
  }
  return 0;
}
