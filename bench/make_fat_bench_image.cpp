// Writes the FAT benchmark image with the project's image builders:
//   make_fat_bench_image OUTPUT_FOLDER
//
// bench-fat.d88: 64 PC-98 2HD disks (77 cylinders, 2 sides, 8 sectors of
//   1024 bytes) of FAT12 with a BPB: one sector a cluster, two FATs of two
//   sectors, 192 root entries, as MS-DOS formats them. Each disk holds a few
//   files in its root and folders of programs, data and documents, one of
//   them with a folder inside, as a user's disk of 8.3 names does; files of
//   varied sizes (empty to 96 KiB) fill about nine tenths of the disk, each
//   in one run of clusters, with its own date and time.
//
// bench/run.sh cuts the disks out as raw images (cut_raw_disks) for mcopy.
// Sizes and contents come from the fixed-seed generator of the other images,
// so the image is the same everywhere.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_random.h"
#include "d88_builder.h"
#include "fat_builder.h"

using d88test::Bytes;

namespace {

constexpr int kDiskCount = 64;
// A folder fits in one cluster: 32 entries, "." and ".." among them.
constexpr int kFolderEntries = 32;
constexpr int kRootEntries = 192;
constexpr uint8_t kDirectory = 0x10;
constexpr uint8_t kArchive = 0x20;

const d88test::RawLayout kLayout{
    {/*sizeCode=*/3, /*sectorsPerTrack=*/8, /*heads=*/2, /*cylinders=*/77},
    /*sectorsPerFat=*/2,
    kRootEntries,
    /*sectorsPerCluster=*/1,
    0xFE};

using bench::Random;

size_t VariedSize(Random& random) {
  const uint64_t kind = random.Next() % 16;
  if (kind == 0) return 0;
  if (kind < 8) return random.Between(1, 4096);
  if (kind < 13) return random.Between(4097, 24 * 1024);
  return random.Between(24 * 1024 + 1, 96 * 1024);
}

// An 8.3 name as the directory stores it: both parts padded with spaces.
std::string Name11(const std::string& name, const std::string& extension) {
  std::string text = name.substr(0, 8);
  text.resize(8, ' ');
  std::string ext = extension.substr(0, 3);
  ext.resize(3, ' ');
  return text + ext;
}

class FatDisk {
 public:
  explicit FatDisk(int diskIndex) : raw_(kLayout), disk_(diskIndex) { raw_.DosBpb(); }

  // A folder inside parent (0: the root); returns its cluster.
  uint32_t AddFolder(uint32_t parent, const std::string& name) {
    const uint32_t cluster = next_++;
    raw_.Chain({cluster});
    Add(parent, d88test::DirEntry(Name11(name, ""), kDirectory, cluster, 0, Date(), Time()));
    raw_.Entry(cluster, 0, d88test::DirEntry(Name11(".", ""), kDirectory, cluster, 0));
    raw_.Entry(cluster, 1, d88test::DirEntry(Name11("..", ""), kDirectory, parent, 0));
    used_[cluster] = 2;
    return cluster;
  }
  // A file of size bytes in folder, if the folder and the disk have room.
  bool AddFile(uint32_t folder, const std::string& name, const std::string& extension,
               size_t size) {
    const size_t clusters = (size + raw_.ClusterSize() - 1) / raw_.ClusterSize();
    if (Full(folder) || next_ + clusters > Limit()) return false;
    std::vector<uint32_t> run;
    for (size_t i = 0; i < clusters; ++i) run.push_back(next_++);
    const uint32_t first = run.empty() ? 0 : run.front();
    if (!run.empty()) {
      raw_.Chain(run);
      raw_.Put(run,
               d88test::Pattern(size, static_cast<uint8_t>(disk_ * 13 + static_cast<int>(next_))));
    }
    Add(folder, d88test::DirEntry(Name11(name, extension), kArchive, first,
                                  static_cast<uint32_t>(size), Date(), Time()));
    return true;
  }
  bool Full(uint32_t folder) {
    return used_[folder] >= (folder == 0 ? kRootEntries : kFolderEntries);
  }
  // About nine tenths of the data clusters.
  uint32_t Limit() const {
    return 2 + static_cast<uint32_t>(raw_.Capacity() / raw_.ClusterSize()) * 9 / 10;
  }
  bool Room() const { return next_ < Limit(); }
  const Bytes& Raw() const { return raw_.Raw(); }

 private:
  void Add(uint32_t folder, const Bytes& entry) { raw_.Entry(folder, used_[folder]++, entry); }
  // Dates from 1988 to 1995, times to the two seconds, one after the other.
  uint16_t Date() {
    ++stamp_;
    const int year = 8 + (disk_ + stamp_) % 8, month = 1 + stamp_ % 12,
              day = 1 + (disk_ * 7 + stamp_) % 28;
    return static_cast<uint16_t>(year << 9 | month << 5 | day);
  }
  uint16_t Time() const {
    const int hour = (disk_ + stamp_ * 5) % 24, minute = (stamp_ * 7) % 60,
              seconds2 = (stamp_ * 11) % 30;
    return static_cast<uint16_t>(hour << 11 | minute << 5 | seconds2);
  }

  d88test::RawFat raw_;
  int disk_;
  int stamp_ = 0;
  uint32_t next_ = 2;
  std::vector<int> used_ = std::vector<int>(4096, 0);
};

std::string Numbered(const char* prefix, int number) {
  char text[16];
  snprintf(text, sizeof text, "%s%03d", prefix, number);
  return text;
}

Bytes Disk(int diskIndex, Random& random) {
  static const char* const kProgramExtensions[] = {"EXE", "COM", "BAT", "SYS"};
  static const char* const kDataExtensions[] = {"DAT", "BIN", "MAP", "PIC"};
  static const char* const kDocExtensions[] = {"TXT", "DOC", ""};
  FatDisk fat(diskIndex);
  fat.AddFile(0, "AUTOEXEC", "BAT", random.Between(40, 400));
  fat.AddFile(0, "CONFIG", "SYS", random.Between(40, 400));
  const uint32_t bin = fat.AddFolder(0, "BIN");
  const uint32_t data = fat.AddFolder(0, "DATA");
  const uint32_t save = fat.AddFolder(data, "SAVE");
  const uint32_t doc = fat.AddFolder(0, "DOC");
  struct Place {
    uint32_t folder;
    const char* prefix;
    const char* const* extensions;
    int extensionCount;
  } const places[] = {{0, "READ", kDocExtensions, 3},
                      {bin, "PROG", kProgramExtensions, 4},
                      {data, "DATA", kDataExtensions, 4},
                      {save, "SAVE", kDataExtensions, 4},
                      {doc, "MAN", kDocExtensions, 3}};
  // The folders in turn, each taking the next file while the disk has room.
  for (int number = 0; number < 1000 && fat.Room(); ++number) {
    for (const Place& p : places) {
      if (fat.Full(p.folder)) continue;
      fat.AddFile(p.folder, Numbered(p.prefix, number), p.extensions[number % p.extensionCount],
                  VariedSize(random));
    }
  }
  const d88test::Geometry& g = kLayout.geometry;
  d88test::DiskBuilder disk = d88test::ToD88Disk(fat.Raw(), g);
  disk.SetName(Numbered("FAT BENCH ", diskIndex));
  disk.SetMediaType(0x20);  // 2HD
  return disk.Build();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
    return 1;
  }
  const std::string path = std::string(argv[1]) + "/bench-fat.d88";
  Random random(0x4641542D42454E43ULL);
  std::vector<Bytes> disks;
  for (int i = 0; i < kDiskCount; ++i) disks.push_back(Disk(i, random));
  if (!d88test::WriteImageFile(path, d88test::Concat(disks))) {
    fprintf(stderr, "cannot write %s\n", path.c_str());
    return 1;
  }
  return 0;
}
