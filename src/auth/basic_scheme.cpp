#include "auth/basic_scheme.h"

#include "auth/crypto/crypto.h"

namespace tj::auth {

std::string basicAuthorization(std::string_view user, std::string_view password) {
  std::string pair(user);
  pair += ':';
  pair += password;
  return "Basic " + crypto::base64(pair);
}

BasicScheme::BasicScheme(std::string user, std::string password)
    : user_(std::move(user)), password_(std::move(password)) {}

Status BasicScheme::signRequest(http::HttpClient&, http::Request& request, std::string_view) {
  request.headers.set("Authorization", basicAuthorization(user_, password_));
  return {};
}

Verdict BasicScheme::checkReply(http::HttpClient&, http::Reply& reply, std::string_view path) {
  if (reply.status() == 401)
    return {.error = authError(AuthFailure::Rejected, std::string(path), 401)};
  return {};
}

SchemeFactory makeBasicFactory(std::string user, std::string password) {
  return [user = std::move(user), password = std::move(password)](
             http::HttpClient&, const http::Reply&, std::string_view, std::string_view,
             SchemeChoice&) -> Result<SchemePtr> {
    return std::make_shared<BasicScheme>(user, password);
  };
}

}  // namespace tj::auth
