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

#include <optional>

#include "cpm_disk.h"
#include "cpm_format.h"

namespace d88 {

// The format of the selected disk, whose tracks look as shape says; nullopt
// when no choice makes a convincing directory.
std::optional<CpmFormat> DetectCpmFormat(CpmDisk& disk, const DiskShape& shape);

}  // namespace d88

#endif  // D88CPM_CPM_DETECT_H_
