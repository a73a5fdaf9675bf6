#include "tally/marker_counter.h"

#include <algorithm>

#include "tally/phrase_search.h"

namespace tj::tally {

void PhraseCounter::feed(std::string_view piece) {
  const size_t keep = phrase_.size() - 1;
  size_t from = 0;  // where the search in `piece` starts

  // A match may start in the carried tail and end in this piece.
  if (!carry_.empty()) {
    std::string joint = carry_;
    joint.append(piece.substr(0, std::min(piece.size(), keep)));
    size_t at = findPhrase(joint, phrase_, 0);
    if (at != std::string_view::npos) {
      ++count_;
      from = at + phrase_.size() - carry_.size();
      carry_.clear();
    }
  }

  size_t lastEnd = from;
  for (size_t at = findPhrase(piece, phrase_, from); at != std::string_view::npos;
       at = findPhrase(piece, phrase_, lastEnd)) {
    ++count_;
    lastEnd = at + phrase_.size();
  }

  if (lastEnd == 0) {
    // Nothing matched in this piece: the tail may still begin a match.
    if (piece.size() >= keep) {
      carry_.assign(piece.substr(piece.size() - keep));
    } else {
      carry_.append(piece);
      if (carry_.size() > keep) carry_.erase(0, carry_.size() - keep);
    }
  } else {
    size_t start = std::max(lastEnd, piece.size() > keep ? piece.size() - keep : size_t{0});
    carry_.assign(piece.substr(std::min(start, piece.size())));
  }
}

}  // namespace tj::tally
