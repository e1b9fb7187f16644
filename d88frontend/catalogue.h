// What the walks find, reported as they go to whatever shows it: the text
// listing, the JSON listing (-j) or the page in the browser. There is one
// walk per tool; these are its faces.
#ifndef D88FRONTEND_CATALOGUE_H_
#define D88FRONTEND_CATALOGUE_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "text_encoding.h"

namespace d88 {

// The tool whose walk reports: the text listing has one form for each.
enum class ToolKind { kTs, kCpm };

struct DiskRecord {
  int index = 0;          // counted from 0
  std::string rawName;    // the name's bytes in the disk header
  HostName name;          // as listed
  std::string folder;     // relative to the output folder: "000", or "" with -d
  // d88cpm: the CP/M format the disk was read in when it is not the tool's
  // default one, as a cpmtools diskdef: its name and its lines (keyword,
  // value) in order; detected when the format was found from the disk, not
  // named with -f. Empty for a disk read in the default format.
  std::string diskdefName;
  std::vector<std::pair<std::string, std::string>> diskdef;
  bool diskdefDetected = false;
  // Detected with skew 0 taken for granted: a BIOS skew does not show on
  // the disk.
  bool diskdefSkewAssumed = false;
};

struct FileRecord {
  int disk = 0;
  std::string rawName;    // the name's bytes as the directory gives them
  HostName name;          // as created (with its mark when the name was taken)
  // Created (with -l: would be created), at path relative to the output
  // folder; false when nothing could be read or the write failed. A name no
  // file can be created under ("." or "..") counts as written with -l, so
  // that the text listing shows it, but has no path.
  bool written = false;
  std::string path;
  int64_t size = 0;
  bool damaged = false;   // not every byte of the file could be read
  // d88ts: where the file starts, and whether the PCM header was cut off.
  int track = -1;
  int sector = -1;
  bool pcmHeaderCut = false;
  // d88cpm: its user number, its blocks in file order (0 for a hole), the
  // blocks not read in full, and the blocks marked "!" in the listing.
  int user = -1;
  std::vector<int> blocks;
  std::vector<int> unreadBlocks;
  int marks = 0;
};

class Catalogue {
 public:
  virtual ~Catalogue() = default;
  // A disk whose directory was read, before its files.
  virtual void Disk(const DiskRecord& disk) = 0;
  // One file, after its write (or the attempt).
  virtual void File(const FileRecord& file) = 0;
};

}  // namespace d88

#endif  // D88FRONTEND_CATALOGUE_H_
