/*
 * Starts nginx, Apache and rclone on loopback and drives them with the curl command line. One
 * parameterized test lists a folder, moves a file inside it and reads it back, then compares the
 * answers with the files on disk and with the server's access log. Two further tests cover
 * Apache's double challenges and nginx over TLS with HTTP/2. In each test the temp directories are
 * declared before the server that uses them, so the server is destroyed, and with it stopped,
 * first.
 */
#include "real_server.h"
#include "required_program.h"

#include <gtest/gtest.h>

#include <ostream>

#include "run_tool.h"
#include "sample_tree.h"
#include "temp_dir.h"

namespace tj::test {
namespace {

// One server configuration with the curl options that log in to it. The label ends up in the test
// name, so it must be unique among the setups and hold only letters, digits and underscores, as
// GoogleTest requires.
struct ServerSetup {
  const char* label;
  ServerKind kind;
  ServerAuth auth;
  std::vector<std::string> curlAuth;  // how curl presents the account
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Only the first
// curl option is written, which names the scheme and leaves the account out: nginx_basic reads
// "nginx with ServerAuth::Basic, curl --basic".
void PrintTo(const ServerSetup& setup, std::ostream* out) {
  PrintTo(setup.kind, out);
  *out << " with ";
  PrintTo(setup.auth, out);
  if (!setup.curlAuth.empty()) *out << ", curl " << setup.curlAuth.front();
}

// Already percent-encoded, because it goes into URLs and Destination headers as it stands. The
// trailing slash lets further names be appended directly.
const std::string kStartEscaped =
    "/dav/%E4%BA%91%E7%9B%98%E7%AE%A1%E7%90%86/%E6%97%A5%E5%BF%97/"
    "%E6%9C%BA%E7%94%B5%E5%AD%A6%E9%99%A2/";

struct Curl {
  int status = 0;
  std::string body;
};

// curl with a clean environment (no proxy); the status comes after the body's last line.
Curl curl(const std::vector<std::string>& curlAuth, std::vector<std::string> args) {
  std::vector<std::string> argv = {"curl", "-sS", "-k", "-w", "\n%{http_code}"};
  argv.insert(argv.end(), curlAuth.begin(), curlAuth.end());
  argv.insert(argv.end(), args.begin(), args.end());
  auto result = runProcess(argv, {{"PATH", "/usr/bin:/bin"}}, std::chrono::seconds(30));
  // curl runs without -f, so an HTTP error such as 401 still exits with 0; this fails only when
  // the transfer itself did.
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // The last newline is the one -w wrote: "a\nb\n207" gives body "a\nb" and status 207. With two
  // URLs -w writes after each transfer, so the status is the second one's and the first one's code
  // stays inside the body.
  auto cut = result.out.rfind('\n');
  if (cut == std::string::npos) return {};
  return {std::atoi(result.out.c_str() + cut + 1), result.out.substr(0, cut)};
}

class RealServerTest : public testing::TestWithParam<ServerSetup> {};

TEST_P(RealServerTest, ListsMovesAndServesTheSampleTree) {
  const ServerSetup& setup = GetParam();
  TJ_REQUIRE_INSTALLED(RealServer::available(setup.kind), RealServer::name(setup.kind));
  TempDir share;
  SampleTree::standard().writeTo(share.path());
  RealServer server({.kind = setup.kind, .root = share.path(), .auth = setup.auth});

  if (setup.auth != ServerAuth::None) {
    auto denied = curl({}, {"-X", "PROPFIND", "-H", "Depth: 1", server.baseUrl() + kStartEscaped});
    EXPECT_EQ(denied.status, 401);
  }
  auto listing =
      curl(setup.curlAuth, {"-X", "PROPFIND", "-H", "Depth: 1", server.baseUrl() + kStartEscaped});
  EXPECT_EQ(listing.status, 207);
  EXPECT_NE(listing.body.find("2024_04_summary.log</D:href>"), std::string::npos) << listing.body;
  EXPECT_NE(listing.body.find("collection"), std::string::npos);

  // "%23" stands for '#', which unescaped would begin a URL fragment and cut the name short.
  const std::string deep = kStartEscaped + "logs/deep/%E6%9B%B4%E6%B7%B1%20%E4%B8%80%E5%B1%82/";
  auto move =
      curl(setup.curlAuth, {"-X", "MOVE", "-H", "Overwrite: T", "-H",
                            "Destination: " + server.baseUrl() + deep + "2024_04_15%20%231.txt",
                            server.baseUrl() + deep + "2024_04_15%20%231.log"});
  // Nothing was there under the new name: created, which nginx too answers with 204.
  EXPECT_EQ(move.status, setup.kind == ServerKind::Nginx ? 204 : 201);
  // Two requests in one curl run share a connection.
  auto read = curl(setup.curlAuth, {server.baseUrl() + deep + "2024_04_15%20%231.txt",
                                    server.baseUrl() + deep + "2024_04_15%20%231.txt"});
  EXPECT_EQ(read.status, 200);
  EXPECT_NE(read.body.find("已经上传过，过滤"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(
      share.path() / "云盘管理/日志/机电学院/logs/deep/更深 一层/2024_04_15 #1.txt"));

  auto log = server.accessLog();
  // Fatal, unlike the checks above, because back() on an empty vector is undefined.
  ASSERT_FALSE(log.empty()) << server.errorLog();
  EXPECT_EQ(log.back().method, "GET");
  // The two GETs of the last curl run are the newest entries. Since they share a connection, there
  // must also be fewer connections than requests.
  EXPECT_EQ(log.back().connection, log[log.size() - 2].connection);
  EXPECT_LT(server.distinctConnections(), static_cast<int>(log.size()));
}

// The account is the default one of ServerOptions. With --anyauth curl first asks without
// credentials and then takes the strongest scheme offered, so Digest is chosen over Basic.
INSTANTIATE_TEST_SUITE_P(
    Kinds, RealServerTest,
    testing::Values(
        ServerSetup{"nginx", ServerKind::Nginx, ServerAuth::None, {}},
        ServerSetup{
            "nginx_basic", ServerKind::Nginx, ServerAuth::Basic, {"--basic", "-u", "tj:secret"}},
        ServerSetup{"apache", ServerKind::Apache, ServerAuth::None, {}},
        ServerSetup{
            "apache_basic", ServerKind::Apache, ServerAuth::Basic, {"--basic", "-u", "tj:secret"}},
        ServerSetup{"apache_digest",
                    ServerKind::Apache,
                    ServerAuth::Digest,
                    {"--digest", "-u", "tj:secret"}},
        ServerSetup{"apache_digest_offering_basic",
                    ServerKind::Apache,
                    ServerAuth::DigestOfferingBasic,
                    {"--anyauth", "-u", "tj:secret"}},
        ServerSetup{
            "rclone_basic", ServerKind::Rclone, ServerAuth::Basic, {"--basic", "-u", "tj:secret"}}),
    [](const testing::TestParamInfo<ServerSetup>& test) { return std::string(test.param.label); });

TEST(RealServerOptionsTest, ApacheOffersBothChallengesAndAcceptsOnlyItsOwnScheme) {
  TJ_REQUIRE_INSTALLED(RealServer::available(ServerKind::Apache), "Apache");
  TempDir share;
  for (auto [auth, accepted, refused] :
       {std::tuple{ServerAuth::BasicOfferingDigest, "--basic", "--digest"},
        std::tuple{ServerAuth::DigestOfferingBasic, "--digest", "--basic"}}) {
    RealServer server({.kind = ServerKind::Apache, .root = share.path(), .auth = auth});
    // The headers go to standard output and the body is thrown away, so only header text is
    // searched for the challenges.
    auto challenge =
        runProcess({"curl", "-sS", "-D", "-", "-o", "/dev/null", server.davUrl() + "/"},
                   {{"PATH", "/usr/bin:/bin"}});
    EXPECT_NE(challenge.out.find("WWW-Authenticate: Basic realm=\"tj\""), std::string::npos);
    EXPECT_NE(challenge.out.find("WWW-Authenticate: Digest realm=\"tj\""), std::string::npos);
    const std::vector<std::string> propfind = {"-X", "PROPFIND", "-H", "Depth: 0",
                                               server.davUrl() + "/"};
    EXPECT_EQ(curl({accepted, "-u", "tj:secret"}, propfind).status, 207);
    // curl is held to one scheme here and cannot switch to the other, so the 401 is the server's
    // final answer to it.
    EXPECT_EQ(curl({refused, "-u", "tj:secret"}, propfind).status, 401);
  }
}

TEST(RealServerOptionsTest, NginxServesHttpsWithHttp2) {
  TJ_REQUIRE_INSTALLED(RealServer::available(ServerKind::Nginx), "nginx");
  TempDir share;
  SampleTree::standard().writeTo(share.path());
  TempDir keys;
  RealServer server({.kind = ServerKind::Nginx,
                     .root = share.path(),
                     .tls = makeSelfSignedCertificate(keys.path())});
  // Searching backwards from position 0 can only match at the very start, which makes this a
  // prefix test.
  EXPECT_EQ(server.baseUrl().rfind("https://127.0.0.1:", 0), 0u);
  auto listing = runProcess(
      {"curl", "-sS", "-k", "--http2", "-o", "/dev/null", "-w", "%{http_version} %{http_code}",
       "-X", "PROPFIND", "-H", "Depth: 1", server.baseUrl() + kStartEscaped},
      {{"PATH", "/usr/bin:/bin"}});
  // --http2 lets curl fall back to an older protocol without an error, so the version is compared
  // too: a fallback would print "1.1 207".
  EXPECT_EQ(listing.out, "2 207") << listing.err;
}

}  // namespace
}  // namespace tj::test
