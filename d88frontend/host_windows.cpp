// The host interface on Windows: UTF-16 paths and command line, the wide
// file and console calls, and code page 932 through MultiByteToWideChar
// whatever the user's own code page is.
#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <utility>

#include "host.h"
#include "long_path_windows.h"
#include "name_rules.h"

namespace d88::host {

const bool kUnicodeNames = true;

namespace {

constexpr UINT kCodePage932 = 932;

using image_file::StartsWith;
using image_file::Wide;

std::string Narrow(const wchar_t* wide, size_t size, UINT codePage = CP_UTF8) {
  if (size == 0) return std::string();
  const int length =
      WideCharToMultiByte(codePage, 0, wide, static_cast<int>(size), nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(length > 0 ? length : 0), '\0');
  if (length > 0) {
    WideCharToMultiByte(codePage, 0, wide, static_cast<int>(size), text.data(), length, nullptr,
                        nullptr);
  }
  return text;
}

// Every path the tools write goes in the long form (see long_path_windows.h).
std::wstring LongPath(const std::string& utf8) { return image_file::LongPath(Wide(utf8)); }

}  // namespace

std::vector<std::string> Arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) args.push_back(Narrow(wide[i], wcslen(wide[i])));
  LocalFree(wide);
  // The usage line names the program as one types it: "d88ts", not
  // "C:\Program Files\d88tools\d88ts.exe".
  if (!args.empty()) {
    std::string& program = args[0];
    program.erase(0, program.find_last_of("\\/:") + 1);
    if (program.size() > 4) {
      std::string extension = program.substr(program.size() - 4);
      for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (extension == ".exe") program.resize(program.size() - 4);
    }
  }
  return args;
}

namespace {

// The file being written, for the interruption handler, which runs on a
// thread of its own: the lock keeps a file from being begun or finished
// while the handler looks, and the handler keeps it to the end.
SRWLOCK writingLock = SRWLOCK_INIT;
HANDLE writingHandle = INVALID_HANDLE_VALUE;

// What Windows gives a program that Ctrl+C ends.
constexpr UINT kControlCExit = 0xC000013A;

BOOL WINAPI OnInterruption(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  AcquireSRWLockExclusive(&writingLock);
  if (writingHandle != INVALID_HANDLE_VALUE) {
    // Removed when its handle closes, as the process ends.
    FILE_DISPOSITION_INFO remove{TRUE};
    SetFileInformationByHandle(writingHandle, FileDispositionInfo, &remove, sizeof remove);
  }
  TerminateProcess(GetCurrentProcess(), kControlCExit);
  return TRUE;
}

}  // namespace

void PrepareConsole() { SetConsoleCtrlHandler(OnInterruption, TRUE); }

bool WriteText(FILE* stream, const std::string& text, bool utf8) {
  if (text.empty()) return true;
  HANDLE handle = GetStdHandle(stream == stdout ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
    // A console shows UTF-16 in any code page.
    fflush(stream);
    std::wstring wide;
    for (wchar_t c : Wide(text)) {
      if (c == L'\n') wide.push_back(L'\r');
      wide.push_back(c);
    }
    DWORD written = 0;
    return WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr) !=
               0 &&
           written == wide.size();
  }
  // Redirected: the bytes the tools always wrote, code page 932, unless
  // UTF-8 was asked for. The stream's text mode ends lines with CRLF.
  const std::string bytes = utf8 ? text : [&] {
    const std::wstring wide = Wide(text);
    return Narrow(wide.data(), wide.size(), kCodePage932);
  }();
  return fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
}

Cp932Converter::Cp932Converter() : handle_(nullptr) {}
Cp932Converter::~Cp932Converter() = default;

bool Cp932Converter::AppendCharacter(const uint8_t* bytes, size_t length, std::string* out) const {
  wchar_t wide[4];
  const int count =
      MultiByteToWideChar(kCodePage932, MB_ERR_INVALID_CHARS, reinterpret_cast<const char*>(bytes),
                          static_cast<int>(length), wide, 4);
  if (count != 1) return false;
  out->append(Narrow(wide, 1));
  return true;
}

bool Cp932Converter::FromUtf8(const std::string& utf8, std::string* out) const {
  if (utf8.empty()) {
    out->clear();
    return true;
  }
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                         static_cast<int>(utf8.size()), nullptr, 0);
  if (length <= 0) return false;
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                      wide.data(), length);
  BOOL lost = FALSE;
  const int size = WideCharToMultiByte(kCodePage932, WC_NO_BEST_FIT_CHARS, wide.data(), length,
                                       nullptr, 0, nullptr, &lost);
  if (size <= 0 || lost) return false;
  std::string text(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(kCodePage932, WC_NO_BEST_FIT_CHARS, wide.data(), length, text.data(), size,
                      nullptr, nullptr);
  *out = std::move(text);
  return true;
}

// Windows' rules, as the page also follows them (name_rules.h).
void MakeHostName(std::string* name) { names::MakeName(names::Rules::kWindows, name); }

std::string NameKey(const std::string& name) { return names::Key(names::Rules::kWindows, name); }

// The file system gives short names and tells of them on a create.
bool ModelsShortNames() { return false; }

namespace {

// The folder as Windows takes it when it is the last part of a path: its
// trailing dots and spaces go ("out." and "out " are "out"). Inside a longer
// path they would stay, and the files would go to another folder than the
// one made. The long form is taken as it is written; "." and ".." stay.
std::string FolderAsLastPart(const std::string& folder) {
  if (folder.compare(0, 4, "\\\\?\\") == 0) return folder;
  const size_t start = folder.find_last_of("\\/:") + 1;  // 0 when there is none
  std::string part = folder.substr(start);
  while (!part.empty() && part.back() == ' ') part.pop_back();
  if (part == "." || part == "..") return folder;
  size_t end = folder.size();
  while (end > start && (folder[end - 1] == '.' || folder[end - 1] == ' ')) --end;
  return folder.substr(0, end);
}

}  // namespace

std::string JoinPath(const std::string& given, const std::string& name) {
  const std::string folder = FolderAsLastPart(given);
  if (folder.empty()) return name;
  const char last = folder.back();
  // "C:" is the current folder of drive C: "C:name" is in it, "C:\name" not.
  if (last == '\\' || last == '/' || (folder.size() == 2 && last == ':')) return folder + name;
  return folder + "\\" + name;
}

namespace {

FileIdentity IdentityOfHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return {};
  return {info.dwVolumeSerialNumber,
          (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow, true};
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Who the entry at path is; through links (the file they lead to), or not
// (the link itself).
FileIdentity IdentityOfEntry(const std::wstring& path, bool followLinks) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  HANDLE handle = CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {};
  const FileIdentity identity = IdentityOfHandle(handle);
  CloseHandle(handle);
  return identity;
}

// A folder, or a link that leads to one.
bool IsFolder(const std::wstring& path) {
  HANDLE handle = CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool folder = GetFileInformationByHandle(handle, &info) &&
                      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  CloseHandle(handle);
  return folder;
}

// Where the root of a long-form path ends: "\\?\C:" or "\\?\UNC\server\share".
size_t RootLength(const std::wstring& path) {
  if (StartsWith(path, L"\\\\?\\UNC\\")) {
    const size_t server = path.find(L'\\', 8);
    if (server == std::wstring::npos) return path.size();
    const size_t share = path.find(L'\\', server + 1);
    return share == std::wstring::npos ? path.size() : share;
  }
  const size_t root = path.find(L'\\', 4);
  return root == std::wstring::npos ? path.size() : root;
}

bool MakeFolderAndParents(const std::wstring& path) {
  if (IsFolder(path)) return true;
  const size_t cut = path.find_last_of(L'\\');
  if (cut != std::wstring::npos && cut > RootLength(path)) {
    MakeFolderAndParents(path.substr(0, cut));
  }
  CreateDirectoryW(path.c_str(), nullptr);
  return IsFolder(path);
}

// One exclusive create, named for the interruption handler before it can
// be interrupted. A link of that name is never followed: CREATE_NEW fails
// on any entry, and the caller looks at it.
HANDLE CreateExclusive(const std::wstring& path) {
  AcquireSRWLockExclusive(&writingLock);
  HANDLE handle =
      CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  const DWORD error = GetLastError();
  writingHandle = handle;
  ReleaseSRWLockExclusive(&writingLock);
  SetLastError(error);
  return handle;
}

bool CloseWritten(HANDLE handle) {
  AcquireSRWLockExclusive(&writingLock);
  const bool closed = CloseHandle(handle) != 0;
  writingHandle = INVALID_HANDLE_VALUE;
  ReleaseSRWLockExclusive(&writingLock);
  return closed;
}

// A folder of the run is held without FILE_SHARE_DELETE: no one renames or
// removes it, so no one puts a link in its place, while the run holds it.
constexpr DWORD kShareAllButDelete = FILE_SHARE_READ | FILE_SHARE_WRITE;

// The final path of an open folder, in the long form, with no link in it.
std::wstring FinalPathOf(HANDLE handle) {
  const DWORD size = GetFinalPathNameByHandleW(handle, nullptr, 0, FILE_NAME_NORMALIZED);
  if (size == 0) return std::wstring();
  std::wstring path(size, L'\0');
  const DWORD length = GetFinalPathNameByHandleW(handle, path.data(), size, FILE_NAME_NORMALIZED);
  if (length == 0 || length >= size) return std::wstring();
  path.resize(length);
  return path;
}

std::wstring Inside(const Folder& folder, const std::string& name) {
  std::wstring path = folder.FinalPath();
  if (!path.empty() && path.back() != L'\\') path.push_back(L'\\');
  path += Wide(name);
  return path;
}

}  // namespace

void Folder::Close() {
  if (handle_ != kClosed) CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = kClosed;
  path_.clear();
}

FileIdentity IdentityOf(const std::string& path) { return IdentityOfEntry(LongPath(path), true); }

bool OpenFolder(const std::string& path, bool make, Folder* folder) {
  folder->Close();
  const std::wstring wide = LongPath(path.empty() ? std::string(".") : path);
  if (make && !path.empty() && !MakeFolderAndParents(wide)) return false;
  // Followed as given, links included: the user's word.
  HANDLE handle = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kShareAllButDelete, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    CloseHandle(handle);
    return false;
  }
  std::wstring finalPath = FinalPathOf(handle);
  if (finalPath.empty()) finalPath = wide;
  *folder = Folder(reinterpret_cast<intptr_t>(handle), std::move(finalPath));
  return true;
}

bool OpenSubfolder(const Folder& parent, const std::string& name, Folder* subfolder) {
  subfolder->Close();
  const std::wstring path = Inside(parent, name);
  // Each round makes the folder or finds one; a link found in its place is
  // removed. Someone who puts links there faster than they are removed
  // gets the folder message, never a write through a link.
  for (int round = 0; round < 4; ++round) {
    if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      return false;
    }
    // The entry itself, not what a link of that name leads to.
    HANDLE handle =
        CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAllButDelete, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_NOT_FOUND) continue;  // gone meanwhile: made again
      return false;
    }
    FILE_ATTRIBUTE_TAG_INFO entry;
    if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &entry, sizeof entry)) {
      CloseHandle(handle);
      return false;
    }
    const bool folder = (entry.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // Symbolic links and junctions lead elsewhere; other reparse points
    // (a file system filter's) keep the folder where it is.
    const bool link = (entry.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                      IsReparseTagNameSurrogate(entry.ReparseTag);
    if (folder && !link) {
      // Its place holds no link, and cannot be given one while it is held.
      *subfolder = Folder(reinterpret_cast<intptr_t>(handle), path);
      return true;
    }
    CloseHandle(handle);
    // A file, a named pipe, a device: the user's, left alone.
    if (!link) return false;
    // A link holds no data of the user's: the link itself goes.
    const bool removed =
        folder ? RemoveDirectoryW(path.c_str()) != 0 : DeleteFileW(path.c_str()) != 0;
    if (!removed && GetLastError() != ERROR_FILE_NOT_FOUND) return false;
  }
  return false;
}

namespace {

// Sets the times of the open file handle to time, read as local time.
void SetTimes(HANDLE handle, const LocalTime& time) {
  SYSTEMTIME local{};
  local.wYear = static_cast<WORD>(time.year);
  local.wMonth = static_cast<WORD>(time.month);
  local.wDay = static_cast<WORD>(time.day);
  local.wHour = static_cast<WORD>(time.hour);
  local.wMinute = static_cast<WORD>(time.minute);
  local.wSecond = static_cast<WORD>(time.second);
  SYSTEMTIME universal{};
  FILETIME when{};
  if (TzSpecificLocalTimeToSystemTime(nullptr, &local, &universal) &&
      SystemTimeToFileTime(&universal, &when)) {
    ::SetFileTime(handle, nullptr, &when, &when);
  }
}

}  // namespace

WriteResult WriteNewFile(const Folder& folder, const std::string& name, const uint8_t* data,
                         size_t size, const FileIdentity& image, RunFiles& own,
                         const LocalTime* modified) {
  const std::wstring widePath = Inside(folder, name);
  HANDLE handle = CreateExclusive(widePath);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // Also an 8.3 short name, or another case, of an existing entry.
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS &&
        error != ERROR_ACCESS_DENIED) {
      return WriteResult::kFailed;
    }
    const DWORD attributes = GetFileAttributesW(widePath.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return WriteResult::kFailed;
    const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    const bool isFolder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (isFolder && !link) return WriteResult::kFailed;
    // Looked at without write access: the image is never opened for writing.
    if (SameFile(IdentityOfEntry(widePath, true), image)) return WriteResult::kIsImage;
    if (own.Contains(IdentityOfEntry(widePath, false))) return WriteResult::kTakenByRun;
    // Whatever else stands there is not written through: it goes.
    const bool readOnly = !link && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (readOnly) SetFileAttributesW(widePath.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    const bool removed =
        isFolder ? RemoveDirectoryW(widePath.c_str()) != 0 : DeleteFileW(widePath.c_str()) != 0;
    if (!removed) {
      // A file that stays (another program holds it) stays as it was.
      if (readOnly) SetFileAttributesW(widePath.c_str(), attributes);
      return WriteResult::kFailed;
    }
    handle = CreateExclusive(widePath);
  }
  if (handle == INVALID_HANDLE_VALUE) return WriteResult::kFailed;
  bool complete = true;
  while (complete && size > 0) {
    const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD written = 0;
    complete = WriteFile(handle, data, chunk, &written, nullptr) != 0 && written == chunk;
    data += chunk;
    size -= chunk;
  }
  // Set last: a write after it would move the time on again.
  if (complete && modified != nullptr) SetTimes(handle, *modified);
  const bool closed = CloseWritten(handle);
  if (complete && closed) return WriteResult::kWritten;
  // A half-written file is worse than none.
  DeleteFileW(widePath.c_str());
  return WriteResult::kFailed;
}

ReadResult ReadRegularFile(const std::string& path, size_t limit, std::string* text) {
  // No FILE_FLAG_BACKUP_SEMANTICS: a folder does not open.
  const HANDLE file = CreateFileW(LongPath(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return ReadResult::kMissing;
  ReadResult result = ReadResult::kRead;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    result = ReadResult::kMissing;
  } else if (((static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow) > limit) {
    result = ReadResult::kTooLarge;
  } else {
    text->clear();
    char chunk[8192];
    for (;;) {
      DWORD got = 0;
      if (!ReadFile(file, chunk, sizeof chunk, &got, nullptr)) {
        result = ReadResult::kMissing;
        break;
      }
      if (got == 0) break;
      text->append(chunk, got);
      if (text->size() > limit) {
        result = ReadResult::kTooLarge;
        break;
      }
    }
  }
  if (!CloseHandle(file) && result == ReadResult::kRead) result = ReadResult::kMissing;
  if (result != ReadResult::kRead) text->clear();
  return result;
}

}  // namespace d88::host
