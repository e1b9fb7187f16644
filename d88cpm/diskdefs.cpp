#include "diskdefs.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "host.h"

namespace d88 {
namespace {

// Where cpmtools keeps its diskdefs: Debian's place, then those of builds
// from source and of Homebrew.
const char* const kSystemDiskdefs[] = {
    "/etc/cpmtools/diskdefs",
    "/usr/local/share/diskdefs",
    "/usr/share/diskdefs",
    "/opt/homebrew/share/diskdefs",
};

// The formats d88cpm knows without a diskdefs file: its own, and the
// 8" single-sided disk CP/M came on.
constexpr char kBuiltInDiskdefs[] =
    "diskdef d88cpm\n"
    "  seclen 256\n"
    "  tracks 132\n"
    "  sectrk 16\n"
    "  blocksize 2048\n"
    "  maxdir 128\n"
    "  skew 0\n"
    "  boottrk 4\n"
    "  os 2.2\n"
    "end\n"
    "\n"
    "diskdef ibm-3740\n"
    "  seclen 128\n"
    "  tracks 77\n"
    "  sectrk 26\n"
    "  blocksize 1024\n"
    "  maxdir 64\n"
    "  skew 6\n"
    "  boottrk 2\n"
    "  os 2.2\n"
    "end\n";

// A diskdefs file far larger than this is no diskdefs file.
constexpr long kMaxDiskdefsSize = 4 * 1024 * 1024;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string Trimmed(const std::string& s) {
  size_t begin = 0;
  size_t end = s.size();
  while (begin < end && IsBlank(s[begin])) ++begin;
  while (end > begin && IsBlank(s[end - 1])) --end;
  return s.substr(begin, end - begin);
}

// A whole number as strtol reads it (0x for hexadecimal, as cpmtools takes
// them), and nothing after it.
bool ParseNumber(const std::string& text, int64_t* value, std::string* rest = nullptr) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long long parsed = strtoll(text.c_str(), &end, 0);
  if (end == text.c_str() || errno != 0) return false;
  if (rest != nullptr) {
    *rest = end;
  } else if (*end != '\0') {
    return false;
  }
  *value = parsed;
  return true;
}

bool ParseInt(const std::string& text, int* value) {
  int64_t parsed = 0;
  if (!ParseNumber(text, &parsed) || parsed < INT32_MIN || parsed > INT32_MAX) return false;
  *value = static_cast<int>(parsed);
  return true;
}

// What one diskdef gives, before the values are checked against each other.
struct Fields {
  CpmFormat format;
  bool bad = false;  // a value that is no number, or an offset unit not known
  bool hasSectorSize = false, hasSectors = false, hasTracks = false, hasBlockSize = false;
  bool hasReserved = false, hasOffset = false, hasEntries = false;
  int directoryBlocks = 0;

  void Set(const std::string& keyword, const std::string& value) {
    CpmFormat& f = format;
    bool ok = true;
    if (keyword == "seclen") {
      ok = ParseInt(value, &f.sectorSize);
      hasSectorSize = true;
    } else if (keyword == "tracks") {
      ok = ParseInt(value, &f.tracks);
      hasTracks = true;
    } else if (keyword == "sectrk") {
      ok = ParseInt(value, &f.sectorsPerTrack);
      hasSectors = true;
    } else if (keyword == "blocksize") {
      ok = ParseInt(value, &f.blockSize);
      hasBlockSize = true;
    } else if (keyword == "maxdir") {
      ok = ParseInt(value, &f.directoryEntries);
      hasEntries = true;
    } else if (keyword == "dirblks") {
      ok = ParseInt(value, &directoryBlocks);
    } else if (keyword == "skew") {
      ok = ParseInt(value, &f.skew);
    } else if (keyword == "skewtab") {
      f.skewTable.clear();
      size_t at = 0;
      while (ok && at <= value.size()) {
        size_t comma = value.find(',', at);
        if (comma == std::string::npos) comma = value.size();
        int place = 0;
        ok = ParseInt(Trimmed(value.substr(at, comma - at)), &place);
        f.skewTable.push_back(place);
        at = comma + 1;
      }
    } else if (keyword == "boottrk") {
      ok = ParseInt(value, &f.reservedTracks);
      hasReserved = true;
    } else if (keyword == "offset") {
      ok = SetOffset(value);
      hasOffset = true;
    } else if (keyword == "logicalextents") {
      ok = ParseInt(value, &f.logicalExtents);
    } else if (keyword == "os") {
      f.os = value;
    }
    // Other keywords (libdsk:format, ...) say nothing about where the
    // sectors and files are.
    if (!ok) bad = true;
  }

  // A byte count, or with a unit: K, M, T (tracks) or S (sectors), the last
  // two of the values given before it, as cpmtools reads them.
  bool SetOffset(const std::string& value) {
    int64_t count = 0;
    std::string unit;
    if (!ParseNumber(value, &count, &unit) || count < 0) return false;
    int64_t multiplier = 1;
    if (!unit.empty()) {
      switch (unit[0]) {
        case 'k':
        case 'K':
          multiplier = 1024;
          break;
        case 'm':
        case 'M':
          multiplier = 1024 * 1024;
          break;
        case 't':
        case 'T':
          if (!hasSectorSize || !hasSectors) return false;
          multiplier = int64_t{format.sectorSize} * format.sectorsPerTrack;
          break;
        case 's':
        case 'S':
          if (!hasSectorSize) return false;
          multiplier = format.sectorSize;
          break;
        default:
          return false;
      }
    }
    if (multiplier <= 0 || count > INT32_MAX / multiplier) return false;
    format.offset = count * multiplier;
    return true;
  }

  ParsedDiskdef Finish() {
    if (!hasEntries && directoryBlocks > 0 && directoryBlocks <= 16 && format.blockSize > 0) {
      format.directoryEntries = directoryBlocks * (format.blockSize / 32);
      hasEntries = true;
    }
    const bool complete = hasSectorSize && hasSectors && hasTracks && hasBlockSize &&
                          (hasReserved || hasOffset) && hasEntries;
    return {format, !bad && complete && FormatUsable(format)};
  }
};

// Reads a diskdefs file that is a regular file within the size limit; one
// too large is noted in *tooLarge.
bool ReadDiskdefs(const char* path, std::string* text, std::vector<std::string>* tooLarge) {
  const host::ReadResult read =
      host::ReadRegularFile(path, static_cast<size_t>(kMaxDiskdefsSize), text);
  if (read == host::ReadResult::kTooLarge) tooLarge->push_back(path);
  return read == host::ReadResult::kRead;
}

}  // namespace

std::optional<ParsedDiskdef> FindDiskdef(const std::string& text, const std::string& name) {
  bool inside = false;
  bool wanted = false;
  Fields fields;
  size_t lineStart = 0;
  while (lineStart < text.size()) {
    size_t lineEnd = text.find('\n', lineStart);
    if (lineEnd == std::string::npos) lineEnd = text.size();
    std::string line = text.substr(lineStart, lineEnd - lineStart);
    lineStart = lineEnd + 1;
    const size_t comment = line.find_first_of("#;");
    if (comment != std::string::npos) line.resize(comment);
    line = Trimmed(line);
    if (line.empty()) continue;
    size_t split = 0;
    while (split < line.size() && !IsBlank(line[split])) ++split;
    const std::string keyword = line.substr(0, split);
    const std::string value = Trimmed(line.substr(split));
    if (!inside) {
      if (keyword == "diskdef" && !value.empty()) {
        inside = true;
        wanted = value == name;
        fields = Fields();
        fields.format.name = value;
        // cpmtools' default where a diskdef gives no skew.
        fields.format.skew = 1;
      }
      continue;
    }
    if (keyword == "end" && value.empty()) {
      inside = false;
      if (wanted) return fields.Finish();
      continue;
    }
    if (wanted && !value.empty()) fields.Set(keyword, value);
  }
  // A diskdef that the file ends inside gives what it has.
  if (inside && wanted) return fields.Finish();
  return std::nullopt;
}

DiskdefLookup LookUpDiskdef(const std::string& name) {
  DiskdefLookup lookup;
  std::vector<std::string> texts;
  std::string local;
  if (ReadDiskdefs("diskdefs", &local, &lookup.tooLarge)) texts.push_back(local);
  for (const char* path : kSystemDiskdefs) {
    std::string system;
    if (ReadDiskdefs(path, &system, &lookup.tooLarge)) {
      texts.push_back(system);
      break;
    }
  }
  texts.emplace_back(kBuiltInDiskdefs);
  for (const std::string& text : texts) {
    const std::optional<ParsedDiskdef> found = FindDiskdef(text, name);
    if (!found) continue;
    lookup.status = found->usable ? DiskdefStatus::kFound : DiskdefStatus::kUnusable;
    lookup.format = found->format;
    break;
  }
  return lookup;
}

const std::vector<CpmFormat>& BuiltInFormats() {
  static const std::vector<CpmFormat> formats = [] {
    std::vector<CpmFormat> all;
    for (const char* name : {"d88cpm", "ibm-3740"}) {
      all.push_back(FindDiskdef(kBuiltInDiskdefs, name)->format);
    }
    return all;
  }();
  return formats;
}

}  // namespace d88
