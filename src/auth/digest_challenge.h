// The Digest computations (RFC 2617 with MD5): reading a challenge, building the
// "Authorization" text and drawing client nonces.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "http/headers.h"

namespace tj::auth {

// The parameters taken from a Digest challenge; each is either given (possibly
// empty) or not given. In the computations a parameter not given counts as "".
struct DigestParams {
  std::optional<std::string> nonce{};
  std::optional<std::string> realm{};
  std::optional<std::string> qop{};
  std::optional<std::string> opaque{};
  std::optional<std::string> algorithm{};

  bool operator==(const DigestParams&) const = default;
};

// Reads one challenge line. The line is cut at every comma (quotes are not
// honoured) and every piece that names a parameter (case-sensitive) sets it from
// the text after its first "=", with surrounding double quotes removed.
DigestParams parseDigestChallenge(std::string_view line);

// The first "Www-Authenticate" line that names Digest, when it declares the nonce
// stale (stale=true, any letter case).
std::optional<std::string> staleDigestChallenge(const http::Headers& headers);

// What one signing puts into the response besides the challenge and the account.
struct DigestRequestFacts {
  std::string_view method{};
  std::string_view target{};      // exactly as on the request line
  std::string_view bodyDigest{};  // md5Hex of the body; used only for qop "auth-int"
  std::string_view clientNonce{};
};

// The full "Authorization" value: "Digest " and the fields in their fixed order.
std::string buildDigestHeader(const DigestParams& params, std::string_view user,
                              std::string_view password, const DigestRequestFacts& facts);

// 8 bytes from the system's cryptographic random source as 16 lower-case hex
// digits, or an error when the source fails.
Result<std::string> newClientNonce();

}  // namespace tj::auth
