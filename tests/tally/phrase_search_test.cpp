#include "tally/phrase_search.h"

#include <gtest/gtest.h>

#include <string>

#include "tally/marker_counter.h"

namespace tj::tally {
namespace {

constexpr auto npos = std::string_view::npos;

// The phrase at every offset of texts of every length up to a few blocks of the wide loop,
// after a near miss that shares its first and last byte: found exactly there, never early,
// never past the end.
TEST(PhraseSearch, FindsThePhraseAtEveryOffsetAndNothingElse) {
  const std::string phrase(kSuccessMarker);
  std::string nearMiss = phrase;
  nearMiss[phrase.size() / 2] = 'x';
  for (size_t length = phrase.size(); length < 80; ++length) {
    for (size_t at = 0; at + phrase.size() <= length; ++at) {
      std::string text(length, '.');
      if (at >= nearMiss.size()) text.replace(0, nearMiss.size(), nearMiss);
      text.replace(at, phrase.size(), phrase);
      ASSERT_EQ(findPhrase(text, phrase, 0), at) << length << " " << at;
      ASSERT_EQ(findPhrase(text, phrase, at), at) << length << " " << at;
      ASSERT_EQ(findPhrase(text, phrase, at + 1), npos) << length << " " << at;
      // Cut one byte short of the end, the phrase is not there.
      ASSERT_EQ(findPhrase(std::string_view(text).substr(0, at + phrase.size() - 1), phrase, 0),
                npos);
    }
  }
}

TEST(PhraseSearch, EdgeCases) {
  EXPECT_EQ(findPhrase("abc", "", 1), 1u);
  EXPECT_EQ(findPhrase("abc", "c", 0), 2u);
  EXPECT_EQ(findPhrase("abc", "abcd", 0), npos);
  EXPECT_EQ(findPhrase("abc", "bc", 4), npos);
  EXPECT_EQ(findPhrase("aab", "ab", 0), 1u);
}

}  // namespace
}  // namespace tj::tally
