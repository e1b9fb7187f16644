#include "text_listing.h"

#include <cstdio>
#include <string>

namespace d88 {

namespace {
constexpr int kNameColumns = 12;
}  // namespace

void TextListing::Disk(const DiskRecord& disk) {
  if (tool_ == ToolKind::kCpm) {
    // A disk not read in the default format: the format, as a diskdef that
    // can be copied into a cpmtools diskdefs file as it stands (what
    // follows '#' is a comment there).
    if (disk.diskdef.empty()) return;
    std::string text = "diskdef " + disk.diskdefName + "  # disk " +
                       std::to_string(disk.index + 1) +
                       (disk.diskdefDetected ? ", detected\n" : ", -f\n");
    for (const auto& [keyword, value] : disk.diskdef) text += "  " + keyword + " " + value + "\n";
    console_.Print(text + "end\n");
    return;
  }
  // Only d88ts names its disks, and only where they get a folder; the
  // disk's name names no file, so it keeps its '/'.
  if (disk.folder.empty()) return;
  console_.Print("\n[" + disk.name.text + "] -> " + disk.folder + "\n");
}

void TextListing::File(const FileRecord& file) {
  if (tool_ == ToolKind::kTs) {
    if (!file.written) return;
    char fields[64];
    snprintf(fields, sizeof fields, "  TRK:%02x SEC:%02x SIZE:%6x%s",
             static_cast<unsigned>(file.track), static_cast<unsigned>(file.sector),
             static_cast<unsigned>(file.size), file.pcmHeaderCut ? " [PCM HEADER CUT]\n" : "\n");
    console_.Print(TextEncoding::Padded(file.name, kNameColumns) + fields);
    return;
  }
  char size[32];
  snprintf(size, sizeof size, " %5lld\n", static_cast<long long>(file.size));
  console_.Print(TextEncoding::Padded(file.name, kNameColumns) +
                 std::string(static_cast<size_t>(file.marks), '!') + size);
}

}  // namespace d88
