// The redirect rule against the fake share: methods and bodies per status, headers
// across hosts, Referer, the limit, the inhibit marker.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "fake_share.h"
#include "http/client.h"
#include "http/redirect.h"
#include "temp_dir.h"
#include "test_bodies.h"
#include "tls_front.h"

namespace tj::http {
namespace {

using test::FakeShare;
using test::RecordedRequest;
using test::ScriptedReply;
using ::testing::HasSubstr;
using testing::ReplayCounter;
using testing::StringBody;

// Sends requests through a real client to scripted shares that answer with redirects, then
// compares what each share recorded with what the redirect rule should produce. The helpers build
// the redirecting replies and a PROPFIND whose body can be produced again; a ReplayCounter shows
// how often that happened. A request's own body serves the first send, and its replay source
// serves each later send that keeps the body. One test skips the network and calls the rule
// function itself.
const std::string kListing = "<d:propfind xmlns:d='DAV:'>\n\t\t\t<d:prop/>\n\t\t</d:propfind>";

// The body "moved" is there so that a test can tell a redirect handed back to the caller from a
// final answer.
ScriptedReply redirectTo(int status, std::string location) {
  ScriptedReply reply = ScriptedReply::withStatus(status, "moved");
  reply.headers.push_back({"Location", std::move(location)});
  return reply;
}

// "/r/CODE" answers CODE with a Location of "/final"; everything else 200.
ScriptedReply redirectOnce(const RecordedRequest& r) {
  // "/r/307" loses its first three characters and leaves 307 as the status.
  if (r.path().starts_with("/r/")) return redirectTo(std::stoi(r.path().substr(3)), "/final");
  return ScriptedReply::withStatus(200, "final");
}

// The counter is taken by reference so that the caller can read `calls` after the send.
Request propfind(const std::string& url, ReplayCounter& replay) {
  Request r;
  r.method = "PROPFIND";
  r.url = url;
  r.body = std::make_shared<StringBody>(replay.bytes);
  r.replay = replay.source();
  r.headers.add("Depth", "1");
  return r;
}

TEST(Redirect, MethodAndBodyPerStatus) {
  struct Case {
    int status;
    const char* method;
    bool withBody;
    // What the second request should look like. 301, 302 and 303 turn PROPFIND and MOVE into a GET
    // without a body, HEAD stays HEAD, and 307 and 308 keep both method and body.
    const char* nextMethod;
    bool nextBody;
  } cases[] = {
      {301, "PROPFIND", true, "GET", false},     {302, "PROPFIND", true, "GET", false},
      {303, "PROPFIND", true, "GET", false},     {307, "PROPFIND", true, "PROPFIND", true},
      {308, "PROPFIND", true, "PROPFIND", true}, {302, "MOVE", false, "GET", false},
      {307, "MOVE", false, "MOVE", false},       {302, "HEAD", false, "HEAD", false},
      {303, "GET", false, "GET", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.method);
    // A new share, client and counter for each case, so the request, connection and replay counts
    // below start from zero.
    FakeShare share(redirectOnce);
    HttpClient client;
    ReplayCounter replay{kListing};
    Request r = propfind(share.baseUrl() + "/r/" + std::to_string(c.status), replay);
    r.method = c.method;
    // Both go together: with a replay source left in place, a 307 could bring a body back.
    if (!c.withBody) {
      r.body = nullptr;
      r.replay = nullptr;
    }
    auto reply = client.send(r);
    ASSERT_TRUE(reply) << reply.error()->text();
    EXPECT_EQ(reply->status(), 200);
    // The reply reports the address that finally answered, not the one first asked for.
    EXPECT_EQ(reply->url(), share.baseUrl() + "/final");
    (void)reply->drain();
    auto requests = share.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].method, c.nextMethod);
    EXPECT_EQ(requests[1].target, "/final");
    EXPECT_EQ(requests[1].body, c.nextBody ? kListing : "");
    // The replayed body goes out chunked, so no Content-Length may appear; a request that lost its
    // body has neither.
    EXPECT_EQ(requests[1].chunked, c.nextBody);
    EXPECT_FALSE(requests[1].hasHeader("Content-Length"));
    EXPECT_EQ(requests[1].header("Depth"), "1");
    EXPECT_EQ(requests[1].header("Referer"), share.baseUrl() + "/r/" + std::to_string(c.status));
    // The first send uses the body itself, so a PROPFIND redirected by 307 replays once, and one
    // redirected by 302 not at all.
    EXPECT_EQ(replay.calls, c.nextBody ? 1 : 0);
    // The same host: the chain stays on one connection.
    EXPECT_EQ(share.connectionCount(), 1);
  }
}

// A request that goes out only once (a move) stays one when a redirect keeps its method.
TEST(Redirect, AMoveThatKeepsItsMethodStillGoesOutOnce) {
  Request move;
  move.method = "MOVE";
  move.url = "http://h/a";
  move.onlyOnce = true;
  for (int status : {307, 308}) {
    auto next = redirectedRequest(move, move, status, "http://h/b");
    ASSERT_TRUE(next);
    EXPECT_TRUE(next->onlyOnce) << status;
  }
  // A 302 turns the move into a GET, which changes nothing on the share, so the mark is dropped
  // with the method.
  auto asGet = redirectedRequest(move, move, 302, "http://h/b");
  ASSERT_TRUE(asGet);
  EXPECT_EQ(asGet->method, "GET");
  EXPECT_FALSE(asGet->onlyOnce);
}

TEST(Redirect, CredentialsStayOnTheFirstHost) {
  // A second address makes this a different host. It is declared before `first`, whose handler
  // refers to it, and so outlives it.
  FakeShare other([](const RecordedRequest&) { return ScriptedReply::withStatus(200, "other"); },
                  "127.0.0.2");
  FakeShare first([&](const RecordedRequest& r) {
    if (r.path() == "/away") return redirectTo(307, other.baseUrl() + "/there");
    if (r.path() == "/samehost") return redirectTo(302, "/here");
    return ScriptedReply::withStatus(200, "here");
  });
  HttpClient client;
  auto withSecrets = [](std::string url) {
    Request r;
    r.method = "GET";
    r.url = std::move(url);
    r.headers.add("Authorization", "Basic dTpw");
    r.headers.add("Www-Authenticate", "Basic");
    r.headers.add("Cookie", "MSPAuth=1");
    r.headers.add("X-Custom", "kept");
    return r;
  };

  auto away = client.send(withSecrets(first.baseUrl() + "/away"));
  ASSERT_TRUE(away) << away.error()->text();
  EXPECT_EQ(away->status(), 200);
  (void)away->drain();
  ASSERT_EQ(other.requests().size(), 1u);
  const auto there = other.requests()[0];
  // The three credential headers are gone although a 307 keeps the request otherwise as it was;
  // X-Custom shows that other headers still cross hosts.
  EXPECT_FALSE(there.hasHeader("Authorization"));
  EXPECT_FALSE(there.hasHeader("Www-Authenticate"));
  EXPECT_FALSE(there.hasHeader("Cookie"));
  EXPECT_EQ(there.header("X-Custom"), "kept");
  EXPECT_EQ(there.header("Referer"), first.baseUrl() + "/away");

  auto same = client.send(withSecrets(first.baseUrl() + "/samehost"));
  ASSERT_TRUE(same);
  (void)same->drain();
  // `first` has also recorded "/away" and "/samehost", so the redirected request is the last one.
  const auto here = first.requests().back();
  EXPECT_EQ(here.target, "/here");
  EXPECT_EQ(here.header("Authorization"), "Basic dTpw");
  EXPECT_EQ(here.header("Cookie"), "MSPAuth=1");
  EXPECT_EQ(here.header("Www-Authenticate"), "Basic");
}

// Chains over one loopback port that takes https and plain http (the fake share behind a TLS
// front): the credential headers never go along a step from https to http, nor along any
// later step of that chain; other headers always go.
TEST(Redirect, CredentialsNeverLeaveHttps) {
  struct Case {
    // Host and port are the same throughout, so only the change of scheme can decide. In http,
    // https, http, http the step up to https keeps the credentials, the step down drops them, and
    // the last step does not bring them back although it stays on http. Returning to https does
    // not restore them either.
    std::vector<std::string> schemes;  // of each request of the chain, in order
    std::vector<bool> carries;         // whether that request carries the credentials
  } cases[] = {
      {{"https", "http"}, {true, false}},
      {{"https", "https"}, {true, true}},
      {{"http", "http"}, {true, true}},
      {{"http", "https", "http", "http"}, {true, true, false, false}},
      {{"https", "http", "https"}, {true, false, false}},
  };
  FakeShare share([](const RecordedRequest&) { return ScriptedReply::withStatus(200); });
  test::TempDir certs;
  const test::TlsFiles tls = test::makeSelfSignedCertificate(certs.path());
  test::TlsFront front(share.port(), tls);
  // The certificate is self-signed, so the client has to be given it as its authority for the
  // https steps to succeed.
  HttpClient client({.caFile = tls.certificate.string()});
  const std::string host = "://127.0.0.1:" + std::to_string(front.port());
  for (const Case& c : cases) {
    std::string chain;
    for (const std::string& scheme : c.schemes) chain += " " + scheme;
    SCOPED_TRACE("chain" + chain);
    // "/h/N" sends the chain on to its request N+1; the last one answers 200.
    share.setHandler([&](const RecordedRequest& r) {
      // For a chain of two, "/h/0" gives n = 0 and redirects to "/h/1" with the second scheme;
      // there n + 1 equals 2 and the chain ends.
      size_t n = std::stoul(r.path().substr(3));
      if (n + 1 == c.schemes.size()) return ScriptedReply::withStatus(200);
      return redirectTo(307, c.schemes[n + 1] + host + "/h/" + std::to_string(n + 1));
    });
    // One share serves all the cases, so the record is emptied to make index i below match request
    // i of this chain.
    share.clearRequests();
    Request r;
    r.method = "GET";
    r.url = c.schemes[0] + host + "/h/0";
    r.headers.add("Authorization", "Basic dTpw");
    r.headers.add("Www-Authenticate", "Basic");
    r.headers.add("Cookie", "MSPAuth=1");
    r.headers.add("Cookie2", "$Version=1");
    r.headers.add("X-Custom", "kept");
    auto reply = client.send(r);
    ASSERT_TRUE(reply) << reply.error()->text();
    EXPECT_EQ(reply->status(), 200);
    (void)reply->drain();
    auto requests = share.requests();
    ASSERT_EQ(requests.size(), c.schemes.size());
    for (size_t i = 0; i < requests.size(); ++i) {
      SCOPED_TRACE("request " + std::to_string(i));
      EXPECT_EQ(requests[i].path(), "/h/" + std::to_string(i));
      EXPECT_EQ(requests[i].header("Authorization"), c.carries[i] ? "Basic dTpw" : "");
      EXPECT_EQ(requests[i].header("Www-Authenticate"), c.carries[i] ? "Basic" : "");
      EXPECT_EQ(requests[i].header("Cookie"), c.carries[i] ? "MSPAuth=1" : "");
      EXPECT_EQ(requests[i].header("Cookie2"), c.carries[i] ? "$Version=1" : "");
      EXPECT_EQ(requests[i].header("X-Custom"), "kept");
    }
  }
}

// "/c/N" redirects with 307 to "/c/N+1" until N reaches `last`, which answers 207.
FakeShare::Handler chain(int last) {
  // `last` is captured by value because the handler outlives this call.
  return [last](const RecordedRequest& r) {
    int n = std::stoi(r.path().substr(3));
    if (n >= last) return ScriptedReply::withStatus(207, "done");
    return redirectTo(307, "/c/" + std::to_string(n + 1));
  };
}

TEST(Redirect, NineRedirectsSucceedTheTenthFails) {
  {
    // "/c/0" to "/c/8" redirect and "/c/9" answers: ten requests joined by nine redirects.
    FakeShare share(chain(9));
    HttpClient client;
    ReplayCounter replay{kListing};
    auto reply = client.send(propfind(share.baseUrl() + "/c/0", replay));
    ASSERT_TRUE(reply) << reply.error()->text();
    EXPECT_EQ(reply->status(), 207);
    (void)reply->drain();
    auto requests = share.requests();
    ASSERT_EQ(requests.size(), 10u);
    for (const auto& r : requests) {
      EXPECT_EQ(r.method, "PROPFIND");
      EXPECT_EQ(r.body, kListing);
    }
    // Ten bodies went out, but the first was the request's own.
    EXPECT_EQ(replay.calls, 9);
  }
  {
    // Now "/c/9" redirects too. That is the tenth redirect, so "/c/10" is never requested, yet it
    // is the address the error names.
    FakeShare share(chain(10));
    HttpClient client;
    ReplayCounter replay{kListing};
    auto reply = client.send(propfind(share.baseUrl() + "/c/0", replay));
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error()->text(),
              "Propfind \"" + share.baseUrl() + "/c/10\": stopped after 10 redirects");
    EXPECT_EQ(share.requests().size(), 10u);
  }
}

TEST(Redirect, InhibitMarkerHandsTheRedirectBack) {
  FakeShare share(redirectOnce);
  HttpClient client;
  for (int status : {301, 302, 303, 307, 308}) {
    Request r;
    r.method = "OPTIONS";
    r.url = share.baseUrl() + "/r/" + std::to_string(status);
    // With the marker set the client returns the 3xx as an ordinary reply, with its Location and
    // body intact.
    r.headers.set(kNoRedirectHeader, "1");
    auto reply = client.send(r);
    ASSERT_TRUE(reply) << reply.error()->text();
    EXPECT_EQ(reply->status(), status);
    EXPECT_EQ(reply->headers().first("Location"), "/final");
    EXPECT_EQ(testing::readUpTo(*reply, 100).value_or(""), "moved");
  }
  auto requests = share.requests();
  // Five sends and five requests, so no redirect was followed. The marker itself is sent on to the
  // share.
  ASSERT_EQ(requests.size(), 5u);
  for (const auto& r : requests) EXPECT_EQ(r.header(kNoRedirectHeader), "1");
}

TEST(Redirect, UnfollowableRedirectsAreHandedBack) {
  FakeShare share([](const RecordedRequest& r) {
    if (r.path() == "/nolocation") return ScriptedReply::withStatus(302, "no way");
    // An empty Location counts like a missing one: the caller gets the redirect itself and no
    // error.
    if (r.path() == "/empty") return redirectTo(301, "");
    if (r.path() == "/keepbody") return redirectTo(307, "/final");
    return ScriptedReply::withStatus(200);
  });
  HttpClient client;
  for (const char* path : {"/nolocation", "/empty"}) {
    Request r;
    r.method = "GET";
    r.url = share.baseUrl() + path;
    auto reply = client.send(r);
    ASSERT_TRUE(reply) << reply.error()->text();
    EXPECT_EQ(reply->status(), std::string(path) == "/empty" ? 301 : 302);
  }
  // A body that has no replay source cannot follow a 307.
  Request r;
  r.method = "PUT";
  r.url = share.baseUrl() + "/keepbody";
  r.body = std::make_shared<StringBody>("once");
  auto reply = client.send(r);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status(), 307);
  // One request for each of the three sends, so nothing went to "/final".
  EXPECT_EQ(share.requests().size(), 3u);
}

TEST(Redirect, FailedReplayEndsTheSend) {
  FakeShare share(redirectOnce);
  HttpClient client;
  Request r;
  r.method = "PROPFIND";
  r.url = share.baseUrl() + "/r/307";
  r.body = std::make_shared<StringBody>(kListing);
  // A 307 needs the body again, so this source is called after the first answer. Its error ends
  // the send, unlike a missing source, which hands the 307 back.
  r.replay = []() -> Result<BodyPtr> { return fail("seek failed"); };
  auto reply = client.send(r);
  ASSERT_FALSE(reply);
  EXPECT_THAT(reply.error()->text(), HasSubstr("seek failed"));
  EXPECT_EQ(share.requests().size(), 1u);
}

}  // namespace
}  // namespace tj::http
