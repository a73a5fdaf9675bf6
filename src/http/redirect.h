// The tool's redirect rule: which replies are followed and what the next request of
// the chain looks like.
#pragma once

#include <string>

#include "base/error.h"
#include "http/request.h"

namespace tj::http {

inline constexpr int kRedirectLimit = 10;

bool isRedirectStatus(int status);

// The next request of a chain. `first` is the chain's first request, `previous` the
// one answered by the redirect `status`, `target` the resolved Location.
// 301, 302 and 303 turn anything but HEAD into a bodyless GET; 307 and 308 keep the
// method and take the body from the previous request's replay source. The first
// request's credential headers ("Authorization", "Www-Authenticate", "Cookie", "Cookie2")
// go along where mayCarryCredentials allows, and only while the chain has not left https.
Result<Request> redirectedRequest(const Request& first, const Request& previous, int status,
                                  const std::string& target);

// True when credentials and cookies of the first request may go to `target`: the same
// host or a subdomain of it, on the same port.
bool mayCarryCredentials(std::string_view firstUrl, std::string_view target);

// True when a step from `from` to `to` leaves https for plain http.
bool leavesHttps(std::string_view from, std::string_view to);

// The Referer for a step from `from` to `to`: `from` without user information or
// fragment; "" when the step leads from https to plain HTTP.
std::string refererFor(std::string_view from, std::string_view to);

}  // namespace tj::http
