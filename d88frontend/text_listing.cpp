#include "text_listing.h"

#include <string>

namespace d88 {

void TextListing::Disk(const DiskRecord& disk) {
  const std::string text = reader_.DiskText(disk);
  if (!text.empty()) console_.Print(text);
}

void TextListing::File(const FileRecord& file) {
  std::string line;
  file.place->AppendText(file, &line);
  if (!line.empty()) console_.Print(line);
}

}  // namespace d88
