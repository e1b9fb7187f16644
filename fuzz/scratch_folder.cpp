#include "scratch_folder.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace d88fuzz {
namespace {

fs::path startFolder;
fs::path baseFolder;
fs::path workFolder;

std::vector<std::string> argvWords;
std::vector<char*> argvPointers;

// A failed check is a finding: abort so that libFuzzer keeps the input.
void Check(bool condition, const char* what) {
  if (condition) return;
  const std::string line = std::string("fuzz check failed: ") + what + "\n";
  // The stderr stream is discarded; file descriptor 2 still reaches the user.
  const ssize_t ignored = write(2, line.data(), line.size());
  (void)ignored;
  abort();
}

std::vector<uint8_t> ReadWhole(const fs::path& path) {
  std::vector<uint8_t> bytes;
  if (FILE* in = fopen(path.c_str(), "rb")) {
    uint8_t chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, in)) > 0)
      bytes.insert(bytes.end(), chunk, chunk + got);
    fclose(in);
  }
  return bytes;
}

// Descriptors open on files in the scratch folder. Between runs none may
// be: the image lives in the run, and anything open is a file the run
// forgot to close. Other descriptors (libFuzzer's, the
// symbolizer's pipes) are not the tool's business.
std::vector<std::string> ScratchDescriptors() {
  std::vector<std::string> open;
  std::error_code ec;
  for (const auto& fd : fs::directory_iterator("/proc/self/fd", ec)) {
    const fs::path target = fs::read_symlink(fd.path(), ec);
    if (!ec && target.string().rfind(baseFolder.string() + "/", 0) == 0) open.push_back(target);
  }
  return open;
}

void RemoveScratch() {
  std::error_code ignored;
  fs::current_path(startFolder, ignored);
  fs::remove_all(baseFolder, ignored);
}

// Adds -artifact_prefix=<starting directory>/ unless one is given.
void AnchorArtifacts(int* argc, char*** argv) {
  argvWords.assign(*argv, *argv + *argc);
  for (const std::string& word : argvWords) {
    if (word.rfind("-artifact_prefix=", 0) == 0 || word.rfind("-exact_artifact_path=", 0) == 0) {
      return;
    }
  }
  argvWords.push_back("-artifact_prefix=" + startFolder.string() + "/");
  for (auto& w : argvWords) argvPointers.push_back(w.data());
  argvPointers.push_back(nullptr);
  *argc = static_cast<int>(argvWords.size());
  *argv = argvPointers.data();
}

}  // namespace

void PrepareScratchFolder(int* argc, char*** argv) {
  startFolder = fs::current_path();
  AnchorArtifacts(argc, argv);
  // Under TMPDIR (else /tmp), where the user wants scratch files, not
  // /dev/shm, which several fuzzers side by side would fill.
  std::string pattern = fs::temp_directory_path().string();
  pattern += "/d88fuzz.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) abort();
  baseFolder = pattern;
  workFolder = baseFolder / "out";
  fs::create_directory(workFolder);
  atexit(RemoveScratch);

  if (freopen("/dev/null", "w", stdout) == nullptr) abort();
  // Only the stream moves: libFuzzer and the sanitizers report on descriptor 2.
  FILE* discard = fopen("/dev/null", "w");
  if (discard == nullptr) abort();
  stderr = discard;
}

void EnterScratchFolder(const uint8_t* image, size_t size) {
  FILE* out = fopen((workFolder / kImageName).c_str(), "wb");
  if (out == nullptr) abort();
  if (size != 0 && fwrite(image, 1, size, out) != size) abort();
  if (fclose(out) != 0) abort();
  fs::current_path(workFolder);
}

// Whether the first 688 bytes are a disk header no D88 writer makes: a track
// offset (signed) that is not 0 and below 688, or above a size field of 688
// or more. The tools refuse such a file as no D88 image.
bool NoD88Header(const uint8_t* image, size_t size) {
  if (size < 688) return false;
  const auto field = [image](size_t at) {
    const uint32_t bits = uint32_t{image[at]} | uint32_t{image[at + 1]} << 8 |
                          uint32_t{image[at + 2]} << 16 | uint32_t{image[at + 3]} << 24;
    return bits <= 0x7FFFFFFFu ? static_cast<int64_t>(bits)
                               : static_cast<int64_t>(bits) - 0x100000000;
  };
  const int64_t diskSize = field(0x1C);
  for (size_t t = 0; t < 164; ++t) {
    const int64_t offset = field(0x20 + 4 * t);
    if ((offset != 0 && offset < 688) || (diskSize >= 688 && offset > diskSize)) return true;
  }
  return false;
}

void CheckAndLeave(int exitStatus, const uint8_t* image, size_t size) {
  // 1 only for an image without a disk, or one that is no D88 image: the
  // image is always there, and the output folder can always be made.
  Check(exitStatus == 0 || exitStatus == 2 ||
            (exitStatus == 1 && (size < 688 || NoD88Header(image, size))),
        "exit status other than 0 or 2, or 1 for an image with a disk");
  const bool refused = NoD88Header(image, size);
  Check(!refused || exitStatus == 1, "a file that is no D88 image read as one");
  std::error_code ec;
  Check(fs::current_path(ec) == workFolder, "run ended in another directory");
  fs::current_path(startFolder);
  const std::vector<uint8_t> after = ReadWhole(workFolder / kImageName);
  Check(after.size() == size && std::equal(after.begin(), after.end(), image), "image changed");
  const std::vector<std::string> open = ScratchDescriptors();
  Check(open.empty(), "file descriptor left open");
  for (const auto& entry : fs::directory_iterator(baseFolder)) {
    Check(entry.path() == workFolder, "something written outside the starting folder");
  }
  for (const auto& entry : fs::directory_iterator(workFolder)) {
    if (entry.path().filename() == kImageName) continue;
    Check(!refused, "something made for a file that is no D88 image");
    // A run may leave a folder without write or search permission.
    fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(entry.path(), ec);
    Check(!ec, "scratch folder could not be emptied");
  }
}

Argv::Argv(const char* program, std::vector<std::string> options) {
  words_.push_back(program);
  words_.push_back(kImageName);
  for (auto& o : options) words_.push_back(std::move(o));
  for (auto& w : words_) pointers_.push_back(w.data());
  pointers_.push_back(nullptr);
}

}  // namespace d88fuzz
