// Standard output and standard error of a run, in the run's text.
//
// Every write is checked. A failed standard output does not end the run:
// the files are still extracted, and the run reports it at the end.
#ifndef D88FRONTEND_CONSOLE_H_
#define D88FRONTEND_CONSOLE_H_

#include <string>
#include <utility>
#include <vector>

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
  void
  Error(const char* format, ...);
  // A message without arguments on standard error.
  void ErrorText(const std::string& cp932);
  // A message formatted already, in the run's text, under code.
  void ErrorCoded(const char* code, const std::string& text);

  // With -j: every message also as a line of the JSON listing on standard
  // output, {"type":"message","disk":N,"code":"...","text":"..."}, the text
  // as on standard error, in UTF-8. disk: the disk being read (SetDisk),
  // null outside the disk loop.
  void SetJsonMessages(bool on) { jsonMessages_ = on; }
  void SetDisk(int index) { disk_ = index; }
  // The codes of a reader's own messages, each with its format.
  void AddMessageCodes(const std::vector<std::pair<const char*, const char*>>& codes);
  // The stable code of a message by its format (or text, for one without
  // arguments); "other" for one no code was given for.
  const char* CodeOf(const std::string& format) const;

  // Flushes standard output; when anything written to it was lost, says so
  // on standard error and returns false.
  bool Finish();

 private:
  const TextEncoding& encoding_;
  bool outputFailed_ = false;
  bool jsonMessages_ = false;
  int disk_ = -1;
  std::vector<std::pair<const char*, const char*>> codes_;
};

}  // namespace d88

#endif  // D88FRONTEND_CONSOLE_H_
