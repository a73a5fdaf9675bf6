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

namespace {

// `url`'s scheme, host and port, written the plain way, are `origin`'s: then the authority
// ends where the path begins, and nothing before it can lead elsewhere.
bool plainlyAt(std::string_view url, const Origin& origin) {
  auto take = [&url](std::string_view part) {
    if (!url.starts_with(part)) return false;
    url.remove_prefix(part.size());
    return true;
  };
  if (!take(origin.scheme) || !take("://") || !take(origin.host)) return false;
  const bool defaultPort = origin.port == (origin.scheme == "https" ? "443" : "80");
  if (url.starts_with('/')) return defaultPort;
  return take(":") && take(origin.port) && url.starts_with('/');
}

}  // namespace

bool leadsTo(std::string_view url, const Origin& origin) {
  return plainlyAt(url, origin) || originOf(url) == origin;
}

}  // namespace tj::http
