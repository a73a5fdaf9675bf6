// The Windows console writer: UTF-8 text cut anywhere reaches the console whole, and a
// handle that is no console gets the bytes unchanged. Windows only: built into the Windows
// unit suite (tests/windows/CMakeLists.txt) and run under wine.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "console/windows_console.h"

namespace tj::console {
namespace {

const std::string kText = "split:机电学院 文件上传成功！😀 ok\n";

std::wstring wide(std::string_view utf8) {
  std::wstring out(utf8.size(), L'\0');
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(),
                              static_cast<int>(out.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

TEST(Utf8Joiner, TextSplitAtAnyTwoPointsArrivesWhole) {
  const std::wstring expected = wide(kText);
  for (size_t first = 0; first <= kText.size(); ++first) {
    for (size_t second = first; second <= kText.size(); ++second) {
      Utf8Joiner joiner;
      std::wstring got = joiner.feed(kText.substr(0, first));
      got += joiner.feed(kText.substr(first, second - first));
      got += joiner.feed(kText.substr(second));
      ASSERT_EQ(got, expected) << "cut at " << first << " and " << second;
      ASSERT_EQ(joiner.pending(), 0u);
    }
  }
}

TEST(Utf8Joiner, InvalidBytesBecomeReplacementAndTheTextAfterThemIsKept) {
  const struct {
    std::string bytes;
    std::wstring text;
  } cases[] = {
      {"\xFF机", L"\xFFFD" + wide("机")},
      {"\xE6\x9Cx", L"\xFFFDx"},                          // a cut sequence inside the text
      {"\xC0\xAF", L"\xFFFD\xFFFD"},                      // overlong "/"
      {"\xED\xA0\x80x", L"\xFFFD\xFFFD\xFFFDx"},          // a surrogate
      {"\xF4\x90\x80\x80", L"\xFFFD\xFFFD\xFFFD\xFFFD"},  // past U+10FFFF
  };
  for (const auto& c : cases) {
    Utf8Joiner joiner;
    EXPECT_EQ(joiner.feed(c.bytes), c.text) << testing::PrintToString(c.bytes);
  }
  // A held-back start that the next piece does not continue is given up, not kept forever.
  Utf8Joiner joiner;
  EXPECT_EQ(joiner.feed("a\xE6"), L"a");
  EXPECT_EQ(joiner.feed("b"),
            L"\xFFFD"
            L"b");
  EXPECT_EQ(joiner.pending(), 0u);
}

class FileHandle : public testing::Test {
 protected:
  void SetUp() override {
    path_ = std::filesystem::temp_directory_path() /
            ("tj-writer-" + std::to_string(GetCurrentProcessId()) + ".txt");
    handle_ = CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle_, INVALID_HANDLE_VALUE);
  }
  void TearDown() override {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    std::filesystem::remove(path_);
  }
  std::string contents() {
    CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::filesystem::path path_;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

TEST_F(FileHandle, IsNoConsoleAndGetsTheBytesUnchanged) {
  EXPECT_FALSE(isConsole(handle_));
  auto writer = makeHandleWriter(handle_);
  // Cut inside 机 and inside 学: a file gets the bytes as they come, nothing held back.
  size_t cut1 = kText.find("机") + 1;
  size_t cut2 = kText.find("学") + 2;
  writer->write(kText.substr(0, cut1));
  writer->write(kText.substr(cut1, cut2 - cut1));
  writer->write(kText.substr(cut2));
  EXPECT_EQ(contents(), kText);
}

}  // namespace
}  // namespace tj::console
