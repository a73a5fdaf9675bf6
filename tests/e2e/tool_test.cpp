// Whole runs of the tool binary: command line, settings, console lines and exit statuses,
// and walks over the in-memory share and real WebDAV servers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>

#include "fake_dav_tree.h"
#include "fake_share.h"
#include "file_text.h"
#include "real_server.h"
#include "renamed_path.h"
#include "required_program.h"
#include "run_tool.h"
#include "sample_tree.h"
#include "temp_dir.h"

namespace tj::test {
namespace {

using testing::HasSubstr;
using testing::Not;

// Each test starts the built program with chosen arguments and environment, then judges it by its
// exit status, its error lines with the time stamp taken off, and the requests that the share
// recorded. A sample tree supplies both sides of the walk tests: it fills the share and also works
// out the totals, printed paths and final files to expect. A share is built from its tree's
// handler, so the tree has to outlive it, and recorded requests are read after the run has ended.
// The real servers serve the same sample from a temporary folder, where the moved files can be
// checked on disk.
const std::string kUsage = "  -date string\n    \t年月日，例如，2024_04\n";
const std::string kStart(kStartFolder);

std::string usageFor(const std::string& program) {
  return "Usage of " + program + ":\n" + kUsage;
}

// Runs that end before the share is needed: nothing is contacted, settings are not read.
TEST(CommandLine, HelpErrorsAndReminderNeedNoShare) {
  FakeDavTree tree;
  FakeShare share(tree.handler());
  // The share address is a working one, so a request sent too early would be recorded and fail the
  // final check instead of going unnoticed.
  Environment env{{"TJ_WEBDAV", share.baseUrl() + "/dav"}, {"TJ_CONFIG", "/nonexistent/x.conf"}};
  const std::string tool = toolPath();

  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // exact, for runs without a stamped line
  };
  // Asking for help exits with 0 and a flag error with 2. Both write the usage to the error
  // stream, an error putting its reason on the line before, and leave standard output empty.
  const Case cases[] = {
      {{"-h"}, 0, usageFor(tool)},
      {{"--help"}, 0, usageFor(tool)},
      {{"-help=1"}, 0, usageFor(tool)},
      {{"-x"}, 2, "flag provided but not defined: -x\n" + usageFor(tool)},
      {{"-date"}, 2, "flag needs an argument: -date\n" + usageFor(tool)},
      {{"---date", "x"}, 2, "bad flag syntax: ---date\n" + usageFor(tool)},
  };
  for (const Case& c : cases) {
    RunResult run = runTool(c.args, env);
    EXPECT_EQ(run.exitCode, c.status) << c.args[0];
    EXPECT_EQ(run.err, c.err) << c.args[0];
    EXPECT_EQ(run.out, "");
  }
  // Four ways to end up without a date: no arguments, an empty value, a date given without its
  // flag, and a "-date" that follows "--" and so counts as a plain argument. None is an error: the
  // reminder is printed and the status is 0.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {}, {"-date="}, {"2024_04"}, {"--", "-date", "2024_04"}}) {
    RunResult run = runTool(args, env);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(messages(run.err), std::vector<std::string>{"检查参数，年月日，例如，2024_04"});
    EXPECT_TRUE(everyLineStamped(run.err));
  }
  EXPECT_TRUE(share.requests().empty());
}

TEST(Settings, UnsetShareEndsWithOneLineNamingTheFile) {
  TempDir dir;
  // The path lies in a new temporary folder and is never created, so no address comes from the
  // file or from the environment.
  std::string conf = (dir.path() / "tj.conf").string();
  RunResult run = runTool({"-date", "2024_04"}, {{"TJ_CONFIG", conf}});
  EXPECT_EQ(run.exitCode, 1);
  auto lines = messages(run.err);
  ASSERT_EQ(lines.size(), 1u) << run.err;
  EXPECT_THAT(lines[0], HasSubstr("webdav"));
  EXPECT_THAT(lines[0], HasSubstr(conf));
  EXPECT_TRUE(everyLineStamped(run.err));
}

TEST(Settings, FileIsReadAndABrokenOneIsNamedWithoutItsValues) {
  FakeDavTree tree;
  // An empty start folder lets the listing succeed with nothing to count, hence the two zeros in
  // the totals.
  tree.addFolder(kStart);
  FakeShare share(tree.handler());
  TempDir dir;
  std::string conf = (dir.path() / "tj.conf").string();

  // The unnamed stream is destroyed at the end of the statement, which closes the file before the
  // tool is started.
  std::ofstream(conf) << "# test share\nwebdav = " << share.baseUrl() << "/dav\nsecert = Pw0rd!\n";
  RunResult run = runTool({"-date", "2024_04"}, {{"TJ_CONFIG", conf}});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(messages(run.err).back(), kStart + " 上传成功数量为： 0 失败数量为： 0");

  // The bad line comes third, after the password, so the parser has already met the secret by the
  // time it has to describe the error.
  std::ofstream(conf) << "webdav = " << share.baseUrl() << "/dav\nsecert = Pw0rd!\n[broken\n";
  run = runTool({"-date", "2024_04"}, {{"TJ_CONFIG", conf}});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_THAT(run.err, HasSubstr(conf + " line 3"));
  EXPECT_THAT(run.err, Not(HasSubstr("Pw0rd!")));
}

// The protected form is Windows' own: on Linux it is refused before the share is contacted,
// naming where the value came from and never showing it.
TEST(Settings, ProtectedPasswordIsRefusedBeforeAnyRequest) {
  FakeDavTree tree;
  tree.addFolder(kStart);
  FakeShare share(tree.handler());
  TempDir dir;
  std::string conf = (dir.path() / "tj.conf").string();
  const std::string value =
      "dpapi:01000000d08c9ddf0115d1118c7a00c04fc297eb01000000b5e3a8e1f2c94d4fa55b";
  std::ofstream(conf) << "webdav = " << share.baseUrl() << "/dav\nsecert = " << value << "\n";

  // In the second case the file still holds the same value, yet the variable must be the source
  // named: the environment takes precedence over the file.
  const struct {
    Environment env;
    std::string source;
  } cases[] = {
      {{{"TJ_CONFIG", conf}}, "settings file " + conf + ": "},
      {{{"TJ_CONFIG", conf}, {"TJ_SECERT", value}}, "environment variable TJ_SECERT: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    RunResult run = runTool({"-date", "2024_04"}, c.env);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(everyLineStamped(run.err)) << run.err;
    auto lines = messages(run.err);
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_THAT(lines[0], testing::StartsWith(c.source));
    EXPECT_THAT(lines[0], HasSubstr("cannot be unprotected on Linux"));
    EXPECT_THAT(lines[0], HasSubstr("chmod 600"));
    // The end of the value is searched for, so a message that showed only a part containing that
    // end would fail too.
    EXPECT_THAT(run.err, Not(HasSubstr("b5e3a8e1f2c94d4fa55b")));
  }
  EXPECT_TRUE(share.requests().empty());
}

// Without TJ_CONFIG the file is looked for beside the executable, then in the user's
// configuration folder, then in /etc/tj.
TEST(Settings, WithoutTjConfigTheUsersConfigurationFolderIsRead) {
  const std::filesystem::path besideTool =
      std::filesystem::path(toolPath()).parent_path() / "tj.conf";
  if (std::filesystem::exists(besideTool) || std::filesystem::exists("/etc/tj/tj.conf")) {
    GTEST_SKIP() << "a tj.conf beside the tool or in /etc/tj would be read first";
  }
  FakeDavTree tree;
  tree.addFile(kStart + "/2024_04_01.txt", "文件上传成功！");
  FakeShare share(tree.handler());
  TempDir home;
  // HOME points at the empty temporary folder and TJ_CONFIG is left out, so the search has to run
  // through its fixed places.
  Environment env{{"PATH", "/usr/bin:/bin"}, {"HOME", home.path().string()}};

  RunResult run = runProcess({toolPath(), "-date", "2024_04"}, env);
  EXPECT_EQ(run.exitCode, 1);
  const std::string userFile = (home.path() / ".config" / "tj" / "tj.conf").string();
  // ElementsAre with a single matcher also demands exactly one line, which has to list all three
  // places in search order.
  EXPECT_THAT(messages(run.err),
              testing::ElementsAre(HasSubstr(besideTool.string() + ", " + userFile +
                                             " or /etc/tj/tj.conf (the first one found is read)")));

  // The file is created only now, so the same command and environment go from failing to walking
  // the share, and the new file is the only difference.
  std::filesystem::create_directories(home.path() / ".config" / "tj");
  std::ofstream(userFile) << "webdav = " << share.baseUrl() << "/dav\n";
  run = runProcess({toolPath(), "-date", "2024_04"}, env);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(messages(run.err).back(), kStart + " 上传成功数量为： 1 失败数量为： 0");
}

// Members are built in the order declared, and share_ takes its handler from tree_, so tree_ must
// stay above it. SetUp and the tests change the tree after that, relying on the handler to see
// later changes.
class FakeShareRun : public testing::Test {
 protected:
  void SetUp() override { sample_.addTo(tree_); }
  RunResult walk(Environment extra = {}) {
    Environment env{
        {"TJ_WEBDAV", share_.baseUrl() + "/dav"}, {"TJ_USER", "u"}, {"TJ_SECERT", "NeverShown42"}};
    // Inserting keeps the entries already present, so `extra` can add variables but cannot replace
    // the address, user or password set above.
    env.insert(extra.begin(), extra.end());
    return runTool({"-date", "2024_04"}, env);
  }

  SampleTree sample_ = SampleTree::standard();
  FakeDavTree tree_;
  FakeShare share_{tree_.handler()};
};

TEST_F(FakeShareRun, AnnouncesPrintsHandledFilesAndTotals) {
  RunResult run = walk();
  PeriodOutcome expected = sample_.outcome("2024_04");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(everyLineStamped(run.err));
  EXPECT_THAT(run.err, Not(HasSubstr("\r")));
  auto lines = messages(run.err);
  // The first and last lines are cut off below; with fewer than two lines that range would be
  // invalid.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.front(), "获取： 2024_04  期间上传的数据量");
  EXPECT_EQ(lines.back(), expected.totalsLine);
  std::vector<std::string> printed(lines.begin() + 1, lines.end() - 1);
  // Paths are printed in the order of the walk, so they are sorted before the comparison and their
  // order is not tested.
  std::sort(printed.begin(), printed.end());
  EXPECT_EQ(printed, expected.printedPaths);
  EXPECT_THAT(run.err + run.out, Not(HasSubstr("NeverShown42")));
  EXPECT_EQ(share_.connectionCount(), 1);

  // The date and time are local, in the form YYYY/MM/DD HH:MM:SS.
  EXPECT_TRUE(
      std::regex_search(run.err, std::regex("^\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2} ")));
}

TEST_F(FakeShareRun, LocalTimeFollowsTz) {
  // A run without arguments prints the stamped reminder and needs no share. In "YYYY/MM/DD
  // HH:MM:SS" the date fills positions 0 to 9 and a space position 10, so the hour is at 11 and
  // 12.
  auto hourOf = [&](const std::string& tz) {
    RunResult run = runTool({}, {{"TZ", tz}});
    return std::stoi(run.err.substr(11, 2));
  };
  // The two runs can fall on either side of a full hour, as with 10:59:59 and then 20:00:00, which
  // differ by 10; another attempt settles that.
  for (int attempt = 0; attempt < 3; ++attempt) {
    int utc = hourOf("UTC0");
    int ahead = hourOf("XYZ-9");  // nine hours east of UTC
    // Adding 24 keeps the difference positive across midnight: 20 in UTC and 5 in the other zone
    // give (5 - 20 + 24) % 24 = 9.
    if ((ahead - utc + 24) % 24 == 9) return;
  }
  ADD_FAILURE() << "the time prefix does not follow TZ";
}

TEST_F(FakeShareRun, FailedStartListingEndsWithTheFatalLine) {
  // Every listing gets a 404, while other methods fall through to the tree. The run must stop at
  // the start folder, with no totals line.
  tree_.setOverride([](const RecordedRequest& r) -> std::optional<ScriptedReply> {
    if (r.method == "PROPFIND") return ScriptedReply::withStatus(404);
    return std::nullopt;
  });
  RunResult run = walk();
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(messages(run.err), (std::vector<std::string>{"获取： 2024_04  期间上传的数据量",
                                                         "PROPFIND /" + kStart + "/: 404"}));
}

TEST(UnreachableShare, FatalLineCarriesTheClientsDescription) {
  int port;
  {
    // This share exists only to obtain a port number. It is gone when the block ends, so nothing
    // listens there and the connection is refused.
    FakeShare closed([](const RecordedRequest&) { return ScriptedReply::withStatus(200); });
    port = closed.port();
  }
  const std::string address = "127.0.0.1:" + std::to_string(port);
  // A user name and password written into the address are never shown.
  for (const std::string userInfo : {"", "tj:Qv3NeverShownPw7x@"}) {
    SCOPED_TRACE(userInfo);
    RunResult run =
        runTool({"-date", "2024_04"},
                {{"TJ_WEBDAV", "http://" + userInfo + address + "/dav"}, {"TJ_RETRY_FOR", "0"}});
    EXPECT_EQ(run.exitCode, 1);
    auto lines = messages(run.err);
    ASSERT_EQ(lines.size(), 2u) << run.err;
    // The folder appears twice, first in plain text and then percent-encoded as UTF-8 inside the
    // URL, where the user name and password must be missing.
    EXPECT_THAT(lines[1], testing::StartsWith("ReadDir /" + kStart + "/: Propfind \"http://" +
                                              address + "/dav/%E4%BA%91%E7%9B%98"));
    EXPECT_THAT(lines[1], HasSubstr("refused"));
    EXPECT_THAT(run.err, Not(HasSubstr("Qv3NeverShownPw7x")));
  }
}

// A walk over a real WebDAV server: the lines, the totals, the files afterwards, and one
// connection for the whole run.
class RealShareRun : public testing::TestWithParam<ServerKind> {};

TEST_P(RealShareRun, WalksMovesAndCountsOverOneConnection) {
  TJ_REQUIRE_INSTALLED(RealServer::available(GetParam()), RealServer::name(GetParam()));
  SampleTree sample = SampleTree::standard();
  TempDir root;
  sample.writeTo(root.path());
  RealServer server({.kind = GetParam(), .root = root.path()});

  RunResult run = runTool({"-date", "2024_04"}, {{"TJ_WEBDAV", server.davUrl()}});
  PeriodOutcome expected = sample.outcome("2024_04");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  auto lines = messages(run.err);
  EXPECT_EQ(lines.back(), expected.totalsLine);
  std::vector<std::string> printed(lines.begin() + 1, lines.end() - 1);
  std::sort(printed.begin(), printed.end());
  EXPECT_EQ(printed, expected.printedPaths);
  EXPECT_EQ(filesBelow(root.path()), expected.filesAfter);
  for (const SampleFile& f : sample.files()) {
    // Only files under the start folder whose path contains the period are looked for at their
    // renamed path; the others must still be where they were. Reading the content at that path
    // catches a move that reached the right name with the wrong data.
    const bool selected = f.path.find("2024_04") != std::string::npos && f.path.starts_with(kStart);
    const std::string after = selected ? renamedPath(f.path) : f.path;
    EXPECT_EQ(fileText(root.path() / after), f.content()) << after;
  }
  if (GetParam() != ServerKind::Rclone) {
    EXPECT_EQ(server.distinctConnections(), 1);
  }

  // A second run finds the moved files and counts them again, without moving anything.
  RunResult again = runTool({"-date", "2024_04"}, {{"TJ_WEBDAV", server.davUrl()}});
  EXPECT_EQ(messages(again.err).back(), expected.totalsLine);
  EXPECT_EQ(filesBelow(root.path()), expected.filesAfter);
}

INSTANTIATE_TEST_SUITE_P(Servers, RealShareRun,
                         testing::Values(ServerKind::Nginx, ServerKind::Apache, ServerKind::Rclone),
                         [](const auto& test) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, and they must be unique, so each server's name has to keep to
                           // that.
                           return std::string(RealServer::name(test.param));
                         });

}  // namespace
}  // namespace tj::test

namespace tj::test {
namespace {

// A trial run changes nothing and ends, before its totals, with what the real run will send:
// the requests it sent itself and the moves it left out. The real run then sends that many.
TEST(TrialRun, SaysWhatTheRealRunWillSend) {
  FakeDavTree tree;
  SampleTree::standard().addTo(tree);
  FakeShare share(tree.handler());
  Environment env{{"TJ_WEBDAV", share.baseUrl() + "/dav"}, {"TJ_USER", ""}, {"TJ_SECERT", ""}};
  env["TJ_DRY_RUN"] = "1";
  RunResult trial = runTool({"-date", "2024_04"}, env);
  ASSERT_EQ(trial.exitCode, 0) << trial.err;
  // The count is taken before the record is cleared for the second run. Were the trial to send 12
  // requests, its line would have to announce 17 and the real run would have to send 17.
  const size_t sent = share.requests().size();
  for (const RecordedRequest& r : share.requests()) {
    EXPECT_TRUE(r.method != "MOVE" && r.method != "MKCOL") << r.method << " " << r.target;
  }
  const auto lines = messages(trial.err);
  ASSERT_GE(lines.size(), 3u);
  // The sample holds five selected ".log" files.
  EXPECT_EQ(lines[lines.size() - 2], "试运行：正式运行将发送 " + std::to_string(sent + 5) +
                                         " 个请求（本次发送 " + std::to_string(sent) +
                                         " 个，加上未做的 5 个移动）");

  share.clearRequests();
  // The real run uses the same tree and must come second: it moves the files, and a trial after it
  // would find none left to move.
  env["TJ_DRY_RUN"] = "0";
  RunResult real = runTool({"-date", "2024_04"}, env);
  ASSERT_EQ(real.exitCode, 0) << real.err;
  EXPECT_EQ(share.requests().size(), sent + 5);
  // The totals agree because the trial also counts the files whose moves it left out.
  EXPECT_EQ(messages(real.err).back(), messages(trial.err).back());
}

}  // namespace
}  // namespace tj::test
