// The start of a text that may be too long to show whole: cut where a UTF-8 character ends,
// so that a shortened text is still readable.
#pragma once

#include <string>
#include <string_view>

namespace tj {

// The length of the longest start of `text` that holds at most `limit` bytes and does not
// end inside a UTF-8 sequence. Bytes that are not UTF-8 are cut like single characters.
inline size_t utf8PrefixLength(std::string_view text, size_t limit) {
  if (text.size() <= limit) return text.size();
  auto isContinuation = [&](size_t at) {
    return (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
  };
  // Back over at most three continuation bytes to the byte that may lead them.
  size_t start = limit;
  for (int back = 0; start > 0 && back < 3 && isContinuation(start - 1); ++back) --start;
  if (start == 0) return limit;
  auto lead = static_cast<unsigned char>(text[start - 1]);
  size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return limit - (start - 1) < need ? start - 1 : limit;
}

// `text` when it holds at most `limit` bytes; otherwise its start, cut as above, and "...".
inline std::string shortenedText(std::string_view text, size_t limit) {
  if (text.size() <= limit) return std::string(text);
  std::string out(text.substr(0, utf8PrefixLength(text, limit)));
  out += "...";
  return out;
}

}  // namespace tj
