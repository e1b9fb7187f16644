// The CP/M-style directory of d88cpm disks, and the assembly of its files.
//
// The directory is the format's entries of 32 bytes at the start of its
// first blocks (in the default format: 128 entries in the 16 sectors of
// track index 4). An entry (extent) lists up to 16 allocation blocks (8 when
// block numbers take two bytes); a file longer than one entry continues in
// further entries of its user and name, each of which but the last has bit 7
// of its record count set. A file's entries go in the order of their extent
// numbers, wherever they stand in the directory.
#ifndef D88CPM_CPM_DIRECTORY_H_
#define D88CPM_CPM_DIRECTORY_H_

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "catalogue.h"
#include "cpm_disk.h"
#include "cpm_format.h"
#include "file_system_reader.h"

namespace d88 {

constexpr int kCpmDirEntrySize = 32;

// Byte offsets of the fields of one directory entry.
struct CpmDirEntry {
  static constexpr int kUserOffset = 0;
  static constexpr int kNameOffset = 1;
  static constexpr int kNameSize = 8;
  static constexpr int kExtensionOffset = 9;
  static constexpr int kExtensionSize = 3;
  // The extent number: the low 5 bits of EX (byte 12) plus 32 times the low
  // 6 bits of S2 (byte 14).
  static constexpr int kExtentOffset = 12;
  // The bytes of the file's last record, 1 to 127 (0: all 128), in the
  // file's last entry.
  static constexpr int kLastRecordBytesOffset = 13;
  static constexpr int kExtentHighOffset = 14;
  static constexpr int kRecordCountOffset = 15;
  static constexpr int kAllocationOffset = 16;
  static constexpr int kAllocationSize = 16;
};

// How file sizes are counted.
enum class CpmSizes {
  kWholeSectors,  // 256-byte sectors: the default format, as d88cpm always had it
  kRecords,       // 128-byte records: other formats
  kExact,         // -x: records, the last one cut at its byte count, as cpmtools writes it
};

// One disk as the walk reads it.
struct CpmDiskReading {
  const CpmFormat& format;
  CpmDisk& disk;
  CpmSizes sizes;
};

// A file as the walk assembles it, and its place: its user number, its
// blocks in file order (0 for a hole), the blocks not read in full, and the
// blocks marked "!" in the listing.
struct CpmFile : FilePlace {
  std::string rawName;
  int64_t size = 0;
  bool damaged = false;
  int user = -1;
  std::vector<int> blocks;
  std::vector<int> unreadBlocks;
  int marks = 0;

  // The name, a "!" for each marked block, and the size (decimal).
  void AppendText(const FileRecord& file, std::string* text) const override;
  void AppendJson(std::string* line) const override;
};

// Assembles files from the directories of the disks of one run, one disk at
// a time: a file's entries are all on its own disk.
class CpmExtractor {
 public:
  CpmExtractor();

  // Walks one disk's directory of reading.format.directoryEntries entries,
  // handing each file to sink.
  void WalkCpmDirectory(const uint8_t* directory, const CpmDiskReading& reading, FileSink& sink);

 private:
  using FileKey = std::array<uint8_t, 1 + CpmDirEntry::kNameSize + CpmDirEntry::kExtensionSize>;

  // The user byte and the 7-bit name bytes: entries with the same key belong
  // to one file.
  static FileKey KeyOf(const uint8_t* entry);
  void HandleEntry(const uint8_t* entry);
  // Where the entry's first logical extent starts in a file of all its
  // extents.
  int64_t ExtentStart(const uint8_t* entry) const;
  void ReadBlocks(const uint8_t* entry);
  void ReadBlock(int block, int32_t bytes);
  void FinishPendingFile();
  void SaveFile();

  // What the walk needs of the disk's format, worked out once a disk.
  struct Layout {
    CpmDisk* disk = nullptr;
    CpmSizes sizes = CpmSizes::kWholeSectors;
    bool wideBlocks = false;
    int pointers = 0;  // block numbers an entry holds
    int extentMask = 0;
    int64_t blockSize = 0;
    int64_t firstBlockSector = 0;
    int sectorsPerBlock = 0;
    int32_t sectorSize = 0;
    bool isx = false;  // byte 13 counts the last record's unused bytes
  };

  FileSink* sink_ = nullptr;
  // The file being assembled: its bytes run from the start of the transfer
  // buffer to the accumulated length (file_.size). Damaged when some block of
  // it was not read in full; the bytes not read are zero.
  std::vector<uint8_t> transferBuffer_;
  CpmFile file_;
  Layout layout_;

  // An extent whose record count has bit 7 set leaves its file pending until
  // an entry of another file (or the end of the disk) shows it is complete.
  bool pending_ = false;
  FileKey pendingKey_{};
  // With -x: what the pending file loses of its last record if it ends here.
  int64_t pendingCut_ = 0;
  // Where the file's first entry places it: later entries are placed from
  // there.
  int64_t fileStart_ = 0;
};

}  // namespace d88

#endif  // D88CPM_CPM_DIRECTORY_H_
