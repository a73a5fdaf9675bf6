#include "auth/passport_cookies.h"

#include "base/text.h"
#include "console/logger.h"

namespace tj::auth {
namespace {

bool allowedInValue(unsigned char byte) {
  return byte >= 0x20 && byte <= 0x7E && byte != '"' && byte != ';' && byte != '\\';
}

std::string byteName(unsigned char byte) {
  std::string text = "0x";
  appendHex(text, byte, kUpperHexDigits);
  return text;
}

std::string sanitisedValue(const std::string& value, CookieWarnings& warnings) {
  std::string out;
  out.reserve(value.size());
  bool warned = false;
  for (char c : value) {
    auto byte = static_cast<unsigned char>(c);
    if (allowedInValue(byte)) {
      out += c;
    } else if (!warned) {
      // The value itself is a session secret: name only the byte. The line is written here
      // because a cookie is made safe on every signing, deep inside a request that hands
      // nothing but a verdict back up; every layer may write to the console.
      if (warnings.firstTime(value)) {
        console::line("Warning: invalid byte", byteName(byte),
                      "in a cookie value; dropping invalid bytes");
      }
      warned = true;
    }
  }
  if (out.find_first_of(" ,") != std::string::npos) out = '"' + out + '"';
  return out;
}

}  // namespace

bool CookieWarnings::firstTime(const std::string& value) {
  std::lock_guard lock(mutex_);
  return told_.insert(value).second;
}

std::vector<Cookie> cookiesFromSetCookie(const std::vector<std::string>& setCookieValues) {
  std::vector<Cookie> cookies;
  for (const std::string& line : setCookieValues) {
    std::string pair = line.substr(0, line.find(';'));
    size_t eq = pair.find('=');
    if (eq == std::string::npos) continue;
    cookies.push_back({pair.substr(0, eq), pair.substr(eq + 1)});
  }
  return cookies;
}

std::string cookiePair(const Cookie& cookie, CookieWarnings& warnings) {
  std::string name = cookie.name;
  for (char& c : name) {
    if (c == '\r' || c == '\n') c = '-';
  }
  return name + "=" + sanitisedValue(cookie.value, warnings);
}

void addCookies(http::Headers& headers, const std::vector<Cookie>& cookies,
                CookieWarnings& warnings) {
  if (cookies.empty()) return;
  std::string text = headers.first("Cookie");
  for (const Cookie& cookie : cookies) {
    if (!text.empty()) text += "; ";
    text += cookiePair(cookie, warnings);
  }
  headers.set("Cookie", std::move(text));
}

}  // namespace tj::auth
