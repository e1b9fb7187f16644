// Whether a CP/M directory read whole is one a CP/M disk of its format
// holds: what d88x weighs when it chooses the reader of a disk.
#ifndef D88CPM_CPM_CONSISTENCY_H_
#define D88CPM_CPM_CONSISTENCY_H_

#include <cstdint>
#include <vector>

#include "cpm_format.h"
#include "file_system_reader.h"

namespace d88 {

// directory: the format's entries. Consistent when every entry is deleted
// (0xE5), a label or time stamps (0x20, 0x21), or a file entry (user 0 to
// 31) whose name has no control byte, whose record count is at most 0x80 and
// fits the blocks it lists, and whose blocks lie after the directory's and
// inside the format, none listed twice.
DirectoryCheck CheckCpmDirectory(const std::vector<uint8_t>& directory, const CpmFormat& format);

}  // namespace d88

#endif  // D88CPM_CPM_CONSISTENCY_H_
