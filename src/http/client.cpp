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
// request, before any reply came: the share had closed that connection. With the lock held.
bool diedUnsentOnAReusedConnection(Transfer& t) {
  if (t.result != CURLE_SEND_ERROR || t.status != 0) return false;
  long newConnections = 0;
  curl_easy_getinfo(t.easy, CURLINFO_NUM_CONNECTS, &newConnections);
  return newConnections == 0;
}

}  // namespace

struct HttpClient::Impl {
  std::shared_ptr<CurlEngine> engine = std::make_shared<CurlEngine>();
  TransferSettings settings;
  // Set when the client's own settings are unusable; every send fails with it.
  std::string setupProblem;

  // One request of a chain, up to its reply's headers. Errors name `chainMethod`.
  Result<Reply> sendOnce(Request& request, const std::string& chainMethod);
};

HttpClient::HttpClient(ClientSettings settings) : impl_(std::make_unique<Impl>()) {
  impl_->settings.proxies = readProxyEnvironment();
  impl_->settings.connectTimeout = settings.connectTimeout;
  impl_->settings.tlsHandshakeTimeout = settings.tlsHandshakeTimeout;
  impl_->settings.idleTimeout = settings.idleTimeout;
  if (!settings.caFile.empty()) {
    if (auto bundle = trustedBundleWith(settings.caFile)) {
      impl_->settings.caBundle = std::move(*bundle);
    } else {
      impl_->setupProblem = bundle.error()->text();
    }
  }
}

HttpClient::~HttpClient() = default;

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
    CurlEngine::Lock held = engine->hold();
    if (!engine->attach(held, t)) {
      return fail(httpError(chainMethod, request.url, "the transfer could not be started"));
    }
    engine->runUntil(held, t, [&t] { return t.headersDone || t.done; });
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
  CurlEngine::Lock held = engine->hold();
  Headers headers = std::move(t.headers);  // later header lines are trailers, not kept
  const int status = t.status;
  held.unlock();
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
  impl_->engine->cancel();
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
