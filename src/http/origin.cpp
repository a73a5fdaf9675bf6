#include "http/origin.h"

#include "base/text.h"

namespace tj::http {

Origin originOf(const UrlParts& url) {
  std::string port = url.port;
  if (port.empty()) port = url.scheme == "https" ? "443" : "80";
  return {.scheme = asciiLower(url.scheme), .host = asciiLower(url.host), .port = std::move(port)};
}

std::optional<Origin> originOf(std::string_view url) {
  Result<UrlParts> parts = parseUrl(url);
  if (!parts) return std::nullopt;
  return originOf(*parts);
}

}  // namespace tj::http
