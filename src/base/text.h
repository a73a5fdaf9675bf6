// Small text helpers every layer uses: trimming, ASCII letter case and hexadecimal digits.
// Protocol words (header names, scheme names, hosts) compare without regard to case, and
// never by the locale.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tj {

// Space and horizontal tab: the blanks around header values and list items.
inline constexpr std::string_view kBlanks = " \t";
// White space as the "C" locale counts it: the blanks, the line ends, form feed and vertical tab.
inline constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

// `text` without the leading characters that are in `chars`.
inline std::string_view trimFront(std::string_view text, std::string_view chars = kBlanks) {
  size_t first = text.find_first_not_of(chars);
  return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

// `text` without the trailing characters that are in `chars`.
inline std::string_view trimBack(std::string_view text, std::string_view chars = kBlanks) {
  size_t last = text.find_last_not_of(chars);
  return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

// `text` without the characters of `chars` at either end.
inline std::string_view trim(std::string_view text, std::string_view chars = kBlanks) {
  return trimFront(trimBack(text, chars), chars);
}

inline char asciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline char asciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = asciiLower(c);
  return out;
}

inline bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  }
  return true;
}

inline constexpr std::string_view kLowerHexDigits = "0123456789abcdef";
inline constexpr std::string_view kUpperHexDigits = "0123456789ABCDEF";

// Appends the byte as two hexadecimal digits taken from `digits`.
inline void appendHex(std::string& out, unsigned char byte,
                      std::string_view digits = kLowerHexDigits) {
  out += digits[byte >> 4];
  out += digits[byte & 0x0F];
}

// The bytes as lower-case hexadecimal digits, two per byte.
inline std::string lowerHex(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t byte : bytes) appendHex(out, byte);
  return out;
}

// The value of every byte as a hexadecimal digit of either case; -1 for any other byte. A
// table: a listing checks every "%XX" of every href it reads.
inline constexpr std::array<std::int8_t, 256> kHexDigitValues = [] {
  std::array<std::int8_t, 256> values{};
  values.fill(-1);
  for (int i = 0; i < 10; ++i) values['0' + i] = static_cast<std::int8_t>(i);
  for (int i = 0; i < 6; ++i) {
    values['a' + i] = static_cast<std::int8_t>(10 + i);
    values['A' + i] = static_cast<std::int8_t>(10 + i);
  }
  return values;
}();

// The value of a hexadecimal digit of either case; -1 for any other character.
inline int hexDigitValue(char c) {
  return kHexDigitValues[static_cast<unsigned char>(c)];
}

}  // namespace tj
