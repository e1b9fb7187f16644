#include "cpm_choice.h"

#include <algorithm>
#include <cstring>

#include "cpm_detect.h"
#include "cpm_entry.h"
#include "diskdefs.h"

namespace d88 {
namespace {

constexpr uint8_t kDeletedEntry = 0xE5;
// The media type of a 2D disk: those are read in the default format as
// long as its directory reads as a CP/M directory there.
constexpr int kMedia2D = 0x00;
constexpr int kFirstSector = 1;

struct CpmDirectoryScan {
  bool inFull = true;     // every sector came whole
  bool anyEntry = false;  // some entry came whole
};

// Reads the directory of format into *directory sector by sector, so that a
// sector missing or short costs only its own entries: those not delivered
// whole read as deleted (0xE5), which the walk passes over.
CpmDirectoryScan ReadDirectory(CpmDisk& disk, const SectorMap& map, const CpmFormat& format,
                               std::vector<uint8_t>* directory) {
  const int32_t size = format.directoryEntries * kCpmDirEntrySize;
  directory->assign(static_cast<size_t>(size), kDeletedEntry);
  std::vector<uint8_t> sector(static_cast<size_t>(format.sectorSize));
  CpmDirectoryScan read;
  const int64_t first = format.FirstBlockSector();
  for (int32_t at = 0; at < size; at += format.sectorSize) {
    const int32_t part = std::min(format.sectorSize, size - at);
    const RunRead got = disk.Read(map, first + at / format.sectorSize, part, sector.data());
    const int32_t whole = got.complete ? part : got.delivered / kCpmDirEntrySize * kCpmDirEntrySize;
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

// Whether some entry of directory is a file's (user 0 to 31).
bool AnyFileEntry(const std::vector<uint8_t>& directory) {
  constexpr uint8_t kMaxUser = 0x1F;
  for (size_t at = 0; at + kCpmDirEntrySize <= directory.size(); at += kCpmDirEntrySize) {
    if (directory[at] <= kMaxUser) return true;
  }
  return false;
}

// The disk's geometry for a format: the shape's numbering, and its tracks
// where the format's track is a whole number of them (pc1.2m: 30 sectors
// for two sides of 15), read one after the other.
DiskGeometry GeometryFor(const CpmFormat& format, const DiskShape& shape) {
  DiskGeometry geometry;
  geometry.sectorSize = format.sectorSize;
  geometry.sectorsPerTrack = format.sectorsPerTrack;
  geometry.firstRecord = shape.found ? shape.firstRecord : kFirstSector;
  geometry.trackStep = shape.found ? shape.trackStep : 1;
  if (shape.found && shape.sizeCode <= 3 && (128 << shape.sizeCode) == format.sectorSize &&
      shape.sectorsPerTrack > 0 && format.sectorsPerTrack % shape.sectorsPerTrack == 0) {
    geometry.sectorsPerTrack = shape.sectorsPerTrack;
  }
  return geometry;
}

// The built-in formats other than the default whose tracks the disk's
// shape has: ibm-3740 on FM tracks of 26 sectors of 128 bytes.
std::vector<CpmFormat> BuiltInCandidates(const DiskShape& shape) {
  std::vector<CpmFormat> formats;
  for (const CpmFormat& format : BuiltInFormats()) {
    if (format.SameLayout(DefaultCpmFormat())) continue;
    if (shape.found && shape.sizeCode <= 3 && (128 << shape.sizeCode) == format.sectorSize &&
        shape.sectorsPerTrack == format.sectorsPerTrack) {
      formats.push_back(format);
    }
  }
  return formats;
}

}  // namespace

CpmChoice ChooseCpmFormat(CpmDisk& disk, const std::optional<CpmFormat>& named,
                          std::vector<uint8_t>* directory, DiskTrace* trace) {
  D88Image& image = disk.Image();
  const CpmFormat standard = DefaultCpmFormat();
  // Only the directory the disk is read with counts toward its reads: each
  // reading of one starts them afresh, and the formats detection tries are
  // read untraced.
  const auto readDirectory = [&](CpmChoice* choice) {
    if (trace != nullptr) trace->Restart();
    const CpmDirectoryScan read = ReadDirectory(disk, choice->map, choice->format, directory);
    choice->inFull = read.inFull;
    choice->anyEntry = read.anyEntry;
  };
  CpmChoice choice;
  choice.format = standard;
  choice.map = MapSectors(DefaultGeometry(), standard);
  if (named && !named->SameLayout(standard)) {
    // The named format's sectors, numbered as the disk's tracks number them.
    choice.format = *named;
    choice.map = MapSectors(GeometryFor(choice.format, disk.Shape()), choice.format);
    choice.isDefault = false;
    readDirectory(&choice);
    return choice;
  }
  readDirectory(&choice);
  if (named) return choice;
  // A 2D disk whose default reading holds a directory with files (entries
  // CP/M writes, as far as they could be read) is read in the default,
  // however damaged or short the disk.
  const bool is2D = image.GetMediaType() == kMedia2D;
  if (is2D && choice.anyEntry && AnyFileEntry(*directory) &&
      EntriesConsistent(directory->data(), choice.format.directoryEntries)) {
    return choice;
  }
  // Any other disk is looked at even where the default reads as a
  // consistent directory with files: keeping the default there would read
  // a 2DD disk in the default layout of more than 132 tracks (over 256
  // blocks, which CP/M numbers in two bytes) in one-byte block numbers,
  // where detection finds its own format, and a disk whose other reading
  // holds more files in the default. Looking costs little: most choices end
  // at their first entry.
  const DiskShape shape = disk.Shape();
  if (trace != nullptr) trace->Pause();
  CpmChoice found;
  found.isDefault = false;
  found.detected = true;
  bool haveFound = false;
  // A built-in format whose directory holds is the disk's, skew and all.
  std::vector<uint8_t> trial;
  for (const CpmFormat& format : BuiltInCandidates(shape)) {
    const SectorMap map = MapSectors(GeometryFor(format, shape), format);
    const CpmDirectoryScan read = ReadDirectory(disk, map, format, &trial);
    if (read.anyEntry && DirectoryHolds(trial.data(), format)) {
      found.format = format;
      found.map = map;
      haveFound = true;
      break;
    }
  }
  if (!haveFound) {
    const std::optional<CpmFormat> detected = DetectCpmFormat(disk, shape);
    if (detected && !IsDefaultFormat(*detected, shape)) {
      found.format = *detected;
      found.map = MapSectors(GeometryOf(shape), found.format);
      found.skewAssumed = true;
      haveFound = true;
    }
  }
  if (trace != nullptr) trace->Resume();
  if (!haveFound) return choice;
  found.isDefault = found.format.SameLayout(standard);
  readDirectory(&found);
  return found;
}

}  // namespace d88
