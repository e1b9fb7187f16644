#include "console.h"

#include <cstdarg>
#include <cstdio>
#include <iterator>
#include <vector>

#include "host.h"
#include "json_listing.h"
#include "messages.h"

namespace d88 {

namespace {

// The frame's messages by their stable codes (-j), the names the page gives
// them: the codes never change once given, whatever the texts become.
const std::pair<const char*, const char*> kFrameCodes[] = {
    {"open", kOpenFailedText},
    {"noDisk", kNoDiskText},
    {"directoryRead", kDirectoryReadFailedFormat},
    {"folderMake", kFolderFailedFormat},
    {"fileWrite", kWriteFailedFormat},
    {"fileRead", kReadFailedFormat},
    {"stdoutWrite", kStdoutFailedText},
    {"diskCapacity", kDiskCapacityExceededFormat},
    {"noFileSystem", kNoFileSystemFormat},
    {"notD88", kNotD88Text},
};

}  // namespace

Console::Console(const TextEncoding& encoding) : encoding_(encoding) {
  codes_.assign(std::begin(kFrameCodes), std::end(kFrameCodes));
}

void Console::AddMessageCodes(const std::vector<std::pair<const char*, const char*>>& codes) {
  codes_.insert(codes_.end(), codes.begin(), codes.end());
}

const char* Console::CodeOf(const std::string& format) const {
  for (const auto& [code, text] : codes_) {
    if (format == text) return code;
  }
  return "other";
}

void Console::Print(const std::string& text) {
  if (!host::WriteText(stdout, text, encoding_.Utf8())) outputFailed_ = true;
}

void Console::PrintUtf8(const std::string& text) {
  if (!host::WriteText(stdout, text, true)) outputFailed_ = true;
}

void Console::Error(const char* format, ...) {
  const std::string hostFormat = encoding_.Message(format);
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int length = vsnprintf(nullptr, 0, hostFormat.c_str(), args);
  va_end(args);
  std::string text;
  if (length > 0) {
    std::vector<char> formatted(static_cast<size_t>(length) + 1);
    vsnprintf(formatted.data(), formatted.size(), hostFormat.c_str(), again);
    text.assign(formatted.data(), static_cast<size_t>(length));
  }
  va_end(again);
  ErrorCoded(CodeOf(format), text);
}

void Console::ErrorText(const std::string& cp932) {
  ErrorCoded(CodeOf(cp932), encoding_.Message(cp932));
}

void Console::ErrorCoded(const char* code, const std::string& text) {
  if (fflush(stdout) != 0) outputFailed_ = true;
  // Nothing is left to tell when standard error itself fails.
  if (!text.empty()) host::WriteText(stderr, text, encoding_.Utf8());
  // Where standard error is buffered (Windows, redirected), the message
  // would otherwise come after later listing lines.
  fflush(stderr);
  if (!jsonMessages_) return;
  // The run's text is code page 932 or UTF-8; the line is UTF-8 either way.
  const std::string utf8 = encoding_.Utf8() || host::kUnicodeNames
                               ? JsonListing::ValidUtf8(text)
                               : TextEncoding(true).Message(text);
  PrintUtf8("{\"type\":\"message\",\"disk\":" +
            (disk_ < 0 ? std::string("null") : std::to_string(disk_)) + ",\"code\":\"" + code +
            "\",\"text\":" + JsonListing::Quoted(utf8) + "}\n");
}

bool Console::Finish() {
  if (fflush(stdout) != 0 || ferror(stdout)) outputFailed_ = true;
  if (outputFailed_) ErrorText(kStdoutFailedText);
  return !outputFailed_;
}

}  // namespace d88
