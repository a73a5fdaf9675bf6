// The share's cookies as a Passport1.4 sign-in hands them over, and how they go
// out again on every request.
#pragma once

#include <mutex>
#include <set>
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

// The cookie values whose dropped bytes were told already. A value goes out on every request,
// so each is told once in a run: the schemes of one run and all their copies share one.
class CookieWarnings {
 public:
  // True the first time `value` is given.
  bool firstTime(const std::string& value);

 private:
  std::mutex mutex_;
  std::set<std::string> told_;
};

// "name=value" made safe for a request header: line breaks in the name become "-";
// bytes a cookie value may not hold are dropped (with a warning line naming the
// first one, the first time `warnings` meets the value), and a value holding a blank
// or a comma is quoted.
std::string cookiePair(const Cookie& cookie, CookieWarnings& warnings);

// Appends the cookies to the request's "Cookie" text, after "; " when it has some.
void addCookies(http::Headers& headers, const std::vector<Cookie>& cookies,
                CookieWarnings& warnings);

}  // namespace tj::auth
