// What a Passport1.4 sign-in takes from outside: the partner URL made from the URL of the
// share's reply (first line), the sign-in server's "Authentication-Info" (second line), whose
// ticket goes back out in a header, and the share's "Set-Cookie" values (one per further
// line), which go out again in the "Cookie" header of every request. Both must stay one line.
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "http/url.h"
#include "webdav/passport_cookies.h"
#include "webdav/passport_scheme.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tj::fuzz::silenceConsole();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines = tj::fuzz::splitAt(input, '\n');

  if (auto partner = tj::webdav::partnerUrlOf(lines.front())) {
    auto parts = tj::http::parseUrl(*partner);
    if (!parts) tj::fuzz::finding("partner URL does not parse");
    if (parts->host.find('@') != std::string::npos) tj::fuzz::finding("user info kept");
    if (partner->find('#') != std::string::npos) tj::fuzz::finding("fragment kept");
  }

  if (lines.size() < 2) return 0;
  std::string info = lines[1];
  std::erase(info, '\r');  // split by the HTTP client
  tj::http::Headers signInReply;
  signInReply.add("Authentication-Info", info);
  if (auto ticket = tj::webdav::passportTicket(signInReply)) {
    if (!ticket->starts_with("from-PP='")) tj::fuzz::finding("ticket without its prefix");
    if (info.find(*ticket) == std::string::npos) tj::fuzz::finding("ticket not from the header");
    if (ticket->find(',') != std::string::npos) tj::fuzz::finding("ticket spans pieces");
  }

  std::vector<std::string> setCookies(lines.begin() + 2, lines.end());
  for (std::string& value : setCookies) std::erase(value, '\r');  // split by the HTTP client
  auto cookies = tj::webdav::cookiesFromSetCookie(setCookies);
  tj::http::Headers headers;
  headers.set("Cookie", "a=b");
  tj::webdav::addCookies(headers, cookies);
  std::string cookie = headers.first("Cookie");
  if (!cookie.starts_with("a=b")) tj::fuzz::finding("earlier cookies lost");
  if (cookie.find_first_of("\r\n") != std::string::npos) tj::fuzz::finding("line break in Cookie");
  return 0;
}
