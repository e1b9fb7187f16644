// The image file as the host opens, positions and reads it.
// image_file_posix.cpp and image_file_windows.cpp implement it; the build
// picks one.
#ifndef D88IMAGE_IMAGE_FILE_H_
#define D88IMAGE_IMAGE_FILE_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace d88::image_file {

// Opens path for reading in binary mode, without any lock; null when it
// cannot be opened or is a folder (a folder holds no image). On Windows the
// path is UTF-8, so that any path opens.
FILE* Open(const char* path);

// Reads at most length bytes at offset into dest, wherever the file was
// positioned, and returns how many there were: fewer only where the file
// ends or a read fails. For a file opened unbuffered (setvbuf _IONBF).
size_t ReadAt(FILE* file, int64_t offset, uint8_t* dest, size_t length);

// The file's length; -1 when it cannot be read by position (a pipe).
int64_t Length(FILE* file);

// A new empty file for reading and writing in the host's temporary folder
// (TMPDIR, else /tmp; on Windows GetTempPath's), removed when it is closed
// or the process ends, however it ends; null when none can be made.
FILE* OpenTemporary();

// Copies the rest of from (a pipe) to the end of to, which is left
// positioned at its end; tells which side failed, if one did.
enum class CopyResult { kCopied, kReadFailed, kWriteFailed };
CopyResult CopyRest(FILE* from, FILE* to);

}  // namespace d88::image_file

#endif  // D88IMAGE_IMAGE_FILE_H_
