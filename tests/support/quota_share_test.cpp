// The share that limits requests, and its log, checked with a bare socket client: what it
// refuses, how, and what it counts as sent while it had asked for a pause.
#include "quota_share.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "loopback_socket.h"

namespace tj::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Answer {
  int status = 0;
  std::string retryAfter;
  std::string body;
};

// One OPTIONS of the share's root on a connection of its own.
Answer ask(const QuotaShare& share) {
  const std::string url = share.davUrl();
  const int port = std::stoi(url.substr(url.rfind(':') + 1));
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = loopbackAddress(port);
  timeval timeout{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::string reply;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      sendAll(fd, "OPTIONS /dav/ HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")) {
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, n);
  }
  ::close(fd);
  Answer answer;
  if (reply.size() < 12) return answer;
  answer.status = std::stoi(reply.substr(9, 3));
  if (auto at = reply.find("\r\nRetry-After: "); at != std::string::npos) {
    at += 15;
    answer.retryAfter = reply.substr(at, reply.find("\r\n", at) - at);
  }
  if (auto at = reply.find("\r\n\r\n"); at != std::string::npos) answer.body = reply.substr(at + 4);
  return answer;
}

std::vector<bool> whileBlocked(const ShareLog& log) {
  std::vector<bool> flags;
  for (const LoggedRequest& r : log.requests()) flags.push_back(r.whileBlocked);
  return flags;
}

// Two in a sliding second, the third refused with the wait until the first leaves the window;
// a request before that wait is over was sent while blocked, one after it is let through.
TEST(QuotaShare, SlidingQuotaRefusesWithTheWaitAndMarksRequestsDuringIt) {
  FakeDavTree tree;
  QuotaShare share(
      tree,
      {.requests = 2, .window = 1000ms, .refusal = Refusal::RetryAfterSeconds, .onTheWay = 50ms});
  EXPECT_EQ(ask(share).status, 200);
  EXPECT_EQ(ask(share).status, 200);
  const Answer refused = ask(share);
  EXPECT_EQ(refused.status, 429);
  EXPECT_EQ(refused.retryAfter, "1");
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(ask(share).status, 429);  // still over the quota, and during the pause
  std::this_thread::sleep_for(1100ms);
  EXPECT_EQ(ask(share).status, 200);

  EXPECT_EQ(share.log().refusals(), 2);
  EXPECT_EQ(whileBlocked(share.log()), (std::vector<bool>{false, false, false, true, false}));
}

// A refusal naming the block in XML; with extendBlockBy, each request during the block keeps
// the share refusing past the time the quota frees.
TEST(QuotaShare, BlockIsExtendedByEachRequestDuringIt) {
  FakeDavTree tree;
  QuotaShare share(tree, {.requests = 1,
                          .window = 500ms,
                          .refusal = Refusal::BlockedTemporarily,
                          .extendBlockBy = 500ms});
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(ask(share).status, 200);
  const Answer blocked = ask(share);  // blocks until the quota frees, at start + 500 ms
  EXPECT_EQ(blocked.status, 503);
  EXPECT_EQ(blocked.retryAfter, "");
  EXPECT_EQ(blocked.body, kBlockedTemporarilyBody);
  std::this_thread::sleep_until(start + 300ms);
  EXPECT_EQ(ask(share).status, 503);  // extends the block to start + 800 ms
  std::this_thread::sleep_until(start + 650ms);
  EXPECT_EQ(ask(share).status, 503);  // the quota is free, the block is not: on to 1150 ms
  std::this_thread::sleep_until(start + 1300ms);
  EXPECT_EQ(ask(share).status, 200);
}

// The log's own checks, on requests written by hand.
TEST(ShareLog, FindsMovesMadeTwiceAndTheFullestWindow) {
  const Clock::time_point t = Clock::now();
  ShareLog log;
  auto add = [&](int ms, std::string method, std::string path, bool done, std::string depth = "") {
    log.add({.at = t + std::chrono::milliseconds(ms),
             .method = std::move(method),
             .path = std::move(path),
             .depth = std::move(depth),
             .destination = method == "MOVE" ? "/dav/b" : "",
             .done = done});
  };
  add(0, "MOVE", "/dav/a", false);  // refused: sent again below, rightly
  add(100, "MOVE", "/dav/a", true);
  add(200, "PROPFIND", "/dav/a", true, "0");  // looks may be repeated
  add(300, "PROPFIND", "/dav/a", true, "0");
  add(1000, "GET", "/dav/b", true);
  add(1050, "MOVE", "/dav/a", false);  // made before: sent twice
  add(1100, "GET", "/dav/b", true);    // read twice

  const std::vector<LoggedRequest> repeated = log.repeatedAfterDone();
  ASSERT_EQ(repeated.size(), 2u);
  EXPECT_EQ(repeated[0].method, "MOVE");
  EXPECT_EQ(repeated[1].method, "GET");
  EXPECT_EQ(log.movesMade(), (std::map<std::string, int>{{"/dav/a", 1}}));
  EXPECT_EQ(log.mostInAnyWindow(1000ms), 5);  // 100 to 1050, or 200 to 1100
  EXPECT_EQ(log.mostInAnyWindow(100ms), 2);   // 1000 and 1100 are 100 apart: not within
  EXPECT_EQ(log.mostInAnyWindow(101ms), 3);
  EXPECT_EQ(log.mostInAnyWindow(2000ms), 7);
}

}  // namespace
}  // namespace tj::test
