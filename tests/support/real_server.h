// Real WebDAV servers from the system's packages, started on loopback for one test.
//
// Usage:
//   TempDir share;  SampleTree::standard().writeTo(share.path());
//   RealServer server({.kind = ServerKind::Nginx, .root = share.path()});
//   ... TJ_WEBDAV = server.davUrl() ...
//   EXPECT_EQ(server.distinctConnections(), 1);
//
// The server serves `root` at the URL path "/dav/" on a free port, writes its configuration,
// logs and runtime files into a private temp directory (removed afterwards), and answers
// before the constructor returns. The destructor stops it and waits for it to exit. A server
// that cannot start throws std::runtime_error with its error log.
//
// How they differ: to a MOVE whose destination folder is missing, nginx creates the folder,
// Apache answers 500 and rclone 403 (none answers 409); to a move that creates the new name
// nginx answers 204, the others 201; rclone answers 201 to a MKCOL of an existing folder, and
// lets OPTIONS through without credentials.
//
// Running as root: nginx workers run as root; Apache refuses root, so its workers run as
// "nobody" and the served directory is handed to that account (chown -R). Every folder above
// `root` must then be world-searchable (TempDir's are).
#pragma once

#include <sys/types.h>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace tj::test {

// A TCP port on 127.0.0.1 that nothing listens on at the moment of the call.
int freeLoopbackPort();

enum class ServerKind { Nginx, Apache, Rclone };

enum class ServerAuth {
  None,
  Basic,                // nginx, Apache, rclone
  Digest,               // Apache only
  DigestOfferingBasic,  // Apache: challenges name Basic and Digest; only Digest is accepted
  BasicOfferingDigest,  // Apache: challenges name Basic and Digest; only Basic is accepted
};

// How kinds and credential settings read in test names and failure messages ("nginx",
// "ServerAuth::Basic"), so that a parameterized case names its server.
void PrintTo(ServerKind kind, std::ostream* out);
void PrintTo(ServerAuth auth, std::ostream* out);

struct TlsFiles {
  std::filesystem::path certificate;
  std::filesystem::path key;
};

// nginx's limit_req on the share: `perSecond` requests a second, `burst` beyond that let
// through at once (nodelay), the rest refused with `status` (0: nginx's own, 503).
struct RequestRate {
  int perSecond = 10;
  int burst = 0;
  int status = 0;
};

struct ServerOptions {
  ServerKind kind = ServerKind::Nginx;
  std::filesystem::path root{};  // served at /dav/
  ServerAuth auth = ServerAuth::None;
  std::string user = "tj";
  std::string password = "secret";
  int digestNonceLifetimeSeconds = 300;        // Apache's AuthDigestNonceLifetime
  std::optional<TlsFiles> tls{};               // nginx only: https with HTTP/2 offered
  std::optional<RequestRate> limitRequests{};  // nginx only: a share that limits requests
};

// One request as the server's access log has it.
struct AccessRecord {
  std::string connection;  // the server's connection identifier
  std::string method;
  std::string target;  // as on the request line (rclone: the decoded path)
  int status = 0;      // 0 when the server does not log it (rclone)
};

class RealServer {
 public:
  explicit RealServer(ServerOptions options);
  ~RealServer();
  RealServer(const RealServer&) = delete;
  RealServer& operator=(const RealServer&) = delete;

  // Whether the kind's program (and for nginx its WebDAV module) is installed.
  static bool available(ServerKind kind);
  static const char* name(ServerKind kind);

  int port() const { return port_; }
  std::string baseUrl() const;  // "http://127.0.0.1:PORT" ("https" with TLS)
  std::string davUrl() const;   // baseUrl() + "/dav"

  std::filesystem::path accessLogPath() const { return accessLog_; }
  std::vector<AccessRecord> accessLog() const;
  int distinctConnections() const;
  std::string errorLog() const;

 private:
  void writeNginxConfig();
  void writeApacheConfig();
  void start(const std::vector<std::string>& argv);
  void waitUntilAnswering();
  void stop();

  ServerOptions options_;
  std::filesystem::path dir_;  // private temp directory
  std::filesystem::path accessLog_;
  std::filesystem::path errorLog_;
  std::filesystem::path config_;
  int port_ = 0;
  pid_t pid_ = -1;
};

// Writes a self-signed certificate for 127.0.0.1 and its key into `dir` (openssl command line).
TlsFiles makeSelfSignedCertificate(const std::filesystem::path& dir);

}  // namespace tj::test
