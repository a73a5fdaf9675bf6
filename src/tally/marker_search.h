// Finding both markers in a piece of a file in one pass: the inner loop of marker counting.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace tj::tally {

// Whether an occurrence of `marker` can begin inside another one: a part at its start that is
// also at its end. A marker that cannot has as many occurrences as non-overlapping ones.
constexpr bool canOverlapItself(std::string_view marker) {
  for (std::size_t n = 1; n < marker.size(); ++n) {
    if (marker.substr(0, n) == marker.substr(marker.size() - n)) return true;
  }
  return false;
}

// Adds to counts[i] the occurrences of markers[i] that lie wholly in `text`, every one of them
// (overlapping ones too), reading `text` once for both. Each marker has two bytes or more.
void countMarkers(std::string_view text, const std::array<std::string_view, 2>& markers,
                  std::array<std::int64_t, 2>& counts);

}  // namespace tj::tally
