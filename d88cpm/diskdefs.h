// Disk formats named as cpmtools names them (-f NAME): a diskdefs file holds
// entries of the form
//
//   diskdef NAME
//     seclen 256
//     tracks 80
//     ...
//   end
//
// with comments from '#' or ';' to the end of the line. NAME is looked up
// in ./diskdefs, then in the system's cpmtools diskdefs, then in the small
// table d88cpm carries; the first file that holds it gives it. A diskdefs
// file is read only when it is a regular file (a named pipe, a device or a
// folder of that name is passed over as missing, and so is one too large).
#ifndef D88CPM_DISKDEFS_H_
#define D88CPM_DISKDEFS_H_

#include <optional>
#include <string>
#include <vector>

#include "cpm_format.h"

namespace d88 {

enum class DiskdefStatus {
  kFound,
  kUnknown,   // in none of the places
  kUnusable,  // found, but a value is missing or is none d88cpm can read
};

struct DiskdefLookup {
  DiskdefStatus status = DiskdefStatus::kUnknown;
  CpmFormat format;
  // The diskdefs files passed over for their size, in the order looked at.
  std::vector<std::string> tooLarge;
};

// The diskdef named name in diskdefs text: nullopt when there is none, a
// format with usable false when its values do not make one.
struct ParsedDiskdef {
  CpmFormat format;
  bool usable = false;
};
std::optional<ParsedDiskdef> FindDiskdef(const std::string& text, const std::string& name);

DiskdefLookup LookUpDiskdef(const std::string& name);

// The formats d88cpm knows without a diskdefs file, the default first.
const std::vector<CpmFormat>& BuiltInFormats();

}  // namespace d88

#endif  // D88CPM_DISKDEFS_H_
