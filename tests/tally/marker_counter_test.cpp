/*
 * Checks the streaming marker counter against a simple search of the whole text. Random text
 * mixing whole markers, look-alike fragments and broken characters is fed in random pieces, and
 * both totals must match the plain count. A second test feeds fixed text in one call, then UTF-16
 * bytes.
 */
#include "tally/marker_counter.h"

#include <gtest/gtest.h>

#include <random>

namespace tj::tally {
namespace {

// Resumes after each match, so overlaps count once: "aa" in "aaaa" gives 2. The phrase must not be
// empty, or the search would never advance.
std::int64_t plainCount(std::string_view text, std::string_view phrase) {
  std::int64_t n = 0;
  for (size_t at = text.find(phrase); at != std::string_view::npos;
       at = text.find(phrase, at + phrase.size())) {
    ++n;
  }
  return n;
}

std::string sampleLog(std::mt19937& rng, int lines) {
  const std::string pieces[] = {std::string(kSuccessMarker),
                                std::string(kFilteredMarker),
                                "2024_04_01 12:00:00 ",
                                "文件",
                                "上传",
                                "已经上传过，",
                                "！",
                                "x\n",
                                "\xE6",
                                "\xE5\xB7"};
  // The fixed seed in the caller makes a failing round repeatable.
  std::string out;
  for (int i = 0; i < lines; ++i) out += pieces[rng() % std::size(pieces)];
  return out;
}

// Every way of cutting the stream must give the same counts as a whole-buffer search.
TEST(MarkerCounter, CountsAcrossAnyPieceBoundaries) {
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    std::string text = sampleLog(rng, 200);
    MarkerCounter counter;
    size_t pos = 0;
    while (pos < text.size()) {
      // Odd rounds cut pieces of 1 to 7 bytes, even rounds 1 to 300; the minimum keeps the last
      // piece inside the text.
      size_t n = std::min<size_t>(text.size() - pos, 1 + rng() % (round % 2 ? 7 : 300));
      counter.feed(std::span<const char>(text.data() + pos, n));
      pos += n;
    }
    ASSERT_EQ(counter.success(), plainCount(text, kSuccessMarker)) << round;
    ASSERT_EQ(counter.filtered(), plainCount(text, kFilteredMarker)) << round;
  }
}

TEST(MarkerCounter, ThreeOfEachAndOtherEncodingsCountNothing) {
  std::string text;
  for (int i = 0; i < 3; ++i)
    text += std::string(kSuccessMarker) + "\r\n" + std::string(kFilteredMarker);
  MarkerCounter counter;
  counter.feed(text);
  EXPECT_EQ(counter.success(), 3);
  EXPECT_EQ(counter.filtered(), 3);

  // The same phrase in UTF-16LE holds no UTF-8 match.
  std::u16string wide = u"文件上传成功！";
  MarkerCounter utf16;
  // The size is doubled because it counts two-byte units.
  utf16.feed(std::span<const char>(reinterpret_cast<const char*>(wide.data()), wide.size() * 2));
  EXPECT_EQ(utf16.success(), 0);
}

}  // namespace
}  // namespace tj::tally
