/*
 * Checks a CP/M directory that was read whole against one format. It first claims the blocks the
 * directory itself occupies, then walks each 32-byte entry. The first entry that breaks a rule
 * makes the whole directory inconsistent. Otherwise the result says whether any file entry was
 * seen.
 */
#include "cpm_consistency.h"

#include "cpm_directory.h"
#include "little_endian.h"

namespace d88 {
namespace {

constexpr uint8_t kDeleted = 0xE5;
constexpr uint8_t kLastFileUser = 0x1F;
constexpr uint8_t kTimeStamps = 0x21;
constexpr int kRecordSize = 128;
constexpr int kFullRecordCount = 0x80;

}  // namespace

DirectoryCheck CheckCpmDirectory(const std::vector<uint8_t>& directory, const CpmFormat& format) {
  const int total = format.TotalBlocks();
  if (format.blockSize <= 0 || total <= 0) return DirectoryCheck::kInconsistent;
  const int64_t directoryBytes = int64_t{format.directoryEntries} * kCpmDirEntrySize;
  // This rounds up, so 64 entries (2048 bytes) with 1024-byte blocks claim blocks 0 and 1.
  const int64_t directoryBlocks = (directoryBytes + format.blockSize - 1) / format.blockSize;
  PlaceMap blocks(total);
  for (int64_t block = 0; block < directoryBlocks; ++block) blocks.Take(block);
  const bool wide = format.WideBlockNumbers();
  const int perEntry = format.BlocksPerEntry();
  bool anyFile = false;
  for (size_t at = 0; at + kCpmDirEntrySize <= directory.size(); at += kCpmDirEntrySize) {
    const uint8_t* entry = directory.data() + at;
    const uint8_t user = entry[CpmDirEntry::kUserOffset];
    if (user == kDeleted) continue;
    // Labels (0x20) and time stamps (0x21) fall through to the next check and are skipped; any
    // other user above 0x21 is rejected.
    if (user > kTimeStamps) return DirectoryCheck::kInconsistent;
    if (user > kLastFileUser) continue;
    // Names are text; bit 7 of a byte may hold an attribute.
    for (int i = CpmDirEntry::kNameOffset; i < CpmDirEntry::kExtentOffset; ++i) {
      const int byte = entry[i] & 0x7F;
      if (byte < 0x20 || byte == 0x7F) return DirectoryCheck::kInconsistent;
    }
    const int records = entry[CpmDirEntry::kRecordCountOffset];
    if (records > kFullRecordCount) return DirectoryCheck::kInconsistent;
    int listed = 0;
    for (int i = 0; i < perEntry; ++i) {
      const uint8_t* field = entry + CpmDirEntry::kAllocationOffset + (wide ? 2 * i : i);
      const int block = wide ? ReadLe16(field) : field[0];
      if (block == 0) continue;
      // A block already claimed, by the directory or another entry, fails here.
      if (!blocks.Take(block)) return DirectoryCheck::kInconsistent;
      ++listed;
    }
    // Each record is 128 bytes, so 0x80 records (16384 bytes) need, for example, at least eight 2
    // KiB blocks listed.
    if (int64_t{records} * kRecordSize > int64_t{listed} * format.blockSize) {
      return DirectoryCheck::kInconsistent;
    }
    anyFile = true;
  }
  return anyFile ? DirectoryCheck::kFiles : DirectoryCheck::kEmpty;
}

}  // namespace d88
