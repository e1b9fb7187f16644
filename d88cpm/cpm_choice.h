// The choice of the format a disk is read in: the one -f names, d88cpm's
// own, or one found on the disk, and its directory read.
#ifndef D88CPM_CPM_CHOICE_H_
#define D88CPM_CPM_CHOICE_H_

#include <cstdint>
#include <optional>
#include <vector>

#include "cpm_disk.h"
#include "cpm_format.h"
#include "file_system_reader.h"

namespace d88 {

struct CpmChoice {
  CpmFormat format;
  SectorMap map;          // where its sectors are read
  bool isDefault = true;  // d88cpm's own format
  bool detected = false;  // found on the disk, not named
  // Detected with no skew: a BIOS skew table would not show on the disk.
  bool skewAssumed = false;
  bool inFull = true;     // every directory sector came whole
  bool anyEntry = false;  // some directory entry came whole
};

// Chooses the selected disk's format: named, when -f names one; else the
// default where its directory reads as one with files (and on a 2D disk
// whenever it reads as a consistent CP/M directory, damaged or not);
// else a candidate whose directory is consistent: a built-in format that
// fits the disk's tracks (ibm-3740 on 26 sectors of 128 bytes), or what
// detection finds; else the default.
// Leaves the chosen format's directory in *directory, its entries not read
// whole as deleted (0xE5). trace, when given, holds the sectors of that
// directory only.
CpmChoice ChooseCpmFormat(CpmDisk& disk, const std::optional<CpmFormat>& named,
                          std::vector<uint8_t>* directory, DiskTrace* trace);

}  // namespace d88

#endif  // D88CPM_CPM_CHOICE_H_
