// Windows only: UTF-16 text and paths in the long form, for the image and
// for the tools' output alike.
#ifndef D88IMAGE_LONG_PATH_WINDOWS_H_
#define D88IMAGE_LONG_PATH_WINDOWS_H_

#include <windows.h>

#include <string>
#include <string_view>

namespace d88::image_file {

// text, in codePage (UTF-8 unless told), as UTF-16; what is no text in it
// becomes U+FFFD.
std::wstring Wide(std::string_view text, UINT codePage = CP_UTF8);

bool StartsWith(std::wstring_view text, std::wstring_view prefix);

// The long form of the path ("\\?\C:\..."), which no length limit and no
// manifest stands in the way of: the full path of what the user gave,
// relative to the current folder ("C:" being the current folder of drive C).
// A path in that form, or a device's ("NUL" gives "\\.\NUL"), is used as
// it is.
std::wstring LongPath(const std::wstring& wide);

}  // namespace d88::image_file

#endif  // D88IMAGE_LONG_PATH_WINDOWS_H_
