// Whole runs of the tool against real WebDAV servers asking for Basic credentials.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "finished_walk.h"
#include "real_server.h"
#include "required_program.h"
#include "run_tool.h"
#include "sample_tree.h"
#include "temp_dir.h"

namespace tj::test {
namespace {

using testing::HasSubstr;
using testing::Not;

constexpr const char* kPeriod = "2024_04";
constexpr const char* kUser = "tj";
// Basic credentials are "user:password" split at the first colon, so the colon in this password
// must survive the round trip; the blanks and the non-ASCII letter test the encoding too.
constexpr const char* kPassword = "Basic pass: 42 ü";

// Each test runs once per server kind, with its own sample tree written to its own temporary
// folder, so the files one walk moves never affect another test.
class BasicShareTest : public testing::TestWithParam<ServerKind> {
 protected:
  void SetUp() override {
    TJ_REQUIRE_INSTALLED(RealServer::available(GetParam()), RealServer::name(GetParam()));
    tree_.writeTo(share_.path());
  }

  // The server always expects kPassword; a test makes the login fail by giving runWalk() a
  // different one.
  ServerOptions options() const {
    return {.kind = GetParam(),
            .root = share_.path(),
            .auth = ServerAuth::Basic,
            .user = kUser,
            .password = kPassword};
  }

  RunResult runWalk(const std::string& davUrl, const std::string& password) {
    return runTool({"-date", kPeriod}, {{"TJ_WEBDAV", davUrl},
                                        {"TJ_USER", kUser},
                                        {"TJ_SECERT", password},
                                        {"TJ_FOLDER", std::string(kStartFolder)}});
  }

  // Folders the walk lists: the start folder and every folder below it.
  size_t foldersWalked() const {
    // The start folder counts itself, and the added "/" keeps out a sibling whose name merely
    // begins the same: for start "a/b", "a/b/c" counts but "a/bc" does not.
    const std::string start(kStartFolder);
    return static_cast<size_t>(std::ranges::count_if(tree_.folders(), [&](const std::string& f) {
      return f == start || f.starts_with(start + "/");
    }));
  }

  // Files the walk moves: selected by the period, with ".log" in their path.
  size_t selectedLogFiles() const {
    // Both texts are searched for in the whole path, so a folder name that holds the period
    // selects the files below it as well.
    const std::string start = std::string(kStartFolder) + "/";
    return static_cast<size_t>(std::ranges::count_if(tree_.files(), [&](const SampleFile& f) {
      return f.path.starts_with(start) && f.path.find(kPeriod) != std::string::npos &&
             f.path.find(".log") != std::string::npos;
    }));
  }

  static size_t count(const std::vector<AccessRecord>& log, std::string_view method) {
    return static_cast<size_t>(
        std::ranges::count_if(log, [&](const AccessRecord& r) { return r.method == method; }));
  }

  // The server is a local of each test body, so it is destroyed before this fixture's folder,
  // which it serves.
  SampleTree tree_ = SampleTree::standard();
  TempDir share_;
};

TEST_P(BasicShareTest, RightPasswordWalksWithOneNegotiationThenOneSendPerRequest) {
  RealServer server(options());
  RunResult run = runWalk(server.davUrl(), kPassword);

  PeriodOutcome expected = tree_.outcome(kPeriod);
  // A fatal failure inside the helper only leaves the helper; this wrapper ends the test as well.
  ASSERT_NO_FATAL_FAILURE(expectFinishedWalk(run, expected, share_.path(), kPassword));

  std::vector<AccessRecord> log = server.accessLog();
  // Guards the indexing of log[0] and log[1] below.
  ASSERT_GE(log.size(), 3u);
  // The probe goes without credentials, draws the challenge, and goes again with them.
  EXPECT_EQ(log[0].method, "OPTIONS");
  EXPECT_EQ(log[0].status, 401);
  EXPECT_EQ(log[1].method, "OPTIONS");
  EXPECT_NE(log[1].status, 401);
  EXPECT_TRUE(std::none_of(log.begin() + 1, log.end(), [](const AccessRecord& r) {
    return r.status == 401;
  })) << server.errorLog();
  // Every later request is sent once.
  const size_t moves = selectedLogFiles();
  EXPECT_EQ(count(log, "OPTIONS"), 2u);
  EXPECT_EQ(count(log, "PROPFIND"), foldersWalked());
  EXPECT_EQ(count(log, "MOVE"), moves);
  EXPECT_EQ(count(log, "GET"), expected.printedPaths.size());
  // Every move's destination folder exists already: no folder is created.
  EXPECT_EQ(count(log, "MKCOL"), 0u);
  // The sum closes the account: a request with a method not counted above would pass those checks
  // but make the log longer than this.
  EXPECT_EQ(log.size(), 2 + foldersWalked() + moves + expected.printedPaths.size());
}

TEST_P(BasicShareTest, WrongPasswordEndsTheRunWithTheAuthorizeLine) {
  RealServer server(options());
  const std::string wrong = "not-the-password";
  RunResult run = runWalk(server.davUrl(), wrong);

  EXPECT_EQ(run.exitCode, 1) << run.err;
  std::vector<std::string> lines = messages(run.err);
  ASSERT_FALSE(lines.empty()) << run.err;
  EXPECT_EQ(lines.back(), "Authorize /云盘管理/日志/机电学院/: 401");
  EXPECT_TRUE(everyLineStamped(run.err)) << run.err;
  // Both streams are searched at once, so the rejected password may appear in neither.
  EXPECT_THAT(run.err + run.out, Not(HasSubstr(wrong)));

  // The probe's two sends, then the listing once with the rejected credentials.
  std::vector<AccessRecord> log = server.accessLog();
  std::vector<std::string> seen;
  for (const auto& r : log) seen.push_back(r.method + " " + std::to_string(r.status));
  // The exact list also rules out a retry of the listing or a request for another folder after the
  // 401.
  EXPECT_EQ(seen, (std::vector<std::string>{"OPTIONS 401", "OPTIONS 401", "PROPFIND 401"}));
}

INSTANTIATE_TEST_SUITE_P(Servers, BasicShareTest,
                         testing::Values(ServerKind::Apache, ServerKind::Nginx),
                         [](const auto& test) {
                           // GoogleTest builds the test's name from this, so it must be unique per
                           // server and hold only letters, digits and underscores.
                           return std::string(RealServer::name(test.param));
                         });

}  // namespace
}  // namespace tj::test
