// The seam between the frame and a file system: what a reader of one kind of
// disk (d88ts's track-sector directory, d88cpm's CP/M) tells the frame, and
// what the frame hands it. The frame owns the run (the command line, the
// image, the disk loop, the output, the listings); a reader knows only its
// own directory and files, and formats its own part of the listings.
//
// A new file system is a folder of its own with a class derived from
// FileSystemReader, a main of one line that calls RunTool with it, and one
// line in readers/all_readers.cpp.
#ifndef D88FRONTEND_FILE_SYSTEM_READER_H_
#define D88FRONTEND_FILE_SYSTEM_READER_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "catalogue.h"
#include "command_line.h"
#include "console.h"
#include "d88_image.h"
#include "host.h"
#include "sector_log.h"

namespace d88 {

// How well the selected disk holds a reader's file system, and in which of
// its formats: the reader with the highest score reads the disk when a tool
// chooses among readers (ChooseReader). Every reader bids on one scale:
//   0   not this file system: no part of its directory reads;
//   10  its directory reads in part;
//   20  its directory reads whole, but some entry is none this file system
//       writes (a name of control bytes, a place outside the disk, a size
//       its places do not hold, a place used twice);
//   30  its directory reads whole, consistent and empty;
//   40  its directory reads whole and consistent, with files.
// A tie goes to the reader registered first.
struct ReaderBid {
  int score = 0;
  std::string format;
};

inline constexpr int kBidNone = 0;
inline constexpr int kBidPartDirectory = 10;
inline constexpr int kBidInconsistentDirectory = 20;
inline constexpr int kBidEmptyDirectory = 30;
inline constexpr int kBidConsistentDirectory = 40;

// What a reader found checking a directory that read whole.
enum class DirectoryCheck { kInconsistent, kEmpty, kFiles };

// The score of a directory that read whole, by what its check found.
int WholeDirectoryBid(DirectoryCheck check);

// Places (sectors, blocks) a directory's entries use, to tell a place used
// twice; a place outside 0..count-1 counts as used twice too.
class PlaceMap {
 public:
  explicit PlaceMap(int64_t count) : used_(static_cast<size_t>(count > 0 ? count : 0)) {}
  // False when place is outside the map or used already.
  bool Take(int64_t place) {
    if (place < 0 || place >= static_cast<int64_t>(used_.size())) return false;
    if (used_[static_cast<size_t>(place)]) return false;
    used_[static_cast<size_t>(place)] = true;
    return true;
  }

 private:
  std::vector<bool> used_;
};

struct DirectoryRead {
  DirectoryExtent extent = DirectoryExtent::kNone;
  // Whether the walk goes over it (the reader decides how much it needs).
  bool walkable = false;
};

// The sectors the reader reads for one disk, for -j: the frame starts them
// with the disk; a reader starts them again when it reads the directory it
// settles on afresh, and keeps reads that are no part of the disk's walk
// (formats it only tries) out of them.
class DiskTrace {
 public:
  DiskTrace(D88Image& image, SectorLog* log) : image_(image), log_(log) {}
  // What was read so far is not the disk's.
  void Restart() {
    if (log_ != nullptr) log_->Clear();
  }
  // Reads between Pause and Resume are not logged.
  void Pause() { image_.SetTrace(nullptr); }
  void Resume() { image_.SetTrace(log_); }

 private:
  D88Image& image_;
  SectorLog* log_;
};

// The selected disk, as the frame hands it to a reader.
struct ReaderDisk {
  D88Image& image;
  DiskTrace& trace;
  int index = 0;  // the selected disk, counted from 0
};

// A name a directory gives: its bytes (code page 932), and where the
// directory has one, a long name in UTF-8 (a VFAT long name), which the
// frame uses instead where the run's text can show it.
struct FoundName {
  std::string rawName;
  std::string longName;
};

// One file a walk found.
struct FoundFile {
  std::string rawName;   // the name's bytes as the directory gives them
  std::string longName;  // see FoundName
  // The folders it is in below the disk's, from the top down (a file
  // system with folders): made, as names of the run, before it is written.
  std::vector<FoundName> folders;
  // The time to give the file written (its entry's, as local time); null
  // for the time it is written.
  const host::LocalTime* modified = nullptr;
  const uint8_t* data = nullptr;
  int64_t size = 0;                  // its size: the bytes at data when it is written
  bool damaged = false;              // not every byte of it could be read
  bool write = true;                 // whether there is a file to write at all
  const FilePlace* place = nullptr;  // where the reader found it, as it lists it
};

// Where a walk's files go: the frame names, writes, lists and reports each
// one as it comes.
class FileSink {
 public:
  virtual ~FileSink() = default;
  virtual void Deliver(const FoundFile& file) = 0;
  // A folder below the disk's (folders: it and those it is in, from the
  // top down), made before anything in it, so that an empty one is made.
  virtual void DeliverFolder(const std::vector<FoundName>& /*folders*/) {}
  // The walk left out the rest of the disk's files: they would have taken
  // its output past twice what the disk holds.
  virtual void DiskFull() {}
};

class FileSystemReader {
 public:
  virtual ~FileSystemReader() = default;

  // "ts", "cpm": how the page and the registry name it.
  virtual const char* Name() const = 0;
  // "d88ts", "d88cpm": the program, as --version and -j name it.
  virtual const char* ToolName() const = 0;
  // Its usage text's own lines, and its options that take a value (-f).
  virtual Usage UsageLines() const = 0;
  virtual std::vector<std::string> ValueOptions() const { return {}; }
  // Takes its options from the command line of a run over an image, before
  // the image is opened. False when one cannot be followed: the reader has
  // said why, and the run ends with status 1.
  virtual bool TakeOptions(const CommandLine& line, Console& console) = 0;

  // The selected disk's first and last R, for the image's sector range.
  virtual int FirstSector() const = 0;
  virtual int LastSector() const = 0;
  // How well the selected disk holds this file system (see ReaderBid).
  // What a bid reads is no part of the disk's walk: it is read untraced.
  virtual ReaderBid Bid(ReaderDisk& disk) = 0;
  // Reads the selected disk's directory, and settles how it is walked.
  virtual DirectoryRead ReadDirectory(ReaderDisk& disk) = 0;
  // Walks the directory read last, handing each file to sink.
  virtual void Walk(ReaderDisk& disk, FileSink& sink) = 0;

  // Its lines of the text listing for a disk whose files follow (none: "").
  virtual std::string DiskText(const DiskRecord& disk) const = 0;
  // The same where a tool that chooses among readers has headed the disk
  // with its own line (the disk's name, folder and reader): the reader's
  // lines beyond such a line.
  virtual std::string DiskTextAfterHeading(const DiskRecord& disk) const { return DiskText(disk); }
  // The stable codes of its own messages (-j), each with the message's
  // format as the reader prints it.
  virtual std::vector<std::pair<const char*, const char*>> MessageCodes() const { return {}; }
  // Its members of the disk's JSON line, each as ,"key":value.
  virtual void AppendDiskJson(const DiskRecord& disk, std::string* line) const = 0;
};

// The reader of readers with the highest bid for the selected disk (a tie:
// the first of them), with its bid; null and a bid of 0 when none bids.
// Sets the image's sector range for each reader as it bids; a chosen
// reader's range is left set.
struct ReaderChoice {
  FileSystemReader* reader = nullptr;
  ReaderBid bid;
};
ReaderChoice ChooseReader(ReaderDisk& disk, const std::vector<FileSystemReader*>& readers);

// The name of a directory entry, from its name and extension fields: the
// name's bytes up to the first space, '.' when the extension field does not
// begin with a space, then the extension's bytes up to the first space. Each
// byte is taken through keep (0x7F where bit 7 holds an attribute), but the
// dot is decided by the raw byte; a zero byte ends the name.
std::string EntryName(const uint8_t* name, int nameSize, const uint8_t* extension,
                      int extensionSize, uint8_t keep = 0xFF);

// Runs read (a read of size bytes into dest, giving its RunRead) and, when
// it leaves a gap, runs it again onto zeros: bytes no sector delivers must
// never carry an earlier file's data. A read with a gap is rare: reading it
// twice costs less than zeroing every buffer before its read.
template <typename Read>
RunRead ReadOverZerosOnGap(uint8_t* dest, size_t size, Read read) {
  RunRead run = read();
  if (!run.complete) {
    std::memset(dest, 0, size);
    run = read();
  }
  return run;
}

}  // namespace d88

#endif  // D88FRONTEND_FILE_SYSTEM_READER_H_
