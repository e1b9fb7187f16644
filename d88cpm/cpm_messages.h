// Console texts of d88cpm alone, code page 932 bytes as messages.h has them
// (a literal that goes on with a hex digit after a hex escape is split).
#ifndef D88CPM_CPM_MESSAGES_H_
#define D88CPM_CPM_MESSAGES_H_

// The byte strings keep their pieces on one line where they fit, as they
// read best against the texts they spell: no layout by clang-format here.
// clang-format off

#include <string>

#include "command_line.h"

namespace d88 {

// "       -f  : CP/M のディスク形式を指定する (-f NAME)\n": -f: name the CP/M
// disk format.
inline constexpr char kUsageCpmFormatLine[] =
    "       -f  : CP/M \x82\xCC\x83" "f\x83" "B\x83X\x83N\x8C`\x8E\xAE\x82\xF0\x8Ew\x92\xE8\x82\xB7"
    "\x82\xE9 (-f NAME)\n";

// "       -x  : ファイルサイズを記録どおり正確にする\n": -x: make file sizes
// exact, as recorded.
inline constexpr char kUsageExactSizesLine[] =
    "       -x  : \x83t\x83@\x83" "C\x83\x8B\x83T\x83" "C\x83Y\x82\xF0\x8BL\x98^\x82\xC7\x82\xA8\x82"
    "\xE8\x90\xB3\x8Am\x82\xC9\x82\xB7\x82\xE9\n";

// "ディスク形式 %s が見つかりません.\n": the disk format %s (the word after
// -f) is in none of ./diskdefs, the system's cpmtools diskdefs and the
// formats d88cpm knows itself.
inline constexpr char kUnknownFormatFormat[] =
    "\x83" "f\x83" "B\x83X\x83N\x8C`\x8E\xAE %s \x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82"
    "\xB9\x82\xF1.\n";

// "ディスク形式 %s は使用できません.\n": the disk format %s was found, but
// cannot be used: a value it needs is missing, or is none that a CP/M disk
// in a D88 image can have.
inline constexpr char kUnusableFormatFormat[] =
    "\x83" "f\x83" "B\x83X\x83N\x8C`\x8E\xAE %s \x82\xCD\x8Eg\x97p\x82\xC5\x82\xAB\x82\xDC\x82\xB9"
    "\x82\xF1.\n";

// "ファイル %s は大きすぎるため読み飛ばします.\n": the diskdefs file %s is
// larger than a diskdefs file can be: it is passed over as if missing.
inline constexpr char kDiskdefsTooLargeFormat[] =
    "\x83t\x83@\x83" "C\x83\x8B %s \x82\xCD\x91\xE5\x82\xAB\x82\xB7\x82\xAC\x82\xE9\x82\xBD\x82"
    "\xDF\x93\xC7\x82\xDD\x94\xF2\x82\xCE\x82\xB5\x82\xDC\x82\xB7.\n";

// d88cpm's usage text: its -f and -x lines follow the -u line.
inline Usage CpmUsage() {
  return {"Usage: %s [d88file] [-d]\n", "",
          std::string(kUsageCpmFormatLine) + kUsageExactSizesLine};
}

}  // namespace d88

// clang-format on

#endif  // D88CPM_CPM_MESSAGES_H_
