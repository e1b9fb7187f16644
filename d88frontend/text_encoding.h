// The text the tools show and create: names from the disks and the tools'
// messages, in code page 932 bytes as the disks and the tools have them, or
// in UTF-8 for hosts that read nothing else.
//
// In either, every control byte of a name (0x01-0x1F, 0x7F) becomes "%XX":
// it would drive the terminal and make a name no one can type. With UTF-8,
// a name is decoded from code page 932 one character at a time;
// a byte that is no part of a character, and every control byte, becomes
// "%XX", so that every name stays visible and two different names stay
// different. Listings keep the columns of the code page 932 listing: a
// single-byte character is one column, a double-byte character two, an
// escape three.
#ifndef D88FRONTEND_TEXT_ENCODING_H_
#define D88FRONTEND_TEXT_ENCODING_H_

#include <cstdint>
#include <string>

#include "host.h"

namespace d88 {

// UTF-8 without -u: on where code page 932 names cannot exist (macOS).
#if defined(D88_UTF8_DEFAULT)
inline constexpr bool kUtf8Default = true;
#else
inline constexpr bool kUtf8Default = false;
#endif

// byte as '%' and two upper-case hex digits, appended to *out: how names
// and the JSON listing show a byte they cannot show as it is.
void AppendPercentEscape(uint8_t byte, std::string* out);

// A name in the run's text, with the columns it takes in a listing.
struct HostName {
  std::string text;
  int width = 0;
};

class TextEncoding {
 public:
  // utf8: names and messages in UTF-8 (the -u option, or the host's default).
  explicit TextEncoding(bool utf8);

  bool Utf8() const { return utf8_; }

  // A file name built from a disk's directory, as it is created and listed:
  // control bytes escaped, decoded where the run's text is UTF-8, then made
  // a plain name for the host ('/' becomes '_', and whatever else the host
  // reserves). ExtractOutput::WriteFile may still mark it, NAME(2).EXT.
  HostName FileName(const std::string& raw) const;
  // The same for a name that also has a long name in UTF-8 (see
  // FoundName): the long name where the run's text is UTF-8, or where it
  // is code page 932 and has every character of it; else raw.
  HostName FileName(const std::string& raw, const std::string& longName) const;
  // A disk's name, escaped and decoded the same way; it names no file, so
  // it keeps '/'.
  HostName DiskName(const std::string& raw) const;
  // A message or format of the tools (code page 932) in the run's text.
  std::string Message(const std::string& cp932) const;
  // What the user gave (a path), for a message: in code page 932 where the
  // run's text is that and the path is UTF-8 that converts, so that a
  // message is one encoding; else as given.
  std::string UserText(const std::string& given) const;

  // name padded with spaces to columns columns.
  static std::string Padded(const HostName& name, int columns);
  // The same appended to *out, where a line is being built.
  static void AppendPadded(std::string* out, const HostName& name, int columns);

 private:
  HostName Decode(const std::string& raw) const;
  // UTF-8 text with control characters escaped, and its columns.
  static HostName FromUtf8(const std::string& text);

  bool utf8_;
  // Inside the tools, text is UTF-8 when the user asks for it, and always
  // where the host's names are Unicode; the console side turns it into what
  // the user asked for.
  bool decode_;
  host::Cp932Converter converter_;
};

}  // namespace d88

#endif  // D88FRONTEND_TEXT_ENCODING_H_
