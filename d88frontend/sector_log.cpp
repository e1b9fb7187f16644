#include "sector_log.h"

#include <algorithm>
#include <utility>

namespace d88 {

SectorLog::SectorLog() : seen_(static_cast<size_t>(kTrackCount) * kRecords, 0) {}

void SectorLog::Sought(int32_t track, int32_t r, int32_t wanted, int32_t got) {
  if (track >= 0 && track < kTrackCount && r >= 0 && r < kRecords) {
    uint32_t& stamp = seen_[static_cast<size_t>(track) * kRecords + static_cast<size_t>(r)];
    if (stamp == generation_) return;
    stamp = generation_;
  } else if (std::any_of(reads_.begin(), reads_.end(), [&](const SectorRead& read) {
               return read.track == track && read.r == r;
             })) {
    // No reader asks for such a place; kept apart all the same.
    return;
  }
  reads_.push_back({track, r, wanted, got});
}

void SectorLog::Clear() {
  reads_.clear();
  if (++generation_ == 0) {
    // After 2^32 generations the stamps start over.
    std::fill(seen_.begin(), seen_.end(), 0);
    generation_ = 1;
  }
}

std::vector<SectorRead> SectorLog::Take() {
  std::vector<SectorRead> taken = std::move(reads_);
  Clear();
  return taken;
}

}  // namespace d88
