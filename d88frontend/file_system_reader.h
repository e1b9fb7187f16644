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
// chooses among readers. 0: not this file system.
struct ReaderBid {
  int score = 0;
  std::string format;
};

// How much of a disk's directory came.
enum class DirectoryExtent { kWhole, kPart, kNone };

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
  std::string rawName;          // the name's bytes as the directory gives them
  std::string longName;         // see FoundName
  // The folders it is in below the disk's, from the top down (a file
  // system with folders): made, as names of the run, before it is written.
  std::vector<FoundName> folders;
  // The time to give the file written (its entry's, as local time); null
  // for the time it is written.
  const host::LocalTime* modified = nullptr;
  const uint8_t* data = nullptr;
  int64_t size = 0;             // its size: the bytes at data when it is written
  bool damaged = false;         // not every byte of it could be read
  bool write = true;            // whether there is a file to write at all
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
  // Its members of the disk's JSON line, each as ,"key":value.
  virtual void AppendDiskJson(const DiskRecord& disk, std::string* line) const = 0;
};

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
