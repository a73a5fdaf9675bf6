// What the line that says a wait shows of a refusal's body.
#include <gtest/gtest.h>

#include "webdav/refusal_words.h"

namespace tj::webdav {
namespace {

// Each row gives a Content-Type, a body and the exact words expected back, where empty words mean
// that nothing is shown. With both elements present they are joined by a colon and a space, while
// either one alone stands without the colon.
TEST(RefusalWords, TheBlockInWordsOrNothing) {
  // The message holds a line break followed by a space, which must come out as a single space.
  const std::string blocked =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<d:error xmlns:d=\"DAV:\" "
      "xmlns:s=\"http://sabredav.org/ns\">\n  <s:exception>BlockedTemporarily</s:exception>\n  "
      "<s:message>Too many requests are\n received recently</s:message>\n</d:error>";
  struct Case {
    std::string name;
    std::string type;
    std::string body;
    std::string words;
  } cases[] = {
      {"exception and message", "application/xml; charset=utf-8", blocked,
       "BlockedTemporarily: Too many requests are received recently"},
      {"XML told by its declaration", "", blocked,
       "BlockedTemporarily: Too many requests are received recently"},
      {"entities read as text", "text/xml", "<e><message>a &amp; b &lt;c&gt;</message></e>",
       "a & b <c>"},
      {"XML without such elements", "text/xml", "<e><other>x</other></e>", ""},
      {"XML cut short keeps what came", "text/xml", "<e><exception>Slow down</exception><mes",
       "Slow down"},
      {"short plain text", "text/plain; charset=utf-8", "  Rate limit\r\n exceeded \n",
       "Rate limit exceeded"},
      {"a page is no word", "text/html", "<html><body>Too Many Requests</body></html>", ""},
      {"long plain text", "text/plain", std::string(600, 'x'), ""},
      {"empty", "text/plain", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(refusalWords(c.type, c.body), c.words) << c.name;
  }
}

// At most 200 characters, cut where a character ends, not inside one.
TEST(RefusalWords, AtMostTwoHundredCharacters) {
  std::string chinese;
  for (int i = 0; i < 300; ++i) chinese += "请";
  const std::string words = refusalWords("text/xml", "<e><message>" + chinese + "</message></e>");
  // Each character takes three bytes in UTF-8, so 200 characters are 600 bytes. A limit counted in
  // bytes would stop inside the 67th character, since 66 of them fill 198 bytes.
  EXPECT_EQ(words.size(), 200u * 3);
  EXPECT_EQ(words, chinese.substr(0, 600));
  EXPECT_EQ(refusalWords("text/plain", std::string(250, 'a')), std::string(200, 'a'));
  // A byte that begins no well-formed character is one character, however many follow it.
  std::string stray;
  // 0xE4 opens a three-byte sequence, but "a" cannot continue it, so each round adds three
  // characters of one byte each. The 300 bytes are cut at 200, just after the "a" of the 67th
  // round. The literal is split because a hexadecimal escape would otherwise take in "ab" as
  // digits.
  for (int i = 0; i < 100; ++i)
    stray +=
        "\xE4"
        "ab";
  EXPECT_EQ(refusalWords("text/plain", stray), stray.substr(0, 200));
}

}  // namespace
}  // namespace tj::webdav
