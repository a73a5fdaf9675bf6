/*
 * Looks for a reason not to send a request and returns the first one found as text, or "" when
 * there is none. The method is held to an allowed set of characters, while header names and values
 * are only searched for forbidden ones.
 */
#include "http/request_check.h"

#include "base/text.h"

namespace tj::http {
namespace {

// RFC 9110 token characters.
bool isTokenChar(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool badNameChar(unsigned char c) {
  return c == ':' || c == '\r' || c == '\n' || c == ' ' || c == '\t' || c == '\0';
}

bool badValueChar(unsigned char c) {
  return c == '\r' || c == '\n' || c == '\0';
}

// A name shown in an error text, with control bytes escaped so the text stays one line.
std::string printable(std::string_view text) {
  // The quote and backslash are escaped too, since callers put the result in quotes and escapes
  // begin with a backslash. Iterating as unsigned char keeps bytes from 0x80 up from comparing as
  // negative and being taken for control bytes.
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') {
      out += "\\x";
      appendHex(out, c, kUpperHexDigits);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

std::string urlProblem(std::string_view url) {
  if (url.size() <= kMaxUrlBytes) return {};
  return "URL longer than " + std::to_string(kMaxUrlBytes) + " bytes";
}

std::string requestProblem(std::string_view method, const Headers& headers) {
  // Needs its own test, as the loop below would let an empty method through.
  if (method.empty()) return "empty request method";
  for (unsigned char c : method) {
    if (!isTokenChar(c)) return "invalid request method \"" + printable(method) + "\"";
  }
  for (const auto& field : headers.fields()) {
    // Starts true for an empty name, which has no character for the loop to reject.
    bool badName = field.name.empty();
    for (unsigned char c : field.name) badName = badName || badNameChar(c);
    if (badName) return "invalid header field name \"" + printable(field.name) + "\"";
    for (unsigned char c : field.value) {
      if (badValueChar(c)) {
        return "invalid header field value for \"" + field.name +
               "\": it holds a CR, LF or NUL byte";
      }
    }
  }
  return {};
}

}  // namespace tj::http
