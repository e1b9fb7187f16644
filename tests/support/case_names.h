// Table cases as GoogleTest shows them: a test name made of the case's name,
// and the case printed as its name, not as its bytes (which hold addresses
// and would change the names CTest lists from build to build).
#ifndef TESTS_SUPPORT_CASE_NAMES_H_
#define TESTS_SUPPORT_CASE_NAMES_H_

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace d88test {

// The words of name joined by '_': "record 2 short" -> record_2_short.
inline std::string TestNameOf(const std::string& name) {
  std::string test;
  bool gap = false;
  for (const char c : name) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
      gap = true;
      continue;
    }
    if (gap && !test.empty()) test += '_';
    test += c;
    gap = false;
  }
  return test;
}

// For INSTANTIATE_TEST_SUITE_P, of a case that has a name.
template <typename Case>
std::string CaseName(const testing::TestParamInfo<Case>& info) {
  return TestNameOf(info.param.name);
}

}  // namespace d88test

#endif  // TESTS_SUPPORT_CASE_NAMES_H_
