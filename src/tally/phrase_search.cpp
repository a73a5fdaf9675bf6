#include "tally/phrase_search.h"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define TJ_PHRASE_SEARCH_SSE2 1
#endif

namespace tj::tally {
namespace {

// memcmp for the few dozen bytes of a phrase, without the call: eight bytes at a time.
bool sameBytes(const char* a, const char* b, std::size_t n) {
  for (; n >= 8; n -= 8, a += 8, b += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    if (x != y) return false;
  }
  for (; n > 0; --n) {
    if (*a++ != *b++) return false;
  }
  return true;
}

}  // namespace

// A log holds a marker on nearly every line, so a search restarts every few dozen bytes:
// the loop must cost nothing to start. Sixteen start positions are tested at once for the
// phrase's first and last byte; only positions where both match are compared in full.
std::size_t findPhrase(std::string_view text, std::string_view phrase, std::size_t from) {
  constexpr std::size_t npos = std::string_view::npos;
  const std::size_t n = phrase.size();
  if (from > text.size()) return npos;
  if (n == 0) return from;
  if (text.size() - from < n) return npos;
  const char* data = text.data();
  if (n == 1) {
    const void* hit = std::memchr(data + from, phrase[0], text.size() - from);
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - data) : npos;
  }
  const std::size_t lastStart = text.size() - n;
  std::size_t at = from;
#ifdef TJ_PHRASE_SEARCH_SSE2
  const __m128i first = _mm_set1_epi8(phrase[0]);
  const __m128i last = _mm_set1_epi8(phrase[n - 1]);
  for (; at + 15 <= lastStart; at += 16) {
    __m128i heads = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    __m128i tails = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + n - 1));
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_and_si128(_mm_cmpeq_epi8(heads, first), _mm_cmpeq_epi8(tails, last))));
    while (mask != 0) {
      std::size_t candidate = at + static_cast<std::size_t>(std::countr_zero(mask));
      if (sameBytes(data + candidate + 1, phrase.data() + 1, n - 2)) return candidate;
      mask &= mask - 1;
    }
  }
#endif
  for (; at <= lastStart; ++at) {
    if (data[at] == phrase[0] && data[at + n - 1] == phrase[n - 1] &&
        sameBytes(data + at + 1, phrase.data() + 1, n - 2)) {
      return at;
    }
  }
  return npos;
}

}  // namespace tj::tally
