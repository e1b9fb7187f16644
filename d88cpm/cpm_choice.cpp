#include "cpm_choice.h"

#include <algorithm>
#include <cstring>

#include "cpm_detect.h"
#include "cpm_entry.h"

namespace d88 {
namespace {

constexpr uint8_t kDeletedEntry = 0xE5;
// The media type of a 2D disk: those are read in the default format as
// long as its directory reads in full there.
constexpr int kMedia2D = 0x00;
constexpr int kFirstSector = 1;

struct DirectoryRead {
  bool inFull = true;     // every sector came whole
  bool anyEntry = false;  // some entry came whole
};

// Reads the directory of format into *directory sector by sector, so that a
// sector missing or short costs only its own entries: those not delivered
// whole read as deleted (0xE5), which the walk passes over.
DirectoryRead ReadDirectory(CpmDisk& disk, const SectorMap& map, const CpmFormat& format,
                            std::vector<uint8_t>* directory) {
  const int32_t size = format.directoryEntries * kCpmDirEntrySize;
  directory->assign(static_cast<size_t>(size), kDeletedEntry);
  std::vector<uint8_t> sector(static_cast<size_t>(format.sectorSize));
  DirectoryRead read;
  const int64_t first = format.FirstBlockSector();
  for (int32_t at = 0; at < size; at += format.sectorSize) {
    const int32_t part = std::min(format.sectorSize, size - at);
    const RunRead got = disk.Read(map, first + at / format.sectorSize, part, sector.data());
    const int32_t whole =
        got.complete ? part : got.delivered / kCpmDirEntrySize * kCpmDirEntrySize;
    if (!got.complete) read.inFull = false;
    if (whole > 0) read.anyEntry = true;
    std::memcpy(directory->data() + at, sector.data(), static_cast<size_t>(whole));
  }
  return read;
}

// Detection found the default format, its one-byte block numbers and all,
// on a disk of any track count: the default reads it as it always has.
bool IsDefaultFormat(const CpmFormat& format, const DiskShape& shape) {
  const CpmFormat standard = DefaultCpmFormat();
  return shape.firstRecord == kFirstSector && shape.trackStep == 1 &&
         format.sectorSize == standard.sectorSize &&
         format.sectorsPerTrack == standard.sectorsPerTrack &&
         format.reservedTracks == standard.reservedTracks &&
         format.blockSize == standard.blockSize &&
         format.directoryEntries == standard.directoryEntries && !format.WideBlockNumbers();
}

}  // namespace

CpmChoice ChooseCpmFormat(CpmDisk& disk, const std::optional<CpmFormat>& named,
                          std::vector<uint8_t>* directory, SectorLog* reads) {
  D88Image& image = disk.Image();
  const CpmFormat standard = DefaultCpmFormat();
  // Only the directory the disk is read with counts toward its reads: each
  // reading of one starts them afresh, and the formats detection tries are
  // read untraced.
  const auto readDirectory = [&](CpmChoice* choice) {
    if (reads != nullptr) reads->Clear();
    const DirectoryRead read = ReadDirectory(disk, choice->map, choice->format, directory);
    choice->inFull = read.inFull;
    choice->anyEntry = read.anyEntry;
  };
  CpmChoice choice;
  choice.format = standard;
  choice.map = MapSectors(DefaultGeometry(), standard);
  if (named && !named->SameLayout(standard)) {
    // The named format's sectors, numbered as the disk's tracks number them.
    const DiskShape shape = disk.Shape();
    DiskGeometry geometry;
    geometry.sectorSize = named->sectorSize;
    geometry.sectorsPerTrack = named->sectorsPerTrack;
    geometry.firstRecord = shape.found ? shape.firstRecord : kFirstSector;
    geometry.trackStep = shape.found ? shape.trackStep : 1;
    choice.format = *named;
    choice.map = MapSectors(geometry, choice.format);
    choice.isDefault = false;
    readDirectory(&choice);
    return choice;
  }
  readDirectory(&choice);
  if (named || (image.GetMediaType() == kMedia2D && choice.inFull)) return choice;
  const DiskShape shape = disk.Shape();
  image.SetTrace(nullptr);
  const std::optional<CpmFormat> found = DetectCpmFormat(disk, shape);
  image.SetTrace(reads);
  if (!found || IsDefaultFormat(*found, shape)) return choice;
  CpmChoice detected;
  detected.format = *found;
  detected.map = MapSectors(GeometryOf(shape), detected.format);
  detected.isDefault = detected.format.SameLayout(standard);
  detected.detected = true;
  readDirectory(&detected);
  return detected;
}

}  // namespace d88
