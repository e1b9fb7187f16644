// What the host the tests run on can do, so that a test needing what it
// lacks is skipped with its reason instead of failing or vanishing.
#ifndef TESTS_SUPPORT_HOST_FEATURES_H_
#define TESTS_SUPPORT_HOST_FEATURES_H_

#include <filesystem>
#include <string>

namespace d88test {

enum class HostFeature {
  kPipes,     // pipes and named pipes a tool can be given as its image
  kDevFull,   // /dev/full, where every write fails
};

bool HostHas(HostFeature feature);
// Why a test that needs feature is skipped here.
std::string HostLacks(HostFeature feature);

// Makes a named pipe at path; false when it cannot.
bool MakeFifo(const std::filesystem::path& path);

}  // namespace d88test

#endif  // TESTS_SUPPORT_HOST_FEATURES_H_
