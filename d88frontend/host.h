// What the tools ask of the host they run on: its command line, its file
// system, its console and its text converter. d88frontend/host_posix.cpp and
// d88frontend/host_windows.cpp implement it; the build picks one, so nothing
// else in the tools branches on the platform.
//
// Text inside the tools is either code page 932 bytes, as the disks hold it,
// or UTF-8. Paths and names handed to these functions are in the run's text
// (TextEncoding decides which); the Windows side turns them into UTF-16, in
// the long form ("\\?\C:\..."), so that no path is too long for it.
#ifndef D88FRONTEND_HOST_H_
#define D88FRONTEND_HOST_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace d88::host {

// True where file names are Unicode whatever the user asks (Windows): names
// are then always decoded from code page 932, and console text is UTF-8
// inside the tools until it reaches the console.
extern const bool kUnicodeNames;

// The command line as the run's text: argv as given on POSIX hosts; on
// Windows the UTF-16 command line in UTF-8, so that any path can be named,
// the program's name reduced to its base name without ".exe", as the usage
// line shows it.
std::vector<std::string> Arguments(int argc, char** argv);

// Sets up the run's console and process, first of all: a reader of
// standard output that goes away must not end the run (POSIX: SIGPIPE is
// ignored, the write fails instead); a standard descriptor closed at the
// start is taken by /dev/null, opened read-only so that writes to it still
// fail, so that no file the run opens gets its number (POSIX); and an
// interruption (SIGINT, SIGTERM, SIGHUP; Ctrl+C, Ctrl+Break, closing the
// console) removes the file being written before the run ends as the host
// ends an interrupted program.
void PrepareConsole();

// Writes text to stdout or stderr. utf8 says what the user asked for, where
// the host still has a choice (Windows: code page 932 or UTF-8 bytes when
// redirected; a console gets UTF-16). False when the write failed.
bool WriteText(FILE* stream, const std::string& text, bool utf8);

// Converts code page 932 to UTF-8 with the host's converter, as Windows
// defines the code page (0x5C is '\', 0x7E is '~', 0xA1-0xDF half-width
// katakana). Made once per run; the host converter is opened by the first
// character that needs it.
class Cp932Converter {
 public:
  Cp932Converter();
  ~Cp932Converter();
  Cp932Converter(const Cp932Converter&) = delete;
  Cp932Converter& operator=(const Cp932Converter&) = delete;

  // Appends the UTF-8 of the one character in bytes[0 .. length) to *out;
  // false, with *out unchanged, when those bytes are not one character.
  bool AppendCharacter(const uint8_t* bytes, size_t length, std::string* out) const;

  // utf8 in code page 932 in *out; false, with *out unchanged, when utf8 is
  // no UTF-8 or holds a character that code page 932 has not.
  bool FromUtf8(const std::string& utf8, std::string* out) const;

 private:
  // Opened on first use (POSIX), hence mutable; one for each direction.
  mutable void* handle_;
  mutable bool tried_ = false;
  mutable void* fromUtf8_ = nullptr;
  mutable bool triedFromUtf8_ = false;
};

// Makes a decoded name one that the host can create as a plain file name
// in a folder. POSIX: '/' becomes '_'. Windows: its reserved characters and
// controls become '_', a device name (CON, PRN, AUX, NUL, CONIN$, CONOUT$,
// COM and LPT with a digit or a superscript 1-3, before any '.') gets a
// leading '_', trailing dots and spaces become '_'.
void MakeHostName(std::string* name);

// A name as the host compares names: two names with the same key name the
// same file in a folder. Case is folded where names ignore it (Windows,
// macOS); elsewhere the key is the name.
std::string NameKey(const std::string& name);

// Whether the run itself takes the 8.3 short names of the files it
// creates, as names of the folder: where it writes Windows' names on
// another host (the page). On Windows the file system does.
bool ModelsShortNames();

// name inside folder ("" for the current folder), joined with the host's
// separator ('\\' on Windows, where "C:" joins as "C:name": the current
// folder of drive C).
std::string JoinPath(const std::string& folder, const std::string& name);

// Who a file is, so that no output file can be the image however it is
// named (links, another spelling of the path).
struct FileIdentity {
  uint64_t device = 0;
  uint64_t file = 0;
  bool known = false;
};
FileIdentity IdentityOf(const std::string& path);
inline bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.known && b.known && a.device == b.device && a.file == b.file;
}
inline bool operator<(const FileIdentity& a, const FileIdentity& b) {
  return std::tie(a.device, a.file) < std::tie(b.device, b.file);
}
// The files a run has created, which no later file of the run replaces.
// Who each one is costs a system call, so it is looked up by the path it
// was created under the first time a create finds a name taken, which most
// runs never do.
class RunFiles {
 public:
  void Add(std::string path) { unresolved_.push_back(std::move(path)); }
  bool Contains(const FileIdentity& entry) {
    for (const std::string& path : unresolved_) {
      const FileIdentity identity = IdentityOf(path);
      if (identity.known) known_.insert(identity);
    }
    unresolved_.clear();
    return known_.count(entry) != 0;
  }

 private:
  std::set<FileIdentity> known_;
  std::vector<std::string> unresolved_;
};

// A folder the run writes in, held open while it is used: what is made in it
// is made relative to it, never through its path again, so that a folder
// swapped for a link after the run opened it takes nothing. POSIX: a
// descriptor for openat(2) and its kin. Windows, whose API creates by path
// only: a handle that lets no one rename or remove the folder while the run
// holds it (nor, on NTFS, a folder above it), and the folder's final path,
// which holds no link.
class Folder {
 public:
  Folder() = default;
  Folder(intptr_t handle, std::wstring finalPath) : handle_(handle), path_(std::move(finalPath)) {}
  ~Folder() { Close(); }
  Folder(Folder&& other) noexcept : handle_(other.handle_), path_(std::move(other.path_)) {
    other.handle_ = kClosed;
  }
  Folder& operator=(Folder&& other) noexcept {
    if (this != &other) {
      Close();
      handle_ = other.handle_;
      path_ = std::move(other.path_);
      other.handle_ = kClosed;
    }
    return *this;
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  bool IsOpen() const { return handle_ != kClosed; }
  intptr_t Handle() const { return handle_; }
  const std::wstring& FinalPath() const { return path_; }
  void Close();

 private:
  // -1 is no descriptor and no handle (INVALID_HANDLE_VALUE) alike.
  static constexpr intptr_t kClosed = -1;
  intptr_t handle_ = kClosed;
  std::wstring path_;  // Windows only
};

// Opens path ("" for the current folder) as a folder of the run, following
// it as given, links included: the user's word. When make, it is made first
// where it is missing, with its parents. False when it is no folder then.
bool OpenFolder(const std::string& path, bool make, Folder* folder);

// Opens the folder name inside parent, made there when missing. A link in
// its place (to a folder, to anything, to nothing) is never followed: it is
// removed and a folder made instead. False when name holds anything else
// that is no folder (a file, a named pipe, ...), or when it cannot be made.
bool OpenSubfolder(const Folder& parent, const std::string& name, Folder* subfolder);

// A local date and time, as a DOS directory entry keeps a file's.
struct LocalTime {
  int year = 0;
  int month = 0;  // 1 to 12
  int day = 0;    // 1 to 31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

enum class WriteResult { kWritten, kFailed, kIsImage, kTakenByRun };

// Creates a new file name in folder and writes size bytes of data to it,
// every step checked; a file left half-written is removed. A free name costs
// one exclusive create, one write and one close, and nothing more. When the
// name is taken, as the host resolves names (case, 8.3 short names), the
// entry there is looked at, never opened: the image (also through a link):
// kIsImage; one of the run's files (in own): kTakenByRun; a folder: kFailed;
// anything else (a file, a link to anything, a named pipe, a socket, a
// device) is removed and the file created in its place. Where modified is
// given, the file's access and modification times are set to it, read as
// the host's local time (as unzip and mtools set a DOS time), through the
// file's own handle before it is closed; a time that cannot be set leaves
// the time it was written (the file is whole without it).
WriteResult WriteNewFile(const Folder& folder, const std::string& name, const uint8_t* data,
                         size_t size, const FileIdentity& image, RunFiles& own,
                         const LocalTime* modified = nullptr);

enum class ReadResult { kRead, kMissing, kTooLarge };

// Reads the regular file at path whole into *text when it holds at most
// limit bytes. It is opened without blocking (a named pipe with no writer
// does not hold the open), found to be a regular file on the open handle,
// and only then read: a named pipe, a device, a folder, a link to any of
// them or nothing at path is kMissing, as is a file that cannot be read;
// one of more than limit bytes is kTooLarge.
ReadResult ReadRegularFile(const std::string& path, size_t limit, std::string* text);

}  // namespace d88::host

#endif  // D88FRONTEND_HOST_H_
