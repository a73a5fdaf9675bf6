// Counts the two markers in a file's content as it streams in, finding
// occurrences that straddle the boundary between two pieces.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "tally/marker_search.h"

namespace tj::tally {

inline constexpr std::string_view kSuccessMarker = "文件上传成功！";
inline constexpr std::string_view kFilteredMarker = "已经上传过，过滤";

// Every occurrence of a marker is counted, which is its count of non-overlapping ones only
// because neither marker can begin inside an occurrence of itself.
static_assert(!canOverlapItself(kSuccessMarker) && !canOverlapItself(kFilteredMarker));

class MarkerCounter {
 public:
  void feed(std::span<const char> piece);
  std::int64_t success() const { return counts_[0]; }
  std::int64_t filtered() const { return counts_[1]; }

 private:
  static constexpr std::size_t kCarried =
      std::max(kSuccessMarker.size(), kFilteredMarker.size()) - 1;

  std::array<std::int64_t, 2> counts_{};
  // The stream's last bytes, too few to hold a whole marker: an occurrence is counted with
  // the piece that brings its last byte.
  std::array<char, kCarried> carry_{};
  std::size_t carried_ = 0;
};

}  // namespace tj::tally
