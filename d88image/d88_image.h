// D88Image: read-only access to the disks of a D88 floppy-disk image file.
//
// A D88 file holds disk images back to back. Each begins with a 688-byte
// DiskHeader (name, media type, disk size, track offset table); each track is
// a sequence of sectors, every one a 16-byte SectorHeader followed by its
// data. The class finds the disks, selects one at a time and reads sectors of
// the selected disk by their ID (C, H, R, N).
//
// The class prints nothing and reports every failure through its result: a
// boolean, or a byte count where 0, or less than asked, means failure. It
// reports true counts and fills no gaps: bytes that no sector delivers are
// left as the caller had them.
#ifndef D88IMAGE_D88_IMAGE_H_
#define D88IMAGE_D88_IMAGE_H_

#include <cstdint>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

namespace d88 {

constexpr int kTrackCount = 164;
constexpr int kDiskHeaderSize = 688;
constexpr int kSectorHeaderSize = 16;

// A track's sector search reads at most this many headers. Nothing in a D88
// file ends a track but the sector counts in its headers, and a damaged or
// crafted track may never satisfy them. No real track comes near this: an
// MFM sector ID takes at least 22 bytes on the disk (sync, address marks,
// C H R N, CRC) even with no data behind it, and the longest track of these
// drives, 3.5" 2HD, holds 12,500 bytes, so fewer than 600 IDs fit.
constexpr int kMaxTrackHeaders = 1024;

// Byte offsets of the fields of the DiskHeader at the start of every disk.
struct DiskHeader {
  static constexpr int kNameOffset = 0x00;
  static constexpr int kNameSize = 16;
  static constexpr int kMediaTypeOffset = 0x1B;
  static constexpr int kDiskSizeOffset = 0x1C;
  static constexpr int kTrackTableOffset = 0x20;
};

// Byte offsets of the fields of the SectorHeader in front of every sector.
struct SectorHeader {
  static constexpr int kCylinderOffset = 0;
  static constexpr int kHeadOffset = 1;
  static constexpr int kRecordOffset = 2;
  static constexpr int kSizeCodeOffset = 3;
  static constexpr int kSectorCountOffset = 4;
  static constexpr int kDataLengthOffset = 14;
};

// A sector's ID as GetSectorIds lists it: 4 bytes C, H, R, N.
struct SectorId {
  uint8_t c;
  uint8_t h;
  uint8_t r;
  uint8_t n;
};
constexpr int kSectorIdSize = 4;

// What a run of sectors delivered (ReadSectors). Each sector of a run is
// looked up on its own: a missing or short sector leaves its piece of the
// destination, or the part of it that it did not fill, untouched, and the
// run goes on with the next sector.
struct RunRead {
  int32_t delivered = 0;    // bytes that the run's sectors placed in the destination, in all
  int32_t firstSector = 0;  // of those, the bytes placed by the run's first sector
  bool complete = false;    // every sector filled its piece (delivered equals a positive
                            // length), or nothing was asked for
};

// One sector of a track as its header describes it.
struct IndexedSector {
  SectorId id;
  int32_t available;   // data bytes there are: the header's dataLength, cut at the end of the disk
  int64_t dataOffset;  // offset of its first data byte from the start of the disk
};

// What most of a track's sectors are, among its first limit: their size
// code N (of codes as many, the lowest), how many sectors carry it, and the
// lowest R among those; n is -1 for a track with no sector. The shape of a
// disk's tracks, as its file system's readers look for it.
struct TrackSizeVote {
  int n = -1;
  int count = 0;
  int lowestRecord = 255;
};
TrackSizeVote MostCommonSize(const std::vector<IndexedSector>& sectors, size_t limit);

// The sectors a search of one track can find, in the disk's order: the
// track's headers from its first on, up to the one whose sector count says
// the track ends after it, leaving out a header with a count of 0 and all
// after it, and stopping at the end of the disk's bytes or after
// kMaxTrackHeaders headers. The first sector in this list with the wanted ID
// is the one a search finds; GetSectorIds lists these.
struct TrackIndex {
  int64_t offset = 0;  // offset of the track's first header from the start of the disk
  std::vector<IndexedSector> sectors;
  // On a track too long to look through sector by sector: the IDs as
  // (C H R N as a 32-bit key) << 32 | position in sectors, sorted, so that
  // the first of equal IDs comes first.
  std::vector<uint64_t> byId;
  // True when no two sectors have the same ID (false when unsure): a sector
  // with the wanted ID is then the first, wherever it was found.
  bool idsDistinct = false;
  // The position after the sector found last: a run asks for the sectors
  // of a track in file order most of the time, so a search looks there
  // first, where idsDistinct allows it.
  size_t next = 0;

  // The first sector with ID (c, h, r, n); null when there is none.
  const IndexedSector* Find(int32_t c, int32_t h, int32_t r, int32_t n);
};

// Where a sector is looked for: its track index in the disk header's table
// and the ID (C, H, R, N) its sector header must carry. Values outside a
// header's byte range find nothing.
struct SectorAddress {
  int32_t track;
  int32_t c;
  int32_t h;
  int32_t r;
  int32_t n;
};

// The most bytes of one disk the reader holds. A disk whose size field
// claims more is read up to this many bytes, and its sectors beyond them
// are missing; the disks after it are found and read as usual. No real
// disk comes near: the largest, 3.5" 2HD, is about 1.3 MB in a D88 file.
constexpr int32_t kMaxDiskBytes = 64 * 1024 * 1024;

// Told of every sector a read looks for, found or not: its place (track
// index and R), the bytes the reader wanted from it and the bytes it gave.
// It lets a caller see where a walk reads without reading anything again.
class SectorTrace {
 public:
  virtual ~SectorTrace() = default;
  virtual void Sought(int32_t track, int32_t r, int32_t wanted, int32_t got) = 0;
};

class D88Image {
 public:
  D88Image();
  ~D88Image();
  D88Image(const D88Image&) = delete;
  D88Image& operator=(const D88Image&) = delete;

  // Why the last Open failed: the file could not be opened or read, or its
  // first disk header is none a D88 writer makes (kNotD88: a track offset
  // inside the header, or, where the size field is a header's size or more,
  // beyond the disk's size), so the file is something else.
  enum class OpenError { kNone, kCannotOpen, kNotD88 };

  // Opens path for reading and reads the first disk's header; with a null
  // path closes the file (as Close). True when the file was opened, also
  // when it holds no disk (shorter than one header). A file or a pipe: both
  // are read front to back, each disk whole in one read, into one buffer
  // used again for the next disk.
  // Each disk starts where the one before ends, by its disk size field; the
  // disks end where no whole header can be read, after a disk whose size is
  // below a header's (the next would start inside it), or at a start beyond
  // 2^31 - 1.
  bool Open(const char* path);
  void Close();
  OpenError GetOpenError() const { return openError; }
  // Whether disk index (counted from 0) exists. Asked in order, after the
  // disk before it was selected, it costs nothing: the read of a disk also
  // reads the header after it. From a pipe, a disk passed over to answer is
  // kept in memory until it is selected.
  bool HasDisk(int index);
  // The number of disks: the whole chain of disk headers is followed, and
  // from a pipe every disk not yet selected is read and kept in memory. A
  // run that goes from disk to disk asks HasDisk instead.
  int GetDiskCount();
  // Reads disk index whole (at most kMaxDiskBytes) and makes it the selected
  // one; its sectors are then read from memory. False when no file is open,
  // there is no such disk, or, from a pipe, the disk was passed and not kept
  // (a pipe is read once, front to back); the selection is then cleared.
  bool SelectDisk(int index);
  const char* GetDiskName() const { return diskName; }
  int GetMediaType() const { return mediaType; }

  // Sector numbers (R) of the first and last sector of every track, used
  // when a run steps from one track to the next.
  void SetSectorRange(int32_t first, int32_t last);
  // Finds the sector at address and copies at most capacity bytes of its
  // data to dest. Returns the bytes copied.
  int32_t ReadSector(const SectorAddress& address, uint8_t* dest, int32_t capacity);
  // Reads length bytes of consecutive sectors of size code first.n,
  // starting with the sector at first, stepping R within the sector range
  // and then to the next track index and head/cylinder. Every sector is
  // asked for its piece (128 << n bytes, the last piece what is left of
  // length) on its own, whether or not the sectors before it were there.
  // Returns the bytes before the first piece that was not filled (length
  // when all were); run, when given, gets what the run delivered in all.
  int32_t ReadSectors(const SectorAddress& first, uint8_t* dest, int32_t length,
                      RunRead* run = nullptr);
  // The forms with the address as separate values.
  int32_t ReadSector(int32_t track, int32_t c, int32_t h, int32_t r, int32_t n, uint8_t* dest,
                     int32_t capacity) {
    return ReadSector(SectorAddress{track, c, h, r, n}, dest, capacity);
  }
  int32_t ReadSectors(int32_t track, int32_t c, int32_t h, int32_t r, int32_t n, uint8_t* dest,
                      int32_t length, RunRead* run = nullptr) {
    return ReadSectors(SectorAddress{track, c, h, r, n}, dest, length, run);
  }
  // Lists the IDs of the sectors a search of track index track can find
  // (those of its TrackIndex), kSectorIdSize bytes each, in the track's
  // order, never more than capacity bytes. Returns the bytes written.
  int32_t GetSectorIds(int32_t track, uint8_t* dest, int32_t capacity);
  // The same sectors as the index holds them, without a copy; null when
  // the disk has no such track. Valid until another track is indexed.
  const std::vector<IndexedSector>* GetTrackSectors(int32_t track) {
    const TrackIndex* index = IndexOf(track);
    return index == nullptr ? nullptr : &index->sectors;
  }
  // Whether track index track of the selected disk was cut off with the end
  // of the file: the disk's size reaches past the bytes read of it, and the
  // header places the track inside the disk where they hold not even its
  // first sector header.
  bool TrackCutOff(int32_t track) const;

  // Every ReadSector, and every sector of a ReadSectors run, is told to
  // trace from now on; null (the default) tells no one.
  void SetTrace(SectorTrace* trace) { this->trace = trace; }

 private:
  // Bytes of one disk, from its header on; data is not cleared when it
  // grows, only ever written by reads.
  struct DiskBytes {
    std::unique_ptr<uint8_t[]> data;
    size_t capacity = 0;
    int32_t length = 0;
    // Room for at least size bytes, the first keep of them kept; false when
    // the memory cannot be had.
    bool Reserve(size_t size, size_t keep);
  };
  // A disk whose start is known, and its size field once read.
  struct KnownDisk {
    int32_t offset;
    int32_t size;
    bool sizeKnown;
  };

  // Learns whether one more disk follows the last one known; false when
  // none does (the chain then ends).
  bool FindNextDisk();
  // Reads disk index (known) whole into into. Where the next disk's header
  // follows right after it, that header is read in the same read and kept
  // (pendingHeader), and the next disk is known or the chain ends.
  bool LoadDisk(int index, DiskBytes* into);
  // The size a disk of size field size takes in memory: at least its
  // header, at most kMaxDiskBytes.
  static int64_t HeldSize(int32_t size);
  // Reads length bytes of a pipe and drops them; false when it ends first.
  bool SkipStream(int64_t length);
  // The offset of track index track from the start of the selected disk;
  // -1 when the disk has no such track.
  int64_t TrackStart(int32_t track) const;
  // The index of track index track, built on first use and kept while the
  // disk stays selected; null when the disk has no such track.
  TrackIndex* IndexOf(int32_t track);
  void BuildIndex(TrackIndex* index);
  // ReadSector on the track that index describes.
  int32_t ReadFromTrack(TrackIndex& index, int32_t c, int32_t h, int32_t r, int32_t n,
                        uint8_t* dest, int32_t capacity);
  // Drops the track indexes: the file or the selected disk changed.
  void ForgetTracks();
  // Clears the selection and forgets the loaded disk's place.
  void ClearSelection();

  FILE* file;
  // A pipe or anything else that cannot be read by position: read once,
  // front to back; streamPosition bytes of it are read.
  bool stream = false;
  int64_t streamPosition = 0;
  SectorTrace* trace = nullptr;
  OpenError openError;
  int32_t firstSector;
  int32_t lastSector;
  // The disks found so far, in order; chainEnded when no disk follows the
  // last of them.
  std::vector<KnownDisk> disks;
  bool chainEnded = true;
  // The header of disk pendingIndex, read ahead (-1: none).
  int pendingIndex = -1;
  uint8_t pendingHeader[kDiskHeaderSize];
  // Disks of a pipe read to find the ones after them, before they were
  // selected: (index, bytes).
  std::vector<std::pair<int, DiskBytes>> kept;
  // The disk read last (-1: none) and its bytes; the selected disk, when
  // there is one, is this one.
  int loadedIndex = -1;
  bool selected = false;
  DiskBytes disk;
  int32_t diskSize;
  int32_t trackOffsets[kTrackCount];
  int32_t mediaType;
  char diskName[DiskHeader::kNameSize + 1];
  // The indexes of the selected disk's tracks, the first trackIndexCount of
  // trackIndexes (the others keep their memory for the next disk), and for
  // each track index the one it uses (-1: not built yet). Track indexes
  // whose offsets are equal share one; a disk's tracks are indexed afresh
  // when it is selected.
  std::vector<TrackIndex> trackIndexes;
  size_t trackIndexCount;
  int32_t trackIndexOf[kTrackCount];
  // The selected disk's indexes by offset: (offset, position in
  // trackIndexes), sorted.
  std::vector<std::pair<int64_t, int32_t>> indexByOffset;
  // Length of the open file; -1 for a pipe.
  int64_t fileLength;
};

}  // namespace d88

#endif  // D88IMAGE_D88_IMAGE_H_
