#include "auth/request_scheme.h"

#include "auth/plain_schemes.h"

namespace tj::auth {

RequestScheme::RequestScheme(Choose chooseScheme, SchemePtr inner)
    : chooseScheme_(std::move(chooseScheme)), inner_(std::move(inner)) {}

Status RequestScheme::signRequest(http::HttpClient& client, http::Request& request,
                                  std::string_view path) {
  return inner_->signRequest(client, request, path);
}

Verdict RequestScheme::checkReply(http::HttpClient& client, http::Reply& reply,
                                  std::string_view path) {
  Verdict verdict = inner_->checkReply(client, reply, path);
  if (!verdict.error || !holds(verdict.error, authChanged().get())) return verdict;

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
