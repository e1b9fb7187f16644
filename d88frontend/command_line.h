// The command line both tools share: the image first, then options in any
// order, compared whole and case-sensitively; any other word is the tool's
// to look at, or ignored.
#ifndef D88FRONTEND_COMMAND_LINE_H_
#define D88FRONTEND_COMMAND_LINE_H_

#include <string>
#include <utility>
#include <vector>

#include "text_encoding.h"

namespace d88 {

struct CommandLine {
  std::string program;      // the program's name as invoked
  bool noArgument = false;  // nothing after the program's name
  bool help = false;        // "--help" as the first word
  bool version = false;     // "--version" as the first word
  std::string image;
  bool createFolders = true;         // -d turns it off
  bool listOnly = false;             // -l
  bool utf8 = false;                 // -u, or the host's default
  bool jsonLines = false;            // -j: the listing as JSON Lines
  std::string outputFolder;          // -o DIR; empty for the current directory
  bool outputFolderMissing = false;  // -o as the last word
  // The tool's own options that take the next word as their value, whatever
  // it reads (d88cpm: -f NAME), each with its value, in the order given.
  std::vector<std::pair<std::string, std::string>> values;
  bool valueMissing = false;        // such an option as the last word
  std::vector<std::string> others;  // every other word after the image
};

// args as the host gives them, args[0] being the program's name;
// valueOptions the tool's options that take a value.
CommandLine ParseCommandLine(const std::vector<std::string>& args,
                             const std::vector<std::string>& valueOptions = {});

// The usage text: the tool's first line (a format taking the program's
// name) and its own option lines after -d, then the lines both tools share,
// with the tool's lines that follow -u (d88cpm's -f and -x) before -j.
struct Usage {
  const char* firstLineFormat;
  std::string toolLines;
  std::string afterUtf8Lines = "";
};
// In the run's text; the program's name is shown as given.
std::string UsageText(const Usage& usage, const std::string& program, const TextEncoding& encoding);

}  // namespace d88

#endif  // D88FRONTEND_COMMAND_LINE_H_
