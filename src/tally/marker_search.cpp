#include "tally/marker_search.h"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define TJ_MARKER_SEARCH_SSE2 1
#endif

namespace tj::tally {
namespace {

std::uint64_t eightBytes(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, 8);
  return word;
}

// memcmp for the few dozen bytes of a marker, without the call: eight bytes at a time, the
// last eight overlapping the ones before rather than compared byte by byte.
bool sameBytes(const char* a, const char* b, std::size_t n) {
  if (n < 8) {
    for (; n > 0; --n) {
      if (*a++ != *b++) return false;
    }
    return true;
  }
  for (std::size_t i = 0; i + 8 < n; i += 8) {
    if (eightBytes(a + i) != eightBytes(b + i)) return false;
  }
  return eightBytes(a + n - 8) == eightBytes(b + n - 8);
}

// Whether `marker` starts at `at`; its first and last byte are compared first.
bool startsAt(const char* at, std::string_view marker) {
  const std::size_t n = marker.size();
  return at[0] == marker[0] && at[n - 1] == marker[n - 1] &&
         sameBytes(at + 1, marker.data() + 1, n - 2);
}

}  // namespace

// A log holds a marker on nearly every line. Both markers are looked for in the same pass and
// a match costs one comparison, not a new search: sixteen start positions are tested at once
// for each marker's first and last byte, and only positions where both match are compared in
// full.
void countMarkers(std::string_view text, const std::array<std::string_view, 2>& markers,
                  std::array<std::int64_t, 2>& counts) {
  const char* data = text.data();
  const std::size_t size = text.size();
  const std::size_t longest = std::max(markers[0].size(), markers[1].size());
  std::size_t at = 0;
#ifdef TJ_MARKER_SEARCH_SSE2
  if (size >= longest + 15) {
    // The last start of a block whose sixteen positions leave room for either marker.
    const std::size_t lastBlock = size - longest - 15;
    const std::size_t n0 = markers[0].size();
    const std::size_t n1 = markers[1].size();
    const __m128i first0 = _mm_set1_epi8(markers[0][0]);
    const __m128i last0 = _mm_set1_epi8(markers[0][n0 - 1]);
    const __m128i first1 = _mm_set1_epi8(markers[1][0]);
    const __m128i last1 = _mm_set1_epi8(markers[1][n1 - 1]);
    for (; at <= lastBlock; at += 16) {
      const __m128i heads = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
      const __m128i tails0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + n0 - 1));
      const __m128i tails1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + n1 - 1));
      auto mask0 = static_cast<unsigned>(_mm_movemask_epi8(
          _mm_and_si128(_mm_cmpeq_epi8(heads, first0), _mm_cmpeq_epi8(tails0, last0))));
      auto mask1 = static_cast<unsigned>(_mm_movemask_epi8(
          _mm_and_si128(_mm_cmpeq_epi8(heads, first1), _mm_cmpeq_epi8(tails1, last1))));
      for (; mask0 != 0; mask0 &= mask0 - 1) {
        const char* candidate = data + at + std::countr_zero(mask0);
        counts[0] += sameBytes(candidate + 1, markers[0].data() + 1, n0 - 2) ? 1 : 0;
      }
      for (; mask1 != 0; mask1 &= mask1 - 1) {
        const char* candidate = data + at + std::countr_zero(mask1);
        counts[1] += sameBytes(candidate + 1, markers[1].data() + 1, n1 - 2) ? 1 : 0;
      }
    }
  }
#endif
  for (; at < size; ++at) {
    for (std::size_t i = 0; i < 2; ++i) {
      if (size - at >= markers[i].size() && startsAt(data + at, markers[i])) ++counts[i];
    }
  }
}

}  // namespace tj::tally
