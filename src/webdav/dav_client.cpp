/*
 * Turns the caller's settings into an HTTP client configuration and hands it, with the root URL
 * and the credentials, to one RequestSender. The calls below then pass straight through to that
 * sender.
 */
#include "webdav/dav_client.h"

#include "auth/auth_negotiator.h"
#include "webdav/refusal_words.h"
#include "webdav/request_sender.h"

namespace tj::webdav {

DavClient::DavClient(std::string rootUrl, std::string user, std::string password,
                     DavSettings settings) {
  http::ClientSettings client;
  client.caFile = std::move(settings.caFile);
  // An unset option is not copied, so the default in http::ClientSettings stands; a set 0 is
  // copied as 0.
  if (settings.idleTimeout) client.idleTimeout = *settings.idleTimeout;
  if (settings.retryFor) client.retryFor = *settings.retryFor;
  client.refusalWords = refusalWords;
  if (settings.maxRequests) {
    client.maxRequests =
        http::RequestLimit{settings.maxRequests->requests, settings.maxRequests->window};
  }
  requests_ = std::make_unique<RequestSender>(
      std::move(rootUrl),
      std::make_unique<auth::AuthNegotiator>(std::move(user), std::move(password)),
      std::move(client));
}

DavClient::DavClient(std::unique_ptr<RequestSender> requests) : requests_(std::move(requests)) {}

// Defined here because the header only forward-declares RequestSender, and deleting it through the
// unique_ptr needs the full type.
DavClient::~DavClient() = default;

std::unique_ptr<DavClient> DavClient::sibling() {
  // The constructor taking a sender is private, so std::make_unique could not call it.
  return std::unique_ptr<DavClient>(new DavClient(requests_->sibling()));
}

const std::string& DavClient::rootUrl() const {
  return requests_->rootUrl();
}

void DavClient::cancelRequests() {
  requests_->cancelRequests();
}

RequestCounts DavClient::requestCounts() const {
  return requests_->requestCounts();
}

Status DavClient::probeCredentials() {
  Result<http::Reply> reply = requests_->sendRequest(
      "OPTIONS", "/", nullptr, [](http::Request& request) { request.headers.set("Depth", "0"); });
  // Only a missing reply fails; a reply is accepted without a look at its status.
  if (!reply) return fail(reply.error());
  return {};
}

}  // namespace tj::webdav
