#include "auth/request_scheme.h"

#include "auth/plain_schemes.h"
#include "http/redirect.h"

namespace tj::auth {

RequestScheme::RequestScheme(Choose chooseScheme, SchemePtr inner, http::Origin shareOrigin)
    : chooseScheme_(std::move(chooseScheme)),
      inner_(std::move(inner)),
      shareOrigin_(std::move(shareOrigin)) {}

Status RequestScheme::signRequest(http::HttpClient& client, http::Request& request,
                                  std::string_view path) {
  return inner_->signRequest(client, request, path);
}

Verdict RequestScheme::checkReply(http::HttpClient& client, http::Reply& reply,
                                  std::string_view path) {
  // Only the share answers for the account. A reply from another origin (a redirect of the
  // share led there) is the operation's answer as it stands: a redirect it hands back starts
  // no sign-in, and its challenges no choice of scheme. The scheme still judges the rest, so
  // a 401 from there fails a credential scheme's request as a 401 of the share's would.
  const bool fromShare = http::originOf(reply.url()) == shareOrigin_;
  if (!fromShare && http::isRedirectStatus(reply.status())) return {};
  Verdict verdict = inner_->checkReply(client, reply, path);
  if (!verdict.error || !holds(verdict.error, authChanged().get())) return verdict;
  if (!fromShare) return {};

  Result<SchemePtr> chosen = chooseScheme_(client, reply, path);
  if (!chosen) return {.error = chosen.error()};
  (void)inner_->closeScheme();
  // The very scheme now current, not a copy: what it learns during this request
  // (a trial dropping candidates) is what later requests copy.
  inner_ = std::move(*chosen);
  return {.sendAgain = true};
}

SchemePtr RequestScheme::cloneScheme() {
  return std::make_shared<OpenScheme>();
}

Status RequestScheme::closeScheme() {
  if (inner_) {
    (void)inner_->closeScheme();
    inner_.reset();
  }
  chooseScheme_ = nullptr;
  return {};
}

}  // namespace tj::auth
