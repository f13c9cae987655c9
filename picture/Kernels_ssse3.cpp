// The SSSE3 kernels: the PCX reader's interleave of three colour planes into rows, by byte
// shuffles. This file alone is compiled for SSSE3 (CMakeLists.txt); the kernel table
// (picture/Kernels.h) calls it only on processors that have it.
#include <tmmintrin.h>

#include <cstddef>
#include <cstdint>

#include "picture/Kernels.h"

namespace vantorel {

namespace {

// Row bytes 3x to 3x + 47 from pixels x to x + 15 of the three planes, by byte shuffles.
inline void InterleaveGroupSsse3(uint8_t* row, const uint8_t* red, const uint8_t* green, const uint8_t* blue,
                                 size_t x) {
  // Output byte k of the group is pixel k / 3, blue, green or red by k % 3; -1 gives zero.
  // clang-format off
  const __m128i b0 = _mm_setr_epi8(0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1, 5);
  const __m128i g0 = _mm_setr_epi8(-1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1);
  const __m128i r0 = _mm_setr_epi8(-1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1);
  const __m128i b1 = _mm_setr_epi8(-1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1, 10, -1);
  const __m128i g1 = _mm_setr_epi8(5, -1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1, 10);
  const __m128i r1 = _mm_setr_epi8(-1, 5, -1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1);
  const __m128i b2 = _mm_setr_epi8(-1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15, -1, -1);
  const __m128i g2 = _mm_setr_epi8(-1, -1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15, -1);
  const __m128i r2 = _mm_setr_epi8(10, -1, -1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15);
  // clang-format on
  const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(red + x));
  const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(green + x));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blue + x));
  __m128i* out = reinterpret_cast<__m128i*>(row + 3 * x);
  _mm_storeu_si128(
      out, _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(b, b0), _mm_shuffle_epi8(g, g0)), _mm_shuffle_epi8(r, r0)));
  _mm_storeu_si128(
      out + 1, _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(b, b1), _mm_shuffle_epi8(g, g1)), _mm_shuffle_epi8(r, r1)));
  _mm_storeu_si128(
      out + 2, _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(b, b2), _mm_shuffle_epi8(g, g2)), _mm_shuffle_epi8(r, r2)));
}

// pcx::InterleavePlanes, 16 pixels at a time, for n >= 16.
void InterleavePlanesSsse3(uint8_t* row, const uint8_t* red, const uint8_t* green, const uint8_t* blue, size_t n) {
  size_t x = 0;
  for (; x + 16 <= n; x += 16) InterleaveGroupSsse3(row, red, green, blue, x);
  // The last group overlaps the one before and writes the same bytes again.
  if (x < n) InterleaveGroupSsse3(row, red, green, blue, n - 16);
}

}  // namespace

const KernelSetTable kernel_sets::kSsse3 = {
    .needs = {.ssse3 = true},
    .kernels = {.interleavePlanes = InterleavePlanesSsse3},
};

}  // namespace vantorel
