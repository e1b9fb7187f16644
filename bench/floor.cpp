// The floor of an extraction: the least a program must do to write the files
// a tool writes, with nothing to find and nothing to copy.
//
//   floor TREE IMAGE [-t]
//
// Loads every folder, file name and file content under TREE (a tool's
// extraction) into memory, the contents in one buffer, then reads IMAGE once
// into memory, as an extractor must. Only then it starts its clock and
// creates, in the current folder, the same folders (one mkdir each) and files
// (one exclusive create, one write, one close each) from that buffer, in the
// order of their paths. It prints the time that took: "WALL_US CPU_US"
// (CPU: user + system). bench/run.sh adds a `cat` of the image to it, for
// the read and for a process's start and end.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Entry {
  std::string path;  // relative to the tree
  bool folder = false;
  size_t offset = 0;  // of the content in the buffer
  size_t size = 0;
  struct timespec modified = {};
};

[[noreturn]] void Fail(const std::string& what) {
  fprintf(stderr, "floor: %s: %s\n", what.c_str(), strerror(errno));
  exit(1);
}

// Reads the whole file at path, appending it to buffer.
void ReadWhole(const std::string& path, std::vector<uint8_t>* buffer) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) Fail("cannot open " + path);
  struct stat st;
  if (fstat(fd, &st) != 0) Fail("cannot stat " + path);
  const size_t start = buffer->size();
  buffer->resize(start + static_cast<size_t>(st.st_size));
  size_t done = 0;
  while (done < static_cast<size_t>(st.st_size)) {
    const ssize_t got =
        read(fd, buffer->data() + start + done, static_cast<size_t>(st.st_size) - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) Fail("cannot read " + path);
    done += static_cast<size_t>(got);
  }
  if (close(fd) != 0) Fail("cannot close " + path);
}

int64_t CpuMicroseconds() {
  struct rusage usage;
  if (getrusage(RUSAGE_SELF, &usage) != 0) Fail("getrusage");
  const auto us = [](const timeval& t) { return int64_t{t.tv_sec} * 1000000 + t.tv_usec; };
  return us(usage.ru_utime) + us(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
  const bool times = argc == 4 && strcmp(argv[3], "-t") == 0;
  if (argc != 3 && !times) {
    fprintf(stderr, "usage: %s TREE IMAGE [-t]\n", argv[0]);
    return 2;
  }
  const fs::path tree = argv[1];
  std::vector<Entry> entries;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(tree, ec), end; !ec && it != end; it.increment(ec)) {
    Entry entry;
    entry.path = it->path().lexically_relative(tree).string();
    entry.folder = it->is_directory();
    entries.push_back(entry);
  }
  if (ec) Fail("cannot list " + tree.string());
  // A folder's path sorts before the paths inside it.
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.path < b.path; });
  std::vector<uint8_t> contents;
  for (Entry& entry : entries) {
    if (entry.folder) continue;
    entry.offset = contents.size();
    ReadWhole((tree / entry.path).string(), &contents);
    struct stat st;
    if (stat((tree / entry.path).string().c_str(), &st) != 0) Fail("cannot stat " + entry.path);
    entry.modified = st.st_mtim;
    entry.size = contents.size() - entry.offset;
  }
  std::vector<uint8_t> image;
  ReadWhole(argv[2], &image);

  const auto start = std::chrono::steady_clock::now();
  const int64_t cpuStart = CpuMicroseconds();
  for (const Entry& entry : entries) {
    if (entry.folder) {
      if (mkdir(entry.path.c_str(), 0777) != 0) Fail("cannot make " + entry.path);
      continue;
    }
    const int fd = open(entry.path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0) Fail("cannot create " + entry.path);
    const uint8_t* data = contents.data() + entry.offset;
    size_t left = entry.size;
    while (left > 0) {
      const ssize_t written = write(fd, data, left);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) Fail("cannot write " + entry.path);
      data += written;
      left -= static_cast<size_t>(written);
    }
    if (times) {
      const struct timespec both[2] = {entry.modified, entry.modified};
      if (futimens(fd, both) != 0) Fail("cannot set the time of " + entry.path);
    }
    if (close(fd) != 0) Fail("cannot close " + entry.path);
  }
  const int64_t cpu = CpuMicroseconds() - cpuStart;
  const auto wall = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  printf("%lld %lld\n", static_cast<long long>(wall.count()), static_cast<long long>(cpu));
  return 0;
}
