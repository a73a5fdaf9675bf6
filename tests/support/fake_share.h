// A scripted HTTP/1.1 server on loopback for tests: every request is recorded and answered
// by a handler function, which may also ask for transport faults.
//
// Usage:
//   FakeShare share([](const RecordedRequest& r) { return ScriptedReply{.status = 207, ...}; });
//   ... point the client at share.baseUrl() ...
//   EXPECT_EQ(share.requests()[0].method, "PROPFIND");
//
// Behaviour: keep-alive by default; a request with "Connection: close" (or a reply carrying
// that header, or Fault::CloseAfter) ends its connection after the reply. Request bodies with
// Content-Length or chunked coding are read whole; "Expect: 100-continue" is answered with a
// 100 before the body is read. Replies carry Content-Length unless chunked (or unless the
// handler set its own Content-Length). One thread serves each connection.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace tj::test {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
  std::string method;
  std::string target;  // exactly as on the request line
  std::string version;
  HeaderList headers;  // in order, as received
  std::string body;    // de-chunked
  bool chunked = false;
  bool hasContentLength = false;
  int connection = 0;  // 1-based number of the TCP connection it came on

  // First value of the header (name compared case-insensitively), "" if none.
  std::string header(std::string_view name) const;
  std::vector<std::string> headerValues(std::string_view name) const;
  bool hasHeader(std::string_view name) const;
  // The target's path without any query, still escaped.
  std::string path() const;
};

struct ScriptedReply {
  int status = 200;
  std::string reason{};  // empty: the usual reason for the status
  HeaderList headers{};
  std::string body{};
  bool chunked = false;  // send the body with chunked coding
  bool gzip = false;     // gzip the body and add "Content-Encoding: gzip"
  // Bytes sent instead of a formatted reply (garbage, hand-made replies). The connection then
  // stays open unless a fault closes it; use Fault::CloseAfter for close-delimited bodies.
  std::optional<std::string> raw{};

  enum class Fault {
    None,
    CloseAfter,          // send the reply, then close the connection
    ResetBeforeHeaders,  // send nothing, reset the connection
    CloseBeforeHeaders,  // send nothing, close the connection (as an idle timeout would)
    TruncateBody,        // declare the full length, send half the body, close
    ResetMidBody,        // declare the full length, send half the body, reset
    Hang,                // never answer; the connection is released when the share stops
  };
  Fault fault = Fault::None;

  // A body that trickles: the headers go at once, then `bytes` of the body at a time, each
  // piece `every` after the last. Zero `every`: the whole reply at once.
  struct Trickle {
    std::chrono::milliseconds every{0};
    size_t bytes = 1;
  };
  Trickle trickle{};

  // Shorthands; designated initializers work as well.
  static ScriptedReply withStatus(int status, std::string body = {});
  static ScriptedReply withFault(Fault fault);
};

// The usual reason phrase of a status ("Multi-Status" for 207), "Unknown" for others.
std::string reasonPhrase(int status);

class FakeShare {
 public:
  using Handler = std::function<ScriptedReply(const RecordedRequest&)>;

  // Listens on bindAddress (an IPv4 or IPv6 literal, loopback) on a port the OS chooses.
  explicit FakeShare(Handler handler, std::string bindAddress = "127.0.0.1");
  ~FakeShare();  // stops, closes every connection, joins every thread
  FakeShare(const FakeShare&) = delete;
  FakeShare& operator=(const FakeShare&) = delete;

  int port() const { return port_; }
  std::string host() const;     // "127.0.0.1:PORT" or "[::1]:PORT"
  std::string baseUrl() const;  // "http://" + host()

  std::vector<RecordedRequest> requests() const;  // snapshot
  void clearRequests();
  int connectionCount() const;  // connections accepted so far
  void setHandler(Handler handler);

 private:
  void acceptLoop();
  void serveConnection(int fd, int number);
  bool answer(int fd, const RecordedRequest& request);
  void waitUntilStopped();
  // Waits that long; false when the share stops meanwhile.
  bool pause(std::chrono::milliseconds time);

  std::string bindAddress_;
  int listenFd_ = -1;
  int port_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  Handler handler_;
  std::vector<RecordedRequest> requests_;
  std::map<int, int> openFds_;  // fd -> connection number
  int connections_ = 0;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace tj::test
