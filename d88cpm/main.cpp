// d88cpm: extracts the files of the CP/M-style disks in a D88 image.
//
//   d88cpm IMAGE [-d] [-l] [-o DIR] [-u]
//
// Each disk's files go into a folder named by the disk's index (000, 001,
// ...), or with -d straight into the output folder (the current directory
// unless -o names one).
#include <cstdint>
#include <cstring>
#include <string>

#include "cpm_directory.h"
#include "d88_image.h"
#include "messages.h"
#include "tool_run.h"

namespace {

// The directory: sectors 1 to 16 of track index 4 (cylinder 2, head 0).
constexpr int32_t kDirectoryCylinder = 2;
constexpr int32_t kDirectoryHead = 0;

constexpr uint8_t kDeletedEntry = 0xE5;

d88::D88Image image;
uint8_t directoryBuffer[d88::kCpmDirectorySize];

// Reads the directory sector by sector, so that a sector missing or short
// costs only its own entries: those not delivered whole read as deleted
// (0xE5), which the walk passes over. *readInFull tells whether every
// sector came whole; the result whether any entry did.
bool ReadDirectory(bool* readInFull) {
  constexpr int kSectors = d88::kCpmDirectorySize / d88::kCpmSectorSize;
  std::memset(directoryBuffer, kDeletedEntry, sizeof directoryBuffer);
  *readInFull = true;
  bool anyEntry = false;
  for (int s = 0; s < kSectors; ++s) {
    uint8_t* sector = directoryBuffer + s * d88::kCpmSectorSize;
    const int32_t got =
        image.ReadSector(d88::kCpmDirectoryTrack, kDirectoryCylinder, kDirectoryHead,
                         d88::kCpmFirstSector + s, d88::kCpmSizeCode, sector, d88::kCpmSectorSize);
    const int32_t whole = got / d88::kCpmDirEntrySize * d88::kCpmDirEntrySize;
    if (got < d88::kCpmSectorSize) {
      *readInFull = false;
      std::memset(sector + whole, kDeletedEntry, static_cast<size_t>(d88::kCpmSectorSize - whole));
    }
    if (whole > 0) anyEntry = true;
  }
  return anyEntry;
}

}  // namespace

int main(int argc, char** argv) {
  d88::ToolRun run(argc, argv, d88::ToolKind::kCpm, {"Usage: %s [d88file] [-d]\n", ""});
  if (!run.Begin(image)) return run.ExitStatus();

  d88::CpmExtractor extractor(image, run.Output(), run.Out(), run.Listing());
  const int diskCount = image.GetDiskCount();
  for (int i = 0; i < diskCount; ++i) {
    image.SelectDisk(i);
    image.SetSectorRange(d88::kCpmFirstSector, d88::kCpmLastSector);
    bool readInFull = true;
    const bool anyEntry = ReadDirectory(&readInFull);
    if (!readInFull) run.Out().Error(d88::kDirectoryReadFailedFormat, i + 1);
    if (!anyEntry) continue;
    d88::DiskRecord disk;
    std::string folder;
    if (!run.PrepareDisk(i, image.GetDiskName(), &disk, &folder)) continue;
    extractor.WalkCpmDirectory(directoryBuffer, disk, folder);
  }
  return run.ExitStatus();
}
