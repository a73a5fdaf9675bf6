#include "http/client.h"

#include <chrono>
#include <optional>

#include "base/text.h"
#include "base/text_prefix.h"
#include "http/ca_bundle.h"
#include "http/curl_engine.h"
#include "http/http_error.h"
#include "http/redirect.h"
#include "http/request_check.h"
#include "http/transfer_body.h"
#include "http/transfer_setup.h"
#include "http/url.h"

namespace tj::http {
namespace {

using namespace std::chrono_literals;

// How much of a URL too long to send its error shows.
constexpr size_t kShownUrlBytes = 200;

// Whether a transfer failed while its request went out on a connection kept from an earlier
// request, before any reply came: the share had closed that connection.
bool diedUnsentOnAReusedConnection(Transfer& t) {
  if (t.result != CURLE_SEND_ERROR || t.status != 0) return false;
  long newConnections = 0;
  curl_easy_getinfo(t.easy, CURLINFO_NUM_CONNECTS, &newConnections);
  return newConnections == 0;
}

}  // namespace

// What a client and its siblings share: read-only once made, and the group they are cancelled
// in, which guards itself.
struct HttpClient::Shared {
  TransferSettings settings;
  // Set when the client's own settings are unusable; every send fails with it.
  std::string setupProblem;
  std::shared_ptr<CancelGroup> cancels = std::make_shared<CancelGroup>();
};

struct HttpClient::Impl {
  explicit Impl(std::shared_ptr<const Shared> shared_)
      : shared(std::move(shared_)),
        settings(shared->settings),
        setupProblem(shared->setupProblem),
        engine(std::make_shared<CurlEngine>(shared->cancels)) {}

  std::shared_ptr<const Shared> shared;
  const TransferSettings& settings;
  const std::string& setupProblem;
  std::shared_ptr<CurlEngine> engine;

  // One request of a chain, up to its reply's headers. Errors name `chainMethod`.
  Result<Reply> sendOnce(Request& request, const std::string& chainMethod);
};

HttpClient::HttpClient(ClientSettings given) {
  auto shared = std::make_shared<Shared>();
  TransferSettings& settings = shared->settings;
  settings.proxies = readProxyEnvironment();
  settings.connectTimeout = given.connectTimeout;
  settings.tlsHandshakeTimeout = given.tlsHandshakeTimeout;
  settings.idleTimeout = given.idleTimeout;
  if (!given.caFile.empty()) {
    if (auto bundle = trustedBundleWith(given.caFile)) {
      settings.caBundle = std::move(*bundle);
    } else {
      shared->setupProblem = bundle.error()->text();
    }
  }
  impl_ = std::make_unique<Impl>(std::move(shared));
}

HttpClient::HttpClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

HttpClient::~HttpClient() = default;

std::unique_ptr<HttpClient> HttpClient::sibling() const {
  return std::unique_ptr<HttpClient>(new HttpClient(std::make_unique<Impl>(impl_->shared)));
}

Result<Reply> HttpClient::Impl::sendOnce(Request& request, const std::string& chainMethod) {
  if (std::string problem = urlProblem(request.url); !problem.empty()) {
    // Not the whole URL: it is too long to show.
    return fail(httpError(chainMethod, shortenedText(request.url, kShownUrlBytes), problem));
  }
  if (Status parsed = parseRequestUrl(request); !parsed) {
    return fail(httpError(chainMethod, request.url, parsed.error()->text()));
  }
  const UrlParts& url = *request.urlParts;
  if (url.scheme != "http" && url.scheme != "https") {
    return fail(
        httpError(chainMethod, request.url, "unsupported protocol scheme \"" + url.scheme + "\""));
  }
  if (std::string problem = requestProblem(request.method, request.headers); !problem.empty()) {
    return fail(httpError(chainMethod, request.url, problem));
  }
  if (!setupProblem.empty()) return fail(httpError(chainMethod, request.url, setupProblem));
  if (engine->cancelled()) return fail(httpError(chainMethod, request.url, "cancelled"));

  std::unique_ptr<Transfer> transfer;
  for (bool freshConnection = false;; freshConnection = true) {
    transfer = std::make_unique<Transfer>(engine, chainMethod, request.url);
    Transfer& t = *transfer;
    if (t.easy == nullptr) return fail(httpError(chainMethod, request.url, "out of memory"));
    setUpTransfer(t, request, settings, url.scheme, url.host, freshConnection);
    if (!engine->attach(t)) {
      return fail(httpError(chainMethod, request.url, "the transfer could not be started"));
    }
    engine->runUntil([&t] { return t.headersDone || t.done; });
    if (t.headersDone || (t.done && t.result == CURLE_OK && t.status > 0)) break;
    if (freshConnection || !diedUnsentOnAReusedConnection(t)) {
      return fail(httpError(chainMethod, request.url, t.failureText()));
    }
    // The share closed a kept-alive connection just as this request went out on it: sent
    // again once, on a new connection, as libcurl does when it finds out before sending.
    if (request.body) {
      if (!request.replay) return fail(httpError(chainMethod, request.url, t.failureText()));
      Result<BodyPtr> body = request.replay();
      if (!body) return fail(httpError(chainMethod, request.url, t.failureText()));
      request.body = std::move(*body);
    }
  }

  Transfer& t = *transfer;
  Headers headers = std::move(t.headers);  // later header lines are trailers, not kept
  const int status = t.status;
  // Only a coding the client asked for itself is undone; a caller's own stays as it came.
  const bool askedGzip = clientAsksGzip(request.headers);
  // "x-gzip" is the coding's old name, still to be read as gzip.
  const std::string coding = headers.first("Content-Encoding");
  bool gzipCoded =
      askedGzip && (equalsIgnoringCase(coding, "gzip") || equalsIgnoringCase(coding, "x-gzip"));
  if (gzipCoded) {
    // The body reaches the reader decoded, so these describe bytes nobody sees.
    headers.remove("Content-Encoding");
    headers.remove("Content-Length");
  }
  return Reply(status, std::move(headers), request.url,
               std::make_unique<TransferBody>(std::move(transfer), gzipCoded));
}

void HttpClient::cancel() {
  impl_->shared->cancels->cancel();
}

Result<Reply> HttpClient::send(Request request) {
  // The first request of the chain is kept apart only once a redirect is followed: most
  // requests are answered at once, and a copy of each (URL, headers, body source) cost more
  // than the rest of the client's own work on it.
  std::optional<Request> first;
  const bool inhibit = request.headers.has(kNoRedirectHeader);
  Request current = std::move(request);
  for (int sent = 1;; ++sent) {
    const Request& chainStart = first ? *first : current;
    auto reply = impl_->sendOnce(current, chainStart.method);
    if (!reply) return reply;
    int status = reply->status();
    if (!isRedirectStatus(status)) return reply;
    std::string location = reply->headers().first("Location");
    if (location.empty()) return reply;
    auto target = resolveUrl(current.url, location);
    if (!target) {
      return fail(httpError(chainStart.method, current.url,
                            "invalid redirect target: " + target.error()->text()));
    }
    if (sent == kRedirectLimit) {
      return fail(httpError(chainStart.method, *target,
                            "stopped after " + std::to_string(kRedirectLimit) + " redirects"));
    }
    if (inhibit) return reply;
    bool keepsBody = status == 307 || status == 308;
    // Without a replay source the body cannot go again: the redirect is the answer.
    if (keepsBody && current.body && !current.replay) return reply;
    // Before the next request of the chain asks for the body again.
    reply->close();
    auto next = redirectedRequest(chainStart, current, status, *target);
    if (!next) {
      return fail(httpError(chainStart.method, *target,
                            "the request body cannot be sent again: " + next.error()->text(),
                            next.error()));
    }
    if (!first) first = std::move(current);
    current = std::move(*next);
  }
}

}  // namespace tj::http
