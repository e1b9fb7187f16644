#include "tool_run.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "command_line.h"
#include "console.h"
#include "d88_image.h"
#include "extract_output.h"
#include "host.h"
#include "json_listing.h"
#include "messages.h"
#include "sector_log.h"
#include "text_encoding.h"
#include "text_listing.h"

namespace d88 {
namespace {

class ToolRun : public FileSink {
 public:
  // One reader (choosing false), or the tool that chooses among readers.
  ToolRun(int argc, char** argv, const char* tool, std::vector<FileSystemReader*> readers,
          bool choosing);

  int Run();
  void Deliver(const FoundFile& found) override;
  void DeliverFolder(const std::vector<FoundName>& folders) override;
  void DiskFull() override;

 private:
  // Whether the command line asks for a run over an image, not for the
  // usage text, --help or --version: only then may the reader look at its
  // own options.
  bool WantsImage() const;
  // Opens the image, gives it the trace of Reads(), and prepares the output
  // folder. False when the run ends here (usage, --help, --version, an image
  // that cannot be opened or holds no disk, an output folder that cannot be
  // made): ExitStatus() then tells how.
  bool Begin();
  void PrintUsage(bool toStandardOutput);
  // The readers' usage lines, in one text.
  Usage UsageLines() const;
  // Their options that take a value, each once.
  std::vector<std::string> ValueOptions() const;
  // The reader of the selected disk: the one reader, or the highest bidder.
  FileSystemReader* ReaderOf(ReaderDisk& disk);
  // Where the files go: the text listing, or with -j the JSON listing.
  Catalogue& Listing();
  // With -j: the sectors the walk reads, which the JSON listing gives with
  // the disk or the file they were read for. Null without -j: the image
  // then has no trace.
  SectorLog* Reads() { return line_.jsonLines ? &reads_ : nullptr; }
  // The folder the disk's files go to: the disk folder (made here), or the
  // output folder with -d. False when the disk folder cannot be made;
  // otherwise the disk is reported to the catalogue.
  bool PrepareDisk(int diskIndex);
  // Starts disk_ for the selected disk.
  void StartDisk(int diskIndex, const FileSystemReader* reader, DirectoryExtent extent);
  int ExitStatus();
  // The folder below the disk's that folders name, made unless the run
  // only lists (see ExtractOutput::PrepareSubfolder): its path from where
  // the run writes into *path (the disk's folder on entry), from the
  // output folder into *relative, and as listed (each part followed by
  // '/') into *listed. Each part is a name of the run, made plain for the
  // host; one that names no folder ("", ".", "..") becomes "_", so that no
  // path leaves the disk's folder.
  void PrepareFolders(const std::vector<FoundName>& folders, std::string* path,
                      std::string* relative, HostName* listed);

  const char* tool_;
  std::vector<FileSystemReader*> readers_;
  bool choosing_;
  CommandLine line_;
  TextEncoding encoding_;
  Console console_;
  TextListing listing_;
  SectorLog reads_;
  JsonListing jsonListing_;
  D88Image image_;
  std::optional<ExtractOutput> output_;
  int earlyStatus_ = -1;
  // The disk being walked, and the folder its files are written to: "",
  // "000", "DIR/000".
  DiskRecord disk_;
  std::string folder_;
  // The record of the file being delivered, and the folder it goes to when
  // it is in one below the disk's (with its path from the output folder):
  // kept from file to file for their memory.
  FileRecord file_;
  std::string folderPath_;
  std::string folderRelative_;
};

ToolRun::ToolRun(int argc, char** argv, const char* tool, std::vector<FileSystemReader*> readers,
                 bool choosing)
    : tool_(tool),
      readers_(std::move(readers)),
      choosing_(choosing),
      // The console and the process are set up before anything is opened.
      line_(
          (host::PrepareConsole(), ParseCommandLine(host::Arguments(argc, argv), ValueOptions()))),
      encoding_(line_.utf8),
      console_(encoding_),
      listing_(console_, choosing),
      jsonListing_(tool, console_, reads_) {
  console_.SetJsonMessages(line_.jsonLines);
  for (const FileSystemReader* reader : readers_) console_.AddMessageCodes(reader->MessageCodes());
}

Usage ToolRun::UsageLines() const {
  if (!choosing_) return readers_.front()->UsageLines();
  // The first reader's first line; each reader's lines in the order the
  // readers were registered.
  Usage usage = readers_.front()->UsageLines();
  usage.toolLines.clear();
  usage.afterUtf8Lines.clear();
  for (const FileSystemReader* reader : readers_) {
    const Usage own = reader->UsageLines();
    usage.toolLines += own.toolLines;
    usage.afterUtf8Lines += own.afterUtf8Lines;
  }
  return usage;
}

std::vector<std::string> ToolRun::ValueOptions() const {
  std::vector<std::string> options;
  for (const FileSystemReader* reader : readers_) {
    for (const std::string& option : reader->ValueOptions()) {
      if (std::find(options.begin(), options.end(), option) == options.end()) {
        options.push_back(option);
      }
    }
  }
  return options;
}

Catalogue& ToolRun::Listing() {
  if (line_.jsonLines) return jsonListing_;
  return listing_;
}

void ToolRun::PrintUsage(bool toStandardOutput) {
  const std::string text = UsageText(UsageLines(), line_.program, encoding_);
  if (toStandardOutput) {
    console_.Print(text);
  } else {
    console_.ErrorCoded("usage", text);
  }
}

bool ToolRun::WantsImage() const {
  return !line_.noArgument && !line_.outputFolderMissing && !line_.valueMissing && !line_.help &&
         !line_.version;
}

bool ToolRun::Begin() {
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
    console_.Print(std::string(tool_) + " " + D88_VERSION + "\n");
    earlyStatus_ = 0;
    return false;
  }
  earlyStatus_ = 1;
  image_.SetTrace(Reads());
  if (!image_.Open(line_.image.c_str())) {
    console_.ErrorText(image_.GetOpenError() == D88Image::OpenError::kNotD88 ? kNotD88Text
                                                                             : kOpenFailedText);
    return false;
  }
  if (!image_.HasDisk(0)) {
    console_.ErrorText(kNoDiskText);
    return false;
  }
  output_.emplace(console_, line_.image, line_.outputFolder, line_.listOnly);
  if (!output_->PrepareBaseFolder()) return false;
  earlyStatus_ = -1;
  return true;
}

int ToolRun::Run() {
  // A reader's option that cannot be followed ends the run before its image
  // is opened (the reader has said why).
  if (WantsImage()) {
    for (FileSystemReader* reader : readers_) {
      if (!reader->TakeOptions(line_, console_)) {
        earlyStatus_ = 1;
        return ExitStatus();
      }
    }
  }
  if (!Begin()) return ExitStatus();
  DiskTrace trace(image_, Reads());
  ReaderDisk disk{image_, trace};
  // Disk by disk as the image holds them: each is read when it is selected.
  for (int i = 0; image_.HasDisk(i); ++i) {
    image_.SelectDisk(i);
    console_.SetDisk(i);
    disk.index = i;
    FileSystemReader* reader = ReaderOf(disk);
    if (reader == nullptr) {
      console_.Error(kNoFileSystemFormat, i + 1);
      StartDisk(i, nullptr, DirectoryExtent::kNone);
      Listing().Disk(disk_);
      continue;
    }
    // A disk before whose directory did not read left its reads behind.
    trace.Restart();
    const DirectoryRead directory = reader->ReadDirectory(disk);
    if (directory.extent != DirectoryExtent::kWhole) {
      console_.Error(kDirectoryReadFailedFormat, i + 1);
    }
    StartDisk(i, reader, directory.extent);
    // The disks after one that cannot be walked still are.
    if (!directory.walkable || !PrepareDisk(i)) {
      Listing().Disk(disk_);
      continue;
    }
    reader->Walk(disk, *this);
  }
  console_.SetDisk(-1);
  return ExitStatus();
}

FileSystemReader* ToolRun::ReaderOf(ReaderDisk& disk) {
  if (choosing_) return ChooseReader(disk, readers_).reader;
  FileSystemReader* reader = readers_.front();
  image_.SetSectorRange(reader->FirstSector(), reader->LastSector());
  return reader;
}

void ToolRun::StartDisk(int diskIndex, const FileSystemReader* reader, DirectoryExtent extent) {
  disk_.index = diskIndex;
  disk_.rawName = image_.GetDiskName();
  disk_.name = encoding_.DiskName(disk_.rawName);
  disk_.folder.clear();
  disk_.reader = reader;
  disk_.directory = extent;
  disk_.walked = false;
  disk_.headingFolder = line_.createFolders ? ExtractOutput::DiskFolderName(diskIndex) : ".";
}

bool ToolRun::PrepareDisk(int diskIndex) {
  if (!line_.createFolders) {
    folder_ = output_->BaseFolder();
  } else {
    if (!output_->PrepareDiskFolder(diskIndex, &folder_)) return false;
    disk_.folder = ExtractOutput::DiskFolderName(diskIndex);
  }
  disk_.walked = true;
  Listing().Disk(disk_);
  return true;
}

// Every file of every reader in one order: its name, the mark when the name
// is taken, the write, the listing, then what failed (the write, the read).
void ToolRun::Deliver(const FoundFile& found) {
  // One record for every file of the run: its strings keep their memory.
  FileRecord& file = file_;
  file.disk = disk_.index;
  file.rawName = found.rawName;
  file.name = encoding_.FileName(found.rawName, found.longName);
  file.folders.text.clear();
  file.folders.width = 0;
  file.written = false;
  file.path.clear();
  file.size = found.size;
  file.damaged = found.damaged;
  file.place = found.place;
  // A file in a folder below the disk's goes where that folder is made.
  const std::string* folder = &folder_;
  const std::string* relative = &disk_.folder;
  if (!found.folders.empty()) {
    folderPath_ = folder_;
    folderRelative_ = disk_.folder;
    PrepareFolders(found.folders, &folderPath_, &folderRelative_, &file.folders);
    folder = &folderPath_;
    relative = &folderRelative_;
  }
  if (found.write) {
    file.written = output_->WriteFile(*folder, &file.name, found.data,
                                      static_cast<size_t>(found.size), found.modified);
    if (file.written) file.path = ExtractOutput::RelativePath(*relative, file.name);
  }
  Listing().File(file);
  if (found.write && !file.written) output_->ReportWriteFailure(file.name);
  // Named by its path below the disk's folder where it is in a folder.
  if (found.damaged) {
    console_.Error(kReadFailedFormat, (file.folders.text + file.name.text).c_str());
  }
}

void ToolRun::PrepareFolders(const std::vector<FoundName>& folders, std::string* path,
                             std::string* relative, HostName* listed) {
  std::vector<std::string> parts;
  parts.reserve(folders.size());
  for (const FoundName& part : folders) {
    HostName name = encoding_.FileName(part.rawName, part.longName);
    if (!IsCreatableName(name.text)) name = {"_", 1};
    *relative = relative->empty() ? name.text : *relative + "/" + name.text;
    listed->text += name.text + "/";
    listed->width += name.width + 1;
    parts.push_back(std::move(name.text));
  }
  // Made through the disk's folder as the run holds it; a folder that
  // cannot be made fails its files' writes, which say so.
  const std::string root = *path;
  output_->PrepareSubfolder(root, parts, path);
}

void ToolRun::DeliverFolder(const std::vector<FoundName>& folders) {
  std::string path = folder_;
  std::string relative;
  HostName listed;
  PrepareFolders(folders, &path, &relative, &listed);
}

void ToolRun::DiskFull() { console_.Error(kDiskCapacityExceededFormat, disk_.index + 1); }

int ToolRun::ExitStatus() {
  const bool outputWritten = console_.Finish();
  if (earlyStatus_ > 0) return earlyStatus_;
  if (!outputWritten) return 2;
  return earlyStatus_ == 0 || !output_ ? 0 : output_->ExitStatus();
}

}  // namespace

int RunTool(int argc, char** argv, FileSystemReader& reader) {
  // On the heap: the image keeps its read window inside, more than the
  // page's stack holds.
  const auto run = std::make_unique<ToolRun>(argc, argv, reader.ToolName(),
                                             std::vector<FileSystemReader*>{&reader}, false);
  return run->Run();
}

int RunChoosingTool(int argc, char** argv, const char* tool,
                    const std::vector<FileSystemReader*>& readers) {
  const auto run = std::make_unique<ToolRun>(argc, argv, tool, readers, true);
  return run->Run();
}

}  // namespace d88
