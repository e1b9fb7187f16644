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
  TextListing(const FileSystemReader& reader, Console& console)
      : reader_(reader), console_(console) {}

  // The lines the reader gives for the disk, and for each file those its
  // place gives.
  void Disk(const DiskRecord& disk) override;
  void File(const FileRecord& file) override;

 private:
  const FileSystemReader& reader_;
  Console& console_;
};

}  // namespace d88

#endif  // D88FRONTEND_TEXT_LISTING_H_
