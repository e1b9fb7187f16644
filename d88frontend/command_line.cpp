/*
 * Turns the host's words into a CommandLine and builds the usage text. The image is the second
 * word unless that word is --help or --version. Later words are matched whole against the shared
 * options, then the tool's value options; anything else goes to others.
 */
#include "command_line.h"

#include <algorithm>
#include <cstdio>

#include "messages.h"

namespace d88 {

CommandLine ParseCommandLine(const std::vector<std::string>& args,
                             const std::vector<std::string>& valueOptions) {
  CommandLine line;
  line.utf8 = kUtf8Default;
  line.program = args.empty() ? std::string() : args[0];
  // With only the program's name, no other word is looked at and every field but program keeps its
  // default.
  if (args.size() < 2) {
    line.noArgument = true;
    return line;
  }
  line.help = args[1] == "--help";
  line.version = args[1] == "--version";
  if (!line.help && !line.version) line.image = args[1];
  for (size_t i = 2; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word == "-d") {
      line.createFolders = false;
    } else if (word == "-l") {
      line.listOnly = true;
    } else if (word == "-u") {
      line.utf8 = true;
    } else if (word == "-j") {
      line.jsonLines = true;
    } else if (word == "-o") {
      // The next word is the folder, whatever it reads.
      if (i + 1 == args.size()) {
        line.outputFolderMissing = true;
      } else {
        line.outputFolder = args[++i];
      }
    } else if (std::find(valueOptions.begin(), valueOptions.end(), word) != valueOptions.end()) {
      if (i + 1 == args.size()) {
        line.valueMissing = true;
      } else {
        line.values.emplace_back(word, args[++i]);
      }
    } else {
      line.others.push_back(word);
    }
  }
  return line;
}

std::string UsageText(const Usage& usage, const std::string& given, const TextEncoding& encoding) {
  // The program's path, in the encoding of the lines after it.
  const std::string program = encoding.UserText(given);
  // A null buffer only measures. A negative result, a format error, leaves the first line empty.
  const int length = snprintf(nullptr, 0, usage.firstLineFormat, program.c_str());
  std::string first(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  if (length > 0) snprintf(first.data(), first.size() + 1, usage.firstLineFormat, program.c_str());
  return first + encoding.Message(kUsageNoFoldersLine + usage.toolLines + kUsageListOnlyLine +
                                  kUsageOutputFolderLine + kUsageUtf8Line + usage.afterUtf8Lines +
                                  kUsageJsonLinesLine);
}

}  // namespace d88
