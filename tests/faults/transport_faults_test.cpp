// Runs of the tool against a share that breaks: connections reset, garbage instead of HTTP,
// 5xx storms, oversized headers. Each run ends with the exact line and status, shows no
// secret, and leaves every file on the share once, under its old or its new name.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "fault_share.h"
#include "gzip_bytes.h"

namespace tj::test {
namespace {

using Fault = ScriptedReply::Fault;

const std::string kStart(kStartFolder);
const std::string kLogs = kStart + "/logs";
const std::string kUpload02 = kStart + "/2024_04/upload_02.txt";  // after its move

// `reply` for every request of `method` on `path`, the normal answer otherwise.
FaultShare::Fault on(std::string method, std::string path, ScriptedReply reply) {
  return [=](const RecordedRequest& r) -> std::optional<ScriptedReply> {
    if (isRequest(r, method, path)) return reply;
    return std::nullopt;
  };
}

ScriptedReply raw(std::string bytes) {
  return ScriptedReply{.raw = std::move(bytes), .fault = Fault::CloseAfter};
}

// A reply whose header block holds `header` `count` times.
ScriptedReply manyHeaders(const std::string& header, int count) {
  std::string text = "HTTP/1.1 207 Multi-Status\r\nContent-Length: 0\r\n";
  text.reserve(text.size() + header.size() * count);
  for (int i = 0; i < count; ++i) text += header;
  return raw(text + "\r\n");
}

// The URL the tool sent its first `method` on `path` to.
std::string urlOf(FaultShare& faults, std::string_view method, std::string_view path) {
  for (const auto& r : faults.share().requests()) {
    if (isRequest(r, method, path)) return faults.share().baseUrl() + r.target;
  }
  ADD_FAILURE() << "no " << method << " of " << path;
  return {};
}

struct TransportFault {
  std::string name;
  ScriptedReply reply;
  std::string cause;  // the client's description, after the method and the URL
  bool midBody = false;
};

const std::string kReset = "connection reset (Recv failure: Connection reset by peer)";

// `text` gzip-coded, whole on the wire, with a damaged check value: all of it decodes, and
// reaches the reader, before the read fails.
ScriptedReply damagedGzip(int status, const std::string& text) {
  std::string coded = gzipped(text);
  coded[coded.size() - 8] ^= 0x01;
  return ScriptedReply{.status = status, .headers = {{"Content-Encoding", "gzip"}}, .body = coded};
}

std::string markerLines() {
  std::string text;
  for (int i = 0; i < 1000; ++i) text += "文件上传成功！\n已经上传过，过滤\n";
  return text;
}

std::vector<TransportFault> transportFaults(std::string mediaType) {
  return {
      {"gzip coding damaged at its end",
       mediaType == "xml" ? damagedGzip(207, std::string(64 * 1024, ' '))
                          : damagedGzip(200, markerLines()),
       "reply body could not be decoded (incorrect data check)", true},
      {"reset before the headers", ScriptedReply::withFault(Fault::ResetBeforeHeaders), kReset},
      {"reset in the middle of the body",
       ScriptedReply{.status = mediaType == "xml" ? 207 : 200,
                     .body = std::string(64 * 1024, ' '),
                     .fault = Fault::ResetMidBody},
       kReset, true},
      {"two different Content-Length values",
       raw(std::string(mediaType == "xml" ? "HTTP/1.1 207 Multi-Status" : "HTTP/1.1 200 OK") +
           "\r\nContent-Length: 5\r\nContent-Length: 7\r\n\r\nhello"),
       "malformed reply (two different Content-Length values)"},
      {"garbage instead of HTTP", raw("SSH-2.0-OpenSSH_9.2p1\r\n"),
       "unsupported protocol scheme (Received HTTP/0.9 when not allowed)"},
      {"100000 headers", manyHeaders("X-Filler: 0123456789\r\n", 100000),
       "reply header too large (Too large response headers: 307210 > 307200)"},
      // libcurl gives up on a line over its limit with its out-of-memory code.
      {"a 1 MB header line", manyHeaders("X-Big: " + std::string(1 << 20, 'a') + "\r\n", 1),
       "reply header too large (Out of memory)"},
  };
}

// A listing below the start folder breaks: the walk ends there with the fatal line and
// status 1; the two moves made before it (in 2024_04) stand.
TEST(ListingFaults, EndTheWalkWithTheFatalLine) {
  for (const TransportFault& fault : transportFaults("xml")) {
    SCOPED_TRACE(fault.name);
    FaultShare faults;
    faults.setFault(on("PROPFIND", kLogs, fault.reply));
    // Not asked again (retry_for 0): the fault is for good, and the first failure stands.
    RunResult run = faults.run("2024_04", {{"TJ_RETRY_FOR", "0"}});
    EXPECT_EQ(run.exitCode, 1);
    auto lines = messages(run.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "ReadDir /" + kLogs + "/: Propfind \"" +
                                urlOf(faults, "PROPFIND", kLogs) + "\": " + fault.cause);
    faults.expectEveryFileOnceUnderItsOldOrNewName();
    EXPECT_EQ(faults.moved().size(), 2u);
  }
}

// A file's download breaks: its line says why, it counts nothing, and the walk goes on.
TEST(ReadFaults, FileCountsNothingAndTheWalkGoesOn) {
  for (const TransportFault& fault : transportFaults("text")) {
    SCOPED_TRACE(fault.name);
    FaultShare faults;
    faults.setFault(on("GET", kUpload02, fault.reply));
    // Not asked again (retry_for 0): the fault is for good, and the first failure stands.
    RunResult run = faults.run("2024_04", {{"TJ_RETRY_FOR", "0"}});
    EXPECT_EQ(run.exitCode, 0);
    auto lines = messages(run.err);
    // The file's line, then why its read failed: a body that broke off gives the read
    // error as it is, anything before the reply the read's word and path in front.
    std::string failure = "Get \"" + urlOf(faults, "GET", kUpload02) + "\": " + fault.cause;
    if (!fault.midBody) failure = "ReadFile " + kUpload02 + ": " + failure;
    auto line = std::find(lines.begin(), lines.end(), kStart + "/2024_04/upload_02.log");
    ASSERT_NE(line, lines.end());
    ASSERT_NE(line + 1, lines.end());
    EXPECT_EQ(line[1], failure);
    PeriodOutcome expected = faults.sample().outcome("2024_04");
    EXPECT_EQ(lines.back(), totalsLine(expected.success - 1, expected.filtered - 2));
    faults.expectEveryFileOnceUnderItsOldOrNewName();
    EXPECT_EQ(faults.moved().size(), 5u);
  }
}

// A share (or a load balancer in front of it) that ends every connection after its reply
// without saying so: each request after the first finds its pooled connection dead, is sent
// again on a new one, and the walk finishes as on a share that keeps its connections.
TEST(DroppedConnections, EveryConnectionEndedAfterItsReply) {
  FaultShare faults;
  faults.closeEachConnectionAfterItsReply();
  RunResult run = faults.run();
  PeriodOutcome expected = faults.sample().outcome("2024_04");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  auto lines = messages(run.err);
  ASSERT_GE(lines.size(), 2u) << run.err;
  EXPECT_EQ(lines.back(), expected.totalsLine);
  std::vector<std::string> printed(lines.begin() + 1, lines.end() - 1);
  std::sort(printed.begin(), printed.end());
  EXPECT_EQ(printed, expected.printedPaths) << run.err;
  EXPECT_EQ(faults.moved().size(), 5u);
  faults.expectEveryFileOnceUnderItsOldOrNewName();
  // Every request but the first went into a dead connection, and then again on a new one; a
  // move, which the share may have made before it closed, only after a look (PROPFIND) found
  // the file still under its old name. Well over the five dead connections after which a
  // handle used to give up.
  EXPECT_GT(faults.share().connectionCount(), 15);
  std::map<std::string, int> answered;  // method and target of the first request on a connection
  std::map<std::string, int> deadEnds;  // ... of those that found the connection dead
  std::set<int> connections;
  int looks = 0;
  for (const RecordedRequest& r : faults.share().requests()) {
    const std::string request = r.method + " " + r.target;
    ++(connections.insert(r.connection).second ? answered : deadEnds)[request];
    if (r.method == "PROPFIND" && r.header("Depth") == "0") {
      ++looks;
      EXPECT_EQ(deadEnds["MOVE " + r.target], 1) << "a look before the move went: " << request;
    }
  }
  int ends = 0;
  for (const auto& [request, count] : deadEnds) {
    EXPECT_GE(answered[request], 1) << request;
    // The share may have made the move: it went into the dead connection once, and once more.
    if (request.starts_with("MOVE ")) {
      EXPECT_EQ(count, 1) << request;
      EXPECT_EQ(answered[request], 1) << request;
    }
    ends += count;
  }
  EXPECT_GT(ends, 15);
  EXPECT_EQ(looks, 5);
}

// Every request is answered 503: the first listing fails, nothing is changed.
TEST(ServerErrorStorm, EveryRequestFailing) {
  FaultShare faults;
  faults.setFault([](const RecordedRequest&) { return ScriptedReply::withStatus(503); });
  // Not asked again (retry_for 0): the first refusal stands.
  RunResult run = faults.run("2024_04", {{"TJ_RETRY_FOR", "0"}});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(messages(run.err), (std::vector<std::string>{"获取： 2024_04  期间上传的数据量",
                                                         "PROPFIND /" + kStart + "/: 503"}));
  faults.expectEveryFileOnceUnderItsOldOrNewName();
  EXPECT_TRUE(faults.moved().empty());
}

// Every move and read is answered 500: each gets its line, the walk finishes with nothing
// counted and nothing moved.
TEST(ServerErrorStorm, EveryMoveAndReadFailing) {
  FaultShare faults;
  faults.setFault([](const RecordedRequest& r) -> std::optional<ScriptedReply> {
    if (r.method == "MOVE" || r.method == "GET" || r.method == "MKCOL") {
      return ScriptedReply::withStatus(500);
    }
    return std::nullopt;
  });
  RunResult run = faults.run();
  EXPECT_EQ(run.exitCode, 0);
  const std::string a = kStart + "/2024_04/";
  const std::string logs = kStart + "/logs/";
  const std::string deep = logs + "deep/更深 一层/2024_04_15 #1";
  EXPECT_EQ(messages(run.err), (std::vector<std::string>{
                                   "获取： 2024_04  期间上传的数据量",
                                   a + "upload_01.log",
                                   "MOVE " + a + "upload_01.log: 500",
                                   "ReadFile " + a + "upload_01.txt: 500",
                                   a + "upload_02.log",
                                   "MOVE " + a + "upload_02.log: 500",
                                   "ReadFile " + a + "upload_02.txt: 500",
                                   a + "notes.txt",
                                   "ReadFile " + a + "notes.txt: 500",
                                   deep + ".log",
                                   "MOVE " + deep + ".log: 500",
                                   "ReadFile " + deep + ".txt: 500",
                                   logs + "2024_04_02.log",
                                   "MOVE " + logs + "2024_04_02.log: 500",
                                   "ReadFile " + logs + "2024_04_02.txt: 500",
                                   logs + "2024_04_03.txt",
                                   "ReadFile " + logs + "2024_04_03.txt: 500",
                                   "MOVE " + kStart + "/2024_04_summary.log: 500",
                                   kStart + "/2024_04_summary.txt",
                                   "ReadFile " + kStart + "/2024_04_summary.txt: 500",
                                   totalsLine(0, 0),
                               }));
  faults.expectEveryFileOnceUnderItsOldOrNewName();
  EXPECT_TRUE(faults.moved().empty());
}

}  // namespace
}  // namespace tj::test
