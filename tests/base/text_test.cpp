// The text helpers of base: trimming, ASCII letter case and hexadecimal digits.
#include "base/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

namespace tj {
namespace {

TEST(Trim, DropsTheGivenCharactersAtTheEndsOnly) {
  EXPECT_EQ(trim(" \ta b\t "), "a b");
  EXPECT_EQ(trimFront(" \ta b\t "), "a b\t ");
  EXPECT_EQ(trimBack(" \ta b\t "), " \ta b");
  EXPECT_EQ(trim("\r\n x \r\n"), "\r\n x \r\n");  // line ends are no blanks
  EXPECT_EQ(trim("\r\n x\v\f", kWhiteSpace), "x");
  EXPECT_EQ(trimBack("v \r\n \r\n", " \r\n"), "v");
  EXPECT_EQ(trim("//a//b//", "/"), "a//b");
  // The run of quotes at each end goes, two in front and one behind: the ends need not match in
  // number.
  EXPECT_EQ(trim("\"\"v\"", "\""), "v");
  EXPECT_EQ(trim(" \t "), "");
  EXPECT_EQ(trimFront(" \t "), "");
  EXPECT_EQ(trimBack(" \t "), "");
  EXPECT_EQ(trim(""), "");
}

TEST(AsciiCase, ChangesAndComparesAsciiLettersOnly) {
  // "@" and "[" stand just before "A" and just after "Z" in ASCII, so a range one too wide at
  // either end would change them.
  EXPECT_EQ(asciiLower("GZip-ÄÖ机 Z@["), "gzip-ÄÖ机 z@[");
  EXPECT_EQ(asciiUpper('q'), 'Q');
  EXPECT_EQ(asciiUpper('{'), '{');
  EXPECT_TRUE(equalsIgnoringCase("GZip", "gzIP"));
  // The shorter text is a prefix of the longer one, so the lengths must count too.
  EXPECT_FALSE(equalsIgnoringCase("gzip", "gzi"));
  EXPECT_FALSE(equalsIgnoringCase("gzip", "gzjp"));
  // Each pair differs in the case bit alone, but neither is a letter.
  EXPECT_FALSE(equalsIgnoringCase("[", "{"));
  EXPECT_FALSE(equalsIgnoringCase("@", "`"));
}

TEST(Hex, WritesTwoDigitsPerByteAndReadsEitherCase) {
  const std::uint8_t bytes[] = {0x00, 0x0F, 0xA5, 0xFF};
  EXPECT_EQ(lowerHex(bytes), "000fa5ff");
  EXPECT_EQ(lowerHex({}), "");
  std::string upper = "0x";
  // appendHex adds to what the string already holds: "0x" stays in front of the two digits.
  appendHex(upper, 0xAB, kUpperHexDigits);
  EXPECT_EQ(upper, "0xAB");

  // -1 marks a character that is no digit, since 0 is the value of '0'. Most of the refused ones
  // are direct neighbours of the accepted ranges: '/' and ':' around the digits, '@' and 'G'
  // around 'A' to 'F', '`' and 'g' around 'a' to 'f'.
  const std::pair<char, int> digits[] = {{'0', 0},  {'9', 9},  {'a', 10}, {'f', 15}, {'A', 10},
                                         {'F', 15}, {'g', -1}, {'G', -1}, {'/', -1}, {':', -1},
                                         {'@', -1}, {'`', -1}, {' ', -1}};
  for (const auto& [c, value] : digits) EXPECT_EQ(hexDigitValue(c), value) << c;
}

}  // namespace
}  // namespace tj
