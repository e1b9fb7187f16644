// Finding a disk's CP/M format from the disk itself.
//
// The tracks' sector IDs give the sector size, the sectors a track, their
// numbering and the tracks. What they do not give (reserved tracks, block
// size, directory entries) is chosen among the plausible values by reading
// the directory each would put where it puts it: the one that is a
// consistent CP/M directory wins. The directory areas of every choice lie
// within the first tracks, which are read once.
#ifndef D88CPM_CPM_DETECT_H_
#define D88CPM_CPM_DETECT_H_

#include <cstdint>
#include <optional>

#include "cpm_disk.h"
#include "cpm_format.h"

namespace d88 {

// The format of the selected disk, whose tracks look as shape says; nullopt
// when no choice makes a convincing directory.
std::optional<CpmFormat> DetectCpmFormat(CpmDisk& disk, const DiskShape& shape);

// Whether directory (format.directoryEntries entries) reads as a CP/M
// directory: every entry unused, a CP/M 3 label or time stamps, or a file's
// entry whose name, extent and record count CP/M can write. Says nothing of
// the blocks.
bool EntriesConsistent(const uint8_t* directory, int entries);
// Whether directory is format's, as detection judges one: consistent
// entries, blocks inside the disk and in one file each, sizes that agree
// with the blocks, files after the directory.
bool DirectoryHolds(const uint8_t* directory, const CpmFormat& format);

}  // namespace d88

#endif  // D88CPM_CPM_DETECT_H_
