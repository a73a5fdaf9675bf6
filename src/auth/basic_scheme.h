// Basic credentials (RFC 7617) on every request.
#pragma once

#include <string>

#include "auth/credential_scheme.h"

namespace tj::auth {

class BasicScheme final : public CredentialScheme,
                          public std::enable_shared_from_this<BasicScheme> {
 public:
  explicit BasicScheme(AccountPtr account);

  Status signRequest(http::HttpClient&, http::Request& request, std::string_view) override;
  // A 401 means the credentials were rejected: an AuthError (Rejected, the path, 401), which
  // the WebDAV layer tells as "Authorize <path>: 401".
  Verdict checkReply(http::HttpClient&, http::Reply& reply, std::string_view path) override;
  // Holds nothing that changes, so every request may share it.
  SchemePtr cloneScheme() override { return shared_from_this(); }
  void closeScheme() override {}

 private:
  AccountPtr account_;
};

// The "Authorization" value: "Basic " and the Base64 form of "user:password" (UTF-8 bytes).
std::string basicAuthorization(std::string_view user, std::string_view password);

// The table's factory for "basic"; it cannot fail.
SchemeFactory makeBasicFactory(AccountPtr account);

}  // namespace tj::auth
