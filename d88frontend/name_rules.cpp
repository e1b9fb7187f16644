#include "name_rules.h"

#include <cctype>
#include <cstdint>
#include <string_view>

namespace d88::names {

namespace {

bool IsReservedOnWindows(char c) {
  return static_cast<unsigned char>(c) < 0x20 ||
         std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos;
}

// Windows drops trailing dots and spaces from a name.
void MarkTrailingDotsAndSpaces(std::string* name) {
  for (size_t i = name->size(); i > 0 && ((*name)[i - 1] == '.' || (*name)[i - 1] == ' '); --i) {
    (*name)[i - 1] = '_';
  }
}

void MarkDevice(std::string* name) {
  if (IsDeviceName(*name)) name->insert(0, "_");
}

// The lower-case letters of code page 932 beyond ASCII, as runs of code
// points and the distance to their upper case.
struct CaseRun {
  char32_t first;
  char32_t last;
  char32_t toUpper;  // subtracted
};
constexpr CaseRun kCaseRuns[] = {
    {0x03B1, 0x03C1, 32},  // Greek alpha to rho
    {0x03C3, 0x03C9, 32},  // Greek sigma to omega
    {0x0430, 0x044F, 32},  // Cyrillic a to ya
    {0x0451, 0x0451, 80},  // Cyrillic io
    {0x2170, 0x2179, 16},  // small Roman numerals one to ten
    {0xFF41, 0xFF5A, 32},  // full-width a to z
};

void AppendUtf8(char32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Upper case of the letters above in UTF-8 text (names are UTF-8 wherever
// case is ignored: Windows and macOS); every byte that is no part of a
// well-formed letter stays as it is.
std::string UpperCase(const std::string& name) {
  std::string key;
  key.reserve(name.size());
  for (size_t i = 0; i < name.size();) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte < 0x80) {
      key.push_back(static_cast<char>(std::toupper(byte)));
      ++i;
      continue;
    }
    // Two- and three-byte sequences only: the letters are below U+10000.
    size_t length = 0;
    char32_t c = 0;
    if ((byte & 0xE0) == 0xC0) {
      length = 2;
      c = byte & 0x1F;
    } else if ((byte & 0xF0) == 0xE0) {
      length = 3;
      c = byte & 0x0F;
    }
    bool whole = length > 0 && i + length <= name.size();
    for (size_t k = 1; whole && k < length; ++k) {
      const auto next = static_cast<unsigned char>(name[i + k]);
      whole = (next & 0xC0) == 0x80;
      c = (c << 6) | (next & 0x3F);
    }
    // An overlong form is no character: kept as bytes, so that no two
    // different names get one key.
    whole = whole && c >= (length == 2 ? 0x80u : 0x800u);
    if (!whole) {
      key.push_back(name[i]);
      ++i;
      continue;
    }
    for (const CaseRun& run : kCaseRuns) {
      if (c >= run.first && c <= run.last) {
        c -= run.toUpper;
        break;
      }
    }
    AppendUtf8(c, &key);
    i += length;
  }
  return key;
}

}  // namespace

bool IsDeviceName(const std::string& name) {
  std::string base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" ||
      base == "CONOUT$") {
    return true;
  }
  if (base.compare(0, 3, "COM") != 0 && base.compare(0, 3, "LPT") != 0) return false;
  const std::string number = base.substr(3);
  return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\xC2\xB9" ||
         number == "\xC2\xB2" || number == "\xC2\xB3";
}

void MakeName(Rules rules, std::string* name) {
  if (rules != Rules::kWindows) {
    for (char& c : *name) {
      if (c == '/') c = '_';
    }
    return;
  }
  for (char& c : *name) {
    if (IsReservedOnWindows(c)) c = '_';
  }
  MarkTrailingDotsAndSpaces(name);
  MarkDevice(name);
}

void MakePortable(std::string* name) {
  for (char& c : *name) {
    if (c == '\\' || c == ':' || c == '/') c = '_';
  }
  MarkTrailingDotsAndSpaces(name);
  MarkDevice(name);
}

namespace {

// The characters of an 8.3 name besides letters and digits.
bool IsShortNameCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) ||
         std::string_view("$%'-_@~`!(){}^#&").find(c) != std::string_view::npos;
}

bool IsShortName(const std::string& name) {
  const size_t dot = name.find('.');
  const std::string stem = name.substr(0, dot);
  const std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
  if (stem.empty() || stem.size() > 8 || extension.size() > 3) return false;
  if (dot != std::string::npos && extension.empty()) return false;
  for (const char c : stem + extension) {
    if (!IsShortNameCharacter(c)) return false;
  }
  return true;
}

// A part of a short name: upper case, no spaces or dots, "+,;=[]" as '_'.
std::string ShortPart(const std::string& part, size_t limit) {
  std::string out;
  for (const char c : part) {
    if (out.size() == limit) break;
    if (c == ' ' || c == '.') continue;
    out.push_back(std::string_view("+,;=[]").find(c) != std::string_view::npos
                      ? '_'
                      : static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  return out;
}

}  // namespace

std::string ShortName(const std::string& name, int tail) {
  for (const char c : name) {
    if (static_cast<unsigned char>(c) >= 0x80 || static_cast<unsigned char>(c) < 0x20) return "";
  }
  if (IsShortName(name)) return "";
  // Leading dots are no extension's.
  const size_t start = name.find_first_not_of('.');
  if (start == std::string::npos) return "";
  const size_t dot = name.rfind('.');
  const bool hasExtension = dot != std::string::npos && dot > start;
  const std::string mark = "~" + std::to_string(tail);
  const size_t stemLength = hasExtension ? dot - start : std::string::npos;
  const std::string stem = ShortPart(name.substr(start, stemLength), 8 - mark.size());
  if (stem.empty()) return "";
  const std::string extension = hasExtension ? ShortPart(name.substr(dot + 1), 3) : "";
  return stem + mark + (extension.empty() ? "" : "." + extension);
}

std::string Key(Rules rules, const std::string& name) {
  return rules == Rules::kLinux ? name : UpperCase(name);
}

Choice& PosixChoice() {
#if defined(__APPLE__)
  static Choice choice{Rules::kMacos, false};
#else
  static Choice choice{Rules::kLinux, false};
#endif
  return choice;
}

}  // namespace d88::names
