/*
 * Checks how a share's authentication scheme is chosen, tried and replaced, with replies built in
 * memory so that no server runs. Scripted schemes sign with a tag, and the tests read that tag
 * back from the Authorization header to learn which scheme signed. The negotiator turns a reply's
 * challenge lines into one scheme or a trial of several; the trial drops rejected candidates and
 * installs the accepted one. A request scheme wraps a copy of the current scheme and runs a new
 * choice when its scheme asks for one. The state they share is the negotiator's current scheme, so
 * many checks compare that pointer before and after a reply.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "auth/auth_negotiator.h"
#include "auth/basic_scheme.h"
#include "auth/plain_schemes.h"
#include "auth/scheme_trial.h"
#include "auth_text.h"
#include "test_bodies.h"

namespace tj::auth {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

// The origin of the share the replies below come from.
const http::Origin kShare{.scheme = "http", .host = "h", .port = "80"};

// Each challenge becomes a WWW-Authenticate value of its own, in the given order. The default URL
// has no port, which for http means 80, so such a reply counts as coming from kShare; a test that
// wants a foreign reply passes its own URL.
http::Reply reply(int status, std::vector<std::string> challenges = {},
                  std::string url = "http://h/dav/") {
  http::Headers headers;
  for (auto& line : challenges) headers.add("WWW-Authenticate", std::move(line));
  return http::Reply(status, std::move(headers), std::move(url), http::testing::memoryBody(""));
}

// A scheme that signs with its tag and answers with scripted verdicts.
struct ScriptedScheme : CredentialScheme {
  explicit ScriptedScheme(std::string signedWith) : tag(std::move(signedWith)) {}
  Status signRequest(http::HttpClient&, http::Request& request, std::string_view) override {
    request.headers.set("Authorization", tag);
    return {};
  }
  // The status alone scripts the verdict: 401 rejects with the given path in the error, 100 asks
  // to send again, and any other status accepts.
  Verdict checkReply(http::HttpClient&, http::Reply& r, std::string_view path) override {
    if (r.status() == 401)
      return Verdict::failWith(authError(AuthFailure::Rejected, std::string(path), 401));
    if (r.status() == 100) return Verdict::sendAgain();
    return Verdict::accept();
  }
  // A copy is marked by an apostrophe, so a request signed "b'" came from a copy of "b" and one
  // signed "b" from the original. The copy starts with its own close count of zero.
  SchemePtr cloneScheme() override {
    auto copy = std::make_shared<ScriptedScheme>(tag + "'");
    return copy;
  }
  // A count rather than a flag, so that closing a scheme twice would show.
  void closeScheme() override { ++closed; }
  std::string tag;
  int closed = 0;
};

// Signs a fresh request, so nothing from an earlier signature can be read back. A failed signature
// marks the test as failed but does not stop it.
std::string signedBy(CredentialScheme& scheme, http::HttpClient& client) {
  http::Request request;
  EXPECT_TRUE(scheme.signRequest(client, request, "/p/"));
  return request.headers.first("Authorization");
}

// The factories capture this fixture, so each negotiator built from scriptedTable() writes to the
// same calls and passportTries. They touch those members only when a challenge reaches them, not
// while the table is being built.
class Negotiation : public ::testing::Test {
 protected:
  // A table whose factories record which challenge line they were given.
  SchemeTable scriptedTable() {
    SchemeTable table;
    // The order here is what the tests see as candidate order: basic comes before digest wherever
    // both match.
    for (const char* name : {"basic", "digest", "passport1.4"}) {
      table.emplace_back(name,
                         [this, name](http::HttpClient&, const http::Reply&, std::string_view line,
                                      std::string_view, SchemeChoice&) -> Result<SchemePtr> {
                           // Recorded before the scripted failure below, so a failed attempt
                           // appears in calls as well.
                           calls.emplace_back(name, line);
                           // The counter moves only for passport1.4 and only while the flag is
                           // set, because the conditions short-circuit. The first such call makes
                           // it 1 and fails; later ones succeed until a test sets it back to zero.
                           if (std::string_view(name) == "passport1.4" &&
                               passportFailsOnFirstLine && ++passportTries == 1) {
                             return fail("sign-in failed");
                           }
                           // The tag is the table name, which lets the signature tell which entry
                           // made the scheme.
                           return std::make_shared<ScriptedScheme>(name);
                         });
    }
    return table;
  }

  http::HttpClient client;
  std::vector<std::pair<std::string, std::string>> calls;
  int passportTries = 0;
  bool passportFailsOnFirstLine = false;
  AuthNegotiator negotiator{scriptedTable()};
};

// A table name is searched for anywhere in a challenge line, ignoring case, and each entry takes
// the first line that contains it. A Basic line whose realm says "digest area" therefore yields a
// digest candidate too, and of two digest lines the second is not used while the first one works.
// Candidates follow the table, not the order of the headers.
TEST_F(Negotiation, ChallengesMatchBySubstringInTableOrder) {
  struct Case {
    std::string name;
    std::vector<std::string> lines;
    // The expected factory calls, as scheme name and the whole challenge line it received, even
    // when that line holds two challenges.
    std::vector<std::pair<std::string, std::string>> calls;
  } cases[] = {
      {"capitals", {"BASIC realm=\"x\""}, {{"basic", "BASIC realm=\"x\""}}},
      {"realm naming digest",
       {"Basic realm=\"digest area\""},
       {{"basic", "Basic realm=\"digest area\""}, {"digest", "Basic realm=\"digest area\""}}},
      {"two challenges in one line",
       {"Basic realm=\"a\", Digest realm=\"b\", nonce=\"n\""},
       {{"basic", "Basic realm=\"a\", Digest realm=\"b\", nonce=\"n\""},
        {"digest", "Basic realm=\"a\", Digest realm=\"b\", nonce=\"n\""}}},
      {"digest listed first",
       {"Digest realm=\"b\"", "Basic realm=\"a\""},
       {{"basic", "Basic realm=\"a\""}, {"digest", "Digest realm=\"b\""}}},
      {"two digest lines",
       {"Digest nonce=\"1\"", "Digest nonce=\"2\""},
       {{"digest", "Digest nonce=\"1\""}}},
      {"passport", {"Passport1.4 da-status=x"}, {{"passport1.4", "Passport1.4 da-status=x"}}},
  };
  for (auto& c : cases) {
    // The record belongs to the fixture and would carry over from the previous case; the
    // negotiator is new for each case so that no earlier choice is still current.
    calls.clear();
    AuthNegotiator fresh(scriptedTable());
    http::Reply r = reply(401, c.lines);
    Result<SchemePtr> chosen = fresh.chooseScheme(client, r, "/p/");
    ASSERT_TRUE(chosen) << c.name;
    EXPECT_EQ(calls, c.calls) << c.name;
    // Compares pointers: the scheme handed back is the very object that was installed.
    EXPECT_EQ(fresh.currentScheme(), *chosen) << c.name;
    auto* trial = dynamic_cast<SchemeTrial*>(chosen->get());
    // Several matches are wrapped in a trial, while a single match is returned bare. "digest
    // listed first" gives two factory calls, so the trial holds two candidates and signs with
    // "basic", the first in table order.
    if (c.calls.size() > 1) {
      ASSERT_NE(trial, nullptr) << c.name;
      EXPECT_EQ(trial->candidateCount(), c.calls.size()) << c.name;
      EXPECT_EQ(signedBy(*trial, client), "basic") << c.name;
    } else {
      EXPECT_EQ(trial, nullptr) << c.name;
      EXPECT_EQ(signedBy(**chosen, client), c.calls[0].first) << c.name;
    }
  }
}

// A factory error is not the end of the choice while another line names the same scheme. The first
// half has such a second line and succeeds; the second half has none, so the choice ends with
// NoAuthenticator.
TEST_F(Negotiation, FailedFactoryPassesToTheNextLineNamingItsScheme) {
  passportFailsOnFirstLine = true;
  http::Reply r = reply(401, {"Passport1.4 first", "passport1.4 second"});
  Result<SchemePtr> chosen = negotiator.chooseScheme(client, r, "/p/");
  ASSERT_TRUE(chosen);
  EXPECT_THAT(calls, ElementsAre(Pair("passport1.4", "Passport1.4 first"),
                                 Pair("passport1.4", "passport1.4 second")));

  calls.clear();
  // Without this reset the counter would go from 2 to 3, the factory would succeed and the choice
  // below would not fail.
  passportTries = 0;
  http::Reply onlyOne = reply(401, {"Passport1.4 first"});
  Result<SchemePtr> none = negotiator.chooseScheme(client, onlyOne, "/p/");
  ASSERT_FALSE(none);
  EXPECT_EQ(shown(none.error()),
            "NoAuthenticator /p/: 401");  // the factory's error is not shown
}

TEST_F(Negotiation, NoChallengeGivesOpenUnknownOrEmptyChallengeGivesNoAuthenticator) {
  // Held so that the checks below can tell by pointer that a failed choice leaves the current
  // scheme in place. Before any choice that is the initial scheme.
  SchemePtr before = negotiator.currentScheme();
  EXPECT_NE(dynamic_cast<InitialScheme*>(before.get()), nullptr);

  // The second list is one header with an empty value, which is not the same as no header at all:
  // it fails the choice, whereas the reply without challenges further down gets an open scheme.
  for (auto lines : {std::vector<std::string>{"Negotiate", "NTLM"}, std::vector<std::string>{""}}) {
    http::Reply r = reply(401, lines);
    Result<SchemePtr> chosen = negotiator.chooseScheme(client, r, "/a/b/");
    ASSERT_FALSE(chosen);
    EXPECT_EQ(shown(chosen.error()), "NoAuthenticator /a/b/: 401");
    EXPECT_EQ(negotiator.currentScheme(), before);  // unchanged
  }

  http::Reply redirect = reply(302);
  Result<SchemePtr> open = negotiator.chooseScheme(client, redirect, "/");
  ASSERT_TRUE(open);
  EXPECT_NE(dynamic_cast<OpenScheme*>(open->get()), nullptr);
  EXPECT_EQ(negotiator.currentScheme(), *open);
  // Neither the unknown names nor the empty line reached a factory, and the open scheme is made
  // without one.
  EXPECT_TRUE(calls.empty());
}

TEST(PlainSchemes, InitialMarksAndAlwaysAsksForAChoiceOpenOnlyOnAChallenge) {
  http::HttpClient client;
  InitialScheme initial;
  http::Request request;
  // A value that is already there shows that signing replaces the marker: exactly one "1" must
  // remain, not "0" and "1" side by side.
  request.headers.add(http::kNoRedirectHeader, "0");
  ASSERT_TRUE(initial.signRequest(client, request, "/"));
  EXPECT_EQ(request.headers.values(http::kNoRedirectHeader), std::vector<std::string>{"1"});
  EXPECT_FALSE(request.headers.has("Authorization"));
  // The initial scheme asks for a choice whatever the status, a 200 included, since it has no
  // credentials to judge.
  for (int status : {200, 302, 401, 500}) {
    http::Reply r = reply(status);
    Verdict v = initial.checkReply(client, r, "/");
    EXPECT_TRUE(v.choosesAnotherScheme()) << status;
  }

  OpenScheme open;
  http::Request plain;
  ASSERT_TRUE(open.signRequest(client, plain, "/"));
  EXPECT_TRUE(plain.headers.empty());
  // The open scheme goes by the challenge and not by the status. A 401 without a challenge changes
  // nothing, while a 200 with an unknown challenge asks for a choice.
  struct Case {
    int status;
    std::vector<std::string> lines;
    bool changes;
  } cases[] = {
      {200, {}, false},       {401, {}, false},
      {200, {""}, false},     {200, {"", "Basic"}, false},  // only the first value counts
      {401, {"Basic"}, true}, {200, {"Unknown x"}, true},
  };
  for (const auto& c : cases) {
    http::Reply r = reply(c.status, c.lines);
    Verdict v = open.checkReply(client, r, "/");
    EXPECT_EQ(v.choosesAnotherScheme(), c.changes) << c.status;
    EXPECT_FALSE(v.sendsAgain());
  }
}

TEST(BasicSchemeTest, SignsWithTheUtf8PairAndRejectsOn401) {
  EXPECT_EQ(basicAuthorization("Aladdin", "open sesame"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  // The two escaped bytes are the pound sign in UTF-8; they are encoded as they stand, without
  // conversion to another character set.
  EXPECT_EQ(basicAuthorization("test", "123\xC2\xA3"), "Basic dGVzdDoxMjPCow==");
  // The colon in the user name is kept and the empty password adds nothing after the separator, so
  // the encoded text is "a:b:".
  EXPECT_EQ(basicAuthorization("a:b", ""), "Basic YTpiOg==");  // no check of the content

  http::HttpClient client;
  auto basic = std::make_shared<BasicScheme>(makeAccount("user", "s3cret-pw"));
  http::Request request;
  // An older credential must be replaced, because the check below expects a single Authorization
  // value.
  request.headers.add("Authorization", "Bearer old");
  ASSERT_TRUE(basic->signRequest(client, request, "/"));
  EXPECT_EQ(request.headers.values("Authorization"),
            std::vector<std::string>{"Basic dXNlcjpzM2NyZXQtcHc="});  // user:s3cret-pw

  http::Reply rejected = reply(401, {"Basic realm=\"x\""});
  Verdict v = basic->checkReply(client, rejected, "/a/b/");
  EXPECT_EQ(shown(v.error()), "Authorize /a/b/: 401");
  // The error text may end up in front of a user, so no part of the password may appear in it.
  EXPECT_EQ(errorText(v.error()).find("s3cret"), std::string::npos);
  // Of these statuses none counts as a rejection, 403 included; for this scheme only a 401 speaks
  // about the credentials.
  for (int status : {200, 207, 403, 404, 500}) {
    http::Reply r = reply(status);
    Verdict ok = basic->checkReply(client, r, "/");
    EXPECT_FALSE(ok.error()) << status;
    EXPECT_FALSE(ok.sendsAgain()) << status;
  }
  // Unlike the scripted scheme, cloning gives back the same object, so requests share it.
  EXPECT_EQ(basic->cloneScheme(), basic);
}

class TrialTest : public ::testing::Test {
 protected:
  // Installs the trial as the current scheme, and its callback later puts the accepted candidate
  // in that place. The deque holds the same objects as the fixture, so a test can read a->closed
  // after the trial has dropped a.
  std::shared_ptr<SchemeTrial> makeTrial(std::initializer_list<std::shared_ptr<ScriptedScheme>> s) {
    std::deque<SchemePtr> candidates(s.begin(), s.end());
    auto trial = std::make_shared<SchemeTrial>(
        std::move(candidates), [this](SchemePtr scheme) { negotiator.setCurrentScheme(scheme); });
    negotiator.setCurrentScheme(trial);
    return trial;
  }

  http::HttpClient client;
  // The table is empty because these tests do not choose from challenges; they use the negotiator
  // for its current scheme and for beginRequest().
  AuthNegotiator negotiator{SchemeTable{}};
  std::shared_ptr<ScriptedScheme> a = std::make_shared<ScriptedScheme>("a");
  std::shared_ptr<ScriptedScheme> b = std::make_shared<ScriptedScheme>("b");
  std::shared_ptr<ScriptedScheme> c = std::make_shared<ScriptedScheme>("c");
};

// Follows one trial through all three verdicts: 401 drops a and moves on to b, 100 stays with b,
// and 200 installs b and ends the trial. The rejection is turned into a request to send again, so
// the caller sees no error while candidates remain.
TEST_F(TrialTest, RejectedCandidateMakesWayAndTheAcceptedOneBecomesCurrent) {
  auto trial = makeTrial({a, b, c});
  EXPECT_EQ(signedBy(*trial, client), "a");

  http::Reply rejected = reply(401);
  Verdict v = trial->checkReply(client, rejected, "/p/");
  EXPECT_TRUE(v.sendsAgain());
  EXPECT_FALSE(v.error());
  EXPECT_EQ(a->closed, 1);
  EXPECT_EQ(signedBy(*trial, client), "b");

  http::Reply again = reply(100);  // the candidate asks to send again: same candidate
  v = trial->checkReply(client, again, "/p/");
  EXPECT_TRUE(v.sendsAgain());
  EXPECT_EQ(signedBy(*trial, client), "b");

  http::Reply accepted = reply(200);
  v = trial->checkReply(client, accepted, "/p/");
  EXPECT_FALSE(v.sendsAgain());
  EXPECT_FALSE(v.error());
  EXPECT_EQ(negotiator.currentScheme(), b);
  // The winner lives on as the current scheme, so ending the trial must not close it.
  EXPECT_EQ(b->closed, 0);
  EXPECT_EQ(c->closed, 1);  // closed with the trial, never tried
}

TEST_F(TrialTest, ExhaustedTrialKeepsItsLastCandidateForLaterRequests) {
  auto trial = makeTrial({a, b});
  http::Reply first = reply(401);
  // This rejection drops a and leaves b as the last candidate.
  ASSERT_TRUE(trial->checkReply(client, first, "/a/b/").sendsAgain());
  http::Reply second = reply(401);
  Verdict v = trial->checkReply(client, second, "/a/b/");
  EXPECT_EQ(shown(v.error()), "NoAuthenticator /a/b/: 401");
  // The last candidate is kept although it was rejected; an empty trial would have nothing to sign
  // the next request with.
  EXPECT_EQ(trial->candidateCount(), 1u);
  EXPECT_EQ(negotiator.currentScheme(), trial);

  // The next request runs a trial of a copy of that candidate alone: signed by the copy,
  // and failed by its first rejection, with no other candidate to try.
  std::shared_ptr<RequestScheme> rejected = negotiator.beginRequest();
  EXPECT_EQ(signedBy(*rejected, client), "b'");
  http::Reply again = reply(401);
  Verdict alone = rejected->checkReply(client, again, "/a/b/");
  EXPECT_FALSE(alone.sendsAgain());
  EXPECT_EQ(shown(alone.error()), "NoAuthenticator /a/b/: 401");
  // The copy failed without touching the original trial, so the request after it starts from the
  // same state.
  EXPECT_EQ(negotiator.currentScheme(), trial);

  // The tag is "b'" again and not "b''", because each request copies the installed trial and not
  // the previous request's copy.
  std::shared_ptr<RequestScheme> next = negotiator.beginRequest();
  EXPECT_EQ(signedBy(*next, client), "b'");
  http::Reply ok = reply(200);
  EXPECT_FALSE(next->checkReply(client, ok, "/").error());
  // Acceptance installs the copied candidate itself, so the trial is gone and later requests copy
  // a plain scheme.
  auto current = std::dynamic_pointer_cast<ScriptedScheme>(negotiator.currentScheme());
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(current->tag, "b'");
}

TEST(RequestSchemeTest, SignsWithACopyOfTheCurrentScheme) {
  http::HttpClient client;
  AuthNegotiator negotiator{SchemeTable{}};
  std::shared_ptr<RequestScheme> first = negotiator.beginRequest();
  http::Request request;
  ASSERT_TRUE(first->signRequest(client, request, "/"));
  EXPECT_EQ(request.headers.first(http::kNoRedirectHeader), "1");  // the initial scheme's marker
  first->closeScheme();
  first->closeScheme();  // a second close is harmless
  // Once closed, the request scheme no longer copies the initial scheme it began with; a clone is
  // an open scheme.
  EXPECT_NE(dynamic_cast<OpenScheme*>(first->cloneScheme().get()), nullptr);

  auto current = std::make_shared<ScriptedScheme>("current");
  negotiator.setCurrentScheme(current);
  EXPECT_EQ(signedBy(*negotiator.beginRequest(), client), "current'");
}

// Asks for another scheme on every reply.
struct AskingScheme : ScriptedScheme {
  AskingScheme() : ScriptedScheme("ask") {}
  Verdict checkReply(http::HttpClient&, http::Reply&, std::string_view) override {
    return Verdict::chooseAnotherScheme();
  }
};

TEST(RequestSchemeTest, RequestForAnotherSchemeIsAnsweredByAChoice) {
  http::HttpClient client;
  AuthNegotiator negotiator(SchemeTable{{"basic",
                                         [](http::HttpClient&, const http::Reply&, std::string_view,
                                            std::string_view, SchemeChoice&) -> Result<SchemePtr> {
                                           return std::make_shared<ScriptedScheme>("chosen");
                                         }}});
  auto asking = std::make_shared<AskingScheme>();
  int chooses = 0;
  // The chooser is passed in as a function, so the test can count its calls and still use the real
  // negotiator. kShare is the origin a reply must come from before a choice is allowed.
  RequestScheme scheme(
      [&](http::HttpClient& c, const http::Reply& r, std::string_view path) {
        ++chooses;
        return negotiator.chooseScheme(c, r, path);
      },
      asking, kShare);

  http::Reply challenge = reply(401, {"Basic realm=\"r\""});
  Verdict v = scheme.checkReply(client, challenge, "/x/");
  // A successful choice is reported as a request to send again, so that the new scheme can sign.
  EXPECT_TRUE(v.sendsAgain());
  EXPECT_FALSE(v.error());
  EXPECT_EQ(chooses, 1);
  // The scheme that gave way is closed exactly once, when it is replaced.
  EXPECT_EQ(asking->closed, 1);
  // The request now signs with the installed scheme itself, not with a copy of it.
  auto installed = std::dynamic_pointer_cast<ScriptedScheme>(negotiator.currentScheme());
  ASSERT_NE(installed, nullptr);
  EXPECT_EQ(installed->tag, "chosen");
  EXPECT_EQ(signedBy(scheme, client), "chosen");

  // A failed choice is the request's failure.
  RequestScheme other([&](http::HttpClient& c, const http::Reply& r,
                          std::string_view path) { return negotiator.chooseScheme(c, r, path); },
                      std::make_shared<AskingScheme>(), kShare);
  // No table entry matches this challenge, so the choice itself fails and its error becomes the
  // verdict.
  http::Reply unknown = reply(401, {"Negotiate"});
  Verdict failed = other.checkReply(client, unknown, "/x/");
  EXPECT_EQ(shown(failed.error()), "NoAuthenticator /x/: 401");
  EXPECT_NE(dynamic_cast<OpenScheme*>(other.cloneScheme().get()), nullptr);
}

// Asks for a new choice on every reply, counting the replies it judged.
struct ChangingScheme : ScriptedScheme {
  ChangingScheme() : ScriptedScheme("changing") {}
  Verdict checkReply(http::HttpClient&, http::Reply&, std::string_view) override {
    ++judged;
    return Verdict::chooseAnotherScheme();
  }
  int judged = 0;
};

// Only a reply from the share's origin (scheme, host in any case, port with the default one
// filled in) draws a choice of scheme. A challenge from anywhere else is the operation's answer
// as it stands, and a redirect from there is handed on without any scheme acting on it.
TEST(RequestSchemeTest, OnlyTheSharesOwnRepliesDrawAChoice) {
  struct Case {
    std::string url;
    int status;
    bool judged;  // the request's scheme sees the reply
    bool chosen;  // a choice runs, and the request goes again
  } cases[] = {
      {"http://h/dav/", 401, true, true},           {"http://H:80/dav/x?y=1", 401, true, true},
      {"http://h/dav/", 302, true, true},           {"http://h:8080/dav/", 401, true, false},
      {"https://h/dav/", 401, true, false},         {"https://h:80/dav/", 401, true, false},
      {"http://h.example/dav/", 401, true, false},  {"http://127.0.0.2/dav/", 401, true, false},
      {"http://127.0.0.2/dav/", 302, false, false}, {"http://127.0.0.2/dav/", 307, false, false},
  };
  http::HttpClient client;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url + " " + std::to_string(c.status));
    auto inner = std::make_shared<ChangingScheme>();
    int chooses = 0;
    // This choice cannot fail, so a row without one shows the origin rule at work and not a failed
    // choice.
    RequestScheme scheme(
        [&](http::HttpClient&, const http::Reply&, std::string_view) -> Result<SchemePtr> {
          ++chooses;
          return std::make_shared<ScriptedScheme>("chosen");
        },
        inner, kShare);
    http::Reply r = reply(c.status, {"Basic realm=\"r\""}, c.url);
    Verdict v = scheme.checkReply(client, r, "/x/");
    EXPECT_EQ(inner->judged, c.judged ? 1 : 0);
    EXPECT_EQ(chooses, c.chosen ? 1 : 0);
    EXPECT_EQ(v.sendsAgain(), c.chosen);
    // Holds for foreign 401 replies too: they are passed on without turning into an error here.
    EXPECT_FALSE(v.error());
    EXPECT_EQ(signedBy(scheme, client), c.chosen ? "chosen" : "changing");
  }
}

// One choice signs in once per sign-in server URL, and three times in all.
TEST(SignInBudgetTest, OncePerUrlAndThreeInAll) {
  // The steps share one budget, so their order matters. The same host over http is a different URL
  // and takes the second place, b takes the third, and the new URL on c is then refused. The
  // refused repeat in between uses up nothing, or b would not be admitted.
  struct Step {
    const char* url;
    bool admitted;
  } steps[] = {
      {"https://a/login2.srf", true},  {"https://a/login2.srf", false},
      {"http://a/login2.srf", true},   {"https://b/login2.srf", true},
      {"https://a/login2.srf", false}, {"https://c/login2.srf", false},
  };
  SignInBudget budget;
  for (const Step& step : steps) EXPECT_EQ(budget.admit(step.url), step.admitted) << step.url;
}

// The order of the fixed table is checked by scheme_table_test.cpp, which needs a sign-in server.
TEST(NegotiatorTable, NoDuplicates) {
  // Names are compared without case, so "Basic" and "BASIC" collide and the message shows the
  // lower-case form. A duplicate ends the process, so the negotiator is built inside the death
  // test's own statement.
  EXPECT_DEATH(
      {
        AuthNegotiator n(SchemeTable{{"Basic", makeBasicFactory(makeAccount("u", "p"))},
                                     {"BASIC", makeBasicFactory(makeAccount("u", "p"))}});
      },
      "Authenticator exists: basic");
}

}  // namespace
}  // namespace tj::auth
