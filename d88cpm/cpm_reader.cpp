#include "cpm_reader.h"

#include <algorithm>
#include <cstring>

#include "cpm_detect.h"
#include "cpm_messages.h"
#include "diskdefs.h"
#include "json_listing.h"

namespace d88 {
namespace {

constexpr uint8_t kDeletedEntry = 0xE5;
// The media type of a 2D disk: those are read in the default format as
// long as its directory reads in full there.
constexpr int kMedia2D = 0x00;
constexpr int kFirstSector = 1;
constexpr int kLastSector = 16;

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

CpmReader::CpmReader() : standard_(DefaultCpmFormat()), format_(standard_) {}

Usage CpmReader::UsageLines() const { return CpmUsage(); }

bool CpmReader::TakeOptions(const CommandLine& line, Console& console) {
  exactSizes_ = std::find(line.others.begin(), line.others.end(), "-x") != line.others.end();
  named_.reset();
  if (line.values.empty()) return true;
  // The last -f counts.
  const std::string& name = line.values.back().second;
  const DiskdefLookup lookup = LookUpDiskdef(name);
  if (lookup.status != DiskdefStatus::kFound) {
    console.Error(lookup.status == DiskdefStatus::kUnknown ? kUnknownFormatFormat
                                                           : kUnusableFormatFormat,
                  name.c_str());
    return false;
  }
  named_ = lookup.format;
  named_->name = name;
  return true;
}

int CpmReader::FirstSector() const { return kFirstSector; }
int CpmReader::LastSector() const { return kLastSector; }

CpmDisk& CpmReader::DiskOf(D88Image& image) {
  if (image_ != &image) {
    disk_.emplace(image);
    image_ = &image;
  }
  return *disk_;
}

CpmReader::CpmDirectoryRead CpmReader::ChooseFormat(ReaderDisk& reading) {
  D88Image& image = reading.image;
  CpmDisk& disk = DiskOf(image);
  disk.NewDisk();
  const CpmFormat& standard = standard_;
  const std::optional<CpmFormat>& named = named_;
  // Only the directory the disk is read with counts toward its reads:
  // each reading of one starts them afresh, and the formats detection
  // tries are read untraced.
  const auto readDirectory = [&](const CpmFormat& chosen) {
    reading.trace.Restart();
    const int32_t size = chosen.directoryEntries * kCpmDirEntrySize;
    // Sector by sector, so that a sector missing or short costs only its
    // own entries: those not delivered whole read as deleted (0xE5), which
    // the walk passes over.
    directory_.assign(static_cast<size_t>(size), kDeletedEntry);
    std::vector<uint8_t> sector(static_cast<size_t>(chosen.sectorSize));
    CpmDirectoryRead read;
    const int64_t first = chosen.FirstBlockSector();
    for (int32_t at = 0; at < size; at += chosen.sectorSize) {
      const int32_t part = std::min(chosen.sectorSize, size - at);
      const RunRead got = disk.Read(first + at / chosen.sectorSize, part, sector.data());
      const int32_t whole =
          got.complete ? part : got.delivered / kCpmDirEntrySize * kCpmDirEntrySize;
      if (!got.complete) read.inFull = false;
      if (whole > 0) read.anyEntry = true;
      std::memcpy(directory_.data() + at, sector.data(), static_cast<size_t>(whole));
    }
    return read;
  };
  // The format this disk is read in, and whether it is the default one.
  CpmFormat format = standard;
  bool detected = false;
  CpmDirectoryRead read;
  if (named && !named->SameLayout(standard)) {
    const DiskShape shape = disk.Shape();
    format = *named;
    disk.Use(format, shape.found ? shape.firstRecord : kFirstSector,
             shape.found ? shape.trackStep : 1);
    read = readDirectory(format);
  } else {
    disk.UseDefault();
    read = readDirectory(format);
    if (!named && (image.GetMediaType() != kMedia2D || !read.inFull)) {
      const DiskShape shape = disk.Shape();
      reading.trace.Pause();
      const std::optional<CpmFormat> found = DetectCpmFormat(disk, shape);
      reading.trace.Resume();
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
  format_ = format;
  detected_ = detected;
  return read;
}

ReaderBid CpmReader::Bid(ReaderDisk& disk) {
  disk.trace.Pause();
  const CpmDirectoryRead read = ChooseFormat(disk);
  disk.trace.Resume();
  ReaderBid bid;
  if (read.anyEntry) bid = {read.inFull ? 2 : 1, format_.name};
  return bid;
}

DirectoryRead CpmReader::ReadDirectory(ReaderDisk& disk) {
  const CpmDirectoryRead read = ChooseFormat(disk);
  DirectoryRead result;
  result.extent = read.inFull     ? DirectoryExtent::kWhole
                  : read.anyEntry ? DirectoryExtent::kPart
                                  : DirectoryExtent::kNone;
  result.walkable = read.anyEntry;
  return result;
}

void CpmReader::Walk(ReaderDisk& disk, FileSink& sink) {
  const CpmSizes sizes = exactSizes_                   ? CpmSizes::kExact
                         : format_.SameLayout(standard_) ? CpmSizes::kWholeSectors
                                                         : CpmSizes::kRecords;
  extractor_.WalkCpmDirectory(directory_.data(), {format_, DiskOf(disk.image), sizes}, sink);
}

std::string CpmReader::DiskText(const DiskRecord& disk) const {
  // A disk not read in the default format: the format, as a diskdef that
  // can be copied into a cpmtools diskdefs file as it stands (what follows
  // '#' is a comment there).
  if (format_.SameLayout(standard_)) return "";
  std::string text = "diskdef " + format_.name + "  # disk " + std::to_string(disk.index + 1) +
                     (detected_ ? ", detected\n" : ", -f\n");
  for (const auto& [keyword, value] : format_.DiskdefLines()) {
    text += "  " + keyword + " " + value + "\n";
  }
  return text + "end\n";
}

void CpmReader::AppendDiskJson(const DiskRecord&, std::string* line) const {
  if (format_.SameLayout(standard_)) return;
  // The diskdef's values: numbers, but for os and skewtab.
  // A name given with -f is the command line's bytes.
  *line += ",\"diskdef\":{\"name\":" + JsonListing::Quoted(JsonListing::ValidUtf8(format_.name)) +
           ",\"detected\":" + JsonListing::Bool(detected_);
  for (const auto& [keyword, value] : format_.DiskdefLines()) {
    const bool text = keyword == "os" || keyword == "skewtab";
    *line += "," + JsonListing::Quoted(keyword) + ":" + (text ? JsonListing::Quoted(value) : value);
  }
  *line += "}";
}

}  // namespace d88
