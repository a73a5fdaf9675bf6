// Whole runs against shares that limit requests: a fake share with a quota, refusing as cloud
// drives and proxies refuse (503 naming the block, 429 with or without Retry-After), and nginx
// with limit_req. A walk that needs several times the quota still ends as on a share that
// limits nothing (the same lines besides the waits, the same totals, the same files), sending
// nothing while the share asked for a pause and nothing twice that was done; with max_requests
// set to the share's limit it is never refused; with retry_for 0 the first refusal stands; a bad
// value of either setting ends the run before any request.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <ostream>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "fake_dav_tree.h"
#include "fake_share.h"
#include "file_text.h"
#include "quota_share.h"
#include "real_server.h"
#include "required_program.h"
#include "run_tool.h"
#include "sample_tree.h"
#include "temp_dir.h"

namespace tj::test {
namespace {

using namespace std::chrono_literals;
using testing::IsEmpty;

constexpr const char* kPeriod = "2024_04";
// Short windows keep the suite quick; the walk of the sample tree needs 20 requests or so.
constexpr auto kWindow = 2s;

Environment toolEnvironment(const std::string& davUrl, int parallel) {
  return {{"TJ_WEBDAV", davUrl},
          {"TJ_FOLDER", std::string(kStartFolder)},
          {"TJ_PARALLEL", std::to_string(parallel)}};
}

// The sample tree; for several requests in flight with a folder of files that need no move,
// which they read side by side: a share's pause then finds requests of their own waiting to go
// out (in the sample tree alone, each waits on a request the share refused).
void addWalkTree(FakeDavTree& tree, int parallel) {
  SampleTree::standard().addTo(tree);
  if (parallel == 1) return;
  for (int i = 1; i <= 16; ++i) {
    tree.addFile(std::string(kStartFolder) + "/2024_04_side/part_" + std::to_string(i) + ".txt",
                 std::string(kSuccessMarker) + "\n" + std::string(i % 3, 'x') + "\n");
  }
}

// A run over the walk's tree on a share that limits nothing: what every run must come to.
struct Unlimited {
  int requests = 0;
  std::vector<std::string> lines;
  std::map<std::string, std::string> files;
};

Unlimited unlimitedRun(int parallel) {
  FakeDavTree tree;
  addWalkTree(tree, parallel);
  FakeShare share(tree.handler());
  RunResult result = runTool({"-date", kPeriod}, toolEnvironment(share.baseUrl() + "/dav", 1));
  EXPECT_EQ(result.exitCode, 0) << result.err;
  return Unlimited{static_cast<int>(share.requests().size()), messages(result.err), tree.files()};
}

// The run for a walk with `parallel` requests in flight.
const Unlimited& unlimited(int parallel) {
  static const Unlimited alone = unlimitedRun(1);
  static const Unlimited side = unlimitedRun(8);
  return parallel == 1 ? alone : side;
}

// The wait lines of a run, and every other line.
struct Lines {
  std::vector<std::string> waits;
  std::vector<std::string> others;
};

Lines splitWaits(const std::vector<std::string>& lines) {
  Lines split;
  for (const std::string& line : lines) {
    const bool wait = line.starts_with("Warning: ") && line.find(", asking again in ") != line.npos;
    (wait ? split.waits : split.others).push_back(line);
  }
  return split;
}

// What a wait line for a refusal of `refusal` reads: the request, the answer, the wait.
std::regex waitLine(Refusal refusal) {
  const std::string request = "(OPTIONS /|PROPFIND /.+/|GET .+|MOVE .+|MKCOL /.+/)";
  const std::string answer =
      refusal == Refusal::BlockedTemporarily
          ? R"(503 \(BlockedTemporarily: Too many requests are received recently\))"
          : "429";
  return std::regex("Warning: " + request + ": " + answer + ", asking again in [0-9]+ s");
}

struct ThrottleCase {
  const char* name;
  Refusal refusal;
  QuotaWindow window;
  std::chrono::milliseconds extendBlockBy{0};
};

void PrintTo(const ThrottleCase& c, std::ostream* out) {
  *out << c.name;
}

class ThrottledShare : public testing::TestWithParam<std::tuple<ThrottleCase, int>> {};

// The walk needs three times the quota: it waits, and ends as on a share that limits nothing.
TEST_P(ThrottledShare, WalkWaitsAndEndsAsOnAnUnlimitedShare) {
  const auto& [c, parallel] = GetParam();
  const Unlimited& expected = unlimited(parallel);
  FakeDavTree tree;
  addWalkTree(tree, parallel);
  QuotaShare share(tree, {.requests = (expected.requests + 2) / 3,
                          .window = kWindow,
                          .kind = c.window,
                          .refusal = c.refusal,
                          .extendBlockBy = c.extendBlockBy,
                          .readTakes = parallel > 1 ? 400ms : 0ms});
  RunResult run = runTool({"-date", kPeriod}, toolEnvironment(share.davUrl(), parallel));

  EXPECT_EQ(run.exitCode, 0) << run.err;
  const Lines lines = splitWaits(messages(run.err));
  EXPECT_EQ(lines.others, expected.lines) << run.err;
  EXPECT_EQ(tree.files(), expected.files);

  const ShareLog& log = share.log();
  EXPECT_GT(log.refusals(), 0) << "the share never refused";
  // One line for each refusal, in the form of the share's refusal.
  EXPECT_EQ(static_cast<int>(lines.waits.size()), log.refusals()) << run.err;
  const std::regex form = waitLine(c.refusal);
  for (const std::string& line : lines.waits) {
    EXPECT_TRUE(std::regex_match(line, form)) << line;
  }
  EXPECT_THAT(log.sentWhileBlocked(), IsEmpty());
  EXPECT_THAT(log.repeatedAfterDone(), IsEmpty());
  for (const auto& [source, made] : log.movesMade()) EXPECT_EQ(made, 1) << source;
  EXPECT_EQ(log.movesMade().size(), 5u);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, ThrottledShare,
    testing::Combine(testing::Values(ThrottleCase{"BlockedSliding", Refusal::BlockedTemporarily,
                                                  QuotaWindow::Sliding},
                                     ThrottleCase{"RetryAfterSecondsSliding",
                                                  Refusal::RetryAfterSeconds, QuotaWindow::Sliding},
                                     ThrottleCase{"RetryAfterDateFixed", Refusal::RetryAfterDate,
                                                  QuotaWindow::Fixed},
                                     ThrottleCase{"TooManyRequestsFixedExtendedByEachRequest",
                                                  Refusal::TooManyRequests, QuotaWindow::Fixed,
                                                  1s}),
                     testing::Values(1, 8)),
    [](const auto& test) {
      return std::string(std::get<0>(test.param).name) + "_parallel" +
             std::to_string(std::get<1>(test.param));
    });

class KnownLimit : public testing::TestWithParam<int> {};

// max_requests set to the share's limit: never refused, and never more requests in a window
// than it allows (the share's window is a little shorter, for the time requests take to
// arrive).
TEST_P(KnownLimit, MaxRequestsKeepsUnderTheSharesLimit) {
  const int parallel = GetParam();
  const Unlimited& expected = unlimited(parallel);
  const int quota = (expected.requests + 2) / 3;
  ASSERT_LT(quota * 2, expected.requests) << "the walk must need several windows";
  constexpr auto kArrival = 100ms;
  FakeDavTree tree;
  addWalkTree(tree, parallel);
  QuotaShare share(tree, {.requests = quota, .window = kWindow - kArrival});
  Environment env = toolEnvironment(share.davUrl(), parallel);
  env["TJ_MAX_REQUESTS"] = std::to_string(quota) + "/" + std::to_string(kWindow.count());
  RunResult run = runTool({"-date", kPeriod}, env);

  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(messages(run.err), expected.lines);
  EXPECT_EQ(tree.files(), expected.files);
  EXPECT_EQ(share.log().refusals(), 0);
  EXPECT_LE(share.log().mostInAnyWindow(kWindow - kArrival), quota);
}

INSTANTIATE_TEST_SUITE_P(Parallel, KnownLimit, testing::Values(1, 8),
                         [](const auto& test) { return "parallel" + std::to_string(test.param); });

// retry_for 0: the first refusal stands as it did before tj waited: a refused listing ends the
// run with its status, a refused read or move is passed over with its line.
TEST(NoWaiting, FirstRefusalStandsWithTodaysLines) {
  const std::string start(kStartFolder);
  const std::string logs = start + "/logs";
  const struct {
    const char* name;
    std::string method;
    std::string path;  // below the share's root
    std::vector<std::string> lines;
    int status;
  } cases[] = {
      {"listing", "PROPFIND", logs, {"PROPFIND /" + logs + "/: 503"}, 1},
      {"read", "GET", logs + "/2024_04_03.txt", {"ReadFile " + logs + "/2024_04_03.txt: 429"}, 0},
      {"move", "MOVE", logs + "/2024_04_02.log", {"MOVE " + logs + "/2024_04_02.log: 503"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDavTree tree;
    SampleTree::standard().addTo(tree);
    std::atomic<int> refused = 0;
    tree.setOverride([&](const RecordedRequest& r) -> std::optional<ScriptedReply> {
      std::string path = decodePercent(r.path());
      if (path.ends_with("/")) path.pop_back();
      if (r.method != c.method || path != "/dav/" + c.path) return std::nullopt;
      ++refused;
      if (c.method == "GET") {
        return ScriptedReply{
            .status = 429, .reason = "Too Many Requests", .headers = {{"Retry-After", "1"}}};
      }
      return ScriptedReply{.status = 503,
                           .headers = {{"Content-Type", "application/xml; charset=utf-8"}},
                           .body = kBlockedTemporarilyBody};
    });
    FakeShare share(tree.handler());
    Environment env = toolEnvironment(share.baseUrl() + "/dav", 1);
    env["TJ_RETRY_FOR"] = "0";
    RunResult run = runTool({"-date", kPeriod}, env);

    EXPECT_EQ(run.exitCode, c.status) << run.err;
    EXPECT_EQ(refused, 1);
    const std::vector<std::string> lines = messages(run.err);
    for (const std::string& line : lines)
      EXPECT_THAT(line, testing::Not(testing::HasSubstr("asking again")));
    for (const std::string& line : c.lines) {
      EXPECT_THAT(lines, testing::Contains(line)) << run.err;
    }
    if (c.status == 1) {
      EXPECT_EQ(lines.back(), c.lines.back());
    }
  }
}

// A bad retry_for or max_requests ends the run before any request, with the one line that
// names the setting, status 1.
TEST(RequestSettings, BadValueEndsTheRunBeforeAnyRequest) {
  const struct {
    const char* variable;
    const char* value;
    std::string line;
  } cases[] = {
      {"TJ_RETRY_FOR", "30m",
       "environment variable TJ_RETRY_FOR: \"retry_for\" must be a whole number of seconds from 0 "
       "to 86400 (0: no waiting), not \"30m\""},
      {"TJ_MAX_REQUESTS", "600",
       "environment variable TJ_MAX_REQUESTS: \"max_requests\" must be N/S, at most N requests "
       "in any S seconds, N from 1 to 1000000 and S from 1 to 86400, not \"600\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variable);
    FakeDavTree tree;
    SampleTree::standard().addTo(tree);
    FakeShare share(tree.handler());
    Environment env = toolEnvironment(share.baseUrl() + "/dav", 1);
    env[c.variable] = c.value;
    RunResult run = runTool({"-date", kPeriod}, env);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(messages(run.err), std::vector<std::string>{c.line});
    EXPECT_TRUE(everyLineStamped(run.err)) << run.err;
    EXPECT_THAT(share.requests(), IsEmpty());
  }
}

struct NginxCase {
  const char* name;
  int status;  // limit_req_status; 0: nginx's own, 503
};

void PrintTo(const NginxCase& c, std::ostream* out) {
  *out << c.name;
}

class NginxLimitReq : public testing::TestWithParam<NginxCase> {};

// nginx with limit_req, rate and burst set low: the walk is refused, waits, and ends with the
// tree's totals and every file renamed.
TEST_P(NginxLimitReq, WalkEndsWithTheTreesTotals) {
  TJ_REQUIRE_INSTALLED(RealServer::available(ServerKind::Nginx), "nginx");
  const NginxCase& c = GetParam();
  const SampleTree sample = SampleTree::standard();
  TempDir root;
  sample.writeTo(root.path());
  RealServer server({.kind = ServerKind::Nginx,
                     .root = root.path(),
                     .limitRequests = RequestRate{.perSecond = 5, .burst = 3, .status = c.status}});
  RunResult run = runTool({"-date", kPeriod}, toolEnvironment(server.davUrl(), 1));

  const PeriodOutcome expected = sample.outcome(kPeriod);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> lines = messages(run.err);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), expected.totalsLine);
  EXPECT_EQ(filesBelow(root.path()), expected.filesAfter);
  int refused = 0;
  for (const AccessRecord& record : server.accessLog()) {
    refused += record.status == (c.status == 0 ? 503 : c.status);
  }
  EXPECT_GT(refused, 0) << "nginx never refused";
  EXPECT_EQ(static_cast<int>(splitWaits(lines).waits.size()), refused) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Statuses, NginxLimitReq,
                         testing::Values(NginxCase{"TooManyRequests429", 429},
                                         NginxCase{"Default503", 0}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace tj::test
