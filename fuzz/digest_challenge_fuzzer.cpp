// The Digest challenge reader: "Www-Authenticate" lines (one per input line) are read into
// parameters, checked for a stale nonce, and signed into an "Authorization" value, which
// must remain one header line whatever the challenge held.
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "webdav/digest_challenge.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // A header value reaches the reader without line breaks: the HTTP client has split them.
  tj::http::Headers headers;
  for (std::string& line : tj::fuzz::splitAt(input, '\n')) {
    std::erase(line, '\r');
    headers.add("WWW-Authenticate", std::move(line));
  }

  tj::webdav::DigestParams params = tj::webdav::parseDigestChallenge(headers);
  if (params != tj::webdav::parseDigestChallengeLine(headers.first("Www-Authenticate"))) {
    tj::fuzz::finding("header and line readings differ");
  }
  (void)tj::webdav::staleDigestChallenge(headers);

  std::string header = tj::webdav::buildDigestHeader(
      params, "user@example.com", "Pw0rd",
      {.method = "PROPFIND", .target = "/dav/a%20b/", .bodyDigest = "", .clientNonce = "0a1b"});
  if (!header.starts_with("Digest ")) tj::fuzz::finding("header does not name Digest");
  if (header.find_first_of("\r\n") != std::string::npos) tj::fuzz::finding("line break");
  bool passwordInInput = input.find("Pw0rd") != std::string_view::npos;
  if (!passwordInInput && header.find("Pw0rd") != std::string::npos) {
    tj::fuzz::finding("password in header");
  }
  return 0;
}
