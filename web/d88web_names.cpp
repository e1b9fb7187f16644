// The names of the host the page writes for: the runs that follow write
// files and list names as the tools do on that host, and any other name
// the page puts in a .zip (an image's folder, a folder of a .zip it opened)
// is made one that host can create. Every name also stays inside its
// folder wherever the .zip is unpacked (names::MakePortable).
#include <emscripten/emscripten.h>

#include <string>

#include "name_rules.h"

namespace {

std::string result;

d88::names::Rules RulesOf(int rules) {
  switch (rules) {
    case 0:
      return d88::names::Rules::kWindows;
    case 1:
      return d88::names::Rules::kMacos;
    default:
      return d88::names::Rules::kLinux;
  }
}

}  // namespace

extern "C" {

// Rules 0 Windows, 1 macOS, 2 Linux, for the runs from now on.
EMSCRIPTEN_KEEPALIVE void d88web_names(int rules) {
  d88::names::PosixChoice() = {RulesOf(rules), true};
}

// name (UTF-8) as a file or folder name of that host; valid until the next
// call.
EMSCRIPTEN_KEEPALIVE const char* d88web_host_name(int rules, const char* name) {
  result = name;
  d88::names::MakeName(RulesOf(rules), &result);
  d88::names::MakePortable(&result);
  if (result.empty()) result = "_";
  return result.c_str();
}

}  // extern "C"
