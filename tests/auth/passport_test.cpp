// The Passport1.4 scheme against a scripted share that also plays the sign-in server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <ostream>

#include "auth/passport_cookies.h"
#include "auth/passport_scheme.h"
#include "auth_text.h"
#include "captured_console.h"
#include "fake_share.h"
#include "http/client.h"
#include "temp_dir.h"
#include "test_bodies.h"
#include "test_choice.h"
#include "tls_front.h"

namespace tj::auth {
namespace {

using test::CapturedConsole;
using test::FakeShare;
using test::RecordedRequest;
using test::ScriptedReply;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

// The blank and the @ here, and the blank, & and = in the password, have to be encoded in the
// sign-in header, so a missing step would show in the expected text.
constexpr const char* kUser = "Jane Doe@example.com";
constexpr const char* kPassword = "pa ss&w=rd";
// The challenge without its scheme name. It must come back unchanged at the end of the sign-in
// request's Authorization value.
constexpr const char* kChallenge = "ct=1700000000,rver=7.0.6,wp=MBI,lc=1033,id=42";
// The complete ticket item with its quotes, which is sent on to the partner exactly as the sign-in
// server wrote it.
constexpr const char* kTicket = "from-PP='t=TICKET&p=PROFILE'";

// A loopback port that nothing listens on.
int closedLoopbackPort() {
  // The server holds the port only while this object lives; the number is read before the return
  // destroys it.
  FakeShare gone([](const RecordedRequest&) { return ScriptedReply::withStatus(200); });
  return gone.port();
}

// One fake server plays the share and its sign-in server; the tests script the
// sign-in and partner answers. (How a DavClient meets a Passport share is in
// tests/webdav/passport_share_test.cpp.)
class PassportTest : public testing::Test {
 protected:
  // The server can call answer() as soon as it exists. The mutex and both replies are declared
  // before share_, so they are built before it and destroyed after it.
  PassportTest() : share_([this](const RecordedRequest& request) { return answer(request); }) {}

  // The path is looked at first: the sign-in request also starts with "Passport1.4 ", but goes to
  // /login2.srf. The ticket prefix then marks the partner request, and everything else gets a
  // plain 200. The lock keeps a reply from being replaced while it is copied out.
  ScriptedReply answer(const RecordedRequest& request) {
    std::lock_guard lock(mutex_);
    if (request.path() == "/login2.srf") return signInReply_;
    if (request.header("Authorization").starts_with("Passport1.4 from-PP=")) return partnerReply_;
    return ScriptedReply::withStatus(200);
  }

  // The scripted reply stays in force for each later sign-in until it is scripted again.
  // scriptPartner() works the same way for the request that carries the ticket.
  void scriptSignIn(ScriptedReply reply) {
    std::lock_guard lock(mutex_);
    signInReply_ = std::move(reply);
  }
  void scriptPartner(ScriptedReply reply) {
    std::lock_guard lock(mutex_);
    partnerReply_ = std::move(reply);
  }

  static ScriptedReply ticketReply(std::string authenticationInfo) {
    ScriptedReply reply = ScriptedReply::withStatus(200, "signed in");
    reply.headers = {{"Authentication-Info", std::move(authenticationInfo)}};
    return reply;
  }

  // The share's answer that asks for a sign-in.
  http::Headers challengeHeaders(std::string location) const {
    http::Headers headers;
    headers.add("WWW-Authenticate", std::string("Passport1.4 ") + kChallenge);
    headers.add("Location", std::move(location));
    return headers;
  }

  // Built in memory and not fetched, so share_ does not record it. The request counts in the tests
  // therefore cover sign-in and partner requests alone.
  http::Reply shareReply(int status, http::Headers headers, std::string url) {
    return http::Reply(status, std::move(headers), std::move(url), http::testing::memoryBody(""));
  }

  std::string url(std::string_view target) const { return share_.baseUrl() + std::string(target); }
  http::Origin shareOrigin() const { return *http::originOf(share_.baseUrl()); }

  // The sign-in the share's reply asks for, with the share's own folder as partner.
  Status signIn(PassportScheme& scheme, const http::Headers& shareHeaders) {
    // The headers were added as "WWW-Authenticate"; the other spelling here relies on header names
    // being looked up without regard to case.
    return scheme.signIn(client_, url("/dav/"), shareHeaders.first("Www-Authenticate"),
                         shareHeaders.first("Location"));
  }

  // Signs a request but does not send it. Signing can change the scheme, since leave to follow a
  // redirect is used up by one signature, so two calls in a row may give different headers. An
  // empty cookie argument means no Cookie header at all.
  http::Request signedRequest(CredentialScheme& scheme, std::string cookie = {}) {
    http::Request request;
    request.method = "GET";
    request.url = url("/dav/file.txt");
    if (!cookie.empty()) request.headers.add("Cookie", std::move(cookie));
    EXPECT_TRUE(scheme.signRequest(client_, request, "dav/file.txt"));
    return request;
  }

  std::mutex mutex_;
  // The ticket follows the comma directly. A blank in between would make the scheme miss it, as
  // the failure table below shows.
  ScriptedReply signInReply_ = ticketReply(std::string("Passport1.4 da-status=success,") + kTicket);
  // The first value contains a second = sign and attributes, the other has neither, so together
  // they show how name and value are cut out.
  ScriptedReply partnerReply_ = [] {
    ScriptedReply reply = ScriptedReply::withStatus(200);
    reply.headers = {{"Set-Cookie", "MSPAuth=abc=def; path=/; HttpOnly"},
                     {"Set-Cookie", "MSPProf=xyz"}};
    return reply;
  }();
  FakeShare share_;
  http::HttpClient client_;
};

TEST_F(PassportTest, FactorySignsInAtTheNamedServerAndTheSchemeCarriesTheCookies) {
  // The escaped blank and the query must survive twice: inside OrgUrl of the sign-in request and
  // as the target of the partner request.
  const std::string partner = url("/dav/my%20folder/?view=1");
  // Only the server is taken from this address. The path, query and fragment give way to
  // /login2.srf, as the recorded target shows.
  auto reply = shareReply(401, challengeHeaders(url("/some/login.srf?wa=wsignin1.0#top")), partner);
  TestChoice choice(share_.baseUrl());
  auto scheme = makePassportFactory(makeAccount(kUser, kPassword))(
      client_, reply, std::string("Passport1.4 ") + kChallenge, "my folder", choice.choice);
  ASSERT_TRUE(scheme) << scheme.error()->text();

  auto requests = share_.requests();
  // A sign-in is two requests in a fixed order: the first trades the password for a ticket, the
  // second trades the ticket for cookies.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/login2.srf");
  EXPECT_EQ(requests[0].header("Authorization"),
            "Passport1.4 sign-in=Jane+Doe%40example.com,pwd=pa+ss%26w%3Drd,OrgVerb=GET,OrgUrl=" +
                partner + "," + kChallenge);
  EXPECT_FALSE(requests[0].hasHeader(http::kNoRedirectHeader));
  EXPECT_EQ(requests[1].method, "GET");
  EXPECT_EQ(requests[1].target, "/dav/my%20folder/?view=1");
  EXPECT_EQ(requests[1].header("Authorization"), std::string("Passport1.4 ") + kTicket);
  // The cookies are what this request is meant to fetch, so it has none to send yet.
  EXPECT_FALSE(requests[1].hasHeader("Cookie"));

  // The request's own cookie stays in front and the sign-in cookies are joined to it with "; ",
  // giving one Cookie header instead of two.
  http::Request request = signedRequest(**scheme, "mine=1");
  EXPECT_EQ(request.headers.first(http::kNoRedirectHeader), "1");
  EXPECT_THAT(request.headers.values("Cookie"),
              ElementsAre("mine=1; MSPAuth=abc=def; MSPProf=xyz"));
  EXPECT_THAT(signedRequest(**scheme).headers.values("Cookie"),
              ElementsAre("MSPAuth=abc=def; MSPProf=xyz"));
}

// One failing sign-in. The name becomes part of the test's name, so it may hold only letters and
// digits. The request count tells how far the sign-in got: 1 when it stopped at the sign-in
// server, 2 when the partner was asked too.
struct SignInFailure {
  const char* name;
  ScriptedReply signIn;
  ScriptedReply partner;
  const char* error;
  size_t requests;
};

// What the sign-in server and the partner answer, and the failure expected.
void PrintTo(const SignInFailure& c, std::ostream* out) {
  *out << "sign-in answers " << c.signIn.status;
  for (const auto& [name, value] : c.signIn.headers) *out << " with " << name << ": " << value;
  *out << ", partner answers " << c.partner.status << " -> " << c.error << " after " << c.requests
       << (c.requests == 1 ? " request" : " requests");
}

class PassportSignInFailureTest : public PassportTest,
                                  public testing::WithParamInterface<SignInFailure> {};

TEST_P(PassportSignInFailureTest, FailsTheSignInAndKeepsTheCookies) {
  PassportScheme scheme(makeAccount(kUser, kPassword), shareOrigin());
  auto first = shareReply(401, challengeHeaders(url("/login")), url("/dav/"));
  // A sign-in with the default replies has to succeed first; otherwise there would be no cookies
  // for the failure to keep.
  ASSERT_TRUE(signIn(scheme, first.headers()));
  // Drops the two requests of the good sign-in, so that the count below is that of the failing
  // one.
  share_.clearRequests();

  scriptSignIn(GetParam().signIn);
  scriptPartner(GetParam().partner);
  Status result = signIn(scheme, first.headers());
  ASSERT_FALSE(result);
  EXPECT_EQ(shown(result.error()), GetParam().error);
  EXPECT_THAT(result.error()->text(), Not(HasSubstr(kPassword)));
  EXPECT_EQ(share_.requests().size(), GetParam().requests);
  // New cookies are taken over only when the whole sign-in succeeds, so the pair from the first
  // one must still be there.
  EXPECT_THAT(scheme.cookies(),
              ElementsAre(Cookie{"MSPAuth", "abc=def"}, Cookie{"MSPProf", "xyz"}));
}

// Leaves out the "Passport1.4 " in front of the items. The partner rows still reach their second
// request with it, so the ticket is found without that word.
ScriptedReply withInfo(std::string info) {
  ScriptedReply reply = ScriptedReply::withStatus(200);
  reply.headers = {{"Authentication-Info", std::move(info)}};
  return reply;
}

// The ticket item must be spelled "from-PP" and start right at an item's beginning. In
// "da-status=success, from-PP='t=x'" a blank comes first, so no ticket is found and the failure is
// a 401, although the server answered 200. Real error statuses, such as the partner's 500, are
// reported as they are. An empty partner reply marks rows that end before the partner is asked.
INSTANTIATE_TEST_SUITE_P(
    Table, PassportSignInFailureTest,
    testing::Values(
        SignInFailure{"SignInForbidden", ScriptedReply::withStatus(403), {}, "Authorize /: 403", 1},
        SignInFailure{"TicketBehindABlank",
                      withInfo("da-status=success, from-PP='t=x'"),
                      {},
                      "Authorize /: 401",
                      1},
        SignInFailure{"TicketInAnotherCase", withInfo("FROM-PP='t=x'"), {}, "Authorize /: 401", 1},
        SignInFailure{
            "NoAuthenticationInfo", ScriptedReply::withStatus(200), {}, "Authorize /: 401", 1},
        SignInFailure{"PartnerError", withInfo("from-PP='t=x'"), ScriptedReply::withStatus(500),
                      "Authorize /: 500", 2},
        SignInFailure{"PartnerRejects", withInfo("from-PP='t=x'"), ScriptedReply::withStatus(401),
                      "Authorize /: 401", 2}),
    [](const auto& test) { return std::string(test.param.name); });

// A redirect from the partner counts as success and its own Set-Cookie is used; the target is not
// needed for the cookies.
TEST_F(PassportTest, PartnerRedirectIsAcceptedAndNoSetCookieGivesNoCookieText) {
  ScriptedReply redirect = ScriptedReply::withStatus(302);
  redirect.headers = {{"Set-Cookie", "S=1"}};
  scriptPartner(redirect);
  PassportScheme scheme(makeAccount(kUser, kPassword), shareOrigin());
  auto reply = shareReply(302, challengeHeaders(url("/login")), url("/dav/"));
  ASSERT_TRUE(signIn(scheme, reply.headers()));
  EXPECT_THAT(scheme.cookies(), ElementsAre(Cookie{"S", "1"}));

  // The second sign-in brings no cookies, and that empty result replaces S=1 instead of being
  // merged with it. Signing then adds no Cookie header, not an empty one.
  scriptPartner(ScriptedReply::withStatus(200));
  ASSERT_TRUE(signIn(scheme, reply.headers()));
  EXPECT_TRUE(scheme.cookies().empty());
  EXPECT_FALSE(signedRequest(scheme).headers.has("Cookie"));
}

// Two ways to have no server: the reply names none, or it names one that cannot be reached. The
// second error must say which host and port failed without giving away the password.
TEST_F(PassportTest, SignInFailsWithoutAUsableSignInServer) {
  PassportScheme scheme(makeAccount(kUser, kPassword), shareOrigin());
  http::Headers noLocation;
  noLocation.add("WWW-Authenticate", "Passport1.4 ct=1");
  EXPECT_FALSE(signIn(scheme, noLocation));

  const int closedPort = closedLoopbackPort();
  // https is needed here: over plain http the attempt would be refused by the origin rule before
  // any connection is made.
  auto refused = signIn(
      scheme, challengeHeaders("https://127.0.0.1:" + std::to_string(closedPort) + "/login"));
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error()->text(), HasSubstr("127.0.0.1:" + std::to_string(closedPort)));
  EXPECT_THAT(refused.error()->text(), HasSubstr("connection refused"));
  EXPECT_THAT(refused.error()->text(), Not(HasSubstr(kPassword)));
  // Neither attempt fell back to signing in at the share.
  EXPECT_TRUE(share_.requests().empty());
}

// Where the password may go: over plain http to the share's own origin (scheme, host and port)
// alone, to any other sign-in server over https only. The rule looks at the share, whatever
// URL the asking reply came from.
TEST_F(PassportTest, PlainHttpSignInOnlyAtTheSharesOwnOrigin) {
  // Same host as the share but another port, so it is a different origin. Nothing listens there,
  // so a permitted attempt fails to connect.
  const std::string elsewhere = "127.0.0.1:" + std::to_string(closedLoopbackPort());
  // In the third row the asking reply and the sign-in server have the same origin, yet the
  // password is held back, because the share's origin is the one compared.
  struct Case {
    std::string name;
    std::string location;
    std::string partner;        // the URL of the reply that asked for the sign-in
    std::string refusedServer;  // "" when the sign-in goes out
  } cases[] = {
      {"the share itself", url("/login"), url("/dav/"), ""},
      {"another port of the share's host", "http://" + elsewhere + "/login", url("/dav/"),
       "http://" + elsewhere},
      {"another host, named by a reply from that host", "http://127.0.0.2:8080/login",
       "http://127.0.0.2:8080/dav/", "http://127.0.0.2:8080"},
      {"another host", "http://signin.test/login", url("/dav/"), "http://signin.test"},
      {"another port over https", "https://" + elsewhere + "/login", url("/dav/"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    share_.clearRequests();
    PassportScheme scheme(makeAccount(kUser, kPassword), shareOrigin());
    // Calls the scheme directly because the fixture's signIn() fixes the partner to /dav/, and
    // here the partner has to vary.
    Status result =
        scheme.signIn(client_, c.partner, std::string("Passport1.4 ") + kChallenge, c.location);
    if (c.refusedServer.empty()) {
      // The https row passes the rule and then fails to connect, so an error is acceptable as long
      // as it is not the refusal.
      if (!result) {
        EXPECT_THAT(result.error()->text(), Not(HasSubstr("not reached over https")));
      }
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error()->text(), "Passport1.4 sign-in server " + c.refusedServer +
                                            " is not reached over https; the password is not "
                                            "sent to it");
    }
    // The share sees the sign-in and the partner request in its own row. In the others the sign-in
    // is refused or fails, so the partner is not asked either.
    EXPECT_EQ(share_.requests().size(), c.name == "the share itself" ? 2u : 0u);
  }
}

TEST_F(PassportTest, RedirectWithoutChallengeLetsOnlyTheNextSendFollowIt) {
  PassportScheme scheme(makeAccount(kUser, kPassword), shareOrigin());
  http::Headers moved;
  moved.add("Location", url("/elsewhere/"));
  auto reply = shareReply(302, moved, url("/dav/"));
  // The reply has a Location but no challenge, so there is nowhere to sign in. The scheme asks to
  // send again and lifts the redirect marker for that one send.
  Verdict verdict = scheme.checkReply(client_, reply, "/dav/");
  EXPECT_TRUE(verdict.sendsAgain());
  EXPECT_FALSE(verdict.error());

  // These two lines depend on their order: the first signature uses up the permission and omits
  // the marker, the second sets it again.
  EXPECT_FALSE(signedRequest(scheme).headers.has(http::kNoRedirectHeader));
  EXPECT_EQ(signedRequest(scheme).headers.first(http::kNoRedirectHeader), "1");

  // A second one in the same request is the answer; a copy for the next request may repeat.
  Verdict second = scheme.checkReply(client_, reply, "/dav/");
  EXPECT_FALSE(second.sendsAgain());
  EXPECT_FALSE(second.error());
  // The limit of one followed redirect belongs to a request, so the copy starts afresh even though
  // the original has used its own.
  EXPECT_TRUE(scheme.cloneScheme()->checkReply(client_, reply, "/dav/").sendsAgain());
  EXPECT_TRUE(share_.requests().empty());
}

TEST_F(PassportTest, RedirectWithChallengeSignsInAgainForThatUrl) {
  PassportScheme scheme(makeAccount(kUser, kPassword), shareOrigin());
  // The reply's URL differs from the path passed to checkReply(). The checks below show that
  // OrgUrl and the partner request use the URL, query included.
  auto reply = shareReply(307, challengeHeaders(url("/login?again=1")), url("/dav/sub/?x=1"));
  Verdict verdict = scheme.checkReply(client_, reply, "sub");
  EXPECT_TRUE(verdict.sendsAgain());
  EXPECT_FALSE(verdict.error());

  auto requests = share_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_THAT(requests[0].header("Authorization"),
              HasSubstr(",OrgUrl=" + url("/dav/sub/?x=1") + ","));
  EXPECT_EQ(requests[1].target, "/dav/sub/?x=1");
  http::Request next = signedRequest(scheme);
  // Signing in again does not lift the redirect marker, unlike a redirect without a challenge: the
  // request is repeated with the new cookies and still stops at redirects.
  EXPECT_EQ(next.headers.first(http::kNoRedirectHeader), "1");
  EXPECT_EQ(next.headers.first("Cookie"), "MSPAuth=abc=def; MSPProf=xyz");

  // The same reply now leads to a failed sign-in, and its error becomes the verdict. It shows "/",
  // the sign-in's own error path, and not "sub".
  scriptSignIn(ScriptedReply::withStatus(403));
  Verdict failed = scheme.checkReply(client_, reply, "sub");
  ASSERT_TRUE(failed.error());
  EXPECT_EQ(shown(failed.error()), "Authorize /: 403");
}

TEST_F(PassportTest, OtherStatusesAreFinalAndA401Fails) {
  PassportScheme scheme(makeAccount(kUser, kPassword), shareOrigin());
  // Each reply carries a challenge and a Location, yet none starts a sign-in. 303 is among them,
  // so this scheme does not treat it like 301, 302 or 307.
  for (int status : {200, 207, 303, 404}) {
    http::Headers headers = challengeHeaders(url("/login"));
    auto reply = shareReply(status, headers, url("/dav/"));
    Verdict verdict = scheme.checkReply(client_, reply, "/dav/");
    EXPECT_FALSE(verdict.sendsAgain()) << status;
    EXPECT_FALSE(verdict.error()) << status;
  }
  // A 401 at this point means the sign-in did not help, so it fails with the request's path
  // instead of signing in once more.
  auto denied = shareReply(401, challengeHeaders(url("/login")), url("/dav/"));
  Verdict verdict = scheme.checkReply(client_, denied, "/dav/");
  ASSERT_TRUE(verdict.error());
  EXPECT_EQ(shown(verdict.error()), "Authorize /dav/: 401");
  EXPECT_TRUE(share_.requests().empty());
}

// A share that keeps redirecting to sign-in would otherwise hold a request in an endless loop.
// Every round costs two requests, so five rounds leave ten in the record.
TEST_F(PassportTest, OneRequestRunsAtMostFiveSignIns) {
  PassportScheme scheme(makeAccount(kUser, kPassword), shareOrigin());
  auto reply = shareReply(302, challengeHeaders(url("/login")), url("/dav/"));
  for (int i = 0; i < kMaxSignInsPerRequest; ++i) {
    Verdict verdict = scheme.checkReply(client_, reply, "/dav/loop/");
    EXPECT_TRUE(verdict.sendsAgain());
    EXPECT_FALSE(verdict.error()) << i;
  }
  EXPECT_EQ(share_.requests().size(), 2u * kMaxSignInsPerRequest);

  // The limit is checked before anything is sent: the count stays at ten. The error says 401
  // although the reply was a 302.
  Verdict sixth = scheme.checkReply(client_, reply, "/dav/loop/");
  ASSERT_TRUE(sixth.error());
  EXPECT_EQ(shown(sixth.error()), "Authorize /dav/loop/: 401");
  EXPECT_EQ(share_.requests().size(), 2u * kMaxSignInsPerRequest);

  // The next request's copy has its own five, and the cookies of the last sign-in.
  SchemePtr copy = scheme.cloneScheme();
  EXPECT_EQ(signedRequest(*copy).headers.first("Cookie"), "MSPAuth=abc=def; MSPProf=xyz");
  EXPECT_FALSE(copy->checkReply(client_, reply, "/dav/loop/").error());
}

TEST_F(PassportTest, CopiesKeepTheCookiesAndInhibitRedirectsAgain) {
  PassportScheme scheme(makeAccount(kUser, kPassword), shareOrigin());
  auto challenge = shareReply(401, challengeHeaders(url("/login")), url("/dav/"));
  ASSERT_TRUE(signIn(scheme, challenge.headers()));
  http::Headers moved;
  moved.add("Location", url("/x"));
  auto redirect = shareReply(301, moved, url("/dav/"));
  // Leaves the scheme with permission to follow one redirect, the state that the copy below must
  // not take over.
  ASSERT_TRUE(scheme.checkReply(client_, redirect, "/").sendsAgain());

  // The copy takes the cookies but sets the redirect marker, although the original's next
  // signature would omit it.
  SchemePtr copy = scheme.cloneScheme();
  http::Request request = signedRequest(*copy);
  EXPECT_EQ(request.headers.first(http::kNoRedirectHeader), "1");
  EXPECT_EQ(request.headers.first("Cookie"), "MSPAuth=abc=def; MSPProf=xyz");
  copy->closeScheme();
}

// The sign-in and partner requests go through the client's redirect rule: neither the password
// nor the ticket follows a step from https to plain http, on the same host and port either.
TEST(PassportOverHttps, SignInAndPartnerCredentialsStayOnHttps) {
  // The front needs the share's port, and the share's redirects need the front's port, so this one
  // is filled in later and read at request time. It has to be set before the first request. Being
  // atomic, it can be read by a server that answers on another thread.
  std::atomic<int> frontPort = 0;
  FakeShare share([&](const RecordedRequest& r) {
    // Both https addresses redirect to the same host and port over plain http, so the scheme is
    // the only thing that changes. The /plain prefix tells the followed request from the first
    // one.
    if (r.path() == "/login2.srf" || r.path() == "/dav/") {
      ScriptedReply reply = ScriptedReply::withStatus(307);
      reply.headers = {
          {"Location", "http://127.0.0.1:" + std::to_string(frontPort) + "/plain" + r.path()}};
      return reply;
    }
    ScriptedReply reply = ScriptedReply::withStatus(200);
    // Answered with a ticket although the request has lost its password, so that the sign-in goes
    // on and the partner step can be checked as well.
    if (r.path() == "/plain/login2.srf") reply.headers = {{"Authentication-Info", kTicket}};
    if (r.path() == "/plain/dav/") reply.headers = {{"Set-Cookie", "S=1"}};
    return reply;
  });
  test::TempDir certs;
  const test::TlsFiles tls = test::makeSelfSignedCertificate(certs.path());
  test::TlsFront front(share.port(), tls);
  frontPort = front.port();
  // The front's certificate is self-signed, so the client has to be given it as its authority or
  // the https connections would fail.
  http::HttpClient client({.caFile = tls.certificate.string()});

  PassportScheme scheme(makeAccount(kUser, kPassword), *http::originOf(front.httpsUrl()));
  ASSERT_TRUE(scheme.signIn(client, front.httpsUrl() + "/dav/",
                            std::string("Passport1.4 ") + kChallenge, front.httpsUrl() + "/login"));
  EXPECT_THAT(scheme.cookies(), ElementsAre(Cookie{"S", "1"}));
  auto requests = share.requests();
  std::vector<std::string> paths;
  for (const auto& r : requests) paths.push_back(r.path());
  // Each step appears twice, first over https and then after its redirect. By position, requests 0
  // and 2 carry the password and the ticket, while 1 and 3 must carry no Authorization.
  EXPECT_THAT(paths, ElementsAre("/login2.srf", "/plain/login2.srf", "/dav/", "/plain/dav/"));
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_THAT(requests[0].header("Authorization"), HasSubstr("pwd="));
  EXPECT_FALSE(requests[1].hasHeader("Authorization"));
  EXPECT_EQ(requests[2].header("Authorization"), std::string("Passport1.4 ") + kTicket);
  EXPECT_FALSE(requests[3].hasHeader("Authorization"));
  // Shows that TLS was in use; without it the test would say nothing about leaving https.
  EXPECT_GT(front.tlsConnections(), 0);
}

// The part before the first ; is split at its first =, so "a=b=c" gives a and "b=c". An empty
// value is kept. "noequals; Path=/" is skipped, because the = in its attribute does not count.
TEST(PassportCookieTest, SetCookieValuesGiveNameAndWholeValue) {
  EXPECT_THAT(cookiesFromSetCookie({"a=b=c; Path=/; Secure", "empty=", "noequals; Path=/", "d=e"}),
              ElementsAre(Cookie{"a", "b=c"}, Cookie{"empty", ""}, Cookie{"d", "e"}));
}

// Each value that needs bytes dropped is warned about once, under whatever name it comes again.
TEST(PassportCookieTest, PairsAreMadeSafeForTheHeaderWithOneWarningPerValue) {
  CapturedConsole console;
  // Remembers the values already warned about, so the same object has to be passed to each call in
  // the test.
  CookieWarnings warnings;
  // Each warning ends its own line, so counting newlines counts warnings.
  auto lines = [&] {
    std::string text = console.text();
    return std::count(text.begin(), text.end(), '\n');
  };
  EXPECT_EQ(cookiePair({"plain", "v1"}, warnings), "plain=v1");
  // A blank or a comma is allowed in a value but puts it in quotes; nothing is dropped, so there
  // is no warning.
  EXPECT_EQ(cookiePair({"spaced", "a b"}, warnings), "spaced=\"a b\"");
  EXPECT_EQ(cookiePair({"listed", "a,b"}, warnings), "listed=\"a,b\"");
  EXPECT_EQ(console.text(), "");

  // In the name, CR and LF each become a dash. In the value the newline, quote, semicolon,
  // backslash and 0x80 are dropped, which leaves "abcde f", quoted for its blank. The warning
  // names only the first dropped byte, 0x0A. The blank after \x80 also ends the escape, which
  // would otherwise take the f as another digit.
  EXPECT_EQ(cookiePair({"x\r\ny", "a\nb\"c;d\\e\x80 f"}, warnings), "x--y=\"abcde f\"");
  EXPECT_THAT(console.text(), HasSubstr("Warning: invalid byte 0x0A in a cookie value"));
  EXPECT_THAT(console.text(), Not(HasSubstr("0x80")));
  EXPECT_EQ(lines(), 1);

  // The cookie has a new name but the same value, so the bytes are dropped again without a second
  // warning.
  EXPECT_EQ(cookiePair({"again", "a\nb\"c;d\\e\x80 f"}, warnings), "again=\"abcde f\"");
  EXPECT_EQ(lines(), 1);
  // A new value gets a warning of its own. What is left has no blank or comma, so it stands
  // without quotes.
  EXPECT_EQ(cookiePair({"other", "\x01z"}, warnings), "other=z");
  EXPECT_THAT(console.text(), HasSubstr("Warning: invalid byte 0x01 in a cookie value"));
  EXPECT_EQ(lines(), 2);
}

}  // namespace
}  // namespace tj::auth
