#include "console/visible_text.h"

#include <gtest/gtest.h>

#include <string>

#include "shown_text.h"

namespace tj::console {
namespace {

using namespace std::string_literals;

struct Case {
  std::string text;
  std::string shown;  // written out by hand
};

// The shown text is well-formed UTF-8 without control bytes or the escaped code points, and
// reads back as the original.
void expectSoundShownText(const Case& c) {
  auto points = test::decodeUtf8(c.shown);
  ASSERT_TRUE(points.has_value()) << c.shown;
  for (char32_t p : *points) {
    EXPECT_FALSE(p < 0x20 || p == 0x7F || test::mustBeShownEscaped(p)) << c.shown;
  }
  EXPECT_EQ(test::unescapeShownText(c.shown), c.text) << c.shown;
}

TEST(VisibleText, EachKindOfTroubleIsShownEscapedAndEverythingElseStays) {
  const Case cases[] = {
      // Nothing to escape.
      {"plain 2024_04.log", "plain 2024_04.log"},
      {"", ""},
      {" ~", " ~"},
      {"机电学院/文件上传成功！", "机电学院/文件上传成功！"},
      {"\xf0\x9f\x98\x80 \xc2\xa0 \xc3\xa9", "\xf0\x9f\x98\x80 \xc2\xa0 \xc3\xa9"},  // 😀, NBSP, é
      // C0 controls and DEL.
      {"a\nb\r\tc", R"(a\nb\r\tc)"},
      {"\x1b[2Kname", R"(\x1b[2Kname)"},
      {"nul\0end"s, R"(nul\x00end)"},
      {"\x01\x1f\x7f", R"(\x01\x1f\x7f)"},
      // A backslash, so that a name holding the text "\x1b" cannot pass for one holding ESC.
      {R"(back\slash)", R"(back\\slash)"},
      {R"(\x1b[2K \n \\)", R"(\\x1b[2K \\n \\\\)"},
      {"\\\x1b", R"(\\\x1b)"},
      // C1 controls written as UTF-8 (U+009B is CSI to many terminals; U+0085 a line end).
      {"\xc2\x80", R"(\u{0080})"},
      {"a\xc2\x9b"
       "2Kb",
       R"(a\u{009b}2Kb)"},
      {"\xc2\x85\xc2\x9f", R"(\u{0085}\u{009f})"},
      // Line and paragraph separators; their neighbours stay.
      {"x\xe2\x80\xa8y\xe2\x80\xa9z", R"(x\u{2028}y\u{2029}z)"},
      {"\xe2\x80\xa7\xe2\x80\xaf", "\xe2\x80\xa7\xe2\x80\xaf"},
      // Bidirectional controls; the zero-width joiner and U+206A beside them stay.
      {"\xd8\x9c", R"(\u{061c})"},
      {"\xe2\x80\x8e\xe2\x80\x8f", R"(\u{200e}\u{200f})"},
      {"a\xe2\x80\xaa\xe2\x80\xae"
       "b",
       R"(a\u{202a}\u{202e}b)"},
      {"\xe2\x81\xa6\xe2\x81\xa9", R"(\u{2066}\u{2069})"},
      {"\xe2\x80\x8d\xe2\x81\xaa", "\xe2\x80\x8d\xe2\x81\xaa"},
      // Bytes that are not well-formed UTF-8, each shown as itself.
      {"\x9b"
       "2K",
       R"(\x9b2K)"},                                // a bare continuation byte
      {"\xc0\x8a", R"(\xc0\x8a)"},                  // an overlong line feed
      {"\xe0\x80\x8a", R"(\xe0\x80\x8a)"},          // the same in three bytes
      {"\xff\xfe", R"(\xff\xfe)"},                  // never in UTF-8
      {"\xed\xa0\x80", R"(\xed\xa0\x80)"},          // a surrogate
      {"\xed\x9f\xbf", "\xed\x9f\xbf"},             // U+D7FF, just below
      {"\xf4\x90\x80\x80", R"(\xf4\x90\x80\x80)"},  // past U+10FFFF
      {"\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},     // U+10FFFF itself
      {"\xf5\x80\x80\x80", R"(\xf5\x80\x80\x80)"},  // a lead byte that starts nothing
      {"\xe6\x9c", R"(\xe6\x9c)"},                  // cut short at the end
      {"\xe6\x9c"
       "A\xe6\x9c\xac",
       R"(\xe6\x9cA)"
       "\xe6\x9c\xac"},  // cut short, then a whole 本
      {"\xf0\xe6\x96\x87", R"(\xf0)"
                           "\xe6\x96\x87"},  // a broken lead byte, then a whole 文
      {"\xc2\xc2\x9b", R"(\xc2\u{009b})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(visibleText(c.text), c.shown);
    expectSoundShownText(c);
  }
}

// Text about this computer alone keeps its backslashes (a Windows path reads as written);
// everything else is escaped as in share text.
TEST(VisibleText, LocalTextKeepsItsBackslashesOnly) {
  const Case cases[] = {
      {R"(settings file C:\tj\tj.conf line 3)", R"(settings file C:\tj\tj.conf line 3)"},
      {R"(C:\tj\)"
       "\n\x1b",
       R"(C:\tj\\n\x1b)"},
      {"C:\\\xe2\x80\xa8\xff", R"(C:\\u{2028}\xff)"},
      {"机电学院\\a", "机电学院\\a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(visibleText(c.text, Backslashes::asTheyAre), c.shown) << c.shown;
  }
}

}  // namespace
}  // namespace tj::console
