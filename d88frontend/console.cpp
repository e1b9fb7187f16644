#include "console.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "host.h"
#include "messages.h"

namespace d88 {

Console::Console(const TextEncoding& encoding) : encoding_(encoding) {}

void Console::Print(const std::string& text) {
  if (!host::WriteText(stdout, text, encoding_.Utf8())) outputFailed_ = true;
}

void Console::PrintUtf8(const std::string& text) {
  if (!host::WriteText(stdout, text, true)) outputFailed_ = true;
}

void Console::Error(const char* format, ...) {
  if (fflush(stdout) != 0) outputFailed_ = true;
  const std::string hostFormat = encoding_.Message(format);
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int length = vsnprintf(nullptr, 0, hostFormat.c_str(), args);
  va_end(args);
  if (length > 0) {
    std::vector<char> text(static_cast<size_t>(length) + 1);
    vsnprintf(text.data(), text.size(), hostFormat.c_str(), again);
    // Nothing is left to tell when standard error itself fails.
    host::WriteText(stderr, std::string(text.data(), static_cast<size_t>(length)),
                    encoding_.Utf8());
  }
  va_end(again);
  // Where standard error is buffered (Windows, redirected), the message
  // would otherwise come after later listing lines.
  fflush(stderr);
}

void Console::ErrorText(const std::string& cp932) {
  Error("%s", encoding_.Message(cp932).c_str());
}

bool Console::Finish() {
  if (fflush(stdout) != 0 || ferror(stdout)) outputFailed_ = true;
  if (outputFailed_) ErrorText(kStdoutFailedText);
  return !outputFailed_;
}

}  // namespace d88
