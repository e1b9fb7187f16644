// The host interface on Windows: UTF-16 paths and command line, the wide
// file and console calls, and code page 932 through MultiByteToWideChar
// whatever the user's own code page is.
#include <windows.h>
#include <shellapi.h>

#include <cctype>
#include <cwchar>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "host.h"

namespace d88::host {

const bool kUnicodeNames = true;

namespace {

constexpr UINT kCodePage932 = 932;

std::wstring Wide(const std::string& utf8, UINT codePage = CP_UTF8) {
  if (utf8.empty()) return std::wstring();
  const int length = MultiByteToWideChar(codePage, 0, utf8.data(), static_cast<int>(utf8.size()),
                                         nullptr, 0);
  std::wstring wide(static_cast<size_t>(length > 0 ? length : 0), L'\0');
  if (length > 0) {
    MultiByteToWideChar(codePage, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                        length);
  }
  return wide;
}

std::string Narrow(const wchar_t* wide, size_t size, UINT codePage = CP_UTF8) {
  if (size == 0) return std::string();
  const int length = WideCharToMultiByte(codePage, 0, wide, static_cast<int>(size), nullptr, 0,
                                         nullptr, nullptr);
  std::string text(static_cast<size_t>(length > 0 ? length : 0), '\0');
  if (length > 0) {
    WideCharToMultiByte(codePage, 0, wide, static_cast<int>(size), text.data(), length, nullptr,
                        nullptr);
  }
  return text;
}

std::filesystem::path PathOf(const std::string& utf8) { return std::filesystem::path(Wide(utf8)); }

}  // namespace

std::vector<std::string> Arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) args.push_back(Narrow(wide[i], wcslen(wide[i])));
  LocalFree(wide);
  return args;
}

void PrepareConsole() {}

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
    return WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written,
                         nullptr) != 0 &&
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
  const int count = MultiByteToWideChar(kCodePage932, MB_ERR_INVALID_CHARS,
                                        reinterpret_cast<const char*>(bytes),
                                        static_cast<int>(length), wide, 4);
  if (count != 1) return false;
  out->append(Narrow(wide, 1));
  return true;
}

namespace {

bool IsReserved(char c) {
  return static_cast<unsigned char>(c) < 0x20 || std::string_view("<>:\"/\\|?*").find(c) !=
                                                     std::string_view::npos;
}

// CON, PRN, AUX, NUL, COM1-9 and LPT1-9 name devices in any folder, in any
// case, with any extension, and with spaces before the extension.
bool IsDeviceName(const std::string& name) {
  std::string base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL") return true;
  return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
         base[3] >= '1' && base[3] <= '9';
}

}  // namespace

void MakeHostName(std::string* name) {
  for (char& c : *name) {
    if (IsReserved(c)) c = '_';
  }
  // Windows drops trailing dots and spaces from a name: the file created
  // would not be the file listed.
  for (size_t i = name->size(); i > 0 && ((*name)[i - 1] == '.' || (*name)[i - 1] == ' '); --i) {
    (*name)[i - 1] = '_';
  }
  if (IsDeviceName(*name)) name->insert(0, "_");
}

namespace {

FileIdentity IdentityOfHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return {};
  return {info.dwVolumeSerialNumber,
          (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow, true};
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

FileIdentity IdentityOf(const std::string& path) {
  HANDLE handle = CreateFileW(Wide(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {};
  const FileIdentity identity = IdentityOfHandle(handle);
  CloseHandle(handle);
  return identity;
}

bool MakeFolders(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(PathOf(path), ec);
  return std::filesystem::is_directory(PathOf(path), ec);
}

WriteResult WriteWholeFile(const std::string& path, const uint8_t* data, size_t size,
                           const FileIdentity& image) {
  const std::wstring widePath = Wide(path);
  // A new file cannot be the image: only a name that exists needs the check.
  HANDLE handle = CreateFileW(widePath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS) {
    // Looked at without write access: the image is never opened for writing.
    if (SameFile(IdentityOf(path), image)) return WriteResult::kIsImage;
    handle = CreateFileW(widePath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                         TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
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
  const bool closed = CloseHandle(handle) != 0;
  if (complete && closed) return WriteResult::kWritten;
  // A half-written file is worse than none.
  DeleteFileW(widePath.c_str());
  return WriteResult::kFailed;
}

}  // namespace d88::host
