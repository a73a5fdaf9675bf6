// The client's idle limit: a request that receives nothing for the limit fails with a text
// that says so, while a transfer that still moves, however slowly, or that waits for its own
// reader, is never cut.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "fake_share.h"
#include "http/client.h"
#include "test_bodies.h"

namespace tj::http {
namespace {

using namespace std::chrono_literals;
using test::FakeShare;
using test::RecordedRequest;
using test::ScriptedReply;
using Clock = std::chrono::steady_clock;

Request get(std::string url) {
  Request r;
  r.method = "GET";
  r.url = std::move(url);
  return r;
}

ClientSettings idleLimit(std::chrono::seconds limit) {
  ClientSettings settings;
  settings.idleTimeout = limit;
  return settings;
}

TEST(IdleLimit, AStalledRequestFailsAfterTheLimitSayingSo) {
  struct Case {
    const char* name;
    ScriptedReply reply;
    bool stallsBeforeHeaders;
  };
  const Case cases[] = {
      {"no reply at all", ScriptedReply::withFault(ScriptedReply::Fault::Hang), true},
      // The connection stays open: the share waits for a next request that never comes.
      {"headers and part of the body, then nothing",
       ScriptedReply{.raw = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeShare share([&](const RecordedRequest&) { return c.reply; });
    HttpClient client(idleLimit(2s));
    const std::string url = share.baseUrl() + "/dav/stalls.txt";
    const std::string expected = "Get \"" + url + "\": no data from the share for 2 s";
    auto start = Clock::now();
    auto reply = client.send(get(url));
    if (c.stallsBeforeHeaders) {
      ASSERT_FALSE(reply);
      EXPECT_EQ(reply.error()->text(), expected);
    } else {
      ASSERT_TRUE(reply) << reply.error()->text();
      auto body = testing::readUpTo(*reply, SIZE_MAX);
      ASSERT_FALSE(body);
      EXPECT_EQ(body.error()->text(), expected);
    }
    auto waited = Clock::now() - start;
    EXPECT_GE(waited, 2s);
    EXPECT_LT(waited, 6s);  // the quiet time starts at most a second after the last byte
  }
}

TEST(IdleLimit, ASlowTransferThatStillMovesIsNeverCut) {
  // One byte a second for four seconds, twice the limit.
  ScriptedReply slow = ScriptedReply::withStatus(200, "slow");
  slow.trickle = {.every = 1000ms, .bytes = 1};
  FakeShare share([&](const RecordedRequest&) { return slow; });
  HttpClient client(idleLimit(2s));
  auto start = Clock::now();
  auto reply = client.send(get(share.baseUrl() + "/slow"));
  ASSERT_TRUE(reply) << reply.error()->text();
  auto body = testing::readUpTo(*reply, SIZE_MAX);
  ASSERT_TRUE(body) << body.error()->text();
  EXPECT_EQ(*body, "slow");
  EXPECT_GE(Clock::now() - start, 4s);
}

TEST(IdleLimit, TimeAReplyWaitsForItsReaderIsNotCounted) {
  std::string big;
  for (int i = 0; i < 2'000'000; ++i) big += static_cast<char>('a' + i % 26);
  ScriptedReply slow = ScriptedReply::withStatus(200, "slow");
  slow.trickle = {.every = 1000ms, .bytes = 1};
  FakeShare share([&](const RecordedRequest& r) {
    return r.path() == "/big" ? ScriptedReply::withStatus(200, big) : slow;
  });
  HttpClient client(idleLimit(2s));
  auto first = client.send(get(share.baseUrl() + "/big"));
  ASSERT_TRUE(first) << first.error()->text();
  char piece[1000];
  auto n = first->read(piece);
  ASSERT_TRUE(n) << n.error()->text();
  std::string got(piece, *n);
  // The big reply fills its buffer and pauses while the slow one runs for twice the limit.
  auto second = client.send(get(share.baseUrl() + "/slow"));
  ASSERT_TRUE(second) << second.error()->text();
  auto slowBody = testing::readUpTo(*second, SIZE_MAX);
  ASSERT_TRUE(slowBody) << slowBody.error()->text();
  EXPECT_EQ(*slowBody, "slow");
  auto rest = testing::readUpTo(*first, SIZE_MAX);
  ASSERT_TRUE(rest) << rest.error()->text();
  EXPECT_TRUE(got + *rest == big);
}

}  // namespace
}  // namespace tj::http
