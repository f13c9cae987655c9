// The byte transpose both float kernel sets start from: sixteen rows of bytes laid out as floats,
// row index fastest. Included by Kernels_avx2.cpp and Kernels_avx512.cpp, each of which stores
// the floats with its own vectors.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

namespace vantorel {

// Local to each file that includes it: each is compiled for its own processor (see PcxLines.h).
namespace {

// Lays bytes begin .. end - 1 of sixteen source rows out as floats in a ring of `ring` values,
// row index fastest: values[16 * (q % ring) + r] is byte q of row r. begin and ring are
// multiples of 16, so no block of 16 wraps around. store16(bytes, at) writes the sixteen bytes
// of `bytes` as floats at at[0] .. at[15].
template <typename Store16>
[[gnu::always_inline]] inline void InterleaveRows16With(const uint8_t* const rows[16], int32_t begin, int32_t end,
                                                        int32_t ring, float* values, Store16 store16) {
  int32_t q = begin;
  for (; q + 16 <= end; q += 16) {
    __m128i v[16];
#pragma GCC unroll 16
    for (int r = 0; r < 16; ++r) v[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[r] + q));
    // Pairs of rows: b[k][h] holds bytes 8h .. 8h + 7 of rows 2k and 2k + 1.
    __m128i b[8][2];
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
      b[k][0] = _mm_unpacklo_epi8(v[2 * k], v[2 * k + 1]);
      b[k][1] = _mm_unpackhi_epi8(v[2 * k], v[2 * k + 1]);
    }
    // Quads: c[k][m] holds bytes 4m .. 4m + 3 of rows 4k .. 4k + 3.
    __m128i c[4][4];
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
#pragma GCC unroll 2
      for (int h = 0; h < 2; ++h) {
        c[k][2 * h] = _mm_unpacklo_epi16(b[2 * k][h], b[2 * k + 1][h]);
        c[k][2 * h + 1] = _mm_unpackhi_epi16(b[2 * k][h], b[2 * k + 1][h]);
      }
    }
    // Octets: d[k][n] holds bytes 2n and 2n + 1 of rows 8k .. 8k + 7.
    __m128i d[2][8];
#pragma GCC unroll 2
    for (int k = 0; k < 2; ++k) {
#pragma GCC unroll 4
      for (int m = 0; m < 4; ++m) {
        d[k][2 * m] = _mm_unpacklo_epi32(c[2 * k][m], c[2 * k + 1][m]);
        d[k][2 * m + 1] = _mm_unpackhi_epi32(c[2 * k][m], c[2 * k + 1][m]);
      }
    }
    float* to = values + 16 * static_cast<size_t>(q % ring);
#pragma GCC unroll 8
    for (int n = 0; n < 8; ++n) {
      store16(_mm_unpacklo_epi64(d[0][n], d[1][n]), to + 32 * n);  // byte 2n of all sixteen rows
      store16(_mm_unpackhi_epi64(d[0][n], d[1][n]), to + 32 * n + 16);
    }
  }
  for (; q < end; ++q) {
    for (int r = 0; r < 16; ++r) values[16 * static_cast<size_t>(q % ring) + r] = rows[r][q];
  }
}

}  // namespace

}  // namespace vantorel
