#include "d88_image.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "image_file.h"
#include "little_endian.h"

namespace d88 {
namespace {

constexpr int32_t kMaxSizeCode = 23;  // 128 << 23 is the largest positive int32 piece.
// Tracks up to this many sectors are searched one by one; real tracks hold a
// few dozen at most, and for them that is the quickest.
constexpr size_t kLinearSearchLimit = 64;

uint32_t IdKey(uint8_t c, uint8_t h, uint8_t r, uint8_t n) {
  return (uint32_t{c} << 24) | (uint32_t{h} << 16) | (uint32_t{r} << 8) | n;
}

}  // namespace

const IndexedSector* TrackIndex::Find(int32_t c, int32_t h, int32_t r, int32_t n) {
  // A wanted value outside 0..255 (a negative one has its high bits set)
  // matches no header byte.
  if ((static_cast<uint32_t>(c) | static_cast<uint32_t>(h) | static_cast<uint32_t>(r) |
       static_cast<uint32_t>(n)) > 0xFF) {
    return nullptr;
  }
  const SectorId wanted{static_cast<uint8_t>(c), static_cast<uint8_t>(h), static_cast<uint8_t>(r),
                        static_cast<uint8_t>(n)};
  // The four ID bytes compared at once.
  const auto matches = [&wanted](const IndexedSector& sector) {
    return std::memcmp(&sector.id, &wanted, sizeof wanted) == 0;
  };
  size_t found = 0;
  if (idsDistinct && next < sectors.size() && matches(sectors[next])) {
    found = next;
  } else if (byId.empty()) {
    found = static_cast<size_t>(std::find_if(sectors.begin(), sectors.end(), matches) -
                                sectors.begin());
    if (found == sectors.size()) return nullptr;
  } else {
    const uint64_t key = uint64_t{IdKey(wanted.c, wanted.h, wanted.r, wanted.n)} << 32;
    const auto it = std::lower_bound(byId.begin(), byId.end(), key);
    if (it == byId.end() || (*it >> 32) != (key >> 32)) return nullptr;
    found = static_cast<size_t>(*it & 0xFFFFFFFFu);
  }
  next = found + 1;
  return &sectors[found];
}

D88Image::D88Image()
    : file(nullptr),
      openError(OpenError::kNone),
      firstSector(1),
      lastSector(16),
      diskOffsets(),
      diskSize(0),
      diskOffset(0),
      trackOffsets(),
      mediaType(-1),
      diskName(),
      trackIndexes(),
      trackIndexCount(0),
      trackIndexOf(),
      indexByOffset(),
      fileLength(0),
      readPosition(0),
      seekTarget(0),
      windowStart(0),
      windowLength(0),
      window() {
  ForgetTracks();
}

D88Image::~D88Image() {
  if (file != nullptr) fclose(file);
}

bool D88Image::SeekTo(int64_t target) {
  if (file == nullptr || target < 0 || target > fileLength) return false;
  readPosition = target;
  seekTarget = target;
  return true;
}

bool D88Image::FillWindow() {
  // A sector search goes back to the start of its track for every sector:
  // when the window has to move on within a track, it starts at the track
  // again, as long as the position stays well inside the window.
  int64_t start = readPosition;
  if (seekTarget <= readPosition && readPosition - seekTarget <= kWindowSize / 2) {
    start = seekTarget;
  }
  windowStart = start;
  windowLength = static_cast<int32_t>(image_file::ReadAt(file, start, window, sizeof window));
  return readPosition - windowStart < windowLength;
}

int32_t D88Image::Read(uint8_t* dest, int32_t length) {
  int32_t done = 0;
  while (done < length) {
    const int64_t offset = readPosition - windowStart;
    if (offset < 0 || offset >= windowLength) {
      // Past the end of the file nothing more arrives.
      if (!FillWindow()) break;
      continue;
    }
    const int32_t count =
        static_cast<int32_t>(std::min<int64_t>(windowLength - offset, length - done));
    std::memcpy(dest + done, window + offset, static_cast<size_t>(count));
    done += count;
    readPosition += count;
  }
  return done;
}

bool D88Image::ReadFully(uint8_t* dest, int32_t length) { return Read(dest, length) == length; }

const uint8_t* D88Image::Take(int32_t length) {
  int64_t offset = readPosition - windowStart;
  if (offset < 0 || offset > windowLength - length) {
    if (!FillWindow()) return nullptr;
    offset = readPosition - windowStart;
    if (offset > windowLength - length) return nullptr;
  }
  readPosition += length;
  return window + offset;
}

bool D88Image::Open(const char* path) {
  if (path == nullptr) {
    if (file != nullptr) fclose(file);
    file = nullptr;
    diskOffsets.clear();
    ForgetTracks();
    trackIndexes.clear();
    mediaType = -1;
    return true;
  }
  // Reopening without closing would leak the earlier stream; once closed it
  // is gone, also when the new path then fails.
  if (file != nullptr) fclose(file);
  file = nullptr;
  openError = OpenError::kCannotOpen;
  file = image_file::Open(path);
  if (file == nullptr) return false;
  fileLength = image_file::Length(file);
  // A pipe cannot be read by position: its bytes are read once to their
  // end into a temporary file, which is then read like any image.
  if (fileLength < 0 && !CopyToTemporaryFile()) {
    fclose(file);
    file = nullptr;
    return false;
  }
  openError = OpenError::kNone;
  // The reader buffers the file itself, in its window.
  setvbuf(file, nullptr, _IONBF, 0);
  windowStart = 0;
  windowLength = 0;
  readPosition = 0;
  seekTarget = 0;

  ForgetTracks();
  // Disks follow each other: the next header starts where this disk ends.
  // A disk smaller than its own header is read, but the next would start
  // inside it, so none is looked for after it; that also ends the scan at a
  // size of 0, which would find the same header again and again. The
  // running total is kept wide; a start beyond the range of a signed 32-bit
  // offset ends the scan.
  diskOffsets.clear();
  int64_t total = 0;
  while (total <= std::numeric_limits<int32_t>::max()) {
    uint8_t header[kDiskHeaderSize];
    if (!ReadDirect(total, header, kDiskHeaderSize)) break;
    diskOffsets.push_back(static_cast<int32_t>(total));
    const int32_t size = ReadLe32Signed(header + DiskHeader::kDiskSizeOffset);
    if (size < kDiskHeaderSize) break;
    total += size;
  }
  return true;
}

bool D88Image::ReadDirect(int64_t offset, uint8_t* dest, int32_t length) {
  if (offset < 0 || offset > fileLength - length) return false;
  return image_file::ReadAt(file, offset, dest, static_cast<size_t>(length)) ==
         static_cast<size_t>(length);
}

bool D88Image::CopyToTemporaryFile() {
  FILE* copy = image_file::OpenTemporary();
  if (copy == nullptr) {
    openError = OpenError::kTemporaryFile;
    return false;
  }
  // A failed read of the input is a failed open; a failed write, of the copy.
  const image_file::CopyResult copied = image_file::CopyRest(file, copy);
  if (copied == image_file::CopyResult::kWriteFailed) openError = OpenError::kTemporaryFile;
  fclose(file);
  file = copy;
  fileLength = copied == image_file::CopyResult::kCopied ? image_file::Length(file) : -1;
  return fileLength >= 0;
}

bool D88Image::SelectDisk(int index) {
  if (file == nullptr) return false;
  diskOffset = -1;
  mediaType = -1;
  diskSize = 0;
  diskName[0] = '\0';
  ForgetTracks();
  if (index < 0 || index >= GetDiskCount()) return false;

  uint8_t header[kDiskHeaderSize];
  // The file may have shrunk since Open; a header not read whole is not used.
  if (!SeekTo(diskOffsets[index]) || !ReadFully(header, kDiskHeaderSize)) return false;
  diskOffset = diskOffsets[index];
  for (int t = 0; t < kTrackCount; ++t) {
    trackOffsets[t] = ReadLe32Signed(header + DiskHeader::kTrackTableOffset + 4 * t);
  }
  mediaType = header[DiskHeader::kMediaTypeOffset];
  diskSize = ReadLe32Signed(header + DiskHeader::kDiskSizeOffset);
  int length = 0;
  while (length < DiskHeader::kNameSize && header[DiskHeader::kNameOffset + length] != 0) {
    ++length;
  }
  std::memcpy(diskName, header + DiskHeader::kNameOffset, static_cast<size_t>(length));
  std::memset(diskName + length, 0, static_cast<size_t>(DiskHeader::kNameSize - length));
  return true;
}

void D88Image::SetSectorRange(int32_t first, int32_t last) {
  firstSector = first;
  lastSector = last;
}

void D88Image::ForgetTracks() {
  // The indexes' memory is kept for the next disk's tracks.
  trackIndexCount = 0;
  indexByOffset.clear();
  std::fill(std::begin(trackIndexOf), std::end(trackIndexOf), -1);
}

int64_t D88Image::TrackStart(int32_t track) const {
  if (file == nullptr || track < 0 || track >= kTrackCount) return -1;
  const int32_t offset = trackOffsets[track];
  // An offset equal to the disk size still passes: such a track starts at
  // the first byte after the disk.
  if (offset == 0 || offset > diskSize) return -1;
  const int64_t start = static_cast<int64_t>(diskOffset) + offset;
  return start >= 0 && start <= fileLength ? start : -1;
}

TrackIndex* D88Image::IndexOf(int32_t track) {
  const int64_t start = TrackStart(track);
  if (start < 0) return nullptr;
  int32_t& slot = trackIndexOf[track];
  if (slot >= 0) return &trackIndexes[static_cast<size_t>(slot)];
  // A track index whose offset is that of an indexed track shares its index.
  const auto at = std::lower_bound(indexByOffset.begin(), indexByOffset.end(),
                                   std::make_pair(start, int32_t{-1}));
  if (at != indexByOffset.end() && at->first == start) {
    slot = at->second;
  } else {
    slot = static_cast<int32_t>(trackIndexCount);
    indexByOffset.insert(at, std::make_pair(start, slot));
    if (trackIndexCount == trackIndexes.size()) trackIndexes.emplace_back();
    TrackIndex& index = trackIndexes[trackIndexCount++];
    index.offset = start;
    index.sectors.clear();
    index.byId.clear();
    index.idsDistinct = false;
    index.next = 0;
    BuildIndex(&index);
  }
  return &trackIndexes[static_cast<size_t>(slot)];
}

void D88Image::BuildIndex(TrackIndex* index) {
  if (!SeekTo(index->offset)) return;
  // Where R grows from each sector to the next, as on most tracks, no R
  // comes twice, so no ID does.
  bool recordsGrow = true;
  int32_t lastRecord = -1;
  for (int position = 1; position <= kMaxTrackHeaders; ++position) {
    const uint8_t* header = Take(kSectorHeaderSize);
    if (header == nullptr) break;
    // A count of 0 ends the search before the ID is compared.
    const uint16_t sectorCount = ReadLe16(header + SectorHeader::kSectorCountOffset);
    if (sectorCount == 0) break;
    const uint16_t dataLength = ReadLe16(header + SectorHeader::kDataLengthOffset);
    IndexedSector sector;
    sector.id = SectorId{header[SectorHeader::kCylinderOffset], header[SectorHeader::kHeadOffset],
                         header[SectorHeader::kRecordOffset], header[SectorHeader::kSizeCodeOffset]};
    sector.dataOffset = readPosition;
    // Data cut short by the end of the file delivers only what is there.
    sector.available =
        static_cast<int32_t>(std::min<int64_t>(dataLength, fileLength - readPosition));
    index->sectors.push_back(sector);
    if (sector.id.r <= lastRecord) recordsGrow = false;
    lastRecord = sector.id.r;
    readPosition += dataLength;
    // Each header's own count decides whether the track ends after it.
    if (position == sectorCount) break;
  }
  if (index->sectors.size() > kLinearSearchLimit) {
    index->byId.reserve(index->sectors.size());
    for (size_t i = 0; i < index->sectors.size(); ++i) {
      const SectorId& id = index->sectors[i].id;
      index->byId.push_back((uint64_t{IdKey(id.c, id.h, id.r, id.n)} << 32) | i);
    }
    std::sort(index->byId.begin(), index->byId.end());
    // Equal IDs sort side by side.
    index->idsDistinct =
        std::adjacent_find(index->byId.begin(), index->byId.end(), [](uint64_t a, uint64_t b) {
          return (a >> 32) == (b >> 32);
        }) == index->byId.end();
  } else {
    index->idsDistinct = recordsGrow;
  }
}

int32_t D88Image::ReadSector(int32_t track, int32_t c, int32_t h, int32_t r, int32_t n,
                             uint8_t* dest, int32_t capacity) {
  TrackIndex* index = IndexOf(track);
  const int32_t got = index == nullptr ? 0 : ReadFromTrack(*index, c, h, r, n, dest, capacity);
  if (trace != nullptr) trace->Sought(track, r, capacity, got);
  return got;
}

int32_t D88Image::ReadFromTrack(TrackIndex& index, int32_t c, int32_t h, int32_t r,
                                int32_t n, uint8_t* dest, int32_t capacity) {
  const IndexedSector* sector = index.Find(c, h, r, n);
  if (sector == nullptr) return 0;
  const int32_t wanted = std::min(sector->available, capacity);
  if (wanted <= 0 || !SeekTo(sector->dataOffset)) return 0;
  // Most sectors lie whole inside the window: one copy.
  const int64_t start = readPosition - windowStart;
  if (start >= 0 && start <= windowLength - wanted) {
    std::memcpy(dest, window + start, static_cast<size_t>(wanted));
    readPosition += wanted;
    return wanted;
  }
  return Read(dest, wanted);
}

int32_t D88Image::ReadSectors(int32_t track, int32_t c, int32_t h, int32_t r, int32_t n,
                              uint8_t* dest, int32_t length, RunRead* run) {
  RunRead result;
  result.complete = length <= 0;
  if (run != nullptr) *run = result;
  if (length <= 0 || n < 0 || n > kMaxSizeCode) return 0;
  const int32_t sectorSize = int32_t{128} << n;
  // Stepped in 64 bits so that no step can overflow; a value that no sector
  // header can carry reads as a missing sector.
  int64_t t = track, cyl = c, head = h, rec = r;
  int32_t done = 0;
  int32_t whole = -1;  // bytes before the first piece not filled; -1 while all were
  // The index of track t, looked up again only when the run changes track.
  int64_t indexedTrack = -1;
  TrackIndex* index = nullptr;
  while (done < length) {
    // The track index and C only grow, and R only grows while it has not
    // met the range's last R: once beyond what a header holds, no later
    // sector of the run can be found.
    if (t >= kTrackCount || cyl > 0xFF || (rec > 0xFF && rec > lastSector)) break;
    const int32_t piece = std::min(sectorSize, length - done);
    if (t != indexedTrack) {
      index = IndexOf(static_cast<int32_t>(t));
      indexedTrack = t;
    }
    const int32_t got = index == nullptr ? 0
                                         : ReadFromTrack(*index, static_cast<int32_t>(cyl),
                                                         static_cast<int32_t>(head),
                                                         static_cast<int32_t>(rec), n, dest + done,
                                                         piece);
    if (trace != nullptr) {
      trace->Sought(static_cast<int32_t>(t), static_cast<int32_t>(rec), piece, got);
    }
    if (done == 0) result.firstSector = got;
    result.delivered += got;
    if (got < piece && whole < 0) whole = done;
    done += piece;
    // Track index and C/H step side by side; neither is derived from the other.
    if (rec == lastSector) {
      ++t;
      if (head == 0) {
        head = 1;
      } else {
        head = 0;
        ++cyl;
      }
      rec = firstSector;
    } else {
      ++rec;
    }
  }
  result.complete = result.delivered == length;
  if (run != nullptr) *run = result;
  if (result.complete) return length;
  return whole >= 0 ? whole : done;
}

bool D88Image::TrackCutOff(int32_t track) const {
  if (file == nullptr || track < 0 || track >= kTrackCount) return false;
  const int64_t diskEnd = static_cast<int64_t>(diskOffset) + diskSize;
  if (diskEnd <= fileLength) return false;
  const int32_t offset = trackOffsets[track];
  if (offset <= 0 || offset >= diskSize) return false;
  return static_cast<int64_t>(diskOffset) + offset + kSectorHeaderSize > fileLength;
}

int32_t D88Image::GetSectorIds(int32_t track, uint8_t* dest, int32_t capacity) {
  const int64_t start = TrackStart(track);
  if (start < 0 || !SeekTo(start)) return 0;
  int32_t written = 0;
  for (int32_t i = 0; capacity - written >= kSectorIdSize; ++i) {
    uint8_t header[kSectorHeaderSize];
    if (!ReadFully(header, kSectorHeaderSize)) break;
    std::memcpy(dest + written, header, kSectorIdSize);
    written += kSectorIdSize;
    readPosition += ReadLe16(header + SectorHeader::kDataLengthOffset);
    if (ReadLe16(header + SectorHeader::kSectorCountOffset) == i + 1) break;
  }
  return written;
}

}  // namespace d88
