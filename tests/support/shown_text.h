// A shown console line read back, written from the escape form rather than from the code that
// makes it: its code points (is it well-formed UTF-8?), and its original text (the inverse of
// the escaping, which proves that a shown line names exactly one original). The console tests,
// the whole runs' console checks and the console_escape_fuzzer use it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tj::test {

// The code points that are always shown escaped, never raw: C1 controls, the line and
// paragraph separators, the bidirectional controls (Unicode's Bidi_Control).
inline bool mustBeShownEscaped(char32_t c) {
  struct Range {
    char32_t first, last;
  };
  constexpr Range ranges[] = {{0x0080, 0x009F}, {0x2028, 0x2029}, {0x061C, 0x061C},
                              {0x200E, 0x200F}, {0x202A, 0x202E}, {0x2066, 0x2069}};
  for (const Range& r : ranges) {
    if (c >= r.first && c <= r.last) return true;
  }
  return false;
}

// The code points of `text`, or nullopt when it is not well-formed UTF-8: each sequence is
// decoded by its lead byte's length and then judged by its value (shortest form, no surrogate,
// at most U+10FFFF).
inline std::optional<std::u32string> decodeUtf8(std::string_view text) {
  std::u32string points;
  size_t at = 0;
  while (at < text.size()) {
    auto lead = static_cast<unsigned char>(text[at]);
    size_t length = lead < 0x80         ? 1
                    : lead >> 5 == 0x6  ? 2
                    : lead >> 4 == 0xE  ? 3
                    : lead >> 3 == 0x1E ? 4
                                        : 0;
    if (length == 0 || at + length > text.size()) return std::nullopt;
    char32_t value = length == 1 ? lead : lead & (0xFF >> (length + 1));
    for (size_t i = 1; i < length; ++i) {
      auto next = static_cast<unsigned char>(text[at + i]);
      if (next >> 6 != 0x2) return std::nullopt;
      value = value << 6 | (next & 0x3F);
    }
    constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < kSmallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
      return std::nullopt;
    }
    points += value;
    at += length;
  }
  return points;
}

namespace unescape_detail {

// The value of `count` lower-case hexadecimal digits at the front of `text`, or -1.
inline long lowerHexValue(std::string_view text, size_t count) {
  if (text.size() < count) return -1;
  long value = 0;
  for (size_t i = 0; i < count; ++i) {
    char c = text[i];
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// A code point below U+10000 (no surrogate) as UTF-8.
inline void appendUtf8(std::string& out, long value) {
  if (value < 0x80) {
    out += static_cast<char>(value);
  } else if (value < 0x800) {
    out += static_cast<char>(0xC0 | (value >> 6));
    out += static_cast<char>(0x80 | (value & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (value >> 12));
    out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (value & 0x3F));
  }
}

}  // namespace unescape_detail

// The original text of a shown one: "\\", "\n", "\r", "\t", "\xHH" (two lower-case hex digits)
// and "\u{HHHH}" (four lower-case hex digits, below U+D800) undone; nullopt for a backslash
// that starts none of these, or for a line end in the shown text.
inline std::optional<std::string> unescapeShownText(std::string_view shown) {
  using unescape_detail::lowerHexValue;
  std::string original;
  size_t at = 0;
  while (at < shown.size()) {
    char c = shown[at];
    if (c == '\n') return std::nullopt;
    if (c != '\\') {
      original += c;
      ++at;
      continue;
    }
    std::string_view rest = shown.substr(at + 1);
    if (rest.empty()) return std::nullopt;
    switch (rest.front()) {
      case '\\':
        original += '\\';
        at += 2;
        break;
      case 'n':
        original += '\n';
        at += 2;
        break;
      case 'r':
        original += '\r';
        at += 2;
        break;
      case 't':
        original += '\t';
        at += 2;
        break;
      case 'x': {
        long value = lowerHexValue(rest.substr(1), 2);
        if (value < 0) return std::nullopt;
        original += static_cast<char>(value);
        at += 4;
        break;
      }
      case 'u': {
        if (!rest.starts_with("u{") || rest.size() < 7 || rest[6] != '}') return std::nullopt;
        long value = lowerHexValue(rest.substr(2), 4);
        if (value < 0 || value >= 0xD800) return std::nullopt;
        unescape_detail::appendUtf8(original, value);
        at += 8;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return original;
}

}  // namespace tj::test
