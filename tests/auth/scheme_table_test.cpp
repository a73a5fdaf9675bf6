// The negotiator's fixed table, seen through what it offers a share that asks for every scheme.
#include <gtest/gtest.h>

#include "auth/auth_negotiator.h"
#include "auth_text.h"
#include "fake_share.h"
#include "http/origin.h"
#include "test_bodies.h"

namespace tj::auth {
namespace {

using test::FakeShare;
using test::RecordedRequest;
using test::ScriptedReply;

// What a send carried for its credentials: the Authorization scheme word, or the cookies.
std::string credentialsOf(const http::Request& request) {
  std::string authorization = request.headers.first("Authorization");
  if (!authorization.empty()) return authorization.substr(0, authorization.find(' '));
  return "Cookie " + request.headers.first("Cookie");
}

// The share names its challenges in the reverse of the table's order; the trial tries them in
// the table's order, basic, digest, passport1.4, each once, and the choice takes no other.
TEST(SchemeTable, TrialRunsBasicThenDigestThenPassport) {
  // The fake plays the sign-in server and the partner that hands out the share's cookie.
  FakeShare share([](const RecordedRequest& r) {
    if (r.path() == "/login2.srf") {
      ScriptedReply reply = ScriptedReply::withStatus(200);
      reply.headers = {{"Authentication-Info", "from-PP='t=1'"}};
      return reply;
    }
    ScriptedReply reply = ScriptedReply::withStatus(200);
    reply.headers = {{"Set-Cookie", "S=1"}};
    return reply;
  });
  http::Headers headers;
  headers.add("WWW-Authenticate", "Passport1.4 ct=1");
  headers.add("WWW-Authenticate", "Negotiate");
  headers.add("WWW-Authenticate", R"(Digest realm="r", nonce="n")");
  headers.add("WWW-Authenticate", R"(Basic realm="r")");
  headers.add("Location", share.baseUrl() + "/login");
  http::Reply challenge(401, std::move(headers), share.baseUrl() + "/dav/",
                        http::testing::memoryBody(""));

  http::HttpClient client;
  AuthNegotiator negotiator("u", "p");
  negotiator.setShareOrigin(*http::originOf(share.baseUrl()));
  Result<SchemePtr> chosen = negotiator.chooseScheme(client, challenge, "/");
  ASSERT_TRUE(chosen) << errorText(chosen.error());

  std::vector<std::string> sends;
  for (;;) {
    http::Request request;
    request.method = "GET";
    request.url = share.baseUrl() + "/dav/";
    ASSERT_TRUE((*chosen)->signRequest(client, request, "/"));
    sends.push_back(credentialsOf(request));
    http::Reply rejected(401, {}, request.url, http::testing::memoryBody(""));
    Verdict verdict = (*chosen)->checkReply(client, rejected, "/");
    if (!verdict.sendsAgain()) {
      EXPECT_EQ(shown(verdict.error()), "NoAuthenticator /: 401");
      break;
    }
    ASSERT_LT(sends.size(), 10u);
  }
  EXPECT_EQ(sends, (std::vector<std::string>{"Basic", "Digest", "Cookie S=1"}));
}

}  // namespace
}  // namespace tj::auth
