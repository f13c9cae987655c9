// The exact shrink to half the size with AVX-512 F, BW, DQ and VL: the AVX2 kernels
// (picture/HalfKernels_avx2.cpp, which has the argument for the division in floats) sixteen lanes
// a vector, with the lanes that may hold ties written out by compress stores. This file alone is
// compiled for AVX-512 (CMakeLists.txt); the kernel table calls these only on processors that
// have it.
#include <immintrin.h>

#include <cstdint>

#include "picture/HalfKernels.h"

namespace vantorel::half_kernels {

namespace {

inline __m512i WeightPair(int16_t a, int16_t b) {
  return _mm512_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(a)) |
                                                static_cast<uint32_t>(static_cast<uint16_t>(b)) << 16));
}

// The sums divided by the denominator and rounded to the nearest integer; `ties` gets the lanes
// whose quotient may be a tie.
inline __m512i Quotient(__m512i sum, __m512 scale, __m512 limit, __mmask16& ties) {
  const __m512 q = _mm512_mul_ps(_mm512_cvtepi32_ps(sum), scale);
  const __m512 r = _mm512_roundscale_ps(q, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  ties = _mm512_cmp_ps_mask(_mm512_abs_ps(_mm512_sub_ps(q, r)), limit, _CMP_GE_OQ);
  return _mm512_cvtps_epi32(r);
}

}  // namespace

// Thirty-two values a step. Lane x of a load from padded + 2x + 2m holds the pair of values of
// taps 2m and 2m + 1 of value x.
int32_t HorizontalAvx512(const uint16_t* padded, int32_t destWidth, const HalfTaps& taps, uint16_t* out,
                         int32_t* ties) {
  const int16_t* a = taps.weights;
  const __m512i w01 = WeightPair(a[0], a[1]), w23 = WeightPair(a[2], a[3]), w45 = WeightPair(a[4], a[5]),
                w67 = WeightPair(a[6], a[7]);
  const __m512 scale = _mm512_set1_ps(taps.scale);
  const __m512 limit = _mm512_set1_ps(taps.limit);
  // packus puts the 64-bit quarters in the order low 0, high 0, low 1, high 1, ...
  const __m512i order = _mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7);
  const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const auto sum = [&](const uint16_t* p) {
    const auto load = [&](int m) { return _mm512_loadu_si512(p + 2 * m); };
    const __m512i s01 = _mm512_add_epi32(_mm512_madd_epi16(load(0), w01), _mm512_madd_epi16(load(1), w23));
    const __m512i s23 = _mm512_add_epi32(_mm512_madd_epi16(load(2), w45), _mm512_madd_epi16(load(3), w67));
    return _mm512_add_epi32(s01, s23);
  };
  int32_t count = 0;
  for (int32_t x = 0; x < destWidth; x += 32) {
    const uint16_t* p = padded + 2 * static_cast<size_t>(x);
    __mmask16 tiesLow, tiesHigh;
    const __m512i low = Quotient(sum(p), scale, limit, tiesLow);
    const __m512i high = Quotient(sum(p + 32), scale, limit, tiesHigh);
    const __m512i values =
        _mm512_min_epu16(_mm512_permutexvar_epi64(order, _mm512_packus_epi32(low, high)), _mm512_set1_epi16(255));
    _mm512_storeu_si512(out + x, values);
    // Lanes at destWidth and beyond are not reported.
    const int32_t left = destWidth - x;
    if (left < 32) {
      const uint32_t keep = (uint32_t{1} << left) - 1;
      tiesLow = static_cast<__mmask16>(tiesLow & keep);
      tiesHigh = static_cast<__mmask16>(tiesHigh & (keep >> 16));
    }
    const __m512i at = _mm512_add_epi32(lanes, _mm512_set1_epi32(x));
    _mm512_mask_compressstoreu_epi32(ties + count, tiesLow, at);
    count += __builtin_popcount(tiesLow);
    _mm512_mask_compressstoreu_epi32(ties + count, tiesHigh, _mm512_add_epi32(at, _mm512_set1_epi32(16)));
    count += __builtin_popcount(tiesHigh);
  }
  return count;
}

// Sixty-four values a step, thirty-two a half. The rows are taken in pairs, whose values the
// unpacks interleave within each 128-bit lane; packus puts them back in order.
int32_t VerticalAvx512(const uint16_t* const rows[7], int32_t values, const HalfTaps& taps, uint8_t* out,
                       int32_t* ties) {
  const int16_t* a = taps.weights;
  const __m512i w01 = WeightPair(a[0], a[1]), w23 = WeightPair(a[2], a[3]), w45 = WeightPair(a[4], a[5]),
                w67 = WeightPair(a[6], a[7]);
  const __m512 scale = _mm512_set1_ps(taps.scale);
  const __m512 limit = _mm512_set1_ps(taps.limit);
  const __m512i zero = _mm512_setzero_si512();
  const __m512i order = _mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7);
  // Lane l of the low unpack of a half holds value 8 (l / 4) + l % 4, of the high one 4 more.
  const __m512i lowLanes = _mm512_setr_epi32(0, 1, 2, 3, 8, 9, 10, 11, 16, 17, 18, 19, 24, 25, 26, 27);
  int32_t count = 0;
  for (int32_t q = 0; q < values; q += 64) {
    __m512i half[2];
#pragma GCC unroll 2
    for (int h = 0; h < 2; ++h) {
      const int32_t at = q + 32 * h;
      const auto load = [&](int k) { return _mm512_loadu_si512(rows[k] + at); };
      const __m512i r0 = load(0), r1 = load(1), r2 = load(2), r3 = load(3), r4 = load(4), r5 = load(5), r6 = load(6);
      const __m512i low = _mm512_add_epi32(_mm512_add_epi32(_mm512_madd_epi16(_mm512_unpacklo_epi16(r0, r1), w01),
                                                            _mm512_madd_epi16(_mm512_unpacklo_epi16(r2, r3), w23)),
                                           _mm512_add_epi32(_mm512_madd_epi16(_mm512_unpacklo_epi16(r4, r5), w45),
                                                            _mm512_madd_epi16(_mm512_unpacklo_epi16(r6, zero), w67)));
      const __m512i high = _mm512_add_epi32(_mm512_add_epi32(_mm512_madd_epi16(_mm512_unpackhi_epi16(r0, r1), w01),
                                                             _mm512_madd_epi16(_mm512_unpackhi_epi16(r2, r3), w23)),
                                            _mm512_add_epi32(_mm512_madd_epi16(_mm512_unpackhi_epi16(r4, r5), w45),
                                                             _mm512_madd_epi16(_mm512_unpackhi_epi16(r6, zero), w67)));
      __mmask16 tiesLow, tiesHigh;
      half[h] = _mm512_packus_epi32(Quotient(low, scale, limit, tiesLow), Quotient(high, scale, limit, tiesHigh));
      if ((tiesLow | tiesHigh) != 0) [[unlikely]] {
        const __m512i lanes = _mm512_add_epi32(lowLanes, _mm512_set1_epi32(at));
        const int32_t left = values - at;
        const __mmask16 inLow = _mm512_cmplt_epi32_mask(lowLanes, _mm512_set1_epi32(left));
        const __mmask16 inHigh =
            _mm512_cmplt_epi32_mask(_mm512_add_epi32(lowLanes, _mm512_set1_epi32(4)), _mm512_set1_epi32(left));
        tiesLow &= inLow;
        tiesHigh &= inHigh;
        _mm512_mask_compressstoreu_epi32(ties + count, tiesLow, lanes);
        count += __builtin_popcount(tiesLow);
        _mm512_mask_compressstoreu_epi32(ties + count, tiesHigh, _mm512_add_epi32(lanes, _mm512_set1_epi32(4)));
        count += __builtin_popcount(tiesHigh);
      }
    }
    // packus to bytes clamps to 0..255 and puts the quarters in the order half 0, half 1 by turns.
    _mm512_storeu_si512(out + q, _mm512_permutexvar_epi64(order, _mm512_packus_epi16(half[0], half[1])));
  }
  return count;
}

}  // namespace vantorel::half_kernels
