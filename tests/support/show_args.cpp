// A stand-in for a tool in the runner's own tests. It prints each argument it
// got, argv[0] too, between angle brackets, one a line (UTF-8), then whether
// standard input ended at once, then a line on standard error between two on
// standard output; it writes "here" into the file HERE in its current
// directory and exits with status 3.
//
// With the one argument --bare-line-end it writes "a\r\nb\n" in binary mode
// (the second line without the "\r" that text mode adds on Windows) and exits
// with 0.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

namespace {

int Show(const std::vector<std::string>& args) {
  if (args.size() == 2 && args[1] == "--bare-line-end") {
#if defined(_WIN32)
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    std::fputs("a\r\nb\n", stdout);
    return 0;
  }
  for (const std::string& arg : args) std::printf("<%s>\n", arg.c_str());
  std::printf("standard input: %s\n", std::getchar() == EOF ? "ended" : "has bytes");
  std::fflush(stdout);
  std::fputs("on standard error\n", stderr);
  std::fflush(stderr);
  std::puts("last line");
  if (std::FILE* here = std::fopen("HERE", "wb")) {
    std::fputs("here", here);
    std::fclose(here);
  }
  return 3;
}

}  // namespace

#if defined(_WIN32)
// Wide, so that the arguments are seen as the runner gave them, whatever the
// ANSI code page.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
    std::string arg(static_cast<size_t>(length > 0 ? length : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, arg.data(), length, nullptr, nullptr);
    arg.resize(std::strlen(arg.c_str()));
    args.push_back(arg);
  }
  return Show(args);
}
#else
int main(int argc, char** argv) { return Show(std::vector<std::string>(argv, argv + argc)); }
#endif
