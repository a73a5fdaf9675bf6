// Proxies from the environment, with a fake share standing in for the proxy: it
// records what a proxy would receive and connects nowhere.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "fake_share.h"
#include "http/client.h"
#include "test_bodies.h"

namespace tj::http {
namespace {

using test::FakeShare;
using test::RecordedRequest;
using test::ScriptedReply;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Checks proxy selection end to end by running a real client against local fakes. The fixture
// empties the variables below before each test and restores them afterwards, so the machine's own
// settings can't steer a result. A test then sets the variables it needs, builds a client after
// that, and sends through the shared `get`. The route shows in the reply body: the proxy fake
// echoes the target it was asked for, the share fake says "direct".
const char* const kProxyVariables[] = {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy",
                                       "NO_PROXY",   "no_proxy",   "ALL_PROXY",   "all_proxy"};

// Clears the proxy variables for the test and puts the old values back afterwards.
class ProxyEnvironmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kProxyVariables) {
      // The value is copied into a string before the variable is unset, because the pointer from
      // getenv may not outlive that. A variable that was not set gets no entry, so TearDown leaves
      // it unset.
      if (const char* v = std::getenv(name)) saved_[name] = v;
      ::unsetenv(name);
    }
  }
  void TearDown() override {
    // Everything is cleared first, so a variable that only the test had set does not leak into the
    // next one.
    for (const char* name : kProxyVariables) ::unsetenv(name);
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
  }
  static Result<Reply> get(HttpClient& client, const std::string& url) {
    Request r;
    r.method = "GET";
    r.url = url;
    r.headers.add("Authorization", "Basic dTpw");
    return client.send(r);
  }

 private:
  std::map<std::string, std::string> saved_;
};

// For plain http a proxy is sent the whole URL as the target, so echoing it proves both the route
// and that the URL arrived with its percent escapes unchanged.
ScriptedReply answerAsProxy(const RecordedRequest& r) {
  return ScriptedReply::withStatus(200, "via proxy " + r.target);
}

TEST_F(ProxyEnvironmentTest, UpperCaseNameWinsAndLoopbackGoesDirect) {
  FakeShare proxy(answerAsProxy);
  FakeShare wrongProxy(answerAsProxy);
  FakeShare share([](const RecordedRequest&) { return ScriptedReply::withStatus(200, "direct"); });
  ::setenv("HTTP_PROXY", proxy.baseUrl().c_str(), 1);
  ::setenv("http_proxy", wrongProxy.baseUrl().c_str(), 1);
  HttpClient client;

  auto viaProxy = get(client, "http://share.example/dav/%E6%9C%BA/");
  ASSERT_TRUE(viaProxy) << viaProxy.error()->text();
  EXPECT_EQ(testing::readUpTo(*viaProxy, 1000).value_or(""),
            "via proxy http://share.example/dav/%E6%9C%BA/");
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_FALSE(proxy.requests()[0].hasHeader("Proxy-Connection"));
  EXPECT_EQ(proxy.requests()[0].header("Authorization"), "Basic dTpw");

  // The proxy variables are still set here, so only the loopback rule can make these two requests
  // go direct.
  std::string port = std::to_string(share.port());
  for (std::string host : {"127.0.0.1", "localhost"}) {
    auto direct = get(client, "http://" + host + ":" + port + "/x");
    ASSERT_TRUE(direct) << direct.error()->text();
    EXPECT_EQ(testing::readUpTo(*direct, 1000).value_or(""), "direct");
  }
  // Still the one request from share.example: neither loopback request reached the proxy.
  EXPECT_EQ(proxy.requests().size(), 1u);
  EXPECT_TRUE(wrongProxy.requests().empty());
}

TEST_F(ProxyEnvironmentTest, LowerCaseNameAndNoProxyList) {
  FakeShare proxy(answerAsProxy);
  FakeShare share([](const RecordedRequest&) { return ScriptedReply::withStatus(200, "direct"); });
  ::setenv("http_proxy", proxy.baseUrl().c_str(), 1);
  // 0.0.0.0 is not a loopback name, yet connecting to it reaches this machine.
  std::string url = "http://0.0.0.0:" + std::to_string(share.port()) + "/x";
  {
    HttpClient client;
    auto reply = get(client, url);
    ASSERT_TRUE(reply) << reply.error()->text();
    EXPECT_EQ(testing::readUpTo(*reply, 1000).value_or(""), "via proxy " + url);
  }
  ::setenv("NO_PROXY", "share.example, 0.0.0.0:1234", 1);
  {
    // http_proxy is still set. The entry has a space before it and names port 1234 rather than the
    // share's, and must match all the same, by host alone.
    HttpClient client;
    auto reply = get(client, url);
    ASSERT_TRUE(reply) << reply.error()->text();
    EXPECT_EQ(testing::readUpTo(*reply, 1000).value_or(""), "direct");
  }
}

TEST_F(ProxyEnvironmentTest, HttpsGoesThroughConnectAndProxyFailuresAreNamed) {
  // Refusing the CONNECT with 403 ends the attempt before any TLS starts, so no certificate is
  // needed.
  FakeShare proxy([](const RecordedRequest&) { return ScriptedReply::withStatus(403, "no"); });
  ::setenv("HTTPS_PROXY", proxy.baseUrl().c_str(), 1);
  ::setenv("HTTP_PROXY", "http://127.0.0.1:1", 1);
  HttpClient client;
  auto tunnel = get(client, "https://share.example/dav/");
  ASSERT_FALSE(tunnel);
  EXPECT_THAT(tunnel.error()->text(),
              StartsWith("Get \"https://share.example/dav/\": proxy failure ("));
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0].method, "CONNECT");
  EXPECT_EQ(proxy.requests()[0].target, "share.example:443");
  // The share's credentials are not shown to the proxy.
  EXPECT_FALSE(proxy.requests()[0].hasHeader("Authorization"));

  // Plain http takes the other variable, which points at port 1 of this machine, where the test
  // expects no listener.
  auto refused = get(client, "http://share.example/dav/");
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error()->text(),
              StartsWith("Get \"http://share.example/dav/\": proxy failure: connection refused ("));
}

}  // namespace
}  // namespace tj::http
