// The two tools as the tests run them over the same cases: which one, its
// name and its path, and the name column of its text listing.
#ifndef TESTS_SUPPORT_TOOLS_H_
#define TESTS_SUPPORT_TOOLS_H_

#include <string>

#include "cli_runner.h"

namespace d88test {

enum class Tool { kTs, kCpm };

inline const char* ToolName(Tool tool) { return tool == Tool::kTs ? "d88ts" : "d88cpm"; }
inline std::string ToolPath(Tool tool) { return tool == Tool::kTs ? D88tsPath() : D88cpmPath(); }

// name padded to the 12 columns a listing line gives it; one column a byte
// (ASCII names and escapes).
inline std::string ListingPadded(const std::string& name) {
  return name + std::string(name.size() < 12 ? 12 - name.size() : 0, ' ');
}

}  // namespace d88test

#endif  // TESTS_SUPPORT_TOOLS_H_
