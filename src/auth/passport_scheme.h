// Passport1.4: a sign-in at the server the share names, after which the share's
// cookies go with every request.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/credential_scheme.h"
#include "auth/passport_cookies.h"

namespace tj::auth {

// A share that keeps asking for a new sign-in would otherwise hold one request forever.
inline constexpr int kMaxSignInsPerRequest = 5;

class PassportScheme final : public CredentialScheme {
 public:
  // `shareOrigin` decides where the password may go over plain http (only there); `warnings`
  // is shared with the copies, and with the other schemes of the run.
  PassportScheme(AccountPtr account, http::Origin shareOrigin,
                 std::shared_ptr<CookieWarnings> warnings = std::make_shared<CookieWarnings>());

  // The sign-in exchange for the share's challenge line, at the sign-in server of the
  // share's "Location"; on success the cookie list is replaced by the partner's cookies.
  // A sign-in server other than the share's own origin must be reached over https.
  Status signIn(http::HttpClient& client, std::string_view partnerUrl, std::string_view challenge,
                std::string_view signInLocation);

  Status signRequest(http::HttpClient& client, http::Request& request,
                     std::string_view path) override;
  Verdict checkReply(http::HttpClient& client, http::Reply& reply, std::string_view path) override;
  SchemePtr cloneScheme() override;
  void closeScheme() override {}

  // Test seam: the cookies the last sign-in gave; the tool never asks.
  const std::vector<Cookie>& cookies() const { return cookies_; }

 private:
  AccountPtr account_;
  http::Origin shareOrigin_;
  std::shared_ptr<CookieWarnings> warnings_;
  std::vector<Cookie> cookies_;
  bool inhibitRedirects_ = true;
  // Both count within one request: a copy starts afresh.
  int signInsThisRequest_ = 0;
  bool followedRedirectThisRequest_ = false;
};

// The ticket in the sign-in server's first "Authentication-Info" value: the first of its
// comma-separated pieces that begins with "from-PP='".
std::optional<std::string> passportTicket(const http::Headers& headers);

// The full escaped URL (scheme, "://", host and port, path, "?" and query) of a
// request, without user information or fragment.
Result<std::string> partnerUrlOf(std::string_view requestUrl);

// The factory the negotiator keeps under "passport1.4": signs in at once, within what the
// choice allows; a failed or refused sign-in is the factory's failure. Its schemes share
// one record of the cookie values warned about.
SchemeFactory makePassportFactory(AccountPtr account);

}  // namespace tj::auth
