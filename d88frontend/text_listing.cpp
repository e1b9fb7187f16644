#include "text_listing.h"

#include <string>

#include "listing_numbers.h"

namespace d88 {

namespace {
constexpr int kNameColumns = 12;

// Room after a name for its padding and the rest of its line, so that a
// line is one allocation: d88ts's "  TRK:.. SEC:.. SIZE:...... [PCM HEADER
// CUT]", d88cpm's size (its marks are counted apart).
constexpr size_t kLineTail = 64;

// As "%0<width>x" / "%<width>x": lowercase hex, at least width digits.
void AppendHex(std::string* out, unsigned value, size_t width, char pad) {
  static constexpr char kHex[] = "0123456789abcdef";
  char digits[sizeof(unsigned) * 2];
  size_t first = sizeof digits;  // the digits are digits[first ..), written from the last
  do {
    digits[--first] = kHex[value & 0x0F];
    value >>= 4;
  } while (value != 0);
  const size_t count = sizeof digits - first;
  if (count < width) out->append(width - count, pad);
  out->append(digits + first, count);
}
}  // namespace

void TextListing::Disk(const DiskRecord& disk) {
  if (tool_ == ToolKind::kCpm) {
    // A disk not read in the default format: the format, as a diskdef that
    // can be copied into a cpmtools diskdefs file as it stands (cpmtools
    // takes comments only on lines of their own).
    if (disk.diskdef.empty()) return;
    std::string text = "# disk " + std::to_string(disk.index + 1) + ", folder " +
                       (disk.folder.empty() ? "." : disk.folder) +
                       (disk.diskdefDetected ? ", detected\n" : ", -f\n");
    if (disk.diskdefSkewAssumed) {
      text += "# skew 0 assumed: a BIOS skew does not show on the disk\n";
    }
    text += "diskdef " + disk.diskdefName + "\n";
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
    std::string line;
    line.reserve(file.name.text.size() + kLineTail);
    TextEncoding::AppendPadded(&line, file.name, kNameColumns);
    line += "  TRK:";
    AppendHex(&line, static_cast<unsigned>(file.track), 2, '0');
    line += " SEC:";
    AppendHex(&line, static_cast<unsigned>(file.sector), 2, '0');
    line += " SIZE:";
    AppendHex(&line, static_cast<unsigned>(file.size), 6, ' ');
    line += file.pcmHeaderCut ? " [PCM HEADER CUT]\n" : "\n";
    console_.Print(line);
    return;
  }
  std::string line;
  line.reserve(file.name.text.size() + static_cast<size_t>(file.marks) + kLineTail);
  TextEncoding::AppendPadded(&line, file.name, kNameColumns);
  line.append(static_cast<size_t>(file.marks), '!');
  line.push_back(' ');
  AppendDecimal(&line, static_cast<long long>(file.size), 5);
  line.push_back('\n');
  console_.Print(line);
}

}  // namespace d88
