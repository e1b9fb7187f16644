// The listing the tools print on standard output, one line a file.
#ifndef D88FRONTEND_TEXT_LISTING_H_
#define D88FRONTEND_TEXT_LISTING_H_

#include "catalogue.h"
#include "console.h"
#include "file_system_reader.h"

namespace d88 {

// The columns a name takes in a listing line, padded with spaces.
inline constexpr int kListingNameColumns = 12;

class TextListing : public Catalogue {
 public:
  // headed: each disk gets a heading line that names its reader, as a tool
  // that chooses among readers lists them:
  //   "\n[GAME DISK] -> 000 (d88cpm)\n", "(none)" where no reader reads it.
  TextListing(Console& console, bool headed) : console_(console), headed_(headed) {}

  // The lines the disk's reader gives for a disk it walks, and for each
  // file those its place gives.
  void Disk(const DiskRecord& disk) override;
  void File(const FileRecord& file) override;

 private:
  Console& console_;
  bool headed_;
};

}  // namespace d88

#endif  // D88FRONTEND_TEXT_LISTING_H_
