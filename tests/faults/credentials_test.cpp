// Credentials in whole runs of the tool: never shown, not carried to another host by a
// redirect, not weakened by any setting, and not echoed from a broken settings file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "fault_share.h"
#include "real_server.h"
#include "required_program.h"
#include "temp_dir.h"

namespace tj::test {
namespace {

using testing::HasSubstr;
using testing::Not;

const std::string kStart(kStartFolder);
const std::string kLogs = kStart + "/logs";
constexpr std::string_view kCookieValue = "Ck8SessionNeverShown";

// The sample share that first asks for a Passport1.4 sign-in, which it serves itself, and
// then wants its cookie on every request.
class PassportShare {
 public:
  using Hook = std::function<std::optional<ScriptedReply>(const RecordedRequest&)>;

  PassportShare() : share_([this](const RecordedRequest& r) { return answer(r); }) {
    SampleTree::standard().addTo(tree_);
  }
  void setHook(Hook hook) { hook_ = std::move(hook); }
  FakeShare& share() { return share_; }

 private:
  ScriptedReply answer(const RecordedRequest& r) {
    if (r.path() == "/login2.srf") {
      return {.status = 200,
              .headers = {
                  {"Authentication-Info", "Passport1.4 da-status=success,from-PP='t=T1&p=P1'"}}};
    }
    if (r.header("Authorization").starts_with("Passport1.4 from-PP=")) {
      return {.status = 200,
              .headers = {{"Set-Cookie", "MSPAuth=" + std::string(kCookieValue) + "; path=/"}}};
    }
    if (r.header("Cookie").find(kCookieValue) == std::string::npos) {
      return {.status = 401,
              .headers = {{"WWW-Authenticate", "Passport1.4 ct=1700000000,rver=7.0.6,id=42"},
                          {"Location", share_.baseUrl() + "/login?from=share"}}};
    }
    if (hook_) {
      if (auto reply = hook_(r)) return *reply;
    }
    return tree_.handle(r);
  }

  FakeDavTree tree_;
  Hook hook_;
  FakeShare share_;
};

// Where the logs folder's listing is sent on to, and whether credentials may follow.
struct RedirectTarget {
  std::string name;
  std::string bindAddress;
};

const RedirectTarget kOtherHosts[] = {
    {"another loopback address", "127.0.0.2"},
    {"the same host on another port", "127.0.0.1"},
};

std::string redirectUrl(const FakeShare& other) {
  return other.baseUrl() + "/dav/logs/";
}

TEST(RedirectCredentials, BasicAuthorizationStaysWithTheShare) {
  for (const RedirectTarget& target : kOtherHosts) {
    SCOPED_TRACE(target.name);
    FakeShare other([](const RecordedRequest&) { return ScriptedReply::withStatus(404); },
                    target.bindAddress);
    FaultShare faults;
    faults.setFault([&](const RecordedRequest& r) -> std::optional<ScriptedReply> {
      if (isRequest(r, "PROPFIND", kLogs)) {
        return ScriptedReply{.status = 307, .headers = {{"Location", redirectUrl(other)}}};
      }
      return std::nullopt;
    });
    RunResult run = faults.run();
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(messages(run.err).back(), "PROPFIND /" + kLogs + "/: 404");
    ASSERT_EQ(other.requests().size(), 1u);
    EXPECT_EQ(other.requests()[0].method, "PROPFIND");
    EXPECT_FALSE(other.requests()[0].hasHeader("Authorization"));
    // The share itself got credentials on the redirected request.
    EXPECT_TRUE(faults.share().requests().back().hasHeader("Authorization"));
  }
}

TEST(RedirectCredentials, BasicAuthorizationFollowsWithinTheShare) {
  FaultShare faults;
  const std::string logsUrl = faults.share().baseUrl() + "/dav/moved-logs/";
  faults.setFault([&](const RecordedRequest& r) -> std::optional<ScriptedReply> {
    if (isRequest(r, "PROPFIND", kLogs)) {
      return ScriptedReply{.status = 307, .headers = {{"Location", logsUrl}}};
    }
    return std::nullopt;
  });
  RunResult run = faults.run();
  auto requests = faults.share().requests();
  auto moved = std::find_if(requests.begin(), requests.end(),
                            [](const auto& r) { return sharePath(r) == "moved-logs"; });
  ASSERT_NE(moved, requests.end());
  EXPECT_TRUE(moved->hasHeader("Authorization"));
  EXPECT_EQ(messages(run.err).back(), "PROPFIND /" + kLogs + "/: 404");
}

TEST(RedirectCredentials, PassportCookiesStayWithTheShare) {
  for (const RedirectTarget& target : kOtherHosts) {
    SCOPED_TRACE(target.name);
    FakeShare other([](const RecordedRequest&) { return ScriptedReply::withStatus(404); },
                    target.bindAddress);
    PassportShare passport;
    passport.setHook([&](const RecordedRequest& r) -> std::optional<ScriptedReply> {
      if (isRequest(r, "PROPFIND", kLogs)) {
        return ScriptedReply{.status = 307, .headers = {{"Location", redirectUrl(other)}}};
      }
      return std::nullopt;
    });
    RunResult run =
        runTool({"-date", "2024_04"}, {{"TJ_WEBDAV", passport.share().baseUrl() + "/dav"},
                                       {"TJ_USER", std::string(kUser)},
                                       {"TJ_SECERT", std::string(kPassword)}});
    expectNoSecret(run);
    EXPECT_THAT(run.err, Not(HasSubstr(kCookieValue)));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(messages(run.err).back(), "PROPFIND /" + kLogs + "/: 404");
    ASSERT_EQ(other.requests().size(), 1u);
    EXPECT_FALSE(other.requests()[0].hasHeader("Cookie"));
    EXPECT_FALSE(other.requests()[0].hasHeader("Authorization"));
    EXPECT_THAT(passport.share().requests().back().header("Cookie"), HasSubstr(kCookieValue));
  }
}

// No setting and no environment variable turns certificate checks off: an https share with
// a certificate nobody vouches for cannot be listed, whatever is tried.
TEST(HttpsVerification, CannotBeSwitchedOff) {
  TJ_REQUIRE_INSTALLED(RealServer::available(ServerKind::Nginx), "nginx");
  TempDir root, certs, conf;
  SampleTree::standard().writeTo(root.path());
  TlsFiles tls = makeSelfSignedCertificate(certs.path());
  const auto filesBefore = filesBelow(root.path());
  RealServer server({.kind = ServerKind::Nginx, .root = root.path(), .tls = tls});
  Environment env{{"TJ_WEBDAV", server.davUrl()},
                  {"TJ_USER", std::string(kUser)},
                  {"TJ_SECERT", std::string(kPassword)},
                  // What other programs read to skip or weaken checks.
                  {"CURLOPT_SSL_VERIFYPEER", "0"},
                  {"CURL_INSECURE", "1"},
                  {"GIT_SSL_NO_VERIFY", "1"},
                  {"NODE_TLS_REJECT_UNAUTHORIZED", "0"},
                  {"PYTHONHTTPSVERIFY", "0"},
                  {"TJ_INSECURE", "1"},
                  {"TJ_VERIFY", "0"}};
  RunResult run = runTool({"-date", "2024_04"}, env);
  expectNoSecret(run);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_THAT(messages(run.err).back(), HasSubstr("SSL certificate problem"));
  EXPECT_EQ(filesBelow(root.path()), filesBefore);  // nothing moved

  // Settings that would switch checks off are not settings of the tool: the file is refused.
  // "ca = none" names a CA file that does not exist, which fails the run as well.
  struct Refusal {
    const char* line;
    const char* reason;
  };
  for (const Refusal& refusal : {Refusal{"insecure = true", "unknown key \"insecure\""},
                                 Refusal{"verify = false", "unknown key \"verify\""},
                                 Refusal{"ssl_verify = 0", "unknown key \"ssl_verify\""},
                                 Refusal{"ca = none", "cannot read the CA file \"none\""}}) {
    SCOPED_TRACE(refusal.line);
    std::string file = (conf.path() / "tj.conf").string();
    std::ofstream(file) << refusal.line << "\n";
    Environment withFile = env;
    withFile["TJ_CONFIG"] = file;
    RunResult refused = runTool({"-date", "2024_04"}, withFile);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_THAT(messages(refused.err).back(), HasSubstr(refusal.reason));
  }

  // With the certificate named as the CA to trust, the same share is walked.
  env["TJ_CA"] = tls.certificate.string();
  RunResult trusted = runTool({"-date", "2024_04"}, env);
  EXPECT_EQ(trusted.exitCode, 0) << trusted.err;
  EXPECT_EQ(messages(trusted.err).back(), SampleTree::standard().outcome("2024_04").totalsLine);
}

// A settings file that cannot be used is named with its line, never with its values.
TEST(SettingsFile, BrokenFileNeverEchoesThePassword) {
  const std::string pw(kPassword);
  const std::string cases[] = {
      "secert = " + pw + "\n[broken\n",
      "secert = " + pw + "\n" + pw + "\n",
      pw + "\n",
      "[" + pw + "\n",
      "secert " + pw + "\n",
      "password = " + pw + "\n",
      "webdav = http://127.0.0.1:1/dav\nsecert = " + pw + "\nsecret = " + pw + "\n",
      "secert = \"" + pw + "\nuser = x\n=" + pw + "\n",
  };
  TempDir dir;
  std::string file = (dir.path() / "tj.conf").string();
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    std::ofstream(file, std::ios::trunc) << text;
    RunResult run = runTool({"-date", "2024_04"}, {{"TJ_CONFIG", file}});
    EXPECT_EQ(run.exitCode, 1);
    expectNoSecret(run);
    auto lines = messages(run.err);
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_THAT(lines[0], HasSubstr("settings file " + file + " line "));
  }
}

}  // namespace
}  // namespace tj::test
