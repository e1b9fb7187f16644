// The track-sector file system of d88ts disks.
//
// The directory is 128 entries of 16 bytes in records 1 and 2 of track
// index 1. An entry names a file and gives its first sector (track index and
// record) and its length in 1024-byte sectors plus the bytes used in the last.
#ifndef D88TS_TS_READER_H_
#define D88TS_TS_READER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "catalogue.h"
#include "file_system_reader.h"

namespace d88 {

constexpr int kTsDirEntrySize = 16;
constexpr int kTsDirEntryCount = 128;
constexpr int kTsDirectorySize = kTsDirEntrySize * kTsDirEntryCount;
constexpr int kTsSectorSize = 1024;
constexpr int kTsSizeCode = 3;
constexpr int kTsFirstSector = 1;
constexpr int kTsLastSector = 5;
constexpr int kPcmHeaderSize = 4;
// What a disk holds: 164 track indexes of 5 sectors of 1024 bytes. A disk's
// files come to at most twice that.
constexpr int64_t kTsDiskCapacity = int64_t{164} * kTsLastSector * kTsSectorSize;
constexpr int64_t kTsDiskOutputBound = 2 * kTsDiskCapacity;

// Byte offsets of the fields of one directory entry.
struct TsDirEntry {
  static constexpr int kNameOffset = 0;
  static constexpr int kNameSize = 8;
  static constexpr int kExtensionOffset = 8;
  static constexpr int kExtensionSize = 3;
  static constexpr int kStartTrackOffset = 11;
  static constexpr int kStartSectorOffset = 12;
  static constexpr int kFileSectorsOffset = 13;
  static constexpr int kLastSectorBytesOffset = 14;
};

// Where a file starts, and whether its PCM header was cut off.
struct TsPlace : FilePlace {
  int track = -1;
  int sector = -1;
  bool pcmHeaderCut = false;

  // The name, start and size (hex) of a file written; nothing for one not.
  void AppendText(const FileRecord& file, std::string* text) const override;
  void AppendJson(std::string* line) const override;
};

class TsReader : public FileSystemReader {
 public:
  TsReader();

  const char* Name() const override { return "ts"; }
  const char* ToolName() const override { return "d88ts"; }
  Usage UsageLines() const override;
  // -s: whole sectors, without the size; -h: the PCM header kept.
  bool TakeOptions(const CommandLine& line, Console& console) override;

  int FirstSector() const override { return kTsFirstSector; }
  int LastSector() const override { return kTsLastSector; }
  // A disk whose directory reads in full, scored by CheckDirectory.
  ReaderBid Bid(ReaderDisk& disk) override;
  // Only a directory read in full is walked.
  DirectoryRead ReadDirectory(ReaderDisk& disk) override;
  // The entries up to the end mark.
  void Walk(ReaderDisk& disk, FileSink& sink) override;

  // "\n[NAME] -> 000\n" where the disk has a folder.
  std::string DiskText(const DiskRecord& disk) const override;
  // Nothing beyond the heading, which is its own disk line.
  std::string DiskTextAfterHeading(const DiskRecord&) const override { return ""; }
  void AppendDiskJson(const DiskRecord&, std::string*) const override {}

 private:
  // Reads skip + size bytes of the sector run that starts at the given
  // sector, every sector of it on its own, into the transfer buffer; bytes
  // no sector delivered are zeros. *complete tells whether the read
  // delivered everything asked for. True when the file is to be written:
  // some byte of the run was read.
  // Whether the directory read last is one a track-sector disk holds: names
  // without control bytes, runs of the disk's sectors, none used twice (the
  // directory's own sectors included).
  DirectoryCheck CheckDirectory() const;
  bool ReadFile(D88Image& image, int32_t track, int32_t record, int32_t skip, int32_t size,
                bool* complete);

  bool sectorMode_ = false;
  bool cutPcmHeader_ = true;
  std::vector<uint8_t> directory_;
  std::vector<uint8_t> transferBuffer_;
};

}  // namespace d88

#endif  // D88TS_TS_READER_H_
