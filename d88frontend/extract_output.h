// Where extracted files go, and how each one is written.
//
// Output never changes the current directory. The output folder (-o) is
// opened once, as the user gave it; every disk folder is made in it and every
// file in its folder through the folder the run holds open (host::Folder),
// so that nothing swapped for a link afterwards can take a file elsewhere.
// A list-only run (-l) goes through the same steps and writes nothing.
#ifndef D88FRONTEND_EXTRACT_OUTPUT_H_
#define D88FRONTEND_EXTRACT_OUTPUT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "console.h"
#include "host.h"
#include "text_encoding.h"

namespace d88 {

class ExtractOutput {
 public:
  // imagePath is the image being read: no output file may replace it.
  // baseFolder is where the run writes ("" for the current directory).
  ExtractOutput(Console& console, const std::string& imagePath, std::string baseFolder,
                bool listOnly);

  // Makes the output folder, with its parents, when one was given, and opens
  // it (the current folder without -o). When it cannot be made or is not a
  // folder, reports it and returns false: the run then writes nothing.
  bool PrepareBaseFolder();

  // The name of disk index diskIndex's folder: "%03d", so "000" to "999"
  // and then "1000" and on.
  static std::string DiskFolderName(int diskIndex);

  // Makes (or reuses) the folder of disk index diskIndex in the output
  // folder, opens it for the disk's files, and stores its path in *folder.
  // A link of that name (to anything, or dangling) is removed and a folder
  // made in its place. When it cannot be made, or the name holds anything
  // else that is no folder, reports it, marks the run as failed and returns
  // false.
  bool PrepareDiskFolder(int diskIndex, std::string* folder);

  // Opens the folder below root (the disk folder PrepareDiskFolder gave, or
  // the output folder with -d) that parts name, one part at a time, each
  // made where missing inside the one above it as the run holds that open:
  // a link in a part's place is removed and a folder made, never followed;
  // anything else there that is no folder stays, and the folders below it
  // are not made. Stores the folder's path, as WriteFile takes it, in
  // *folder; a file written there whose folder could not be opened fails.
  // The folders opened stay open for the next call, which reopens only the
  // parts it does not share: the files of one folder cost nothing more. A
  // list-only run makes nothing.
  void PrepareSubfolder(const std::string& root, const std::vector<std::string>& parts,
                        std::string* folder);

  // The name a file of the disk gets, from its directory's bytes.
  HostName FileName(const std::string& raw) const { return console_.Encoding().FileName(raw); }

  // Creates the file *name in folder (see PrepareDiskFolder and
  // PrepareSubfolder; the output folder when no disk folders are made) and
  // writes size bytes of data to it, every step checked, with the time
  // modified where given (see host::WriteNewFile); *name becomes the name
  // the file was created under. No file of the run replaces another: where the name holds one
  // already, as the host resolves names, the file is NAME(2).EXT, or (3)...,
  // the first free of the run's files. What else stands under the name is
  // replaced, never written through (see host::WriteNewFile). A list-only
  // run gives the names a run into an empty folder would give. On failure
  // marks the run as failed and returns false; the caller reports it with
  // ReportWriteFailure where its listing wants the message.
  bool WriteFile(const std::string& folder, HostName* name, const uint8_t* data, size_t size,
                 const host::LocalTime* modified = nullptr);
  void ReportWriteFailure(const HostName& name);

  // Where a file named name in disk folder diskFolder ("000", or "") is
  // written, relative to the output folder, as the listings show it; ""
  // for a name no file can be created under (see IsCreatableName), which a
  // list-only run still lists.
  static std::string RelativePath(const std::string& diskFolder, const HostName& name);

  // The folder files go to when no disk folders are made.
  const std::string& BaseFolder() const { return baseFolder_; }

  // 2 when some output file or disk folder could not be written, else 0.
  int ExitStatus() const { return writeFailed_ ? 2 : 0; }

 private:
  // A file name in folder as the host compares names.
  static std::string CreatedKey(const std::string& folder, const std::string& name);
  // The output folder as the run holds it, opened on first use where
  // PrepareBaseFolder was not called.
  const host::Folder& Base();
  // The open folder that folder (a path WriteFile was given) names: the
  // output folder, the disk folder last prepared, the folder PrepareSubfolder
  // last prepared (null when it could not be opened), or else, for a caller
  // that names a folder of its own, the folder at that path (null when it
  // cannot be opened).
  const host::Folder* FolderOf(const std::string& folder);
  // Takes the 8.3 short name Windows would give the file name in folder,
  // where the run writes Windows' names on another host (the page).
  void TakeShortName(const std::string& folder, const std::string& name);

  Console& console_;
  host::FileIdentity image_;
  std::string baseFolder_;
  host::Folder base_;
  // The disk folder being written and its path (as WriteFile is given it).
  host::Folder disk_;
  std::string diskPath_;
  // The folders below it (or below the output folder) PrepareSubfolder
  // opened, from the top down, the root they are in, and the path last
  // asked for: the chain's last folder when all of it was opened.
  struct Subfolder {
    std::string name;
    std::string path;
    host::Folder folder;
  };
  std::vector<Subfolder> chain_;
  std::string chainRoot_;
  std::string subfolderPath_;
  bool listOnly_;
  bool writeFailed_ = false;
  // What the run knows of a name in a folder (CreatedKey): whether one of
  // its files has that name, and for files given that name, the mark the
  // last one ended at (0: none yet). One entry serves both, so that a name
  // met for the first time costs one key and one lookup.
  struct NameState {
    bool created = false;
    int firstFree = 0;
  };
  std::unordered_map<std::string, NameState> names_;
  // Who the run's files are, for the names the host takes as the same.
  host::RunFiles createdFiles_;
};

// name with the mark (mark) before its last '.', or at its end when it has
// none: DATA(2), GAME(3).BIN, (2).BAS.
HostName MarkedName(const HostName& name, int mark);

// "", "." and ".." name no file that can be created in a folder.
bool IsCreatableName(const std::string& name);

}  // namespace d88

#endif  // D88FRONTEND_EXTRACT_OUTPUT_H_
