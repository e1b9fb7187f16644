#include "cpm_detect.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "cpm_entry.h"

namespace d88 {
namespace {

// The choices looked at: reserved tracks 0 to 8, block sizes from 1 to
// 16 KiB, directories of 32 to 512 entries (a whole KiB each). Floppy
// formats stay within these.
constexpr int kMaxReservedTracks = 8;
constexpr int kMaxEntries = 512;
constexpr int kEntriesPerKiB = 32;
// Where nothing else decides, the more common block size wins.
constexpr int kBlockSizes[] = {2048, 1024, 4096, 8192, 16384};

constexpr int kLogicalExtentSize = 16384;
constexpr int kEntrySize = kCpmDirEntrySize;
constexpr uint8_t kDeleted = 0xE5;
constexpr uint8_t kLabel = 0x20;
constexpr uint8_t kTimeStamps = 0x21;
constexpr uint8_t kMaxUser = 0x1F;
constexpr uint8_t kMaxExtentLow = 0x1F;
constexpr uint8_t kMaxExtentHigh = 0x3F;
constexpr uint8_t kMaxRecordCount = 0x80;

struct Candidate {
  int reserved = 0;
  int blockSize = 0;
  int entries = 0;
  int files = 0;   // entries of files
  int strong = 0;  // of those, entries whose blocks are just what their records need
  // No entry in use (or used once: deleted) after one never used: CP/M
  // takes the first free entry, so a directory it wrote is used from its
  // start on.
  bool ordered = false;
  bool exact = false;  // the first block of any file follows the directory's last
  int preference = 0;  // of the block size, lower first
  bool cpm3 = false;   // a label or time stamps in the directory
};

// Whether a is the likelier format: more files, more of them exact, the
// directory used from its start, files right after the directory, the more
// common block size, the larger directory (the smaller one leaves only
// unused entries out), fewer reserved tracks.
bool Better(const Candidate& a, const Candidate& b) {
  if (a.files != b.files) return a.files > b.files;
  if (a.strong != b.strong) return a.strong > b.strong;
  if (a.ordered != b.ordered) return a.ordered;
  if (a.exact != b.exact) return a.exact;
  if (a.preference != b.preference) return a.preference < b.preference;
  if (a.entries != b.entries) return a.entries > b.entries;
  return a.reserved < b.reserved;
}

bool Printable(uint8_t c) {
  c &= 0x7F;
  return c >= 0x20 && c < 0x7F;
}

// The name bytes of a file or a label: 7-bit characters, the first no space.
bool ValidName(const CpmEntry& entry) {
  if ((entry.NameByte(0) & 0x7F) == ' ') return false;
  for (int i = 0; i < CpmDirEntry::kNameSize + CpmDirEntry::kExtensionSize; ++i) {
    if (!Printable(entry.NameByte(i))) return false;
  }
  return true;
}

// An entry CP/M could have written: unused, a label, time stamps or a
// file's entry.
bool EntryConsistent(const CpmEntry& entry) {
  const uint8_t user = entry.User();
  if (user == kDeleted || user == kTimeStamps) return true;
  if (user == kLabel) return ValidName(entry);
  return user <= kMaxUser && ValidName(entry) && entry.ExtentLow() <= kMaxExtentLow &&
         entry.ExtentHigh() <= kMaxExtentHigh && entry.RecordCount() <= kMaxRecordCount;
}

// Reads the directory that reserved tracks, a block size and the disk's
// tracks would give, entry by entry; at each whole KiB of entries, a
// directory that ends there is a candidate when everything before is
// consistent. The first entry that is no CP/M entry ends the look.
// What is known of each entry of the area read before any choice looks at
// it: not read whole, or never used (32 bytes of 0xE5).
constexpr uint8_t kUnread = 1;
constexpr uint8_t kNeverUsed = 2;

std::vector<uint8_t> EntryMarks(const uint8_t* area, size_t entries,
                                const std::vector<bool>& unread) {
  std::vector<uint8_t> marks(entries, 0);
  for (size_t e = 0; e < entries; ++e) {
    const uint8_t* entry = area + kEntrySize * e;
    if (unread[e]) marks[e] |= kUnread;
    if (std::all_of(entry, entry + kEntrySize, [](uint8_t b) { return b == kDeleted; })) {
      marks[e] |= kNeverUsed;
    }
  }
  return marks;
}

void Evaluate(const uint8_t* directory, const std::vector<uint8_t>& marks, size_t first,
              int available, const CpmFormat& trial, int preference,
              std::vector<Candidate>* candidates) {
  const int reserved = trial.reservedTracks;
  const int blockSize = trial.blockSize;
  const int totalBlocks = trial.TotalBlocks();
  const bool wide = trial.WideBlockNumbers();
  const int pointers = trial.BlocksPerEntry();
  const int extentMask = trial.ExtentMask();
  std::vector<bool> used(static_cast<size_t>(totalBlocks), false);
  int files = 0;
  int strong = 0;
  int firstBlock = INT_MAX;
  bool cpm3 = false;
  bool neverUsedSeen = false;
  bool ordered = true;
  for (int e = 0; e < available; ++e) {
    const CpmEntry entry(directory + kEntrySize * e);
    const uint8_t user = entry.User();
    const uint8_t mark = marks[first + static_cast<size_t>(e)];
    const bool neverUsed = (mark & kNeverUsed) != 0;
    // CP/M 3 puts time stamps into every fourth entry when it prepares the
    // directory, before any file: they stand among the unused entries and
    // say nothing of the order the files were put in.
    // An entry that could not be read (it reads as deleted) says nothing of
    // the order either: a damaged first sector must not make the disk's own
    // directory look used out of order.
    const bool read = (mark & kUnread) == 0;
    if (read && neverUsed) {
      neverUsedSeen = true;
    } else if (read && neverUsedSeen && user != kTimeStamps) {
      ordered = false;
    }
    if (!EntryConsistent(entry)) return;
    if (user == kLabel || user == kTimeStamps) {
      cpm3 = true;
    } else if (user != kDeleted) {
      // count: the list's length, to its last block; blocks: those not 0.
      int count = 0;
      int blocks = 0;
      for (int j = 0; j < pointers; ++j) {
        const int block = entry.Block(j, wide);
        if (block == 0) continue;
        // Inside the disk, and in no other file.
        if (block >= totalBlocks || used[static_cast<size_t>(block)]) return;
        used[static_cast<size_t>(block)] = true;
        firstBlock = std::min(firstBlock, block);
        ++blocks;
        count = j + 1;
      }
      const bool holes = blocks < count;
      // The records this entry's extents hold need just its blocks; fewer
      // blocks only where a random-access file left holes.
      const int64_t bytes = int64_t{entry.ExtentLow() & extentMask} * kLogicalExtentSize +
                            int64_t{entry.RecordCount()} * 128;
      const int64_t needed = (bytes + blockSize - 1) / blockSize;
      if (count > needed || (count < needed && !holes)) return;
      ++files;
      if (count > 0 && count == needed && !holes) ++strong;
    }
    const int entries = e + 1;
    if (entries % kEntriesPerKiB != 0) continue;
    const int directoryBlocks = (entries * kEntrySize + blockSize - 1) / blockSize;
    if (files == 0 || strong == 0 || directoryBlocks >= totalBlocks) continue;
    // Files lie after the directory.
    if (firstBlock < directoryBlocks) continue;
    Candidate c;
    c.reserved = reserved;
    c.blockSize = blockSize;
    c.entries = entries;
    c.files = files;
    c.strong = strong;
    c.ordered = ordered;
    c.exact = firstBlock == directoryBlocks;
    c.preference = preference;
    c.cpm3 = cpm3;
    candidates->push_back(c);
  }
}

}  // namespace

bool EntriesConsistent(const uint8_t* directory, int entries) {
  for (int e = 0; e < entries; ++e) {
    if (!EntryConsistent(CpmEntry(directory + kEntrySize * e))) return false;
  }
  return true;
}

bool DirectoryHolds(const uint8_t* directory, const CpmFormat& format) {
  if (format.TotalBlocks() < 2) return false;
  const size_t entries = static_cast<size_t>(format.directoryEntries);
  const std::vector<uint8_t> marks =
      EntryMarks(directory, entries, std::vector<bool>(entries, false));
  std::vector<Candidate> candidates;
  Evaluate(directory, marks, 0, format.directoryEntries, format, 0, &candidates);
  return std::any_of(candidates.begin(), candidates.end(),
                     [&](const Candidate& c) { return c.entries == format.directoryEntries; });
}

std::optional<CpmFormat> DetectCpmFormat(CpmDisk& disk, const DiskShape& shape) {
  if (!shape.found || shape.sizeCode > 3 || shape.sectorsPerTrack < 1 || shape.tracks < 2) {
    return std::nullopt;
  }
  if (shape.sectorsPerTrack > 255) return std::nullopt;
  const SectorMap map = MapSectors(GeometryOf(shape));
  // What the disk's sectors give; each choice adds its file system.
  CpmFormat format;
  format.sectorSize = map.geometry.sectorSize;
  format.sectorsPerTrack = shape.sectorsPerTrack;
  format.tracks = shape.tracks;
  format.skew = 0;

  // The first tracks hold every candidate's directory. Entries not read
  // whole read as deleted, as in the walk.
  const int trackBytes = format.sectorSize * format.sectorsPerTrack;
  const int directoryTracks = (kMaxEntries * kEntrySize + trackBytes - 1) / trackBytes;
  const int tracks = std::min(format.tracks, kMaxReservedTracks + directoryTracks);
  std::vector<uint8_t> area(static_cast<size_t>(tracks) * static_cast<size_t>(trackBytes),
                            kDeleted);
  std::vector<bool> unread(area.size() / kEntrySize, false);
  for (int s = 0; s < tracks * format.sectorsPerTrack; ++s) {
    uint8_t* sector = area.data() + static_cast<size_t>(s) * static_cast<size_t>(format.sectorSize);
    const RunRead read = disk.Read(map, s, format.sectorSize, sector);
    if (read.complete) continue;
    const int whole = read.delivered / kEntrySize * kEntrySize;
    std::memset(sector + whole, kDeleted, static_cast<size_t>(format.sectorSize - whole));
    const size_t firstEntry = (static_cast<size_t>(s) * static_cast<size_t>(format.sectorSize) +
                               static_cast<size_t>(whole)) /
                              kEntrySize;
    const size_t endEntry =
        static_cast<size_t>(s + 1) * static_cast<size_t>(format.sectorSize) / kEntrySize;
    for (size_t e = firstEntry; e < endEntry; ++e) unread[e] = true;
  }

  const std::vector<uint8_t> marks = EntryMarks(area.data(), unread.size(), unread);
  std::vector<Candidate> candidates;
  for (int reserved = 0; reserved <= kMaxReservedTracks && reserved < tracks; ++reserved) {
    const size_t start = static_cast<size_t>(reserved) * static_cast<size_t>(trackBytes);
    const int available =
        std::min(kMaxEntries, static_cast<int>((area.size() - start) / kEntrySize));
    for (int p = 0; p < static_cast<int>(sizeof kBlockSizes / sizeof kBlockSizes[0]); ++p) {
      CpmFormat trial = format;
      trial.reservedTracks = reserved;
      trial.blockSize = kBlockSizes[p];
      if (trial.TotalBlocks() < 2) continue;
      Evaluate(area.data() + start, marks, start / kEntrySize, available, trial, p, &candidates);
    }
  }
  if (candidates.empty()) return std::nullopt;
  const Candidate best =
      *std::min_element(candidates.begin(), candidates.end(),
                        [](const Candidate& a, const Candidate& b) { return Better(a, b); });
  format.reservedTracks = best.reserved;
  format.blockSize = best.blockSize;
  format.directoryEntries = best.entries;
  format.os = best.cpm3 ? "3" : "2.2";
  format.name = DetectedFormatName(format);
  if (!FormatUsable(format)) return std::nullopt;
  return format;
}

}  // namespace d88
