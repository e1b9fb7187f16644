// One CP/M directory entry (extent) of 32 bytes, as the walk and detection
// both read it: the user byte, the 8.3 name with attribute flags in bit 7,
// the extent number, the last record's byte count, the record count and the
// block list of one- or two-byte block numbers.
#ifndef D88CPM_CPM_ENTRY_H_
#define D88CPM_CPM_ENTRY_H_

#include <cstdint>

#include "little_endian.h"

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

// A view of one entry's bytes; it holds no copy.
class CpmEntry {
 public:
  explicit CpmEntry(const uint8_t* bytes) : bytes_(bytes) {}

  const uint8_t* Bytes() const { return bytes_; }
  uint8_t User() const { return bytes_[CpmDirEntry::kUserOffset]; }
  // Name byte i of the 11 of name and extension, flags and all.
  uint8_t NameByte(int i) const { return bytes_[CpmDirEntry::kNameOffset + i]; }
  uint8_t ExtentLow() const { return bytes_[CpmDirEntry::kExtentOffset]; }
  uint8_t ExtentHigh() const { return bytes_[CpmDirEntry::kExtentHighOffset]; }
  int Extent() const { return (ExtentLow() & 0x1F) + 32 * (ExtentHigh() & 0x3F); }
  uint8_t LastRecordBytes() const { return bytes_[CpmDirEntry::kLastRecordBytesOffset]; }
  uint8_t RecordCount() const { return bytes_[CpmDirEntry::kRecordCountOffset]; }
  // Block number i of the list: 16 of one byte, or 8 of two.
  int Block(int i, bool wide) const {
    const uint8_t* list = bytes_ + CpmDirEntry::kAllocationOffset;
    return wide ? ReadLe16(list + 2 * i) : list[i];
  }

 private:
  const uint8_t* bytes_;
};

}  // namespace d88

#endif  // D88CPM_CPM_ENTRY_H_
