/*
 * Connects the CP/M file system to the FileSystemReader interface. TakeOptions keeps the -f format
 * and -x; Bid and ReadDirectory each run ChooseFormat, which stores the chosen format and sector
 * map in choice_ and the directory's bytes in directory_. Walk, DiskText and AppendDiskJson read
 * those, so they rely on a choice made on the same disk. One CpmDisk is kept, made anew only when
 * the image changes.
 */
#include "cpm_reader.h"

#include <algorithm>

#include "cpm_choice.h"
#include "cpm_consistency.h"
#include "cpm_messages.h"
#include "diskdefs.h"
#include "json_listing.h"

namespace d88 {
namespace {

constexpr int kFirstSector = 1;
constexpr int kLastSector = 16;

}  // namespace

CpmReader::CpmReader() = default;

Usage CpmReader::UsageLines() const { return CpmUsage(); }

// Each call starts with no named format, so an earlier -f does not carry over; too-large diskdefs
// files are reported even when the name is then found.
bool CpmReader::TakeOptions(const CommandLine& line, Console& console) {
  console_ = &console;
  exactSizes_ = std::find(line.others.begin(), line.others.end(), "-x") != line.others.end();
  named_.reset();
  if (line.values.empty()) return true;
  // The last -f counts.
  const std::string& name = line.values.back().second;
  const DiskdefLookup lookup = LookUpDiskdef(name);
  for (const std::string& path : lookup.tooLarge) {
    console.Error(kDiskdefsTooLargeFormat, path.c_str());
  }
  if (lookup.status != DiskdefStatus::kFound) {
    console.Error(
        lookup.status == DiskdefStatus::kUnknown ? kUnknownFormatFormat : kUnusableFormatFormat,
        name.c_str());
    return false;
  }
  named_ = lookup.format;
  // The format keeps the name given on the command line.
  named_->name = name;
  return true;
}

int CpmReader::FirstSector() const { return kFirstSector; }
int CpmReader::LastSector() const { return kLastSector; }

CpmDisk& CpmReader::DiskOf(D88Image& image) {
  // Compared by address: another image makes a new CpmDisk in place of the old one.
  if (image_ != &image) {
    disk_.emplace(image);
    image_ = &image;
  }
  return *disk_;
}

CpmReader::CpmDirectoryRead CpmReader::ChooseFormat(ReaderDisk& reading) {
  CpmDisk& disk = DiskOf(reading.image);
  choice_ = ChooseCpmFormat(disk, named_, &directory_, &reading.trace);
  CpmDirectoryRead read;
  read.inFull = choice_.inFull;
  read.anyEntry = choice_.anyEntry;
  return read;
}

ReaderBid CpmReader::Bid(ReaderDisk& disk) {
  // The choice runs between Pause and Resume of the trace; ReadDirectory runs it again without
  // pausing.
  disk.trace.Pause();
  const CpmDirectoryRead read = ChooseFormat(disk);
  disk.trace.Resume();
  ReaderBid bid;
  // A directory read whole is scored by CheckCpmDirectory, part of one gets kBidPartDirectory, and
  // none leaves the bid as ReaderBid starts.
  if (read.inFull) {
    bid = {WholeDirectoryBid(CheckCpmDirectory(directory_, choice_.format)), choice_.format.name};
  } else if (read.anyEntry) {
    bid = {kBidPartDirectory, choice_.format.name};
  }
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
  // -x wins; otherwise a disk in the default format counts sizes in whole sectors and one in any
  // other format in records.
  const CpmSizes sizes = exactSizes_         ? CpmSizes::kExact
                         : choice_.isDefault ? CpmSizes::kWholeSectors
                                             : CpmSizes::kRecords;
  extractor_.WalkCpmDirectory(
      directory_.data(),
      {choice_.format, DiskOf(disk.image), choice_.map, sizes, console_, disk.index + 1}, sink);
}

std::string CpmReader::DiskText(const DiskRecord& disk) const {
  // A disk not read in the default format: the format, as a diskdef that
  // can be copied into a cpmtools diskdefs file as it stands (cpmtools
  // takes comments only on lines of their own).
  if (choice_.isDefault) return "";
  // As "# disk 2, folder ., detected" for the second disk with no folder, found by detection; the
  // diskdef lines and "end" follow.
  std::string text = "# disk " + std::to_string(disk.index + 1) + ", folder " +
                     (disk.folder.empty() ? "." : disk.folder) +
                     (choice_.detected ? ", detected\n" : ", -f\n");
  if (choice_.skewAssumed) text += "# skew 0 assumed: a BIOS skew does not show on the disk\n";
  text += "diskdef " + choice_.format.name + "\n";
  for (const auto& [keyword, value] : choice_.format.DiskdefLines()) {
    text += "  " + keyword + " " + value + "\n";
  }
  return text + "end\n";
}

void CpmReader::AppendDiskJson(const DiskRecord&, std::string* line) const {
  if (choice_.isDefault) return;
  // The diskdef's values: numbers, but for os and skewtab.
  // A name given with -f is the command line's bytes.
  *line +=
      ",\"diskdef\":{\"name\":" + JsonListing::Quoted(JsonListing::ValidUtf8(choice_.format.name)) +
      ",\"detected\":" + JsonListing::Bool(choice_.detected) +
      ",\"skewAssumed\":" + JsonListing::Bool(choice_.skewAssumed);
  for (const auto& [keyword, value] : choice_.format.DiskdefLines()) {
    // Values go in as JSON numbers as they stand, but os and skewtab are quoted: "seclen":256,
    // "os":"2.2".
    const bool text = keyword == "os" || keyword == "skewtab";
    *line += "," + JsonListing::Quoted(keyword) + ":" + (text ? JsonListing::Quoted(value) : value);
  }
  *line += "}";
}

// Pairs a code name with each of d88cpm's own message formats.
std::vector<std::pair<const char*, const char*>> CpmReader::MessageCodes() const {
  return {{"formatUnknown", kUnknownFormatFormat},
          {"formatUnusable", kUnusableFormatFormat},
          {"diskdefsTooLarge", kDiskdefsTooLargeFormat}};
}

}  // namespace d88
