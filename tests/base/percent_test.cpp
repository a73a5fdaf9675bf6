// Percent coding of URL pieces.
#include "base/percent.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tj {
namespace {

TEST(PercentEncode, KeepsUnreservedAndChosenBytesAndEscapesTheRest) {
  struct Case {
    std::string text;
    std::string alsoKept;
    BlankAs blank;
    std::string encoded;
  };
  const Case cases[] = {
      {"aZ09-_.~", "", BlankAs::Escape, "aZ09-_.~"},
      {"a b", "", BlankAs::Escape, "a%20b"},
      {"a b", "", BlankAs::Plus, "a+b"},
      {"a+b/c?d=e&f%", "", BlankAs::Plus, "a%2Bb%2Fc%3Fd%3De%26f%25"},
      {"$&+:=@/ ", "$&+:=@", BlankAs::Escape, "$&+:=@%2F%20"},
      {"机", "", BlankAs::Escape, "%E6%9C%BA"},
      {std::string("\0\x7F\xFF", 3), "", BlankAs::Escape, "%00%7F%FF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(percentEncode(c.text, c.alsoKept, c.blank), c.encoded) << c.text;
  }
}

TEST(PercentDecode, TurnsEscapesIntoBytesAndRefusesBrokenOnes) {
  EXPECT_EQ(percentDecode("%E6%9c%BA+x/"), "机+x/");
  EXPECT_EQ(percentDecode("plain"), "plain");
  EXPECT_EQ(percentDecode(""), "");
  EXPECT_EQ(percentDecode("%00"), std::string("\0", 1));
  for (const char* broken : {"%", "%4", "a%G1", "%1G", "end%2", "%%41"}) {
    EXPECT_EQ(percentDecode(broken), std::nullopt) << broken;
  }

  std::string everyByte;
  for (int c = 0; c < 256; ++c) everyByte += static_cast<char>(c);
  EXPECT_EQ(percentDecode(percentEncode(everyByte)), everyByte);
}

// The check looks at sixteen bytes at a time: an escape is judged wherever it stands, at the
// end of a block, across two blocks or in the bytes after the last whole block.
TEST(IsPercentDecodable, JudgesAnEscapeAtEveryPlace) {
  for (size_t length = 3; length <= 40; ++length) {
    for (size_t at = 0; at + 3 <= length; ++at) {
      std::string good(length, 'a');
      good.replace(at, 3, "%4f");
      EXPECT_TRUE(isPercentDecodable(good)) << good;
      std::string badDigit = good;
      badDigit[at + 2] = 'g';
      EXPECT_FALSE(isPercentDecodable(badDigit)) << badDigit;
      std::string escapedPercent = good;
      escapedPercent[at + 1] = '%';  // "%%f": the first "%" is not followed by two digits
      EXPECT_FALSE(isPercentDecodable(escapedPercent)) << escapedPercent;
    }
    std::string cutAtEnd(length, 'a');
    cutAtEnd[length - 2] = '%';
    EXPECT_FALSE(isPercentDecodable(cutAtEnd)) << cutAtEnd;
    cutAtEnd[length - 2] = 'a';
    cutAtEnd[length - 1] = '%';
    EXPECT_FALSE(isPercentDecodable(cutAtEnd)) << cutAtEnd;
  }
  EXPECT_TRUE(isPercentDecodable(""));
  EXPECT_TRUE(isPercentDecodable("%E6%9C%BA%e7%94%b5/plain+text"));
  // Bytes that are no digits, in and beyond ASCII, right after a "%".
  for (const char* notDigits : {"%\xE6\x9C", "%4:", "%/0", "%@A", "%G0", "%`a", "%gA"}) {
    std::string text = std::string(20, 'a') + notDigits + std::string(20, 'a');
    EXPECT_FALSE(isPercentDecodable(text)) << text;
  }
}

}  // namespace
}  // namespace tj
