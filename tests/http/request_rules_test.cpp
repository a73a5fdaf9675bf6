// The small rules behind the client: which proxy a request takes (and the proxy variables
// read as UTF-8), where credentials may follow a redirect, what the Referer says, how a
// method is shown.
#include <gtest/gtest.h>

#include "http/http_error.h"
#include "http/proxy.h"
#include "http/redirect.h"
#include "unicode_places.h"

namespace tj::http {
namespace {

using test::ScopedVariable;

// Tests the rule functions directly with literal input, without a client or a share. The proxy
// rules build on one another: the variables are read and the NO_PROXY list reduced to plain forms,
// then a proxy is picked by scheme unless the host is loopback. The redirect rules compare two
// URLs, the one left and the one gone to.
TEST(ProxyRule, LoopbackHosts) {
  for (const char* host : {"localhost", "LOCALHOST", "a.localhost", "localhost.", "127.0.0.1",
                           "127.3.4.5", "::1", "[::1]", "::ffff:127.0.0.1"}) {
    EXPECT_TRUE(isLoopbackHost(host)) << host;
  }
  for (const char* host : {"share.example", "localhost.example", "128.0.0.1", "10.0.0.1", "::2",
                           "0.0.0.0", "mylocalhost"}) {
    EXPECT_FALSE(isLoopbackHost(host)) << host;
  }
}

TEST(ProxyRule, SchemePicksTheProxyAndLoopbackGoesDirect) {
  // An empty result means a direct connection, which loopback hosts get even with an empty noProxy
  // list.
  ProxyEnvironment env{.http = "http://p1:3128", .https = "http://p2:3128", .noProxy = ""};
  EXPECT_EQ(proxyFor(env, "http", "share.example"), "http://p1:3128");
  EXPECT_EQ(proxyFor(env, "https", "share.example"), "http://p2:3128");
  EXPECT_EQ(proxyFor(env, "http", "localhost"), "");
  EXPECT_EQ(proxyFor(env, "https", "127.0.0.2"), "");
}

TEST(ProxyRule, NoProxyListIsReducedToMatchableForms) {
  // Ports, brackets, spaces and the empty entry go, and "*.example.com" becomes ".example.com"; a
  // network range and a lone "*" stay as they are.
  EXPECT_EQ(normaliseNoProxy("*.example.com, host:8080 ,10.0.0.0/8,*,[::1]:80,,::2"),
            ".example.com,host,10.0.0.0/8,*,::1,::2");
}

// Set through the platform's Unicode interface, as another program would set them.
TEST(ProxyRule, VariablesHoldingChineseAreRead) {
  ScopedVariable noProxy(u8"NO_PROXY", u8"*.机电学院.example, 云盘:8080");
  ScopedVariable https(u8"HTTPS_PROXY", u8"http://代理.example:3128");
  ProxyEnvironment env = readProxyEnvironment();
  EXPECT_EQ(env.noProxy, ".机电学院.example,云盘");
  EXPECT_EQ(env.https, "http://代理.example:3128");
}

// Host names compare without case and a missing port counts as the scheme's default, so ":80"
// matches plain http. A subdomain needs a dot before the old host, which rules out
// evilshare.example, and a parent domain does not qualify.
TEST(RedirectRule, CredentialsFollowSameHostOrSubdomainOnSamePort) {
  struct Case {
    const char* from;
    const char* to;
    bool carry;
  } cases[] = {
      {"http://share.example/a", "http://share.example/b", true},
      {"http://share.example/a", "http://SHARE.example:80/b", true},
      {"http://share.example/a", "http://dav.share.example/b", true},
      {"http://share.example/a", "http://evilshare.example/b", false},
      {"http://share.example/a", "http://example/b", false},
      {"http://share.example/a", "http://share.example:8080/b", false},
      {"http://share.example/a", "https://share.example/b", false},
      {"http://127.0.0.1:81/a", "http://127.0.0.2:81/b", false},
  };
  for (const auto& c : cases) EXPECT_EQ(mayCarryCredentials(c.from, c.to), c.carry) << c.to;
}

TEST(RedirectRule, RefererDropsUserInformationAndHttpsToHttp) {
  // User information and fragment are removed, but the path is not tidied: "/a/./b" stays.
  EXPECT_EQ(refererFor("http://u:p@h/a/./b#f", "http://h/c"), "http://h/a/./b");
  EXPECT_EQ(refererFor("https://h/a", "https://g/c"), "https://h/a");
  EXPECT_EQ(refererFor("http://h/a", "https://g/c"), "http://h/a");
  // Empty means no Referer when leaving https for http, even on the same host.
  EXPECT_EQ(refererFor("https://h/a", "http://h/c"), "");
}

TEST(HttpErrorText, MethodInTitleCase) {
  EXPECT_EQ(httpError("PROPFIND", "http://h/x", "gone")->text(), "Propfind \"http://h/x\": gone");
  EXPECT_EQ(titleCaseMethod("get"), "Get");
  EXPECT_EQ(titleCaseMethod("MKCOL"), "Mkcol");
}

}  // namespace
}  // namespace tj::http
