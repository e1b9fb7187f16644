#include "cpm_detect.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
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

// What is known of each entry of the area once it is read, whatever the
// choice that looks at it: not read whole, never used (32 bytes of 0xE5),
// no entry CP/M writes.
constexpr uint8_t kUnread = 1;
constexpr uint8_t kNeverUsed = 2;
constexpr uint8_t kInconsistent = 4;
constexpr uint8_t kKnown = 8;  // the marks above are worked out

uint8_t EntryMark(const uint8_t* entry) {
  if (!EntryConsistent(CpmEntry(entry))) return kInconsistent;
  static const std::array<uint8_t, kEntrySize> kNeverUsedEntry = [] {
    std::array<uint8_t, kEntrySize> bytes{};
    bytes.fill(kDeleted);
    return bytes;
  }();
  return std::memcmp(entry, kNeverUsedEntry.data(), kEntrySize) == 0 ? kNeverUsed : 0;
}

// The first tracks of the disk, where every choice's directory lies, read
// sector by sector when a choice first looks at an entry there: most
// choices end at their first entry, so most sectors are never read. A
// sector is read once whatever the choices that look at it. Entries not
// read whole read as deleted, as in the walk.
class DirectoryArea {
 public:
  // A directory read whole already: nothing to read.
  DirectoryArea(const uint8_t* entries, size_t count) : bytes_(entries), marks_(count, 0) {}
  // The first tracks of disk, read through map when looked at.
  DirectoryArea(CpmDisk& disk, const SectorMap& map, int sectorSize, int sectors)
      : disk_(&disk),
        map_(&map),
        sectorSize_(sectorSize),
        area_(new uint8_t[static_cast<size_t>(sectors) * static_cast<size_t>(sectorSize)]),
        marks_(static_cast<size_t>(sectors) * static_cast<size_t>(sectorSize) / kEntrySize, 0),
        sectorRead_(static_cast<size_t>(sectors), 0) {
    bytes_ = area_.get();
  }

  size_t Entries() const { return marks_.size(); }
  // Entry e, read first where it has not been.
  const uint8_t* Entry(size_t e) {
    if (disk_ != nullptr) {
      const size_t sector = e * kEntrySize / static_cast<size_t>(sectorSize_);
      if (sectorRead_[sector] == 0) ReadSector(sector);
    }
    return bytes_ + kEntrySize * e;
  }
  // What is known of entry e (read already), worked out when first asked.
  uint8_t Mark(size_t e) {
    if ((marks_[e] & kKnown) == 0) marks_[e] |= kKnown | EntryMark(bytes_ + kEntrySize * e);
    return marks_[e];
  }

  // The end of the run of never-used entries that entry e, one of them,
  // is in (the entry after its last). Every choice that reaches e passes
  // over the rest of the run unchanged, so the run is found once and
  // stepped over at once.
  size_t NeverUsedRunEnd(size_t e) {
    for (const std::pair<size_t, size_t>& run : runs_) {
      if (e >= run.first && e < run.second) return run.second;
    }
    size_t end = e;
    while (end < Entries() && (MarkRead(end) & kNeverUsed) != 0) ++end;
    runs_.emplace_back(e, end);
    return end;
  }
  // Whether an entry from..to - 1 (read already) was read whole.
  bool AnyReadWhole(size_t from, size_t to) const {
    for (size_t e = from; e < to; ++e) {
      if ((marks_[e] & kUnread) == 0) return true;
    }
    return false;
  }

 private:
  uint8_t MarkRead(size_t e) {
    Entry(e);
    return Mark(e);
  }

  void ReadSector(size_t s) {
    sectorRead_[s] = 1;
    const size_t size = static_cast<size_t>(sectorSize_);
    uint8_t* sector = area_.get() + s * size;
    std::memset(sector, kDeleted, size);
    const RunRead read = disk_->Read(*map_, static_cast<int64_t>(s), sectorSize_, sector);
    const size_t whole =
        read.complete ? size : static_cast<size_t>(read.delivered) / kEntrySize * kEntrySize;
    if (whole < size) std::memset(sector + whole, kDeleted, size - whole);
    for (size_t at = whole; at < size; at += kEntrySize) {
      marks_[(s * size + at) / kEntrySize] = kUnread;
    }
  }

  CpmDisk* disk_ = nullptr;
  const SectorMap* map_ = nullptr;
  int sectorSize_ = 0;
  std::unique_ptr<uint8_t[]> area_;  // filled sector by sector as read
  const uint8_t* bytes_ = nullptr;
  std::vector<uint8_t> marks_;
  // The runs of never-used entries found: first and end.
  std::vector<std::pair<size_t, size_t>> runs_;
  std::vector<uint8_t> sectorRead_;
};

// Reads the directory that reserved tracks, a block size and the disk's
// tracks would give, entry by entry from entry first of the area on; at
// each whole KiB of entries, a directory that ends there is a candidate
// when everything before is consistent. The first entry that is no CP/M
// entry ends the look. used: room for the blocks' marks, kept from one
// choice to the next.
void Evaluate(DirectoryArea& area, size_t first, int available, const CpmFormat& trial,
              int preference, std::vector<uint8_t>* used, std::vector<Candidate>* candidates) {
  const int reserved = trial.reservedTracks;
  const int blockSize = trial.blockSize;
  const int totalBlocks = trial.TotalBlocks();
  const bool wide = trial.WideBlockNumbers();
  const int pointers = trial.BlocksPerEntry();
  const int extentMask = trial.ExtentMask();
  used->assign(static_cast<size_t>(totalBlocks), 0);
  int files = 0;
  int strong = 0;
  int firstBlock = INT_MAX;
  bool cpm3 = false;
  bool neverUsedSeen = false;
  bool ordered = true;
  // At each whole KiB of entries: a directory that ends there.
  const auto offer = [&](int entries) {
    const int directoryBlocks = (entries * kEntrySize + blockSize - 1) / blockSize;
    if (files == 0 || strong == 0 || directoryBlocks >= totalBlocks) return;
    // Files lie after the directory.
    if (firstBlock < directoryBlocks) return;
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
  };
  for (int e = 0; e < available;) {
    const size_t at = first + static_cast<size_t>(e);
    const CpmEntry entry(area.Entry(at));
    const uint8_t mark = area.Mark(at);
    if ((mark & kNeverUsed) != 0) {
      // 32 bytes of 0xE5, deleted, and so are those after it up to the
      // run's end: they change nothing but that a never-used entry was
      // seen (where one was read whole: an entry that could not be read
      // reads as deleted and says nothing of the order).
      const int end = static_cast<int>(
          std::min(area.NeverUsedRunEnd(at) - first, static_cast<size_t>(available)));
      if (area.AnyReadWhole(at, first + static_cast<size_t>(end))) neverUsedSeen = true;
      for (int entries = (e / kEntriesPerKiB + 1) * kEntriesPerKiB; entries <= end;
           entries += kEntriesPerKiB) {
        offer(entries);
      }
      e = end;
      continue;
    }
    const uint8_t user = entry.User();
    if ((mark & kInconsistent) != 0) return;
    // CP/M 3 puts time stamps into every fourth entry when it prepares the
    // directory, before any file: they stand among the unused entries and
    // say nothing of the order the files were put in. An entry that could
    // not be read says nothing of it either.
    const bool read = (mark & kUnread) == 0;
    if (read && neverUsedSeen && user != kTimeStamps) ordered = false;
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
        if (block >= totalBlocks || (*used)[static_cast<size_t>(block)] != 0) return;
        (*used)[static_cast<size_t>(block)] = 1;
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
    ++e;
    if (e % kEntriesPerKiB == 0) offer(e);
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
  DirectoryArea area(directory, static_cast<size_t>(format.directoryEntries));
  std::vector<uint8_t> used;
  std::vector<Candidate> candidates;
  Evaluate(area, 0, format.directoryEntries, format, 0, &used, &candidates);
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

  // The first tracks hold every candidate's directory.
  const int trackBytes = format.sectorSize * format.sectorsPerTrack;
  const int directoryTracks = (kMaxEntries * kEntrySize + trackBytes - 1) / trackBytes;
  const int tracks = std::min(format.tracks, kMaxReservedTracks + directoryTracks);
  DirectoryArea area(disk, map, format.sectorSize, tracks * format.sectorsPerTrack);

  std::vector<uint8_t> used;
  std::vector<Candidate> candidates;
  CpmFormat trial = format;
  for (int reserved = 0; reserved <= kMaxReservedTracks && reserved < tracks; ++reserved) {
    const size_t start = static_cast<size_t>(reserved) * static_cast<size_t>(trackBytes);
    const size_t first = start / kEntrySize;
    const int available = std::min(kMaxEntries, static_cast<int>(area.Entries() - first));
    for (int p = 0; p < static_cast<int>(sizeof kBlockSizes / sizeof kBlockSizes[0]); ++p) {
      trial.reservedTracks = reserved;
      trial.blockSize = kBlockSizes[p];
      if (trial.TotalBlocks() < 2) continue;
      Evaluate(area, first, available, trial, p, &used, &candidates);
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
