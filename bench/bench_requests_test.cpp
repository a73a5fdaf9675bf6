// The replays of the bench send what tj sends. tj walks a fake share; the method, target and
// status of each of its requests become a replay file and a curl configuration, as the bench
// makes them from a server's access log; tj_replay, tj_floor and one curl process then walk a
// fresh copy of the share. Each must send tj's requests header for header, in the same order,
// with the same body and the same transfer coding, over as many connections as tj opened, and
// count the markers the tree holds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <regex>

#include "bench_requests.h"
#include "fake_dav_tree.h"
#include "fake_share.h"
#include "relay_process.h"
#include "run_tool.h"
#include "temp_dir.h"

namespace tj::bench {
namespace {

using test::FakeDavTree;
using test::FakeShare;
using test::RecordedRequest;

constexpr const char* kStart = "云盘管理/日志/机电学院";
constexpr const char* kSuccessLine = "img 文件上传成功！\n";
constexpr const char* kFilteredLine = "doc 已经上传过，过滤\n";
constexpr const char* kDecoyLine = "scan 文件上传成功 pending\n";

std::string lines(int success, int filtered, int decoys) {
  std::string text;
  for (int i = 0; i < std::max({success, filtered, decoys}); ++i) {
    if (i < success) text += kSuccessLine;
    if (i < decoys) text += kDecoyLine;
    if (i < filtered) text += kFilteredLine;
  }
  return text;
}

// The tree's selected files hold 3 + 5 + 40000 successes and 1 + 2 + 20000 filtered: the
// large one arrives in many reads, with markers across their edges.
constexpr long kSuccess = 3 + 5 + 40000;
constexpr long kFiltered = 1 + 2 + 20000;

void fill(FakeDavTree& tree) {
  const std::string start = kStart;
  tree.addFile(start + "/2024_04_01.log", lines(3, 1, 2));
  tree.addFile(start + "/2024_03_01.txt", lines(7, 7, 0));
  tree.addFile(start + "/机房 1/2024_04_02.txt", lines(5, 2, 1));
  tree.addFile(start + "/机房 1/深/2024_04_03.log", lines(40000, 20000, 3000));
  tree.addFolder(start + "/空");
}

struct Walk {
  std::string baseUrl;
  std::vector<RecordedRequest> requests{};
  std::vector<int> statuses{};
  std::string out{};    // what the walker printed
  int connections = 0;  // TCP connections the share accepted
};

// Serves a fresh tree (behind Basic credentials when asked) to `walker`, given the share's
// base URL; returns what the share saw.
Walk walk(bool basic, const std::function<std::string(const std::string&)>& walker) {
  FakeDavTree tree;
  fill(tree);
  if (basic) tree.requireBasic("tj", "secret");
  std::mutex mutex;
  std::vector<int> statuses;
  FakeShare share([&](const RecordedRequest& request) {
    test::ScriptedReply reply = tree.handle(request);
    std::lock_guard lock(mutex);
    statuses.push_back(reply.status);
    return reply;
  });
  Walk result{.baseUrl = share.baseUrl()};
  result.out = walker(share.baseUrl());
  result.requests = share.requests();
  result.statuses = statuses;
  result.connections = share.connectionCount();
  return result;
}

test::RunResult runTj(const std::string& davUrl, bool basic) {
  return test::runTool({"-date", "2024_04"}, {{"TJ_WEBDAV", davUrl},
                                              {"TJ_FOLDER", kStart},
                                              {"TJ_USER", basic ? "tj" : ""},
                                              {"TJ_SECERT", basic ? "secret" : ""}});
}

std::string run(const std::vector<std::string>& argv) {
  test::RunResult result = test::runProcess(argv, {{"PATH", std::getenv("PATH")}});
  EXPECT_EQ(result.exitCode, 0) << argv[0] << ": " << result.err;
  return result.out;
}

ReplayPlan planOf(const Walk& walk, const std::string& baseUrl, bool basic) {
  ReplayPlan plan{.baseUrl = baseUrl};
  if (basic) plan.credentials = Credentials{"tj", "secret"};
  for (std::size_t i = 0; i < walk.requests.size(); ++i) {
    plan.requests.push_back({.connection = std::to_string(walk.requests[i].connection),
                             .method = walk.requests[i].method,
                             .target = walk.requests[i].target,
                             .status = walk.statuses.at(i)});
  }
  return plan;
}

// A request as text, with the share's address in its headers replaced by "HOST".
std::string shown(const RecordedRequest& request, const std::string& baseUrl) {
  const std::string host = baseUrl.substr(std::string("http://").size());
  std::string text = request.method + " " + request.target + " " + request.version + "\n";
  for (const auto& [name, value] : request.headers) {
    text += name + ": " + std::regex_replace(value, std::regex(host), "HOST") + "\n";
  }
  text += request.chunked ? "(chunked)\n" : "";
  text += request.hasContentLength ? "(content length)\n" : "";
  return text + request.body;
}

void expectSameRequests(const Walk& tj, const Walk& other, const char* who) {
  ASSERT_EQ(other.requests.size(), tj.requests.size()) << who;
  for (std::size_t i = 0; i < tj.requests.size(); ++i) {
    EXPECT_EQ(shown(other.requests[i], other.baseUrl), shown(tj.requests[i], tj.baseUrl))
        << who << ", request " << i + 1;
  }
}

std::string totals(long success, long filtered) {
  return "success " + std::to_string(success) + " filtered " + std::to_string(filtered);
}

class ReplaysSendTjsBytes : public testing::TestWithParam<bool> {};

TEST_P(ReplaysSendTjsBytes, ReplayFloorAndCurlMatchTjRequestForRequest) {
  const bool basic = GetParam();
  test::TempDir work("bench-requests");
  const std::filesystem::path file = work.path() / "requests.bin";
  Walk tj = walk(basic, [&](const std::string& base) {
    test::RunResult result = runTj(base + "/dav", basic);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result.err;
  });
  EXPECT_THAT(tj.out, testing::HasSubstr("上传成功数量为： " + std::to_string(kSuccess) +
                                         " 失败数量为： " + std::to_string(kFiltered)));
  // The probe, then two listings, a move and a read: a walk worth comparing.
  ASSERT_GE(tj.requests.size(), 9u);

  for (const char* binary : {TJ_REPLAY_BINARY, TJ_FLOOR_BINARY}) {
    Walk replayed = walk(basic, [&](const std::string& base) {
      writeReplayFile(planOf(tj, base, basic), file);
      return run({binary, "127.0.0.1", base.substr(base.rfind(':') + 1), file.string()});
    });
    expectSameRequests(tj, replayed, binary);
    EXPECT_THAT(replayed.out, testing::HasSubstr(totals(kSuccess, kFiltered))) << binary;
    // A floor that opened a connection per request would cost what tj does not.
    EXPECT_EQ(replayed.connections, tj.connections) << binary;
  }

  Walk curl = walk(basic, [&](const std::string& base) {
    writeCurlConfig(planOf(tj, base, basic), work.path() / "curl.conf", work.path() / "body.xml");
    return run({"curl", "-K", (work.path() / "curl.conf").string()});
  });
  expectSameRequests(tj, curl, "curl");
  EXPECT_EQ(curl.connections, tj.connections) << "curl";
  const std::regex success("文件上传成功！"), filtered("已经上传过，过滤");
  auto count = [&](const std::regex& marker) {
    return std::distance(std::sregex_iterator(curl.out.begin(), curl.out.end(), marker), {});
  };
  EXPECT_EQ(count(success), kSuccess);
  EXPECT_EQ(count(filtered), kFiltered);
}

INSTANTIATE_TEST_SUITE_P(PlainAndBasic, ReplaysSendTjsBytes, testing::Values(false, true),
                         [](const auto& test) { return test.param ? "Basic" : "Plain"; });

// Through tj_relay the share sees the same requests, the replay counts the same markers, each
// request costs one round trip, and every round trip at least twice the delay.
TEST(DelayRelay, PassesEveryByteAndHoldsEachWay) {
  test::TempDir work("bench-relay");
  const std::filesystem::path file = work.path() / "requests.bin";
  Walk tj = walk(false, [&](const std::string& base) { return runTj(base + "/dav", false).err; });
  const auto delay = std::chrono::milliseconds(3);
  std::vector<RelayedConnection> relayed;
  double seconds = 0;
  std::string relayBase;
  Walk replayed = walk(false, [&](const std::string& base) {
    RelayProcess relay(TJ_RELAY_BINARY, std::stoi(base.substr(base.rfind(':') + 1)), delay);
    relayBase = relay.baseUrl();
    writeReplayFile(planOf(tj, relay.baseUrl(), false), file);
    auto started = std::chrono::steady_clock::now();
    std::string out =
        run({TJ_REPLAY_BINARY, "127.0.0.1", std::to_string(relay.port()), file.string()});
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    relayed = relay.ended(1, std::chrono::seconds(5));
    return out;
  });
  replayed.baseUrl = relayBase;  // the requests name the relay's address
  expectSameRequests(tj, replayed, "tj_replay through tj_relay");
  EXPECT_THAT(replayed.out, testing::HasSubstr(totals(kSuccess, kFiltered)));
  ASSERT_EQ(relayed.size(), 1u);
  EXPECT_FALSE(relayed[0].failed);
  EXPECT_EQ(relayed[0].roundTrips, static_cast<long>(tj.requests.size()));
  EXPECT_GE(seconds, 2 * 0.003 * static_cast<double>(tj.requests.size()));
}

}  // namespace
}  // namespace tj::bench
