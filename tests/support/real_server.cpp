/*
 * Runs an installed nginx, Apache or rclone as a WebDAV server on loopback, serving a folder at
 * /dav for as long as the RealServer object lives. The constructor checks the options, makes a
 * temporary folder for configuration and logs, writes what the chosen server needs, spawns it and
 * waits until it accepts connections; the destructor stops it and removes the folder. The process
 * id is the state that starting, waiting and stopping share, and it is -1 when there is nothing to
 * stop. The access log is read back from the server's own file and parsed into records, from which
 * connections are counted.
 */
#include "real_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "file_text.h"
#include "loopback_socket.h"
#include "run_tool.h"

// Handed to posix_spawn in start(), so the server inherits the environment of the test program.
extern char** environ;

namespace tj::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kNginx = "/usr/sbin/nginx";
constexpr const char* kNginxDavModule = "/usr/lib/nginx/modules/ngx_http_dav_ext_module.so";
constexpr const char* kApache = "/usr/sbin/apache2";
constexpr const char* kApacheModules = "/usr/lib/apache2/modules";
constexpr const char* kRclone = "/usr/bin/rclone";
constexpr const char* kRealm = "tj";

void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // A failed open shows here too, because it leaves the stream in a failed state.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Quotes keep a path with spaces a single argument in the nginx and Apache configurations.
std::string inQuotes(const fs::path& path) {
  return "\"" + path.string() + "\"";
}

std::string digestHex(const EVP_MD* type, const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, type, nullptr);
  static const char* kHex = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    // High half of the byte first, and always two digits: 0x0f becomes "0f".
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

// {SHA} entries are understood by both nginx and Apache.
std::string htpasswdLine(const std::string& user, const std::string& password) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(password.data(), password.size(), digest, &length, EVP_sha1(), nullptr);
  // Base64 makes 4 characters of every 3 bytes begun: the 20 bytes of a SHA-1 need 4 * 7 = 28. The
  // extra one is for the terminating NUL that EVP_EncodeBlock writes but does not count, so the
  // resize below drops it.
  std::string encoded(4 * ((length + 2) / 3) + 1, '\0');
  encoded.resize(static_cast<std::size_t>(EVP_EncodeBlock(
      reinterpret_cast<unsigned char*>(encoded.data()), digest, static_cast<int>(length))));
  return user + ":{SHA}" + encoded + "\n";
}

// Digest files hold the MD5 of user, realm and password joined by colons. The realm here must
// equal the AuthName in the Apache configuration, or no password would match; both come from
// kRealm.
std::string htdigestLine(const std::string& user, const std::string& password) {
  return user + ":" + kRealm + ":" + digestHex(EVP_md5(), user + ":" + kRealm + ":" + password) +
         "\n";
}

// The ids are for changing owners, the names for Apache's User and Group directives.
struct Account {
  uid_t uid;
  gid_t gid;
  std::string user;
  std::string group;
};

// The unprivileged account Apache's workers use when it is started as root.
Account workerAccount() {
  // Group is looked up by the account's own gid because its name differs between systems; if the
  // gid has no name, "#" and the number take its place, a form Apache's Group directive accepts.
  const passwd* entry = ::getpwnam("nobody");
  if (!entry) throw std::runtime_error("no account named nobody");
  const group* group = ::getgrgid(entry->pw_gid);
  return {entry->pw_uid, entry->pw_gid, entry->pw_name,
          group ? group->gr_name : "#" + std::to_string(entry->pw_gid)};
}

// Gives the served folder and all it holds to the account of Apache's workers, so that they can
// write there. The folders above are checked first and keep their owners: if one lacks the search
// permission for others, this throws before any owner has changed. lchown changes a symbolic link
// itself and leaves its target alone.
void handOver(const fs::path& root, const Account& account) {
  for (fs::path above = root.parent_path(); !above.empty() && above != above.root_path();
       above = above.parent_path()) {
    struct stat info {};
    if (::stat(above.c_str(), &info) != 0 || !(info.st_mode & S_IXOTH)) {
      throw std::runtime_error("Apache's workers cannot reach " + root.string() + ": " +
                               above.string() + " is not world-searchable");
    }
  }
  ::lchown(root.c_str(), account.uid, account.gid);
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    ::lchown(entry.path().c_str(), account.uid, account.gid);
  }
}

}  // namespace

// Binds to port 0 so that the kernel picks a port, then reads its choice back with getsockname.
// The socket is closed before returning, since the server has to bind the port itself.
int freeLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = loopbackAddress(0);
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("no free port");
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

// Looks only for the files. The nginx module is asked for as well as the program because PROPFIND
// and OPTIONS come from it, not from nginx's own DAV support.
bool RealServer::available(ServerKind kind) {
  switch (kind) {
    case ServerKind::Nginx:
      return fs::exists(kNginx) && fs::exists(kNginxDavModule);
    case ServerKind::Apache:
      return fs::exists(kApache) && fs::exists(fs::path(kApacheModules) / "mod_dav_fs.so");
    case ServerKind::Rclone:
      return fs::exists(kRclone);
  }
  return false;
}

void PrintTo(ServerKind kind, std::ostream* out) {
  *out << RealServer::name(kind);
}

// GoogleTest finds this by argument-dependent lookup when it prints a value. A value outside the
// enumeration leaves the switch and is printed as its number.
void PrintTo(ServerAuth auth, std::ostream* out) {
  switch (auth) {
    case ServerAuth::None:
      *out << "ServerAuth::None";
      return;
    case ServerAuth::Basic:
      *out << "ServerAuth::Basic";
      return;
    case ServerAuth::Digest:
      *out << "ServerAuth::Digest";
      return;
    case ServerAuth::DigestOfferingBasic:
      *out << "ServerAuth::DigestOfferingBasic";
      return;
    case ServerAuth::BasicOfferingDigest:
      *out << "ServerAuth::BasicOfferingDigest";
      return;
  }
  *out << "ServerAuth(" << static_cast<int>(auth) << ")";
}

const char* RealServer::name(ServerKind kind) {
  switch (kind) {
    case ServerKind::Nginx:
      return "nginx";
    case ServerKind::Apache:
      return "apache";
    case ServerKind::Rclone:
      return "rclone";
  }
  return "?";
}

// Options the chosen server cannot serve are turned down before any folder or process exists, so
// those throws have nothing to undo.
RealServer::RealServer(ServerOptions options) : options_(std::move(options)) {
  bool basicOnly = options_.auth == ServerAuth::None || options_.auth == ServerAuth::Basic;
  if (options_.kind != ServerKind::Apache && !basicOnly) {
    throw std::invalid_argument("Digest needs the Apache server");
  }
  if (options_.tls && options_.kind != ServerKind::Nginx) {
    throw std::invalid_argument("https needs the nginx server");
  }
  if (options_.limitRequests && options_.kind != ServerKind::Nginx) {
    throw std::invalid_argument("a request limit needs the nginx server");
  }
  if (!fs::is_directory(options_.root)) {
    throw std::invalid_argument("not a directory: " + options_.root.string());
  }
  // An absolute path names the same folder in every configuration, whatever directory a server
  // resolves relative paths from.
  options_.root = fs::absolute(options_.root);

  std::string pattern = (fs::temp_directory_path() / "tj-server-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
  // mkdtemp makes the folder for its owner alone. Apache's workers may run as another account and
  // must pass through it to reach the lock folder.
  fs::permissions(dir_, fs::perms(0755));
  port_ = freeLoopbackPort();
  accessLog_ = dir_ / "access.log";
  errorLog_ = dir_ / "error.log";

  try {
    switch (options_.kind) {
      case ServerKind::Nginx:
        writeNginxConfig();
        // The -e option sends messages to the error log even before the configuration has been
        // read, so a mistake in it shows up in errorLog().
        start(
            {kNginx, "-c", config_.string(), "-p", dir_.string() + "/", "-e", errorLog_.string()});
        break;
      case ServerKind::Apache:
        writeApacheConfig();
        start({kApache, "-f", config_.string(), "-DFOREGROUND"});
        break;
      case ServerKind::Rclone: {
        errorLog_ = accessLog_;  // rclone writes one log
        // The file named by --config is never written here, which keeps the settings of whoever
        // runs the tests out of it. -v is needed because accessLog() reads rclone's INFO lines.
        std::vector<std::string> argv = {kRclone,      "serve",
                                         "webdav",     options_.root.string(),
                                         "--addr",     "127.0.0.1:" + std::to_string(port_),
                                         "--baseurl",  "/dav",
                                         "--config",   (dir_ / "rclone.conf").string(),
                                         "--log-file", accessLog_.string(),
                                         "-v"};
        if (options_.auth == ServerAuth::Basic) {
          writeFile(dir_ / "htpasswd", htpasswdLine(options_.user, options_.password));
          argv.insert(argv.end(), {"--htpasswd", (dir_ / "htpasswd").string(), "--realm", kRealm});
        }
        start(argv);
        break;
      }
    }
    waitUntilAnswering();
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the process and the
    // folder are cleared away here before the exception goes on.
    stop();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
    throw;
  }
}

RealServer::~RealServer() {
  // The server goes first, as it still writes logs and its pid file into the folder.
  stop();
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

std::string RealServer::baseUrl() const {
  // The address is written as a number, which the certificate from makeSelfSignedCertificate()
  // covers with its IP entry.
  return std::string(options_.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::string RealServer::davUrl() const {
  return baseUrl() + "/dav";
}

// Builds the file from optional fragments that stay empty when their option is off. `auth` ends up
// inside the location block and also carries the request limit; `limitZone` has to stand at http
// level, outside the server block.
void RealServer::writeNginxConfig() {
  std::string auth;
  if (options_.auth == ServerAuth::Basic) {
    writeFile(dir_ / "htpasswd", htpasswdLine(options_.user, options_.password));
    auth = "      auth_basic \"" + std::string(kRealm) + "\";\n      auth_basic_user_file " +
           inQuotes(dir_ / "htpasswd") + ";\n";
  }
  std::string listen = "127.0.0.1:" + std::to_string(port_);
  std::string tls;
  if (options_.tls) {
    // With both words on the listen line, a client can agree on HTTP/2 during the TLS handshake.
    listen += " ssl http2";
    tls = "    ssl_certificate " + inQuotes(options_.tls->certificate) +
          ";\n    ssl_certificate_key " + inQuotes(options_.tls->key) + ";\n";
  }
  std::string limitZone;
  if (options_.limitRequests) {
    const RequestRate& rate = *options_.limitRequests;
    // The key is the server's port, the same for every request, so all clients draw on one
    // allowance. With a rate of 5 and a burst of 10, 11 requests at once pass and the twelfth is
    // refused; after that a place frees every 200 ms. nodelay answers the burst at once instead of
    // spacing it out.
    limitZone = "  limit_req_zone $server_port zone=tj:1m rate=" + std::to_string(rate.perSecond) +
                "r/s;\n";
    auth += "      limit_req zone=tj burst=" + std::to_string(rate.burst) + " nodelay;\n";
    // Status 0 leaves out the directive, and nginx then refuses with its default, 503.
    if (rate.status != 0) auth += "      limit_req_status " + std::to_string(rate.status) + ";\n";
  }
  std::string config;
  config += std::string("load_module ") + kNginxDavModule + ";\n";
  // In the foreground the spawned process stays the master, so pid_ remains the one to wait for
  // and to signal.
  config += "daemon off;\nworker_processes 1;\n";
  // Started as root, nginx would otherwise switch its workers to an unprivileged account, which
  // may have no access to the served folder. Unlike for Apache, the files then keep their owners.
  if (::geteuid() == 0) config += "user root root;\n";
  config += "pid " + inQuotes(dir_ / "nginx.pid") + ";\n";
  config += "error_log " + inQuotes(errorLog_) + " info;\n";
  config += "events { worker_connections 256; }\n";
  config += "http {\n";
  // The order of connection, quoted request line and status is what the pattern in accessLog()
  // expects; the Apache format below has the same shape.
  config += "  log_format tj '$connection \"$request\" $status';\n";
  config += "  access_log " + inQuotes(accessLog_) + " tj;\n";
  // Keeps the working folders inside dir_, so that none of nginx's built-in locations needs to
  // exist or be writable.
  for (const char* kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
    config += std::string("  ") + kind + "_temp_path " + inQuotes(dir_ / kind) + ";\n";
  }
  // A low cap would make nginx close connections by itself and raise the number
  // distinctConnections() reports.
  config += "  keepalive_requests 100000;\n" + limitZone;
  config += "  server {\n";
  config += "    listen " + listen + ";\n" + tls;
  config += "    location /dav/ {\n";
  // Location and alias both end in a slash, so what follows /dav/ is appended as it is: /dav/a/b
  // is served from a/b under the root.
  config += "      alias " + inQuotes(options_.root.string() + "/") + ";\n";
  config += "      dav_methods PUT DELETE MKCOL COPY MOVE;\n";
  config += "      dav_ext_methods PROPFIND OPTIONS;\n";
  config += "      create_full_put_path on;\n" + auth;
  config += "    }\n  }\n}\n";
  config_ = dir_ / "nginx.conf";
  writeFile(config_, config);
}

// Writes the Apache configuration, adding modules and directives to match the way of logging in.
// When the tests run as root it also changes the owner of the served folder, since Apache then
// runs its workers under another account.
void RealServer::writeApacheConfig() {
  const fs::path modules = kApacheModules;
  // The lock database gets a folder of its own that can be handed to the workers, who create its
  // files there.
  fs::create_directory(dir_ / "lock");
  std::string account;
  if (::geteuid() == 0) {
    Account worker = workerAccount();
    handOver(options_.root, worker);
    ::lchown((dir_ / "lock").c_str(), worker.uid, worker.gid);
    account = "User " + worker.user + "\nGroup " + worker.group + "\n";
  }

  std::vector<std::string> loaded = {"mpm_event", "authz_core", "authn_core",
                                     "alias",     "dav",        "dav_fs"};
  std::string auth;
  // These strings end up inside a quoted argument, so the inner quotes carry a backslash into the
  // file. The nonce is fixed text that no digest module issued: the challenge is only shown, and
  // logging in still goes by Basic.
  const std::string digestChallenge =
      std::string("Digest realm=\\\"") + kRealm +
      "\\\", nonce=\\\"dGotb2ZmZXJlZC1vbmx5\\\", algorithm=MD5, qop=\\\"auth\\\"";
  const std::string basicChallenge = std::string("Basic realm=\\\"") + kRealm + "\\\"";
  auto offer = [](const std::string& challenge) {
    // "always" covers error replies as well, and "add" leaves the server's own challenge in place
    // beside this one. The expression limits the extra header to 401 replies.
    return "  Header always add WWW-Authenticate \"" + challenge +
           "\" \"expr=%{REQUEST_STATUS} == 401\"\n";
  };
  switch (options_.auth) {
    case ServerAuth::None:
      break;
    case ServerAuth::Basic:
    case ServerAuth::BasicOfferingDigest:
      writeFile(dir_ / "htpasswd", htpasswdLine(options_.user, options_.password));
      loaded.insert(loaded.end(), {"authn_file", "authz_user", "auth_basic", "headers"});
      auth = std::string("  AuthType Basic\n  AuthName \"") + kRealm +
             "\"\n  AuthBasicProvider file\n  AuthUserFile " + inQuotes(dir_ / "htpasswd") +
             "\n  Require valid-user\n";
      if (options_.auth == ServerAuth::BasicOfferingDigest) auth += offer(digestChallenge);
      break;
    case ServerAuth::Digest:
    case ServerAuth::DigestOfferingBasic:
      writeFile(dir_ / "htdigest", htdigestLine(options_.user, options_.password));
      loaded.insert(loaded.end(), {"authn_file", "authz_user", "auth_digest", "headers"});
      // Once a nonce is older than a positive lifetime, mod_auth_digest answers 401 with a new
      // one, so a short lifetime makes a client renew it in the middle of a run.
      auth = std::string("  AuthType Digest\n  AuthName \"") + kRealm +
             "\"\n  AuthDigestProvider file\n  AuthUserFile " + inQuotes(dir_ / "htdigest") +
             "\n  AuthDigestNonceLifetime " + std::to_string(options_.digestNonceLifetimeSeconds) +
             "\n  Require valid-user\n";
      if (options_.auth == ServerAuth::DigestOfferingBasic) auth += offer(basicChallenge);
      break;
  }

  std::string config;
  config += "ServerRoot " + inQuotes(dir_) + "\nServerName 127.0.0.1\n";
  config += "Listen 127.0.0.1:" + std::to_string(port_) + "\n";
  config += "PidFile " + inQuotes(dir_ / "httpd.pid") + "\n";
  config += "ErrorLog " + inQuotes(errorLog_) + "\nLogLevel warn\n";
  config += "DefaultRuntimeDir " + inQuotes(dir_) + "\n";
  config += "Mutex file:" + dir_.string() + " default\n" + account;
  // Apache knows a module's directives only once it is loaded, so these lines come before those
  // for threads, locks, the alias and logging in. One name gives both parts: dav_fs becomes
  // dav_fs_module and mod_dav_fs.so.
  for (const auto& module : loaded) {
    config += "LoadModule " + module + "_module " + (modules / ("mod_" + module + ".so")).string();
    config += "\n";
  }
  // One small process; keep-alive without a request cap, so tests can count connections.
  config += "StartServers 1\nServerLimit 2\nThreadsPerChild 8\nMaxRequestWorkers 16\n";
  config += "MinSpareThreads 1\nMaxSpareThreads 16\n";
  config += "KeepAlive On\nMaxKeepAliveRequests 0\nKeepAliveTimeout 60\n";
  config += "DavLockDB " + inQuotes(dir_ / "lock" / "davlock") + "\n";
  // The client's port stands for the connection, as nginx's connection number does in its log.
  config += "LogFormat \"%{remote}p \\\"%r\\\" %>s\" tj\n";
  config += "CustomLog " + inQuotes(accessLog_) + " tj\n";
  config += "Alias /dav " + inQuotes(options_.root) + "\n";
  config += "<Directory " + inQuotes(options_.root) + ">\n  Dav On\n" + auth + "</Directory>\n";
  config_ = dir_ / "httpd.conf";
  writeFile(config_, config);
}

// Spawns argv[0] without a search of PATH, so it has to be a full path. Input comes from
// /dev/null, and output goes to server.out, which waitUntilAnswering() quotes if the server exits
// early.
void RealServer::start(const std::vector<std::string>& argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  const std::string output = (dir_ / "server.out").string();
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Comes after the opening of descriptor 1, so that errors land in the same file.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Its own process group, so that workers left behind can be ended with it.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 means a new group numbered like the child's own pid, which is why stop() can signal
  // the whole group as -pid_.
  posix_spawnattr_setpgroup(&attributes, 0);
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // The error comes back as the return value, not in errno. Resetting pid_ below keeps stop() from
  // signalling a process that was never started.
  int error = posix_spawn(&pid_, args[0], &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(error));
  }
}

// Tries to connect every 50 ms for up to 20 s. Each round first looks whether the process has
// ended, so a server that rejects its configuration is reported at once with its output. WNOWAIT
// leaves the ended process to be reaped by stop().
void RealServer::waitUntilAnswering() {
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    // With WNOHANG, waitid also returns 0 when nothing has ended. The zeroed si_pid tells the two
    // cases apart.
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid_) {
      throw std::runtime_error(std::string(name(options_.kind)) + " exited at start:\n" +
                               fileText(dir_ / "server.out") + errorLog());
    }
    if (answersOnLoopback(port_)) return;
    std::this_thread::sleep_for(50ms);
  }
  throw std::runtime_error(std::string(name(options_.kind)) + " did not answer:\n" + errorLog());
}

// Asks the main process to end, gives it up to 10 s, then kills what is left of its group and
// reaps it. Does nothing when no server runs, so a second call has no effect.
void RealServer::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  auto deadline = std::chrono::steady_clock::now() + 10s;
  siginfo_t info{};
  // WNOWAIT keeps the leader unreaped, so its process group id cannot be reused meanwhile.
  while (std::chrono::steady_clock::now() < deadline) {
    info = {};
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid_) {
      break;
    }
    std::this_thread::sleep_for(20ms);
  }
  ::kill(-pid_, SIGKILL);  // the leader if it hung, and any worker left behind
  // Reaping comes last: it gives the pid back to the system, after which -pid_ could name a
  // stranger's group.
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

std::vector<AccessRecord> RealServer::accessLog() const {
  // A server logs a request after its reply has gone out, so the last request of a run
  // that just ended may not be in the log yet: read until the log stops growing.
  std::string text = fileText(accessLog_);
  // Two equal readings 100 ms apart end the wait; a log that keeps growing is followed for about 2
  // s at most.
  for (int i = 0; i < 20; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::string again = fileText(accessLog_);
    if (again == text) break;
    text = std::move(again);
  }
  std::vector<AccessRecord> records;
  std::istringstream lines(text);
  // From 17 "MOVE /dav/a HTTP/1.1" 201 this takes connection 17, MOVE, /dav/a and 201.
  static const std::regex common(R"(^(\S+) "(\S+) (\S+)[^"]*" (\d{3}))");
  static const std::regex rclone(R"(INFO\s*: (.*): ([A-Z]+) from \S*:(\d+)\s*$)");
  std::smatch match;
  for (std::string line; std::getline(lines, line);) {
    if (options_.kind == ServerKind::Rclone) {
      if (std::regex_search(line, match, rclone)) {
        // The line has no status to take, so the record gets 0.
        records.push_back({match[3], match[2], match[1], 0});
      }
    } else if (std::regex_search(line, match, common)) {
      records.push_back({match[1], match[2], match[3], std::stoi(match[4])});
    }
  }
  return records;
}

// Reads the log anew on each call, with the wait that accessLog() includes, and counts a
// connection once however many requests it carried.
int RealServer::distinctConnections() const {
  std::set<std::string> connections;
  for (const auto& record : accessLog()) connections.insert(record.connection);
  return static_cast<int>(connections.size());
}

std::string RealServer::errorLog() const {
  return fileText(errorLog_);
}

// Runs the openssl program to write a key and a certificate valid for 2 days into `dir`, which
// must exist. -nodes leaves the key without a passphrase, so nginx can load it with nobody there
// to type one. The subjectAltName entries matter because clients check the host against them
// rather than against the CN.
TlsFiles makeSelfSignedCertificate(const fs::path& dir) {
  TlsFiles files{dir / "cert.pem", dir / "key.pem"};
  const char* path = std::getenv("PATH");
  auto result = runProcess({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                            "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj",
                            "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost",
                            "-keyout", files.key.string(), "-out", files.certificate.string()},
                           {{"PATH", path ? path : "/usr/bin:/bin"}}, 60s);
  if (result.exitCode != 0) throw std::runtime_error("openssl req failed: " + result.err);
  return files;
}

}  // namespace tj::test
