#include "base/percent.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "base/text.h"

namespace tj {
namespace {

// The unreserved bytes of a URL, which never need escaping.
bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '~';
}

}  // namespace

void appendPercentEncoded(std::string& out, std::string_view text, std::string_view alsoKept,
                          BlankAs blank) {
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (isUnreserved(c) || alsoKept.find(ch) != std::string_view::npos) {
      out += ch;
    } else if (c == ' ' && blank == BlankAs::Plus) {
      out += '+';
    } else {
      out += '%';
      appendHex(out, c, kUpperHexDigits);
    }
  }
}

std::string percentEncode(std::string_view text, std::string_view alsoKept, BlankAs blank) {
  std::string out;
  out.reserve(text.size() * 3);
  appendPercentEncoded(out, text, alsoKept, blank);
  return out;
}

bool isPercentDecodable(std::string_view text) {
  // Hexadecimal digits are never "%", so each "%" is checked on its own, wherever it stands.
  const char* data = text.data();
  const size_t size = text.size();
  auto wellFollowed = [&](size_t at) {
    return at + 2 < size && (hexDigitValue(data[at + 1]) | hexDigitValue(data[at + 2])) >= 0;
  };
  size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Eight bytes at a time: a listing checks the whole escaped path of every entry, and a
    // loop over single bytes cost it more than the rest of its reading of the href.
    constexpr std::uint64_t kPercents = 0x2525252525252525;
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7F;
    for (; i + 8 <= size; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, data + i, 8);
      const std::uint64_t x = word ^ kPercents;                    // a zero byte where a "%" is
      std::uint64_t found = ~(((x & kLow7) + kLow7) | x | kLow7);  // its top bit, exactly there
      for (; found != 0; found &= found - 1) {
        if (!wellFollowed(i + static_cast<size_t>(std::countr_zero(found)) / 8)) return false;
      }
    }
  }
  for (; i < size; ++i) {
    if (data[i] == '%' && !wellFollowed(i)) return false;
  }
  return true;
}

std::optional<std::string> percentDecode(std::string_view text) {
  // Written through a pointer into room for the longest result: a listing decodes an href
  // per entry, and appending byte by byte cost more than the rest of its rules together.
  std::string out(text.size(), '\0');
  char* end = out.data();
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size()) return std::nullopt;
      int high = hexDigitValue(text[i + 1]);
      int low = hexDigitValue(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      c = static_cast<char>(high * 16 + low);
      i += 2;
    }
    *end++ = c;
  }
  out.resize(static_cast<size_t>(end - out.data()));
  return out;
}

}  // namespace tj
