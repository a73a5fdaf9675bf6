#include "tally/marker_search.h"

#include <gtest/gtest.h>

#include <string>

#include "tally/marker_counter.h"

namespace tj::tally {
namespace {

using Counts = std::array<std::int64_t, 2>;

Counts counted(std::string_view text, std::string_view first, std::string_view second) {
  Counts counts{};
  countMarkers(text, {first, second}, counts);
  return counts;
}

// Each marker at every offset of texts of every length up to a few blocks of the wide loop,
// after near misses that share its first and last byte: counted once, and not at all when the
// text ends one byte short of its end.
TEST(MarkerSearch, FindsEachMarkerAtEveryOffsetAndNothingElse) {
  const std::string markers[] = {std::string(kSuccessMarker), std::string(kFilteredMarker)};
  for (int which = 0; which < 2; ++which) {
    const std::string& marker = markers[which];
    std::string nearMiss = marker;
    nearMiss[marker.size() / 2] = 'x';
    for (size_t length = marker.size(); length < 90; ++length) {
      for (size_t at = 0; at + marker.size() <= length; ++at) {
        std::string text(length, '.');
        if (at >= nearMiss.size()) text.replace(0, nearMiss.size(), nearMiss);
        if (length - (at + marker.size()) >= nearMiss.size()) {
          text.replace(length - nearMiss.size(), nearMiss.size(), nearMiss);
        }
        text.replace(at, marker.size(), marker);
        Counts expected{};
        expected[which] = 1;
        ASSERT_EQ(counted(text, markers[0], markers[1]), expected) << length << " " << at;
        ASSERT_EQ(counted(std::string_view(text).substr(0, at + marker.size() - 1), markers[0],
                          markers[1]),
                  Counts{})
            << length << " " << at;
      }
    }
  }
}

TEST(MarkerSearch, CountsEveryOccurrenceOfBothInOnePass) {
  // Both markers side by side, many times over: more than one match in a block of the loop.
  std::string text;
  for (int i = 0; i < 50; ++i) text += std::string(kSuccessMarker) + std::string(kFilteredMarker);
  EXPECT_EQ(counted(text, kSuccessMarker, kFilteredMarker), (Counts{50, 50}));
  // Overlapping occurrences all count; a text shorter than a marker holds none.
  EXPECT_EQ(counted(std::string(40, 'a'), "aa", "aaa"), (Counts{39, 38}));
  EXPECT_EQ(counted("xyzab", "ab", "xyzabc"), (Counts{1, 0}));
  EXPECT_EQ(counted("", "ab", "cd"), (Counts{0, 0}));
}

TEST(MarkerSearch, TellsWhetherAMarkerCanOverlapItself) {
  EXPECT_TRUE(canOverlapItself("aa"));
  EXPECT_TRUE(canOverlapItself("abcab"));
  EXPECT_FALSE(canOverlapItself("aab"));
  EXPECT_FALSE(canOverlapItself(kSuccessMarker));
  EXPECT_FALSE(canOverlapItself(kFilteredMarker));
}

}  // namespace
}  // namespace tj::tally
