// Cuts the disks of a D88 image out as raw disk images, as cpmtools reads
// them: for bench/run.sh, which times cpmcp on the same disks as d88cpm.
//
//   cut_raw_disks IMAGE OUTPUT_FOLDER TRACKS SECTORS SECTOR_SIZE
//
// Writes OUTPUT_FOLDER/000.img, 001.img, ...: of each disk, track indexes 0
// to TRACKS - 1, each as its records 1 to SECTORS of SECTOR_SIZE bytes in
// order, wherever the track stores them; a sector missing from the image
// reads as 0xE5 bytes (formatted and empty). Meant for the benchmark's own,
// well-formed images: it checks bounds, not every header value.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr size_t kDiskHeaderSize = 688;
constexpr size_t kSectorHeaderSize = 16;
constexpr int kTrackCount = 164;

uint32_t Le(const std::vector<uint8_t>& bytes, size_t at, int size) {
  uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes[at + static_cast<size_t>(i)];
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    fprintf(stderr, "usage: %s IMAGE OUTPUT_FOLDER TRACKS SECTORS SECTOR_SIZE\n", argv[0]);
    return 2;
  }
  const int tracks = atoi(argv[3]);
  const int sectors = atoi(argv[4]);
  const size_t sectorSize = static_cast<size_t>(atoi(argv[5]));
  if (tracks <= 0 || tracks > kTrackCount || sectors <= 0 || sectors > 255 || sectorSize == 0) {
    fprintf(stderr, "cut_raw_disks: bad geometry\n");
    return 2;
  }
  FILE* in = fopen(argv[1], "rb");
  if (in == nullptr) {
    fprintf(stderr, "cut_raw_disks: cannot open %s\n", argv[1]);
    return 1;
  }
  std::vector<uint8_t> image;
  uint8_t chunk[65536];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, in)) > 0)
    image.insert(image.end(), chunk, chunk + got);
  const bool readFailed = ferror(in) != 0;
  fclose(in);
  if (readFailed) {
    fprintf(stderr, "cut_raw_disks: cannot read %s\n", argv[1]);
    return 1;
  }

  int disk = 0;
  for (size_t start = 0; start + kDiskHeaderSize <= image.size(); ++disk) {
    const size_t diskSize = Le(image, start + 0x1C, 4);
    if (diskSize < kDiskHeaderSize || start + diskSize > image.size()) break;
    std::vector<uint8_t> raw(
        static_cast<size_t>(tracks) * static_cast<size_t>(sectors) * sectorSize, 0xE5);
    for (int t = 0; t < tracks; ++t) {
      const size_t offset = Le(image, start + 0x20 + 4 * static_cast<size_t>(t), 4);
      if (offset == 0 || offset >= diskSize) continue;
      size_t at = start + offset;
      // Each header carries the track's sector count.
      for (size_t i = 0, count = 1; i < count; ++i) {
        if (at + kSectorHeaderSize > start + diskSize) break;
        const int record = image[at + 2];
        count = Le(image, at + 4, 2);
        const size_t length = Le(image, at + 14, 2);
        const size_t data = at + kSectorHeaderSize;
        if (data + length > start + diskSize) break;
        if (record >= 1 && record <= sectors) {
          const size_t to = (static_cast<size_t>(t) * static_cast<size_t>(sectors) +
                             static_cast<size_t>(record - 1)) *
                            sectorSize;
          std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(data),
                      std::min(length, sectorSize), raw.begin() + static_cast<std::ptrdiff_t>(to));
        }
        at = data + length;
      }
    }
    char name[32];
    snprintf(name, sizeof name, "/%03d.img", disk);
    const std::string path = std::string(argv[2]) + name;
    FILE* out = fopen(path.c_str(), "wb");
    if (out == nullptr || fwrite(raw.data(), 1, raw.size(), out) != raw.size() ||
        fclose(out) != 0) {
      fprintf(stderr, "cut_raw_disks: cannot write %s\n", path.c_str());
      return 1;
    }
    start += diskSize;
  }
  printf("%d\n", disk);
  return 0;
}
