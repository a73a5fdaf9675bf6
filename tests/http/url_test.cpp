/*
 * Checks the URL helpers on literal strings, with no server: splitting a URL, resolving a
 * reference against a base, escaping query text, leaving out credentials, and matching a URL to an
 * origin. Tests of calls that can fail assert success before they look at the value, so a failed
 * parse ends the test there. Most inputs sit in tables whose failure message carries the input,
 * which tells the rows apart.
 */
#include "http/url.h"
#include "http/origin.h"

#include <gtest/gtest.h>

namespace tj::http {
namespace {

// Dot segments and percent escapes survive parsing untouched; the query is held without its "?",
// which requestTarget puts back.
TEST(ParseUrl, KeepsThePathAsWritten) {
  auto u = parseUrl("http://127.0.0.1:8080/dav/a/./b/../%E6%9C%BA/?x=1");
  ASSERT_TRUE(u) << u.error()->text();
  EXPECT_EQ(u->scheme, "http");
  EXPECT_EQ(u->host, "127.0.0.1");
  EXPECT_EQ(u->port, "8080");
  EXPECT_EQ(u->path, "/dav/a/./b/../%E6%9C%BA/");
  EXPECT_TRUE(u->hasQuery);
  EXPECT_EQ(u->query, "x=1");
  EXPECT_EQ(requestTarget(*u), "/dav/a/./b/../%E6%9C%BA/?x=1");
}

// The brackets belong to the URL's syntax, not to the host. A missing port stays empty instead of
// becoming 443, while a missing path becomes "/", so the request target is not empty.
TEST(ParseUrl, NoPortNoQueryAndIpv6) {
  auto u = parseUrl("https://[::1]");
  ASSERT_TRUE(u) << u.error()->text();
  EXPECT_EQ(u->host, "::1");
  EXPECT_EQ(u->port, "");
  EXPECT_EQ(u->path, "/");
  EXPECT_FALSE(u->hasQuery);
  EXPECT_EQ(requestTarget(*u), "/");
}

TEST(ParseUrl, RejectsWithTheParsersText) {
  // An escaped IPv6 literal, as the path escaping makes of a bracketed host.
  auto u = parseUrl("http:/%5B::1%5D:8080/dav/");
  ASSERT_FALSE(u);
  EXPECT_FALSE(u.error()->text().empty());
  auto port = parseUrl("http://%5B::1%5D:18080/dav/");
  ASSERT_FALSE(port);
  EXPECT_NE(port.error()->text().find("Port number"), std::string::npos) << port.error()->text();
}

// A relative path replaces the base's last segment: "../up/./y" drops c.txt, then b, and loses its
// ".", giving /dav/a/up/y. A reference with only a query keeps c.txt, and fragments are dropped.
TEST(ResolveUrl, Table) {
  const std::string base = "http://h/dav/a/b/c.txt";
  struct Case {
    const char* location;
    const char* want;
  } cases[] = {
      {"rel/x", "http://h/dav/a/b/rel/x"},
      {"../up/./y", "http://h/dav/a/up/y"},
      {"/abs", "http://h/abs"},
      {"?only=query", "http://h/dav/a/b/c.txt?only=query"},
      {"//other:81/p", "http://other:81/p"},
      {"https://x.example/q#frag", "https://x.example/q"},
      {"#frag", "http://h/dav/a/b/c.txt"},
  };
  for (const auto& c : cases) {
    auto r = resolveUrl(base, c.location);
    ASSERT_TRUE(r) << c.location << ": " << r.error()->text();
    EXPECT_EQ(*r, c.want) << c.location;
  }
}

TEST(ResolveUrl, KeepsTheBasePathAsIsForFragmentOnly) {
  auto r = resolveUrl("http://h/a/./b", "#x");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "http://h/a/./b");
}

TEST(EscapeQueryComponent, Table) {
  EXPECT_EQ(escapeQueryComponent("aZ09-_.~"), "aZ09-_.~");
  EXPECT_EQ(escapeQueryComponent("a b"), "a+b");
  EXPECT_EQ(escapeQueryComponent("a+b/c?d=e&f"), "a%2Bb%2Fc%3Fd%3De%26f");
  EXPECT_EQ(escapeQueryComponent("\xE6\x9C\xBA"), "%E6%9C%BA");
  // The explicit length matters: built from the bare literal, the string would end at the NUL and
  // be empty.
  EXPECT_EQ(escapeQueryComponent(std::string("\0", 1)), "%00");
}

// The user info ends at the last "@" before the path or query, so "a:b@c@h" leaves h, while a
// later "@" stays.
TEST(ShownUrl, LeavesOutTheUserNameAndPassword) {
  const std::pair<std::string, std::string> cases[] = {
      {"http://u:pw@h:81/dav/", "http://h:81/dav/"},
      {"https://user@h/a@b", "https://h/a@b"},
      {"http://a:b@c@h/x?y=@", "http://h/x?y=@"},
      {"http://h/dav/%40", "http://h/dav/%40"},
      {"http://h?u@v", "http://h?u@v"},
      {"not a url @", "not a url @"},
  };
  for (const auto& [url, shown] : cases) {
    EXPECT_EQ(withoutUserInfo(url), shown) << url;
  }
}

// Whether a URL leads to an origin: told from the text where it is written the plain way,
// otherwise by parsing it, and the same answer either way.
TEST(Origin, WhereAUrlLeads) {
  const Origin share{.scheme = "http", .host = "h", .port = "80"};
  const Origin tls{.scheme = "https", .host = "h", .port = "8443"};
  struct Case {
    std::string url;
    const Origin* origin;
    bool leads;
  } cases[] = {
      {"http://h/dav/", &share, true},       {"http://h:80/dav/", &share, true},
      {"HTTP://H/dav/", &share, true},       {"http://h.evil/dav/", &share, false},
      {"http://h:8080/dav/", &share, false}, {"http://h@evil/dav/", &share, false},
      {"http://h:80@evil/", &share, false},  {"https://h/dav/", &share, false},
      {"https://h:8443/a", &tls, true},      {"https://h/a", &tls, false},
      {"https://h:84431/a", &tls, false},    {"http://h", &share, true},
      {"not a url", &share, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(leadsTo(c.url, *c.origin), c.leads) << c.url;
    EXPECT_EQ(leadsTo(c.url, *c.origin), originOf(c.url) == *c.origin) << c.url;
  }
}

}  // namespace
}  // namespace tj::http
