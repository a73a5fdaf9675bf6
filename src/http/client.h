// An HTTP client over libcurl: one connection pool, pull-stream replies, and the tool's own
// redirect rule. A client belongs to one thread: its engine, handles and connections are that
// thread's alone. Another thread gets a client of its own through sibling().
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "http/reply.h"
#include "http/request.h"
#include "http/request_limit.h"
#include "http/retry_rules.h"

namespace tj::http {

// The client's limits have their defaults here, and only here.
struct ClientSettings {
  // Extra CA bundle file to trust besides the platform's defaults; "" for none.
  std::string caFile;
  // Name resolution and TCP connection together.
  std::chrono::milliseconds connectTimeout{30000};
  // From the TCP connection being up to the end of the TLS handshake.
  std::chrono::milliseconds tlsHandshakeTimeout{10000};
  // Once a request is sent, the longest time without a byte sent or received before it
  // fails; a transfer that still moves, however slowly, is never cut. 0: wait forever.
  std::chrono::seconds idleTimeout{600};
  // How long one request may wait in all, over its waits for a share that refused it for now
  // (429, 503) or whose answer was lost on the way, before the last answer stands. 0: no
  // waiting, every answer stands at once.
  std::chrono::seconds retryFor{0};
  // A limit every request of the client and its siblings keeps to; none when unset.
  std::optional<RequestLimit> maxRequests{};
  // What a refusal's body says in words, from its Content-Type and its first
  // kRefusalBodyBytes, for the line that says the wait; "" for nothing. None: nothing is read.
  std::function<std::string(std::string_view contentType, std::string_view body)> refusalWords{};
};

// How much of a refusal's body is read for its words.
inline constexpr size_t kRefusalBodyBytes = 4096;

struct Attempt;

class HttpClient {
 public:
  explicit HttpClient(ClientSettings settings = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends the request and returns the final reply of its redirect chain once its
  // status line and headers are in; the body is read through the reply. Fails when
  // no reply comes or the redirect limit stops the chain; the error (an HttpError)
  // reads: the method with only its first letter in upper case, the URL in double
  // quotes, ": " and a description of the failure.
  // A share that refuses the request for now (429, 503), and a request that changes nothing
  // whose answer was lost (502, 504, a transport failure with no reply), are asked again after
  // a wait, each wait said on a line, within ClientSettings::retryFor; the last answer stands
  // after that. A request that may change the share (MOVE, MKCOL) whose answer was lost is
  // not sent again: its failure or reply comes back, for the caller to look first.
  // Replies may outlive the client.
  Result<Reply> send(Request request);

  // For a caller whose request may have changed the share and whose answer was lost: waits as
  // for asking again, said on a line ("<label>: <answer>, looking in <n> s whether the move
  // was made"), within what `budget` has left. False when nothing is left.
  bool waitBeforeLooking(const std::string& label, const std::string& answer, RetryBudget& budget);
  // The same line for a look made at once, without a wait.
  void sayLookedAtOnce(const std::string& label, const std::string& answer);

  // The requests sent and the waits made so far, by this client and its siblings.
  std::uint64_t requestsSent() const;
  std::uint64_t waits() const;

  // A client for another thread: the same settings, its own engine and connections. It is
  // cancelled with this one.
  std::unique_ptr<HttpClient> sibling() const;

  // Breaks off every request in flight of this client and its siblings, and fails every later
  // one: for requests of other threads that are of no use any more. Any thread may call it.
  void cancel();

 private:
  struct Shared;
  struct Impl;
  explicit HttpClient(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tj::http
