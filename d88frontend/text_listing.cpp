/*
 * Prints the text listing: each disk's heading (when headed) and its reader's disk text, then each
 * file's line as its place appends it; an empty text prints nothing.
 */
#include "text_listing.h"

#include <string>

#include "file_system_reader.h"

namespace d88 {

void TextListing::Disk(const DiskRecord& disk) {
  std::string text;
  if (headed_) {
    text = "\n[" + disk.name.text + "] -> " + disk.headingFolder + " (" +
           (disk.reader != nullptr ? disk.reader->ToolName() : "none") + ")\n";
    // Only a walked disk adds its reader's text.
    if (disk.walked) text += disk.reader->DiskTextAfterHeading(disk);
  } else if (disk.walked) {
    text = disk.reader->DiskText(disk);
  }
  if (!text.empty()) console_.Print(text);
}

void TextListing::File(const FileRecord& file) {
  std::string line;
  file.place->AppendText(file, &line);
  if (!line.empty()) console_.Print(line);
}

}  // namespace d88
