// The FAT file system of MS-DOS, MSX-DOS and Human68k disks, behind the
// frame's seam: the disk's layout found and its FAT read (fat_volume), its
// folders read and its files walked (fat_directory), each file handed to
// the frame with the folders it is in and its time.
#ifndef D88FAT_FAT_READER_H_
#define D88FAT_FAT_READER_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fat_directory.h"
#include "fat_volume.h"
#include "file_system_reader.h"

namespace d88 {

// Where a file lies on a FAT disk, and what its entry says of it.
struct FatPlace : FilePlace {
  uint8_t attributes = 0;
  uint16_t date = 0;
  uint16_t time = 0;
  std::vector<int> clusters;
  std::vector<int> unreadClusters;

  // Its path in the disk padded to 12 columns, a '!' for each cluster
  // whose first sector could not be read in full, its size in decimal, its
  // date and time: "SUB/GAME.BIN   12345  1995-03-04 05:06:08".
  void AppendText(const FileRecord& file, std::string* text) const override;
  // ,"modified":"1995-03-04T05:06:08","attributes":33,"clusters":[...],
  // "unreadClusters":[...]
  void AppendJson(std::string* line) const override;
};

class FatReader : public FileSystemReader {
 public:
  const char* Name() const override { return "fat"; }
  const char* ToolName() const override { return "d88fat"; }
  Usage UsageLines() const override;
  bool TakeOptions(const CommandLine& line, Console& console) override;

  // Sectors are read one by one, by the IDs the layout gives them.
  int FirstSector() const override { return 1; }
  int LastSector() const override { return 1; }
  // How convincingly the disk holds a FAT file system (see
  // FatVolume::Mount), untraced; its format "fat12", "fat16" or
  // "human68k".
  ReaderBid Bid(ReaderDisk& disk) override;
  // Finds the layout, reads the FAT and every folder: whole when every
  // sector of them came.
  DirectoryRead ReadDirectory(ReaderDisk& disk) override;
  // Every folder and file, a folder's contents right after it; the rest
  // of the disk's files left out where they would take its output past
  // twice what it holds.
  void Walk(ReaderDisk& disk, FileSink& sink) override;

  std::string DiskText(const DiskRecord&) const override { return ""; }
  // ,"fat":{"kind":"bpb","bits":12,"sectorSize":1024,...}
  void AppendDiskJson(const DiskRecord& disk, std::string* line) const override;

 private:
  FatVolume& VolumeOf(D88Image& image);

  const D88Image* image_ = nullptr;
  std::optional<FatVolume> volume_;
  std::optional<FatDirectory> directory_;
};

}  // namespace d88

#endif  // D88FAT_FAT_READER_H_
