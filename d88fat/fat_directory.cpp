#include "fat_directory.h"

#include <algorithm>
#include <cstring>

#include "little_endian.h"

namespace d88 {
namespace {

constexpr uint8_t kEndOfFolder = 0x00;
constexpr uint8_t kDeleted = 0xE5;
// A name whose first byte is 0xE5 (a code page 932 lead byte) is stored
// with 0x05 there, so that it is not taken for a deleted entry.
constexpr uint8_t kStoredE5 = 0x05;

constexpr uint8_t kLowerCaseBase = 0x08;
constexpr uint8_t kLowerCaseExtension = 0x10;

// A VFAT long name: up to 20 entries of 13 UTF-16 units, stored before the
// short entry, the last part first.
constexpr int kLongNameLast = 0x40;
constexpr int kLongNameOrdinal = 0x1F;
constexpr int kLongNameMaxEntries = 20;
constexpr int kUnitsPerEntry = 13;
constexpr int kLongNameChecksum = 13;
// Where the 13 units of an entry lie: 5, 6 and 2 of them.
constexpr int kUnitOffsets[kUnitsPerEntry] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

void AppendUtf8(uint32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The parts of a long name met so far.
class LongName {
 public:
  void Reset() {
    expected_ = 0;
    complete_ = false;
  }

  void Add(const uint8_t* entry) {
    const int ordinal = entry[0] & kLongNameOrdinal;
    if ((entry[0] & kLongNameLast) != 0) {
      if (ordinal < 1 || ordinal > kLongNameMaxEntries) return Reset();
      units_.assign(static_cast<size_t>(ordinal) * kUnitsPerEntry, 0xFFFF);
      checksum_ = entry[kLongNameChecksum];
      expected_ = ordinal;
    } else if (expected_ == 0 || ordinal != expected_ || entry[kLongNameChecksum] != checksum_) {
      return Reset();
    }
    for (int i = 0; i < kUnitsPerEntry; ++i) {
      units_[static_cast<size_t>((ordinal - 1) * kUnitsPerEntry + i)] =
          ReadLe16(entry + kUnitOffsets[i]);
    }
    --expected_;
    complete_ = expected_ == 0;
  }

  // The name in UTF-8 when its parts are whole and belong to the short
  // entry; empty otherwise. Forgets the parts.
  std::string Take(const uint8_t* shortEntry) {
    std::string name;
    const bool valid = complete_ && checksum_ == ShortNameChecksum(shortEntry);
    Reset();
    if (!valid) return name;
    for (size_t i = 0; i < units_.size(); ++i) {
      const uint32_t unit = units_[i];
      if (unit == 0) break;
      if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units_.size() && units_[i + 1] >= 0xDC00 &&
          units_[i + 1] <= 0xDFFF) {
        AppendUtf8(0x10000 + ((unit - 0xD800) << 10) + (units_[i + 1] - 0xDC00), &name);
        ++i;
      } else if (unit >= 0xD800 && unit <= 0xDFFF) {
        return "";  // half a character: no name
      } else {
        AppendUtf8(unit, &name);
      }
    }
    return name;
  }

 private:
  std::vector<uint16_t> units_;
  uint8_t checksum_ = 0;
  int expected_ = 0;
  bool complete_ = false;
};

bool IsDotEntry(const uint8_t* entry) {
  return entry[0] == '.' && (entry[1] == ' ' || (entry[1] == '.' && entry[2] == ' '));
}

}  // namespace

// Its entries, and which of them came whole.
struct FatDirectory::Frame {
  std::vector<FatName> path;
  std::vector<uint8_t> bytes;
  std::vector<bool> entryRead;
  size_t next = 0;
};

FatDirectory::FatDirectory(FatVolume& volume)
    : volume_(volume),
      layout_(volume.Layout()),
      used_(volume.Mounted() ? static_cast<size_t>(layout_.LastCluster()) + 1 : 0, false),
      capacity_(layout_.Capacity()) {}

void FatDirectory::ReadSectors(int64_t first, int32_t sectors, Frame* frame) {
  const size_t size = static_cast<size_t>(layout_.sectorSize);
  for (int32_t s = 0; s < sectors; ++s) {
    const size_t at = frame->bytes.size();
    frame->bytes.resize(at + size, 0);
    const RunRead read = volume_.Read(first + s, layout_.sectorSize, frame->bytes.data() + at);
    if (!read.complete) read_.damaged = true;
    const size_t whole =
        read.complete ? size / kFatEntrySize : static_cast<size_t>(read.delivered) / kFatEntrySize;
    if (whole > 0) read_.anyEntry = true;
    for (size_t e = 0; e < size / kFatEntrySize; ++e) frame->entryRead.push_back(e < whole);
  }
}

void FatDirectory::ReadFolder(uint32_t cluster, Frame* into) {
  while (true) {
    if (!volume_.IsCluster(cluster)) {
      if (!volume_.IsEnd(cluster)) read_.damaged = true;
      return;
    }
    // A chain that comes back to a cluster read before ends there.
    if (used_[cluster]) return;
    used_[cluster] = true;
    ReadSectors(layout_.dataStart + int64_t{cluster - 2} * layout_.sectorsPerCluster,
                layout_.sectorsPerCluster, into);
    cluster = volume_.Next(cluster);
  }
}

FatDirectoryRead FatDirectory::Read() {
  read_ = FatDirectoryRead();
  items_.clear();
  if (!volume_.Mounted()) {
    read_.damaged = true;
    return read_;
  }
  const bool human68k = layout_.kind == FatKind::kHuman68k;
  LongName longName;
  std::vector<Frame> frames(1);
  ReadSectors(layout_.rootStart, layout_.rootSectors, &frames.back());
  {
    // The root holds as many entries as the BPB says, not the rest of its
    // last sector.
    Frame& root = frames.back();
    const size_t entries = static_cast<size_t>(layout_.rootEntries);
    if (root.entryRead.size() > entries) {
      root.entryRead.resize(entries);
      root.bytes.resize(entries * kFatEntrySize);
    }
  }
  while (!frames.empty()) {
    Frame& frame = frames.back();
    const size_t count = frame.bytes.size() / kFatEntrySize;
    if (frame.next >= count) {
      frames.pop_back();
      continue;
    }
    const size_t index = frame.next++;
    if (!frame.entryRead[index]) {
      longName.Reset();
      continue;
    }
    const uint8_t* entry = frame.bytes.data() + index * kFatEntrySize;
    if (entry[0] == kEndOfFolder) {
      frame.next = count;
      continue;
    }
    if (entry[0] == kDeleted) {
      longName.Reset();
      continue;
    }
    const uint8_t attributes = entry[FatEntry::kAttributes];
    if (!human68k && attributes == kFatLongName) {
      longName.Add(entry);
      continue;
    }
    if ((attributes & kFatVolumeLabel) != 0 || IsDotEntry(entry)) {
      longName.Reset();
      continue;
    }
    Item item;
    item.item.folders = frame.path;
    item.item.name.raw = ShortName(entry, human68k);
    item.item.name.longName = human68k ? std::string() : longName.Take(entry);
    item.item.attributes = attributes;
    item.item.time = ReadLe16(entry + FatEntry::kTime);
    item.item.date = ReadLe16(entry + FatEntry::kDate);
    item.item.firstCluster = ReadLe16(entry + FatEntry::kFirstCluster);
    item.item.entrySize = ReadLe32(entry + FatEntry::kSize);
    if ((attributes & kFatFolder) == 0) {
      items_.push_back(std::move(item));
      continue;
    }
    // A folder met before (a loop, or two entries of one folder) is read
    // once; one whose first cluster is off the disk is lost.
    const uint32_t first = item.item.firstCluster;
    if (!volume_.IsCluster(first)) {
      read_.damaged = true;
      continue;
    }
    if (used_[first]) continue;
    item.folder = true;
    Frame inner;
    inner.path = item.item.folders;
    inner.path.push_back(item.item.name);
    items_.push_back(std::move(item));
    ReadFolder(first, &inner);
    // frame is not used after this: the push may move it.
    frames.push_back(std::move(inner));
  }
  return read_;
}

FatWalkResult FatDirectory::Walk(FatSink& sink) {
  FatWalkResult result;
  result.directoryDamaged = read_.damaged;
  for (const Item& item : items_) {
    if (item.folder) {
      sink.Folder(item.item);
      ++result.folders;
      continue;
    }
    if (!GiveFile(item.item, sink)) {
      result.budgetExceeded = true;
      break;
    }
    ++result.files;
  }
  return result;
}

bool FatDirectory::GiveFile(const FatItem& item, FatSink& sink) {
  FatFile file;
  file.item = item;
  int64_t size = item.entrySize;
  // No file holds more than the disk, and the disk's files no more than
  // twice that (cross-linked files may each hold the same clusters).
  if (size > capacity_) {
    size = capacity_;
    file.cut = true;
    file.damaged = true;
  }
  if (given_ + size > 2 * capacity_) return false;
  given_ += size;
  if (static_cast<size_t>(size) > dataCapacity_) {
    dataCapacity_ = static_cast<size_t>(
        std::min(std::max(size, 2 * static_cast<int64_t>(dataCapacity_)), capacity_));
    data_.reset(new uint8_t[dataCapacity_]);
  }
  uint8_t* const data = data_.get();
  const int32_t clusterSize = layout_.ClusterSize();
  uint32_t cluster = item.firstCluster;
  int64_t at = 0;
  while (at < size) {
    // A chain that leaves the disk, ends early, or runs into a cluster
    // read before ends the file's bytes: zeros for the rest.
    if (!volume_.IsCluster(cluster) || used_[cluster]) {
      file.damaged = true;
      break;
    }
    used_[cluster] = true;
    const int32_t part = static_cast<int32_t>(std::min<int64_t>(clusterSize, size - at));
    const RunRead read = volume_.ReadCluster(cluster, part, data + at);
    file.clusters.push_back(cluster);
    if (read.firstSector < std::min(layout_.sectorSize, part))
      file.unreadClusters.push_back(cluster);
    if (!read.complete) file.damaged = true;
    at += part;
    if (at < size) cluster = volume_.Next(cluster);
  }
  if (at < size) std::memset(data + at, 0, static_cast<size_t>(size - at));
  file.size = size;
  sink.File(file, data);
  return true;
}

uint8_t ShortNameChecksum(const uint8_t* entry) {
  uint8_t sum = 0;
  for (int i = 0; i < FatEntry::kNameSize + FatEntry::kExtensionSize; ++i) {
    sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + entry[i]);
  }
  return sum;
}

std::string ShortName(const uint8_t* entry, bool human68k) {
  std::string base(reinterpret_cast<const char*>(entry + FatEntry::kName), FatEntry::kNameSize);
  if (human68k) {
    // Human68k: 8 bytes, then up to 10 more where the DOS entry has its
    // reserved bytes, ending at the first zero.
    const uint8_t* more = entry + FatEntry::kHumanName2;
    const size_t length =
        static_cast<size_t>(std::find(more, more + FatEntry::kHumanName2Size, 0) - more);
    base.append(reinterpret_cast<const char*>(more), length);
  }
  std::string extension(reinterpret_cast<const char*>(entry + FatEntry::kExtension),
                        FatEntry::kExtensionSize);
  const auto trim = [](std::string* s) {
    const size_t end = s->find_last_not_of(' ');
    s->erase(end == std::string::npos ? 0 : end + 1);
  };
  trim(&base);
  trim(&extension);
  if (!base.empty() && static_cast<uint8_t>(base[0]) == kStoredE5)
    base[0] = static_cast<char>(kDeleted);
  if (!human68k) {
    // Windows NT keeps a name of one case as a short name, with flags for
    // a base or an extension in lower case.
    const uint8_t flags = entry[FatEntry::kCaseFlags];
    const auto lower = [](std::string* s) {
      for (size_t i = 0; i < s->size(); ++i) {
        const uint8_t c = static_cast<uint8_t>((*s)[i]);
        // The trail byte of a double-byte character may look like a letter.
        if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) {
          ++i;
        } else if (c >= 'A' && c <= 'Z') {
          (*s)[i] = static_cast<char>(c - 'A' + 'a');
        }
      }
    };
    if ((flags & kLowerCaseBase) != 0) lower(&base);
    if ((flags & kLowerCaseExtension) != 0) lower(&extension);
  }
  return extension.empty() ? base : base + "." + extension;
}

FatWalkResult WalkFat(FatVolume& volume, FatSink& sink) {
  if (!volume.Mounted()) return {};
  FatDirectory directory(volume);
  directory.Read();
  return directory.Walk(sink);
}

}  // namespace d88
