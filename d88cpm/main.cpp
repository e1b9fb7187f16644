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

d88::D88Image image;
uint8_t directoryBuffer[d88::kCpmDirectorySize];

}  // namespace

int main(int argc, char** argv) {
  d88::ToolRun run(argc, argv, d88::ToolKind::kCpm, {"Usage: %s [d88file] [-d]\n", ""});
  if (!run.Begin(image)) return run.ExitStatus();

  d88::CpmExtractor extractor(image, run.Output(), run.Out(), run.Listing());
  const int diskCount = image.GetDiskCount();
  for (int i = 0; i < diskCount; ++i) {
    image.SelectDisk(i);
    image.SetSectorRange(d88::kCpmFirstSector, d88::kCpmLastSector);
    const int32_t got =
        image.ReadSectors(d88::kCpmDirectoryTrack, kDirectoryCylinder, kDirectoryHead,
                          d88::kCpmFirstSector, d88::kCpmSizeCode, directoryBuffer,
                          d88::kCpmDirectorySize);
    if (got < d88::kCpmDirectorySize) {
      run.Out().Error(d88::kDirectoryReadFailedFormat, i + 1);
      // Entries not read in full read as deleted, which the walk skips.
      std::memset(directoryBuffer + got, 0xE5, static_cast<size_t>(d88::kCpmDirectorySize - got));
      if (got == 0) continue;
    }
    d88::DiskRecord disk;
    std::string folder;
    if (!run.PrepareDisk(i, image.GetDiskName(), &disk, &folder)) continue;
    extractor.WalkCpmDirectory(directoryBuffer, disk, folder);
  }
  extractor.FinishRun();
  return run.ExitStatus();
}
