// Whole runs of the tool against Apache with Digest credentials on loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "finished_walk.h"
#include "real_server.h"
#include "required_program.h"
#include "run_tool.h"
#include "sample_tree.h"
#include "slow_relay.h"
#include "temp_dir.h"

namespace tj::test {
namespace {

constexpr const char* kPeriod = "2024_04";
constexpr const char* kUser = "tj";
constexpr const char* kPassword = "Digest pass, 42";

class DigestShareTest : public testing::Test {
 protected:
  void SetUp() override {
    TJ_REQUIRE_INSTALLED(RealServer::available(ServerKind::Apache), "Apache");
    tree_.writeTo(share_.path());
  }

  ServerOptions options(ServerAuth auth) const {
    return {.kind = ServerKind::Apache,
            .root = share_.path(),
            .auth = auth,
            .user = kUser,
            .password = kPassword};
  }

  RunResult runWalk(const std::string& davUrl) {
    return runTool({"-date", kPeriod}, {{"TJ_WEBDAV", davUrl},
                                        {"TJ_USER", kUser},
                                        {"TJ_SECERT", kPassword},
                                        {"TJ_FOLDER", std::string(kStartFolder)}});
  }

  // The run printed every handled file and the totals, and moved what it had to.
  void expectFinishedWalk(const RunResult& run) {
    test::expectFinishedWalk(run, tree_.outcome(kPeriod), share_.path(), kPassword);
  }

  static std::vector<int> statuses(const std::vector<AccessRecord>& log, size_t count) {
    std::vector<int> out;
    for (size_t i = 0; i < std::min(count, log.size()); ++i) out.push_back(log[i].status);
    return out;
  }

  SampleTree tree_ = SampleTree::standard();
  TempDir share_;
};

TEST_F(DigestShareTest, WalkWithMovesSucceeds) {
  RealServer server(options(ServerAuth::Digest));
  RunResult run = runWalk(server.davUrl());
  expectFinishedWalk(run);

  std::vector<AccessRecord> log = server.accessLog();
  ASSERT_GE(log.size(), 3u);
  // The probe draws the challenge and is sent again with Digest credentials; every
  // later request is accepted at once.
  EXPECT_EQ(log[0].method, "OPTIONS");
  EXPECT_EQ(statuses(log, 2), (std::vector<int>{401, 200}));
  EXPECT_TRUE(std::none_of(log.begin() + 2, log.end(), [](const AccessRecord& r) {
    return r.status == 401;
  })) << server.errorLog();
  EXPECT_TRUE(std::any_of(log.begin(), log.end(),
                          [](const AccessRecord& r) { return r.method == "MOVE"; }));
}

struct TrialCase {
  const char* name;
  ServerAuth auth;
  std::vector<int> probeStatuses;  // the probe's sends: none, then the trial's candidates
};

void PrintTo(const TrialCase& c, std::ostream* out) {
  *out << "Apache ";
  PrintTo(c.auth, out);
  *out << ", probe answered";
  for (int status : c.probeStatuses) *out << " " << status;
}

class DigestTrialTest : public DigestShareTest, public testing::WithParamInterface<TrialCase> {};

TEST_P(DigestTrialTest, ShareOfferingBasicAndDigestRunsTheTrial) {
  RealServer server(options(GetParam().auth));
  RunResult run = runWalk(server.davUrl());
  expectFinishedWalk(run);

  std::vector<AccessRecord> log = server.accessLog();
  const size_t probe = GetParam().probeStatuses.size();
  EXPECT_EQ(statuses(log, probe), GetParam().probeStatuses);
  ASSERT_GT(log.size(), probe);
  EXPECT_TRUE(std::none_of(log.begin() + static_cast<long>(probe), log.end(),
                           [](const AccessRecord& r) { return r.status == 401; }));
}

INSTANTIATE_TEST_SUITE_P(
    Table, DigestTrialTest,
    testing::Values(
        TrialCase{"DigestWinsAfterBasicFails", ServerAuth::DigestOfferingBasic, {401, 401, 200}},
        TrialCase{"BasicWinsAndDigestIsDropped", ServerAuth::BasicOfferingDigest, {401, 200}}),
    [](const auto& test) { return std::string(test.param.name); });

// A share that retires its nonces after a second, and a walk slowed down to last
// several seconds: each retired nonce is answered with stale=true and renewed.
TEST_F(DigestShareTest, StaleNonceIsRenewedDuringALongWalk) {
  ServerOptions shortLived = options(ServerAuth::Digest);
  shortLived.digestNonceLifetimeSeconds = 1;
  RealServer server(shortLived);
  SlowRelay relay(server.port(), std::chrono::milliseconds(120));

  RunResult run = runWalk("http://127.0.0.1:" + std::to_string(relay.port()) + "/dav");
  expectFinishedWalk(run);

  std::vector<AccessRecord> log = server.accessLog();
  int renewals = 0;
  for (size_t i = 2; i + 1 < log.size(); ++i) {
    if (log[i].status != 401) continue;
    ++renewals;
    // The same request goes again at once, and is accepted.
    EXPECT_EQ(log[i + 1].method, log[i].method);
    EXPECT_EQ(log[i + 1].target, log[i].target);
    EXPECT_NE(log[i + 1].status, 401);
  }
  EXPECT_GE(renewals, 2) << server.errorLog();
}

}  // namespace
}  // namespace tj::test
