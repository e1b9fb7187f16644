#include "tool_run.h"

#include <utility>

#include "host.h"
#include "messages.h"

namespace d88 {

ToolRun::ToolRun(int argc, char** argv, ToolKind tool, Usage usage,
                 const std::vector<std::string>& valueOptions)
    // The console and the process are set up before anything is opened.
    : line_((host::PrepareConsole(),
             ParseCommandLine(host::Arguments(argc, argv), valueOptions))),
      encoding_(line_.utf8),
      console_(encoding_),
      tool_(tool),
      listing_(tool, console_),
      jsonListing_(tool, console_, reads_),
      usage_(std::move(usage)) {}

Catalogue& ToolRun::Listing() {
  if (line_.jsonLines) return jsonListing_;
  return listing_;
}

void ToolRun::PrintUsage(bool toStandardOutput) {
  const std::string text = UsageText(usage_, line_.program, encoding_);
  if (toStandardOutput) {
    console_.Print(text);
  } else {
    console_.Error("%s", text.c_str());
  }
}

bool ToolRun::WantsImage() const {
  return !line_.noArgument && !line_.outputFolderMissing && !line_.valueMissing && !line_.help &&
         !line_.version;
}

bool ToolRun::Begin(D88Image& image) {
  if (line_.noArgument || line_.outputFolderMissing || line_.valueMissing) {
    PrintUsage(false);
    earlyStatus_ = 1;
    return false;
  }
  if (line_.help) {
    PrintUsage(true);
    earlyStatus_ = 0;
    return false;
  }
  if (line_.version) {
    // The tool's own name, whatever the program's file is called, and the
    // project's version, which the build gives as D88_VERSION.
    const char* name = tool_ == ToolKind::kTs ? "d88ts" : "d88cpm";
    console_.Print(std::string(name) + " " + D88_VERSION + "\n");
    earlyStatus_ = 0;
    return false;
  }
  earlyStatus_ = 1;
  // Set on every run: the image may outlive a run whose log it was told of.
  image.SetTrace(Reads());
  if (!image.Open(line_.image.c_str())) {
    console_.ErrorText(image.GetOpenError() == D88Image::OpenError::kNotD88 ? kNotD88Text
                                                                             : kOpenFailedText);
    return false;
  }
  if (!image.HasDisk(0)) {
    console_.ErrorText(kNoDiskText);
    return false;
  }
  output_.emplace(console_, line_.image, line_.outputFolder, line_.listOnly);
  if (!output_->PrepareBaseFolder()) return false;
  earlyStatus_ = -1;
  return true;
}

bool ToolRun::PrepareDisk(int diskIndex, const std::string& rawName, DiskRecord* disk,
                          std::string* folder) {
  disk->index = diskIndex;
  disk->rawName = rawName;
  disk->name = encoding_.DiskName(rawName);
  disk->folder.clear();
  if (!line_.createFolders) {
    *folder = output_->BaseFolder();
  } else {
    if (!output_->PrepareDiskFolder(diskIndex, folder)) return false;
    disk->folder = ExtractOutput::DiskFolderName(diskIndex);
  }
  Listing().Disk(*disk);
  return true;
}

int ToolRun::ExitStatus() {
  const bool outputWritten = console_.Finish();
  if (earlyStatus_ > 0) return earlyStatus_;
  if (!outputWritten) return 2;
  return earlyStatus_ == 0 || !output_ ? 0 : output_->ExitStatus();
}

}  // namespace d88
