// Where a URL leads, as credentials care: its scheme, host and port.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "http/url.h"

namespace tj::http {

struct Origin {
  std::string scheme;  // lower case
  std::string host;    // lower case (IPv6 without brackets)
  std::string port;    // the effective port: "80" or "443" when the URL gives none

  bool operator==(const Origin&) const = default;
};

Origin originOf(const UrlParts& url);
// Nothing for a URL that does not parse.
std::optional<Origin> originOf(std::string_view url);

// Whether `url` leads to `origin`. A URL written as the share's own are (the scheme and host in
// lower case, the port given or left out) is told without parsing it: every reply is looked at.
bool leadsTo(std::string_view url, const Origin& origin);

}  // namespace tj::http
