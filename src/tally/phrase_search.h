// Finding two phrases in a piece of a file in one pass: the inner loop of marker counting.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace tj::tally {

// Whether an occurrence of `phrase` can begin inside another one: a part at its start that is
// also at its end. A phrase that cannot has as many occurrences as non-overlapping ones.
constexpr bool canOverlapItself(std::string_view phrase) {
  for (std::size_t n = 1; n < phrase.size(); ++n) {
    if (phrase.substr(0, n) == phrase.substr(phrase.size() - n)) return true;
  }
  return false;
}

// Adds to counts[i] the occurrences of phrases[i] that lie wholly in `text`, every one of them
// (overlapping ones too), reading `text` once for both. Each phrase has two bytes or more.
void countPhrases(std::string_view text, const std::array<std::string_view, 2>& phrases,
                  std::array<std::int64_t, 2>& counts);

}  // namespace tj::tally
