/*
 * Sends requests without credentials and turns each reply into a verdict, either accepting it or
 * asking the caller to choose another scheme.
 */
#include "auth/plain_schemes.h"

namespace tj::auth {

Status InitialScheme::signRequest(http::HttpClient&, http::Request& request, std::string_view) {
  request.headers.set(http::kNoRedirectHeader, "1");
  return {};
}

Verdict InitialScheme::checkReply(http::HttpClient&, http::Reply&, std::string_view) {
  // Whatever the answer, the choice decides how the request goes again.
  return Verdict::chooseAnotherScheme();
}

SchemePtr InitialScheme::cloneScheme() {
  return std::make_shared<InitialScheme>();
}

Verdict OpenScheme::checkReply(http::HttpClient&, http::Reply& reply, std::string_view) {
  // Only the header counts, not the status: a 401 without a challenge is accepted as the answer.
  if (!reply.headers().first("Www-Authenticate").empty()) return Verdict::chooseAnotherScheme();
  return Verdict::accept();
}

SchemePtr OpenScheme::cloneScheme() {
  return std::make_shared<OpenScheme>();
}

}  // namespace tj::auth
