// The exact shrink to half the size with AVX-512 F, BW, DQ and VL: the AVX2 kernels
// (picture/HalfKernels_avx2.cpp, which has the argument for the nearest integers and the test for
// ties) sixteen lanes a vector, with the lanes that may hold ties written out by compress stores. This file alone is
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

// Rounding the sums over the denominator. The nearest integers of the sums low and high, packed as
// packus_epi32 does, and the 16-bit lanes that may hold a tie: from floats and an exact test of
// the sum less the denominator times its nearest integer, or, where HalfTaps allows it, in 16 bits
// (kHalved).
struct Rounding {
  __m512 scale;
  __m512i denominator, tie;
  __m512i offset, divisor, multiplier;
  __m128i shift;

  explicit Rounding(const HalfTaps& taps)
      : scale(_mm512_set1_ps(taps.scale)),
        denominator(_mm512_set1_epi32(taps.denominator)),
        tie(_mm512_set1_epi16(taps.tie)),
        offset(_mm512_set1_epi16(static_cast<int16_t>(taps.halfOffset))),
        divisor(_mm512_set1_epi16(static_cast<int16_t>(taps.halfDenominator))),
        multiplier(_mm512_set1_epi16(static_cast<int16_t>(taps.multiplier))),
        shift(_mm_cvtsi32_si128(taps.shift)) {}

  template <bool kHalved>
  __m512i Nearest(__m512i low, __m512i high, __mmask32& ties) const {
    if constexpr (kHalved) {
      const __m512i t =
          _mm512_add_epi16(_mm512_packus_epi32(_mm512_srai_epi32(low, 1), _mm512_srai_epi32(high, 1)), offset);
      const __m512i n = _mm512_mulhi_epu16(_mm512_srl_epi16(t, shift), multiplier);
      ties = _mm512_cmpeq_epi16_mask(t, _mm512_mullo_epi16(n, divisor));
      if (ties != 0) [[unlikely]] {
        // An odd sum lies 1 / D above the half, and n is its nearest integer: only even sums are ties.
        const __m512i one = _mm512_set1_epi32(1);
        const __m512i odd = _mm512_packus_epi32(_mm512_and_si512(low, one), _mm512_and_si512(high, one));
        ties = _mm512_mask_testn_epi16_mask(ties, odd, odd);
      }
      return n;
    } else {
      const __m512i nearLow = _mm512_cvtps_epi32(_mm512_mul_ps(_mm512_cvtepi32_ps(low), scale));
      const __m512i nearHigh = _mm512_cvtps_epi32(_mm512_mul_ps(_mm512_cvtepi32_ps(high), scale));
      const __m512i rest = _mm512_packs_epi32(_mm512_sub_epi32(low, _mm512_mullo_epi32(nearLow, denominator)),
                                              _mm512_sub_epi32(high, _mm512_mullo_epi32(nearHigh, denominator)));
      ties = _mm512_cmpeq_epi16_mask(_mm512_abs_epi16(rest), tie);
      return _mm512_packus_epi32(nearLow, nearHigh);
    }
  }
};

// Writes base + the value of each lane found that lies below `end` to ties, in lane order, and
// returns how many: the values of the first sixteen lanes are in `first`, those of the other
// sixteen in `second`.
inline int32_t WriteTies(__mmask32 found, __m512i first, __m512i second, int32_t base, int32_t end, int32_t* ties) {
  const __m512i left = _mm512_set1_epi32(end - base);
  const auto firstTies = static_cast<__mmask16>(_mm512_cmplt_epi32_mask(first, left) & found);
  const auto secondTies = static_cast<__mmask16>(_mm512_cmplt_epi32_mask(second, left) & (found >> 16));
  const __m512i at = _mm512_set1_epi32(base);
  _mm512_mask_compressstoreu_epi32(ties, firstTies, _mm512_add_epi32(first, at));
  const int32_t written = __builtin_popcount(firstTies);
  _mm512_mask_compressstoreu_epi32(ties + written, secondTies, _mm512_add_epi32(second, at));
  return written + __builtin_popcount(secondTies);
}

// Thirty-two values a step. Lane x of a load from padded + 2x + 2m holds the pair of values of
// taps 2m and 2m + 1 of value x.
template <bool kHalved>
int32_t HorizontalRows(const uint16_t* padded, int32_t destWidth, const HalfTaps& taps, uint16_t* out, int32_t* ties) {
  const int16_t* a = taps.weights;
  const __m512i w01 = WeightPair(a[0], a[1]), w23 = WeightPair(a[2], a[3]), w45 = WeightPair(a[4], a[5]),
                w67 = WeightPair(a[6], a[7]);
  const Rounding rounding(taps);
  // The packs put the 64-bit quarters in the order low 0, high 0, low 1, high 1, ...
  const __m512i order = _mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7);
  // The value of each packed lane, in the first and in the second half of the packed vector.
  const __m512i first = _mm512_setr_epi32(0, 1, 2, 3, 16, 17, 18, 19, 4, 5, 6, 7, 20, 21, 22, 23);
  const __m512i second = _mm512_add_epi32(first, _mm512_set1_epi32(8));
  const auto sum = [&](const uint16_t* p) {
    const auto load = [&](int m) { return _mm512_loadu_si512(p + 2 * m); };
    const __m512i s01 = _mm512_add_epi32(_mm512_madd_epi16(load(0), w01), _mm512_madd_epi16(load(1), w23));
    const __m512i s23 = _mm512_add_epi32(_mm512_madd_epi16(load(2), w45), _mm512_madd_epi16(load(3), w67));
    return _mm512_add_epi32(s01, s23);
  };
  int32_t count = 0;
  for (int32_t x = 0; x < destWidth; x += 32) {
    const uint16_t* p = padded + 2 * static_cast<size_t>(x);
    const __m512i low = sum(p), high = sum(p + 32);
    __mmask32 found;
    const __m512i nearest = rounding.Nearest<kHalved>(low, high, found);
    const __m512i values = _mm512_min_epu16(nearest, _mm512_set1_epi16(255));
    _mm512_storeu_si512(out + x, _mm512_permutexvar_epi64(order, values));
    if (found != 0) [[unlikely]]
      count += WriteTies(found, first, second, x, destWidth, ties + count);
  }
  return count;
}

// Sixty-four values a step, thirty-two a half. The rows are taken in pairs, whose values the
// unpacks interleave within each 128-bit lane; packus puts them back in order.
template <bool kSymmetric, bool kHalved>
int32_t VerticalRows(const uint16_t* const rows[7], int32_t values, const HalfTaps& taps, uint8_t* out, int32_t* ties) {
  const int16_t* a = taps.weights;
  const __m512i w01 = WeightPair(a[0], a[1]), w23 = WeightPair(a[2], a[3]), w45 = WeightPair(a[4], a[5]),
                w67 = WeightPair(a[6], a[7]);
  const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m512i secondLanes = _mm512_add_epi32(lanes, _mm512_set1_epi32(16));
  const __m512i zero = _mm512_setzero_si512();
  const Rounding rounding(taps);
  const __m512i order = _mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7);
  int32_t count = 0;
  for (int32_t q = 0; q < values; q += 64) {
    __m512i half[2];
#pragma GCC unroll 2
    for (int h = 0; h < 2; ++h) {
      const int32_t at = q + 32 * h;
      const auto load = [&](int k) { return _mm512_loadu_si512(rows[k] + at); };
      const __m512i r0 = load(0), r1 = load(1), r2 = load(2), r3 = load(3), r4 = load(4), r5 = load(5), r6 = load(6);
      __m512i low, high;
      if constexpr (kSymmetric) {
        // Rows k and 6 - k share a weight: their sums, below 2^10, fit 16 bits.
        const __m512i s0 = _mm512_add_epi16(r0, r6), s1 = _mm512_add_epi16(r1, r5), s2 = _mm512_add_epi16(r2, r4);
        low = _mm512_add_epi32(_mm512_madd_epi16(_mm512_unpacklo_epi16(s0, s1), w01),
                               _mm512_madd_epi16(_mm512_unpacklo_epi16(s2, r3), w23));
        high = _mm512_add_epi32(_mm512_madd_epi16(_mm512_unpackhi_epi16(s0, s1), w01),
                                _mm512_madd_epi16(_mm512_unpackhi_epi16(s2, r3), w23));
      } else {
        low = _mm512_add_epi32(_mm512_add_epi32(_mm512_madd_epi16(_mm512_unpacklo_epi16(r0, r1), w01),
                                                _mm512_madd_epi16(_mm512_unpacklo_epi16(r2, r3), w23)),
                               _mm512_add_epi32(_mm512_madd_epi16(_mm512_unpacklo_epi16(r4, r5), w45),
                                                _mm512_madd_epi16(_mm512_unpacklo_epi16(r6, zero), w67)));
        high = _mm512_add_epi32(_mm512_add_epi32(_mm512_madd_epi16(_mm512_unpackhi_epi16(r0, r1), w01),
                                                 _mm512_madd_epi16(_mm512_unpackhi_epi16(r2, r3), w23)),
                                _mm512_add_epi32(_mm512_madd_epi16(_mm512_unpackhi_epi16(r4, r5), w45),
                                                 _mm512_madd_epi16(_mm512_unpackhi_epi16(r6, zero), w67)));
      }
      __mmask32 found;
      half[h] = rounding.Nearest<kHalved>(low, high, found);
      // In order, packed lane l is value at + l.
      if (found != 0) [[unlikely]]
        count += WriteTies(found, lanes, secondLanes, at, values, ties + count);
    }
    // packus to bytes clamps to 0..255 and puts the quarters in the order half 0, half 1 by turns.
    _mm512_storeu_si512(out + q, _mm512_permutexvar_epi64(order, _mm512_packus_epi16(half[0], half[1])));
  }
  return count;
}

}  // namespace

int32_t VerticalAvx512(const uint16_t* const rows[7], int32_t values, const HalfTaps& taps, uint8_t* out,
                       int32_t* ties) {
  const int16_t* a = taps.weights;
  const bool symmetric = a[0] == a[6] && a[1] == a[5] && a[2] == a[4];
  if (taps.multiplier != 0) {
    return symmetric ? VerticalRows<true, true>(rows, values, taps, out, ties)
                     : VerticalRows<false, true>(rows, values, taps, out, ties);
  }
  return symmetric ? VerticalRows<true, false>(rows, values, taps, out, ties)
                   : VerticalRows<false, false>(rows, values, taps, out, ties);
}

int32_t HorizontalAvx512(const uint16_t* padded, int32_t destWidth, const HalfTaps& taps, uint16_t* out,
                         int32_t* ties) {
  return taps.multiplier != 0 ? HorizontalRows<true>(padded, destWidth, taps, out, ties)
                              : HorizontalRows<false>(padded, destWidth, taps, out, ties);
}

}  // namespace vantorel::half_kernels
