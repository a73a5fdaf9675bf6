#include "console/visible_text.h"

#include <gtest/gtest.h>

#include <string>

namespace tj::console {
namespace {

using namespace std::string_literals;

TEST(VisibleText, ControlBytesAreShownEscapedAndEverythingElseStays) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"plain 2024_04.log", "plain 2024_04.log"},
      {"", ""},
      {"a\nb\r\tc", R"(a\nb\r\tc)"},
      {"\x1b[2Kname", R"(\x1b[2Kname)"},
      {"nul\0end"s, R"(nul\x00end)"},
      {"\x01\x1f\x7f", R"(\x01\x1f\x7f)"},
      {"机电学院/文件上传成功！", "机电学院/文件上传成功！"},
      {R"(back\slash \n as typed)", R"(back\slash \n as typed)"},
      // Bytes above DEL, in or out of a UTF-8 sequence, are not controls here.
      {"\x80\xff\xe6\x9c", "\x80\xff\xe6\x9c"},
      {" ~", " ~"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(visibleText(c.text), c.shown) << c.shown;
  }
}

}  // namespace
}  // namespace tj::console
