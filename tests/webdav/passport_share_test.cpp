// A share that asks for Passport1.4, as it sees the client's requests.
#include <gtest/gtest.h>

#include "share_fixture.h"

namespace tj::webdav::testing {
namespace {

constexpr const char* kUser = "Jane Doe@example.com";
constexpr const char* kPassword = "pa ss&w=rd";
constexpr const char* kChallenge = "ct=1700000000,rver=7.0.6,wp=MBI,lc=1033,id=42";
constexpr const char* kTicket = "from-PP='t=TICKET&p=PROFILE'";

// The share plays its own sign-in server and partner; a request without the share's cookie
// is redirected to the sign-in with a Passport1.4 challenge, one with it gets `signedIn`.
class PassportShare : public ShareTest {
 protected:
  void serve(std::function<ScriptedReply(const RecordedRequest&)> signedIn) {
    answer([this, signedIn](const RecordedRequest& request) {
      if (request.path() == "/login2.srf") {
        ScriptedReply reply = ScriptedReply::withStatus(200, "signed in");
        reply.headers = {
            {"Authentication-Info", std::string("Passport1.4 da-status=success,") + kTicket}};
        return reply;
      }
      if (request.header("Authorization").starts_with("Passport1.4 from-PP=")) {
        ScriptedReply reply = ScriptedReply::withStatus(200);
        reply.headers = {{"Set-Cookie", "MSPAuth=abc=def; path=/; HttpOnly"},
                         {"Set-Cookie", "MSPProf=xyz"}};
        return reply;
      }
      if (request.header("Cookie").find("MSPAuth=abc=def") == std::string::npos) {
        ScriptedReply reply = ScriptedReply::withStatus(302);
        reply.headers = {{"WWW-Authenticate", std::string("Passport1.4 ") + kChallenge},
                         {"Location", url("/login?from=share")}};
        return reply;
      }
      return signedIn(request);
    });
  }

  std::string url(std::string_view target) const { return share.baseUrl() + std::string(target); }
};

// The whole exchange as the share sees it, through the client and the negotiator.
TEST_F(PassportShare, ServesRequestByRequest) {
  serve([](const RecordedRequest& request) {
    if (request.path() == "/dav/moved.txt") {
      ScriptedReply reply = ScriptedReply::withStatus(302);
      reply.headers = {{"Location", "/dav/file.txt"}};
      return reply;
    }
    return ScriptedReply::withStatus(200, "content");
  });

  auto dav = makeClient(kUser, kPassword);
  ASSERT_TRUE(dav->probeCredentials());
  auto seen = requests();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].method, "OPTIONS");
  EXPECT_EQ(seen[0].header(http::kNoRedirectHeader), "1");
  EXPECT_EQ(seen[1].target, "/login2.srf");
  EXPECT_EQ(seen[2].target, "/dav/");
  EXPECT_EQ(seen[2].header("Authorization"), std::string("Passport1.4 ") + kTicket);
  EXPECT_EQ(seen[3].method, "OPTIONS");
  EXPECT_EQ(seen[3].header(http::kNoRedirectHeader), "1");
  EXPECT_EQ(seen[3].header("Cookie"), "MSPAuth=abc=def; MSPProf=xyz");

  // A later read: the share's own redirect is handed back once, then followed.
  share.clearRequests();
  auto moved = readWhole(*dav, "moved.txt");
  ASSERT_TRUE(moved) << moved.error()->text();
  EXPECT_EQ(*moved, "content");
  seen = requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].header(http::kNoRedirectHeader), "1");
  EXPECT_FALSE(seen[1].hasHeader(http::kNoRedirectHeader));
  EXPECT_EQ(seen[1].path(), "/dav/moved.txt");
  EXPECT_EQ(seen[2].path(), "/dav/file.txt");
  EXPECT_EQ(seen[2].header("Cookie"), "MSPAuth=abc=def; MSPProf=xyz");
}

// A signed-in share whose folder answers with a redirect that names no target: the listing
// is sent once more without the marker, then fails on the redirect's status.
TEST_F(PassportShare, RedirectWithoutLocationEndsTheRequestAfterOneRepeat) {
  serve([](const RecordedRequest& request) {
    if (request.method == "PROPFIND") return ScriptedReply::withStatus(302);
    return ScriptedReply::withStatus(200);
  });
  auto dav = makeClient(kUser, kPassword);
  ASSERT_TRUE(dav->probeCredentials());
  share.clearRequests();

  auto listed = dav->listFolder("云盘管理");
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error()->text(), "PROPFIND /云盘管理/: 302");
  auto seen = requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].header(http::kNoRedirectHeader), "1");
  EXPECT_FALSE(seen[1].hasHeader(http::kNoRedirectHeader));
  EXPECT_EQ(seen[1].method, "PROPFIND");
}

}  // namespace
}  // namespace tj::webdav::testing
