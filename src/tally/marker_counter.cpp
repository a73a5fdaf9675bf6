/*
 * Counts both markers in a stream cut at arbitrary points: each piece is joined to the carried
 * bytes to find occurrences crossing the cut, then searched by itself, and its end is carried on.
 */
#include "tally/marker_counter.h"

#include <algorithm>
#include <cstring>

namespace tj::tally {
namespace {

constexpr std::array<std::string_view, 2> kMarkers = {kSuccessMarker, kFilteredMarker};

}  // namespace

void MarkerCounter::feed(std::span<const char> piece) {
  // Occurrences that begin in the carried bytes and end in this piece.
  if (carried_ > 0 && !piece.empty()) {
    std::array<char, 2 * kCarried> joint;
    const std::size_t taken = std::min(piece.size(), kCarried);
    std::memcpy(joint.data(), carry_.data(), carried_);
    std::memcpy(joint.data() + carried_, piece.data(), taken);
    const std::size_t jointSize = carried_ + taken;
    for (std::size_t i = 0; i < kMarkers.size(); ++i) {
      const std::string_view marker = kMarkers[i];
      for (std::size_t start = 0; start < carried_; ++start) {
        const std::size_t end = start + marker.size();
        // Requiring the end to pass the carried bytes avoids double counting: in UTF-8 the 21-byte
        // success marker fits wholly within 23 carried bytes, and was counted earlier.
        if (joint[start] == marker[0] && end > carried_ && end <= jointSize &&
            std::memcmp(joint.data() + start, marker.data(), marker.size()) == 0) {
          ++counts_[i];
        }
      }
    }
  }

  countMarkers(std::string_view(piece.data(), piece.size()), kMarkers, counts_);

  if (piece.size() >= kCarried) {
    std::memcpy(carry_.data(), piece.data() + piece.size() - kCarried, kCarried);
    carried_ = kCarried;
    return;
  }
  // A short piece: what was carried moves up to make room for it.
  const std::size_t kept = std::min(carried_, kCarried - piece.size());
  // With 10 bytes carried and a piece of 20, the last 3 are kept, making 23; source and
  // destination may overlap, hence memmove.
  std::memmove(carry_.data(), carry_.data() + carried_ - kept, kept);
  std::memcpy(carry_.data() + kept, piece.data(), piece.size());
  carried_ = kept + piece.size();
}

}  // namespace tj::tally
