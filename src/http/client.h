// An HTTP client over libcurl: one connection pool, pull-stream replies, and the tool's own
// redirect rule. A client belongs to one thread: its engine, handles and connections are that
// thread's alone. Another thread gets a client of its own through sibling().
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "base/error.h"
#include "http/reply.h"
#include "http/request.h"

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
};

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
  // Replies may outlive the client.
  Result<Reply> send(Request request);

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
