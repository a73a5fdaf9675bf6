// Digest computations and the Digest scheme's verdicts, without any network.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <regex>

#include "auth/crypto/crypto.h"
#include "auth/digest_challenge.h"
#include "auth/digest_scheme.h"
#include "auth/request_scheme.h"
#include "auth_text.h"
#include "http/client.h"
#include "test_bodies.h"
#include "test_choice.h"

namespace tj::auth {

// The parameters that were read, by name, for the failure messages of the comparisons.
void PrintTo(const DigestParams& params, std::ostream* out) {
  // Pointers, so the values stay in params uncopied. The order here is the order of printing.
  const std::pair<const char*, const std::optional<std::string>*> fields[] = {
      {"nonce", &params.nonce},
      {"realm", &params.realm},
      {"qop", &params.qop},
      {"opaque", &params.opaque},
      {"algorithm", &params.algorithm}};
  *out << "{";
  const char* separator = "";
  for (const auto& [name, value] : fields) {
    // A parameter that is absent is skipped, while one given as empty prints as name=[], so a
    // failure message tells the two apart.
    if (!*value) continue;
    *out << separator << name << "=[" << **value << "]";
    separator = " ";
  }
  *out << "}";
}

namespace {

using crypto::md5Hex;
using testing::HasSubstr;
using testing::Not;

// The two literals join into one header line. Its qop list has a comma inside the quotes, which
// the table below relies on.
constexpr const char* kRfcChallenge =
    R"(Digest realm="testrealm@host.com", qop="auth,auth-int", )"
    R"(nonce="dcd98b7102dd2f0e8b11d0f600bfb0c093", opaque="5ccc069c403ebaf9f0171e9517f40e41")";

// Each line becomes a header field of its own, in the order given, so a test can place a Basic
// challenge before a Digest one.
http::Headers challengeHeaders(std::vector<std::string> lines) {
  http::Headers headers;
  for (auto& line : lines) headers.add("WWW-Authenticate", std::move(line));
  return headers;
}

// The URL here has another origin than the requests the tests sign. DigestScheme's own checkReply
// is expected to renew all the same; the test about origins builds its replies itself.
http::Reply replyWith(int status, http::Headers headers = {}) {
  return http::Reply(status, std::move(headers), "http://127.0.0.1:1/dav/",
                     http::testing::memoryBody(""));
}

TEST(DigestHeaderTest, RfcWorkedExampleGivesTheKnownResponseAndFieldOrder) {
  DigestParams params = parseDigestChallenge(kRfcChallenge);
  std::string header =
      buildDigestHeader(params, "Mufasa", "Circle Of Life",
                        {.method = "GET", .target = "/dir/index.html", .clientNonce = "0a4f113b"});
  // The whole text is compared, so field order, spacing and quoting all count: nc and qop stand
  // bare, the other values in quotes.
  EXPECT_EQ(header,
            R"(Digest username="Mufasa", realm="testrealm@host.com", )"
            R"(nonce="dcd98b7102dd2f0e8b11d0f600bfb0c093", uri="/dir/index.html", nc=00000001, )"
            R"(cnonce="0a4f113b", response="6629fae49393a05397450978507c4ef1", qop=auth, )"
            R"(opaque="5ccc069c403ebaf9f0171e9517f40e41")");
}

// A parameter not named in `expected` is an empty optional, so each row also demands that nothing
// else was read.
struct ChallengeCase {
  // Becomes the end of the test's name, so it must be unique in the table and hold only letters,
  // digits and underscores.
  const char* name;
  const char* line;
  DigestParams expected;
};

// Without this, gtest would print the case as raw bytes in its failure messages.
void PrintTo(const ChallengeCase& c, std::ostream* out) {
  *out << c.line;
}

class DigestChallengeReadingTest : public testing::TestWithParam<ChallengeCase> {};

TEST_P(DigestChallengeReadingTest, ReadsTheParameters) {
  EXPECT_EQ(parseDigestChallenge(GetParam().line), GetParam().expected);
}

// The rows expect a reader that cuts the line at every comma, even inside quotes, and then looks
// for lower-case names anywhere in a piece, its value included. So realm="nonce-land" sets nonce
// as well, until the later nonce="n2" replaces it, and qop="auth,auth-int" leaves "auth". Quotes
// go only at the very ends of a value: a blank after the equals sign keeps them.
INSTANTIATE_TEST_SUITE_P(
    Table, DigestChallengeReadingTest,
    testing::Values(ChallengeCase{"QuotedQopListGivesFirstOption",
                                  kRfcChallenge,
                                  {.nonce = "dcd98b7102dd2f0e8b11d0f600bfb0c093",
                                   .realm = "testrealm@host.com",
                                   .qop = "auth",
                                   .opaque = "5ccc069c403ebaf9f0171e9517f40e41"}},
                    ChallengeCase{"RealmIsCutAtItsComma",
                                  R"(Digest realm="Sales, East", nonce="n1")",
                                  {.nonce = "n1", .realm = "Sales"}},
                    ChallengeCase{"NamesInAnotherCaseAreNotRead",
                                  R"(Digest Realm="r", NONCE="n", qop="auth")",
                                  {.qop = "auth"}},
                    ChallengeCase{"ValueNamingAnotherParameterSetsItAndTheLaterPieceWins",
                                  R"(Digest realm="nonce-land", nonce="n2", opaque="x")",
                                  {.nonce = "n2", .realm = "nonce-land", .opaque = "x"}},
                    ChallengeCase{"EarlierPieceStaysWhenNoLaterOneNamesIt",
                                  R"(Digest nonce="n3", realm="opaque-zone")",
                                  {.nonce = "n3", .realm = "opaque-zone", .opaque = "opaque-zone"}},
                    ChallengeCase{"AlgorithmWithOrWithoutQuotes",
                                  R"(Digest nonce="n", algorithm=MD5-sess)",
                                  {.nonce = "n", .algorithm = "MD5-sess"}},
                    ChallengeCase{"EmptyValuesAreGiven",
                                  R"(Digest nonce="n", qop="", opaque="")",
                                  {.nonce = "n", .qop = "", .opaque = ""}},
                    ChallengeCase{"BlanksStayAndKeepTheOpeningQuote",
                                  R"(Digest nonce= "n" )",
                                  {.nonce = R"( "n" )"}},
                    ChallengeCase{"NameWithoutEqualsSignIsPassedOver",
                                  R"(Digest nonce, realm="r")",
                                  {.realm = "r"}},
                    ChallengeCase{"OtherParametersAreIgnored",
                                  R"(Digest stale=true, domain="/x", nonce="n")",
                                  {.nonce = "n"}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(DigestChallengeTest, NoChallengeGivesNothing) {
  // An empty line is no error to the reader: the result equals parameters with nothing set.
  EXPECT_EQ(parseDigestChallenge(""), DigestParams{});
}

TEST(DigestChallengeTest, StaleIsFoundOnTheDigestLineInAnyLetterCase) {
  // The result is the whole header line as it came, letter case included, so it can be parsed like
  // a first challenge. The Basic line before it is passed over.
  EXPECT_EQ(staleDigestChallenge(challengeHeaders(
                {R"(Basic realm="r")", R"(Digest realm="r", nonce="new", STALE="True")"})),
            R"(Digest realm="r", nonce="new", STALE="True")");
  EXPECT_EQ(staleDigestChallenge(challengeHeaders({R"(digest stale=TRUE, nonce="x")"})),
            R"(digest stale=TRUE, nonce="x")");
  EXPECT_FALSE(staleDigestChallenge(challengeHeaders({R"(Digest nonce="x", stale=false)"})));
  EXPECT_FALSE(staleDigestChallenge(challengeHeaders({R"(Digest nonce="x")"})));
  // stale counts only on a Digest line; the same parameter on a Basic line gives nothing.
  EXPECT_FALSE(staleDigestChallenge(challengeHeaders({R"(Basic realm="r", stale=true)"})));
}

// What the response must be for the usual qop "auth" and algorithm-dependent HA1.
std::string authResponse(std::string_view ha1, std::string_view nonce, std::string_view cnonce,
                         std::string_view ha2) {
  // The count and qop are fixed text. With an empty ha1 the hashed text simply starts with the
  // colon, which the test of unknown algorithms uses.
  return md5Hex(std::string(ha1) + ":" + std::string(nonce) + ":00000001:" + std::string(cnonce) +
                ":auth:" + std::string(ha2));
}

// Gives the value without its quotes. "<absent>" keeps a missing field apart from one that is
// present but empty.
std::string fieldOf(const std::string& header, const std::string& name) {
  std::smatch match;
  // Group 1 takes the opening quote if there is one, and \1 demands the same at the end, so
  // nc=00000001 and cnonce="c" both match. The start or ", " before the name keeps "nonce" from
  // matching inside "cnonce". A value that holds a comma or a quote is not found.
  std::regex field("(?:^Digest |, )" + name + R"(=("?)([^",]*)\1(?:,|$))");
  return std::regex_search(header, match, field) ? match[2].str() : "<absent>";
}

TEST(DigestHeaderTest, WithoutQopTheCountNonceAndQopFieldsAreLeftOut) {
  std::string header = buildDigestHeader({.nonce = "n", .realm = "r"}, "u", "p",
                                         {.method = "PUT", .target = "/a", .clientNonce = "c"});
  // Without qop the response is md5(HA1:nonce:HA2). The client nonce "c" is handed in but enters
  // neither the hash nor the header.
  EXPECT_EQ(header, R"(Digest username="u", realm="r", nonce="n", uri="/a", response=")" +
                        md5Hex(md5Hex("u:r:p") + ":n:" + md5Hex("PUT:/a")) + R"(")");
}

TEST(DigestHeaderTest, EmptyQopAndOpaqueGivenStillAppear) {
  std::string header = buildDigestHeader({.nonce = "n", .qop = "", .opaque = ""}, "u", "p",
                                         {.method = "GET", .target = "/", .clientNonce = "c"});
  // An empty qop is written back, yet for the hash and the count it is treated like none, as the
  // checks on nc and cnonce show.
  EXPECT_THAT(header, testing::EndsWith(R"(, qop=, opaque="")"));
  // No realm was given, but the field is still expected, with an empty value; "<absent>" would
  // fail here.
  EXPECT_EQ(fieldOf(header, "realm"), "");
  EXPECT_EQ(fieldOf(header, "nc"), "<absent>");
  EXPECT_EQ(fieldOf(header, "cnonce"), "<absent>");
}

TEST(DigestHeaderTest, SessionAlgorithmHashesNonceAndClientNonceIntoHa1) {
  DigestParams params{.nonce = "n", .realm = "r", .qop = "auth", .algorithm = "MD5-sess"};
  std::string header =
      buildDigestHeader(params, "u", "p", {.method = "GET", .target = "/f", .clientNonce = "c"});
  // The session form hashes the plain HA1 once more, together with the server's nonce "n" and the
  // client nonce "c".
  std::string ha1 = md5Hex(md5Hex("u:r:p") + ":n:c");
  EXPECT_EQ(fieldOf(header, "response"), authResponse(ha1, "n", "c", md5Hex("GET:/f")));
  // The algorithm changes the hash but is not sent back as a field.
  EXPECT_EQ(fieldOf(header, "algorithm"), "<absent>");
}

// Responses worked out by hand with md5sum, not with the code's formula. Inputs: the RFC's
// worked example (account "Mufasa", realm "testrealm@host.com", password "Circle Of Life",
// nonce "dcd98b7102dd2f0e8b11d0f600bfb0c093", client nonce "0a4f113b", count 00000001);
// K = md5("Mufasa:testrealm@host.com:Circle Of Life") = 939e7578ed9e3c518a452acee763bce9.
//  - MD5-sess: HA1 = md5("939e…bce9:dcd9…c093:0a4f113b") = 5edb191b66dce1584c16cb7e7346fcee;
//    HA2 = md5("GET:/dir/index.html") = 39aff3a2bab6126f332b942af96d3366.
//  - auth-int: the body <propfind xmlns="DAV:"><allprop/></propfind>, md5
//    8b3e5fe909b214b6126fa64c0347d5d0; HA2 = md5("PROPFIND:/dav/%E4%BA%91/:8b3e…d5d0")
//    = ec06d1195b5f535600afc42ec31039ce.
//  response = md5(HA1 ":" nonce ":00000001:0a4f113b:" qop ":" HA2).
TEST(DigestHeaderTest, SessionAndIntegrityResponsesMatchWorkedAnswers) {
  constexpr const char* kBodyDigest = "8b3e5fe909b214b6126fa64c0347d5d0";
  struct Case {
    const char* name;
    const char* algorithm;
    const char* qop;
    // bodyDigest is left empty in the "auth" row, whose HA2 covers method and target alone.
    DigestRequestFacts facts;
    const char* response;
  };
  const Case cases[] = {
      {"MD5-sess, qop auth",
       "MD5-sess",
       "auth",
       {.method = "GET", .target = "/dir/index.html", .clientNonce = "0a4f113b"},
       "8e3825c57e897f5a0dec6c2d4e5059d0"},
      {"MD5, qop auth-int",
       "MD5",
       "auth-int",
       {.method = "PROPFIND",
        .target = "/dav/%E4%BA%91/",
        .bodyDigest = kBodyDigest,
        .clientNonce = "0a4f113b"},
       "451fda6b333c7aa523f1a3116a74d074"},
      {"MD5-sess, qop auth-int",
       "MD5-sess",
       "auth-int",
       {.method = "PROPFIND",
        .target = "/dav/%E4%BA%91/",
        .bodyDigest = kBodyDigest,
        .clientNonce = "0a4f113b"},
       "a0461e75dabcc14ae3867cab2f461254"},
  };
  for (const Case& c : cases) {
    // No opaque is set: it is merely echoed in the header and has no part in the response.
    DigestParams params{.nonce = "dcd98b7102dd2f0e8b11d0f600bfb0c093",
                        .realm = "testrealm@host.com",
                        .qop = c.qop,
                        .algorithm = c.algorithm};
    std::string header = buildDigestHeader(params, "Mufasa", "Circle Of Life", c.facts);
    EXPECT_EQ(fieldOf(header, "response"), c.response) << c.name;
    EXPECT_EQ(fieldOf(header, "qop"), c.qop) << c.name;
  }
  // Ties the constant to the body text, so a slip in kBodyDigest fails here and not only as a
  // wrong response.
  EXPECT_EQ(md5Hex(R"(<propfind xmlns="DAV:"><allprop/></propfind>)"), kBodyDigest);
}

TEST(DigestHeaderTest, UnknownAlgorithmsGiveAnEmptyHa1) {
  // Algorithm names are compared with their letter case, so "md5" is as unknown as "SHA-256". The
  // header is still built, and its response starts from an empty HA1.
  for (const char* algorithm : {"md5", "md5-sess", "SHA-256"}) {
    DigestParams params{.nonce = "n", .realm = "r", .qop = "auth", .algorithm = algorithm};
    std::string header =
        buildDigestHeader(params, "u", "p", {.method = "GET", .target = "/f", .clientNonce = "c"});
    EXPECT_EQ(fieldOf(header, "response"), authResponse("", "n", "c", md5Hex("GET:/f")))
        << algorithm;
  }
}

TEST(DigestHeaderTest, UnknownQopGivesAnEmptyResponse) {
  std::string header = buildDigestHeader({.nonce = "n", .qop = "auth-conf"}, "u", "p",
                                         {.method = "GET", .target = "/", .clientNonce = "c"});
  // Here the response itself is empty, not a hash over empty parts. The count still appears,
  // because qop has a value, even though it is one the code does not know.
  EXPECT_EQ(fieldOf(header, "response"), "");
  EXPECT_EQ(fieldOf(header, "qop"), "auth-conf");
  EXPECT_EQ(fieldOf(header, "nc"), "00000001");
}

class DigestSchemeTest : public testing::Test {
 protected:
  // Makes the client nonce predictable, so a test can work out the response. The lambda holds its
  // own copy of the text, so it may outlive the argument.
  static DigestScheme::NonceSource fixedNonce(std::string nonce) {
    return [nonce]() -> Result<std::string> { return nonce; };
  }

  http::Request request(std::string method, std::string url, http::BodyPtr body = nullptr) {
    http::Request out;
    out.method = std::move(method);
    out.url = std::move(url);
    out.body = std::move(body);
    return out;
  }

  // Takes the request by value, so the caller's stays unsigned, and returns the Authorization
  // field that signing added.
  std::string sign(CredentialScheme& scheme, http::Request request) {
    // This path is not the request's target. The tests expect uri to come from the URL, so
    // "dir/file" must not show up in a header.
    auto signedOk = scheme.signRequest(client_, request, "dir/file");
    // EXPECT, because gtest's ASSERT macros return without a value and so do not compile in a
    // function that returns a string.
    EXPECT_TRUE(signedOk) << (signedOk ? std::string() : errorText(signedOk.error()));
    return request.headers.first("Authorization");
  }

  http::HttpClient client_;
};

TEST_F(DigestSchemeTest, AuthIntHashesTheWholeBodyAndLeavesItAtItsStart) {
  // Kept in a variable of its own, so the test can ask for the position after the request has been
  // signed.
  auto body = std::make_shared<http::testing::StringBody>("<propfind/>");
  DigestScheme scheme(makeAccount("u", "p"), {.nonce = "n", .realm = "r", .qop = "auth-int"},
                      fixedNonce("c"));
  std::string header = sign(scheme, request("PROPFIND", "http://h/dav/", body));
  // With auth-int, HA2 has a third part, the digest of the body: md5("PROPFIND:/dav/:" +
  // md5(body)).
  std::string ha2 = md5Hex("PROPFIND:/dav/:" + md5Hex("<propfind/>"));
  EXPECT_EQ(fieldOf(header, "response"), md5Hex(md5Hex("u:r:p") + ":n:00000001:c:auth-int:" + ha2));
  // Hashing has read the body to its end. Position 0 shows it was set back, so that the send
  // starts at the first byte.
  EXPECT_EQ(body->position(), 0u);

  // No body hashes no bytes.
  header = sign(scheme, request("GET", "http://h/dav/x"));
  // The third part stays even without a body, as the MD5 of the empty string.
  ha2 = md5Hex("GET:/dav/x:" + md5Hex(""));
  EXPECT_EQ(fieldOf(header, "response"), md5Hex(md5Hex("u:r:p") + ":n:00000001:c:auth-int:" + ha2));
}

TEST_F(DigestSchemeTest, UriIsTheRequestTargetAndEachSigningDrawsAFreshClientNonce) {
  // No nonce source is passed, so this test runs on the scheme's default one.
  DigestScheme scheme(makeAccount("u", "p"), parseDigestChallenge(kRfcChallenge));
  std::string first = sign(scheme, request("GET", "http://h:8080/share/a%20b/c.txt?x=1"));
  std::string second = sign(scheme, request("GET", "http://h:8080/share/a%20b/c.txt?x=1"));

  // Scheme, host and port are gone, while the query and the "%20" stay exactly as they stand in
  // the URL.
  EXPECT_EQ(fieldOf(first, "uri"), "/share/a%20b/c.txt?x=1");
  EXPECT_EQ(fieldOf(first, "nonce"), "dcd98b7102dd2f0e8b11d0f600bfb0c093");
  EXPECT_EQ(fieldOf(second, "nonce"), "dcd98b7102dd2f0e8b11d0f600bfb0c093");
  EXPECT_EQ(fieldOf(first, "nc"), "00000001");
  // The count is 1 again on the second signing with the same server nonce; what differs between
  // the two headers is the client nonce.
  EXPECT_EQ(fieldOf(second, "nc"), "00000001");
  // 16 lower-case hex digits, which is 8 bytes.
  EXPECT_TRUE(std::regex_match(fieldOf(first, "cnonce"), std::regex("[0-9a-f]{16}")));
  EXPECT_NE(fieldOf(first, "cnonce"), fieldOf(second, "cnonce"));
}

TEST_F(DigestSchemeTest, SigningReplacesAnEarlierAuthorization) {
  DigestScheme scheme(makeAccount("u", "p"), {.nonce = "n"}, fixedNonce("c"));
  http::Request r = request("GET", "http://h/");
  r.headers.add("Authorization", "Basic old");
  // A second old field, its name in lower case: header names ignore case, so both must go.
  // ElementsAre then allows exactly one value, the new one.
  r.headers.add("authorization", "Basic older");
  ASSERT_TRUE(scheme.signRequest(client_, r, "/"));
  EXPECT_THAT(r.headers.values("Authorization"),
              testing::ElementsAre(testing::StartsWith("Digest ")));
}

TEST_F(DigestSchemeTest, AFailingRandomSourceFailsTheRequestInsteadOfSigning) {
  // The nonce source stands for a random source that fails, so there is no client nonce to sign
  // with.
  DigestScheme scheme(makeAccount("u", "secret-pw"), {.nonce = "n"},
                      []() -> Result<std::string> { return fail("random source down"); });
  http::Request r = request("GET", "http://h/");
  auto signedOk = scheme.signRequest(client_, r, "/");
  ASSERT_FALSE(signedOk);
  EXPECT_THAT(signedOk.error()->text(), HasSubstr("random source down"));
  // The error text may end up in output, so the password must not be part of it.
  EXPECT_THAT(signedOk.error()->text(), Not(HasSubstr("secret-pw")));
  // A failed signing leaves no half-made header on the request.
  EXPECT_FALSE(r.headers.has("Authorization"));
}

TEST_F(DigestSchemeTest, A401FailsWithAuthorizeAndOtherStatusesAreAccepted) {
  DigestScheme scheme(makeAccount("u", "p"), {.nonce = "n"});
  // The challenge carries a new nonce but no stale flag, so it is taken as a refusal of the
  // account.
  auto denied = replyWith(401, challengeHeaders({R"(Digest nonce="other")"}));
  Verdict verdict = scheme.checkReply(client_, denied, "/dir/");
  EXPECT_FALSE(verdict.sendsAgain());
  ASSERT_TRUE(verdict.error());
  // The path in the failure is the one given to checkReply, not the path of the reply's URL.
  EXPECT_EQ(shown(verdict.error()), "Authorize /dir/: 401");

  // Everything but 401 counts as accepted here, even 403 and 500: the scheme judges the
  // credentials, and what the status means for the operation is left to the caller.
  for (int status : {200, 207, 302, 403, 404, 500}) {
    auto reply = replyWith(status);
    Verdict accepted = scheme.checkReply(client_, reply, "/dir/");
    EXPECT_FALSE(accepted.sendsAgain()) << status;
    EXPECT_FALSE(accepted.error()) << status;
  }
}

TEST_F(DigestSchemeTest, StaleNonceIsRenewedOncePerRequestAndServesLaterCopies) {
  DigestScheme current(makeAccount("u", "p"), {.nonce = "old", .realm = "r", .qop = "auth"},
                       fixedNonce("c"));
  // Requests are signed by copies. The copy shares the nonce with the scheme it came from, but
  // keeps its own record of having renewed.
  SchemePtr copy = current.cloneScheme();
  EXPECT_EQ(fieldOf(sign(*copy, request("GET", "http://h/a")), "nonce"), "old");

  auto stale = replyWith(
      401, challengeHeaders({R"(Digest realm="r", nonce="fresh", qop="auth", stale=true)"}));
  Verdict renewed = copy->checkReply(client_, stale, "/a");
  EXPECT_TRUE(renewed.sendsAgain());
  EXPECT_FALSE(renewed.error());
  // The renewal has replaced the nonce in this copy, so the request that is sent again is signed
  // with the new one.
  EXPECT_EQ(fieldOf(sign(*copy, request("GET", "http://h/a")), "nonce"), "fresh");

  // A second stale reply within the same request is a plain failure.
  Verdict again = copy->checkReply(client_, stale, "/a");
  // The reply is the very same object as before, so the different verdict comes from what the copy
  // remembers.
  ASSERT_TRUE(again.error());
  EXPECT_EQ(shown(again.error()), "Authorize /a: 401");

  // The next request's copy starts from the fresh nonce and may renew once itself.
  SchemePtr next = current.cloneScheme();
  EXPECT_EQ(fieldOf(sign(*next, request("GET", "http://h/b")), "nonce"), "fresh");
  // The same stale reply is good for a renewal again, because this copy has not used up its own.
  EXPECT_TRUE(next->checkReply(client_, stale, "/b").sendsAgain());
}

// A stale challenge renews the nonce only when it comes from the share itself: a reply from
// another origin, that a redirect led to, is refused and its challenge taken up nowhere.
TEST_F(DigestSchemeTest, StaleNonceFromAnotherOriginIsNotTakenUp) {
  // The share's origin is host "h" on port 80. The first URL names no port and must still match,
  // through http's default; the second differs in its port and the third in its host.
  struct Case {
    std::string replyUrl;
    bool renewed;
  } cases[] = {{"http://h/dav/a", true}, {"http://h:8080/dav/a", false}, {"http://g/dav/a", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.replyUrl);
    // Held apart from the wrapped copy, so the test can look afterwards at the nonce that later
    // requests would start from.
    auto current = std::make_shared<DigestScheme>(
        makeAccount("u", "p"), DigestParams{.nonce = "old", .realm = "r", .qop = "auth"},
        fixedNonce("c"));
    // RequestScheme is the layer that compares origins. It wraps the copy and sees each reply
    // first.
    RequestScheme scheme(
        [](http::HttpClient&, const http::Reply&, std::string_view) -> Result<SchemePtr> {
          // No reply in this test should lead to a choice of scheme. If one did, this failure
          // would not match the texts expected below.
          return fail("no choice expected");
        },
        current->cloneScheme(), http::Origin{.scheme = "http", .host = "h", .port = "80"});
    http::Reply stale(
        401, challengeHeaders({R"(Digest realm="r", nonce="fresh", qop="auth", stale=true)"}),
        c.replyUrl, http::testing::memoryBody(""));
    Verdict verdict = scheme.checkReply(client_, stale, "/a");
    EXPECT_EQ(verdict.sendsAgain(), c.renewed);
    EXPECT_EQ(shown(verdict.error()), c.renewed ? "" : "Authorize /a: 401");
    // A new copy of the original shows whether the fresh nonce was passed back. After a refused
    // reply it must still sign with "old".
    EXPECT_EQ(fieldOf(sign(*current->cloneScheme(), request("GET", "http://h/b")), "nonce"),
              c.renewed ? "fresh" : "old");
  }
}

TEST_F(DigestSchemeTest, A401WithoutStaleIsNotRenewed) {
  DigestScheme scheme(makeAccount("u", "p"), {.nonce = "old"}, fixedNonce("c"));
  // A different nonce in the challenge is not enough; without stale=true it is not taken up.
  auto reply = replyWith(401, challengeHeaders({R"(Digest nonce="fresh", stale=false)"}));
  Verdict verdict = scheme.checkReply(client_, reply, "/a");
  EXPECT_TRUE(verdict.error());
  // Checked through a copy made after the reply, which would start from "fresh" had the scheme
  // stored it.
  EXPECT_EQ(fieldOf(sign(*scheme.cloneScheme(), request("GET", "http://h/a")), "nonce"), "old");
}

TEST_F(DigestSchemeTest, FactoryReadsTheChallengeLineItIsGivenAndNeverFails) {
  SchemeFactory factory = makeDigestFactory(makeAccount("Mufasa", "Circle Of Life"));
  // The line the factory is given counts, not the first challenge of the reply.
  auto reply = replyWith(401, challengeHeaders({R"(Digest nonce="other")", kRfcChallenge}));
  TestChoice choice("http://h/");
  auto scheme = factory(client_, reply, kRfcChallenge, "/", choice.choice);
  ASSERT_TRUE(scheme);
  // The first star opens the Result and the second the scheme pointer, which is why the check
  // before it is an ASSERT.
  std::string header = sign(**scheme, request("GET", "http://h/dir/index.html"));
  EXPECT_EQ(fieldOf(header, "nonce"), "dcd98b7102dd2f0e8b11d0f600bfb0c093");
  EXPECT_EQ(fieldOf(header, "opaque"), "5ccc069c403ebaf9f0171e9517f40e41");

  auto noChallenge = replyWith(401);
  // An empty challenge line still gives a scheme, just one without parameters. The factory reports
  // no error for it.
  EXPECT_TRUE(factory(client_, noChallenge, "", "/", choice.choice));
}

}  // namespace
}  // namespace tj::auth
