// The start of a text that may be too long to show whole, or that arrives in pieces: cut
// where a UTF-8 character ends, so that what is shown is still readable.
#pragma once

#include <string>
#include <string_view>

namespace tj {

// How many bytes the UTF-8 sequence that `lead` begins has: 1 for ASCII, 2 to 4 for a lead
// byte, 0 for a byte that begins none (a continuation byte, 0xC0, 0xC1, 0xF5 and above).
constexpr size_t utf8SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

constexpr bool isUtf8Continuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// How many leading bytes of `bytes` are whole characters: all of them, unless they end in the
// first bytes of a UTF-8 sequence whose other bytes are not there (cut off, or yet to come).
// Bytes that are not UTF-8 count as characters of their own.
constexpr size_t completeUtf8Length(std::string_view bytes) {
  // A sequence cut short has at most three bytes: its lead byte is among the last three.
  const size_t size = bytes.size();
  for (size_t back = 1; back <= 3 && back <= size; ++back) {
    auto byte = static_cast<unsigned char>(bytes[size - back]);
    if (isUtf8Continuation(byte)) continue;
    return utf8SequenceLength(byte) > back ? size - back : size;
  }
  return size;
}

// The length of the longest start of `text` that holds at most `limit` bytes and does not
// end inside a UTF-8 sequence.
constexpr size_t utf8PrefixLength(std::string_view text, size_t limit) {
  if (text.size() <= limit) return text.size();
  return completeUtf8Length(text.substr(0, limit));
}

// `text` when it holds at most `limit` bytes; otherwise its start, cut as above, and "...".
inline std::string shortenedText(std::string_view text, size_t limit) {
  if (text.size() <= limit) return std::string(text);
  std::string out(text.substr(0, utf8PrefixLength(text, limit)));
  out += "...";
  return out;
}

}  // namespace tj
