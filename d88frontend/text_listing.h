// The listing the tools print on standard output, one line a file.
#ifndef D88FRONTEND_TEXT_LISTING_H_
#define D88FRONTEND_TEXT_LISTING_H_

#include "catalogue.h"
#include "console.h"

namespace d88 {

class TextListing : public Catalogue {
 public:
  TextListing(ToolKind tool, Console& console) : tool_(tool), console_(console) {}

  // d88ts: "\n[NAME] -> 000\n" for each disk folder; d88cpm: the diskdef
  // of a disk not read in the default format.
  void Disk(const DiskRecord& disk) override;
  // d88ts: the name, start and size (hex) of each file written;
  // d88cpm: the name, a "!" for each block that could not be read, and the
  // size (decimal) of every file.
  void File(const FileRecord& file) override;

 private:
  ToolKind tool_;
  Console& console_;
};

}  // namespace d88

#endif  // D88FRONTEND_TEXT_LISTING_H_
