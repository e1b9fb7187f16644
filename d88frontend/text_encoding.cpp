#include "text_encoding.h"

#include <algorithm>
#include <cstdint>

namespace d88 {
namespace {

bool IsLeadByte(uint8_t byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// The single-byte characters above ASCII: half-width katakana. 0x80, 0xA0
// and 0xFD-0xFF are no characters, whatever a converter maps them to.
bool IsSingleByteKana(uint8_t byte) { return byte >= 0xA1 && byte <= 0xDF; }

bool IsControl(uint8_t byte) { return byte < 0x20 || byte == 0x7F; }

}  // namespace

void AppendPercentEscape(uint8_t byte, std::string* out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out->push_back('%');
  out->push_back(kHex[byte >> 4]);
  out->push_back(kHex[byte & 0x0F]);
}

TextEncoding::TextEncoding(bool utf8) : utf8_(utf8), decode_(utf8 || host::kUnicodeNames) {}

HostName TextEncoding::Decode(const std::string& raw) const {
  HostName name;
  const auto* bytes = reinterpret_cast<const uint8_t*>(raw.data());
  const size_t size = raw.size();
  if (!decode_) {
    // The disk's bytes, but no control byte reaches a terminal or a name:
    // the bytes between control bytes are taken in one piece.
    name.text.reserve(size);
    size_t start = 0;
    for (size_t i = 0; i <= size; ++i) {
      if (i < size && !IsControl(bytes[i])) continue;
      name.text.append(raw, start, i - start);
      name.width += static_cast<int>(i - start);
      if (i < size) {
        AppendPercentEscape(bytes[i], &name.text);
        name.width += 3;
      }
      start = i + 1;
    }
    return name;
  }
  for (size_t i = 0; i < size;) {
    const uint8_t byte = bytes[i];
    if (IsControl(byte)) {
      AppendPercentEscape(byte, &name.text);
      name.width += 3;
      ++i;
    } else if (byte < 0x80) {
      name.text.push_back(static_cast<char>(byte));
      name.width += 1;
      ++i;
    } else if (IsLeadByte(byte) && i + 1 < size &&
               converter_.AppendCharacter(bytes + i, 2, &name.text)) {
      name.width += 2;
      i += 2;
    } else if (IsSingleByteKana(byte) && converter_.AppendCharacter(bytes + i, 1, &name.text)) {
      name.width += 1;
      ++i;
    } else {
      // A lead byte without its trail byte stands alone; the next byte is
      // looked at afresh.
      AppendPercentEscape(byte, &name.text);
      name.width += 3;
      ++i;
    }
  }
  return name;
}

HostName TextEncoding::FileName(const std::string& raw) const {
  HostName name = Decode(raw);
  const size_t before = name.text.size();
  host::MakeHostName(&name.text);
  // What the host adds (a '_' before a device name) is ASCII, one column
  // a byte; what it replaces keeps its columns.
  name.width += static_cast<int>(name.text.size()) - static_cast<int>(before);
  return name;
}

HostName TextEncoding::FromUtf8(const std::string& text) {
  HostName name;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  for (size_t i = 0; i < text.size();) {
    const uint8_t byte = bytes[i];
    if (IsControl(byte)) {
      AppendPercentEscape(byte, &name.text);
      name.width += 3;
      ++i;
      continue;
    }
    size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    length = std::min(length, text.size() - i);
    uint32_t c = length == 1 ? byte : byte & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) c = (c << 6) | (bytes[i + k] & 0x3F);
    name.text.append(text, i, length);
    // Half-width katakana and what the West writes take a column; the rest
    // of the East's characters two, as code page 932's double bytes do.
    name.width += c < 0x1100 || (c >= 0xFF61 && c <= 0xFF9F) ? 1 : 2;
    i += length;
  }
  return name;
}

HostName TextEncoding::FileName(const std::string& raw, const std::string& longName) const {
  if (longName.empty()) return FileName(raw);
  if (!decode_) {
    std::string cp932;
    return converter_.FromUtf8(longName, &cp932) ? FileName(cp932) : FileName(raw);
  }
  HostName name = FromUtf8(longName);
  const size_t before = name.text.size();
  host::MakeHostName(&name.text);
  name.width += static_cast<int>(name.text.size()) - static_cast<int>(before);
  return name;
}

HostName TextEncoding::DiskName(const std::string& raw) const { return Decode(raw); }

std::string TextEncoding::Message(const std::string& cp932) const {
  if (!decode_) return cp932;
  // The tools' own texts: line ends stay line ends.
  std::string text;
  size_t start = 0;
  for (size_t i = 0; i <= cp932.size(); ++i) {
    if (i == cp932.size() || cp932[i] == '\n') {
      text += Decode(cp932.substr(start, i - start)).text;
      if (i < cp932.size()) text.push_back('\n');
      start = i + 1;
    }
  }
  return text;
}

std::string TextEncoding::UserText(const std::string& given) const {
  if (decode_) return given;
  bool ascii = true;
  for (char c : given) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  std::string converted;
  if (ascii || !converter_.FromUtf8(given, &converted)) return given;
  return converted;
}

std::string TextEncoding::Padded(const HostName& name, int columns) {
  std::string text;
  AppendPadded(&text, name, columns);
  return text;
}

void TextEncoding::AppendPadded(std::string* out, const HostName& name, int columns) {
  *out += name.text;
  if (name.width < columns) out->append(static_cast<size_t>(columns - name.width), ' ');
}

}  // namespace d88
