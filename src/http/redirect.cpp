/*
 * Builds the next request of a redirect chain and decides which headers travel with it.
 * redirectedRequest takes the method and body from the previous request but the headers from the
 * first, so a credential withheld at one hop can reappear at a later one. Only chainLeftHttps,
 * handed from request to request, rules that out for good. The helpers parse their URLs afresh and
 * give the withholding answer when one does not parse.
 */
#include "http/redirect.h"

#include <curl/curl.h>

#include "base/text.h"
#include "http/origin.h"
#include "http/url.h"

namespace tj::http {
namespace {

bool isSensitiveHeader(std::string_view name) {
  return sameHeaderName(name, "Authorization") || sameHeaderName(name, "Www-Authenticate") ||
         sameHeaderName(name, "Cookie") || sameHeaderName(name, "Cookie2");
}

}  // namespace

bool isRedirectStatus(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool mayCarryCredentials(std::string_view firstUrl, std::string_view target) {
  auto from = originOf(firstUrl);
  auto to = originOf(target);
  if (!from || !to) return false;
  if (from->port != to->port) return false;
  const std::string& a = from->host;
  const std::string& b = to->host;
  // The dot check keeps the match on a label boundary: for "example.com", "a.example.com" passes
  // and "badexample.com" does not.
  return b == a || (b.size() > a.size() && b.ends_with(a) && b[b.size() - a.size() - 1] == '.');
}

bool leavesHttps(std::string_view from, std::string_view to) {
  auto src = parseUrl(from);
  auto dst = parseUrl(to);
  // A URL that does not parse counts as leaving: nothing is carried on a guess.
  if (!src || !dst) return true;
  return src->scheme == "https" && dst->scheme != "https";
}

std::string refererFor(std::string_view from, std::string_view to) {
  auto src = parseUrl(from);
  auto dst = parseUrl(to);
  if (!src || !dst) return {};
  if (src->scheme == "https" && dst->scheme == "http") return {};
  CURLU* u = curl_url();
  std::string text(from);
  std::string out;
  if (curl_url_set(u, CURLUPART_URL, text.c_str(), CURLU_PATH_AS_IS) == CURLUE_OK) {
    // A null value removes the part from the handle, so the URL read back below lacks it.
    curl_url_set(u, CURLUPART_USER, nullptr, 0);
    curl_url_set(u, CURLUPART_PASSWORD, nullptr, 0);
    curl_url_set(u, CURLUPART_FRAGMENT, nullptr, 0);
    char* s = nullptr;
    // libcurl allocates the string it returns, so it is copied into `out` and released with
    // curl_free.
    if (curl_url_get(u, CURLUPART_URL, &s, 0) == CURLUE_OK && s != nullptr) {
      out = s;
      curl_free(s);
    }
  }
  curl_url_cleanup(u);
  return out;
}

Result<Request> redirectedRequest(const Request& first, const Request& previous, int status,
                                  const std::string& target) {
  Request next;
  next.url = target;
  if (status == 307 || status == 308) {
    next.method = previous.method;
    // A request that may change the server stays one that goes out once.
    next.onlyOnce = previous.onlyOnce;
    // Handed on so that a further 307 or 308 in the chain can obtain the body again.
    next.replay = previous.replay;
    if (previous.body) {
      // The earlier send may have consumed previous.body, so a new source is needed; without a
      // replay the redirect fails rather than sending a partial or empty body.
      if (!previous.replay) return fail("the request body cannot be sent again");
      auto body = previous.replay();
      if (!body) return fail(body.error());
      next.body = std::move(*body);
    }
  } else {
    next.method = previous.method == "HEAD" ? "HEAD" : "GET";
  }
  // Once the chain has left https, credentials never follow it again, back on https included.
  next.chainLeftHttps = previous.chainLeftHttps || leavesHttps(previous.url, target);
  // Compared with the first URL, not the previous one: a chain from host A to B and back to A gets
  // its credentials again at A if it stayed on https.
  bool credentials = !next.chainLeftHttps && mayCarryCredentials(first.url, target);
  for (const auto& field : first.headers.fields()) {
    if (!credentials && isSensitiveHeader(field.name)) continue;
    next.headers.add(field.name, field.value);
  }
  if (std::string referer = refererFor(previous.url, target); !referer.empty()) {
    next.headers.set("Referer", referer);
  }
  return next;
}

}  // namespace tj::http
