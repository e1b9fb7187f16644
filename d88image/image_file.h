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

// Readies a file that cannot be read by position (Length -1) for reading
// front to back in large pieces (on Linux a pipe's buffer is enlarged).
void PrepareStream(FILE* file);

// A piece of a read's destination.
struct Piece {
  uint8_t* data;
  size_t length;
};

// Reads into first and then second, in one system call where the host has
// one for it: at offset, or with offset -1 from where the stream stands
// (moving it on). Returns the bytes read in all: fewer than asked only where
// the file ends or a read fails. For a file opened unbuffered.
size_t ReadPieces(FILE* file, int64_t offset, Piece first, Piece second);

}  // namespace d88::image_file

#endif  // D88IMAGE_IMAGE_FILE_H_
