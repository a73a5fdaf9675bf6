// The share's cookies as a Passport1.4 sign-in hands them over, and how they go
// out again on every request.
#pragma once

#include <string>
#include <vector>

#include "http/headers.h"

namespace tj::auth {

struct Cookie {
  std::string name;
  std::string value;

  bool operator==(const Cookie&) const = default;
};

// One cookie per "Set-Cookie" value, in order: the name-value pair before the first
// ";", split at its first "=". Attributes are ignored, and so is a pair without "=".
std::vector<Cookie> cookiesFromSetCookie(const std::vector<std::string>& setCookieValues);

// "name=value" made safe for a request header: line breaks in the name become "-";
// bytes a cookie value may not hold are dropped (with a warning line naming the
// first one), and a value holding a blank or a comma is quoted.
std::string cookiePair(const Cookie& cookie);

// Appends the cookies to the request's "Cookie" text, after "; " when it has some.
void addCookies(http::Headers& headers, const std::vector<Cookie>& cookies);

}  // namespace tj::auth
