#include "cli/settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace tj::cli {
namespace {

// Every variable that sets a setting; none is taken from the shell that runs the suite.
const char* const kSettingVariables[] = {
    "TJ_WEBDAV",  "TJ_USER",     "TJ_SECERT", "TJ_FOLDER",    "TJ_CA",          "TJ_IDLE_TIMEOUT",
    "TJ_DRY_RUN", "TJ_PARALLEL", "TJ_REPORT", "TJ_RETRY_FOR", "TJ_MAX_REQUESTS"};

// Windows has no empty variables: setting one to "" removes it.
#ifdef _WIN32
constexpr bool kEmptyVariablesExist = false;
#else
constexpr bool kEmptyVariablesExist = true;
#endif

class SettingsFile : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : kSettingVariables) unsetenv(v);
    dir_ = std::filesystem::temp_directory_path() /
           ("tj-settings-" + std::to_string(::getpid()) + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "tj.conf").string();
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    for (const char* v : kSettingVariables) unsetenv(v);
  }
  void write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
  // The settings of `text`, or the error's text.
  Result<Settings> load(const std::string& text) {
    write(text);
    return loadSettings(path_);
  }
  std::string errorOf(const std::string& text) {
    auto s = load(text);
    return s ? "(read)" : errorText(s.error());
  }

  // One setting's forms, from the file and from its variable.
  template <class Value>
  struct Forms {
    const char* key;
    const char* variable;
    const char* fileValue;  // a good value in the file, which the variable's must beat
    std::vector<std::pair<std::string, Value>> good;
    std::vector<std::string> bad;
    std::string rule;  // the error's text between where the value came from and the value
    Value (*value)(const Settings&);
  };

  // Each good text gives its value from the file, and from the variable over the file's good
  // value; each bad one ends the load naming the setting and where the value came from.
  template <class Value>
  void expectTakesItsFormsOnly(const Forms<Value>& setting) {
    const std::string line = std::string(setting.key) + " = ";
    const std::string fileLine = line + setting.fileValue + "\n";
    for (const auto& [text, expected] : setting.good) {
      SCOPED_TRACE(line + text);
      auto fromFile = load("webdav = http://a/dav\n" + line + text + "\n");
      ASSERT_TRUE(fromFile) << errorText(fromFile.error());
      EXPECT_EQ(setting.value(*fromFile), expected);
      setenv(setting.variable, text.c_str(), 1);
      auto fromEnvironment = load("webdav = http://a/dav\n" + fileLine);
      unsetenv(setting.variable);
      ASSERT_TRUE(fromEnvironment) << errorText(fromEnvironment.error());
      EXPECT_EQ(setting.value(*fromEnvironment), expected);
    }
    for (const std::string& text : setting.bad) {
      SCOPED_TRACE(line + text);
      EXPECT_EQ(errorOf("webdav = http://a/dav\n" + line + text + "\n"),
                "settings file " + path_ + setting.rule + text + "\"");
      if (text.empty() && !kEmptyVariablesExist) continue;
      // A good value in the file does not save a bad one in the environment.
      setenv(setting.variable, text.c_str(), 1);
      std::string error = errorOf("webdav = http://a/dav\n" + fileLine);
      unsetenv(setting.variable);
      EXPECT_EQ(error, "environment variable " + std::string(setting.variable) + setting.rule +
                           text + "\"");
    }
  }

  std::filesystem::path dir_;
  std::string path_;
};

TEST_F(SettingsFile, ReadsKeysCommentsAndDefaults) {
  write("# share\nwebdav = http://127.0.0.1:8080/dav\nuser = ops@example.com\nsecert = s3cr3t\n");
  auto s = loadSettings(path_);
  ASSERT_TRUE(s) << errorText(s.error());
  EXPECT_EQ(s->webdav, "http://127.0.0.1:8080/dav");
  EXPECT_EQ(s->user, "ops@example.com");
  EXPECT_EQ(s->password, "s3cr3t");
  EXPECT_EQ(s->folder, "云盘管理/日志/机电学院");
  EXPECT_EQ(s->idleTimeout, std::chrono::seconds(600));
  EXPECT_EQ(s->configPath, path_);
}

TEST_F(SettingsFile, EnvironmentOverridesEachKey) {
  write("webdav = http://a/dav\nfolder = /x/y/\n");
  setenv("TJ_WEBDAV", "http://b/dav", 1);
  setenv("TJ_SECERT", "pw", 1);
  auto s = loadSettings(path_);
  unsetenv("TJ_WEBDAV");
  unsetenv("TJ_SECERT");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->webdav, "http://b/dav");
  EXPECT_EQ(s->password, "pw");
  EXPECT_EQ(s->folder, "x/y");
}

// idle_timeout: whole seconds from 0 (no limit) to a day, from the file or TJ_IDLE_TIMEOUT,
// which wins. Anything else ends the load, naming the setting and where the value came from.
TEST_F(SettingsFile, IdleTimeoutIsWholeSecondsUpToADay) {
  const std::pair<const char*, long> good[] = {{"0", 0}, {"2", 2}, {"007", 7}, {"86400", 86400}};
  for (const auto& [text, seconds] : good) {
    SCOPED_TRACE(text);
    write(std::string("webdav = http://a/dav\nidle_timeout = ") + text + "\n");
    auto fromFile = loadSettings(path_);
    ASSERT_TRUE(fromFile) << errorText(fromFile.error());
    EXPECT_EQ(fromFile->idleTimeout, std::chrono::seconds(seconds));
    write("webdav = http://a/dav\nidle_timeout = 5\n");
    setenv("TJ_IDLE_TIMEOUT", text, 1);
    auto fromEnvironment = loadSettings(path_);
    unsetenv("TJ_IDLE_TIMEOUT");
    ASSERT_TRUE(fromEnvironment) << errorText(fromEnvironment.error());
    EXPECT_EQ(fromEnvironment->idleTimeout, std::chrono::seconds(seconds));
  }

  const char* bad[] = {"", "-1", "+5", "1.5", "10s", "10 m", "86401", "99999999999999999999999"};
  const std::string rule =
      ": \"idle_timeout\" must be a whole number of seconds from 0 to 86400 (0: no limit), not \"";
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    write(std::string("webdav = http://a/dav\nidle_timeout = ") + text + "\n");
    auto fromFile = loadSettings(path_);
    ASSERT_FALSE(fromFile);
    EXPECT_EQ(errorText(fromFile.error()), "settings file " + path_ + rule + text + "\"");
    if (*text == '\0' && !kEmptyVariablesExist) continue;
    // A good value in the file does not save a bad one in the environment.
    write("webdav = http://a/dav\nidle_timeout = 5\n");
    setenv("TJ_IDLE_TIMEOUT", text, 1);
    auto fromEnvironment = loadSettings(path_);
    unsetenv("TJ_IDLE_TIMEOUT");
    ASSERT_FALSE(fromEnvironment);
    EXPECT_EQ(errorText(fromEnvironment.error()),
              "environment variable TJ_IDLE_TIMEOUT" + rule + text + "\"");
  }
}

TEST_F(SettingsFile, MissingFileIsNoErrorButUnsetShareNamesIt) {
  auto s = loadSettings(path_);
  ASSERT_TRUE(s);
  auto need = requireShare(*s);
  ASSERT_FALSE(need);
  EXPECT_NE(errorText(need.error()).find(path_), std::string::npos);
  EXPECT_NE(errorText(need.error()).find("TJ_WEBDAV"), std::string::npos);
}

TEST_F(SettingsFile, BadFileNamesFileAndLineButNeverTheValues) {
  write("webdav = http://a/dav\nsecert = TopSecretPw1\nthis line has no equals sign\n");
  auto s = loadSettings(path_);
  ASSERT_FALSE(s);
  std::string text = errorText(s.error());
  EXPECT_NE(text.find(path_ + " line 3"), std::string::npos) << text;
  EXPECT_EQ(text.find("TopSecretPw1"), std::string::npos);

  write("secret = TopSecretPw1\n");
  s = loadSettings(path_);
  ASSERT_FALSE(s);
  text = errorText(s.error());
  EXPECT_NE(text.find("line 1: unknown key \"secret\""), std::string::npos) << text;
  EXPECT_EQ(text.find("TopSecretPw1"), std::string::npos);
}

// No line is too long: a value of any length is read whole, and a later error names its own
// line.
TEST_F(SettingsFile, LinesOfAnyLengthAreReadWholeAndCounted) {
  const std::string folder = "a/" + std::string(300, 'f');
  const std::string password(70000, 'p');
  const std::string head = "webdav = http://a/dav\nfolder = " + folder + "\n# " +
                           std::string(300, '#') + "\nsecert = " + password + "\n";
  auto s = load(head);
  ASSERT_TRUE(s) << errorText(s.error());
  EXPECT_EQ(s->folder, folder);
  EXPECT_EQ(s->password, password);

  const struct {
    std::string tail;
    std::string error;  // after "settings file <path>"
  } cases[] = {
      {"no equals sign\n", " line 5 cannot be read"},
      {"\nsecret = x\n", " line 6: unknown key \"secret\""},
      {"user = " + std::string(1000, 'u') + "\n[broken\n", " line 6 cannot be read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(errorOf(head + c.tail), "settings file " + path_ + c.error);
  }
}

// A key given twice is refused, naming both lines and never a value; the first fault of the
// file, in its order, is the one named.
TEST_F(SettingsFile, KeyGivenTwiceNamesBothLines) {
  const struct {
    std::string text;
    std::string error;  // after "settings file <path>"
  } cases[] = {
      {"webdav = http://a/dav\nsecert = dpapi:0102\nuser = u\n\nsecert = change-me\n",
       ": \"secert\" is given twice, on lines 2 and 5"},
      {"ca = same\r\n# comment\r\nca = same\r\n", ": \"ca\" is given twice, on lines 1 and 3"},
      {"webdav = a\n[section]\nwebdav = b\nwebdav = c\n",
       ": \"webdav\" is given twice, on lines 1 and 3"},
      {"secert = " + std::string(70000, 'p') + "\nsecert = change-me\n",
       ": \"secert\" is given twice, on lines 1 and 2"},
      {"idle_timeout = 5\nidle_timeout = x\n",
       ": \"idle_timeout\" is given twice, on lines 1 and 2"},
      {"secert = a\nbroken\nsecert = change-me\n", " line 2 cannot be read"},
      {"secret = a\nsecert = b\nsecert = change-me\n", " line 1: unknown key \"secret\""},
      {"secert = a\nsecert = change-me\nbroken\n", ": \"secert\" is given twice, on lines 1 and 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(errorOf(c.text), "settings file " + path_ + c.error);
  }
}

// Only a line whose first character other than a blank is "#" or ";" is a comment: a value
// runs to the end of its line, so a password may hold " ;" and " #". Lines end in LF or CR LF,
// a byte order mark may open the file, and a key line must be UTF-8 without NUL bytes.
TEST_F(SettingsFile, CommentsAreWholeLinesAndValuesRunToTheLineEnd) {
  const struct {
    std::string text;
    std::string password;
  } read[] = {
      {"secert = pa ;ss #word ;\n", "pa ;ss #word ;"},
      {"secert = ;starts\n", ";starts"},
      {"secert=#starts\n", "#starts"},
      {"# comment\n  # indented comment\n\t; another\n\nsecert = x\n", "x"},
      {"secert =   blanks around \t \n", "blanks around"},
      {"\xEF\xBB\xBFsecert = after a byte order mark\n", "after a byte order mark"},
      {"\xEF\xBB\xBF# comment\r\nsecert = crlf\r\n", "crlf"},
      {"secert: colon = form\n", "colon = form"},
      {"[tj]\nsecert = in a section\n", "in a section"},
      {"secert = no line end", "no line end"},
      {"secert =\n", ""},
      {"secert = 密码\n", "密码"},
      {"# \xB9\xAB\xCB\xBE comment saved in another encoding\nsecert = x\n", "x"},
  };
  for (const auto& c : read) {
    SCOPED_TRACE(c.text);
    auto s = load(c.text);
    ASSERT_TRUE(s) << errorText(s.error());
    EXPECT_EQ(s->password, c.password);
  }

  const struct {
    std::string text;
    int line;
  } unreadable[] = {
      {"secert = dpapi:0102\n    0304\n", 2},  // a value broken onto an indented line
      {"user = u\nsecert = \xC3\x28\n", 2},    // not UTF-8
      {"folder = \xB9\xAB\xCB\xBE\n", 1},      // saved in another encoding
      {std::string("secert = a\0b\n", 13), 1},
      {std::string("\xFF\xFEs\0e\0c\0e\0r\0t\0=\0x\0\n\0", 20), 1},  // UTF-16
      {"= value\n", 1},
      {"\xEF\xBB\xBF# comment\r\n\r\nbroken\r\n", 3},
      {"[broken\n", 1},
      {"webdav = http://a/dav\n\xEF\xBB\xBFuser = u\n", 2},  // a mark only at the start
  };
  for (const auto& c : unreadable) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(errorOf(c.text),
              "settings file " + path_ + " line " + std::to_string(c.line) + " cannot be read");
  }
}

// A relative "ca" in a settings file is taken from the file's folder, wherever tj is started
// (a scheduled task starts in System32); in TJ_CA it is taken from the working folder.
TEST_F(SettingsFile, RelativeCaIsTakenFromTheFilesFolder) {
  const std::filesystem::path absolute = dir_ / "abs" / "ca.pem";
  const struct {
    std::string line;
    std::optional<std::string> variable;
    std::filesystem::path expected;
  } cases[] = {
      {"ca = certs/ca.pem", std::nullopt, dir_ / "certs" / "ca.pem"},
      {"ca = ca.pem", std::nullopt, dir_ / "ca.pem"},
      {"ca = " + absolute.string(), std::nullopt, absolute},
      {"ca =", std::nullopt, ""},
      {"ca = certs/ca.pem", "env/ca.pem", "env/ca.pem"},
      {"# none", "env/ca.pem", "env/ca.pem"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    if (c.variable) setenv("TJ_CA", c.variable->c_str(), 1);
    auto s = load("webdav = http://a/dav\n" + c.line + "\n");
    unsetenv("TJ_CA");
    ASSERT_TRUE(s) << errorText(s.error());
    EXPECT_EQ(std::filesystem::path(s->ca), c.expected) << s->ca;
  }
}

// The run report: a relative path in the settings file is taken from the file's folder, in
// TJ_REPORT from the working folder, as for "ca"; empty is none. Its ending names the form:
// another one ends the load, naming where it came from.
TEST_F(SettingsFile, ReportIsTakenLikeCaAndEndsInCsvOrJson) {
  const struct {
    std::string line;
    std::optional<std::string> variable;
    std::filesystem::path expected;
  } good[] = {
      {"report = reports/月报.csv", std::nullopt, dir_ / "reports" / "月报.csv"},
      {"report = r.json", std::nullopt, dir_ / "r.json"},
      {"report = " + (dir_ / "abs.csv").string(), std::nullopt, dir_ / "abs.csv"},
      {"report =", std::nullopt, ""},
      {"report = r.csv", "env/r.json", "env/r.json"},
      {"# none", "env/r.csv", "env/r.csv"},
      {"# none", std::nullopt, ""},
  };
  for (const auto& c : good) {
    SCOPED_TRACE(c.line);
    if (c.variable) setenv("TJ_REPORT", c.variable->c_str(), 1);
    auto s = load("webdav = http://a/dav\n" + c.line + "\n");
    unsetenv("TJ_REPORT");
    ASSERT_TRUE(s) << errorText(s.error());
    EXPECT_EQ(std::filesystem::path(s->report), c.expected) << s->report;
  }
  const std::string rule = ": \"report\" must end in .csv or .json, not \"";
  for (const std::string name : {"r.txt", "r.CSV", "r.csv.bak", "csv", "r.xlsx"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(errorOf("webdav = http://a/dav\nreport = " + name + "\n"),
              "settings file " + path_ + rule + (dir_ / name).string() + "\"");
    setenv("TJ_REPORT", name.c_str(), 1);
    std::string error = errorOf("webdav = http://a/dav\nreport = r.csv\n");
    unsetenv("TJ_REPORT");
    EXPECT_EQ(error, "environment variable TJ_REPORT" + rule + name + "\"");
  }
}

// An empty variable wins over the file like any other; where that leaves a setting unusable,
// the line names the variable, not the file.
TEST_F(SettingsFile, EmptyVariableIsNamedNotTheFile) {
  if (!kEmptyVariablesExist) GTEST_SKIP() << "no empty environment variables here";
  for (const char* text : {"webdav = http://a/dav\n", "# no webdav\n"}) {
    SCOPED_TRACE(text);
    setenv("TJ_WEBDAV", "", 1);
    auto s = load(text);
    unsetenv("TJ_WEBDAV");
    ASSERT_TRUE(s) << errorText(s.error());
    auto need = requireShare(*s);
    ASSERT_FALSE(need);
    EXPECT_EQ(errorText(need.error()),
              "environment variable TJ_WEBDAV is set but empty: set it to the root URL of the "
              "share, or remove it");
  }
  // Where empty is a value of its own, it is taken.
  setenv("TJ_USER", "", 1);
  auto s = load("webdav = http://a/dav\nuser = u\n");
  ASSERT_TRUE(s) << errorText(s.error());
  EXPECT_EQ(s->user, "");
  EXPECT_TRUE(requireShare(*s));
}

// dry_run (1 or 0) and parallel (1 to 32), from the file or their variables, which win. A bad
// value ends the load, naming the setting and where the value came from.
TEST_F(SettingsFile, DryRunAndParallelTakeTheirRangesOnly) {
  auto s = load("webdav = http://a/dav\n");
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->dryRun);
  EXPECT_EQ(s->parallel, 1);

  const Forms<int> settings[] = {
      {"dry_run",
       "TJ_DRY_RUN",
       "1",
       {{"1", 1}, {"0", 0}},
       {"", "2", "01", "true", "false", "yes", "on", "-1", "1.0"},
       ": \"dry_run\" must be 1 or 0, not \"",
       [](const Settings& read) { return read.dryRun ? 1 : 0; }},
      {"parallel",
       "TJ_PARALLEL",
       "1",
       {{"1", 1}, {"8", 8}, {"08", 8}, {"32", 32}},
       {"", "0", "33", "-1", "+4", "4.0", "8x", "1 6", "99999999999999999999"},
       ": \"parallel\" must be a whole number from 1 to 32, not \"",
       [](const Settings& read) { return read.parallel; }},
  };
  for (const auto& setting : settings) expectTakesItsFormsOnly(setting);
}

// retry_for: whole seconds from 0 (no waiting) to a day, default 1800. max_requests: "N/S", N
// and S whole numbers from 1 (N at most a million, S at most a day), unset by default. Each
// from the file or its variable, which wins; a bad value ends the load, naming the setting and
// where the value came from.
TEST_F(SettingsFile, RetryForAndMaxRequestsTakeTheirFormsOnly) {
  auto defaults = load("webdav = http://a/dav\n");
  ASSERT_TRUE(defaults) << errorText(defaults.error());
  EXPECT_EQ(defaults->retryFor, std::chrono::seconds(1800));
  EXPECT_FALSE(defaults->maxRequests);

  using Limit = std::pair<int, long>;  // requests, seconds
  const Forms<Limit> settings[] = {
      // retry_for: {seconds, 0}
      {"retry_for",
       "TJ_RETRY_FOR",
       "5",
       {{"0", {0, 0}}, {"1", {1, 0}}, {"0600", {600, 0}}, {"86400", {86400, 0}}},
       {"", "-1", "+5", "1.5", "30m", "1 0", "86401", "99999999999999999999999"},
       ": \"retry_for\" must be a whole number of seconds from 0 to 86400 (0: no waiting), not \"",
       [](const Settings& s) {
         return Limit{static_cast<int>(s.retryFor.count()), 0};
       }},
      {"max_requests",
       "TJ_MAX_REQUESTS",
       "5/5",
       {{"600/1800", {600, 1800}},
        {"1/1", {1, 1}},
        {"010/02", {10, 2}},
        {"1000000/86400", {1000000, 86400}}},
       {"",        "600",       "600/",    "/1800",  "0/10",
        "10/0",    "1000001/1", "1/86401", "-1/10",  "+1/10",
        "1.5/10",  "10/1.5",    "10 /60",  "10/ 60", "10//60",
        "10/60/1", "10:60",     "10 60",   "10/60s", "99999999999999999999/1"},
       ": \"max_requests\" must be N/S, at most N requests in any S seconds, N from 1 to 1000000 "
       "and S from 1 to 86400, not \"",
       [](const Settings& s) {
         return s.maxRequests ? Limit{s.maxRequests->requests, s.maxRequests->window.count()}
                              : Limit{-1, -1};
       }},
  };
  for (const auto& setting : settings) expectTakesItsFormsOnly(setting);
}

#ifdef TJ_SOURCE_DIR
// The template shipped beside the tool reads as a settings file: its comments stay comments.
TEST_F(SettingsFile, TemplateShippedWithTheToolReads) {
  auto s = loadSettings(std::string(TJ_SOURCE_DIR) + "/tj.conf.example");
  ASSERT_TRUE(s) << errorText(s.error());
  EXPECT_EQ(s->webdav, "http://dav.example.com/dav");
  EXPECT_EQ(s->user, "uploads@example.com");
  EXPECT_EQ(s->password, "change-me");
  EXPECT_EQ(s->folder, "云盘管理/日志/机电学院");
  EXPECT_EQ(s->ca, "");
  EXPECT_FALSE(s->dryRun);
  EXPECT_EQ(s->parallel, 1);
}
#endif

// A protected password that cannot be unprotected (on Linux: any; on Windows: one that is no
// blob of this account's) ends the load, naming where it came from and never the value.
TEST_F(SettingsFile, ProtectedPasswordThatCannotBeUnprotectedNamesItsSource) {
  const std::string value = "dpapi:01000000d08c9ddf0115d1118c7a00c04fc297eb0100000044";
  write("webdav = http://a/dav\nsecert = " + value + "\n");
  auto s = loadSettings(path_);
  ASSERT_FALSE(s);
  std::string text = errorText(s.error());
  EXPECT_TRUE(text.starts_with("settings file " + path_ + ": ")) << text;
  EXPECT_NE(text.find("be unprotected"), std::string::npos) << text;
  EXPECT_EQ(text.find("01000000d08c"), std::string::npos) << text;
#ifndef _WIN32
  EXPECT_NE(text.find("chmod 600"), std::string::npos) << text;
#endif

  // From the environment the variable is named instead; a plain value in the file is overridden.
  write("webdav = http://a/dav\nsecert = plain-one\n");
  setenv("TJ_SECERT", value.c_str(), 1);
  s = loadSettings(path_);
  unsetenv("TJ_SECERT");
  ASSERT_FALSE(s);
  text = errorText(s.error());
  EXPECT_TRUE(text.starts_with("environment variable TJ_SECERT: ")) << text;
  EXPECT_EQ(text.find("01000000d08c"), std::string::npos) << text;

  // Only the exact prefix marks the protected form: anything else is a plain password.
  write("secert = DPAPI:0102\n");
  s = loadSettings(path_);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->password, "DPAPI:0102");
}

// Where tj.conf is looked for when TJ_CONFIG is unset. Folders stand in for the executable's
// folder, the user's configuration folders and /etc/tj.
class SettingsSearch : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : {"TJ_CONFIG", "XDG_CONFIG_HOME", "HOME"}) {
      if (const char* value = std::getenv(v)) saved_.emplace_back(v, value);
      unsetenv(v);
    }
    root_ = std::filesystem::temp_directory_path() /
            ("tj-search-" + std::to_string(::getpid()) + "-" +
             testing::UnitTest::GetInstance()->current_test_info()->name());
    for (auto* dir : {&exe_, &xdg_, &home_, &system_}) {
      std::filesystem::create_directories(root_ / *dir);
      *dir = root_ / *dir;
    }
  }
  void TearDown() override {
    std::filesystem::remove_all(root_);
    for (const char* v : {"TJ_CONFIG", "XDG_CONFIG_HOME", "HOME"}) unsetenv(v);
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
  }

  // Puts a tj.conf into each named folder, and nowhere else.
  void placeFiles(const std::vector<std::filesystem::path>& folders) {
    for (auto* dir : {&exe_, &xdg_, &home_, &system_}) {
      std::filesystem::remove_all(*dir);
      std::filesystem::create_directories(*dir);
    }
    for (const auto& folder : folders) {
      std::filesystem::create_directories(folder);
      std::ofstream(folder / "tj.conf")
          << "webdav = http://" << folder.filename().string() << "/dav\n";
    }
  }

  SettingsLocation locate() { return locateSettings(settingsFolders(exe_, system_)); }

  std::filesystem::path root_;
  std::filesystem::path exe_ = "exe", xdg_ = "xdg", home_ = "home", system_ = "etc-tj";
  std::vector<std::pair<std::string, std::string>> saved_;
};

#ifndef _WIN32
TEST_F(SettingsSearch, FirstFileFoundInTheOrderIsUsed) {
  const std::filesystem::path homeConfig = home_ / ".config" / "tj";
  const std::filesystem::path xdgConfig = xdg_ / "tj";
  const std::filesystem::path everywhere[] = {exe_, xdgConfig, homeConfig, system_};
  const struct {
    const char* what;
    std::optional<std::string> xdgVariable;  // nullopt: unset; "@" stands for the xdg folder
    std::vector<std::filesystem::path> files;
    std::filesystem::path expected;  // "" when none is found
  } cases[] = {
      {"beside the executable first", "@", {std::begin(everywhere), std::end(everywhere)}, exe_},
      {"then the XDG folder", "@", {xdgConfig, homeConfig, system_}, xdgConfig},
      {"HOME's .config when XDG is unset",
       std::nullopt,
       {xdgConfig, homeConfig, system_},
       homeConfig},
      {"HOME's .config when XDG is empty", "", {xdgConfig, homeConfig, system_}, homeConfig},
      {"HOME's .config when XDG is relative", "xdg", {xdgConfig, homeConfig, system_}, homeConfig},
      {"the system folder last", "@", {homeConfig, system_}, system_},
      {"none", "@", {homeConfig}, ""},
  };
  setenv("HOME", home_.c_str(), 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    unsetenv("XDG_CONFIG_HOME");
    if (c.xdgVariable) {
      setenv("XDG_CONFIG_HOME", *c.xdgVariable == "@" ? xdg_.c_str() : c.xdgVariable->c_str(), 1);
    }
    placeFiles(c.files);
    SettingsLocation found = locate();
    EXPECT_EQ(found.file, c.expected.empty() ? "" : (c.expected / "tj.conf").string());
    if (!c.expected.empty()) {
      auto s = loadSettings(found);
      ASSERT_TRUE(s) << errorText(s.error());
      EXPECT_EQ(s->webdav, "http://" + c.expected.filename().string() + "/dav");
      EXPECT_EQ(found.searched.back(), found.file);
    }
  }
}

TEST_F(SettingsSearch, NothingFoundNamesEveryPlaceLookedAt) {
  setenv("XDG_CONFIG_HOME", xdg_.c_str(), 1);
  setenv("HOME", home_.c_str(), 1);
  SettingsLocation found = locate();
  const std::vector<std::string> places = {(exe_ / "tj.conf").string(),
                                           (xdg_ / "tj" / "tj.conf").string(),
                                           (system_ / "tj.conf").string()};
  EXPECT_EQ(found.file, "");
  EXPECT_EQ(found.searched, places);
  auto s = loadSettings(found);
  ASSERT_TRUE(s) << errorText(s.error());
  std::string text = errorText(requireShare(*s).error());
  EXPECT_EQ(text,
            "setting \"webdav\" is not set and no settings file was found: put \"webdav = "
            "<root URL of the share>\" in " +
                places[0] + ", " + places[1] + " or " + places[2] +
                " (the first one found is read) or set TJ_WEBDAV");

  // Without XDG_CONFIG_HOME and HOME there is no user folder to look in.
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("HOME");
  EXPECT_EQ(locate().searched, (std::vector<std::string>{places[0], places[2]}));
}
#else
TEST_F(SettingsSearch, OnWindowsOnlyBesideTheExecutable) {
  setenv("XDG_CONFIG_HOME", xdg_.string().c_str(), 1);
  placeFiles({xdg_ / "tj", system_});
  EXPECT_EQ(settingsFolders(exe_, system_), std::vector<std::filesystem::path>{exe_});
  SettingsLocation found = locate();
  EXPECT_EQ(found.file, "");
  ASSERT_EQ(found.searched.size(), 1u);
  EXPECT_EQ(std::filesystem::path(found.searched[0]), exe_ / "tj.conf");
}
#endif

TEST_F(SettingsSearch, TjConfigIsTheOnlyPlaceWhenSet) {
  placeFiles({exe_, xdg_ / "tj", system_});
  setenv("XDG_CONFIG_HOME", xdg_.string().c_str(), 1);
  const std::string named = (root_ / "nowhere" / "tj.conf").string();
  setenv("TJ_CONFIG", named.c_str(), 1);
  SettingsLocation found = locate();
  EXPECT_EQ(found.file, named);
  EXPECT_EQ(found.searched, std::vector<std::string>{named});
  auto s = loadSettings(found);
  ASSERT_TRUE(s) << errorText(s.error());
  EXPECT_EQ(s->webdav, "");
  EXPECT_EQ(errorText(requireShare(*s).error()),
            "setting \"webdav\" is not set: put \"webdav = <root URL of the share>\" in " + named +
                " or set TJ_WEBDAV");
}

// A relative TJ_CONFIG is taken from the working folder, the only base it has; a relative
// "ca" in that file then from the file's folder.
TEST_F(SettingsSearch, RelativeTjConfigIsTakenFromTheWorkingFolder) {
  std::filesystem::create_directories(root_ / "sub");
  std::ofstream(root_ / "sub" / "tj.conf") << "webdav = http://sub/dav\nca = ca.pem\n";
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(root_);
  setenv("TJ_CONFIG", "sub/tj.conf", 1);
  SettingsLocation found = locate();
  auto s = loadSettings(found);
  std::filesystem::current_path(before);
  EXPECT_EQ(found.file, "sub/tj.conf");
  ASSERT_TRUE(s) << errorText(s.error());
  EXPECT_EQ(s->webdav, "http://sub/dav");
  EXPECT_EQ(std::filesystem::path(s->ca), std::filesystem::path("sub") / "ca.pem");
}

}  // namespace
}  // namespace tj::cli
