// The two schemes that present no credentials: the one a run starts with, and the
// one for a share that asked for nothing.
#pragma once

#include "auth/credential_scheme.h"

namespace tj::auth {

// The first request of a run: no credentials, and the redirect-inhibit marker so
// that whatever the share answers (a redirect included) reaches the choice.
class InitialScheme final : public CredentialScheme {
 public:
  Status signRequest(http::HttpClient&, http::Request& request, std::string_view) override;
  Verdict checkReply(http::HttpClient&, http::Reply&, std::string_view) override;
  SchemePtr cloneScheme() override;
  void closeScheme() override {}
};

// A share that asked for nothing; a later challenge starts a new choice.
class OpenScheme final : public CredentialScheme {
 public:
  Status signRequest(http::HttpClient&, http::Request&, std::string_view) override { return {}; }
  Verdict checkReply(http::HttpClient&, http::Reply& reply, std::string_view) override;
  SchemePtr cloneScheme() override;
  void closeScheme() override {}
};

}  // namespace tj::auth
