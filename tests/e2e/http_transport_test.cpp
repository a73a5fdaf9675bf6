// The tool through real parts on loopback: a forward proxy (tinyproxy) carrying a walk
// for a host name that is not a loopback literal, and an nginx https share on HTTP/2
// whose certificate comes from a CA made for the test.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "file_text.h"
#include "loopback_socket.h"
#include "real_server.h"
#include "required_program.h"
#include "run_tool.h"
#include "sample_tree.h"
#include "temp_dir.h"

namespace tj::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Each test starts real servers on loopback, runs the tool against them as a separate process, and
// judges it from two sides: exit status and last console line on one, the servers' own logs on the
// other. The logs show what the console cannot: which route a request took, its protocol version
// and how many connections were opened. Helpers come first: a probe for installed programs, a host
// name fit for the proxy test, a proxy process, a throwaway CA and a wait for late log entries.
// Where a needed program or host name is lacking, the test is skipped.
const char* const kPeriod = "2024_04";

// Asks a shell to look the program up, with a fixed search path that includes the sbin
// directories, where daemons are often installed. The name is pasted into the shell text unquoted,
// so pass plain program names only.
bool installed(const std::string& program) {
  return runProcess({"sh", "-c", "command -v " + program},
                    {{"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"}})
             .exitCode == 0;
}

// This machine's own name when every address it resolves to is a loopback address;
// "" otherwise.
std::string loopbackHostName() {
  // Zero-filled, and gethostname is given one byte less than the size, so the name is terminated
  // even if it was cut short.
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return {};
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(name, nullptr, &hints, &found) != 0) return {};
  bool loopback = found != nullptr;
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_family == AF_INET) {
      auto* v4 = reinterpret_cast<sockaddr_in*>(a->ai_addr);
      loopback = loopback && (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
    } else if (a->ai_family == AF_INET6) {
      auto* v6 = reinterpret_cast<sockaddr_in6*>(a->ai_addr);
      loopback = loopback && IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr);
    }
  }
  ::freeaddrinfo(found);
  std::string host = name;
  // A localhost name is no use to the caller even though it is loopback: the proxy test expects
  // the tool to reach localhost directly, so the proxy would see nothing.
  if (host == "localhost" || host.ends_with(".localhost")) return {};
  return loopback ? host : std::string();
}

// tinyproxy in the foreground with a private configuration, on a free loopback port.
class Tinyproxy {
 public:
  explicit Tinyproxy(const fs::path& dir)
      : port_(test::freeLoopbackPort()), log_(dir / "tinyproxy.log") {
    fs::path config = dir / "tinyproxy.conf";
    // The stream is a temporary, closed at the end of this statement, so the configuration is
    // complete on disk before the fork below.
    std::ofstream(config) << "Port " << port_ << "\nListen 127.0.0.1\nTimeout 60\n"
                          << "LogLevel Info\nLogFile \"" << log_.string() << "\"\n"
                          << "PidFile \"" << (dir / "tinyproxy.pid").string() << "\"\n"
                          << "MaxClients 20\nAllow 127.0.0.1\n";
    pid_ = ::fork();
    // The child only replaces itself with tinyproxy. If that fails, _exit ends it at once, without
    // running the exit handlers or flushing the buffers it inherited from the test process.
    if (pid_ == 0) {
      ::execlp("tinyproxy", "tinyproxy", "-d", "-c", config.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Waits at most 100 times 50 ms, about 5 seconds, and then returns either way. The constructor
    // reports no failure, so a test has to check running() before relying on the proxy.
    for (int i = 0; i < 100 && !answersOnLoopback(port_); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~Tinyproxy() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  bool running() const { return answersOnLoopback(port_); }
  // The request lines the proxy logged ("PROPFIND http://host:port/dav/... HTTP/1.1").
  std::vector<std::string> requests() const {
    std::vector<std::string> out;
    std::istringstream in(fileText(log_));
    for (std::string line; std::getline(in, line);) {
      auto at = line.find("): ");
      if (line.find("Request (file descriptor") != std::string::npos && at != std::string::npos) {
        out.push_back(line.substr(at + 3));
      }
    }
    return out;
  }

 private:
  int port_;
  fs::path log_;
  pid_t pid_ = -1;
};

// The two halves go to opposite sides: the CA certificate to the tool through TJ_CA, the server's
// files to nginx. The CA's private key stays behind in the directory, as nothing needs it after
// signing.
struct TestCa {
  fs::path caCertificate;
  TlsFiles server;
};

// A CA and a certificate it signs for 127.0.0.1, made with the openssl command line.
TestCa makeCa(const fs::path& dir) {
  Environment env{{"PATH", "/usr/bin:/bin"}};
  auto run = [&](std::vector<std::string> argv) {
    auto r = runProcess(argv, env, std::chrono::seconds(60));
    EXPECT_EQ(r.exitCode, 0) << argv[1] << ": " << r.err;
  };
  // Only paths so far; the files exist once the three openssl runs below have succeeded, and those
  // must stay in this order.
  TestCa ca{dir / "ca.pem", {dir / "server.pem", dir / "server.key"}};
  std::string caKey = (dir / "ca.key").string();
  std::string csr = (dir / "server.csr").string();
  std::string ext = (dir / "server.ext").string();
  // Signing with "openssl x509 -req" does not take extensions from the request by default, so they
  // are supplied in this file. The IP entry is what ties the certificate to 127.0.0.1.
  std::ofstream(ext) << "subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n"
                     << "basicConstraints=CA:FALSE\n";
  // With -x509 the result is a self-signed certificate instead of a request, and -nodes leaves the
  // key unencrypted so that no passphrase is asked for.
  run({"openssl",
       "req",
       "-x509",
       "-newkey",
       "ec",
       "-pkeyopt",
       "ec_paramgen_curve:prime256v1",
       "-nodes",
       "-keyout",
       caKey,
       "-out",
       ca.caCertificate.string(),
       "-days",
       "2",
       "-subj",
       "/CN=tj test CA",
       "-addext",
       "basicConstraints=critical,CA:TRUE",
       "-addext",
       "keyUsage=critical,keyCertSign,cRLSign"});
  run({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
       "-keyout", ca.server.key.string(), "-out", csr, "-subj", "/CN=127.0.0.1"});
  // Needs the CA certificate and key from the first run and the request from the second.
  run({"openssl", "x509", "-req", "-in", csr, "-CA", ca.caCertificate.string(), "-CAkey", caKey,
       "-CAcreateserial", "-out", ca.server.certificate.string(), "-days", "2", "-extfile", ext});
  return ca;
}

Environment walkEnvironment(const std::string& webdav) {
  return {{"TJ_WEBDAV", webdav},
          {"TJ_USER", "tj"},
          {"TJ_SECERT", "secret"},
          {"TJ_FOLDER", std::string(kStartFolder)}};
}

// nginx logs a request once it is finished on its side, which may be a moment after the
// client has its reply: waits until `count` requests are logged.
size_t loggedRequests(const RealServer& server, size_t count) {
  // Gives up after 100 times 20 ms, about 2 seconds, and the count returned is whatever is logged
  // by then, which may be below or above `count`. Callers therefore still compare it.
  for (int i = 0; i < 100 && server.accessLog().size() < count; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return server.accessLog().size();
}

std::string lastMessage(const RunResult& run) {
  auto lines = messages(run.err);
  return lines.empty() ? std::string() : lines.back();
}

TEST(RealProxy, CarriesANamedShareWhileLocalhostGoesDirect) {
  TJ_REQUIRE_INSTALLED(RealServer::available(ServerKind::Nginx), "nginx");
  TJ_REQUIRE_INSTALLED(installed("tinyproxy"), "tinyproxy");
  std::string host = loopbackHostName();
  if (host.empty()) {
    GTEST_SKIP() << "this machine's name does not resolve to loopback only, so no share "
                    "name can reach the proxy without leaving the machine";
  }
  TempDir share;
  TempDir proxyDir;
  SampleTree::standard().writeTo(share.path());
  const auto outcome = SampleTree::standard().outcome(kPeriod);
  RealServer server({.kind = ServerKind::Nginx, .root = share.path()});
  Tinyproxy proxy(proxyDir.path());
  ASSERT_TRUE(proxy.running()) << fileText(proxyDir.path() / "tinyproxy.log");

  const std::string named = "http://" + host + ":" + std::to_string(server.port()) + "/dav";
  auto env = walkEnvironment(named);
  // The first run names the proxy in upper case only; the lower-case spelling joins it for the
  // localhost run.
  env["HTTP_PROXY"] = proxy.url();
  auto viaProxy = runTool({"-date", kPeriod}, env);
  ASSERT_EQ(viaProxy.exitCode, 0) << viaProxy.err;
  EXPECT_EQ(lastMessage(viaProxy), outcome.totalsLine);
  auto carried = proxy.requests();
  ASSERT_FALSE(carried.empty());
  // Equal counts mean that nginx saw as many requests as the proxy passed on, so none went around
  // it.
  EXPECT_EQ(loggedRequests(server, carried.size()), carried.size());
  // A client sends a plain HTTP proxy the absolute URL, so the share's full address appears in the
  // request line.
  EXPECT_THAT(carried, ::testing::Contains(HasSubstr("PROPFIND " + named + "/")));
  for (const auto& line : carried) EXPECT_THAT(line, HasSubstr(named + "/"));

  // The same share through localhost: direct, although the proxy is still named.
  size_t before = server.accessLog().size();
  env["TJ_WEBDAV"] = "http://localhost:" + std::to_string(server.port()) + "/dav";
  env["http_proxy"] = proxy.url();
  auto direct = runTool({"-date", kPeriod}, env);
  ASSERT_EQ(direct.exitCode, 0) << direct.err;
  EXPECT_EQ(lastMessage(direct), outcome.totalsLine);
  // Read together with the next check: nginx logged more requests while the proxy's count stood
  // still, so the walk went direct.
  EXPECT_GT(loggedRequests(server, before + 1), before);
  EXPECT_EQ(proxy.requests().size(), carried.size());
}

TEST(RealTls, TrustedThroughCaTheWalkRunsOverHttp2) {
  TJ_REQUIRE_INSTALLED(RealServer::available(ServerKind::Nginx), "nginx");
  TJ_REQUIRE_INSTALLED(installed("openssl"), "openssl");
  TempDir share;
  TempDir keys;
  SampleTree::standard().writeTo(share.path());
  const auto outcome = SampleTree::standard().outcome(kPeriod);
  TestCa ca = makeCa(keys.path());
  RealServer server({.kind = ServerKind::Nginx, .root = share.path(), .tls = ca.server});

  auto untrusted = runTool({"-date", kPeriod}, walkEnvironment(server.davUrl()));
  EXPECT_EQ(untrusted.exitCode, 1) << untrusted.err;
  // The URL is shown percent-encoded: E4 BA 91 is the UTF-8 form of 云.
  EXPECT_THAT(lastMessage(untrusted),
              HasSubstr(": Propfind \"" + server.baseUrl() + "/dav/%E4%BA%91"));
  EXPECT_THAT(lastMessage(untrusted), HasSubstr("\": TLS failure (SSL certificate problem"));
  // The handshake failed before any request was sent, so nginx has nothing to log, and the entries
  // read further down belong to the trusted run.
  EXPECT_TRUE(server.accessLog().empty());

  auto env = walkEnvironment(server.davUrl());
  env["TJ_CA"] = ca.caCertificate.string();
  auto trusted = runTool({"-date", kPeriod}, env);
  ASSERT_EQ(trusted.exitCode, 0) << trusted.err;
  EXPECT_EQ(lastMessage(trusted), outcome.totalsLine);
  std::string log = fileText(server.accessLogPath());
  // Without this, an empty log would pass the loop below without a single check.
  ASSERT_FALSE(log.empty());
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) EXPECT_THAT(line, HasSubstr(" HTTP/2.0\""));
  // HTTP/2 multiplexes the whole walk over one connection.
  EXPECT_EQ(server.distinctConnections(), 1);
}

// Eight requests in flight to an https share that speaks HTTP/2: each thread has an HTTP/2
// connection of its own, so at most eight, and the run shows what the run one request at a
// time shows over its one connection.
TEST(RealTls, EightInFlightUseAtMostEightHttp2Connections) {
  TJ_REQUIRE_INSTALLED(RealServer::available(ServerKind::Nginx), "nginx");
  TJ_REQUIRE_INSTALLED(installed("openssl"), "openssl");
  TempDir keys;
  TestCa ca = makeCa(keys.path());
  // Keyed by the number of requests in flight; holds the console messages and the files found on
  // the share afterwards.
  std::map<int, std::pair<std::vector<std::string>, std::vector<std::string>>> seen;
  for (int parallel : {1, 8}) {
    // A fresh share for each round, since a walk renames files and the second would otherwise
    // start from the first one's result. The CA is reused.
    TempDir share;
    SampleTree::standard().writeTo(share.path());
    RealServer server({.kind = ServerKind::Nginx, .root = share.path(), .tls = ca.server});
    auto env = walkEnvironment(server.davUrl());
    env["TJ_CA"] = ca.caCertificate.string();
    env["TJ_PARALLEL"] = std::to_string(parallel);
    auto run = runTool({"-date", kPeriod}, env);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    seen[parallel] = {messages(run.err), filesBelow(share.path())};
    EXPECT_GE(server.distinctConnections(), 1) << "parallel " << parallel;
    // With the check above, one request at a time must give exactly one connection, and eight may
    // give from one to eight.
    EXPECT_LE(server.distinctConnections(), parallel) << "parallel " << parallel;
    std::istringstream lines(fileText(server.accessLogPath()));
    for (std::string line; std::getline(lines, line);) EXPECT_THAT(line, HasSubstr(" HTTP/2.0\""));
  }
  EXPECT_EQ(seen[8], seen[1]);
}

// With Basic the walk may involve a refused request and a repeat with credentials; both have to
// travel over the same connection for the count to stay at one.
TEST(RealReuse, AWalkUsesOneConnectionWithAndWithoutANegotiation) {
  TJ_REQUIRE_INSTALLED(RealServer::available(ServerKind::Nginx), "nginx");
  for (ServerAuth auth : {ServerAuth::None, ServerAuth::Basic}) {
    SCOPED_TRACE(auth == ServerAuth::None ? "open share" : "Basic");
    TempDir share;
    SampleTree::standard().writeTo(share.path());
    RealServer server({.kind = ServerKind::Nginx, .root = share.path(), .auth = auth});
    auto run = runTool({"-date", kPeriod}, walkEnvironment(server.davUrl()));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(lastMessage(run), SampleTree::standard().outcome(kPeriod).totalsLine);
    EXPECT_EQ(server.distinctConnections(), 1) << fileText(server.accessLogPath());
  }
}

}  // namespace
}  // namespace tj::test
