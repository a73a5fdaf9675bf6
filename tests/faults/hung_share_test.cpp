// A share that stops answering one request: the tool waits for it up to the idle limit
// (idle_timeout), then handles the request as failed; an operator's Ctrl-C or a SIGTERM
// ends the wait at once, and leaves the run report as it was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "fault_share.h"
#include "file_text.h"
#include "temp_dir.h"
#include "tool_process.h"

namespace tj::test {
namespace {

const std::string kHangingRead = std::string(kStartFolder) + "/2024_04/upload_02.txt";
const std::string kHangingLine = std::string(kStartFolder) + "/2024_04/upload_02.log";

bool sawRequest(FakeShare& share, std::string_view method, std::string_view path) {
  for (const auto& r : share.requests()) {
    if (isRequest(r, method, path)) return true;
  }
  return false;
}

TEST(HungShare, ToolWaitsAndEndsPromptlyOnASignal) {
  for (int number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(number));
    FaultShare faults;
    faults.setFault([](const RecordedRequest& r) -> std::optional<ScriptedReply> {
      if (isRequest(r, "GET", kHangingRead))
        return ScriptedReply::withFault(ScriptedReply::Fault::Hang);
      return std::nullopt;
    });
    ToolProcess tool({"-date", "2024_04"}, faults.environment());

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!sawRequest(faults.share(), "GET", kHangingRead) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(sawRequest(faults.share(), "GET", kHangingRead));
    // Still waiting a while later: the idle limit (600 s by default) is far off.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_TRUE(tool.running());
    size_t requestsBefore = faults.share().requests().size();

    auto sent = std::chrono::steady_clock::now();
    tool.signal(number);
    RunResult run = tool.wait(std::chrono::seconds(5));
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.signal, number);
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(2));
    expectNoSecret(run);
    EXPECT_EQ(messages(run.err).back(), kHangingLine);  // printed before the move and the read
    EXPECT_EQ(faults.share().requests().size(), requestsBefore);
    faults.expectEveryFileOnceUnderItsOldOrNewName();
  }
}

// A run stopped part-way leaves the earlier report as it was, and no report of its own, not
// even a half-written one beside it.
TEST(HungShare, StoppedRunLeavesTheEarlierReportAsItWas) {
  for (int number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(number));
    FaultShare faults;
    faults.setFault([](const RecordedRequest& r) -> std::optional<ScriptedReply> {
      if (isRequest(r, "GET", kHangingRead))
        return ScriptedReply::withFault(ScriptedReply::Fault::Hang);
      return std::nullopt;
    });
    TempDir dir;
    const std::filesystem::path report = dir.path() / "report.csv";
    std::ofstream(report) << "the earlier report";
    Environment env = faults.environment();
    env["TJ_REPORT"] = report.string();
    ToolProcess tool({"-date", "2024_04"}, env);

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!sawRequest(faults.share(), "GET", kHangingRead) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(sawRequest(faults.share(), "GET", kHangingRead));
    tool.signal(number);
    RunResult run = tool.wait(std::chrono::seconds(5));
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.signal, number);
    EXPECT_EQ(fileText(report), "the earlier report");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"report.csv"});
  }
}

const std::string kLogs = std::string(kStartFolder) + "/logs";

// The URL the tool sent its first `method` on `path` to.
std::string urlOf(FaultShare& faults, std::string_view method, std::string_view path) {
  for (const auto& r : faults.share().requests()) {
    if (isRequest(r, method, path)) return faults.share().baseUrl() + r.target;
  }
  ADD_FAILURE() << "no " << method << " of " << path;
  return {};
}

FaultShare::Fault stall(std::string method, std::string path, ScriptedReply reply) {
  return [=](const RecordedRequest& r) -> std::optional<ScriptedReply> {
    if (isRequest(r, method, path)) return reply;
    return std::nullopt;
  };
}

const Environment kTwoSeconds = {{"TJ_IDLE_TIMEOUT", "2"}};

// A listing that gets no answer for the idle limit ends the run like any failed listing, once
// it is not asked again (retry_for 0).
TEST(HungShare, StalledListingEndsTheRunAfterTheIdleLimit) {
  FaultShare faults;
  faults.setFault(stall("PROPFIND", kLogs, ScriptedReply::withFault(ScriptedReply::Fault::Hang)));
  auto start = std::chrono::steady_clock::now();
  Environment env = kTwoSeconds;
  env["TJ_RETRY_FOR"] = "0";
  RunResult run = faults.run("2024_04", env);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(run.exitCode, 1);
  auto lines = messages(run.err);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "ReadDir /" + kLogs + "/: Propfind \"" +
                              urlOf(faults, "PROPFIND", kLogs) +
                              "\": no data from the share for 2 s");
  faults.expectEveryFileOnceUnderItsOldOrNewName();
  EXPECT_EQ(faults.moved().size(), 2u);
}

// A download that stops part-way for the idle limit: the file's line says why, it counts
// nothing, and the walk goes on to the right totals.
TEST(HungShare, StalledReadIsPassedOverAfterTheIdleLimit) {
  FaultShare faults;
  // Headers and a piece of the body, then nothing; the share keeps the connection open.
  faults.setFault(
      stall("GET", kHangingRead,
            ScriptedReply{.raw = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n文件上传成功！"}));
  RunResult run = faults.run("2024_04", kTwoSeconds);
  EXPECT_EQ(run.exitCode, 0);
  auto lines = messages(run.err);
  auto line = std::find(lines.begin(), lines.end(), kHangingLine);
  ASSERT_NE(line, lines.end());
  ASSERT_NE(line + 1, lines.end());
  EXPECT_EQ(line[1],
            "Get \"" + urlOf(faults, "GET", kHangingRead) + "\": no data from the share for 2 s");
  PeriodOutcome expected = faults.sample().outcome("2024_04");
  EXPECT_EQ(lines.back(), totalsLine(expected.success - 1, expected.filtered - 2));
  faults.expectEveryFileOnceUnderItsOldOrNewName();
  EXPECT_EQ(faults.moved().size(), 5u);
}

// A read that gets no answer at all is asked again, but only while retry_for, counted from its
// first attempt, is not spent: the idle limit of every attempt counts, not only the waits.
TEST(HungShare, AHungReadIsAskedAgainWithinRetryForFromItsFirstAttempt) {
  FaultShare faults;
  faults.setFault(stall("GET", kHangingRead, ScriptedReply::withFault(ScriptedReply::Fault::Hang)));
  const auto start = std::chrono::steady_clock::now();
  RunResult run = faults.run("2024_04", {{"TJ_IDLE_TIMEOUT", "2"}, {"TJ_RETRY_FOR", "5"}});
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(run.exitCode, 0) << run.err;
  int reads = 0;
  for (const auto& r : faults.share().requests()) reads += isRequest(r, "GET", kHangingRead);
  // The first attempt ends after 2 s, the wait of 1 s fits into 5 s, the second ends at about
  // 5 s: no third. Counting the waits alone would have made four attempts.
  EXPECT_EQ(reads, 2);
  EXPECT_LT(took, std::chrono::seconds(12));
  const std::string url = urlOf(faults, "GET", kHangingRead);
  // A second of backoff with up to a quarter more, in whole seconds rounded up.
  EXPECT_THAT(messages(run.err), testing::Contains(testing::AnyOf(
                                     "Warning: GET " + kHangingRead +
                                         ": no data from the share for 2 s, asking again in 1 s",
                                     "Warning: GET " + kHangingRead +
                                         ": no data from the share for 2 s, asking again in 2 s")));
  EXPECT_THAT(messages(run.err), testing::Contains("ReadFile " + kHangingRead + ": Get \"" + url +
                                                   "\": no data from the share for 2 s"));
}

// The share's answer as raw bytes in four pieces `gap` apart. A long header line runs through
// the middle pieces, so after the status line no line is complete until the last piece.
ScriptedReply slowHeader(const ScriptedReply& answer, std::chrono::milliseconds gap) {
  const std::string padding(3 * answer.body.size() + 200, 'p');
  std::string raw = "HTTP/1.1 " + std::to_string(answer.status) + " " +
                    reasonPhrase(answer.status) + "\r\nX-Slow: " + padding +
                    "\r\nContent-Length: " + std::to_string(answer.body.size()) + "\r\n\r\n" +
                    answer.body;
  ScriptedReply reply{.raw = raw};
  reply.trickle = {.every = gap, .bytes = (raw.size() + 3) / 4};
  return reply;
}

// Every byte that arrives starts the idle time again, also a piece of a header line: a read and
// a move whose headers come in pieces 1.3 s apart, under a limit of 2 s, are answered, the file
// counted and the move taken as made.
TEST(HungShare, AHeaderThatComesInPiecesIsWaitedFor) {
  FakeDavTree tree;
  SampleTree sample = SampleTree::standard();
  sample.addTo(tree);
  const std::string moved = std::string(kStartFolder) + "/2024_04/upload_02.log";
  FakeShare share([&](const RecordedRequest& r) {
    ScriptedReply answer = tree.handle(r);
    const bool slow = isRequest(r, "GET", kHangingRead) || isRequest(r, "MOVE", moved);
    return slow ? slowHeader(answer, std::chrono::milliseconds(1300)) : answer;
  });
  Environment env{{"TJ_WEBDAV", share.baseUrl() + "/dav"},
                  {"TJ_USER", ""},
                  {"TJ_SECERT", ""},
                  {"TJ_IDLE_TIMEOUT", "2"}};
  RunResult run = runTool({"-date", "2024_04"}, env, std::chrono::seconds(60));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  auto lines = messages(run.err);
  for (const std::string& line : lines) EXPECT_EQ(line.find("no data"), std::string::npos) << line;
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), sample.outcome("2024_04").totalsLine);
  EXPECT_FALSE(tree.exists(moved));
  EXPECT_TRUE(tree.exists(std::string(kStartFolder) + "/2024_04/upload_02.txt"));
}

// An idle limit that is not whole seconds from 0 to a day ends the run before any request.
TEST(HungShare, BadIdleLimitEndsTheRunBeforeAnyRequest) {
  FaultShare faults;
  RunResult run = faults.run("2024_04", {{"TJ_IDLE_TIMEOUT", "10m"}});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(messages(run.err),
            std::vector<std::string>{"environment variable TJ_IDLE_TIMEOUT: \"idle_timeout\" must "
                                     "be a whole number of seconds from 0 to 86400 (0: no limit), "
                                     "not \"10m\""});
  EXPECT_TRUE(faults.share().requests().empty());
}

}  // namespace
}  // namespace tj::test
