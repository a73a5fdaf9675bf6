#include "cli/settings_text.h"

#include "base/text.h"

namespace tj::cli {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Well-formed UTF-8: no stray continuation byte, overlong form, surrogate or code point past
// U+10FFFF. A file saved in a legacy code page (GBK) or as UTF-16 fails here.
bool isUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    size_t length = 0;
    char32_t least = 0;  // the smallest code point that needs this many bytes
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      least = 0x10000;
    } else {
      return false;
    }
    char32_t codePoint = lead & (0x7F >> length);
    if (text.size() - i < length) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      codePoint = (codePoint << 6) | (next & 0x3F);
    }
    if (codePoint < least || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

bool isKeyCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.';
}

bool isKey(std::string_view key) {
  if (key.empty()) return false;
  for (char c : key) {
    if (!isKeyCharacter(c)) return false;
  }
  return true;
}

// False when the line is none of the file's forms; a key line goes to `keys`.
bool readLine(std::string_view line, int number, std::vector<SettingsLine>& keys) {
  const std::string_view body = trim(line);
  if (body.empty() || body.front() == '#' || body.front() == ';') return true;
  if (body.front() == '[') return body.back() == ']';
  const size_t split = body.find_first_of("=:");
  if (split == std::string_view::npos) return false;
  const std::string_view key = trim(body.substr(0, split));
  const std::string_view value = trim(body.substr(split + 1));
  // A NUL byte would cut the value short where it is handed on as C text.
  if (!isKey(key) || value.find('\0') != std::string_view::npos || !isUtf8(value)) return false;
  keys.push_back({.number = number, .key = std::string(key), .value = std::string(value)});
  return true;
}

}  // namespace

SettingsText readSettingsText(std::string_view text) {
  SettingsText read;
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  int number = 0;
  while (!text.empty()) {
    ++number;
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!readLine(line, number, read.keys)) {
      read.unreadableLine = number;
      break;
    }
  }
  return read;
}

}  // namespace tj::cli
