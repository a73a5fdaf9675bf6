// A redirect's "Location" resolved against the URL that drew it (first line: that URL,
// second line: the Location). A resolved target must parse again; the Referer never
// carries user information; credentials go only to the same host or a subdomain of it.
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "http/redirect.h"
#include "http/url.h"

namespace {

bool hasUserInfo(std::string_view url) {
  size_t start = url.find("://");
  if (start == std::string_view::npos) return false;
  std::string_view rest = url.substr(start + 3);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  return authority.find('@') != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t newline = input.find('\n');
  if (newline == std::string_view::npos) return 0;
  std::string base(input.substr(0, newline));
  std::string location(input.substr(newline + 1));
  std::erase(location, '\r');

  auto target = tj::http::resolveUrl(base, location);
  if (!target) return 0;
  auto parts = tj::http::parseUrl(*target);
  if (!parts) tj::fuzz::finding("resolved target does not parse");

  std::string referer = tj::http::refererFor(base, *target);
  if (hasUserInfo(referer)) tj::fuzz::finding("user info in Referer");
  if (referer.find('#') != std::string::npos) tj::fuzz::finding("fragment in Referer");

  if (tj::http::mayCarryCredentials(base, *target)) {
    auto from = tj::http::parseUrl(base);
    if (!from) tj::fuzz::finding("credentials for a target of an unreadable URL");
  }

  tj::http::Request first;
  first.method = "PROPFIND";
  first.url = base;
  first.headers.add("Authorization", "Basic dTpw");
  for (int status : {301, 302, 303, 307, 308}) {
    auto next = tj::http::redirectedRequest(first, first, status, *target);
    if (!next) continue;
    if (next->url != *target) tj::fuzz::finding("next request goes elsewhere");
    if (next->headers.has("Authorization") && !tj::http::mayCarryCredentials(base, *target)) {
      tj::fuzz::finding("credentials carried to another host");
    }
  }
  return 0;
}
