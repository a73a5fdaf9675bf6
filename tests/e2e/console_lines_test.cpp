// What reaches the console from the share, and a console nobody reads: names and replies
// holding control bytes, bytes that are not UTF-8, Unicode line separators, bidirectional
// controls or text that looks like an escape are shown escaped on one line each, and a closed
// standard error does not stop the walk.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "fake_dav_tree.h"
#include "fake_share.h"
#include "run_tool.h"
#include "sample_tree.h"
#include "shown_text.h"
#include "temp_dir.h"

namespace tj::test {
namespace {

using namespace std::string_literals;

const std::string kStart(kStartFolder);
const std::string kMarker(kSuccessMarker);

Environment shareEnvironment(const FakeShare& share) {
  return {{"TJ_WEBDAV", share.baseUrl() + "/dav"}, {"TJ_USER", "u"}, {"TJ_SECERT", "NeverShown42"}};
}

std::vector<std::string> sorted(std::vector<std::string> paths) {
  std::sort(paths.begin(), paths.end());
  return paths;
}

TEST(ShareTextOnTheConsole, ControlBytesAreShownEscapedAndTheRealNamesAreUsed) {
  const std::string sub = kStart + "/sub";
  struct Name {
    std::string name;   // its path below sub, as the share holds it
    std::string shown;  // as its line shows it
    std::string after;  // its name after the run
  };
  const std::vector<Name> names = {
      {"2024_04_\x1b[2Kwipe.log", R"(2024_04_\x1b[2Kwipe.log)", "2024_04_\x1b[2Kwipe.txt"},
      {"2024_04_cr\r.txt", R"(2024_04_cr\r.txt)", "2024_04_cr\r.txt"},
      {"2024_04\ttab.txt", R"(2024_04\ttab.txt)", "2024_04\ttab.txt"},
      {"2024_04_nul\0.txt"s, R"(2024_04_nul\x00.txt)", "2024_04_nul\0.txt"s},
      {"2024_04_del\x7f.txt", R"(2024_04_del\x7f.txt)", "2024_04_del\x7f.txt"},
      {"2024_04_\x01\x1f.txt", R"(2024_04_\x01\x1f.txt)", "2024_04_\x01\x1f.txt"},
      {"2024_04_文件上传.log", "2024_04_文件上传.log", "2024_04_文件上传.txt"},
      {R"(2024_04_back\slash.txt)", R"(2024_04_back\\slash.txt)", R"(2024_04_back\slash.txt)"},
      // The text "\x1b" shows unlike ESC above.
      {R"(2024_04_\x1b[2Kwipe.txt)", R"(2024_04_\\x1b[2Kwipe.txt)", R"(2024_04_\x1b[2Kwipe.txt)"},
      // A bare 0x9B (CSI to some terminals), not UTF-8; U+009B, the same as UTF-8.
      {"2024_04_\x9b"
       "2Kcsi.log",
       R"(2024_04_\x9b2Kcsi.log)",
       "2024_04_\x9b"
       "2Kcsi.txt"},
      {"2024_04_\xc2\x9b"
       "2Kc1.txt",
       R"(2024_04_\u{009b}2Kc1.txt)",
       "2024_04_\xc2\x9b"
       "2Kc1.txt"},
      // A right-to-left override: "txt.exe" after it would show as "exe.txt".
      {"2024_04_\xe2\x80\xaetxt.exe", R"(2024_04_\u{202e}txt.exe)", "2024_04_\xe2\x80\xaetxt.exe"},
      // A line separator followed by what looks like a totals line, for readers that split
      // lines the Unicode way.
      {"2024_04\xe2\x80\xa8"
       "2024/05/01 09:30:00 云盘管理/日志/机电学院 上传成功数量为： 999 失败数量为： 0",
       R"(2024_04\u{2028}2024/05/01 09:30:00 云盘管理/日志/机电学院 上传成功数量为： 999 失败数量为： 0)",
       "2024_04\xe2\x80\xa8"
       "2024/05/01 09:30:00 云盘管理/日志/机电学院 上传成功数量为： 999 失败数量为： 0"},
      // A line feed in a folder's name followed by what looks like a totals line.
      {"x 2024_04\n2024/05/01 09:30:00 云盘管理/日志/机电学院 上传成功数量为： 999 失败数量为： 0",
       R"(x 2024_04\n2024/05/01 09:30:00 云盘管理/日志/机电学院 上传成功数量为： 999 失败数量为： 0)",
       "x 2024_04\n2024/05/01 09:30:00 云盘管理/日志/机电学院 上传成功数量为： 999 失败数量为： 0"},
  };
  FakeDavTree tree;
  for (const Name& n : names) tree.addFile(sub + "/" + n.name, kMarker);
  // A move answered with a multi-status body holding line ends and a terminal command.
  tree.addFile(sub + "/2024_04_multi.log", kMarker);
  tree.setOverride([](const RecordedRequest& r) -> std::optional<ScriptedReply> {
    if (r.method == "MOVE" && decodePercent(r.path()).ends_with("/2024_04_multi.log")) {
      return ScriptedReply::withStatus(
          207, "<d:multistatus>\n\x1b]0;owned\x07\r\n\xe2\x80\xa9\xc2\x85\xff</d:multistatus>");
    }
    return std::nullopt;
  });
  FakeShare share(tree.handler());

  RunResult run = runTool({"-date", "2024_04"}, shareEnvironment(share));
  ASSERT_EQ(run.exitCode, 0) << run.err;

  // Well-formed UTF-8, with no control character but the line feed that ends each line, and
  // no Unicode line end or bidirectional control.
  auto shown = decodeUtf8(run.err);
  ASSERT_TRUE(shown.has_value());
  for (char32_t c : *shown) {
    if (c == '\n') continue;
    EXPECT_FALSE(c < 0x20 || c == 0x7F || mustBeShownEscaped(c)) << "U+" << std::hex << int(c);
  }
  EXPECT_TRUE(everyLineStamped(run.err));
  std::vector<std::string> expected = {"获取： 2024_04  期间上传的数据量"};
  for (const Name& n : names) expected.push_back(sub + "/" + n.shown);
  expected.push_back(sub + "/2024_04_multi.log");
  expected.push_back(
      "TODO handle MOVE - " + sub +
      R"(/2024_04_multi.log multistatus result <d:multistatus>\n\x1b]0;owned\x07\r\n\u{2029}\u{0085}\xff</d:multistatus>)");
  expected.push_back("ReadFile " + sub + "/2024_04_multi.txt: 404");
  expected.push_back(kStart + " 上传成功数量为： " + std::to_string(names.size()) +
                     " 失败数量为： 0");
  EXPECT_EQ(messages(run.err), expected);

  // The requests used the names as they are: every file but the refused one was read
  // (the count above) and the ".log" ones now carry ".txt".
  std::vector<std::string> after = {sub + "/2024_04_multi.log"};
  for (const Name& n : names) after.push_back(sub + "/" + n.after);
  EXPECT_EQ(tree.filePaths(), sorted(after));
}

// Settings that cannot be used, found before the share is contacted, are about this computer
// alone: a Windows-style path there keeps its single backslashes. A line about a request
// doubles them, also where the path is this computer's.
TEST(LocalTextOnTheConsole, SettingsLinesKeepBackslashesAndRequestLinesDoubleThem) {
  FakeDavTree tree;
  tree.addFolder(kStart);
  FakeShare share(tree.handler());
  TempDir dir;
  const std::string folder = dir.path().string();
  const std::string conf = folder + R"(/C:\tj\tj.conf)";
  std::ofstream(conf) << "secret = x\n";

  RunResult run = runTool({"-date", "2024_04"}, {{"TJ_CONFIG", conf}});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(everyLineStamped(run.err)) << run.err;
  EXPECT_EQ(messages(run.err),
            std::vector<std::string>{"settings file " + folder +
                                     R"(/C:\tj\tj.conf line 1: unknown key "secret")"});

  Environment env = shareEnvironment(share);
  env["TJ_CA"] = folder + R"(/C:\tj\ca.pem)";
  run = runTool({"-date", "2024_04"}, env);
  EXPECT_EQ(run.exitCode, 1);
  auto lines = messages(run.err);
  ASSERT_EQ(lines.size(), 2u) << run.err;
  EXPECT_THAT(lines[1], testing::StartsWith("ReadDir /" + kStart + "/: Propfind "));
  EXPECT_THAT(lines[1], testing::EndsWith(": cannot read the CA file \"" + folder +
                                          R"(/C:\\tj\\ca.pem": No such file or directory)"));
}

// The reader of standard error has gone before the first line: every write fails, and the
// run still makes every move and ends with the status it would have had.
TEST(ClosedStandardError, TheWalkFinishesWithItsUsualStatus) {
  FakeDavTree tree;
  tree.addFile(kStart + "/2024_04_top.log", kMarker);
  tree.addFile(kStart + "/2024_04_kept.txt", kMarker);
  tree.addFile(kStart + "/a/2024_04_01.log", kMarker);
  tree.addFile(kStart + "/a/2024_05_01.log", kMarker);
  tree.addFile(kStart + "/a/b/2024_04_02.log", kMarker);
  tree.addFile(kStart + "/a/b/2024_04_03.log", kMarker);
  FakeShare share(tree.handler());

  RunResult run = runToolWithClosedStandardError({"-date", "2024_04"}, shareEnvironment(share));
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(tree.filePaths(), sorted({
                                  kStart + "/2024_04_top.txt",
                                  kStart + "/2024_04_kept.txt",
                                  kStart + "/a/2024_04_01.txt",
                                  kStart + "/a/2024_05_01.log",
                                  kStart + "/a/b/2024_04_02.txt",
                                  kStart + "/a/b/2024_04_03.txt",
                              }));

  // A folder that cannot be listed still ends the run with status 1.
  RunResult failed = runToolWithClosedStandardError(
      {"-date", "2024_04"}, {{"TJ_WEBDAV", share.baseUrl() + "/elsewhere"}});
  EXPECT_EQ(failed.signal, 0);
  EXPECT_EQ(failed.exitCode, 1);
}

}  // namespace
}  // namespace tj::test
