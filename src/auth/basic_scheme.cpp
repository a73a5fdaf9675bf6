/*
 * Signs each request with the same header computed from the shared account, and judges replies by
 * status alone. With no state that changes, one object can serve as its own clone.
 */
#include "auth/basic_scheme.h"

#include "auth/crypto/crypto.h"

namespace tj::auth {

std::string basicAuthorization(std::string_view user, std::string_view password) {
  std::string pair(user);
  pair += ':';
  pair += password;
  // User "ann" with password "pw" gives "Basic YW5uOnB3".
  return "Basic " + crypto::base64(pair);
}

BasicScheme::BasicScheme(AccountPtr account) : account_(std::move(account)) {}

Status BasicScheme::signRequest(http::HttpClient&, http::Request& request, std::string_view) {
  request.headers.set("Authorization", basicAuthorization(account_->user, account_->password));
  return {};
}

Verdict BasicScheme::checkReply(http::HttpClient&, http::Reply& reply, std::string_view path) {
  // Only 401 fails the request; a 403 or 500, for example, is accepted as its answer.
  if (reply.status() == 401) {
    return Verdict::failWith(authError(AuthFailure::Rejected, std::string(path), 401));
  }
  return Verdict::accept();
}

SchemeFactory makeBasicFactory(AccountPtr account) {
  return [account = std::move(account)](http::HttpClient&, const http::Reply&, std::string_view,
                                        std::string_view, SchemeChoice&) -> Result<SchemePtr> {
    return std::make_shared<BasicScheme>(account);
  };
}

}  // namespace tj::auth
