#include "webdav/plain_schemes.h"

namespace tj::webdav {

const Error& authChanged() {
  static const Error signal = makeError("authentication failed, change algorithm");
  return signal;
}

Status InitialScheme::signRequest(http::HttpClient&, http::Request& request, std::string_view) {
  request.headers.set(http::kNoRedirectHeader, "1");
  return {};
}

Verdict InitialScheme::checkReply(http::HttpClient&, http::Reply&, std::string_view) {
  return {.sendAgain = true, .error = authChanged()};
}

SchemePtr InitialScheme::cloneScheme() {
  return std::make_shared<InitialScheme>();
}

Verdict OpenScheme::checkReply(http::HttpClient&, http::Reply& reply, std::string_view) {
  if (!reply.headers().first("Www-Authenticate").empty()) return {.error = authChanged()};
  return {};
}

SchemePtr OpenScheme::cloneScheme() {
  return std::make_shared<OpenScheme>();
}

}  // namespace tj::webdav
