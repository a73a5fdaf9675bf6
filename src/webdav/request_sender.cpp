#include "webdav/request_sender.h"

#include "auth/auth_negotiator.h"
#include "http/origin.h"
#include "http/url.h"
#include "webdav/dav_error.h"
#include "webdav/request_bodies.h"
#include "webdav/url_builder.h"

namespace tj::webdav {

RequestSender::RequestSender(std::string rootUrl, std::unique_ptr<auth::AuthNegotiator> negotiator,
                             http::ClientSettings settings)
    : root_(normalizeRootUrl(rootUrl)),
      negotiator_(std::move(negotiator)),
      http_(std::make_unique<http::HttpClient>(std::move(settings))) {
  // Only the share answers for the account: the origin its requests go to. A root that does
  // not parse gives none, and then every request fails before anything is sent.
  if (auto origin = http::originOf(buildUrl(root_, "/"))) negotiator_->setShareOrigin(*origin);
}

RequestSender::RequestSender(std::string root, std::shared_ptr<auth::AuthNegotiator> negotiator,
                             std::unique_ptr<http::HttpClient> http)
    : root_(std::move(root)), negotiator_(std::move(negotiator)), http_(std::move(http)) {}

RequestSender::~RequestSender() = default;

std::unique_ptr<RequestSender> RequestSender::sibling() {
  // Before the other thread exists: from here on the credential state takes its locks.
  negotiator_->shareBetweenThreads();
  return std::unique_ptr<RequestSender>(new RequestSender(root_, negotiator_, http_->sibling()));
}

void RequestSender::cancelRequests() {
  http_->cancel();
}

RequestCounts RequestSender::requestCounts() const {
  return {.requests = http_->requestsSent(), .waits = http_->waits()};
}

namespace {

// Releases the request's scheme on every way out; the held body closes itself after it.
struct SchemeRelease {
  auth::RequestScheme& scheme;
  ~SchemeRelease() { scheme.closeScheme(); }
};

}  // namespace

Result<http::Reply> RequestSender::sendRequest(std::string_view method, std::string_view path,
                                               http::BodyPtr body, const Adjuster& adjuster,
                                               http::RetryBudget* budget) {
  http::RetryBudget ownBudget;
  if (budget == nullptr) budget = &ownBudget;
  const std::string url = buildUrl(root_, path);
  std::shared_ptr<auth::RequestScheme> scheme = negotiator_->beginRequest();
  HeldBody held(std::move(body));
  SchemeRelease release{*scheme};
  http::BodyPtr toSend = held.firstSend();

  // Parsed once, here, for every send: a bad URL fails before anything is sent.
  Result<http::UrlParts> urlParts = http::parseUrl(url);
  if (!urlParts) return fail(urlParts.error());

  // No count of its own: the schemes bound how often a request is sent again.
  for (;;) {
    http::Request request;
    request.method = method;
    request.url = url;
    request.urlParts = *urlParts;
    request.body = toSend;
    request.replay = held.replaySource();
    request.shownPath = path;
    request.retryBudget = budget;
    if (Status signed_ = scheme->signRequest(*http_, request, path); !signed_) {
      return fail(signed_.error());
    }
    if (adjuster) adjuster(request);

    Result<http::Reply> reply = http_->send(std::move(request));
    if (!reply) return fail(reply.error());

    auth::Verdict verdict = scheme->checkReply(*http_, *reply, path);
    // Told in this layer's words before any operation sees it.
    if (const std::optional<Error>& error = verdict.error()) return fail(inDavWords(*error));
    // The request's own scheme answers a request for another scheme itself.
    if (!verdict.sendsAgain()) return std::move(*reply);

    // Before the body is set back for the next send.
    reply->close();
    Result<http::BodyPtr> next = held.nextSend();
    if (!next) return fail(next.error());
    toSend = std::move(*next);
  }
}

}  // namespace tj::webdav
