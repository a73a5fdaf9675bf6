// The monthly schedules as shipped and as the guides show them, run by hand under fixed dates
// (faketime): the systemd service's command line and the crontab line each start tj with the
// period of the month before, on every day of a month, across a year's end and a leap day.
// tj itself is a stand-in that shows its arguments.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "file_text.h"
#include "guide_text.h"
#include "run_tool.h"
#include "temp_dir.h"

namespace tj::test {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = TJ_SOURCE_DIR;
const char* const kFaketime = "/usr/bin/faketime";

struct Day {
  // Local time (TZ=UTC0), given to faketime with -f: the clock stands still there, so a second
  // before midnight stays before midnight however slowly the command runs.
  const char* now;
  const char* period;
};
// A 31st (one month back from 31 March is not February the 31st), the first second and the
// last second of a month, a new year, a leap day.
const Day kDays[] = {
    {"2024-03-31 12:00:00", "2024_02"}, {"2024-01-01 06:00:00", "2023_12"},
    {"2024-03-01 00:00:00", "2024_02"}, {"2024-02-29 23:59:59", "2024_01"},
    {"2023-05-31 06:00:00", "2023_04"}, {"2024-12-31 23:59:59", "2024_11"},
    {"2024-07-15 06:00:00", "2024_06"},
};

// A stand-in for tj that writes its arguments, blank-separated, as one line on standard error.
fs::path writeStandIn(const fs::path& folder) {
  fs::create_directories(folder);
  fs::path program = folder / "tj";
  std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >&2\n";
  fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
  return program;
}

void expectFaketime() {
  ASSERT_TRUE(fs::exists(kFaketime)) << kFaketime << " is missing: run scripts/install-deps";
}

// ExecStart= of the service as systemd hands it to the program: "%%" stands for "%" and "$$" for
// "$"; the value is split into words as systemd does, at blanks outside quotes.
std::vector<std::string> serviceCommand() {
  std::string value;
  for (const std::string& line : textLines(fileText(kSource / "packaging/linux/tj@.service"))) {
    if (line.starts_with("ExecStart=")) value = line.substr(std::string("ExecStart=").size());
  }
  EXPECT_FALSE(value.empty()) << "tj@.service has no ExecStart=";
  std::string unescaped;
  for (size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if ((c == '%' || c == '$') && i + 1 < value.size() && value[i + 1] == c) {
      unescaped += c;
      ++i;
    } else {
      // systemd would put something else in place of these: a specifier, a variable.
      EXPECT_TRUE(c != '%' && c != '$' && c != '\\')
          << "ExecStart= holds an unescaped '" << c << "' at " << i << ": " << value;
      unescaped += c;
    }
  }
  std::vector<std::string> words;
  size_t i = 0;
  while (i < unescaped.size()) {
    if (unescaped[i] == ' ') {
      ++i;
      continue;
    }
    std::string word;
    if (unescaped[i] == '\'' || unescaped[i] == '"') {
      size_t close = unescaped.find(unescaped[i], i + 1);
      EXPECT_NE(close, std::string::npos) << "unbalanced quote in ExecStart=";
      if (close == std::string::npos) close = unescaped.size();
      word = unescaped.substr(i + 1, close - i - 1);
      i = close + 1;
    } else {
      size_t end = unescaped.find(' ', i);
      if (end == std::string::npos) end = unescaped.size();
      word = unescaped.substr(i, end - i);
      i = end;
    }
    words.push_back(word);
  }
  return words;
}

TEST(MonthlySchedule, ServiceStartsTjForTheMonthBefore) {
  expectFaketime();
  std::vector<std::string> command = serviceCommand();
  ASSERT_GE(command.size(), 2u);
  EXPECT_EQ(command.front(), "/bin/sh");
  // The program the shell ends in is the packaged tj; the test puts its stand-in there.
  ASSERT_EQ(command.back(), "/usr/bin/tj");
  TempDir scratch("tj-schedule");
  command.back() = writeStandIn(scratch.path() / "bin").string();

  for (const Day& day : kDays) {
    std::vector<std::string> argv = {kFaketime, "-f", day.now};
    argv.insert(argv.end(), command.begin(), command.end());
    // The environment of a system service: systemd's PATH, the account's HOME.
    RunResult run = runProcess(argv, {{"PATH",
                                       "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin"
                                       ":/sbin:/bin"},
                                      {"HOME", scratch.path().string()},
                                      {"TZ", "UTC0"}});
    EXPECT_EQ(run.exitCode, 0) << day.now << ": " << run.err;
    EXPECT_EQ(run.err, std::string("-date ") + day.period + "\n") << "on " << day.now;
  }
}

// The crontab line of the guides and the manual page (the same line in each), with cron's
// escape undone: "\%" stands for "%", and a "%" alone would end the command.
std::string crontabLine() {
  std::vector<std::pair<std::string, std::string>> found;  // where, line
  auto collect = [&](const std::string& where, const std::string& text, bool roff) {
    for (std::string line : textLines(text)) {
      if (roff) {
        for (auto [from, to] : {std::pair{"\\-", "-"}, std::pair{"\\e", "\\"}}) {
          for (size_t at = line.find(from); at != std::string::npos;
               at = line.find(from, at + std::string(to).size())) {
            line.replace(at, std::string(from).size(), to);
          }
        }
      }
      if (line.starts_with("0 6 1 * * ")) found.emplace_back(where, line);
    }
  };
  collect("docs/operating.md", fileText(kSource / "docs/operating.md"), false);
  collect("README.zh-CN.md", fileText(kSource / "README.zh-CN.md"), false);
  collect("tj.1", fileText(kSource / "packaging/tj.1"), true);
  EXPECT_EQ(found.size(), 3u) << "a crontab line \"0 6 1 * * ...\" in each of docs/operating.md, "
                                 "README.zh-CN.md and tj.1";
  if (found.empty()) return "";
  for (const auto& [where, line] : found) {
    EXPECT_EQ(line, found[0].second)
        << where << " shows another crontab line than " << found[0].first;
  }
  std::string command = found[0].second.substr(std::string("0 6 1 * * ").size());
  std::string unescaped;
  for (size_t i = 0; i < command.size(); ++i) {
    if (command[i] == '\\' && i + 1 < command.size() && command[i + 1] == '%') {
      unescaped += '%';
      ++i;
    } else {
      EXPECT_NE(command[i], '%') << "an unescaped % in the crontab line: " << command;
      unescaped += command[i];
    }
  }
  return unescaped;
}

TEST(MonthlySchedule, CrontabLineStartsTjForTheMonthBeforeAndAppendsToItsLog) {
  expectFaketime();
  std::string command = crontabLine();
  ASSERT_FALSE(command.empty());
  TempDir home("tj-crontab");
  writeStandIn(home.path() / "bin");

  std::string expectedLog;
  for (const Day& day : kDays) {
    // cron runs the command with /bin/sh, HOME from the account, PATH=/usr/bin:/bin (the stand-in
    // comes first in place of /usr/bin/tj).
    RunResult run = runProcess({kFaketime, "-f", day.now, "/bin/sh", "-c", command},
                               {{"PATH", (home.path() / "bin").string() + ":/usr/bin:/bin"},
                                {"HOME", home.path().string()},
                                {"SHELL", "/bin/sh"},
                                {"TZ", "UTC0"}});
    EXPECT_EQ(run.exitCode, 0) << day.now << ": " << run.err;
    expectedLog += std::string("-date ") + day.period + "\n";
  }
  EXPECT_EQ(fileText(home.path() / "tj-tally.log"), expectedLog);
}

}  // namespace
}  // namespace tj::test
