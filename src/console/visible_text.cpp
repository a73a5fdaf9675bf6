#include "console/visible_text.h"

#include "base/text.h"

namespace tj::console {
namespace {

// What one step through the text found at its position.
struct Unit {
  enum Kind {
    shown,      // bytes that stay as they are
    byte,       // one byte shown as an escape (a control byte, a backslash, invalid UTF-8)
    codePoint,  // a well-formed sequence shown as "\u{HHHH}"
  };
  Kind kind;
  size_t length;
  char32_t value = 0;  // the code point, for codePoint
};

bool isControl(unsigned char c) {
  return c < 0x20 || c == 0x7F;
}

bool isContinuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

// The code points shown escaped although they are well-formed: C1 controls, the Unicode line
// and paragraph separators, and the bidirectional controls.
bool isEscapedCodePoint(char32_t c) {
  if (c > 0x2069) return false;  // Chinese and most other text: at once
  return (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0x061C || c == 0x200E ||
         c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// The well-formed UTF-8 sequence that starts `text` (with a byte 0x80 or above), or its first
// byte alone when it starts none. The second byte's range rules out overlong forms, surrogates
// and code points past U+10FFFF.
Unit multiByteSequence(std::string_view text) {
  auto at = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = at(0);
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  }
  if (length == 0 || text.size() < length || at(1) < low || at(1) > high) {
    return {Unit::byte, 1};
  }
  char32_t value = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if (!isContinuation(at(i))) return {Unit::byte, 1};
    value = (value << 6) | (at(i) & 0x3F);
  }
  if (isEscapedCodePoint(value)) return {Unit::codePoint, length, value};
  return {Unit::shown, length};
}

Unit unitAt(std::string_view text, Backslashes backslashes) {
  auto c = static_cast<unsigned char>(text.front());
  if (c >= 0x80) return multiByteSequence(text);
  if (isControl(c) || (c == '\\' && backslashes == Backslashes::escaped)) return {Unit::byte, 1};
  return {Unit::shown, 1};
}

void appendEscape(std::string& shown, std::string_view bytes, const Unit& unit) {
  if (unit.kind == Unit::codePoint) {
    shown += "\\u{";
    appendHex(shown, static_cast<unsigned char>(unit.value >> 8));
    appendHex(shown, static_cast<unsigned char>(unit.value & 0xFF));
    shown += '}';
    return;
  }
  switch (char c = bytes.front()) {
    case '\\':
      shown += "\\\\";
      break;
    case '\n':
      shown += "\\n";
      break;
    case '\r':
      shown += "\\r";
      break;
    case '\t':
      shown += "\\t";
      break;
    default:
      shown += "\\x";
      appendHex(shown, static_cast<unsigned char>(c));
  }
}

// The length of the text at the front of `text` that is shown as it is.
size_t plainLength(std::string_view text, Backslashes backslashes) {
  size_t at = 0;
  while (at < text.size()) {
    auto c = static_cast<unsigned char>(text[at]);
    // Printable ASCII other than the backslash: most bytes of most lines.
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      ++at;
      continue;
    }
    // Three-byte sequences from U+3000 up (Chinese among them), the surrogates' lead byte 0xED
    // apart: every well-formed one is shown as it is.
    if (c >= 0xE3 && c <= 0xEF && c != 0xED && at + 2 < text.size() &&
        isContinuation(static_cast<unsigned char>(text[at + 1])) &&
        isContinuation(static_cast<unsigned char>(text[at + 2]))) {
      at += 3;
      continue;
    }
    Unit unit = unitAt(text.substr(at), backslashes);
    if (unit.kind != Unit::shown) break;
    at += unit.length;
  }
  return at;
}

}  // namespace

std::string visibleText(std::string_view text, Backslashes backslashes) {
  // Almost every line holds nothing to escape: it is handed back as it is.
  size_t plain = plainLength(text, backslashes);
  if (plain == text.size()) return std::string(text);

  std::string shown;
  shown.reserve(text.size() + 16);
  for (;;) {
    shown += text.substr(0, plain);
    text.remove_prefix(plain);
    if (text.empty()) return shown;
    Unit unit = unitAt(text, backslashes);
    appendEscape(shown, text, unit);
    text.remove_prefix(unit.length);
    plain = plainLength(text, backslashes);
  }
}

}  // namespace tj::console
