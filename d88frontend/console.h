// Standard output and standard error of a run, in the run's text.
//
// Every write is checked. A failed standard output does not end the run:
// the files are still extracted, and the run reports it at the end.
#ifndef D88FRONTEND_CONSOLE_H_
#define D88FRONTEND_CONSOLE_H_

#include <string>

#include "text_encoding.h"

namespace d88 {

class Console {
 public:
  explicit Console(const TextEncoding& encoding);

  const TextEncoding& Encoding() const { return encoding_; }

  // Text of the run (listings, names) on standard output.
  void Print(const std::string& text);
  // UTF-8 text on standard output whatever the run's text (JSON Lines).
  void PrintUtf8(const std::string& text);
  // One of the tools' messages (code page 932; printf format) on standard
  // error, after standard output is flushed, so that the two keep their
  // order where they go to the same place. Arguments are in the run's text.
#if defined(__GNUC__)
  __attribute__((format(printf, 2, 3)))
#endif
  void Error(const char* format, ...);
  // A message without arguments on standard error.
  void ErrorText(const std::string& cp932);

  // Flushes standard output; when anything written to it was lost, says so
  // on standard error and returns false.
  bool Finish();

 private:
  const TextEncoding& encoding_;
  bool outputFailed_ = false;
};

}  // namespace d88

#endif  // D88FRONTEND_CONSOLE_H_
