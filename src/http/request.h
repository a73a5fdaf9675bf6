// One request as the HTTP client takes it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "http/headers.h"
#include "http/request_body.h"
#include "http/retry_rules.h"
#include "http/url.h"

namespace tj::http {

// A request header that stops the client from following a redirect: the redirect
// reply is handed back instead. Read from the first request of a chain; it is
// sent on the wire as well.
inline constexpr const char* kNoRedirectHeader = "X-Tj-No-Redirect";

struct Request {
  std::string method;  // "GET", "PROPFIND", ...
  std::string url;     // absolute and already escaped; sent byte for byte
  // `url` in parts, parsed once: by the request's maker (which so learns of a bad URL
  // before anything is sent) or else by the client. Nothing until then.
  std::optional<UrlParts> urlParts;
  Headers headers;
  BodyPtr body;  // null: no body
  // Gives the body for the next send of this request (used when a 307/308 is
  // followed); null when the request has no body to replay.
  std::function<Result<BodyPtr>()> replay;
  // Set on a redirected request once its chain has stepped from https to plain http: from
  // there on no step of the chain carries the first request's credentials.
  bool chainLeftHttps = false;
  // How the lines about waiting for the share name the request: by its method and this path
  // ("PROPFIND /a/"), or by its method and URL when empty. What it shows outlives the send.
  std::string_view shownPath{};
  // The waits the request may still make, when its caller keeps them across several sends;
  // null: the send keeps its own.
  RetryBudget* retryBudget = nullptr;
  // The request may change the server (a move): once it went out it is never sent again by the
  // client, not even on a new connection when a kept one proved dead; its failure comes back,
  // for the caller to look whether it was carried out.
  bool onlyOnce = false;
  // Goes out on a new connection, not one kept from an earlier request.
  bool freshConnection = false;
};

// Parses the request's URL into its urlParts, unless they are there already; fails with the
// URL parser's error.
inline Status parseRequestUrl(Request& request) {
  if (request.urlParts) return {};
  Result<UrlParts> parts = parseUrl(request.url);
  if (!parts) return fail(parts.error());
  request.urlParts = std::move(*parts);
  return {};
}

}  // namespace tj::http
