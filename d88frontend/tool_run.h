// What both drivers do around their disks: the command line, the ways a run
// ends before its first disk, and the exit status at its end.
#ifndef D88FRONTEND_TOOL_RUN_H_
#define D88FRONTEND_TOOL_RUN_H_

#include <optional>
#include <string>
#include <vector>

#include "catalogue.h"
#include "command_line.h"
#include "console.h"
#include "d88_image.h"
#include "extract_output.h"
#include "json_listing.h"
#include "sector_log.h"
#include "text_encoding.h"
#include "text_listing.h"

namespace d88 {

class ToolRun {
 public:
  // valueOptions: the tool's own options that take the next word as their
  // value (see CommandLine::values).
  ToolRun(int argc, char** argv, ToolKind tool, Usage usage,
          const std::vector<std::string>& valueOptions = {});

  // Whether the command line asks for a run over an image, not for the
  // usage text, --help or --version: only then may the tool look at its
  // own options.
  bool WantsImage() const;
  // Ends the run before its image is opened, for a tool's own option that
  // cannot be followed (the tool has said why): ExitStatus() then gives 1.
  void EndEarly() { earlyStatus_ = 1; }

  // Opens the image, gives it the trace of Reads(), and prepares the output
  // folder. False when the run ends here (usage, --help, --version, an image
  // that cannot be opened or holds no disk, an output folder that cannot be
  // made): ExitStatus() then tells how.
  bool Begin(D88Image& image);

  const CommandLine& Options() const { return line_; }
  Console& Out() { return console_; }
  ExtractOutput& Output() { return *output_; }
  // Where the walks report what they find: the text listing, or with -j
  // the JSON listing.
  Catalogue& Listing();
  // With -j: the sectors the walk reads, which the JSON listing gives with
  // the disk or the file they were read for. A driver clears it when it
  // starts on a disk's directory, and keeps reads that are no part of the
  // disk's walk out of it. Null without -j: the image then has no trace.
  SectorLog* Reads() { return line_.jsonLines ? &reads_ : nullptr; }

  // The folder a disk's files go to: the disk folder (made here), or the
  // output folder with -d. False when the disk folder cannot be made;
  // otherwise the disk is reported to the catalogue, as *disk.
  bool PrepareDisk(int diskIndex, const std::string& rawName, DiskRecord* disk,
                   std::string* folder);

  // Ends the run: 1 when it ended before its disks (but for --help and
  // --version), 2 when an output file, a disk folder or standard output
  // failed, else 0.
  int ExitStatus();

 private:
  void PrintUsage(bool toStandardOutput);

  CommandLine line_;
  TextEncoding encoding_;
  Console console_;
  ToolKind tool_;
  TextListing listing_;
  SectorLog reads_;
  JsonListing jsonListing_;
  Usage usage_;
  std::optional<ExtractOutput> output_;
  int earlyStatus_ = -1;
};

}  // namespace d88

#endif  // D88FRONTEND_TOOL_RUN_H_
