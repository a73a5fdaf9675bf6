// Credentials in whole runs of the tool: never shown, not carried to another host by a
// redirect, not weakened by any setting, and not echoed from a broken settings file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <mutex>

#include "fault_share.h"
#include "real_server.h"
#include "required_program.h"
#include "temp_dir.h"
#include "tls_front.h"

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

  // `setCookieValue` is the cookie value the partner sets; the share wants kCookieValue back.
  explicit PassportShare(std::string setCookieValue = std::string(kCookieValue))
      : setCookieValue_(std::move(setCookieValue)),
        share_([this](const RecordedRequest& r) { return answer(r); }) {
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
              .headers = {{"Set-Cookie", "MSPAuth=" + setCookieValue_ + "; path=/"}}};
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

  std::string setCookieValue_;
  FakeDavTree tree_;
  Hook hook_;
  FakeShare share_;
};

Environment passportEnvironment(const FakeShare& share) {
  return {{"TJ_WEBDAV", share.baseUrl() + "/dav"},
          {"TJ_USER", std::string(kUser)},
          {"TJ_SECERT", std::string(kPassword)}};
}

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
    RunResult run = runTool({"-date", "2024_04"}, passportEnvironment(passport.share()));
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

// What another host asks for when a share that wants no credentials sends a request on to it.
struct ForeignChallenge {
  std::string name;
  std::function<HeaderList(const FakeShare& other)> headers;
};

const ForeignChallenge kForeignChallenges[] = {
    {"Passport1.4 with its sign-in on that host",
     [](const FakeShare& other) {
       return HeaderList{{"WWW-Authenticate", "Passport1.4 ct=1700000000,rver=7.0.6,id=42"},
                         {"Location", other.baseUrl() + "/login?from=elsewhere"}};
     }},
    {"Basic",
     [](const FakeShare&) {
       return HeaderList{{"WWW-Authenticate", "Basic realm=\"x\""}};
     }},
    {"Digest",
     [](const FakeShare&) {
       return HeaderList{{"WWW-Authenticate", "Digest realm=\"x\", nonce=\"n1\", qop=\"auth\""}};
     }},
};

// A share that asks for no credentials sends the listing of a folder, or the read of a file, on
// to another host, which asks for credentials. Only the share answers for the account: nothing
// of it goes to the other host or, through a new choice, to the share; the request fails with
// the other host's status.
TEST(RedirectCredentials, AnotherHostsChallengeIsNeverAnswered) {
  const std::string logsFile = kLogs + "/2024_04_03.txt";
  struct Redirected {
    std::string method;
    std::string path;
    int exitCode;
    std::string line;
  };
  const Redirected redirected[] = {
      {"PROPFIND", kLogs, 1, "PROPFIND /" + kLogs + "/: 401"},
      {"GET", logsFile, 0, "ReadFile " + logsFile + ": 401"},
  };
  for (const ForeignChallenge& challenge : kForeignChallenges) {
    for (const Redirected& request : redirected) {
      SCOPED_TRACE(challenge.name + ", " + request.method + " " + request.path);
      FakeShare other(
          [&](const RecordedRequest& r) {
            if (r.path() == "/login2.srf") {
              return ScriptedReply{.status = 200,
                                   .headers = {{"Authentication-Info", "from-PP='t=1&p=2'"}}};
            }
            if (r.hasHeader("Authorization")) {
              return ScriptedReply{.status = 200, .headers = {{"Set-Cookie", "Elsewhere=1"}}};
            }
            return ScriptedReply{.status = 401, .headers = challenge.headers(other)};
          },
          "127.0.0.2");
      FakeDavTree tree;
      SampleTree::standard().addTo(tree);
      tree.setOverride([&](const RecordedRequest& r) -> std::optional<ScriptedReply> {
        if (isRequest(r, request.method, request.path)) {
          return ScriptedReply{.status = 307,
                               .headers = {{"Location", other.baseUrl() + "/elsewhere"}}};
        }
        return std::nullopt;
      });
      FakeShare share(tree.handler());

      RunResult run = runTool({"-date", "2024_04"}, passportEnvironment(share));
      EXPECT_EQ(run.exitCode, request.exitCode) << run.err;
      EXPECT_THAT(messages(run.err), testing::Contains(request.line)) << run.err;
      for (const RecordedRequest& r : other.requests()) {
        EXPECT_EQ(r.path(), "/elsewhere");
        EXPECT_FALSE(r.hasHeader("Authorization")) << r.method << " " << r.target;
        EXPECT_FALSE(r.hasHeader("Cookie")) << r.method << " " << r.target;
      }
      for (const RecordedRequest& r : share.requests()) {
        EXPECT_FALSE(r.hasHeader("Authorization")) << r.method << " " << r.target;
        EXPECT_FALSE(r.hasHeader("Cookie")) << r.method << " " << r.target;
      }
    }
  }
}

// A share that sends tj to sign in over plain http at another host: the password never goes
// there, and the line says why, whether that is the share's first answer (then no scheme can
// be used) or comes once a sign-in at the share itself has let tj in.
TEST(SignInServer, OverPlainHttpElsewhereTheLineSaysWhy) {
  FakeShare elsewhere([](const RecordedRequest&) { return ScriptedReply::withStatus(200); },
                      "127.0.0.2");
  const std::string server = "http://127.0.0.2:" + std::to_string(elsewhere.port());
  const ScriptedReply challenge{
      .status = 302,
      .headers = {{"WWW-Authenticate", "Passport1.4 ct=1700000000,rver=7.0.6,id=42"},
                  {"Location", server + "/login?from=share"}}};
  struct Case {
    std::string name;
    std::string folder;  // whose listing draws the challenge
  } cases[] = {{"the first answer", kStart}, {"after a sign-in at the share", kLogs}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    elsewhere.clearRequests();
    RunResult run;
    if (c.folder == kStart) {
      FakeShare share([&](const RecordedRequest&) { return challenge; });
      run = runTool({"-date", "2024_04"}, passportEnvironment(share));
    } else {
      PassportShare share;
      share.setHook([&](const RecordedRequest& r) -> std::optional<ScriptedReply> {
        if (isRequest(r, "PROPFIND", c.folder)) return challenge;
        return std::nullopt;
      });
      run = runTool({"-date", "2024_04"}, passportEnvironment(share.share()));
    }
    EXPECT_EQ(run.exitCode, 1) << run.err;
    ASSERT_FALSE(messages(run.err).empty());
    EXPECT_EQ(messages(run.err).back(),
              "ReadDir /" + c.folder + "/: Passport1.4 sign-in server " + server +
                  " is not reached over https; the password is not sent to it");
    EXPECT_TRUE(elsewhere.requests().empty());
    expectNoSecret(run);
  }
}

// A share that asks for Passport1.4 with 2 000 challenge lines, each sign-in failing: one choice
// of scheme signs in once for the sign-in server it names, not once per line.
TEST(SignInBound, ManyChallengeLinesDrawOneSignInPerChoice) {
  constexpr int kLines = 2000;
  int signIns = 0;
  std::mutex mutex;
  FakeShare share([&](const RecordedRequest& r) {
    if (r.path() == "/login2.srf") {
      std::lock_guard lock(mutex);
      ++signIns;
      return ScriptedReply::withStatus(403);
    }
    ScriptedReply reply = ScriptedReply::withStatus(401);
    for (int i = 0; i < kLines; ++i) {
      reply.headers.emplace_back("WWW-Authenticate", "Passport1.4 ct=" + std::to_string(i));
    }
    reply.headers.emplace_back("Location", share.baseUrl() + "/login");
    return reply;
  });
  RunResult run = runTool({"-date", "2024_04"}, passportEnvironment(share));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(messages(run.err).back(), "NoAuthenticator /" + kStart + "/: 401");
  std::lock_guard lock(mutex);
  // The probe's choice and the start folder's listing's choice.
  EXPECT_EQ(signIns, 2);
}

// A cookie value with a byte that cannot be sent back is warned about once in a run, however
// many requests carry the cookie.
TEST(PassportCookie, InvalidByteIsWarnedAboutOncePerRun) {
  // The share wants the value without the backslash, as the tool sends it.
  std::string value(kCookieValue);
  value.insert(value.size() / 2, "\\");
  PassportShare passport(value);
  RunResult run = runTool({"-date", "2024_04"}, passportEnvironment(passport.share()));
  expectNoSecret(run);
  EXPECT_THAT(run.err, Not(HasSubstr(kCookieValue)));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  auto lines = messages(run.err);
  EXPECT_EQ(lines.back(), SampleTree::standard().outcome("2024_04").totalsLine);
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "Warning: invalid byte 0x5C in a cookie value; dropping invalid bytes"),
            1)
      << run.err;
  EXPECT_GT(passport.share().requests().size(), 10u);
}

// An https share that sends a listing on to plain http: the credentials stay behind, on the
// same host and port as well; a step that stays on https keeps them.
TEST(RedirectCredentials, HttpsToHttpStepCarriesNoCredentials) {
  TempDir certs;
  const TlsFiles tls = makeSelfSignedCertificate(certs.path());
  struct Step {
    std::string scheme;
    bool carries;
    std::string line;
  };
  const Step steps[] = {
      {"http", false, "Authorize /" + kLogs + "/: 401"},
      {"https", true, "PROPFIND /" + kLogs + "/: 404"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE("to " + step.scheme);
    FaultShare faults;
    TlsFront front(faults.share().port(), tls);
    const std::string target =
        step.scheme + "://127.0.0.1:" + std::to_string(front.port()) + "/dav/moved-logs/";
    faults.setFault([&](const RecordedRequest& r) -> std::optional<ScriptedReply> {
      if (isRequest(r, "PROPFIND", kLogs)) {
        return ScriptedReply{.status = 307, .headers = {{"Location", target}}};
      }
      return std::nullopt;
    });
    Environment env = faults.environment();
    env["TJ_WEBDAV"] = front.httpsUrl() + "/dav";
    env["TJ_CA"] = tls.certificate.string();
    RunResult run = runTool({"-date", "2024_04"}, env);
    expectNoSecret(run);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(messages(run.err).back(), step.line) << run.err;
    auto requests = faults.share().requests();
    auto moved = std::find_if(requests.begin(), requests.end(),
                              [](const auto& r) { return sharePath(r) == "moved-logs"; });
    ASSERT_NE(moved, requests.end());
    EXPECT_EQ(moved->hasHeader("Authorization"), step.carries);
    EXPECT_EQ(requests.front().method, "OPTIONS");
    EXPECT_GT(front.tlsConnections(), 0);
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
  // "ca = none" names a CA file that does not exist (beside the settings file), which fails
  // the run as well.
  struct Refusal {
    std::string line;
    std::string reason;
  };
  for (const Refusal& refusal :
       {Refusal{"insecure = true", "unknown key \"insecure\""},
        Refusal{"verify = false", "unknown key \"verify\""},
        Refusal{"ssl_verify = 0", "unknown key \"ssl_verify\""},
        Refusal{"ca = none",
                "cannot read the CA file \"" + (conf.path() / "none").string() + "\""}}) {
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
