/*
 * Splits, resolves and escapes URLs, leaving the URL grammar to libcurl's URL API. Parsing and
 * resolving both start in parsed(), which hands back an owning handle or an error, and then copy
 * pieces out through part(). A request target is rebuilt from the parts already split. Removing
 * user information works on the raw text instead, so it also serves a URL the parser would refuse.
 */
#include "http/url.h"

#include <curl/curl.h>
#include <algorithm>

#include <memory>

#include "base/percent.h"

namespace tj::http {
namespace {

struct CurlUrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlFree>;

Error urlError(CURLUcode code) {
  return makeError(curl_url_strerror(code));
}

// Reads one part; a part the URL does not have gives "".
std::string part(CURLU* u, CURLUPart which, bool* present = nullptr) {
  char* text = nullptr;
  CURLUcode rc = curl_url_get(u, which, &text, 0);
  // Presence follows the return code, not the length of the text, since the returned string is
  // empty for every failure.
  if (present) *present = rc == CURLUE_OK;
  if (rc != CURLUE_OK || text == nullptr) return {};
  // libcurl allocates the text, so it is copied first and then released with curl_free.
  std::string out(text);
  curl_free(text);
  return out;
}

Result<CurlUrl> parsed(std::string_view url) {
  CurlUrl u(curl_url());
  if (!u) return fail("out of memory");
  // A string_view need not end in a null byte, which the C interface requires.
  std::string text(url);
  // Keep dot segments: the path must go out exactly as the caller escaped it.
  if (CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, text.c_str(), CURLU_PATH_AS_IS);
      rc != CURLUE_OK) {
    return fail(urlError(rc));
  }
  return u;
}

}  // namespace

Result<UrlParts> parseUrl(std::string_view url) {
  auto u = parsed(url);
  if (!u) return fail(u.error());
  UrlParts out;
  out.scheme = part(u->get(), CURLUPART_SCHEME);
  out.host = part(u->get(), CURLUPART_HOST);
  // "[::1]" becomes "::1". The length test comes first because front() and back() need a non-empty
  // string.
  if (out.host.size() >= 2 && out.host.front() == '[' && out.host.back() == ']') {
    out.host = out.host.substr(1, out.host.size() - 2);
  }
  out.port = part(u->get(), CURLUPART_PORT);
  out.path = part(u->get(), CURLUPART_PATH);
  if (out.path.empty()) out.path.push_back('/');
  out.query = part(u->get(), CURLUPART_QUERY, &out.hasQuery);
  return out;
}

Result<std::string> resolveUrl(std::string_view base, std::string_view location) {
  auto u = parsed(base);
  if (!u) return fail(u.error());
  // A fragment-only reference names the base itself; the URL parser would drop the
  // base's last path segment instead.
  if (location.empty() || location.front() == '#') {
    curl_url_set(u->get(), CURLUPART_FRAGMENT, nullptr, 0);
    return part(u->get(), CURLUPART_URL);
  }
  std::string text(location);
  if (CURLUcode rc = curl_url_set(u->get(), CURLUPART_URL, text.c_str(), 0); rc != CURLUE_OK) {
    return fail(urlError(rc));
  }
  // Fragments never go on the wire.
  curl_url_set(u->get(), CURLUPART_FRAGMENT, nullptr, 0);
  std::string resolved = part(u->get(), CURLUPART_URL);
  // part() reports failure only as an empty string, so that is what is tested.
  if (resolved.empty()) return fail("the redirect target could not be resolved");
  return resolved;
}

std::string escapeQueryComponent(std::string_view text) {
  return percentEncode(text, {}, BlankAs::Plus);
}

std::string requestTarget(const UrlParts& url) {
  std::string target = url.path.empty() ? "/" : url.path;
  // Tests the flag rather than the text, so a present but empty query still sends its "?".
  if (url.hasQuery) {
    target += '?';
    target += url.query;
  }
  return target;
}

std::string withoutUserInfo(std::string_view url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::string(url);
  const size_t start = scheme + 3;
  // The search stops where the host part ends, so an "@" in a path or query is left alone; with no
  // such end, npos is cut to the URL's length.
  const size_t end = std::min(url.find_first_of("/?#", start), url.size());
  const size_t at = url.substr(start, end - start).rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, start)) + std::string(url.substr(start + at + 1));
}

}  // namespace tj::http
