// POSIX only: one way to write a whole buffer to a descriptor, for the copy
// of a piped image and for the tools' output files alike.
#ifndef D88IMAGE_WRITE_ALL_POSIX_H_
#define D88IMAGE_WRITE_ALL_POSIX_H_

#include <cstddef>
#include <cstdint>

namespace d88::image_file {

// Writes size bytes of data to fd, again after an interrupted or short
// write. False on an error, and on a write that takes no byte of a
// non-empty rest (which would otherwise be tried for ever).
bool WriteAll(int fd, const uint8_t* data, size_t size);

}  // namespace d88::image_file

#endif  // D88IMAGE_WRITE_ALL_POSIX_H_
