/*
 * Windows versions of the image-file calls, built on the C runtime's FILE: a UTF-8 path is widened
 * and made long-form before opening, and reads seek and then fread. ReadAt and ReadPieces move the
 * stream's position, and Length leaves it at the end, so each read sets its own position first.
 */
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cwchar>
#include <string>

#include "image_file.h"
#include "long_path_windows.h"

namespace d88::image_file {

std::wstring Wide(std::string_view text, UINT codePage) {
  if (text.empty()) return std::wstring();
  const int length =
      MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  // A conversion that fails gives a length of 0, so the result is then empty rather than an error.
  std::wstring wide(static_cast<size_t>(length > 0 ? length : 0), L'\0');
  if (length > 0) {
    MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        length);
  }
  return wide;
}

bool StartsWith(std::wstring_view text, std::wstring_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

std::wstring LongPath(const std::wstring& wide) {
  if (wide.empty() || StartsWith(wide, L"\\\\?\\") || StartsWith(wide, L"\\\\.\\")) return wide;
  const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return wide;
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
  // A length at or above size means the buffer from the first call was too small, so the path is
  // kept as given.
  if (length == 0 || length >= size) return wide;
  full.resize(length);
  if (StartsWith(full, L"\\\\?\\") || StartsWith(full, L"\\\\.\\")) return full;
  // A UNC path such as "\\server\share\x" becomes "\\?\UNC\server\share\x".
  if (StartsWith(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

FILE* Open(const char* path) {
  // Paths come in UTF-8, taken from the UTF-16 command line.
  const std::wstring wide = LongPath(Wide(path));
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return nullptr;
  }
  return _wfopen(wide.c_str(), L"rb");
}

size_t ReadAt(FILE* file, int64_t offset, uint8_t* dest, size_t length) {
  // A failed seek reads nothing; fread comes short only at the end or on an error.
  if (_fseeki64(file, offset, SEEK_SET) != 0) return 0;
  return fread(dest, 1, length, file);
}

int64_t Length(FILE* file) {
  // Seeking a pipe may seem to work here: only a disk file is read by position.
  if (GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)))) != FILE_TYPE_DISK) {
    return -1;
  }
  if (_fseeki64(file, 0, SEEK_END) != 0) return -1;
  const int64_t length = _ftelli64(file);
  return length < 0 ? -1 : length;
}

void PrepareStream(FILE*) {}

size_t ReadPieces(FILE* file, int64_t offset, Piece first, Piece second) {
  // A negative offset reads on from where the stream stands, as for a pipe.
  if (offset >= 0 && _fseeki64(file, offset, SEEK_SET) != 0) return 0;
  const size_t got = fread(first.data, 1, first.length, file);
  // A short first piece ends the read: with 600 of 1024 bytes, 600 is returned and the second
  // piece is left untouched.
  if (got < first.length || second.length == 0) return got;
  return got + fread(second.data, 1, second.length, file);
}

}  // namespace d88::image_file
