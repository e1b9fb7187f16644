// The image file as the host opens and positions it. image_file_posix.cpp
// and image_file_windows.cpp implement it; the build picks one.
#ifndef D88IMAGE_IMAGE_FILE_H_
#define D88IMAGE_IMAGE_FILE_H_

#include <cstdint>
#include <cstdio>

namespace d88::image_file {

// Opens path for reading in binary mode, without any lock; null when it
// cannot be opened or is a folder (a folder holds no image). On Windows the
// path is UTF-8, so that any path opens.
FILE* Open(const char* path);

// Positions file at offset from its start; false when that fails.
bool Seek(FILE* file, int64_t offset);

// The file's length; -1 when it cannot be read by position (a pipe).
int64_t Length(FILE* file);

// A new empty file for reading and writing in the host's temporary folder
// (TMPDIR, else /tmp; on Windows GetTempPath's), removed when it is closed
// or the process ends, however it ends; null when none can be made.
FILE* OpenTemporary();

}  // namespace d88::image_file

#endif  // D88IMAGE_IMAGE_FILE_H_
