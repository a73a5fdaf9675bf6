// URL parsing and escaping helpers shared by the layers above.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace tj::http {

struct UrlParts {
  std::string scheme;  // lower case, e.g. "http"
  std::string host;    // as written (IPv6 without brackets)
  std::string port;    // "" when the URL gives none
  std::string path;    // escaped, as written ("/" when empty)
  std::string query;   // without "?"; "" when none
  bool hasQuery = false;
};

// Parses an absolute URL without normalising its path. The error's text is the
// URL parser's own description.
Result<UrlParts> parseUrl(std::string_view url);

// Resolves a Location value against the URL of the request that drew it.
Result<std::string> resolveUrl(std::string_view base, std::string_view location);

// Escapes text as a URL query component: letters, digits and "-", "_", ".", "~"
// stay, a blank becomes "+", every other byte "%XX" (upper-case hex).
std::string escapeQueryComponent(std::string_view text);

// `url` as lines may show it: without a user name and password before the host, which
// never appear on the console; everything else as it is.
std::string withoutUserInfo(std::string_view url);

// The request target as the request line carries it: the path, and "?" with the
// query when there is one.
std::string requestTarget(const UrlParts& url);

}  // namespace tj::http
