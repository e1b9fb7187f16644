// d88cpm: extracts the files of the CP/M-style disks in a D88 image.
//
//   d88cpm IMAGE [-d] [-l] [-o DIR] [-u] [-f NAME] [-x]
//
// Each disk's files go into a folder named by the disk's index (000, 001,
// ...), or with -d straight into the output folder (the current directory
// unless -o names one). A disk is read in d88cpm's own format, in the format
// -f names, or in the format found on the disk.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "cpm_detect.h"
#include "cpm_directory.h"
#include "cpm_disk.h"
#include "cpm_format.h"
#include "cpm_messages.h"
#include "d88_image.h"
#include "diskdefs.h"
#include "messages.h"
#include "tool_run.h"

namespace {

constexpr uint8_t kDeletedEntry = 0xE5;
// The media type of a 2D disk: those are read in the default format as
// long as its directory reads in full there.
constexpr int kMedia2D = 0x00;
constexpr int kFirstSector = 1;
constexpr int kLastSector = 16;

d88::D88Image image;

struct DirectoryRead {
  bool inFull = true;     // every sector came whole
  bool anyEntry = false;  // some entry came whole
};

// Reads the directory of format into *directory sector by sector, so that a
// sector missing or short costs only its own entries: those not delivered
// whole read as deleted (0xE5), which the walk passes over.
DirectoryRead ReadDirectory(d88::CpmDisk& disk, const d88::CpmFormat& format,
                            std::vector<uint8_t>* directory) {
  const int32_t size = format.directoryEntries * d88::kCpmDirEntrySize;
  directory->assign(static_cast<size_t>(size), kDeletedEntry);
  std::vector<uint8_t> sector(static_cast<size_t>(format.sectorSize));
  DirectoryRead read;
  const int64_t first = format.FirstBlockSector();
  for (int32_t at = 0; at < size; at += format.sectorSize) {
    const int32_t part = std::min(format.sectorSize, size - at);
    const d88::RunRead got = disk.Read(first + at / format.sectorSize, part, sector.data());
    const int32_t whole = got.complete ? part
                                       : got.delivered / d88::kCpmDirEntrySize *
                                             d88::kCpmDirEntrySize;
    if (!got.complete) read.inFull = false;
    if (whole > 0) read.anyEntry = true;
    std::memcpy(directory->data() + at, sector.data(), static_cast<size_t>(whole));
  }
  return read;
}

// Detection found the default format, its one-byte block numbers and all,
// on a disk of any track count: the default reads it as it always has.
bool IsDefaultFormat(const d88::CpmFormat& format, const d88::DiskShape& shape) {
  const d88::CpmFormat standard = d88::DefaultCpmFormat();
  return shape.firstRecord == kFirstSector && shape.trackStep == 1 &&
         format.sectorSize == standard.sectorSize &&
         format.sectorsPerTrack == standard.sectorsPerTrack &&
         format.reservedTracks == standard.reservedTracks &&
         format.blockSize == standard.blockSize &&
         format.directoryEntries == standard.directoryEntries && !format.WideBlockNumbers();
}

}  // namespace

int main(int argc, char** argv) {
  d88::ToolRun run(argc, argv, d88::ToolKind::kCpm, d88::CpmUsage(), {"-f"});
  const d88::CommandLine& line = run.Options();
  const bool exactSizes =
      std::find(line.others.begin(), line.others.end(), "-x") != line.others.end();
  // The last -f counts.
  std::optional<d88::CpmFormat> named;
  if (run.WantsImage() && !line.values.empty()) {
    const std::string& name = line.values.back().second;
    const d88::DiskdefLookup lookup = d88::LookUpDiskdef(name);
    if (lookup.status != d88::DiskdefStatus::kFound) {
      run.Out().Error(lookup.status == d88::DiskdefStatus::kUnknown ? d88::kUnknownFormatFormat
                                                                    : d88::kUnusableFormatFormat,
                      name.c_str());
      run.EndEarly();
      return run.ExitStatus();
    }
    named = lookup.format;
    named->name = name;
  }
  if (!run.Begin(image)) return run.ExitStatus();

  const d88::CpmFormat standard = d88::DefaultCpmFormat();
  d88::CpmDisk disk(image);
  d88::CpmExtractor extractor(run.Output(), run.Out(), run.Listing());
  std::vector<uint8_t> directory;
  // Disk by disk as the image holds them: each is read when it is selected.
  for (int i = 0; image.HasDisk(i); ++i) {
    image.SelectDisk(i);
    image.SetSectorRange(kFirstSector, kLastSector);
    disk.NewDisk();
    // Only the directory the disk is read with counts toward its reads:
    // each reading of one starts them afresh, and the formats detection
    // tries are read untraced.
    d88::SectorLog* reads = run.Reads();
    const auto readDirectory = [&](const d88::CpmFormat& chosen) {
      if (reads != nullptr) reads->Clear();
      return ReadDirectory(disk, chosen, &directory);
    };
    // The format this disk is read in, and whether it is the default one.
    d88::CpmFormat format = standard;
    bool detected = false;
    DirectoryRead read;
    if (named && !named->SameLayout(standard)) {
      const d88::DiskShape shape = disk.Shape();
      format = *named;
      disk.Use(format, shape.found ? shape.firstRecord : kFirstSector,
               shape.found ? shape.trackStep : 1);
      read = readDirectory(format);
    } else {
      disk.UseDefault();
      read = readDirectory(format);
      if (!named && (image.GetMediaType() != kMedia2D || !read.inFull)) {
        const d88::DiskShape shape = disk.Shape();
        image.SetTrace(nullptr);
        const std::optional<d88::CpmFormat> found = d88::DetectCpmFormat(disk, shape);
        image.SetTrace(reads);
        if (found && !IsDefaultFormat(*found, shape)) {
          format = *found;
          detected = true;
          disk.Use(format, shape.firstRecord, shape.trackStep);
          read = readDirectory(format);
        } else {
          disk.UseDefault();
        }
      }
    }
    if (!read.inFull) run.Out().Error(d88::kDirectoryReadFailedFormat, i + 1);
    if (!read.anyEntry) continue;
    const bool isDefault = format.SameLayout(standard);
    d88::DiskRecord record;
    if (!isDefault) {
      record.diskdefName = format.name;
      record.diskdef = format.DiskdefLines();
      record.diskdefDetected = detected;
    }
    std::string folder;
    if (!run.PrepareDisk(i, image.GetDiskName(), &record, &folder)) continue;
    const d88::CpmSizes sizes = exactSizes ? d88::CpmSizes::kExact
                                : isDefault ? d88::CpmSizes::kWholeSectors
                                            : d88::CpmSizes::kRecords;
    extractor.WalkCpmDirectory(directory.data(), {format, disk, sizes}, record, folder);
  }
  return run.ExitStatus();
}
