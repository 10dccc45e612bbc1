/*
 * Finds the nearer of two bytes, comparing sixteen at a time under SSE2 and leaving the tail to
 * the byte-wise loop.
 */
#include "platform/text/byte_scan.h"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vorl::platform::text {

size_t FindEitherByteByteWise(std::string_view text, size_t from, char a, char b) {
  const size_t n = text.size();
  size_t i = from;
  while (i < n && text[i] != a && text[i] != b) ++i;
  // from may start past the end, so the result is held to n.
  return i < n ? i : n;
}

size_t FindEitherByte(std::string_view text, size_t from, char a, char b) {
#if defined(__SSE2__)
  const char* p = text.data();
  const size_t n = text.size();
  const __m128i wantA = _mm_set1_epi8(a);
  const __m128i wantB = _mm_set1_epi8(b);
  size_t i = from;
  for (; i + 16 <= n; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const auto m =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(x, wantA), _mm_cmpeq_epi8(x, wantB))));
    // Bit k of the mask stands for byte i + k, so the lowest set bit is the earliest match: i = 16
    // with mask 0b1000 gives 19.
    if (m != 0) return i + static_cast<size_t>(std::countr_zero(m));
  }
  // The last few bytes, one at a time.
  return FindEitherByteByteWise(text, i, a, b);
#else
  return FindEitherByteByteWise(text, from, a, b);
#endif
}

}  // namespace vorl::platform::text
