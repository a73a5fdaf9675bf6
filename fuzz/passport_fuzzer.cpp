// What a Passport1.4 sign-in takes from outside: the partner URL made from the URL of the
// share's reply (first line), the sign-in server's "Authentication-Info" (second line), whose
// ticket goes back out in a header, and the share's "Set-Cookie" values (the rest of the
// input, separated by NUL bytes so that they may hold line breaks), which go out again in the
// "Cookie" header of every request.
//
// Checked against statements of their own, besides crashes and sanitizer errors:
// - the partner URL parses and keeps neither user information nor a fragment;
// - a ticket is one comma-separated piece of the header that begins with "from-PP='";
// - one cookie is taken for each value whose text before the first ";" holds a "=";
// - the "Cookie" header keeps the request's own cookie first and holds no line break,
//   whatever bytes the share sent.
#include <algorithm>
#include <cstdint>
#include <string>

#include "auth/passport_cookies.h"
#include "auth/passport_scheme.h"
#include "fuzz_input.h"
#include "http/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tj::fuzz::silenceConsole();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t firstBreak = std::min(input.find('\n'), input.size());
  std::string_view requestUrl = input.substr(0, firstBreak);
  std::string_view rest = input.substr(std::min(firstBreak + 1, input.size()));

  if (auto partner = tj::auth::partnerUrlOf(requestUrl)) {
    auto parts = tj::http::parseUrl(*partner);
    if (!parts) tj::fuzz::finding("partner URL does not parse");
    if (parts->host.find('@') != std::string::npos) tj::fuzz::finding("user info kept");
    if (partner->find('#') != std::string::npos) tj::fuzz::finding("fragment kept");
  }

  size_t secondBreak = std::min(rest.find('\n'), rest.size());
  std::string info(rest.substr(0, secondBreak));
  tj::http::Headers signInReply;
  signInReply.add("Authentication-Info", info);
  if (auto ticket = tj::auth::passportTicket(signInReply)) {
    if (!ticket->starts_with("from-PP='")) tj::fuzz::finding("ticket without its prefix");
    if (info.find(*ticket) == std::string::npos) tj::fuzz::finding("ticket not from the header");
    if (ticket->find(',') != std::string::npos) tj::fuzz::finding("ticket spans pieces");
  }
  if (secondBreak == rest.size()) return 0;

  std::vector<std::string> setCookies = tj::fuzz::splitAt(rest.substr(secondBreak + 1), '\0');
  size_t withPair = 0;
  for (const std::string& value : setCookies) {
    if (value.substr(0, value.find(';')).find('=') != std::string::npos) ++withPair;
  }
  auto cookies = tj::auth::cookiesFromSetCookie(setCookies);
  if (cookies.size() != withPair) tj::fuzz::finding("cookies miscounted");

  tj::http::Headers headers;
  headers.set("Cookie", "a=b");
  tj::auth::CookieWarnings warnings;
  tj::auth::addCookies(headers, cookies, warnings);
  std::string cookie = headers.first("Cookie");
  if (!cookie.starts_with("a=b")) tj::fuzz::finding("earlier cookies lost");
  if (cookie.find_first_of("\r\n") != std::string::npos) tj::fuzz::finding("line break in Cookie");
  return 0;
}
