// What the walks find, reported as they go to whatever shows it: the text
// listing, the JSON listing (-j) or the page in the browser. What every
// disk and file has is here; what only one file system knows of a file (its
// place) the reader formats itself.
#ifndef D88FRONTEND_CATALOGUE_H_
#define D88FRONTEND_CATALOGUE_H_

#include <cstdint>
#include <string>

#include "text_encoding.h"

namespace d88 {

class FileSystemReader;

// How much of a disk's directory came.
enum class DirectoryExtent { kWhole, kPart, kNone };

struct DiskRecord {
  int index = 0;        // counted from 0
  std::string rawName;  // the name's bytes in the disk header
  HostName name;        // as listed
  // Relative to the output folder: "000", or "" with -d or where no folder
  // was made for the disk.
  std::string folder;
  // The reader that read its directory (null: no reader reads the disk),
  // how much of the directory came, and whether its files follow.
  const FileSystemReader* reader = nullptr;
  DirectoryExtent directory = DirectoryExtent::kNone;
  bool walked = false;
  // The folder its files go to, as the heading of a tool that chooses among
  // readers shows it: "000", "." with -d.
  std::string headingFolder;
};

struct FileRecord;

// Where a reader found a file (track and sector, user and blocks, ...), as
// its listings show it.
class FilePlace {
 public:
  // Its line(s) of the text listing appended to *text; none where the
  // reader lists no line for the file.
  virtual void AppendText(const FileRecord& file, std::string* text) const = 0;
  // Its members of the file's JSON line, each as ,"key":value.
  virtual void AppendJson(std::string* line) const = 0;

 protected:
  ~FilePlace() = default;
};

struct FileRecord {
  int disk = 0;
  std::string rawName;  // the name's bytes as the directory gives them
  HostName name;        // as created (with its mark when the name was taken)
  // The folders below the disk's it is in, as created, each followed by
  // '/' ("SUB/DATA/"); empty for a file at the top.
  HostName folders;
  // Created (with -l: would be created), at path relative to the output
  // folder; false when nothing could be read or the write failed. A name no
  // file can be created under ("." or "..") counts as written with -l, so
  // that the text listing shows it, but has no path.
  bool written = false;
  std::string path;
  int64_t size = 0;
  bool damaged = false;  // not every byte of the file could be read
  const FilePlace* place = nullptr;
};

class Catalogue {
 public:
  virtual ~Catalogue() = default;
  // A disk: before its files where its directory was read (walked); else
  // after what went wrong with it was said.
  virtual void Disk(const DiskRecord& disk) = 0;
  // One file, after its write (or the attempt).
  virtual void File(const FileRecord& file) = 0;
};

}  // namespace d88

#endif  // D88FRONTEND_CATALOGUE_H_
