// Whole runs with several requests in flight against the same runs one request at a time, on
// real servers and on shares whose credential state changes in mid-run: the same lines in the
// same order (time stamps aside), the same status, and the same files on the share afterwards,
// byte for byte.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <ostream>

#include "fake_dav_tree.h"
#include "fake_share.h"
#include "file_text.h"
#include "real_server.h"
#include "required_program.h"
#include "run_tool.h"
#include "sample_tree.h"
#include "slow_relay.h"
#include "temp_dir.h"

namespace tj::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPeriod = "2024_04";
constexpr const char* kUser = "tj";
constexpr const char* kPassword = "Parallel pass, 8";

// What anyone can see of a run.
struct Seen {
  int status = -1;
  std::vector<std::string> lines;
  std::map<std::string, std::string> files;  // path below the share root -> content

  bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& seen, std::ostream* out) {
  *out << "status " << seen.status << "\n";
  for (const auto& line : seen.lines) *out << "  " << line << "\n";
}

std::map<std::string, std::string> filesOf(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const std::string& path : filesBelow(root)) files[path] = fileText(root / path);
  return files;
}

Seen runSeen(const std::string& davUrl, int parallel, const fs::path& root,
             Environment extra = {}) {
  Environment env{{"TJ_WEBDAV", davUrl},
                  {"TJ_USER", kUser},
                  {"TJ_SECERT", kPassword},
                  {"TJ_FOLDER", std::string(kStartFolder)},
                  {"TJ_PARALLEL", std::to_string(parallel)}};
  env.insert(extra.begin(), extra.end());
  RunResult run = runTool({"-date", kPeriod}, env);
  return {run.exitCode, messages(run.err), root.empty() ? decltype(Seen::files){} : filesOf(root)};
}

struct RealCase {
  const char* name;
  ServerKind kind;
  ServerAuth auth;
};

void PrintTo(const RealCase& c, std::ostream* out) {
  *out << c.name;
}

class RealShareParallel : public testing::TestWithParam<RealCase> {};

// Each run gets a share of its own, written from the sample tree.
TEST_P(RealShareParallel, EightInFlightSeeWhatOneAtATimeSees) {
  const RealCase& c = GetParam();
  TJ_REQUIRE_INSTALLED(RealServer::available(c.kind), RealServer::name(c.kind));
  std::map<int, Seen> seen;
  for (int parallel : {1, 8}) {
    TempDir share;
    SampleTree::standard().writeTo(share.path());
    RealServer server({.kind = c.kind,
                       .root = share.path(),
                       .auth = c.auth,
                       .user = kUser,
                       .password = kPassword});
    seen[parallel] = runSeen(server.davUrl(), parallel, share.path());
    EXPECT_EQ(seen[parallel].status, 0);
    EXPECT_LE(server.distinctConnections(), parallel);
  }
  EXPECT_EQ(seen[8], seen[1]);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, RealShareParallel,
    testing::Values(RealCase{"nginx", ServerKind::Nginx, ServerAuth::None},
                    RealCase{"nginxBasic", ServerKind::Nginx, ServerAuth::Basic},
                    RealCase{"apacheDigest", ServerKind::Apache, ServerAuth::Digest}),
    [](const auto& test) { return std::string(test.param.name); });

// Apache retires each nonce after a second, and a relay slows the walk to several seconds:
// nonces go stale in mid-run while requests are in flight.
TEST(StaleNonceParallel, EightInFlightSeeWhatOneAtATimeSees) {
  TJ_REQUIRE_INSTALLED(RealServer::available(ServerKind::Apache), "Apache");
  std::map<int, Seen> seen;
  for (int parallel : {1, 8}) {
    TempDir share;
    SampleTree::standard().writeTo(share.path());
    RealServer server({.kind = ServerKind::Apache,
                       .root = share.path(),
                       .auth = ServerAuth::Digest,
                       .user = kUser,
                       .password = kPassword,
                       .digestNonceLifetimeSeconds = 1});
    SlowRelay relay(server.port(), std::chrono::milliseconds(200));
    seen[parallel] = runSeen("http://127.0.0.1:" + std::to_string(relay.port()) + "/dav", parallel,
                             share.path());
    EXPECT_EQ(seen[parallel].status, 0);
    // Past the negotiation, every 401 is a nonce the share retired in mid-run.
    std::vector<AccessRecord> log = server.accessLog();
    int stale = 0;
    for (size_t i = 2; i < log.size(); ++i) stale += log[i].status == 401;
    EXPECT_GE(stale, 1) << "parallel " << parallel << ": no nonce went stale";
  }
  EXPECT_EQ(seen[8], seen[1]);
}

// A Passport1.4 share whose cookie expires after every few requests: an expired cookie is
// answered by a redirect that asks for a new sign-in, as such shares do.
class ExpiringPassportShare {
 public:
  ExpiringPassportShare() : share_([this](const RecordedRequest& r) { return answer(r); }) {
    SampleTree::standard().addTo(tree_);
  }
  std::string davUrl() const { return share_.baseUrl() + "/dav"; }
  std::map<std::string, std::string> files() const {
    std::map<std::string, std::string> out;
    for (const std::string& path : tree_.filePaths()) out[path] = *tree_.content(path);
    return out;
  }
  int signIns() const { return signIns_; }

 private:
  static constexpr int kRequestsPerCookie = 6;

  ScriptedReply answer(const RecordedRequest& r) {
    std::unique_lock guard(lock_);
    if (r.path() == "/login2.srf") {
      ++signIns_;
      return {.status = 200,
              .headers = {
                  {"Authentication-Info", "Passport1.4 da-status=success,from-PP='t=T1&p=P1'"}}};
    }
    if (r.header("Authorization").starts_with("Passport1.4 from-PP=")) {
      return {
          .status = 200,
          .headers = {{"Set-Cookie", "MSPAuth=gen" + std::to_string(generation_) + "; path=/"}}};
    }
    const std::string cookie = r.header("Cookie");
    const std::string current = "MSPAuth=gen" + std::to_string(generation_);
    HeaderList challenge = {{"WWW-Authenticate", "Passport1.4 ct=1700000000,rver=7.0.6,id=42"},
                            {"Location", share_.baseUrl() + "/login?from=share"}};
    if (cookie.empty()) return {.status = 401, .headers = challenge};
    if (cookie != current) return {.status = 302, .headers = challenge};
    if (++served_ % kRequestsPerCookie == 0) ++generation_;
    guard.unlock();
    return tree_.handle(r);
  }

  std::mutex lock_;
  int generation_ = 1;
  int served_ = 0;
  std::atomic<int> signIns_ = 0;
  FakeDavTree tree_;
  FakeShare share_;
};

TEST(ExpiringPassportParallel, EightInFlightSeeWhatOneAtATimeSees) {
  std::map<int, Seen> seen;
  for (int parallel : {1, 8}) {
    ExpiringPassportShare share;
    seen[parallel] = runSeen(share.davUrl(), parallel, {});
    seen[parallel].files = share.files();
    EXPECT_EQ(seen[parallel].status, 0);
    EXPECT_GT(share.signIns(), 2);  // the cookie did expire in mid-run
  }
  EXPECT_EQ(seen[8], seen[1]);
}

}  // namespace
}  // namespace tj::test
