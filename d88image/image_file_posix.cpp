#include <sys/stat.h>
#include <sys/types.h>

#include "image_file.h"

namespace d88::image_file {

FILE* Open(const char* path) {
  struct stat st;
  if (stat(path, &st) == 0 && S_ISDIR(st.st_mode)) return nullptr;
  return fopen(path, "rb");
}

bool Seek(FILE* file, int64_t offset) {
  return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

int64_t Length(FILE* file) {
  if (fseeko(file, 0, SEEK_END) != 0) return -1;
  const off_t length = ftello(file);
  return length < 0 ? -1 : static_cast<int64_t>(length);
}

FILE* OpenTemporary() { return tmpfile(); }

}  // namespace d88::image_file
