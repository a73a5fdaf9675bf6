#include "base/percent.h"

#include "base/text.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define TJ_PERCENT_SSE2 1
#endif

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

#ifdef TJ_PERCENT_SSE2
namespace {

// 0xFF in each lane that holds a hexadecimal digit of either case (bytes from 0x80 on are
// negative here, so below "0" and never digits).
__m128i hexDigitLanes(__m128i bytes) {
  const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8('0' - 1)),
                                      _mm_cmpgt_epi8(_mm_set1_epi8('9' + 1), bytes));
  const __m128i lower = _mm_or_si128(bytes, _mm_set1_epi8(0x20));
  const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)),
                                       _mm_cmpgt_epi8(_mm_set1_epi8('f' + 1), lower));
  return _mm_or_si128(digit, letter);
}

}  // namespace
#endif

bool isPercentDecodable(std::string_view text) {
  // Hexadecimal digits are never "%", so each "%" is checked on its own, wherever it stands.
  const char* data = text.data();
  const size_t size = text.size();
  size_t i = 0;
#ifdef TJ_PERCENT_SSE2
  // Sixteen places at a time, each "%" against the two bytes after it: a listing checks the
  // whole escaped path of every entry, mostly "%XX", and a loop over single bytes cost it more
  // than the rest of its reading of the href.
  for (; i + 18 <= size; i += 16) {
    const auto* at = reinterpret_cast<const __m128i*>(data + i);
    const __m128i percents = _mm_cmpeq_epi8(_mm_loadu_si128(at), _mm_set1_epi8('%'));
    const __m128i followed = _mm_and_si128(
        hexDigitLanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 1))),
        hexDigitLanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 2))));
    if (_mm_movemask_epi8(_mm_andnot_si128(followed, percents)) != 0) return false;
  }
#endif
  for (; i < size; ++i) {
    if (data[i] == '%' &&
        (i + 2 >= size || (hexDigitValue(data[i + 1]) | hexDigitValue(data[i + 2])) < 0)) {
      return false;
    }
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
