#include "ts_reader.h"

#include <algorithm>
#include <cstring>

#include "json_listing.h"
#include "little_endian.h"
#include "text_listing.h"

namespace d88 {
namespace {

// "       -s  : ファイルサイズを参照せず、セクタ単位に切り出す\n":
// -s: cut files out in whole sectors without looking at the file size.
constexpr char kUsageSectorModeLine[] =
    "       -s  : \x83t\x83@\x83"
    "C\x83\x8B\x83T\x83"
    "C\x83Y\x82\xF0\x8EQ\x8F\xC6\x82\xB9\x82\xB8"
    "\x81"
    "A\x83Z\x83N\x83^\x92P\x88\xCA\x82\xC9\x90\xD8\x82\xE8\x8Fo\x82\xB7\n";
// "       -h  : PCM*.DATのADPCMヘッダを切り落とさない\n":
// -h: do not cut off the ADPCM header of PCM*.DAT.
constexpr char kUsageKeepPcmHeaderLine[] =
    "       -h  : PCM*.DAT\x82\xCC"
    "ADPCM\x83w\x83"
    "b\x83_\x82\xF0\x90\xD8\x82\xE8\x97\x8E\x82\xC6\x82"
    "\xB3\x82\xC8\x82\xA2\n";

// The directory: records 1 and 2 of track index 1 (cylinder 0, head 1).
constexpr int32_t kDirectoryTrack = 1;
constexpr int32_t kDirectoryCylinder = 0;
constexpr int32_t kDirectoryHead = 1;
constexpr int32_t kDirectoryRecord = 1;

constexpr uint8_t kEndMark = 0xFF;
constexpr uint8_t kEmptySlot = 0x00;
// lastSectorBytes 0xFFFF: no byte count; the file is its sectors in full.
constexpr int32_t kNoLastSectorBytes = 0xFFFF;

// Large enough for the longest run an entry can ask for:
// 254 sectors plus a last-sector count just below 0xFFFF.
constexpr int32_t kTransferBufferSize = 409600;

// Room after a name for its padding and the rest of its line, so that a
// line is one allocation: "  TRK:.. SEC:.. SIZE:...... [PCM HEADER CUT]".
constexpr size_t kLineTail = 64;

int32_t ComputedSize(int32_t fileSectors, int32_t lastSectorBytes, bool sectorMode) {
  if (sectorMode || lastSectorBytes == kNoLastSectorBytes || lastSectorBytes == 0) {
    return fileSectors * kTsSectorSize;
  }
  // A count above 1024 is added in full: the file runs past its sectors.
  return (fileSectors - 1) * kTsSectorSize + lastSectorBytes;
}

// The test is on the raw fields: the name need only begin with "PCM".
bool IsPcmFile(const uint8_t* entry) {
  return std::memcmp(entry + TsDirEntry::kNameOffset, "PCM", 3) == 0 &&
         std::memcmp(entry + TsDirEntry::kExtensionOffset, "DAT", 3) == 0;
}

// As "%0<width>x" / "%<width>x": lowercase hex, at least width digits.
void AppendHex(std::string* out, unsigned value, size_t width, char pad) {
  static constexpr char kHex[] = "0123456789abcdef";
  char digits[sizeof(unsigned) * 2];
  size_t first = sizeof digits;  // the digits are digits[first ..), written from the last
  do {
    digits[--first] = kHex[value & 0x0F];
    value >>= 4;
  } while (value != 0);
  const size_t count = sizeof digits - first;
  if (count < width) out->append(width - count, pad);
  out->append(digits + first, count);
}

}  // namespace

void TsPlace::AppendText(const FileRecord& file, std::string* text) const {
  if (!file.written) return;
  text->reserve(text->size() + file.name.text.size() + kLineTail);
  TextEncoding::AppendPadded(text, file.name, kListingNameColumns);
  *text += "  TRK:";
  AppendHex(text, static_cast<unsigned>(track), 2, '0');
  *text += " SEC:";
  AppendHex(text, static_cast<unsigned>(sector), 2, '0');
  *text += " SIZE:";
  AppendHex(text, static_cast<unsigned>(file.size), 6, ' ');
  *text += pcmHeaderCut ? " [PCM HEADER CUT]\n" : "\n";
}

void TsPlace::AppendJson(std::string* line) const {
  *line += ",\"track\":" + std::to_string(track) + ",\"sector\":" + std::to_string(sector) +
           ",\"pcmHeaderCut\":" + JsonListing::Bool(pcmHeaderCut);
}

TsReader::TsReader()
    : directory_(static_cast<size_t>(kTsDirectorySize)),
      transferBuffer_(static_cast<size_t>(kTransferBufferSize)) {}

Usage TsReader::UsageLines() const {
  return {"Usage: %s [d88file] [-d][-s][-h]\n",
          std::string(kUsageSectorModeLine) + kUsageKeepPcmHeaderLine};
}

bool TsReader::TakeOptions(const CommandLine& line, Console&) {
  sectorMode_ = false;
  cutPcmHeader_ = true;
  for (const std::string& word : line.others) {
    if (word == "-s") sectorMode_ = true;
    if (word == "-h") cutPcmHeader_ = false;
  }
  return true;
}

ReaderBid TsReader::Bid(ReaderDisk& disk) {
  disk.trace.Pause();
  const DirectoryRead directory = ReadDirectory(disk);
  disk.trace.Resume();
  ReaderBid bid;
  // A directory read in part is never walked: it bids nothing.
  if (directory.extent == DirectoryExtent::kWhole) {
    bid = {WholeDirectoryBid(CheckDirectory()), "ts"};
  }
  return bid;
}

DirectoryCheck TsReader::CheckDirectory() const {
  // The sectors of the disk's 164 track indexes, 5 a track; the directory's
  // own are taken first.
  PlaceMap places(int64_t{kTrackCount} * kTsLastSector);
  const auto placeOf = [](int64_t track, int64_t record) {
    return track * kTsLastSector + record - kTsFirstSector;
  };
  places.Take(placeOf(kDirectoryTrack, kDirectoryRecord));
  places.Take(placeOf(kDirectoryTrack, kDirectoryRecord + 1));
  bool anyFile = false;
  for (int k = 0; k < kTsDirEntryCount; ++k) {
    const uint8_t* entry = directory_.data() + kTsDirEntrySize * k;
    if (entry[0] == kEndMark) break;
    if (entry[0] == kEmptySlot) continue;
    // Names of the disks' own text: no control byte (a space pads them).
    for (int i = 0; i < TsDirEntry::kStartTrackOffset; ++i) {
      if (entry[i] < 0x20 || entry[i] == 0x7F) return DirectoryCheck::kInconsistent;
    }
    const int32_t track = entry[TsDirEntry::kStartTrackOffset];
    const int32_t record = entry[TsDirEntry::kStartSectorOffset];
    const int32_t sectors = entry[TsDirEntry::kFileSectorsOffset];
    const int32_t lastBytes = ReadLe16(entry + TsDirEntry::kLastSectorBytesOffset);
    // An entry of no sector names no file, and takes no place.
    if (sectors == 0) continue;
    if (record < kTsFirstSector || record > kTsLastSector) return DirectoryCheck::kInconsistent;
    if (lastBytes > kTsSectorSize && lastBytes != kNoLastSectorBytes) {
      return DirectoryCheck::kInconsistent;
    }
    // The run steps through the records of a track, then the next track.
    const int64_t first = placeOf(track, record);
    for (int64_t at = first; at < first + sectors; ++at) {
      if (!places.Take(at)) return DirectoryCheck::kInconsistent;
    }
    anyFile = true;
  }
  return anyFile ? DirectoryCheck::kFiles : DirectoryCheck::kEmpty;
}

DirectoryRead TsReader::ReadDirectory(ReaderDisk& disk) {
  std::fill(directory_.begin(), directory_.end(), uint8_t{0});
  RunRead read;
  disk.image.ReadSectors(
      {kDirectoryTrack, kDirectoryCylinder, kDirectoryHead, kDirectoryRecord, kTsSizeCode},
      directory_.data(), kTsDirectorySize, &read);
  // A directory not read in full is not walked; the disks after it are.
  if (!read.complete)
    return {read.delivered > 0 ? DirectoryExtent::kPart : DirectoryExtent::kNone, false};
  return {DirectoryExtent::kWhole, true};
}

bool TsReader::ReadFile(D88Image& image, int32_t track, int32_t record, int32_t skip, int32_t size,
                        bool* complete) {
  const int32_t wanted = skip + size;
  *complete = true;
  if (wanted <= 0) return false;
  const RunRead run = ReadOverZerosOnGap(transferBuffer_.data(), static_cast<size_t>(wanted), [&] {
    RunRead got;
    image.ReadSectors({track, track / 2, track % 2, record, kTsSizeCode}, transferBuffer_.data(),
                      wanted, &got);
    return got;
  });
  *complete = run.complete;
  // Any byte read makes the file: a missing sector leaves a gap, not the end.
  return run.delivered > 0;
}

void TsReader::Walk(ReaderDisk& disk, FileSink& sink) {
  // The bytes the disk's files come to so far: no disk gives more than
  // twice what it holds, however its entries repeat its sectors.
  int64_t total = 0;
  // One record for the disk's files, its name's memory kept.
  FoundFile file;
  for (int k = 0; k < kTsDirEntryCount; ++k) {
    const uint8_t* entry = directory_.data() + kTsDirEntrySize * k;
    if (entry[0] == kEndMark) break;
    if (entry[0] == kEmptySlot) continue;

    TsPlace place;
    place.track = entry[TsDirEntry::kStartTrackOffset];
    place.sector = entry[TsDirEntry::kStartSectorOffset];
    const int32_t fileSectors = entry[TsDirEntry::kFileSectorsOffset];
    const int32_t lastSectorBytes = ReadLe16(entry + TsDirEntry::kLastSectorBytesOffset);
    int32_t size = ComputedSize(fileSectors, lastSectorBytes, sectorMode_);

    // PCM*.DAT files start with an ADPCM header that players do not want.
    // A file shorter than that header is kept whole.
    int32_t skip = 0;
    if (cutPcmHeader_ && IsPcmFile(entry) && size >= kPcmHeaderSize) {
      skip = kPcmHeaderSize;
      size -= kPcmHeaderSize;
    }
    place.pcmHeaderCut = skip != 0;

    // From the file that would take the disk past its bound, the disk's
    // files are skipped, this one and every later one, with one message.
    total += std::max(size, 0);
    if (total > kTsDiskOutputBound) {
      sink.DiskFull();
      break;
    }

    file.rawName = EntryName(entry + TsDirEntry::kNameOffset, TsDirEntry::kNameSize,
                             entry + TsDirEntry::kExtensionOffset, TsDirEntry::kExtensionSize);
    // An entry whose computed size is 0 or less asks for no byte: no file,
    // and listed (-j, the page) as empty, never with a negative size.
    file.size = std::max(size, 0);
    bool complete = true;
    file.write = ReadFile(disk.image, place.track, place.sector, skip, size, &complete);
    file.data = transferBuffer_.data() + skip;
    file.damaged = !complete;
    file.place = &place;
    sink.Deliver(file);
  }
}

std::string TsReader::DiskText(const DiskRecord& disk) const {
  // Only d88ts names its disks, and only where they get a folder; the
  // disk's name names no file, so it keeps its '/'.
  if (disk.folder.empty()) return "";
  return "\n[" + disk.name.text + "] -> " + disk.folder + "\n";
}

}  // namespace d88
