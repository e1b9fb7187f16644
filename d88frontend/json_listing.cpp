#include "json_listing.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "host.h"
#include "listing_numbers.h"

namespace d88 {
namespace {

// The reads taken from the log, as [[track,R,wanted,got],...].
void AppendReads(std::string* out, const std::vector<SectorRead>& reads) {
  out->reserve(out->size() + reads.size() * 18 + 2);
  out->push_back('[');
  // Each entry is made whole in a small buffer and appended in one piece:
  // the listing of a big set has hundreds of thousands of them.
  char entry[4 * kMaxDecimalLength + 6];
  for (size_t i = 0; i < reads.size(); ++i) {
    const SectorRead& read = reads[i];
    size_t length = 0;
    if (i > 0) entry[length++] = ',';
    entry[length++] = '[';
    length += PutDecimal(entry + length, read.track);
    entry[length++] = ',';
    length += PutDecimal(entry + length, read.r);
    entry[length++] = ',';
    length += PutDecimal(entry + length, read.wanted);
    entry[length++] = ',';
    length += PutDecimal(entry + length, read.got);
    entry[length++] = ']';
    out->append(entry, length);
  }
  out->push_back(']');
}

}  // namespace

JsonListing::JsonListing(const char* tool, Console& console, SectorLog& reads)
    : tool_(tool),
      console_(console),
      reads_(reads),
      runTextIsUtf8_(console.Encoding().Utf8() || host::kUnicodeNames),
      utf8_(true) {}

const char* JsonListing::Bool(bool value) { return value ? "true" : "false"; }

std::string JsonListing::Numbers(const std::vector<int>& numbers) {
  std::string list = "[";
  for (size_t i = 0; i < numbers.size(); ++i) {
    if (i > 0) list += ',';
    AppendDecimal(&list, numbers[i]);
  }
  return list + "]";
}

std::string JsonListing::Quoted(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      char escape[8];
      snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(byte));
      quoted += escape;
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

std::string JsonListing::Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto byte = static_cast<uint8_t>(c);
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0x0F];
  }
  return hex;
}

std::string JsonListing::ValidUtf8(const std::string& bytes) {
  std::string text;
  const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t size = bytes.size();
  for (size_t i = 0; i < size;) {
    // The length of the well-formed sequence at i, 0 when there is none:
    // no overlong form, no surrogate, nothing above U+10FFFF.
    size_t length = 0;
    const uint8_t lead = b[i];
    auto trail = [&](size_t k, uint8_t low, uint8_t high) {
      return i + k < size && b[i + k] >= low && b[i + k] <= high;
    };
    if (lead < 0x80) {
      length = 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = trail(1, 0x80, 0xBF) ? 2 : 0;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      const uint8_t low = lead == 0xE0 ? 0xA0 : 0x80;
      const uint8_t high = lead == 0xED ? 0x9F : 0xBF;
      length = trail(1, low, high) && trail(2, 0x80, 0xBF) ? 3 : 0;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      const uint8_t low = lead == 0xF0 ? 0x90 : 0x80;
      const uint8_t high = lead == 0xF4 ? 0x8F : 0xBF;
      length = trail(1, low, high) && trail(2, 0x80, 0xBF) && trail(3, 0x80, 0xBF) ? 4 : 0;
    }
    if (length == 0) {
      AppendPercentEscape(lead, &text);
      ++i;
    } else {
      text.append(bytes, i, length);
      i += length;
    }
  }
  return text;
}

std::string JsonListing::Utf8Name(const HostName& name) const {
  // Without -u the name was made from the directory's bytes as they are:
  // decoding it now gives what -u would have created.
  return runTextIsUtf8_ ? name.text : utf8_.DiskName(name.text).text;
}

void JsonListing::Disk(const DiskRecord& disk) {
  static const char* const kExtents[] = {"whole", "part", "none"};
  std::string line =
      "{\"type\":\"disk\",\"schema\":" + std::to_string(kJsonListingSchema) + ",\"tool\":\"" +
      tool_ + "\",\"index\":" + std::to_string(disk.index) +
      ",\"name\":" + Quoted(utf8_.DiskName(disk.rawName).text) + ",\"nameBytes\":\"" +
      Hex(disk.rawName) +
      "\",\"folder\":" + (disk.folder.empty() ? std::string("null") : Quoted(disk.folder)) +
      ",\"reader\":" +
      (disk.reader != nullptr ? Quoted(disk.reader->ToolName()) : std::string("null")) +
      ",\"directoryRead\":\"" + kExtents[static_cast<int>(disk.directory)] + "\"";
  if (disk.walked) disk.reader->AppendDiskJson(disk, &line);
  line += ",\"directory\":";
  AppendReads(&line, reads_.Take());
  line += "}\n";
  console_.PrintUtf8(line);
}

void JsonListing::File(const FileRecord& file) {
  std::string line = "{\"type\":\"file\",\"disk\":" + std::to_string(file.disk) +
                     ",\"name\":" + Quoted(Utf8Name(file.name)) + ",\"nameBytes\":\"" +
                     Hex(file.rawName) + "\",\"path\":";
  if (file.written && !file.path.empty()) {
    HostName path{file.path, 0};
    line += Quoted(Utf8Name(path));
  } else {
    line += "null";
  }
  line += ",\"size\":" + std::to_string(file.size) + ",\"damaged\":" + Bool(file.damaged);
  file.place->AppendJson(&line);
  // "sectors" stays the last member of a file's line: the page takes the
  // line apart at its last "sectors" key and parses only what comes before
  // (web/src/engine.js), the sectors only when a map is drawn.
  line += ",\"sectors\":";
  AppendReads(&line, reads_.Take());
  line += "}\n";
  console_.PrintUtf8(line);
}

}  // namespace d88
