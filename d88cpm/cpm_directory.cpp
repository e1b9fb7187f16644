#include "cpm_directory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

#include "json_listing.h"
#include "listing_numbers.h"
#include "messages.h"
#include "text_listing.h"

namespace d88 {
namespace {

constexpr uint8_t kDeletedEntry = 0xE5;
// User numbers are 0 to 31; from here on the byte marks no file.
constexpr uint8_t kFirstNonFileUser = 0x20;
// CP/M 3 keeps a file's password in an entry of its user number plus 16.
constexpr uint8_t kFirstPasswordUser = 0x10;
constexpr uint8_t kUnusedNameByte = 0x20;
constexpr uint8_t kContinuesBit = 0x80;
// A full extent, 128 records.
constexpr uint8_t kFullExtent = 0x80;
// The record count counts one logical extent of 16 KiB: 128 records.
constexpr int kRecordsPerLogicalExtent = 128;
constexpr int kLogicalExtentSize = 16384;
constexpr int kRecordSize = 128;
constexpr int kWholeSectorSize = 256;
constexpr uint8_t kAttributeBit = 0x80;
constexpr size_t kInitialTransferBufferSize = 327680;

// Room after a name for its padding and its size (its marks are counted
// apart), so that a line is one allocation.
constexpr size_t kLineTail = 64;

}  // namespace

void CpmFile::AppendText(const FileRecord& file, std::string* text) const {
  text->reserve(text->size() + file.name.text.size() + static_cast<size_t>(marks) + kLineTail);
  TextEncoding::AppendPadded(text, file.name, kListingNameColumns);
  text->append(static_cast<size_t>(marks), '!');
  text->push_back(' ');
  AppendDecimal(text, static_cast<long long>(file.size), 5);
  text->push_back('\n');
}

void CpmFile::AppendJson(std::string* line) const {
  *line += ",\"user\":" + std::to_string(user) + ",\"blocks\":" + JsonListing::Numbers(blocks) +
           ",\"unreadBlocks\":" + JsonListing::Numbers(unreadBlocks);
}

CpmExtractor::CpmExtractor() : transferBuffer_(kInitialTransferBufferSize) {}

void CpmExtractor::WalkCpmDirectory(const uint8_t* directory, const CpmDiskReading& reading,
                                    FileSink& sink) {
  sink_ = &sink;
  const CpmFormat& format = reading.format;
  layout_.disk = &reading.disk;
  layout_.map = &reading.map;
  layout_.sizes = reading.sizes;
  layout_.wideBlocks = format.WideBlockNumbers();
  layout_.pointers = format.BlocksPerEntry();
  layout_.extentMask = format.ExtentMask();
  layout_.blockSize = format.blockSize;
  layout_.firstBlockSector = format.FirstBlockSector();
  layout_.sectorsPerBlock = format.SectorsPerBlock();
  layout_.sectorSize = format.sectorSize;
  layout_.isx = format.os == "isx";
  layout_.capacity = int64_t{format.TotalBlocks()} * format.blockSize;
  diskBytes_ = 0;
  diskFull_ = false;
  console_ = reading.console;
  diskNumber_ = reading.diskNumber;
  const bool passwords = format.HasPasswordEntries();

  const auto entryAt = [directory](int slot) {
    return CpmEntry(directory + kCpmDirEntrySize * slot);
  };
  // CP/M puts a new file's entries into the first free slots, which on a used
  // disk lie apart, with other files' entries between them. So the entries of
  // each file are taken together where its first entry stands, in the order
  // of their extent numbers (equal ones in directory order): each entry is
  // sorted by the slot of its file's first entry, then its extent number.
  struct Place {
    int file;
    int extent;
    int slot;
  };
  std::vector<Place> order;
  order.reserve(static_cast<size_t>(std::max(format.directoryEntries, 0)));
  std::map<FileKey, int> firstSlot;
  for (int j = 0; j < format.directoryEntries; ++j) {
    const CpmEntry entry = entryAt(j);
    const uint8_t user = entry.User();
    // Unused and deleted entries hold no file. Deleted ones lie between live
    // ones on any used disk, so the walk goes on past them, and a file left
    // pending stays pending across them. User bytes from 0x20 on are no
    // file either: a CP/M 3 label (0x20) or time stamps (0x21), or bytes
    // that are no directory entry at all; they are passed over alike.
    if (entry.NameByte(0) == kUnusedNameByte) continue;
    if (user == kDeletedEntry || user >= kFirstNonFileUser) continue;
    if (passwords && user >= kFirstPasswordUser) continue;
    const int file = firstSlot.emplace(KeyOf(entry), j).first->second;
    order.push_back({file, entry.Extent(), j});
  }
  std::stable_sort(order.begin(), order.end(), [](const Place& a, const Place& b) {
    return a.file != b.file ? a.file < b.file : a.extent < b.extent;
  });
  for (const Place& place : order) HandleEntry(entryAt(place.slot));
  // CP/M keeps one file system per disk: a file still waiting for its next
  // entry ends with the disk, in the disk's folder.
  if (pending_) FinishPendingFile();
}

CpmExtractor::FileKey CpmExtractor::KeyOf(const CpmEntry& entry) {
  FileKey key;
  key[0] = entry.User();
  for (size_t i = 1; i < key.size(); ++i) {
    key[i] = entry.NameByte(static_cast<int>(i) - 1) & ~kAttributeBit & 0xFF;
  }
  return key;
}

void CpmExtractor::HandleEntry(const CpmEntry& entry) {
  const FileKey key = KeyOf(entry);
  // An entry of another file shows that the pending one is complete.
  if (pending_ && key != pendingKey_) FinishPendingFile();
  // Once the disk's files have passed what it can hold, a file that starts
  // after that is left out whole.
  if (!pending_ && diskFull_) return;

  if (!pending_) {
    // The file's first entry names it.
    // The block list keeps its memory from file to file.
    std::vector<int> blocks = std::move(file_.blocks);
    blocks.clear();
    file_ = CpmFile();
    file_.blocks = std::move(blocks);
    // CP/M keeps attribute flags in bit 7 of the name bytes: names are 7-bit.
    file_.rawName = EntryName(entry.Bytes() + CpmDirEntry::kNameOffset, CpmDirEntry::kNameSize,
                              entry.Bytes() + CpmDirEntry::kExtensionOffset,
                              CpmDirEntry::kExtensionSize, static_cast<uint8_t>(~kAttributeBit));
    file_.user = entry.User();
    fileStart_ = ExtentStart(entry);
    fileCut_ = false;
    passedDisk_ = false;
  }
  ReadBlocks(entry);

  if ((entry.RecordCount() & kContinuesBit) != 0) {
    pending_ = true;
    pendingKey_ = key;
    return;
  }
  pending_ = false;
  SaveFile();
}

int64_t CpmExtractor::ExtentStart(const CpmEntry& entry) const {
  return int64_t{entry.Extent() & ~layout_.extentMask} * kLogicalExtentSize;
}

void CpmExtractor::ReadBlocks(const CpmEntry& entry) {
  int blocks[CpmDirEntry::kAllocationSize];
  const int pointers = layout_.pointers;
  for (int i = 0; i < pointers; ++i) blocks[i] = entry.Block(i, layout_.wideBlocks);
  // The list ends at its last block; a 0 before it is a hole, as a
  // random-access file leaves where nothing was written.
  int blockCount = pointers;
  while (blockCount > 0 && blocks[blockCount - 1] == 0) --blockCount;

  const int64_t blockSize = layout_.blockSize;
  // An entry's extent number places it in the file, counted from the
  // file's first entry: a random-access file may skip whole extents, and an
  // entry lost with a damaged directory sector leaves its extents out. What
  // lies between two entries that no entry gave is a hole, as within a
  // block list, so that every later byte stays at its place. Extents in
  // order, each full, start where the one before ended. A format whose
  // entry holds less than one logical extent (1 KiB blocks numbered in two
  // bytes, which CP/M does not allow) gives the numbers no place: its
  // entries follow each other.
  if (int64_t{layout_.pointers} * blockSize >= kLogicalExtentSize) {
    const int64_t start = ExtentStart(entry);
    for (int64_t missing = (start - fileStart_ - file_.size) / blockSize; missing > 0; --missing) {
      ReadBlock(0, static_cast<int32_t>(blockSize));
    }
  }
  const uint8_t recordCount = entry.RecordCount();
  // The bytes to cut from the file's last record with -x: byte 13 counts
  // those it holds when that is 1 to 127 (ISX counts those it leaves
  // unused instead).
  const uint8_t lastBytes = entry.LastRecordBytes();
  int64_t cut = 0;
  if (layout_.sizes == CpmSizes::kExact && lastBytes > 0 && lastBytes < kRecordSize) {
    cut = layout_.isx ? lastBytes : kRecordSize - lastBytes;
  }
  pendingCut_ = 0;
  // A continuing entry is full. The file's last entry holds the records of
  // its last logical extent, after the full ones before it that its blocks
  // show (in the default format: one, when it lists more than 8 blocks).
  // Blocks past those records hold nothing of the file.
  int64_t bytes = blockCount * blockSize;
  if ((recordCount & kContinuesBit) == 0) {
    const int64_t fullExtents =
        blockCount == 0 ? 0
                        : std::min<int64_t>(layout_.extentMask,
                                            (blockCount - 1) * blockSize / kLogicalExtentSize);
    const int64_t records = recordCount + kRecordsPerLogicalExtent * fullExtents;
    int64_t wanted = records * kRecordSize;
    if (layout_.sizes == CpmSizes::kWholeSectors) {
      wanted = (wanted + kWholeSectorSize - 1) / kWholeSectorSize * kWholeSectorSize;
    }
    if (records > 0 && wanted <= bytes) wanted -= cut;
    bytes = std::min(bytes, wanted);
  } else if (recordCount == kFullExtent && blockCount > 0) {
    // A full last logical extent: when no entry of the file follows, its
    // last record is the file's.
    pendingCut_ = cut;
  }
  for (int i = 0; i < blockCount && bytes > 0; ++i) {
    const int64_t take = std::min(bytes, blockSize);
    ReadBlock(blocks[i], static_cast<int32_t>(take));
    bytes -= take;
  }
}

void CpmExtractor::ReadBlock(int block, int32_t bytes) {
  // No file holds more than its disk, and no disk gives more than twice
  // that in all (a directory can list a block or a hole over and over):
  // from the block that would pass either, the file's blocks are left out.
  if (!fileCut_ && file_.size + bytes > layout_.capacity) fileCut_ = true;
  if (!fileCut_ && diskBytes_ + file_.size + bytes > 2 * layout_.capacity) {
    fileCut_ = true;
    passedDisk_ = true;
  }
  if (fileCut_) {
    file_.damaged = true;
    return;
  }
  const size_t length = static_cast<size_t>(file_.size);
  const size_t needed = length + static_cast<size_t>(bytes);
  if (needed > transferBuffer_.size()) {
    transferBuffer_.resize(std::max(needed, transferBuffer_.size() * 2));
  }
  uint8_t* destination = transferBuffer_.data() + length;
  file_.blocks.push_back(block);
  // A block counts in full toward the file whatever the read delivered.
  file_.size = static_cast<int64_t>(needed);
  // A hole: its sectors are zero bytes, nothing is missing.
  if (block == 0) {
    std::memset(destination, 0, static_cast<size_t>(bytes));
    return;
  }
  const int64_t sector = layout_.firstBlockSector + int64_t{block} * layout_.sectorsPerBlock;
  const RunRead read = ReadOverZerosOnGap(destination, static_cast<size_t>(bytes), [&] {
    return layout_.disk->Read(*layout_.map, sector, bytes, destination);
  });
  // Marked: a block whose first sector gave less than a whole sector.
  if (read.firstSector < std::min(layout_.sectorSize, bytes)) ++file_.marks;
  if (!read.complete) {
    file_.damaged = true;
    file_.unreadBlocks.push_back(block);
  }
}

void CpmExtractor::FinishPendingFile() {
  pending_ = false;
  file_.size = std::max<int64_t>(0, file_.size - pendingCut_);
  pendingCut_ = 0;
  SaveFile();
}

void CpmExtractor::SaveFile() {
  FoundFile found;
  found.rawName = file_.rawName;
  found.data = transferBuffer_.data();
  found.size = file_.size;
  found.damaged = file_.damaged;
  found.place = &file_;
  sink_->Deliver(found);
  diskBytes_ += file_.size;
  // After that file's own messages, once for the disk.
  if (passedDisk_ && !diskFull_) {
    diskFull_ = true;
    if (console_ != nullptr) console_->Error(kDiskCapacityExceededFormat, diskNumber_);
  }
}

}  // namespace d88
