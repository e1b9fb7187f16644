// The name rules of each host, as the tools follow them on that host and as
// the page follows the one its user chose: what becomes of a name, which
// names are one file, and the part of Windows' rules that keeps a name in
// its folder wherever an archive is unpacked.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "name_rules.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace d88test {
namespace {

using d88::names::Rules;

struct NameRow {
  const char* label;
  std::string name;
  std::string windows;
  std::string posix;     // Linux and macOS
  std::string portable;  // posix, then MakePortable
};

const std::vector<NameRow>& NameRows() {
  static const std::vector<NameRow> rows = {
      {"plain", "GAME.BIN", "GAME.BIN", "GAME.BIN", "GAME.BIN"},
      {"slash", "A/B.TXT", "A_B.TXT", "A_B.TXT", "A_B.TXT"},
      {"colon, a drive", "C:X.BAT", "C_X.BAT", "C:X.BAT", "C_X.BAT"},
      {"backslashes up", "..\\..\\X.BAT", ".._.._X.BAT", "..\\..\\X.BAT", ".._.._X.BAT"},
      {"reserved characters", "Q?<>|\"*.TXT", "Q______.TXT", "Q?<>|\"*.TXT", "Q?<>|\"*.TXT"},
      {"control byte", "A\tB", "A_B", "A\tB", "A\tB"},
      {"dot", ".", "_", ".", "_"},
      {"dot dot", "..", "__", "..", "__"},
      {"trailing dots and spaces", "TRAIL. .", "TRAIL___", "TRAIL. .", "TRAIL___"},
      {"device", "CON.TXT", "_CON.TXT", "CON.TXT", "_CON.TXT"},
      {"device, lower case, spaces before the dot", "aux  .bin", "_aux  .bin", "aux  .bin",
       "_aux  .bin"},
      {"numbered device, superscript", "COM\xC2\xB9", "_COM\xC2\xB9", "COM\xC2\xB9",
       "_COM\xC2\xB9"},
      {"not a device", "COM10", "COM10", "COM10", "COM10"},
      {"not a device either", "CONSOLE", "CONSOLE", "CONSOLE", "CONSOLE"},
      {"Japanese", "\xE6\xBC\xA2\xE5\xAD\x97.TXT", "\xE6\xBC\xA2\xE5\xAD\x97.TXT",
       "\xE6\xBC\xA2\xE5\xAD\x97.TXT", "\xE6\xBC\xA2\xE5\xAD\x97.TXT"},
  };
  return rows;
}

void PrintTo(const NameRow& row, std::ostream* out) { *out << row.label; }

class NameRulesTest : public testing::TestWithParam<NameRow> {};

TEST_P(NameRulesTest, EachHostsName) {
  const NameRow& row = GetParam();
  std::string windows = row.name;
  d88::names::MakeName(Rules::kWindows, &windows);
  EXPECT_EQ(windows, row.windows);
  for (const Rules rules : {Rules::kLinux, Rules::kMacos}) {
    std::string posix = row.name;
    d88::names::MakeName(rules, &posix);
    EXPECT_EQ(posix, row.posix);
    d88::names::MakePortable(&posix);
    EXPECT_EQ(posix, row.portable);
  }
  // A portable name stays in its folder: no separator, no drive, no "..",
  // no device, nothing Windows would cut.
  std::string portable = row.name;
  d88::names::MakeName(Rules::kLinux, &portable);
  d88::names::MakePortable(&portable);
  EXPECT_EQ(portable.find_first_of("/\\:"), std::string::npos);
  EXPECT_FALSE(d88::names::IsDeviceName(portable));
  EXPECT_NE(portable.back(), '.');
  EXPECT_NE(portable.back(), ' ');
}

INSTANTIATE_TEST_SUITE_P(Names, NameRulesTest, testing::ValuesIn(NameRows()),
                         [](const testing::TestParamInfo<NameRow>& info) {
                           std::string label;
                           for (const char c : std::string(info.param.label)) {
                             if (std::isalnum(static_cast<unsigned char>(c))) label.push_back(c);
                           }
                           return label;
                         });

// Which two names are one file: case is ignored on Windows and macOS for
// every letter code page 932 holds; Linux takes names as they are.
TEST(NameRulesKeyTest, NamesThatAreOneFile) {
  struct KeyRow {
    const char* a;
    const char* b;
    bool sameIgnoringCase;
  };
  const KeyRow rows[] = {
      {"game.bin", "GAME.BIN", true},
      {"\xEF\xBD\x81", "\xEF\xBC\xA1", true},          // full-width a, A
      {"\xCE\xB1\xCF\x89", "\xCE\x91\xCE\xA9", true},  // Greek alpha omega
      {"\xD1\x91\xD0\xB0", "\xD0\x81\xD0\x90", true},  // Cyrillic io, a
      {"\xE2\x85\xB0", "\xE2\x85\xA0", true},          // Roman numeral one
      {"\xEF\xBD\xB1", "\xEF\xBD\xB2", false},         // katakana a, i
      {"%80", "%80", true},
      {"A_B", "A/B", false},
      // Bytes that are no character stay as they are.
      {"\xC1\x81", "A", false},
  };
  for (const KeyRow& row : rows) {
    SCOPED_TRACE(std::string(row.a) + " / " + row.b);
    EXPECT_EQ(d88::names::Key(Rules::kLinux, row.a) == d88::names::Key(Rules::kLinux, row.b),
              std::string(row.a) == row.b);
    for (const Rules rules : {Rules::kWindows, Rules::kMacos}) {
      EXPECT_EQ(d88::names::Key(rules, row.a) == d88::names::Key(rules, row.b),
                row.sameIgnoringCase);
    }
  }
}

// The 8.3 short names Windows gives, for the names that need one.
TEST(NameRulesShortNameTest, ShortNames) {
  struct ShortRow {
    const char* name;
    int tail;
    const char* shortName;
  };
  const ShortRow rows[] = {
      {"A+B.TXT", 1, "A_B~1.TXT"},
      {"A+B.TXT", 2, "A_B~2.TXT"},
      {"LONGFILENAME.TEXT", 1, "LONGFI~1.TEX"},
      {"my file.bin", 1, "MYFILE~1.BIN"},
      {"a.b.c", 1, "AB~1.C"},
      {"[X];=,.DAT", 3, "_X____~3.DAT"},
      {".PROFILE", 1, "PROFIL~1"},
      {"NOEXT+", 1, "NOEXT_~1"},
      // 8.3 names need none; other characters are not judged.
      {"GAME.BIN", 1, ""},
      {"game.bin", 1, ""},
      {"A_B~1.TXT", 1, ""},
      {"README", 1, ""},
      {"\xE6\xBC\xA2\xE5\xAD\x97.TXT", 1, ""},
      {"..", 1, ""},
  };
  for (const ShortRow& row : rows) {
    EXPECT_EQ(d88::names::ShortName(row.name, row.tail), row.shortName) << row.name;
  }
}

// The key is the one Windows' own upper-casing gives, for every character
// of code page 932.
TEST(NameRulesKeyTest, WindowsUpperCaseOfEveryCodePage932Character) {
#if !defined(_WIN32)
  GTEST_SKIP() << "compares with Windows' LCMapStringEx";
#else
  int compared = 0;
  for (int lead = 0x20; lead <= 0xFC; ++lead) {
    const bool single = lead < 0x81 || (lead >= 0xA0 && lead <= 0xDF);
    for (int trail = single ? 0 : 0x40; trail <= (single ? 0 : 0xFC); ++trail) {
      char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      wchar_t wide[4];
      const int count =
          MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, bytes, single ? 1 : 2, wide, 4);
      if (count != 1) continue;
      wchar_t upper[4];
      const int length = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide, 1, upper, 4,
                                       nullptr, nullptr, 0);
      ASSERT_EQ(length, 1);
      char utf8[8];
      char upperUtf8[8];
      const int n = WideCharToMultiByte(CP_UTF8, 0, wide, 1, utf8, 8, nullptr, nullptr);
      const int m = WideCharToMultiByte(CP_UTF8, 0, upper, 1, upperUtf8, 8, nullptr, nullptr);
      EXPECT_EQ(d88::names::Key(Rules::kWindows, std::string(utf8, n)), std::string(upperUtf8, m))
          << std::hex << lead << ' ' << trail;
      ++compared;
    }
  }
  EXPECT_GT(compared, 7000);
#endif
}

}  // namespace
}  // namespace d88test
