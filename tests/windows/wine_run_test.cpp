// Runs the Windows build's tj.exe (and the console probe) under wine from Linux, against the
// fake share on loopback. Needs TJ_WINDOWS_BUILD (the Windows build folder) and a ready wine
// prefix in the environment; scripts/test.d/20-windows provides both.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "fake_dav_tree.h"
#include "fake_share.h"
#include "file_text.h"
#include "run_tool.h"
#include "temp_dir.h"

namespace tj::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testing::UnorderedElementsAre;

const char* const kAnnouncement = "获取： 2024_04  期间上传的数据量";

std::string windowsBuild() {
  const char* dir = std::getenv("TJ_WINDOWS_BUILD");
  return dir ? dir : "";
}

std::string shellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The wine prefix and locale come from the driver's environment; nothing else does.
Environment wineEnvironment(const Environment& extra) {
  Environment env;
  for (const char* name : {"PATH", "HOME", "USER", "WINEPREFIX", "WINEDEBUG", "LANG"}) {
    if (const char* value = std::getenv(name)) env[name] = value;
  }
  env["SHELL"] = "/bin/sh";
  env["TJ_CONFIG"] = "/nonexistent/tj.conf";
  for (const auto& [name, value] : extra) env[name] = value;
  return env;
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// What a terminal shows: the pty's output without escape sequences and carriage returns.
std::string screenText(const std::string& raw) {
  static const std::regex escapes("\x1b\\[[0-9;?]*[a-zA-Z]|\x1b\\][^\x07]*\x07|\r");
  return std::regex_replace(raw, escapes, "");
}

// Wine shows the Unix file system as drive Z:.
std::string windowsPath(const std::filesystem::path& path) {
  std::string text = "Z:" + path.string();
  for (char& c : text) c = c == '/' ? '\\' : c;
  return text;
}

class WineRun : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(windowsBuild().empty()) << "TJ_WINDOWS_BUILD names no Windows build";
    tool_ = windowsBuild() + "/tj.exe";
    probe_ = windowsBuild() + "/tests/windows/console_probe.exe";
    protector_ = windowsBuild() + "/tests/windows/protect_secret.exe";
    for (const auto& program : {tool_, probe_, protector_}) {
      ASSERT_TRUE(std::filesystem::exists(program)) << program;
    }
  }

  Environment shareEnvironment() { return {{"TJ_WEBDAV", share_.baseUrl() + "/dav"}}; }

  RunResult wine(const std::string& program, const std::vector<std::string>& args,
                 const Environment& env = {}) {
    std::vector<std::string> argv{"wine", program};
    argv.insert(argv.end(), args.begin(), args.end());
    RunResult run = runProcess(argv, wineEnvironment(env), std::chrono::seconds(60));
    if (program == tool_) expectNothingHiddenShown(run, env);
    return run;
  }

  // Runs a shell command on a pseudo-terminal, so that wine makes standard error a console.
  RunResult onTerminal(const std::string& command, const Environment& env = {}) {
    RunResult run = runProcess({"script", "-qec", "stty cols 300; " + command, "/dev/null"},
                               wineEnvironment(env), std::chrono::seconds(60));
    expectNothingHiddenShown(run, env);
    return run;
  }

  // As for the Linux runs: no run of tj.exe may show a password it was given, as TJ_SECERT or
  // in a settings file (listed in hidden_), nor a protected value.
  void expectNothingHiddenShown(const RunResult& run, const Environment& env) {
    if (auto secert = env.find("TJ_SECERT"); secert != env.end()) {
      expectNotShown(run, secert->second);
    }
    for (const auto& text : hidden_) expectNotShown(run, text);
  }

  // The "dpapi:" value that protects `password` for the wine account, as PowerShell makes it.
  std::string protectedPassword(const std::string& password) {
    RunResult run = wine(protector_, {password});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::string value = run.out.substr(0, run.out.find_first_of("\r\n"));
    EXPECT_TRUE(value.starts_with("dpapi:")) << run.out;
    hidden_.push_back(password);
    hidden_.push_back(value.substr(6));
    return value;
  }

  void addSampleTree() {
    tree_.addFile("云盘管理/日志/机电学院/2024_04_01.log",
                  "文件上传成功！ 文件上传成功！ 已经上传过，过滤");
    tree_.addFile("云盘管理/日志/机电学院/a/2024_04_02.txt", "文件上传成功！");
    tree_.addFile("云盘管理/日志/机电学院/a/2024_03_30.log", "文件上传成功！");
  }

  FakeDavTree tree_;
  FakeShare share_{tree_.handler()};
  std::string tool_;
  std::string probe_;
  std::string protector_;
  std::vector<std::string> hidden_;
};

TEST_F(WineRun, WalkMovesCountsAndPrintsTheTotals) {
  addSampleTree();
  RunResult run = wine(tool_, {"-date", "2024_04"}, shareEnvironment());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(everyLineStamped(run.err)) << run.err;
  EXPECT_THAT(run.err, Not(HasSubstr("\r")));
  std::vector<std::string> lines = messages(run.err);
  ASSERT_EQ(lines.size(), 4u) << run.err;
  EXPECT_EQ(lines.front(), kAnnouncement);
  EXPECT_THAT(std::vector<std::string>(lines.begin() + 1, lines.end() - 1),
              UnorderedElementsAre("云盘管理/日志/机电学院/2024_04_01.txt",
                                   "云盘管理/日志/机电学院/a/2024_04_02.txt"));
  EXPECT_EQ(lines.back(), "云盘管理/日志/机电学院 上传成功数量为： 3 失败数量为： 1");
  EXPECT_TRUE(tree_.exists("云盘管理/日志/机电学院/2024_04_01.txt"));
  EXPECT_FALSE(tree_.exists("云盘管理/日志/机电学院/2024_04_01.log"));
  EXPECT_TRUE(tree_.exists("云盘管理/日志/机电学院/a/2024_03_30.log"));
}

// Settings reach the tool as UTF-8 even where the ANSI code page has no Chinese: a
// settings file in a Chinese-named folder, and a Chinese start folder from the environment.
TEST_F(WineRun, ChineseSettingsPathAndFolderArriveIntact) {
  addSampleTree();
  TempDir dir;
  std::filesystem::path folder = dir.path() / "设置 文件夹";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "tj.conf") << "webdav = " << share_.baseUrl() << "/dav\n";

  RunResult run = wine(
      tool_, {"-date", "2024_04"},
      {{"TJ_CONFIG", windowsPath(folder / "tj.conf")}, {"TJ_FOLDER", "云盘管理/日志/机电学院/a"}});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(messages(run.err).back(), "云盘管理/日志/机电学院/a 上传成功数量为： 1 失败数量为： 0");
}

// The run report, named relative to a settings file in a Chinese-named folder, replaces the
// report of an earlier run there, in each form, and leaves nothing beside it.
TEST_F(WineRun, ReportReplacesTheEarlierOne) {
  addSampleTree();
  TempDir dir;
  const std::filesystem::path folder = dir.path() / "设置 文件夹";
  std::filesystem::create_directories(folder / "报告");
  for (const char* name : {"月报.csv", "月报.json"}) {
    SCOPED_TRACE(name);
    const std::filesystem::path report = folder / "报告" / name;
    std::ofstream(report) << "the earlier report";
    std::ofstream(folder / "tj.conf") << "webdav = " << share_.baseUrl() << "/dav\n"
                                      << "report = 报告/" << name << "\n";
    RunResult run =
        wine(tool_, {"-date", "2024_04"}, {{"TJ_CONFIG", windowsPath(folder / "tj.conf")}});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string text = fileText(report);
    if (report.extension() == ".csv") {
      EXPECT_TRUE(text.starts_with("\xEF\xBB\xBFrow,path,read_path,")) << text;
      EXPECT_THAT(text, HasSubstr("\r\ntotals,云盘管理/日志/机电学院,,,,,,,,3,1,"));
    } else {
      EXPECT_TRUE(text.starts_with("{\n  \"format\": 1,\n")) << text;
      EXPECT_THAT(text, HasSubstr("\"totals\": {\"success\":3,\"filtered\":1,"));
    }
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder / "报告")) {
      names.push_back(entry.path().filename().string());
    }
    EXPECT_THAT(names, ElementsAre(name));
    std::filesystem::remove(report);
  }
}

// A password protected for the wine account, as an operator makes it with PowerShell, signs in:
// from the settings file and from TJ_SECERT. The share takes only Basic with that password, and
// the totals line shows that every folder could be listed.
TEST_F(WineRun, ProtectedPasswordSignsIn) {
  addSampleTree();
  const std::string user = "ops@example.com";
  const std::string password = "Pw-机电学院-42ü";
  tree_.requireBasic(user, password);
  const std::string value = protectedPassword(password);
  TempDir dir;
  const std::filesystem::path conf = dir.path() / "tj.conf";

  for (bool fromEnvironment : {false, true}) {
    SCOPED_TRACE(fromEnvironment ? "TJ_SECERT" : "settings file");
    std::ofstream(conf) << "webdav = " << share_.baseUrl() << "/dav\nuser = " << user << "\n"
                        << (fromEnvironment ? "" : "secert = " + value + "\n");
    Environment env{{"TJ_CONFIG", windowsPath(conf)}};
    if (fromEnvironment) env["TJ_SECERT"] = value;
    RunResult run = wine(tool_, {"-date", "2024_04"}, env);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(everyLineStamped(run.err)) << run.err;
    EXPECT_EQ(messages(run.err).back(), "云盘管理/日志/机电学院 上传成功数量为： 3 失败数量为： 1");
  }
  EXPECT_TRUE(tree_.exists("云盘管理/日志/机电学院/2024_04_01.txt"));
}

// A protected value that cannot be unprotected ends the run with one line naming the settings
// file, before any request.
TEST_F(WineRun, DamagedProtectedPasswordEndsBeforeAnyRequest) {
  addSampleTree();
  const std::string value = protectedPassword("Pw-damaged-42");
  std::string flipped = value;
  flipped.back() = flipped.back() == '0' ? '1' : '0';
  TempDir dir;
  const std::filesystem::path conf = dir.path() / "tj.conf";
  for (const std::string& damaged : {flipped, value.substr(0, value.size() - 2),
                                     value.substr(0, 30) + "zz" + value.substr(32)}) {
    hidden_.push_back(damaged.substr(6));
    std::ofstream(conf) << "webdav = " << share_.baseUrl() << "/dav\nsecert = " << damaged << "\n";
    RunResult run = wine(tool_, {"-date", "2024_04"}, {{"TJ_CONFIG", windowsPath(conf)}});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_TRUE(everyLineStamped(run.err)) << run.err;
    std::vector<std::string> lines = messages(run.err);
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_THAT(lines[0], testing::StartsWith("settings file " + windowsPath(conf) + ": "));
    EXPECT_THAT(lines[0], HasSubstr("could not be unprotected for this account"));
  }
  EXPECT_TRUE(share_.requests().empty());
}

TEST_F(WineRun, ChinesePeriodArrivesIntactFromTheCommandLine) {
  addSampleTree();
  // Every path holds the start folder's name, so every file is selected.
  RunResult run = wine(tool_, {"-date=机电学院"}, shareEnvironment());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::vector<std::string> lines = messages(run.err);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "获取： 机电学院  期间上传的数据量");
  EXPECT_EQ(lines.back(), "云盘管理/日志/机电学院 上传成功数量为： 4 失败数量为： 1");
}

TEST_F(WineRun, FailedListingEndsWithStatusOne) {
  tree_.addFile("其他/2024_04_01.log", "文件上传成功！");
  RunResult run = wine(tool_, {"-date", "2024_04"}, shareEnvironment());
  EXPECT_EQ(run.exitCode, 1) << run.err;
  std::vector<std::string> lines = messages(run.err);
  ASSERT_EQ(lines.size(), 2u) << run.err;
  EXPECT_EQ(lines[0], kAnnouncement);
  EXPECT_THAT(lines[1], HasSubstr("/云盘管理/日志/机电学院/: 404"));
}

TEST_F(WineRun, CommandLineStatusesAndUsage) {
  const struct {
    std::vector<std::string> args;
    int status;
    std::string firstLine;  // "" for the usage text alone
  } cases[] = {
      {{"-x"}, 2, "flag provided but not defined: -x"},
      {{"-date"}, 2, "flag needs an argument: -date"},
      {{"---date", "x"}, 2, "bad flag syntax: ---date"},
      {{"-h"}, 0, ""},
      {{"--help"}, 0, ""},
  };
  for (const auto& c : cases) {
    RunResult run = wine(tool_, c.args, shareEnvironment());
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(run.exitCode, c.status) << run.err;
    std::vector<std::string> lines = splitLines(run.err);
    if (!c.firstLine.empty()) {
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines.front(), c.firstLine);
      lines.erase(lines.begin());
    }
    // wine passes the program's name on as a DOS path: only its end is known.
    ASSERT_EQ(lines.size(), 3u) << run.err;
    EXPECT_THAT(lines[0], testing::MatchesRegex("Usage of .*tj\\.exe:"));
    EXPECT_EQ(lines[1], "  -date string");
    EXPECT_EQ(lines[2], "    \t年月日，例如，2024_04");
  }
  EXPECT_TRUE(share_.requests().empty());
}

TEST_F(WineRun, NoPeriodGivesTheReminderAndContactsNothing) {
  for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"-date="},
                           std::vector<std::string>{"--", "-date", "2024_04"}}) {
    RunResult run = wine(tool_, args, shareEnvironment());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(messages(run.err), ElementsAre("检查参数，年月日，例如，2024_04"));
  }
  EXPECT_TRUE(share_.requests().empty());
}

TEST_F(WineRun, ArgumentsArriveAsUtf8ByThePlatformsQuotingRules) {
  RunResult run =
      wine(probe_, {"args", "机电学院", "a b", "a\"b", "c\\", "", "-date=云盘管理/日志"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "[机电学院]\n[a b]\n[a\"b]\n[c\\]\n[]\n[-date=云盘管理/日志]\n");
}

TEST_F(WineRun, ConsoleShowsChineseEvenWhenASequenceIsSplitAcrossWrites) {
  RunResult run = onTerminal("exec wine " + shellQuoted(probe_) + " split");
  ASSERT_EQ(run.exitCode, 0) << run.out;
  std::string screen = screenText(run.out);
  EXPECT_THAT(screen, HasSubstr("console=yes"));
  EXPECT_THAT(screen, HasSubstr("split:机电学院 文件上传成功！"));
  EXPECT_THAT(screen, Not(HasSubstr("\xEF\xBF\xBD")));  // no U+FFFD
}

TEST_F(WineRun, ToolLinesShowAsCharactersOnAConsole) {
  addSampleTree();
  RunResult run =
      onTerminal("exec wine " + shellQuoted(tool_) + " -date 2024_04", shareEnvironment());
  ASSERT_EQ(run.exitCode, 0) << run.out;
  std::string screen = screenText(run.out);
  EXPECT_THAT(screen, HasSubstr(kAnnouncement));
  EXPECT_THAT(screen, HasSubstr("云盘管理/日志/机电学院/a/2024_04_02.txt"));
  EXPECT_THAT(screen, HasSubstr("云盘管理/日志/机电学院 上传成功数量为： 3 失败数量为： 1"));
}

TEST_F(WineRun, RedirectedStandardErrorHoldsRawUtf8) {
  addSampleTree();
  TempDir dir;
  std::filesystem::path file = dir.path() / "err.txt";
  std::filesystem::path probeFile = dir.path() / "probe.txt";
  RunResult run = onTerminal(
      "wine " + shellQuoted(tool_) + " -date 2024_04 2>" + shellQuoted(file.string()) +
          " && exec wine " + shellQuoted(probe_) + " split 2>" + shellQuoted(probeFile.string()),
      shareEnvironment());
  ASSERT_EQ(run.exitCode, 0) << run.out;
  EXPECT_THAT(screenText(run.out), Not(HasSubstr("机电学院")));
  std::string err = fileText(file);
  EXPECT_TRUE(everyLineStamped(err)) << err;
  EXPECT_THAT(err, Not(HasSubstr("\r")));
  std::vector<std::string> lines = messages(err);
  ASSERT_EQ(lines.size(), 4u) << err;
  EXPECT_EQ(lines.front(), kAnnouncement);
  EXPECT_EQ(lines.back(), "云盘管理/日志/机电学院 上传成功数量为： 3 失败数量为： 1");
  EXPECT_EQ(fileText(probeFile), "console=no\nsplit:机电学院 文件上传成功！\n");
}

}  // namespace
}  // namespace tj::test
