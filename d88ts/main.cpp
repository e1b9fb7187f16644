// d88ts: extracts the files of the track-sector disks in a D88 image.
//
//   d88ts IMAGE [-d] [-s] [-h] [-l] [-o DIR] [-u]
//
// Each disk's files go into a folder named by the disk's index (000, 001,
// ...), or with -d straight into the output folder (the current directory
// unless -o names one).
#include <cstdint>
#include <cstring>
#include <string>

#include "d88_image.h"
#include "messages.h"
#include "tool_run.h"
#include "ts_directory.h"

namespace {

// "       -s  : ファイルサイズを参照せず、セクタ単位に切り出す\n":
// -s: cut files out in whole sectors without looking at the file size.
constexpr char kUsageSectorModeLine[] =
    "       -s  : \x83t\x83@\x83" "C\x83\x8B\x83T\x83" "C\x83Y\x82\xF0\x8EQ\x8F\xC6\x82\xB9\x82\xB8"
    "\x81" "A\x83Z\x83N\x83^\x92P\x88\xCA\x82\xC9\x90\xD8\x82\xE8\x8Fo\x82\xB7\n";
// "       -h  : PCM*.DATのADPCMヘッダを切り落とさない\n":
// -h: do not cut off the ADPCM header of PCM*.DAT.
constexpr char kUsageKeepPcmHeaderLine[] =
    "       -h  : PCM*.DAT\x82\xCC" "ADPCM\x83w\x83" "b\x83_\x82\xF0\x90\xD8\x82\xE8\x97\x8E\x82\xC6\x82"
    "\xB3\x82\xC8\x82\xA2\n";

// The directory: records 1 and 2 of track index 1 (cylinder 0, head 1).
constexpr int32_t kDirectoryTrack = 1;
constexpr int32_t kDirectoryCylinder = 0;
constexpr int32_t kDirectoryHead = 1;
constexpr int32_t kDirectoryRecord = 1;

d88::D88Image image;
uint8_t directoryBuffer[d88::kTsDirectorySize];

}  // namespace

int main(int argc, char** argv) {
  d88::ToolRun run(argc, argv, d88::ToolKind::kTs,
                   {"Usage: %s [d88file] [-d][-s][-h]\n",
                    std::string(kUsageSectorModeLine) + kUsageKeepPcmHeaderLine});
  if (!run.Begin(image)) return run.ExitStatus();
  bool sectorMode = false;
  bool cutPcmHeader = true;
  for (const std::string& word : run.Options().others) {
    if (word == "-s") sectorMode = true;
    if (word == "-h") cutPcmHeader = false;
  }

  d88::Console& console = run.Out();
  // Disk by disk as the image holds them: each is read when it is selected.
  for (int j = 0; image.HasDisk(j); ++j) {
    image.SelectDisk(j);
    image.SetSectorRange(d88::kTsFirstSector, d88::kTsLastSector);
    // A disk before whose directory did not read left its reads behind.
    if (d88::SectorLog* reads = run.Reads()) reads->Clear();
    std::memset(directoryBuffer, 0, sizeof directoryBuffer);
    d88::RunRead directory;
    image.ReadSectors(
        {kDirectoryTrack, kDirectoryCylinder, kDirectoryHead, kDirectoryRecord, d88::kTsSizeCode},
        directoryBuffer, d88::kTsDirectorySize, &directory);
    // A directory not read in full is not walked; the disks after it are.
    if (!directory.complete) {
      console.Error(d88::kDirectoryReadFailedFormat, j + 1);
      continue;
    }
    d88::TsDisk disk{image, run.Output(), console, run.Listing(), {}, ""};
    if (!run.PrepareDisk(j, image.GetDiskName(), &disk.record, &disk.folder)) continue;
    d88::WalkTsDirectory(disk, directoryBuffer, sectorMode, cutPcmHeader);
  }
  return run.ExitStatus();
}
