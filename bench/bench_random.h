// The benchmark generators' source of sizes and contents: xorshift64*,
// small, fast and the same on every host (<random>'s distributions differ
// between standard libraries, so the images would too).
#ifndef BENCH_BENCH_RANDOM_H_
#define BENCH_BENCH_RANDOM_H_

#include <cstddef>
#include <cstdint>

namespace bench {

class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1DULL;
  }
  // A value from low to high, both included.
  size_t Between(size_t low, size_t high) {
    return low + static_cast<size_t>(Next() % (high - low + 1));
  }

 private:
  uint64_t state_;
};

}  // namespace bench

#endif  // BENCH_BENCH_RANDOM_H_
