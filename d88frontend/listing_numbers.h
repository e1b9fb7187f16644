// Numbers of the listings, formatted by hand: printf's parsing and
// to_string's temporaries cost more than the rest of a small file's line,
// and -j lists four numbers for every sector read.
#ifndef D88FRONTEND_LISTING_NUMBERS_H_
#define D88FRONTEND_LISTING_NUMBERS_H_

#include <cstddef>
#include <string>

namespace d88 {

// The most characters PutDecimal writes: a sign and 19 digits.
constexpr size_t kMaxDecimalLength = 20;

// Writes value in decimal at dest (no terminator); returns the characters
// written, at most kMaxDecimalLength.
inline size_t PutDecimal(char* dest, long long value) {
  char digits[kMaxDecimalLength];
  size_t count = 0;
  // The magnitude in unsigned arithmetic, so that the lowest value has one.
  unsigned long long rest = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                      : static_cast<unsigned long long>(value);
  // Nearly every number fits 32 bits, where division is cheaper.
  while (rest > 0xFFFFFFFFULL) {
    digits[count++] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  }
  auto small = static_cast<unsigned>(rest);
  do {
    digits[count++] = static_cast<char>('0' + small % 10);
    small /= 10;
  } while (small != 0);
  size_t length = 0;
  if (value < 0) dest[length++] = '-';
  while (count > 0) dest[length++] = digits[--count];
  return length;
}

// As "%<width>lld": decimal, right-aligned in width columns (none: as is).
inline void AppendDecimal(std::string* out, long long value, size_t width = 0) {
  char text[kMaxDecimalLength];
  const size_t length = PutDecimal(text, value);
  if (length < width) out->append(width - length, ' ');
  out->append(text, length);
}

}  // namespace d88

#endif  // D88FRONTEND_LISTING_NUMBERS_H_
