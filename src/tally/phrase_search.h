// Finding a phrase in a piece of a file: the inner loop of marker counting.
#pragma once

#include <cstddef>
#include <string_view>

namespace tj::tally {

// Offset of the first occurrence of `phrase` in `text` at or after `from`, or npos.
std::size_t findPhrase(std::string_view text, std::string_view phrase, std::size_t from);

}  // namespace tj::tally
