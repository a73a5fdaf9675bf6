#pragma once

#include <functional>
#include <string>

#include "http/body.h"
#include "http/headers.h"

namespace tj::http {

// A request header that stops the client from following a redirect: the redirect
// reply is handed back instead. Read from the first request of a chain; it is
// sent on the wire as well.
inline constexpr const char* kNoRedirectHeader = "X-Tj-No-Redirect";

struct Request {
  std::string method;  // "GET", "PROPFIND", ...
  std::string url;     // absolute and already escaped; sent byte for byte
  Headers headers;
  BodyPtr body;  // null: no body
  // Gives the body for the next send of this request (used when a 307/308 is
  // followed); null when the request has no body to replay.
  std::function<Result<BodyPtr>()> replay;
};

}  // namespace tj::http
