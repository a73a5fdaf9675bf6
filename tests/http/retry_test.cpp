// Asking a share again: which answers draw another request and after what wait, what the line
// says, and that the waits of one request keep within retry_for and pause its siblings too.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "captured_console.h"
#include "fake_share.h"
#include "http/client.h"
#include "http/http_error.h"
#include "http/request_gate.h"
#include "http/retry_rules.h"

namespace tj::http {
namespace {

using namespace std::chrono_literals;
using test::FakeShare;
using test::RecordedRequest;
using test::ScriptedReply;
using Clock = std::chrono::steady_clock;

TEST(RetryAfter, SecondsOrAnHttpDate) {
  const auto now = std::chrono::system_clock::from_time_t(1700000000);  // Tue, 14 Nov 2023 22:13:20
  struct Case {
    const char* value;  // nullptr: no header
    std::optional<long long> seconds;
  } cases[] = {
      {nullptr, std::nullopt},
      {"120", 120},
      {" 7 ", 7},
      {"0", 0},
      {"00000000007", 7},  // zeros in front say nothing
      {"0000000000000", 0},
      {"Tue, 14 Nov 2023 22:14:50 GMT", 90},
      {"Tuesday, 14-Nov-23 22:14:50 GMT", 90},  // the obsolete forms HTTP still allows
      {"Tue Nov 14 22:14:50 2023", 90},
      {"Tue, 14 Nov 2023 22:00:00 GMT", 0},  // past: no wait
      // Later than the clock's nanoseconds reach: still a wait longer than any run makes.
      {"Fri, 31 Dec 9999 23:59:59 GMT", 253402300799LL - 1700000000LL},
      {"soon", std::nullopt},
      {"-5", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(none)");
    Headers headers;
    if (c.value) headers.add("Retry-After", c.value);
    auto wait = retryAfter(headers, now);
    ASSERT_EQ(wait.has_value(), c.seconds.has_value());
    if (wait) {
      EXPECT_EQ(wait->count(), *c.seconds);
    }
  }
}

// A date too far for the clock's milliseconds is still a wait that counts in them.
TEST(RetryAfter, AFarDateCountsInMilliseconds) {
  Headers headers;
  headers.add("Retry-After", "Tue Nov 14 22:14:50 2017000000");
  const auto wait = retryAfter(headers, std::chrono::system_clock::from_time_t(1700000000));
  ASSERT_TRUE(wait);
  EXPECT_GE(*wait, std::chrono::days(365));
  EXPECT_LE(wait->count(), std::chrono::milliseconds::max().count() / 1000);
}

TEST(Backoff, DoublesWithUpToAQuarterMoreAndStopsAtFiveMinutes) {
  std::mt19937 random(7);
  for (int n = 0; n < 14; ++n) {
    const long long base = std::min(1000LL << n, 300000LL);
    for (int i = 0; i < 50; ++i) {
      const long long wait = nextBackoff(RetryBudget{.backoffs = n}, random).count();
      EXPECT_GE(wait, base) << n;
      EXPECT_LE(wait, std::min(base + base / 4, 300000LL)) << n;
    }
  }
  const RetryBudget spent{.waited = 1800s};
  EXPECT_FALSE(waitWithin(1s, spent, 1800s));
  EXPECT_EQ(waitWithin(60s, RetryBudget{.waited = 1790s}, 1800s), std::chrono::milliseconds(10s));
  EXPECT_EQ(waitWithin(60s, RetryBudget{}, 1800s), std::chrono::milliseconds(60s));
}

// A share that answers the first `refusals` requests with `refusal`, then 200.
struct RefusingShare {
  RefusingShare(int refusals, ScriptedReply refusal)
      : share([this, refusals, refusal](const RecordedRequest&) {
          std::lock_guard guard(lock);
          times.push_back(Clock::now());
          if (static_cast<int>(times.size()) <= refusals) return refusal;
          return ScriptedReply::withStatus(200, "done");
        }) {}
  std::mutex lock;
  std::vector<Clock::time_point> times;
  FakeShare share;
};

Request request(const std::string& method, const std::string& url) {
  Request r;
  r.method = method;
  r.url = url;
  r.shownPath = "/x";
  return r;
}

ClientSettings waiting(std::chrono::seconds retryFor) {
  ClientSettings settings;
  settings.retryFor = retryFor;
  settings.refusalWords = [](std::string_view type, std::string_view body) {
    return type == "text/plain" ? std::string(body) : std::string();
  };
  return settings;
}

// Which answers draw another request: refusals for now, for every method; a lost answer for a
// request that changes nothing; nothing else, and nothing at all without retry_for.
TEST(AskingAgain, RefusalsAlwaysLostAnswersOnlyForRequestsThatChangeNothing) {
  struct Case {
    std::string method;
    int status;
    std::chrono::seconds retryFor;
    size_t requests;  // the share saw
    std::vector<std::string> lines;
  } cases[] = {
      {"GET", 503, 30s, 2, {"Warning: GET /x: 503 (busy), asking again in 1 s"}},
      {"PROPFIND", 429, 30s, 2, {"Warning: PROPFIND /x: 429 (busy), asking again in 1 s"}},
      {"MOVE", 503, 30s, 2, {"Warning: MOVE /x: 503 (busy), asking again in 1 s"}},
      {"OPTIONS", 502, 30s, 2, {"Warning: OPTIONS /x: 502, asking again in 1 s"}},
      {"GET", 504, 30s, 2, {"Warning: GET /x: 504, asking again in 1 s"}},
      {"MOVE", 502, 30s, 1, {}},
      {"MKCOL", 504, 30s, 1, {}},
      {"GET", 500, 30s, 1, {}},
      {"GET", 401, 30s, 1, {}},
      {"GET", 503, 0s, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + std::to_string(c.status));
    RefusingShare refusing(
        1, ScriptedReply{.status = c.status,
                         .headers = {{"Retry-After", "1"}, {"Content-Type", "text/plain"}},
                         .body = "busy"});
    test::CapturedConsole console;
    HttpClient client(waiting(c.retryFor));
    auto reply = client.send(request(c.method, refusing.share.baseUrl() + "/x"));
    ASSERT_TRUE(reply) << reply.error()->text();
    EXPECT_EQ(reply->status(), c.requests == 2 ? 200 : c.status);
    EXPECT_EQ(refusing.share.requests().size(), c.requests);
    EXPECT_EQ(console.messages(), c.lines);
    EXPECT_EQ(client.requestsSent(), c.requests);
  }
}

// The waits of one request: the share's own, else the backoff, each at least a second; they
// add up to at most retry_for, the last one cut to what is left; then the last answer stands.
TEST(AskingAgain, WaitsKeepWithinRetryFor) {
  RefusingShare refusing(10, ScriptedReply{.status = 429});
  test::CapturedConsole console;
  HttpClient client(waiting(4s));
  const auto start = Clock::now();
  auto reply = client.send(request("GET", refusing.share.baseUrl() + "/x"));
  const auto took = Clock::now() - start;
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status(), 429);
  // 1 s and 2 s of backoff (with up to a quarter more), then what is left of the 4 s since the
  // first attempt.
  ASSERT_EQ(refusing.times.size(), 4u);
  EXPECT_GE(took, 3900ms);
  EXPECT_LT(took, 5s);
  EXPECT_GE(refusing.times.back() - refusing.times.front(), 3800ms);
  auto lines = console.messages();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_THAT(lines[0], testing::MatchesRegex("Warning: GET /x: 429, asking again in [12] s"));
  EXPECT_THAT(lines[1], testing::MatchesRegex("Warning: GET /x: 429, asking again in [23] s"));
  EXPECT_EQ(client.waits(), 3u);

  // A share that names a wait longer than what is left is not waited for at all.
  RefusingShare far(1, ScriptedReply{.status = 503, .headers = {{"Retry-After", "3600"}}});
  test::CapturedConsole quiet;
  HttpClient patient(waiting(60s));
  auto stands = patient.send(request("GET", far.share.baseUrl() + "/x"));
  ASSERT_TRUE(stands);
  EXPECT_EQ(stands->status(), 503);
  EXPECT_TRUE(quiet.messages().empty());
  EXPECT_EQ(far.share.requests().size(), 1u);
}

// retry_for counts from when a request first goes out: the time it waited before that to keep
// within max_requests is not spent on the share's refusals.
TEST(AskingAgain, RetryForCountsFromTheFirstSendNotFromTheWaitForTheLimit) {
  RefusingShare answering(0, ScriptedReply{});
  RefusingShare refusing(1, ScriptedReply{.status = 503});
  test::CapturedConsole console;
  ClientSettings settings = waiting(2s);
  settings.maxRequests = RequestLimit{1, 2s};
  HttpClient client(settings);
  auto first = client.send(request("GET", answering.share.baseUrl() + "/x"));
  ASSERT_TRUE(first);
  first->close();
  // Waits about 2 s for the limit, then is refused once: a second is still left to ask again.
  auto reply = client.send(request("GET", refusing.share.baseUrl() + "/x"));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status(), 200);
  EXPECT_EQ(refusing.share.requests().size(), 2u);
}

// A request that went out and got no answer: asked again when it changes nothing, handed back
// marked as lost when it may have changed the share.
TEST(AskingAgain, ATransportFailureAfterSending) {
  for (const std::string method : {"GET", "MOVE"}) {
    SCOPED_TRACE(method);
    RefusingShare refusing(1, ScriptedReply::withFault(ScriptedReply::Fault::CloseBeforeHeaders));
    test::CapturedConsole console;
    HttpClient client(waiting(30s));
    Request r = request(method, refusing.share.baseUrl() + "/x");
    r.onlyOnce = method == "MOVE";
    auto reply = client.send(r);
    if (method == "GET") {
      ASSERT_TRUE(reply);
      EXPECT_EQ(reply->status(), 200);
      EXPECT_THAT(console.messages(),
                  testing::ElementsAre(testing::MatchesRegex(
                      "Warning: GET /x: connection closed without a reply \\(.*\\), asking again "
                      "in [12] s")));
    } else {
      ASSERT_FALSE(reply);
      const HttpError* failure = asHttpError(reply.error());
      ASSERT_NE(failure, nullptr);
      EXPECT_TRUE(failure->answerLost());
      EXPECT_FALSE(failure->onAKeptConnection());
      EXPECT_TRUE(console.messages().empty());
      EXPECT_EQ(refusing.share.requests().size(), 1u);
    }
  }
}

// While one request waits for a share that said "not now", its siblings send nothing.
TEST(AskingAgain, ARefusalPausesEverySibling) {
  test::CapturedConsole console;
  RefusingShare again(1, ScriptedReply{.status = 503, .headers = {{"Retry-After", "2"}}});
  HttpClient a(waiting(30s));
  std::unique_ptr<HttpClient> b = a.sibling();
  std::thread waiter([&] {
    auto r = a.send(request("GET", again.share.baseUrl() + "/a"));
    EXPECT_TRUE(r && r->status() == 200);
  });
  // Once the share refused the first request, the sibling's request waits out the pause.
  for (auto until = Clock::now() + 5s; Clock::now() < until;) {
    std::lock_guard guard(again.lock);
    if (!again.times.empty()) break;
  }
  std::this_thread::sleep_for(200ms);
  const auto sent = Clock::now();
  auto r = b->send(request("GET", again.share.baseUrl() + "/b"));
  ASSERT_TRUE(r);
  EXPECT_GE(Clock::now() - sent, 1500ms);
  waiter.join();
}

TEST(RequestGate, KeepsASlidingWindowOverEverySend) {
  RequestGate gate(RequestLimit{3, 1s}, std::make_shared<CancelGroup>());
  std::vector<Clock::time_point> sends;
  for (int i = 0; i < 7; ++i) {
    gate.admit();
    sends.push_back(Clock::now());
  }
  // Never more than 3 in any second: the 4th goes a second after the 1st, and so on.
  for (size_t i = 3; i < sends.size(); ++i) EXPECT_GE(sends[i] - sends[i - 3], 1s) << i;
  EXPECT_LT(sends[2] - sends[0], 100ms);
  EXPECT_EQ(gate.requestsSent(), 7u);
}

TEST(RequestGate, LearnsASpacingFromRefusalsAndEasesItOff) {
  RequestGate gate(std::nullopt, std::make_shared<CancelGroup>());
  EXPECT_EQ(gate.spacing(), Clock::duration::zero());
  for (int i = 0; i < 10; ++i) {
    gate.admit();
    gate.answered();
  }
  gate.refused(Clock::now(), false);
  const auto first = gate.spacing();
  EXPECT_GE(first, 1ms);
  // The share's pace: 20 answers in the 400 ms since that refusal.
  std::this_thread::sleep_for(400ms);
  for (int i = 0; i < 20; ++i) gate.answered();
  gate.refused(Clock::now(), false);
  EXPECT_GE(gate.spacing(), 20ms);
  EXPECT_LT(gate.spacing(), 40ms);
  // A refusal that names its wait teaches nothing.
  const auto learned = gate.spacing();
  gate.refused(Clock::now(), true);
  EXPECT_EQ(gate.spacing(), learned);
  // Runs of answers ease it off, and in the end drop it.
  for (int i = 0; i < 100; ++i) gate.answered();
  EXPECT_LT(gate.spacing(), learned);
  for (int i = 0; i < 10000; ++i) gate.answered();
  EXPECT_EQ(gate.spacing(), Clock::duration::zero());
}

TEST(RequestGate, ASpacingGrowsNoLongerThanTheLongestBackoff) {
  // A share that refuses one request in fifty, whatever the pace: the spacing grows at each
  // refusal, and fifty answers in a row never ease it off.
  RequestGate gate(std::nullopt, std::make_shared<CancelGroup>());
  for (int refusal = 0; refusal < 200; ++refusal) {
    for (int i = 0; i < 50; ++i) gate.answered();
    gate.refused(Clock::now(), false);
    ASSERT_LE(gate.spacing(), Clock::duration(5min)) << refusal;
    ASSERT_GT(gate.spacing(), Clock::duration::zero()) << refusal;
  }
}

}  // namespace
}  // namespace tj::http
