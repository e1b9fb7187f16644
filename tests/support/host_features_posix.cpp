/*
 * On a POSIX host, tells which test features are present, gives the reason text when one is
 * missing, and makes named pipes for tests that give a tool a pipe as its image.
 */
#include <sys/stat.h>

#include "host_features.h"

namespace d88test {

bool HostHas(HostFeature feature) {
  switch (feature) {
    case HostFeature::kPipes:
      return true;
    case HostFeature::kDevFull:
      return std::filesystem::exists("/dev/full");
  }
  // A value outside the listed cases counts as absent.
  return false;
}

std::string HostLacks(HostFeature feature) {
  switch (feature) {
    case HostFeature::kPipes:
      return "this host has no pipes to give a tool as its image";
    case HostFeature::kDevFull:
      return "this host has no /dev/full";
  }
  return "";
}

// Mode 0600 lets only the owner read and write the pipe; mkfifo returns 0 on success.
bool MakeFifo(const std::filesystem::path& path) { return mkfifo(path.c_str(), 0600) == 0; }

}  // namespace d88test
