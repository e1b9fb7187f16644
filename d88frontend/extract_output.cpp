#include "extract_output.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <utility>

#include "messages.h"
#include "name_rules.h"

namespace d88 {

ExtractOutput::ExtractOutput(Console& console, const std::string& imagePath, std::string baseFolder,
                             bool listOnly)
    : console_(console),
      image_(host::IdentityOf(imagePath)),
      baseFolder_(std::move(baseFolder)),
      listOnly_(listOnly) {}

bool ExtractOutput::PrepareBaseFolder() {
  if (listOnly_) return true;
  // The output folder is the user's word: followed as given, here, once.
  // The current folder is always there; where it cannot be opened, the
  // files say so.
  if (host::OpenFolder(baseFolder_, true, &base_) || baseFolder_.empty()) return true;
  console_.Error(kFolderFailedFormat, console_.Encoding().UserText(baseFolder_).c_str());
  return false;
}

const host::Folder& ExtractOutput::Base() {
  if (!base_.IsOpen()) host::OpenFolder(baseFolder_, false, &base_);
  return base_;
}

std::string ExtractOutput::DiskFolderName(int diskIndex) {
  char name[16];  // any int in decimal, its sign and the NUL
  snprintf(name, sizeof name, "%03d", diskIndex);
  return name;
}

bool ExtractOutput::PrepareDiskFolder(int diskIndex, std::string* folder) {
  const std::string name = DiskFolderName(diskIndex);
  const std::string path = host::JoinPath(baseFolder_, name);
  // The folders below the last disk's are done with.
  if (chainRoot_ != baseFolder_) {
    chain_.clear();
    chainRoot_.clear();
    subfolderPath_.clear();
  }
  if (!listOnly_) {
    // Made in the output folder as the run opened it; a link of that name
    // is replaced by a folder, never followed.
    const host::Folder& base = Base();
    if (!base.IsOpen() || !host::OpenSubfolder(base, name, &disk_)) {
      console_.Error(kFolderFailedFormat, console_.Encoding().UserText(path).c_str());
      diskPath_.clear();
      writeFailed_ = true;
      return false;
    }
    diskPath_ = path;
  }
  *folder = path;
  return true;
}

void ExtractOutput::PrepareSubfolder(const std::string& root, const std::vector<std::string>& parts,
                                     std::string* folder) {
  std::string path = root;
  for (const std::string& part : parts) path = host::JoinPath(path, part);
  *folder = path;
  if (listOnly_ || (path == subfolderPath_ && root == chainRoot_)) return;
  if (root != chainRoot_) {
    chain_.clear();
    chainRoot_ = root;
  }
  subfolderPath_ = path;
  // The parts the chain shares with the folder asked for stay open.
  size_t shared = 0;
  while (shared < chain_.size() && shared < parts.size() && chain_[shared].name == parts[shared]) {
    ++shared;
  }
  chain_.erase(chain_.begin() + static_cast<std::ptrdiff_t>(shared), chain_.end());
  for (size_t i = shared; i < parts.size(); ++i) {
    const host::Folder* parent = nullptr;
    if (i > 0) {
      parent = &chain_[i - 1].folder;
    } else if (root == baseFolder_) {
      parent = &Base();
    } else if (root == diskPath_) {
      parent = &disk_;
    }
    Subfolder next{parts[i], host::JoinPath(i > 0 ? chain_[i - 1].path : root, parts[i]), {}};
    // The folders below one that cannot be opened are not made: their
    // files fail (FolderOf).
    if (parent == nullptr || !parent->IsOpen() ||
        !host::OpenSubfolder(*parent, parts[i], &next.folder)) {
      return;
    }
    chain_.push_back(std::move(next));
  }
}

const host::Folder* ExtractOutput::FolderOf(const std::string& folder) {
  if (folder == baseFolder_) return &Base();
  if (folder == diskPath_ && disk_.IsOpen()) return &disk_;
  if (!subfolderPath_.empty() && folder == subfolderPath_) {
    if (chain_.empty() || chain_.back().path != folder) return nullptr;
    return &chain_.back().folder;
  }
  // A folder the caller named by its path, prepared by no call here (the
  // tools never write to one): taken by that path.
  diskPath_.clear();
  if (!host::OpenFolder(folder, false, &disk_)) return nullptr;
  diskPath_ = folder;
  return &disk_;
}

std::string ExtractOutput::CreatedKey(const std::string& folder, const std::string& name) {
  std::string key;
  key.reserve(folder.size() + 1 + name.size());
  key += folder;
  key.push_back('\0');
  key += host::NameKey(name);
  return key;
}

bool ExtractOutput::WriteFile(const std::string& folder, HostName* name, const uint8_t* data,
                              size_t size, const host::LocalTime* modified) {
  if (!IsCreatableName(name->text)) {
    if (listOnly_) return true;
    writeFailed_ = true;
    return false;
  }
  // The first of NAME, NAME(2), NAME(3)... that holds no file of this run.
  // Names the run has created are skipped without asking the host; the
  // host tells of the others (another spelling of the same name) when the
  // create finds the name taken. A list-only run judges by the names alone.
  // The run's names are never given up, so the marks below the one a name
  // last ended at are still taken: the next file of that name starts there
  // (with one folder for every disk, -d, a name on every disk would
  // otherwise try every mark before its own).
  // Entries of an unordered_map stay where they are as it grows: given
  // holds while marked names are added.
  NameState& given = names_[CreatedKey(folder, name->text)];
  for (int mark = std::max(given.firstFree, 1);; ++mark) {
    given.firstFree = mark;
    // Mark 1 is the name itself, and its entry the one just looked up.
    HostName marked;
    if (mark > 1) marked = MarkedName(*name, mark);
    const HostName& candidate = mark == 1 ? *name : marked;
    NameState& state = mark == 1 ? given : names_[CreatedKey(folder, candidate.text)];
    if (state.created) continue;
    host::WriteResult result = host::WriteResult::kWritten;
    if (!listOnly_) {
      const host::Folder* place = FolderOf(folder);
      result = place == nullptr || !place->IsOpen()
                   ? host::WriteResult::kFailed
                   : host::WriteNewFile(*place, candidate.text, data, size, image_, createdFiles_,
                                        modified);
    }
    if (result == host::WriteResult::kTakenByRun) {
      state.created = true;
      continue;
    }
    if (mark > 1) *name = std::move(marked);
    if (result != host::WriteResult::kWritten) {
      // A folder of that name, the image, or a failed write.
      writeFailed_ = true;
      return false;
    }
    state.created = true;
    if (host::ModelsShortNames()) TakeShortName(folder, name->text);
    if (!listOnly_) createdFiles_.Add(host::JoinPath(folder, candidate.text));
    return true;
  }
}

void ExtractOutput::TakeShortName(const std::string& folder, const std::string& name) {
  // The first of STEM~1 to STEM~4 that no name of the folder holds, as
  // Windows picks it; past those it makes names of a hash, which no disk's
  // name is likely to be.
  for (int tail = 1; tail <= 4; ++tail) {
    const std::string shortName = names::ShortName(name, tail);
    if (shortName.empty()) return;
    NameState& state = names_[CreatedKey(folder, shortName)];
    if (!state.created) {
      state.created = true;
      return;
    }
  }
}

HostName MarkedName(const HostName& name, int mark) {
  const std::string text = "(" + std::to_string(mark) + ")";
  const size_t dot = name.text.rfind('.');
  HostName marked = name;
  marked.text.insert(dot == std::string::npos ? marked.text.size() : dot, text);
  marked.width += static_cast<int>(text.size());
  return marked;
}

void ExtractOutput::ReportWriteFailure(const HostName& name) {
  console_.Error(kWriteFailedFormat, name.text.c_str());
}

std::string ExtractOutput::RelativePath(const std::string& diskFolder, const HostName& name) {
  // A list-only run lists such a name, but no run can create it.
  if (!IsCreatableName(name.text)) return "";
  if (diskFolder.empty()) return name.text;
  std::string path;
  path.reserve(diskFolder.size() + 1 + name.text.size());
  path += diskFolder;
  path.push_back('/');
  path += name.text;
  return path;
}

bool IsCreatableName(const std::string& name) {
  const std::string_view text = name;
  return !text.empty() && text != "." && text != "..";
}

}  // namespace d88
