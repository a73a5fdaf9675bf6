// Cutting UTF-8 text: never inside a character, whether the text is too long to show whole or
// arrives in pieces.
#include "base/text_prefix.h"

#include <gtest/gtest.h>

#include <string>

namespace tj {
namespace {

TEST(Utf8Completion, HoldsBackOnlyASequenceCutAtTheEnd) {
  const struct {
    std::string bytes;
    size_t complete;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"机", 3},
      {"a\xE6", 1},             // 机 cut after its first byte
      {"a\xE6\x9C", 1},         // ... after its second
      {"\xF0\x9F\x98", 0},      // 😀 cut after three of four bytes
      {"\xF0\x9F\x98\x80", 4},  // whole
      {"a\x80", 2},             // a stray continuation byte is not held
      {"a\xFF", 2},             // nor a byte that starts nothing
      {"a\xC0", 2},             // nor the start of an overlong form
      {"\x9C\x9C\x9C", 3},      // nor continuation bytes without a lead
      {"\xE6\x9C\x9C\x9C", 4},  // nor one too many after a lead
  };
  for (const auto& c : cases) {
    EXPECT_EQ(completeUtf8Length(c.bytes), c.complete) << testing::PrintToString(c.bytes);
  }
}

TEST(ShortenedText, CutsAtTheLimitBeforeACharacterThatDoesNotFit) {
  const struct {
    std::string text;
    size_t limit;
    std::string shown;
  } cases[] = {
      {"机电学院", 12, "机电学院"},  // fits: shown whole
      {"机电学院", 11, "机电学..."},
      {"机电学院", 9, "机电学..."},
      {"a机电", 3, "a..."},
      {"ab\xFF\xFFxyz", 3, "ab\xFF..."},  // bytes that are no UTF-8 are cut one by one
      {"😀😀", 7, "😀..."},
      {"😀", 3, "..."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shortenedText(c.text, c.limit), c.shown) << c.text << " at " << c.limit;
  }
}

}  // namespace
}  // namespace tj
