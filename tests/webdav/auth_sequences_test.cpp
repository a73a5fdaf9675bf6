// What the share sees while the credential scheme is settled, request by request.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

#include "share_fixture.h"
#include "webdav/listing_request.h"

namespace tj::webdav::testing {
namespace {

using ::testing::StartsWith;

// "u:p" in Base64, as the share expects it.
const std::string kBasic = "Basic dTpw";
const std::string kFolder = davResponse("/dav/a/", true) + davResponse("/dav/a/f.txt", false, "3");

// The successful reply for each method of a share that has let the request in.
ScriptedReply served(const RecordedRequest& r) {
  if (r.method == "PROPFIND") return multistatus(kFolder);
  if (r.method == "GET") return ScriptedReply::withStatus(200, "abc");
  if (r.method == "MOVE" || r.method == "MKCOL") return ScriptedReply::withStatus(201);
  return ScriptedReply::withStatus(200);
}

bool hasMarker(const RecordedRequest& r) {
  return r.hasHeader(http::kNoRedirectHeader);
}

// Runs one of each operation after the probe.
void runOperations(DavClient& client) {
  EXPECT_TRUE(client.listFolder("a"));
  EXPECT_TRUE(readWhole(client, "a/f.txt"));
  EXPECT_TRUE(client.moveFile("a/f.log", "a/f.txt", true).status);
  EXPECT_TRUE(client.makeFolders("a/n"));
}

TEST_F(ShareTest, FirstContactWithABasicShare) {
  answer([](const RecordedRequest& r) {
    if (r.header("Authorization") != kBasic) return challenge({"Basic realm=\"share\""});
    return served(r);
  });
  auto client = makeClient();
  ASSERT_TRUE(client->probeCredentials());
  runOperations(*client);

  auto seen = requests();
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[0].method, "OPTIONS");
  EXPECT_EQ(seen[0].header("Depth"), "0");
  EXPECT_EQ(seen[0].header(http::kNoRedirectHeader), "1");
  EXPECT_FALSE(seen[0].hasHeader("Authorization"));
  EXPECT_EQ(seen[1].method, "OPTIONS");
  EXPECT_EQ(seen[1].header("Depth"), "0");
  EXPECT_FALSE(hasMarker(seen[1]));
  EXPECT_EQ(seen[1].headerValues("Authorization"), std::vector<std::string>{kBasic});
  std::vector<std::string> later;
  for (size_t i = 2; i < seen.size(); ++i) {
    later.push_back(seen[i].method);
    EXPECT_EQ(seen[i].header("Authorization"), kBasic) << seen[i].method;
    EXPECT_FALSE(hasMarker(seen[i])) << seen[i].method;
  }
  EXPECT_EQ(later, (std::vector<std::string>{"PROPFIND", "GET", "MOVE", "MKCOL"}));
}

TEST_F(ShareTest, OpenShareIsProbedTwiceThenGetsNoCredentials) {
  answer([](const RecordedRequest& r) { return served(r); });
  auto client = makeClient();
  ASSERT_TRUE(client->probeCredentials());
  runOperations(*client);
  auto seen = requests();
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_TRUE(hasMarker(seen[0]));
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_FALSE(hasMarker(seen[i]));
  for (const auto& r : seen) EXPECT_FALSE(r.hasHeader("Authorization")) << r.method;
}

TEST_F(ShareTest, OpenProbeThenGuardedFolderResendsTheSameBody) {
  answer([](const RecordedRequest& r) {
    if (r.method == "OPTIONS") return ScriptedReply::withStatus(200);
    if (r.header("Authorization") != kBasic) return challenge({"Basic realm=\"folders\""});
    return served(r);
  });
  auto client = makeClient();
  ASSERT_TRUE(client->probeCredentials());
  ASSERT_TRUE(client->listFolder("a"));
  ASSERT_TRUE(client->listFolder("a"));

  auto seen = requests();
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_FALSE(seen[1].hasHeader("Authorization"));
  EXPECT_FALSE(seen[2].hasHeader("Authorization"));  // the first PROPFIND: no credentials
  EXPECT_FALSE(hasMarker(seen[2]));
  EXPECT_EQ(seen[3].header("Authorization"), kBasic);  // sent again with them
  EXPECT_EQ(seen[4].header("Authorization"), kBasic);  // and from the start afterwards
  for (size_t i = 2; i < 5; ++i) {
    EXPECT_EQ(seen[i].method, "PROPFIND");
    EXPECT_EQ(seen[i].body, kListingRequestText);
    EXPECT_TRUE(seen[i].chunked);
    EXPECT_FALSE(seen[i].hasContentLength);
  }
}

class TwoSchemeShare : public ShareTest {
 protected:
  // Accepts Basic or Digest credentials as told; challenges with both otherwise.
  void serve(bool acceptBasic, bool acceptDigest) {
    answer([=](const RecordedRequest& r) {
      std::string auth = r.header("Authorization");
      bool in = (acceptBasic && auth == kBasic) || (acceptDigest && auth.starts_with("Digest "));
      if (!in) {
        return challenge(
            {"Digest realm=\"share\", nonce=\"abc\", qop=\"auth\"", "Basic realm=\"share\""});
      }
      return served(r);
    });
  }

  std::vector<std::string> schemesSeen() {
    std::vector<std::string> out;
    for (const auto& r : requests()) {
      std::string auth = r.header("Authorization");
      out.push_back(r.method + " " + auth.substr(0, auth.find(' ')));
    }
    return out;
  }
};

TEST_F(TwoSchemeShare, BasicIsTriedFirstAndDigestAfterItsRejection) {
  serve(/*acceptBasic=*/false, /*acceptDigest=*/true);
  auto client = makeClient();
  ASSERT_TRUE(client->probeCredentials());
  ASSERT_TRUE(client->listFolder("a"));
  EXPECT_EQ(schemesSeen(), (std::vector<std::string>{"OPTIONS ", "OPTIONS Basic", "OPTIONS Digest",
                                                     "PROPFIND Digest"}));
  EXPECT_TRUE(hasMarker(requests()[0]));
  EXPECT_FALSE(hasMarker(requests()[2]));
}

TEST_F(TwoSchemeShare, AcceptedBasicDropsDigestUntried) {
  serve(/*acceptBasic=*/true, /*acceptDigest=*/true);
  auto client = makeClient();
  ASSERT_TRUE(client->probeCredentials());
  ASSERT_TRUE(client->listFolder("a"));
  EXPECT_EQ(schemesSeen(),
            (std::vector<std::string>{"OPTIONS ", "OPTIONS Basic", "PROPFIND Basic"}));
}

TEST_F(TwoSchemeShare, TrialFailingThroughoutLeavesItsLastCandidate) {
  serve(false, false);
  auto client = makeClient();
  EXPECT_EQ(errorOf(client->probeCredentials()), "NoAuthenticator /: 401");
  EXPECT_EQ(errorOf(client->listFolder("a")), "NoAuthenticator /a/: 401");
  EXPECT_EQ(errorOf(client->listFolder("a")), "NoAuthenticator /a/: 401");
  EXPECT_EQ(schemesSeen(), (std::vector<std::string>{"OPTIONS ", "OPTIONS Basic", "OPTIONS Digest",
                                                     "PROPFIND Digest", "PROPFIND Digest"}));
}

// The trial that failed on the probe stays current with Digest alone; once a later request's
// Digest send is accepted, Digest is the current scheme, so a later rejection is a rejected
// password ("Authorize"), not a share without a usable scheme.
TEST_F(TwoSchemeShare, TrialFailedOnTheProbeHandsOverALaterWinner) {
  std::atomic<bool> acceptDigest = false;
  answer([&](const RecordedRequest& r) {
    if (acceptDigest && r.header("Authorization").starts_with("Digest ")) return served(r);
    return challenge(
        {"Digest realm=\"share\", nonce=\"abc\", qop=\"auth\"", "Basic realm=\"share\""});
  });
  auto client = makeClient();
  EXPECT_EQ(errorOf(client->probeCredentials()), "NoAuthenticator /: 401");
  acceptDigest = true;
  EXPECT_EQ(errorOf(client->listFolder("a")), "");
  acceptDigest = false;
  EXPECT_EQ(errorOf(client->listFolder("a")), "Authorize /a/: 401");
  EXPECT_EQ(schemesSeen(), (std::vector<std::string>{"OPTIONS ", "OPTIONS Basic", "OPTIONS Digest",
                                                     "PROPFIND Digest", "PROPFIND Digest"}));
}

TEST_F(ShareTest, UnknownSchemesFailEveryRequestWhichStartsOverEachTime) {
  answer([](const RecordedRequest&) { return challenge({"Negotiate", "NTLM"}); });
  auto client = makeClient();
  EXPECT_EQ(errorOf(client->probeCredentials()), "NoAuthenticator /: 401");
  EXPECT_EQ(errorOf(client->listFolder("/x/y")), "NoAuthenticator /x/y/: 401");
  auto seen = requests();
  ASSERT_EQ(seen.size(), 2u);
  for (const auto& r : seen) {
    EXPECT_TRUE(hasMarker(r));
    EXPECT_FALSE(r.hasHeader("Authorization"));
  }
}

TEST_F(ShareTest, RejectedPasswordFailsEveryRequestWithCredentials) {
  const std::string password = "wrong-secret";
  answer([](const RecordedRequest&) { return challenge({"Basic realm=\"share\""}); });
  auto client = makeClient("u", password);
  EXPECT_EQ(errorOf(client->probeCredentials()), "Authorize /: 401");
  std::string listing = errorOf(client->listFolder("云盘管理/日志/机电学院"));
  EXPECT_EQ(listing, "Authorize /云盘管理/日志/机电学院/: 401");
  EXPECT_EQ(errorOf(readWhole(*client, "a.txt")), "ReadFile a.txt: Authorize a.txt: 401");
  auto seen = requests();
  ASSERT_EQ(seen.size(), 4u);  // after the probe's two sends, one send each
  for (size_t i = 1; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].header("Authorization"), "Basic dTp3cm9uZy1zZWNyZXQ=");  // u:wrong-secret
  }
}

TEST_F(ShareTest, RedirectOfTheFirstSendReachesTheChoiceTheSecondIsFollowed) {
  answer([](const RecordedRequest& r) {
    if (r.target == "/dav/") {
      return withHeader(ScriptedReply::withStatus(307), "Location", "/moved/");
    }
    return ScriptedReply::withStatus(200);
  });
  auto client = makeClient();
  ASSERT_TRUE(client->probeCredentials());
  std::vector<std::string> seen;
  for (const auto& r : requests()) seen.push_back(r.target + (hasMarker(r) ? " marked" : ""));
  EXPECT_EQ(seen, (std::vector<std::string>{"/dav/ marked", "/dav/", "/moved/"}));
}

TEST_F(ShareTest, ChallengesUnderTheOpenScheme) {
  auto client = openClient();
  // An empty challenge is no challenge here.
  answer([](const RecordedRequest& r) { return withHeader(served(r), "WWW-Authenticate", ""); });
  EXPECT_TRUE(client->listFolder("a"));
  // A 200 naming no scheme of the table fails.
  answer([](const RecordedRequest&) { return challenge({"Bearer realm=\"x\""}, 200); });
  EXPECT_EQ(errorOf(client->listFolder("a")), "NoAuthenticator /a/: 200");
  EXPECT_EQ(requests().size(), 2u);
}

TEST_F(ShareTest, EmptyChallengeOnTheFirstReplyFindsNoScheme) {
  answer([](const RecordedRequest&) { return challenge({""}, 200); });
  auto client = makeClient();
  EXPECT_EQ(errorOf(client->probeCredentials()), "NoAuthenticator /: 200");
  EXPECT_EQ(requests().size(), 1u);
}

TEST_F(ShareTest, FailedSendLeavesTheSchemeAsItWas) {
  int count = 0;
  answer([&](const RecordedRequest& r) {
    if (++count == 1) return ScriptedReply::withFault(ScriptedReply::Fault::ResetBeforeHeaders);
    if (r.header("Authorization") != kBasic) return challenge({"Basic realm=\"share\""});
    return served(r);
  });
  auto client = makeClient();
  EXPECT_THAT(errorOf(client->probeCredentials()), StartsWith("Options \""));
  ASSERT_TRUE(client->probeCredentials());
  auto seen = requests();
  ASSERT_GE(seen.size(), 3u);
  EXPECT_TRUE(hasMarker(seen[seen.size() - 2]));  // still the first request's scheme
  EXPECT_EQ(seen.back().header("Authorization"), kBasic);
}

}  // namespace
}  // namespace tj::webdav::testing
