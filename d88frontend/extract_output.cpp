#include "extract_output.h"

#include <cstdio>
#include <utility>

#include "messages.h"

namespace d88 {

ExtractOutput::ExtractOutput(Console& console, const std::string& imagePath,
                             std::string baseFolder, bool listOnly)
    : console_(console),
      image_(host::IdentityOf(imagePath)),
      baseFolder_(std::move(baseFolder)),
      listOnly_(listOnly) {}

std::string ExtractOutput::PathIn(const std::string& folder, const std::string& name) const {
  return folder.empty() ? name : folder + "/" + name;
}

bool ExtractOutput::PrepareBaseFolder() {
  if (listOnly_ || baseFolder_.empty()) return true;
  if (host::MakeFolders(baseFolder_)) return true;
  console_.Error(kFolderFailedFormat, baseFolder_.c_str());
  return false;
}

std::string ExtractOutput::DiskFolderName(int diskIndex) {
  char name[16];  // any int in decimal, its sign and the NUL
  snprintf(name, sizeof name, "%03d", diskIndex);
  return name;
}

bool ExtractOutput::PrepareDiskFolder(int diskIndex, std::string* folder) {
  const std::string path = PathIn(baseFolder_, DiskFolderName(diskIndex));
  // An existing folder, or a link to one, is used as it is.
  if (!listOnly_ && !host::MakeFolders(path)) {
    console_.Error(kFolderFailedFormat, path.c_str());
    writeFailed_ = true;
    return false;
  }
  *folder = path;
  return true;
}

bool ExtractOutput::WriteFile(const std::string& folder, HostName* name, const uint8_t* data,
                              size_t size) {
  if (listOnly_) return true;
  // Opening the image for writing would truncate it before a byte is read.
  if (IsCreatableName(name->text) &&
      host::WriteWholeFile(PathIn(folder, name->text), data, size, image_) ==
          host::WriteResult::kWritten) {
    return true;
  }
  writeFailed_ = true;
  return false;
}

void ExtractOutput::ReportWriteFailure(const HostName& name) {
  console_.Error(kWriteFailedFormat, name.text.c_str());
}

std::string ExtractOutput::RelativePath(const std::string& diskFolder, const HostName& name) {
  return diskFolder.empty() ? name.text : diskFolder + "/" + name.text;
}

bool IsCreatableName(const std::string& name) {
  return !name.empty() && name != "." && name != "..";
}

}  // namespace d88
