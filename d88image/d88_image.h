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
  int32_t available;   // data bytes there are: the header's dataLength, cut at the end of the file
  int64_t dataOffset;  // file offset of its first data byte
};

// The sectors a search of one track can find, in file order: the track's
// headers from its first on, up to the one whose sector count says the track
// ends after it, leaving out a header with a count of 0 and all after it,
// and stopping at the end of the file or after kMaxTrackHeaders headers.
// The first sector in this list with the wanted ID is the one a search finds.
struct TrackIndex {
  int64_t offset = 0;  // file offset of the track's first header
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

  // Why the last Open failed: the file could not be opened or read, or the
  // temporary copy of an image read through a pipe could not be made or
  // written in full.
  enum class OpenError { kNone, kCannotOpen, kTemporaryFile };

  // Opens path for reading and finds its disks; with a null path closes the
  // file. True when closed, or when the file was opened (even with no disk).
  // Each disk starts where the one before ends, by its disk size field; the
  // disks end where no whole header can be read, after a disk whose size is
  // below a header's (the next would start inside it), or at a start beyond
  // 2^31 - 1.
  bool Open(const char* path);
  OpenError GetOpenError() const { return openError; }
  int GetDiskCount() const { return static_cast<int>(diskOffsets.size()); }
  // Loads the header of disk index (counted from 0). False when no file is
  // open, or the index is out of range (the selection is then cleared).
  bool SelectDisk(int index);
  const char* GetDiskName() const { return diskName; }
  int GetMediaType() const { return mediaType; }

  // Sector numbers (R) of the first and last sector of every track, used
  // when a run steps from one track to the next.
  void SetSectorRange(int32_t first, int32_t last);
  // Finds the sector with ID (c, h, r, n) on track index track and copies at
  // most capacity bytes of its data to dest. Returns the bytes copied.
  int32_t ReadSector(int32_t track, int32_t c, int32_t h, int32_t r, int32_t n, uint8_t* dest,
                     int32_t capacity);
  // Reads length bytes of consecutive sectors of size code n, starting with
  // sector (c, h, r, n) of track index track, stepping R within the sector
  // range and then to the next track index and head/cylinder. Every sector
  // is asked for its piece (128 << n bytes, the last piece what is left of
  // length) on its own, whether or not the sectors before it were there.
  // Returns the bytes before the first piece that was not filled (length
  // when all were); run, when given, gets what the run delivered in all.
  int32_t ReadSectors(int32_t track, int32_t c, int32_t h, int32_t r, int32_t n, uint8_t* dest,
                      int32_t length, RunRead* run = nullptr);
  // Lists the IDs of the sectors of track index track, kSectorIdSize bytes
  // each, never more than capacity bytes. Returns the bytes written.
  int32_t GetSectorIds(int32_t track, uint8_t* dest, int32_t capacity);
  // Whether track index track of the selected disk was cut off with the end
  // of the file: the disk's size reaches past the end of the file, and the
  // header places the track inside the disk where the file holds not even
  // its first sector header.
  bool TrackCutOff(int32_t track) const;

  // Every ReadSector, and every sector of a ReadSectors run, is told to
  // trace from now on; null (the default) tells no one.
  void SetTrace(SectorTrace* trace) { this->trace = trace; }

 private:
  // Reads go through a window onto the file: a track's headers, and then
  // its sectors' data, are read in small pieces close together, and within
  // the window those cost no system call.
  bool SeekTo(int64_t target);
  // Replaces the open stream, which cannot be read by position, with a
  // temporary file holding all its bytes; false, with openError set, when
  // that fails.
  bool CopyToTemporaryFile();
  // The file offset of track index track of the selected disk; -1 when the
  // disk has no such track.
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
  // Reads length bytes at offset straight from the file, leaving the window
  // alone: the disk scan reads one header per disk and nothing near it.
  bool ReadDirect(int64_t offset, uint8_t* dest, int32_t length);
  // Loads the window so that it holds readPosition; false when the file has
  // no byte there.
  bool FillWindow();
  // Copies length bytes from readPosition on; returns the bytes there were.
  int32_t Read(uint8_t* dest, int32_t length);
  bool ReadFully(uint8_t* dest, int32_t length);
  // The next length bytes (at most the window's size) in place in the
  // window, and the position moved past them; null when the file ends
  // before them. Valid until the next read.
  const uint8_t* Take(int32_t length);

  FILE* file;
  SectorTrace* trace = nullptr;
  OpenError openError;
  int32_t firstSector;
  int32_t lastSector;
  // Where each disk's header starts.
  std::vector<int32_t> diskOffsets;
  int32_t diskSize;
  int32_t diskOffset;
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
  // The selected disk's indexes by file offset: (offset, position in
  // trackIndexes), sorted.
  std::vector<std::pair<int64_t, int32_t>> indexByOffset;
  // Length of the open file, so that no position past its end is used.
  int64_t fileLength;
  // Where the next read starts, where the last seek went, and the window:
  // window[0 .. windowLength) holds the file's bytes from windowStart on.
  // 64 KiB hold a dozen tracks.
  static constexpr int32_t kWindowSize = 64 * 1024;
  int64_t readPosition;
  int64_t seekTarget;
  int64_t windowStart;
  int32_t windowLength;
  uint8_t window[kWindowSize];
};

}  // namespace d88

#endif  // D88IMAGE_D88_IMAGE_H_
