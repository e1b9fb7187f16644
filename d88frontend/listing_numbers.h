// Numbers of the listings, formatted by hand: printf's parsing and
// to_string's temporaries cost more than the rest of a small file's line,
// and -j lists a number for every sector read.
#ifndef D88FRONTEND_LISTING_NUMBERS_H_
#define D88FRONTEND_LISTING_NUMBERS_H_

#include <cstddef>
#include <string>

namespace d88 {

// As "%<width>lld": decimal, right-aligned in width columns (none: as is).
inline void AppendDecimal(std::string* out, long long value, size_t width = 0) {
  char digits[20];
  size_t count = 0;
  // The magnitude in unsigned arithmetic, so that the lowest value has one.
  unsigned long long rest =
      value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  do {
    digits[count++] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  const size_t length = count + (value < 0 ? 1 : 0);
  if (length < width) out->append(width - length, ' ');
  if (value < 0) out->push_back('-');
  while (count > 0) out->push_back(digits[--count]);
}

}  // namespace d88

#endif  // D88FRONTEND_LISTING_NUMBERS_H_
