// Texts from the system as UTF-8: an environment variable and a file name holding Chinese.
#include "base/system_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "unicode_places.h"

namespace tj {
namespace {

using test::ChineseTempDir;
using test::ScopedVariable;
using test::utf8Text;

TEST(SystemText, ReadsAVariableHoldingChinese) {
  {
    // The inner braces end the variable's life before the second read, which must give
    // std::nullopt and not an empty string.
    ScopedVariable set(u8"TJ_SYSTEM_TEXT_TEST", u8"云盘管理/日志");
    EXPECT_EQ(environmentVariable("TJ_SYSTEM_TEXT_TEST"), "云盘管理/日志");
  }
  EXPECT_EQ(environmentVariable("TJ_SYSTEM_TEXT_TEST"), std::nullopt);
}

TEST(SystemText, OpensAFileWhosePathHoldsChinese) {
  ChineseTempDir dir;
  const std::filesystem::path file = dir.path() / std::filesystem::path(u8"设置.conf");
  // The temporary stream closes at the end of this statement, so the bytes are in the file before
  // it is opened again. Binary mode keeps the line end one byte on Windows too: ten characters and
  // "\n" make the 11 read below.
  std::ofstream(file, std::ios::binary) << "webdav = x\n";

  EXPECT_EQ(utf8Path(file), utf8Text(file));
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> opened(openForReading(utf8Text(file)),
                                                         &std::fclose);
  ASSERT_NE(opened, nullptr);
  // fread adds no terminator; the zeros left after the 11 bytes end the string for EXPECT_STREQ.
  char text[32] = {};
  EXPECT_EQ(std::fread(text, 1, sizeof text, opened.get()), 11u);
  EXPECT_STREQ(text, "webdav = x\n");

  std::FILE* missing = openForReading(utf8Text(dir.path() / std::filesystem::path(u8"无.conf")));
  EXPECT_EQ(missing, nullptr);
  if (missing != nullptr) std::fclose(missing);
}

}  // namespace
}  // namespace tj
