#include "webdav/dav_client.h"

#include "http/url.h"
#include "webdav/auth_negotiator.h"
#include "webdav/dav_error.h"
#include "webdav/url_builder.h"

namespace tj::webdav {

DavClient::DavClient(std::string rootUrl, std::unique_ptr<AuthNegotiator> negotiator,
                     http::ClientSettings settings)
    : root_(normalizeRootUrl(rootUrl)),
      negotiator_(negotiator ? std::move(negotiator) : std::make_unique<AuthNegotiator>()),
      http_(std::make_unique<http::HttpClient>(std::move(settings))) {}

DavClient::DavClient(std::string rootUrl, std::string user, std::string password,
                     DavSettings settings)
    : DavClient(std::move(rootUrl),
                std::make_unique<AuthNegotiator>(std::move(user), std::move(password)),
                http::ClientSettings{.caFile = std::move(settings.caFile)}) {}

DavClient::~DavClient() = default;

namespace {

struct SchemeCloser {
  RequestScheme& scheme;
  ~SchemeCloser() { (void)scheme.closeScheme(); }
};

}  // namespace

Result<http::Reply> DavClient::sendRequest(std::string_view method, std::string_view path,
                                           std::shared_ptr<RewindableBody> body,
                                           const Adjuster& adjuster) {
  const std::string url = buildUrl(root_, path);
  RequestStart start = negotiator_->beginRequest(std::move(body));
  SchemeCloser closer{*start.scheme};
  RequestScheme& scheme = *start.scheme;
  http::BodyPtr toSend = std::move(start.body);

  if (Result<http::UrlParts> parsed = http::parseUrl(url); !parsed) return fail(parsed.error());

  // No count of its own: the schemes bound how often a request is sent again.
  for (;;) {
    http::Request request;
    request.method = method;
    request.url = url;
    request.body = toSend;
    for (const auto& [name, values] : extraHeaders_) {
      for (const std::string& value : values) request.headers.add(name, value);
    }
    if (Status signed_ = scheme.signRequest(*http_, request, path); !signed_) {
      return fail(signed_.error());
    }
    if (adjuster) adjuster(request);
    auto replay = request.replay;

    Result<http::Reply> reply = http_->send(std::move(request));
    if (!reply) return fail(reply.error());

    Verdict verdict = scheme.checkReply(*http_, *reply, path);
    if (verdict.error) {
      (void)reply->close();
      return fail(verdict.error);
    }
    if (!verdict.sendAgain) return std::move(*reply);

    (void)reply->close();
    toSend = nullptr;
    if (replay) {
      Result<http::BodyPtr> next = replay();
      if (!next) return fail(next.error());
      toSend = std::move(*next);
    }
  }
}

Status DavClient::connectServer() {
  Result<http::Reply> reply = sendRequest(
      "OPTIONS", "/", nullptr, [](http::Request& request) { request.headers.set("Depth", "0"); });
  if (!reply) return fail(reply.error());
  if (Status closed = reply->close(); !closed) return closed;
  if (reply->status() != 200) return fail(davError("Connect", root_, reply->status()));
  return {};
}

}  // namespace tj::webdav
