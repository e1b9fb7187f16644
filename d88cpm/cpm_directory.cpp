#include "cpm_directory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "messages.h"

namespace d88 {
namespace {

constexpr uint8_t kDeletedEntry = 0xE5;
// User numbers are 0 to 31; from here on the byte marks no file.
constexpr uint8_t kFirstNonFileUser = 0x20;
constexpr uint8_t kUnusedNameByte = 0x20;
// A full extent, 128 records: its entry prints no name; the file's next entry
// or its end does.
constexpr uint8_t kFullExtent = 0x80;
constexpr uint8_t kContinuesBit = 0x80;
// The record count counts one logical extent of 16 KiB: 128 records, 8 blocks.
constexpr int kRecordsPerLogicalExtent = 128;
constexpr int kBlocksPerLogicalExtent = 8;
constexpr uint8_t kAttributeBit = 0x80;
constexpr size_t kInitialTransferBufferSize = 327680;

// CP/M keeps attribute flags in bit 7 of the name bytes: names are 7-bit.
std::string BuildRawName(const uint8_t* entry) {
  char name[CpmDirEntry::kNameSize + 1 + CpmDirEntry::kExtensionSize + 1];
  size_t length = 0;
  for (int i = 0; i < CpmDirEntry::kNameSize; ++i) {
    const uint8_t c = entry[CpmDirEntry::kNameOffset + i] & ~kAttributeBit & 0xFF;
    if (c == ' ') break;
    name[length++] = static_cast<char>(c);
  }
  // The raw byte decides the dot: 0xA0 (a flagged space) still gives one.
  if (entry[CpmDirEntry::kExtensionOffset] != ' ') name[length++] = '.';
  for (int i = 0; i < CpmDirEntry::kExtensionSize; ++i) {
    const uint8_t c = entry[CpmDirEntry::kExtensionOffset + i] & ~kAttributeBit & 0xFF;
    if (c == ' ') break;
    name[length++] = static_cast<char>(c);
  }
  name[length] = '\0';
  return name;
}

int ExtentNumber(const uint8_t* entry) {
  return (entry[CpmDirEntry::kExtentOffset] & 0x1F) +
         32 * (entry[CpmDirEntry::kExtentHighOffset] & 0x3F);
}

}  // namespace

CpmExtractor::CpmExtractor(D88Image& image, ExtractOutput& output, Console& console,
                           Catalogue& catalogue)
    : image_(image),
      output_(output),
      console_(console),
      catalogue_(catalogue),
      transferBuffer_(kInitialTransferBufferSize) {}

void CpmExtractor::WalkCpmDirectory(const uint8_t* directory, const DiskRecord& disk,
                                    const std::string& folder) {
  // CP/M puts a new file's entries into the first free slots, which on a used
  // disk lie apart, with other files' entries between them. So the entries of
  // each file are taken together where its first entry stands, in the order
  // of their extent numbers (equal ones in directory order). order holds the
  // slots in that order, each file's a run of its own.
  int order[kCpmDirEntryCount];
  int count = 0;
  const auto entryAt = [directory](int slot) { return directory + kCpmDirEntrySize * slot; };
  for (int j = 0; j < kCpmDirEntryCount; ++j) {
    const uint8_t* entry = entryAt(j);
    // Unused and deleted entries hold no file. Deleted ones lie between live
    // ones on any used disk, so the walk goes on past them, and a file left
    // pending stays pending across them. User bytes from 0x20 on are no
    // file either: a CP/M 3 label (0x20) or time stamps (0x21), or bytes
    // that are no directory entry at all; they are passed over alike.
    if (entry[CpmDirEntry::kNameOffset] == kUnusedNameByte) continue;
    if (entry[CpmDirEntry::kUserOffset] == kDeletedEntry) continue;
    if (entry[CpmDirEntry::kUserOffset] >= kFirstNonFileUser) continue;
    const FileKey key = KeyOf(entry);
    const int extent = ExtentNumber(entry);
    int at = 0;
    while (at < count && KeyOf(entryAt(order[at])) != key) ++at;
    while (at < count && KeyOf(entryAt(order[at])) == key &&
           ExtentNumber(entryAt(order[at])) <= extent) {
      ++at;
    }
    std::copy_backward(order + at, order + count, order + count + 1);
    order[at] = j;
    ++count;
  }
  for (int i = 0; i < count; ++i) HandleEntry(entryAt(order[i]), disk, folder);
  // CP/M keeps one file system per disk: a file still waiting for its next
  // entry ends with the disk, in the disk's folder.
  if (pending_) FinishPendingFile();
}

CpmExtractor::FileKey CpmExtractor::KeyOf(const uint8_t* entry) {
  FileKey key;
  key[0] = entry[CpmDirEntry::kUserOffset];
  for (size_t i = 1; i < key.size(); ++i) key[i] = entry[i] & ~kAttributeBit & 0xFF;
  return key;
}

void CpmExtractor::HandleEntry(const uint8_t* entry, const DiskRecord& disk,
                               const std::string& folder) {
  const FileKey key = KeyOf(entry);
  // An entry of another file shows that the pending one is complete.
  if (pending_ && key != pendingKey_) FinishPendingFile();

  if (!pending_) {
    // The file's first entry names it.
    file_ = FileRecord();
    file_.disk = disk.index;
    file_.rawName = BuildRawName(entry);
    file_.name = output_.FileName(file_.rawName);
    file_.user = entry[CpmDirEntry::kUserOffset];
  }
  folder_ = folder;
  diskFolder_ = disk.folder;
  const uint8_t recordCount = entry[CpmDirEntry::kRecordCountOffset];
  ReadBlocks(entry, recordCount);

  if ((recordCount & kContinuesBit) != 0) {
    pending_ = true;
    pendingKey_ = key;
    return;
  }
  pending_ = false;
  SaveFile();
}

void CpmExtractor::ReadBlocks(const uint8_t* entry, uint8_t recordCount) {
  const uint8_t* blocks = entry + CpmDirEntry::kAllocationOffset;
  // The list ends at its last block; a 0 before it is a hole, as a
  // random-access file leaves where nothing was written.
  int blockCount = CpmDirEntry::kAllocationSize;
  while (blockCount > 0 && blocks[blockCount - 1] == 0) --blockCount;

  // A continuing entry is full. The file's last entry holds the records of
  // its last logical extent, after a full one when it lists more than 8
  // blocks; a record is half a sector. Blocks past those records hold
  // nothing of the file.
  int sectors = blockCount * kCpmSectorsPerBlock;
  if ((recordCount & kContinuesBit) == 0) {
    int records = recordCount;
    if (blockCount > kBlocksPerLogicalExtent) records += kRecordsPerLogicalExtent;
    sectors = (records + 1) / 2;
  }
  for (int i = 0; i < blockCount && sectors > 0; ++i) {
    const int sectorCount = std::min(sectors, kCpmSectorsPerBlock);
    ReadBlock(blocks[i], sectorCount);
    sectors -= sectorCount;
  }
}

void CpmExtractor::ReadBlock(int block, int sectorCount) {
  const size_t length = static_cast<size_t>(file_.size);
  const size_t bytes = static_cast<size_t>(sectorCount) * kCpmSectorSize;
  const size_t needed = length + bytes;
  if (needed > transferBuffer_.size()) {
    transferBuffer_.resize(std::max(needed, transferBuffer_.size() * 2));
  }
  uint8_t* destination = transferBuffer_.data() + length;
  // Bytes that no read delivers must not carry an earlier file's data.
  std::memset(destination, 0, bytes);
  file_.blocks.push_back(block);
  if (block == 0) {
    // A hole: its sectors are zero bytes, nothing is missing.
    file_.size = static_cast<int64_t>(needed);
    return;
  }
  // Two blocks fill one track: the directory's track is block 0 and 1.
  const int track = kCpmDirectoryTrack + block / 2;
  const int record = block % 2 == 0 ? kCpmFirstSector : kCpmFirstSector + kCpmSectorsPerBlock;
  const int32_t got = image_.ReadSectors(track, track / 2, track % 2, record, kCpmSizeCode,
                                         destination, static_cast<int32_t>(bytes));
  if (got == 0) ++file_.marks;
  if (got < static_cast<int32_t>(bytes)) {
    file_.damaged = true;
    file_.unreadBlocks.push_back(block);
  }
  // A block counts in full toward the file whatever the read delivered.
  file_.size = static_cast<int64_t>(needed);
}

void CpmExtractor::FinishPendingFile() {
  pending_ = false;
  SaveFile();
}

void CpmExtractor::SaveFile() {
  file_.written = output_.WriteFile(folder_, &file_.name, transferBuffer_.data(),
                                    static_cast<size_t>(file_.size));
  if (file_.written) file_.path = ExtractOutput::RelativePath(diskFolder_, file_.name);
  catalogue_.File(file_);
  // After the listing line, once for the whole file.
  if (!file_.written) output_.ReportWriteFailure(file_.name);
  if (file_.damaged) console_.Error(kReadFailedFormat, file_.name.text.c_str());
}

}  // namespace d88
