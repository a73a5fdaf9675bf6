// The Digest challenge reader and the "Authorization" value made from it. The first input
// line is the challenge line a Digest scheme is made from; every line is a
// "Www-Authenticate" value of a reply that may declare the nonce stale.
//
// Checked against statements of their own, besides crashes and sanitizer errors:
// - a parameter is read exactly when some comma-separated piece of the line names it and
//   holds a "="; its value lies inside the line, holds no comma, and has no double quote at
//   either end;
// - the header has its fixed fields in their order with the values read, and a response of
//   32 lower-case hexadecimal digits exactly when the qop is one the scheme computes;
// - the password shows in the header only when the challenge brought it there;
// - a stale challenge found is one of the reply's lines and names Digest.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "auth/digest_challenge.h"
#include "base/text.h"
#include "fuzz_input.h"

namespace {

using tj::auth::DigestParams;

// Some comma-separated piece of the line names `name` and holds a "=".
bool namedWithValue(std::string_view line, std::string_view name) {
  for (const std::string& piece : tj::fuzz::splitAt(line, ',')) {
    if (piece.find(name) != std::string::npos && piece.find('=') != std::string::npos) return true;
  }
  return false;
}

void checkReading(std::string_view line, const DigestParams& params) {
  const std::array<std::pair<std::string_view, const std::optional<std::string>*>, 5> slots = {{
      {"nonce", &params.nonce},
      {"realm", &params.realm},
      {"qop", &params.qop},
      {"opaque", &params.opaque},
      {"algorithm", &params.algorithm},
  }};
  for (const auto& [name, slot] : slots) {
    if (slot->has_value() != namedWithValue(line, name))
      tj::fuzz::finding("parameter read wrongly");
    if (!slot->has_value()) continue;
    const std::string& value = **slot;
    if (line.find(value) == std::string_view::npos) tj::fuzz::finding("value not from the line");
    if (value.find(',') != std::string::npos) tj::fuzz::finding("value spans pieces");
    if (value.starts_with('"') || value.ends_with('"')) tj::fuzz::finding("quote left on value");
  }
}

bool isLowerHex(std::string_view text) {
  return text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

void checkHeader(const DigestParams& params, const std::string& header) {
  const std::string qop = params.qop.value_or("");
  std::string head = "Digest username=\"user@example.com\", realm=\"" + params.realm.value_or("") +
                     "\", nonce=\"" + params.nonce.value_or("") + "\", uri=\"/dav/a%20b/\"";
  if (!qop.empty()) head += ", nc=00000001, cnonce=\"0a1b\"";
  head += ", response=\"";
  std::string tail = "\"";
  if (params.qop) tail += ", qop=" + qop;
  if (params.opaque) tail += ", opaque=\"" + *params.opaque + "\"";
  if (header.size() < head.size() + tail.size() || !header.starts_with(head) ||
      !header.ends_with(tail)) {
    tj::fuzz::finding("header fields out of their order or form");
  }
  std::string_view response =
      std::string_view(header).substr(head.size(), header.size() - head.size() - tail.size());
  bool computed = qop.empty() || qop == "auth" || qop == "auth-int";
  bool looksComputed = response.size() == 32 && isLowerHex(response);
  if (computed != looksComputed) tj::fuzz::finding("response not as the qop asks");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines = tj::fuzz::splitAt(input, '\n');
  const std::string& line = lines.front();

  DigestParams params = tj::auth::parseDigestChallenge(line);
  checkReading(line, params);

  std::string header = tj::auth::buildDigestHeader(
      params, "user@example.com", "Pw0rd",
      {.method = "PROPFIND", .target = "/dav/a%20b/", .bodyDigest = "", .clientNonce = "0a1b"});
  checkHeader(params, header);
  bool passwordInInput = line.find("Pw0rd") != std::string::npos;
  if (!passwordInInput && header.find("Pw0rd") != std::string::npos) {
    tj::fuzz::finding("password in header");
  }

  tj::http::Headers headers;
  for (const std::string& value : lines) headers.add("WWW-Authenticate", value);
  if (auto stale = tj::auth::staleDigestChallenge(headers)) {
    if (std::find(lines.begin(), lines.end(), *stale) == lines.end()) {
      tj::fuzz::finding("stale line not from the reply");
    }
    if (tj::asciiLower(*stale).find("digest") == std::string::npos) {
      tj::fuzz::finding("stale line does not name Digest");
    }
  }
  return 0;
}
