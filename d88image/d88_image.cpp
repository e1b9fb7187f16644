#include "d88_image.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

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

TrackSizeVote MostCommonSize(const std::vector<IndexedSector>& sectors, size_t limit) {
  TrackSizeVote vote;
  const size_t count = std::min(sectors.size(), limit);
  if (count == 0) return vote;
  // Most tracks hold sectors of one size: counted in one pass; a track of
  // several sizes counts each.
  vote.n = sectors[0].id.n;
  for (size_t i = 0; i < count && sectors[i].id.n == vote.n; ++i) ++vote.count;
  if (static_cast<size_t>(vote.count) != count) {
    std::array<int, 256> perSize{};
    for (size_t i = 0; i < count; ++i) ++perSize[sectors[i].id.n];
    vote.n = static_cast<int>(std::max_element(perSize.begin(), perSize.end()) - perSize.begin());
    vote.count = perSize[static_cast<size_t>(vote.n)];
  }
  for (size_t i = 0; i < count; ++i) {
    if (sectors[i].id.n == vote.n)
      vote.lowestRecord = std::min<int>(vote.lowestRecord, sectors[i].id.r);
  }
  return vote;
}

bool D88Image::DiskBytes::Reserve(size_t size, size_t keep) {
  if (size <= capacity) return true;
  std::unique_ptr<uint8_t[]> larger(new (std::nothrow) uint8_t[size]);
  if (larger == nullptr) return false;
  if (keep > 0) std::memcpy(larger.get(), data.get(), std::min(keep, capacity));
  data = std::move(larger);
  capacity = size;
  return true;
}

D88Image::D88Image()
    : file(nullptr),
      openError(OpenError::kNone),
      firstSector(1),
      lastSector(16),
      pendingHeader(),
      diskSize(0),
      trackOffsets(),
      mediaType(-1),
      diskName(),
      trackIndexes(),
      trackIndexCount(0),
      trackIndexOf(),
      indexByOffset(),
      fileLength(-1) {
  ForgetTracks();
}

D88Image::~D88Image() {
  if (file != nullptr) fclose(file);
}

void D88Image::Close() {
  if (file != nullptr) fclose(file);
  file = nullptr;
  stream = false;
  streamPosition = 0;
  disks.clear();
  chainEnded = true;
  pendingIndex = -1;
  kept.clear();
  loadedIndex = -1;
  ForgetTracks();
  trackIndexes.clear();
  selected = false;
  mediaType = -1;
}

bool D88Image::Open(const char* path) {
  // Reopening closes the earlier file first; once closed it is gone, also
  // when the new path then fails.
  Close();
  if (path == nullptr) return true;
  openError = OpenError::kCannotOpen;
  file = image_file::Open(path);
  if (file == nullptr) return false;
  // The reader reads into its own buffers.
  setvbuf(file, nullptr, _IONBF, 0);
  fileLength = image_file::Length(file);
  stream = fileLength < 0;
  if (stream) image_file::PrepareStream(file);
  openError = OpenError::kNone;

  // The first disk's header; a file shorter than one holds no disk.
  const size_t got =
      image_file::ReadPieces(file, stream ? -1 : 0, {pendingHeader, kDiskHeaderSize}, {nullptr, 0});
  streamPosition = static_cast<int64_t>(got);
  chainEnded = false;
  if (got < static_cast<size_t>(kDiskHeaderSize)) {
    chainEnded = true;
    return true;
  }
  // No D88 writer places a track inside the disk header or beyond the
  // disk's size; other files (pictures, archives, programs, random bytes)
  // almost always have such an "offset" among their 164.
  const int32_t size = ReadLe32Signed(pendingHeader + DiskHeader::kDiskSizeOffset);
  for (int t = 0; t < kTrackCount; ++t) {
    const int32_t offset = ReadLe32Signed(pendingHeader + DiskHeader::kTrackTableOffset + 4 * t);
    if ((offset != 0 && offset < kDiskHeaderSize) || (size >= kDiskHeaderSize && offset > size)) {
      Close();
      openError = OpenError::kNotD88;
      return false;
    }
  }
  disks.push_back(KnownDisk{0, size, true});
  pendingIndex = 0;
  return true;
}

int64_t D88Image::HeldSize(int32_t size) {
  return std::min<int64_t>(std::max(size, kDiskHeaderSize), kMaxDiskBytes);
}

bool D88Image::FindNextDisk() {
  if (file == nullptr || chainEnded || disks.empty()) return false;
  const int last = static_cast<int>(disks.size()) - 1;
  KnownDisk& known = disks.back();
  if (stream) {
    // A pipe's next header comes after this disk's bytes: the disk is read
    // and kept, to be selected later (LoadDisk then reads that header).
    if (pendingIndex != last) {
      chainEnded = true;
      return false;
    }
    kept.emplace_back(last, DiskBytes());
    if (!LoadDisk(last, &kept.back().second)) {
      kept.pop_back();
      chainEnded = true;
      return false;
    }
    return !chainEnded && static_cast<int>(disks.size()) > last + 1;
  }
  if (!known.sizeKnown) {
    uint8_t field[4];
    if (image_file::ReadPieces(file,
                               static_cast<int64_t>(known.offset) + DiskHeader::kDiskSizeOffset,
                               {field, sizeof field}, {nullptr, 0}) != sizeof field) {
      chainEnded = true;
      return false;
    }
    known.size = ReadLe32Signed(field);
    known.sizeKnown = true;
  }
  // A disk smaller than its own header is read, but the next would start
  // inside it, so none is looked for after it; that also ends the chain at
  // a size of 0, which would find the same header again and again. A start
  // beyond the range of a signed 32-bit offset ends it too.
  const int64_t next = static_cast<int64_t>(known.offset) + known.size;
  if (known.size < kDiskHeaderSize || next > std::numeric_limits<int32_t>::max() ||
      next > fileLength - kDiskHeaderSize) {
    chainEnded = true;
    return false;
  }
  disks.push_back(KnownDisk{static_cast<int32_t>(next), 0, false});
  return true;
}

bool D88Image::LoadDisk(int index, DiskBytes* into) {
  KnownDisk& known = disks[static_cast<size_t>(index)];
  const bool last = index + 1 == static_cast<int>(disks.size());
  // The header: read ahead already, or (a file read out of order) read now.
  if (pendingIndex != index) {
    if (stream) return false;
    if (image_file::ReadPieces(file, known.offset, {pendingHeader, kDiskHeaderSize},
                               {nullptr, 0}) != static_cast<size_t>(kDiskHeaderSize)) {
      return false;
    }
    pendingIndex = index;
  }
  known.size = ReadLe32Signed(pendingHeader + DiskHeader::kDiskSizeOffset);
  known.sizeKnown = true;
  int64_t held = HeldSize(known.size);
  // From a file, no more than it holds.
  if (!stream) held = std::min(held, fileLength - known.offset);
  if (held < kDiskHeaderSize || !into->Reserve(static_cast<size_t>(held), 0)) return false;
  std::memcpy(into->data.get(), pendingHeader, kDiskHeaderSize);
  pendingIndex = -1;
  into->length = kDiskHeaderSize;

  // The next disk's header, where it follows this disk's bytes at once and
  // is not known yet: read in the same read as them.
  const int64_t next = static_cast<int64_t>(known.offset) + known.size;
  const bool nextFollows = last && !chainEnded && known.size >= kDiskHeaderSize &&
                           known.size <= kMaxDiskBytes &&
                           next <= std::numeric_limits<int32_t>::max();
  const size_t body = static_cast<size_t>(held - kDiskHeaderSize);
  const size_t ahead = nextFollows ? kDiskHeaderSize : 0;
  const int64_t at = stream ? -1 : static_cast<int64_t>(known.offset) + kDiskHeaderSize;
  const size_t got = image_file::ReadPieces(file, at, {into->data.get() + kDiskHeaderSize, body},
                                            {pendingHeader, ahead});
  if (stream) streamPosition += static_cast<int64_t>(got);
  into->length = kDiskHeaderSize + static_cast<int32_t>(std::min(got, body));
  if (!last) return true;
  if (nextFollows) {
    if (got == body + ahead) {
      pendingIndex = index + 1;
      disks.push_back(KnownDisk{static_cast<int32_t>(next),
                                ReadLe32Signed(pendingHeader + DiskHeader::kDiskSizeOffset), true});
    } else {
      chainEnded = true;
    }
    return true;
  }
  if (stream && !chainEnded) {
    // A disk larger than the reader holds: the rest of its bytes are
    // passed over to reach the next header.
    if (got < body || known.size < kDiskHeaderSize || next > std::numeric_limits<int32_t>::max() ||
        !SkipStream(next - streamPosition) ||
        image_file::ReadPieces(file, -1, {pendingHeader, kDiskHeaderSize}, {nullptr, 0}) !=
            static_cast<size_t>(kDiskHeaderSize)) {
      chainEnded = true;
      return true;
    }
    streamPosition += kDiskHeaderSize;
    pendingIndex = index + 1;
    disks.push_back(KnownDisk{static_cast<int32_t>(next),
                              ReadLe32Signed(pendingHeader + DiskHeader::kDiskSizeOffset), true});
  }
  return true;
}

bool D88Image::SkipStream(int64_t length) {
  uint8_t scrap[64 * 1024];
  while (length > 0) {
    const size_t piece = static_cast<size_t>(std::min<int64_t>(length, sizeof scrap));
    const size_t got = image_file::ReadPieces(file, -1, {scrap, piece}, {nullptr, 0});
    streamPosition += static_cast<int64_t>(got);
    if (got < piece) return false;
    length -= static_cast<int64_t>(piece);
  }
  return true;
}

bool D88Image::HasDisk(int index) {
  if (index < 0) return false;
  while (static_cast<int>(disks.size()) <= index) {
    if (!FindNextDisk()) return false;
  }
  return true;
}

int D88Image::GetDiskCount() {
  while (FindNextDisk()) {
  }
  return static_cast<int>(disks.size());
}

void D88Image::ClearSelection() {
  selected = false;
  mediaType = -1;
  diskSize = 0;
  diskName[0] = '\0';
  ForgetTracks();
}

bool D88Image::SelectDisk(int index) {
  if (file == nullptr) return false;
  ClearSelection();
  if (!HasDisk(index)) return false;
  if (loadedIndex != index) {
    loadedIndex = -1;
    const auto it = std::find_if(kept.begin(), kept.end(),
                                 [index](const auto& entry) { return entry.first == index; });
    if (it != kept.end()) {
      std::swap(disk, it->second);
      kept.erase(it);
    } else if (!LoadDisk(index, &disk)) {
      return false;
    }
    loadedIndex = index;
  }
  const uint8_t* header = disk.data.get();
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
  selected = true;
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
  if (!selected || track < 0 || track >= kTrackCount) return -1;
  const int32_t offset = trackOffsets[track];
  // A disk reads only its own bytes: an offset inside its header (or before
  // it, as a negative one points at an earlier disk) is no track, as one
  // beyond its size is none. An offset equal to the disk size still passes,
  // a track with no bytes.
  if (offset < kDiskHeaderSize || offset > diskSize) return -1;
  return offset <= disk.length ? offset : -1;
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
  const uint8_t* bytes = disk.data.get();
  const int64_t end = disk.length;
  int64_t at = index->offset;
  // Where R grows from each sector to the next, as on most tracks, no R
  // comes twice, so no ID does.
  bool recordsGrow = true;
  int32_t lastRecord = -1;
  for (int position = 1; position <= kMaxTrackHeaders; ++position) {
    if (at > end - kSectorHeaderSize) break;
    const uint8_t* header = bytes + at;
    // A count of 0 ends the search before the ID is compared.
    const uint16_t sectorCount = ReadLe16(header + SectorHeader::kSectorCountOffset);
    if (sectorCount == 0) break;
    const uint16_t dataLength = ReadLe16(header + SectorHeader::kDataLengthOffset);
    IndexedSector sector;
    sector.id =
        SectorId{header[SectorHeader::kCylinderOffset], header[SectorHeader::kHeadOffset],
                 header[SectorHeader::kRecordOffset], header[SectorHeader::kSizeCodeOffset]};
    sector.dataOffset = at + kSectorHeaderSize;
    // Data cut short by the end of the disk's bytes delivers only what is there.
    sector.available = static_cast<int32_t>(std::min<int64_t>(dataLength, end - sector.dataOffset));
    index->sectors.push_back(sector);
    if (sector.id.r <= lastRecord) recordsGrow = false;
    lastRecord = sector.id.r;
    at = sector.dataOffset + dataLength;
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

int32_t D88Image::ReadSector(const SectorAddress& address, uint8_t* dest, int32_t capacity) {
  TrackIndex* index = IndexOf(address.track);
  const int32_t got = index == nullptr ? 0
                                       : ReadFromTrack(*index, address.c, address.h, address.r,
                                                       address.n, dest, capacity);
  if (trace != nullptr) trace->Sought(address.track, address.r, capacity, got);
  return got;
}

int32_t D88Image::ReadFromTrack(TrackIndex& index, int32_t c, int32_t h, int32_t r, int32_t n,
                                uint8_t* dest, int32_t capacity) {
  const IndexedSector* sector = index.Find(c, h, r, n);
  if (sector == nullptr) return 0;
  const int32_t wanted = std::min(sector->available, capacity);
  if (wanted <= 0) return 0;
  std::memcpy(dest, disk.data.get() + sector->dataOffset, static_cast<size_t>(wanted));
  return wanted;
}

int32_t D88Image::ReadSectors(const SectorAddress& first, uint8_t* dest, int32_t length,
                              RunRead* run) {
  RunRead result;
  result.complete = length <= 0;
  if (run != nullptr) *run = result;
  if (length <= 0 || first.n < 0 || first.n > kMaxSizeCode) return 0;
  const int32_t n = first.n;
  const int32_t sectorSize = int32_t{128} << n;
  // Stepped in 64 bits so that no step can overflow; a value that no sector
  // header can carry reads as a missing sector.
  int64_t t = first.track, cyl = first.c, head = first.h, rec = first.r;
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
    const int32_t got =
        index == nullptr
            ? 0
            : ReadFromTrack(*index, static_cast<int32_t>(cyl), static_cast<int32_t>(head),
                            static_cast<int32_t>(rec), n, dest + done, piece);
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
  if (!selected || track < 0 || track >= kTrackCount) return false;
  if (diskSize <= disk.length) return false;
  const int32_t offset = trackOffsets[track];
  if (offset < kDiskHeaderSize || offset >= diskSize) return false;
  return static_cast<int64_t>(offset) + kSectorHeaderSize > disk.length;
}

int32_t D88Image::GetSectorIds(int32_t track, uint8_t* dest, int32_t capacity) {
  TrackIndex* index = IndexOf(track);
  if (index == nullptr) return 0;
  int32_t written = 0;
  for (const IndexedSector& sector : index->sectors) {
    if (capacity - written < kSectorIdSize) break;
    std::memcpy(dest + written, &sector.id, kSectorIdSize);
    written += kSectorIdSize;
  }
  return written;
}

}  // namespace d88
