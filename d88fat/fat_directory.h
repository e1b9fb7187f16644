// The folders of a FAT disk and the files in them: entries, names (8.3,
// Human68k's 18+3, VFAT long names), cluster chains, and the bounds a
// hostile disk meets.
#ifndef D88FAT_FAT_DIRECTORY_H_
#define D88FAT_FAT_DIRECTORY_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fat_volume.h"

namespace d88 {

constexpr int32_t kFatEntrySize = 32;

// Byte offsets of the fields of a directory entry.
struct FatEntry {
  static constexpr int kName = 0;
  static constexpr int kNameSize = 8;
  static constexpr int kExtension = 8;
  static constexpr int kExtensionSize = 3;
  static constexpr int kAttributes = 11;
  static constexpr int kCaseFlags =
      12;  // Windows NT: base (0x08) or extension (0x10) in lower case
  static constexpr int kHumanName2 = 12;  // Human68k: 10 more name bytes, zero-padded
  static constexpr int kHumanName2Size = 10;
  static constexpr int kTime = 22;
  static constexpr int kDate = 24;
  static constexpr int kFirstCluster = 26;
  static constexpr int kSize = 28;
};

// Attribute bits.
constexpr uint8_t kFatReadOnly = 0x01;
constexpr uint8_t kFatHidden = 0x02;
constexpr uint8_t kFatSystem = 0x04;
constexpr uint8_t kFatVolumeLabel = 0x08;
constexpr uint8_t kFatFolder = 0x10;
constexpr uint8_t kFatArchive = 0x20;
constexpr uint8_t kFatLongName = 0x0F;

// A name as the entry gives it.
struct FatName {
  // The short name's bytes as on the disk (code page 932): name, '.' and
  // extension, spaces at their ends left out, the case Windows NT's flags
  // ask for; on Human68k the 18-byte name.
  std::string raw;
  // The VFAT long name in UTF-8, when its entries are whole and their
  // checksum matches the short name; else empty.
  std::string longName;
};

// One file or folder as its entry gives it.
struct FatItem {
  std::vector<FatName> folders;  // the folders it is in, from the root down
  FatName name;
  uint8_t attributes = 0;
  uint16_t date = 0;       // DOS date: year - 1980 << 9 | month << 5 | day
  uint16_t time = 0;       // DOS time: hour << 11 | minute << 5 | seconds / 2
  uint32_t entrySize = 0;  // the size in the entry
  uint32_t firstCluster = 0;
};

// What the walk gives for a file.
struct FatFile {
  FatItem item;
  int64_t size = 0;                // bytes given: the entry's size, cut at the disk's capacity
  bool damaged = false;            // not every byte could be read; the rest are zeros
  bool cut = false;                // the entry's size is more than the disk holds
  std::vector<uint32_t> clusters;  // read for it, in file order
  std::vector<uint32_t> unreadClusters;  // of those, the ones whose first sector failed
};

class FatSink {
 public:
  virtual ~FatSink() = default;
  // A folder, before anything in it.
  virtual void Folder(const FatItem& folder) = 0;
  // A file and its bytes (file.size of them).
  virtual void File(const FatFile& file, const uint8_t* data) = 0;
};

struct FatWalkResult {
  // Some sector of a folder could not be read, or a folder's chain broke:
  // the entries there are lost.
  bool directoryDamaged = false;
  // The disk's files would have come to more than twice its capacity: the
  // file that would have passed that and everything after it were left out.
  bool budgetExceeded = false;
  int files = 0;
  int folders = 0;
};

// What reading a disk's folders gave.
struct FatDirectoryRead {
  bool damaged = false;   // some sector of a folder failed, or a folder's chain broke
  bool anyEntry = false;  // some entry came whole
};

// The folders of a mounted disk: read all at once, from the root down
// (Read), then the files in them delivered (Walk). Each cluster is read at
// most once: a chain that runs into a cluster read before (a loop, another
// file's, a folder's) ends there, and a folder met again is passed over.
// Time linear in the disk's size.
class FatDirectory {
 public:
  explicit FatDirectory(FatVolume& volume);
  FatDirectory(const FatDirectory&) = delete;
  FatDirectory& operator=(const FatDirectory&) = delete;

  // Reads every folder, in the order of their entries.
  FatDirectoryRead Read();
  // Hands every folder and file to sink in the order of their entries, a
  // folder's contents right after its entry, each file with its bytes.
  FatWalkResult Walk(FatSink& sink);

 private:
  struct Item {
    FatItem item;
    bool folder = false;
  };
  // A folder being read.
  struct Frame;
  // Appends sectors to a folder being read: the root's, or a cluster's.
  void ReadSectors(int64_t first, int32_t sectors, Frame* frame);
  void ReadFolder(uint32_t cluster, Frame* frame);
  // False when the file would take the disk's files past twice its capacity.
  bool GiveFile(const FatItem& item, FatSink& sink);

  FatVolume& volume_;
  const FatLayout& layout_;
  FatDirectoryRead read_;
  std::vector<Item> items_;
  // Clusters read so far, by number.
  std::vector<bool> used_;
  int64_t capacity_;
  int64_t given_ = 0;
  // The file being given, kept for the next: never cleared, as every byte
  // of a file is written, read or zero.
  std::unique_ptr<uint8_t[]> data_;
  size_t dataCapacity_ = 0;
};

// Reads the folders of a mounted disk and walks them.
FatWalkResult WalkFat(FatVolume& volume, FatSink& sink);

// The short name of an entry, as FatName::raw.
std::string ShortName(const uint8_t* entry, bool human68k);
// The checksum VFAT keeps of the short name's 11 bytes.
uint8_t ShortNameChecksum(const uint8_t* entry);

}  // namespace d88

#endif  // D88FAT_FAT_DIRECTORY_H_
