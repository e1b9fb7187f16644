// The host interface on POSIX systems: byte-string paths, iconv, open(2).
#include <errno.h>
#include <fcntl.h>
#include <iconv.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <system_error>

#include "host.h"

namespace d88::host {

const bool kUnicodeNames = false;

std::vector<std::string> Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

void PrepareConsole() { signal(SIGPIPE, SIG_IGN); }

bool WriteText(FILE* stream, const std::string& text, bool /*utf8*/) {
  return text.empty() || fwrite(text.data(), 1, text.size(), stream) == text.size();
}

namespace {
iconv_t Handle(void* handle) { return static_cast<iconv_t>(handle); }
}  // namespace

Cp932Converter::Cp932Converter() : handle_(nullptr) {
  const iconv_t cd = iconv_open("UTF-8", "CP932");
  if (cd != reinterpret_cast<iconv_t>(-1)) handle_ = cd;
}

Cp932Converter::~Cp932Converter() {
  if (handle_ != nullptr) iconv_close(Handle(handle_));
}

bool Cp932Converter::AppendCharacter(const uint8_t* bytes, size_t length, std::string* out) const {
  // Without the converter only ASCII can be told for certain.
  if (handle_ == nullptr) {
    if (length != 1 || bytes[0] > 0x7F) return false;
    out->push_back(static_cast<char>(bytes[0]));
    return true;
  }
  char in[2];
  std::memcpy(in, bytes, length);
  char utf8[8];
  char* inPointer = in;
  size_t inLeft = length;
  char* outPointer = utf8;
  size_t outLeft = sizeof utf8;
  iconv(Handle(handle_), nullptr, nullptr, nullptr, nullptr);
  if (iconv(Handle(handle_), &inPointer, &inLeft, &outPointer, &outLeft) == static_cast<size_t>(-1) ||
      inLeft != 0) {
    return false;
  }
  out->append(utf8, static_cast<size_t>(outPointer - utf8));
  return true;
}

void MakeHostName(std::string* name) {
  for (char& c : *name) {
    if (c == '/') c = '_';
  }
}

FileIdentity IdentityOf(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return {};
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), true};
}

bool MakeFolders(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  return std::filesystem::is_directory(path, ec);
}

namespace {

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

}  // namespace

WriteResult WriteWholeFile(const std::string& path, const uint8_t* data, size_t size,
                           const FileIdentity& image) {
  // A new file cannot be the image: only a name that exists needs the
  // identity check, which saves a stat for nearly every file.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (fd < 0 && errno == EEXIST) {
    if (SameFile(IdentityOf(path), image)) return WriteResult::kIsImage;
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  }
  if (fd < 0) return WriteResult::kFailed;
  const bool complete = WriteAll(fd, data, size);
  const bool closed = close(fd) == 0;
  if (complete && closed) return WriteResult::kWritten;
  // A half-written file is worse than none.
  unlink(path.c_str());
  return WriteResult::kFailed;
}

}  // namespace d88::host
