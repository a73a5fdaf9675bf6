// How the operations of a DavClient reach the share: one request at a time per thread, signed
// by the credential layer and carried by the thread's own HTTP client. Only the WebDAV layer's own
// sources include this header; the walk sees the operations of dav_client.h and nothing of HTTP.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "http/client.h"
#include "http/reply.h"
#include "http/request.h"
#include "http/request_body.h"
#include "webdav/dav_client.h"

namespace tj::auth {
class AuthNegotiator;
}

namespace tj::webdav {

// The root URL, the credential negotiator and the HTTP client of one DavClient.
class RequestSender {
 public:
  using Adjuster = std::function<void(http::Request&)>;

  // The sender tells the negotiator the origin of the root URL: the share's.
  RequestSender(std::string rootUrl, std::unique_ptr<auth::AuthNegotiator> negotiator,
                http::ClientSettings settings);
  // For another thread: the same share and credential state, an HTTP client of its own.
  std::unique_ptr<RequestSender> sibling();
  ~RequestSender();
  RequestSender(const RequestSender&) = delete;
  RequestSender& operator=(const RequestSender&) = delete;

  // The root URL with a "/" at its end.
  const std::string& rootUrl() const { return root_; }

  // Sends one request, signed by the credential layer and sent again as it asks; the
  // body (one that can be set back to its start, or none) goes from its first byte on every
  // send. A failure of the credential layer
  // comes back as a DavError ("Authorize", "NoAuthenticator").
  // The lines about waiting for the share name it by the method and `path`. Its waits, over
  // every send, come out of `budget` when the caller keeps one across several requests.
  Result<http::Reply> sendRequest(std::string_view method, std::string_view path,
                                  http::BodyPtr body, const Adjuster& adjuster,
                                  http::RetryBudget* budget = nullptr);

  // The HTTP client of this thread, for what the WebDAV layer asks of it beside sending.
  http::HttpClient& http() { return *http_; }

  RequestCounts requestCounts() const;

  // Breaks off every request in flight and fails every later one.
  void cancelRequests();

 private:
  RequestSender(std::string root, std::shared_ptr<auth::AuthNegotiator> negotiator,
                std::unique_ptr<http::HttpClient> http);

  std::string root_;
  // Shared by the senders of every thread; it guards itself.
  std::shared_ptr<auth::AuthNegotiator> negotiator_;
  std::unique_ptr<http::HttpClient> http_;
};

// Hands the reply's body to `take` piece by piece as it arrives, until the body ends or `take`
// returns false. True when the body ended whole, false when `take` stopped it; the read's
// error when the body broke off (a reset, a short body, bad chunking).
template <class Take>
Result<bool> readPieces(http::Reply& reply, Take&& take) {
  std::array<char, 64 * 1024> buffer;
  for (;;) {
    Result<std::span<const char>> piece = reply.readPiece(buffer);
    if (!piece) return fail(piece.error());
    if (piece->empty()) return true;
    if (!take(*piece)) return false;
  }
}

}  // namespace tj::webdav
