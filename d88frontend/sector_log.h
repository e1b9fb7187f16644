// The sectors a walk reads, as the reader's trace tells them, kept until the
// catalogue takes them for the disk or the file they were read for. Only -j
// keeps them: without it the reader has no trace and this costs nothing.
#ifndef D88FRONTEND_SECTOR_LOG_H_
#define D88FRONTEND_SECTOR_LOG_H_

#include <cstdint>
#include <vector>

#include "d88_image.h"

namespace d88 {

// One sector looked for: its place (track index and R), the bytes wanted
// from it and the bytes it gave (0: missing; fewer than wanted: short).
struct SectorRead {
  int32_t track = 0;
  int32_t r = 0;
  int32_t wanted = 0;
  int32_t got = 0;
  bool operator==(const SectorRead& o) const {
    return track == o.track && r == o.r && wanted == o.wanted && got == o.got;
  }
};

class SectorLog : public SectorTrace {
 public:
  SectorLog();

  // Keeps a place's first read only: a run with a gap is read a second
  // time, and a file may list a block twice.
  void Sought(int32_t track, int32_t r, int32_t wanted, int32_t got) override;
  // Forgets the reads not taken yet: what is read from here on is read for
  // what comes next.
  void Clear();
  // The reads since the last Clear or Take, in the order they were made.
  std::vector<SectorRead> Take();

 private:
  std::vector<SectorRead> reads_;
  // For each place a track index and R can name, the generation that last
  // read it: a place is in reads_ when its stamp is the current one.
  static constexpr int32_t kRecords = 256;
  std::vector<uint32_t> seen_;
  uint32_t generation_ = 1;
};

}  // namespace d88

#endif  // D88FRONTEND_SECTOR_LOG_H_
