// The CP/M file system of d88cpm disks: a disk is read in d88cpm's own
// format, in the format -f names, or in the format found on the disk.
#ifndef D88CPM_CPM_READER_H_
#define D88CPM_CPM_READER_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console.h"
#include "cpm_choice.h"
#include "cpm_directory.h"
#include "cpm_disk.h"
#include "cpm_format.h"
#include "file_system_reader.h"

namespace d88 {

class CpmReader : public FileSystemReader {
 public:
  CpmReader();

  const char* Name() const override { return "cpm"; }
  const char* ToolName() const override { return "d88cpm"; }
  Usage UsageLines() const override;
  std::vector<std::string> ValueOptions() const override { return {"-f"}; }
  // -f NAME: the format (the last -f counts); -x: exact sizes. A format
  // that cannot be found or used ends the run.
  bool TakeOptions(const CommandLine& line, Console& console) override;

  int FirstSector() const override;
  int LastSector() const override;
  // The format the disk is read in, scored by how much of its directory
  // reads and, read whole, by CheckCpmDirectory.
  ReaderBid Bid(ReaderDisk& disk) override;
  // Chooses the disk's format and reads its directory there, sector by
  // sector: any entry read makes the directory walkable.
  DirectoryRead ReadDirectory(ReaderDisk& disk) override;
  void Walk(ReaderDisk& disk, FileSink& sink) override;

  // The diskdef of a disk not read in the default format.
  std::string DiskText(const DiskRecord& disk) const override;
  void AppendDiskJson(const DiskRecord& disk, std::string* line) const override;
  std::vector<std::pair<const char*, const char*>> MessageCodes() const override;

 private:
  // What came of the directory of the format chosen.
  struct CpmDirectoryRead {
    bool inFull = true;     // every sector came whole
    bool anyEntry = false;  // some entry came whole
  };

  // Chooses the format the selected disk is read in (choice_) and reads its
  // directory into directory_.
  CpmDirectoryRead ChooseFormat(ReaderDisk& reading);
  // The disk as the walk reads it, for the image of this run.
  CpmDisk& DiskOf(D88Image& image);

  std::optional<CpmFormat> named_;
  bool exactSizes_ = false;
  // Where the walk's messages of the disk go (the run's console).
  Console* console_ = nullptr;
  const D88Image* image_ = nullptr;
  std::optional<CpmDisk> disk_;
  CpmExtractor extractor_;
  std::vector<uint8_t> directory_;
  // The disk being read: its format, where its sectors are, and how it was
  // chosen.
  CpmChoice choice_;
};

}  // namespace d88

#endif  // D88CPM_CPM_READER_H_
