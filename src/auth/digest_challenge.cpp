/*
 * Turns a Digest challenge line into parameters and computes from them the text that answers it.
 * Parsing and the stale check both cut the line at commas. buildDigestHeader hashes the account
 * side and the request side separately, hashes the two results together with the nonce, and lays
 * out the fields. Nothing is kept between calls: the caller holds the parameters and supplies the
 * client nonce for each signing.
 */
#include "auth/digest_challenge.h"

#include <algorithm>
#include <array>
#include <ranges>
#include <vector>

#include "auth/crypto/crypto.h"
#include "base/text.h"

namespace tj::auth {
namespace {

// Goes both into the response hash and into the nc field; the two must agree, or the server cannot
// reproduce the hash.
constexpr std::string_view kNonceCount = "00000001";

// The pieces are views into `text` and must not outlive it. Empty pieces are kept: "a,,b" gives
// three.
std::vector<std::string_view> splitAt(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (auto piece : std::views::split(text, separator)) {
    pieces.emplace_back(piece.begin(), piece.end());
  }
  return pieces;
}

std::string_view trimQuotes(std::string_view text) {
  return trim(text, "\"");
}

// "stale=true" in any letter case, quoted or not; the first piece may still carry
// the scheme word in front of the name.
bool declaresStale(std::string_view line) {
  for (std::string_view piece : splitAt(line, ',')) {
    size_t eq = piece.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view name = trim(piece.substr(0, eq), kWhiteSpace);
    // In "Digest stale=true" the text before "=" is "Digest stale"; cutting after its last blank
    // leaves "stale".
    size_t blank = name.find_last_of(" \t");
    if (blank != std::string_view::npos) name.remove_prefix(blank + 1);
    std::string_view value = trimQuotes(trim(piece.substr(eq + 1), kWhiteSpace));
    if (asciiLower(name) == "stale" && asciiLower(value) == "true") return true;
  }
  return false;
}

std::string joined(std::initializer_list<std::string_view> parts) {
  std::string out;
  // A flag rather than a test for empty `out`, so that an empty first part still gets its colon:
  // {"", "r"} gives ":r". The hashes depend on every separator being there.
  bool first = true;
  for (std::string_view part : parts) {
    if (!first) out += ':';
    first = false;
    out += part;
  }
  return out;
}

std::string firstHash(const DigestParams& params, std::string_view user, std::string_view password,
                      std::string_view clientNonce) {
  const std::string algorithm = params.algorithm.value_or("");
  const std::string realm = params.realm.value_or("");
  if (algorithm.empty() || algorithm == "MD5") {
    return crypto::md5Hex(joined({user, realm, password}));
  }
  if (algorithm == "MD5-sess") {
    // The session variant hashes the hex text of the plain account digest once more with both
    // nonces, so its result changes with each client nonce.
    std::string key = crypto::md5Hex(joined({user, realm, password}));
    return crypto::md5Hex(joined({key, params.nonce.value_or(""), clientNonce}));
  }
  // An algorithm we cannot compute: the share will answer 401.
  return {};
}

// The request side of the response. Only "auth-int" covers the body, through facts.bodyDigest,
// which the caller must have filled in for that qop.
std::string secondHash(std::string_view qop, const DigestRequestFacts& facts) {
  if (qop.empty() || qop == "auth") return crypto::md5Hex(joined({facts.method, facts.target}));
  if (qop == "auth-int") {
    return crypto::md5Hex(joined({facts.method, facts.target, facts.bodyDigest}));
  }
  return {};
}

std::string quotedField(std::string_view name, std::string_view value) {
  return std::string(name) + "=\"" + std::string(value) + "\"";
}

std::string bareField(std::string_view name, std::string_view value) {
  return std::string(name) + "=" + std::string(value);
}

}  // namespace

DigestParams parseDigestChallenge(std::string_view line) {
  DigestParams params;
  const std::array<std::pair<std::string_view, std::optional<std::string>*>, 5> names = {{
      {"nonce", &params.nonce},
      {"realm", &params.realm},
      {"qop", &params.qop},
      {"opaque", &params.opaque},
      {"algorithm", &params.algorithm},
  }};
  // Cutting at commas also settles a list of qop values: qop="auth,auth-int" becomes the pieces
  // qop="auth and auth-int", the first sets "auth", and the second names no parameter and is
  // skipped. When two pieces name the same parameter, the later one wins.
  for (std::string_view piece : splitAt(line, ',')) {
    for (const auto& [name, slot] : names) {
      // The name is looked for anywhere in the piece, which lets "Digest realm=..." set the realm
      // although the scheme word stands in front.
      if (piece.find(name) == std::string_view::npos) continue;
      size_t eq = piece.find('=');
      // A piece that names a parameter but gives no value leaves it as it was.
      if (eq == std::string_view::npos) continue;
      *slot = std::string(trimQuotes(piece.substr(eq + 1)));
    }
  }
  return params;
}

// A Digest line without stale=true does not end the search; a later line can still be the one
// returned.
std::optional<std::string> staleDigestChallenge(const http::Headers& headers) {
  for (const std::string& line : headers.values("Www-Authenticate")) {
    if (asciiLower(line).find("digest") == std::string::npos) continue;
    if (declaresStale(line)) return line;
  }
  return std::nullopt;
}

std::string buildDigestHeader(const DigestParams& params, std::string_view user,
                              std::string_view password, const DigestRequestFacts& facts) {
  const std::string nonce = params.nonce.value_or("");
  const std::string qop = params.qop.value_or("");
  std::string ha1 = firstHash(params, user, password, facts.clientNonce);
  std::string ha2 = secondHash(qop, facts);

  std::string response;
  // Without a qop the response covers only the two hashes and the nonce; with one it also covers
  // the count, the client nonce and the qop itself. For any other qop the response stays empty and
  // the header is still built.
  if (qop.empty()) {
    response = crypto::md5Hex(joined({ha1, nonce, ha2}));
  } else if (qop == "auth" || qop == "auth-int") {
    response = crypto::md5Hex(joined({ha1, nonce, kNonceCount, facts.clientNonce, qop, ha2}));
  }

  std::vector<std::string> fields = {
      quotedField("username", user),
      quotedField("realm", params.realm.value_or("")),
      quotedField("nonce", nonce),
      quotedField("uri", facts.target),
  };
  if (!qop.empty()) {
    fields.push_back(bareField("nc", kNonceCount));
    fields.push_back(quotedField("cnonce", facts.clientNonce));
  }
  fields.push_back(quotedField("response", response));
  // Tests whether qop was given, not whether it holds text: a qop given as empty is hashed like a
  // missing one and gets no nc or cnonce, yet is still echoed as "qop=".
  if (params.qop) fields.push_back(bareField("qop", qop));
  if (params.opaque) fields.push_back(quotedField("opaque", *params.opaque));

  std::string header = "Digest ";
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) header += ", ";
    header += fields[i];
  }
  return header;
}

Result<std::string> newClientNonce() {
  auto bytes = crypto::randomBytes(8);
  if (!bytes) {
    return fail("cannot make a Digest client nonce: " + errorText(bytes.error()));
  }
  return lowerHex(*bytes);
}

}  // namespace tj::auth
