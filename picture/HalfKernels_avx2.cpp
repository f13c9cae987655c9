// The exact shrink to half the size with AVX2 (picture/HalfShrink.cpp has the argument for its
// exactness). This file alone is compiled for AVX2 (CMakeLists.txt); the kernel table calls these
// only on processors that have it.
//
// Sums s are 32-bit integers made by vpmaddwd from pairs of 16-bit values and pairs of weights.
// The nearest integer n of s / D (D the denominator) comes from floats: q = float(s) * float(1 / D)
// lies within |s / D| * 2^-22 of s / D, which is below 1 / (8 D) as |s| < 2^19 (HalfShrink.cpp
// checks it). A quotient s / D that is not a tie lies at least 1 / (2 D) from every half, so q
// rounds to its nearest integer, and |s - D n| < D / 2. At a tie, s / D = m + 1/2, q rounds to m
// or m + 1, and |s - D n| = D / 2 exactly: the lanes where that integer test holds are reported.
#include <immintrin.h>

#include <array>
#include <cstdint>

#include "picture/HalfKernels.h"

namespace vantorel::half_kernels {

namespace {

// Weights a and b as the two 16-bit halves of every 32-bit lane: a multiplies the value at the
// lower address.
inline __m256i WeightPair(int16_t a, int16_t b) {
  return _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(a)) |
                                                static_cast<uint32_t>(static_cast<uint16_t>(b)) << 16));
}

// Rounding the sums over the denominator: the nearest integers of sixteen sums, given as two
// vectors of eight, in the order packus gives (low 0-3, high 0-3, low 4-7, high 4-7 within each
// lane), and a mask of the lanes that may hold a tie, two bits a lane. From floats and an exact
// test of the sum less the denominator times its nearest integer, or, where HalfTaps allows it,
// in 16 bits (kHalved).
struct Rounding {
  __m256 scale;
  __m256i denominator, tie;
  __m256i offset, divisor, multiplier;
  __m128i shift;

  explicit Rounding(const HalfTaps& taps)
      : scale(_mm256_set1_ps(taps.scale)),
        denominator(_mm256_set1_epi32(taps.denominator)),
        tie(_mm256_set1_epi16(taps.tie)),
        offset(_mm256_set1_epi16(static_cast<int16_t>(taps.halfOffset))),
        divisor(_mm256_set1_epi16(static_cast<int16_t>(taps.halfDenominator))),
        multiplier(_mm256_set1_epi16(static_cast<int16_t>(taps.multiplier))),
        shift(_mm_cvtsi32_si128(taps.shift)) {}

  template <bool kHalved>
  __m256i Nearest(__m256i low, __m256i high, uint32_t& ties) const {
    if constexpr (kHalved) {
      const __m256i t =
          _mm256_add_epi16(_mm256_packus_epi32(_mm256_srai_epi32(low, 1), _mm256_srai_epi32(high, 1)), offset);
      const __m256i n = _mm256_mulhi_epu16(_mm256_srl_epi16(t, shift), multiplier);
      ties = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(t, _mm256_mullo_epi16(n, divisor))));
      if (ties != 0) [[unlikely]] {
        // An odd sum lies 1 / D above the half, and n is its nearest integer: only even sums are ties.
        const __m256i one = _mm256_set1_epi32(1);
        const __m256i odd = _mm256_packus_epi32(_mm256_and_si256(low, one), _mm256_and_si256(high, one));
        ties &= static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(odd, _mm256_setzero_si256())));
      }
      return n;
    } else {
      const __m256i nearLow = _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(low), scale));
      const __m256i nearHigh = _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(high), scale));
      const __m256i rest = _mm256_packs_epi32(_mm256_sub_epi32(low, _mm256_mullo_epi32(nearLow, denominator)),
                                              _mm256_sub_epi32(high, _mm256_mullo_epi32(nearHigh, denominator)));
      ties = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(_mm256_abs_epi16(rest), tie)));
      return _mm256_packus_epi32(nearLow, nearHigh);
    }
  }
};

// Byte shuffles that make channel c of pixels 8L .. 8L + 7 of a group of sixteen pixels, lane L of
// a 16-bit vector, from the group's bytes 16L .. 16L + 15 (first) and 16L + 16 .. 16L + 31 (second).
struct PlaneShuffles {
  alignas(32) std::array<std::array<uint8_t, 32>, 3> first{};
  alignas(32) std::array<std::array<uint8_t, 32>, 3> second{};
};
constexpr PlaneShuffles kPlaneShuffles = [] {
  PlaneShuffles s;
  for (int c = 0; c < 3; ++c) {
    for (int lane = 0; lane < 2; ++lane) {
      for (int e = 0; e < 8; ++e) {
        const int local = 3 * (8 * lane + e) + c - 16 * lane;
        const int at = 16 * lane + 2 * e;
        s.first[c][at] = static_cast<uint8_t>(local < 16 ? local : 0x80);
        s.second[c][at] = static_cast<uint8_t>(local >= 16 ? local - 16 : 0x80);
        s.first[c][at + 1] = 0x80;
        s.second[c][at + 1] = 0x80;
      }
    }
  }
  return s;
}();

}  // namespace

// Sixteen pixels a step; a row of at least sixteen ends with a step that overlaps the one before.
void PlanesAvx2(const uint8_t* pixels, int32_t width, uint16_t* const planes[3]) {
  if (width < 16) {
    for (int32_t x = 0; x < width; ++x) {
      for (int c = 0; c < 3; ++c) planes[c][x] = pixels[3 * x + c];
    }
    return;
  }
  __m256i first[3], second[3];
  for (int c = 0; c < 3; ++c) {
    first[c] = _mm256_load_si256(reinterpret_cast<const __m256i*>(kPlaneShuffles.first[c].data()));
    second[c] = _mm256_load_si256(reinterpret_cast<const __m256i*>(kPlaneShuffles.second[c].data()));
  }
  for (int32_t x = 0;; x += 16) {
    if (x > width - 16) x = width - 16;
    const uint8_t* p = pixels + 3 * static_cast<size_t>(x);
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 16));
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(planes[c] + x),
                          _mm256_or_si256(_mm256_shuffle_epi8(low, first[c]), _mm256_shuffle_epi8(high, second[c])));
    }
    if (x + 16 >= width) break;
  }
}

namespace {

// Sixteen values a step. Lane x of a load from padded + 2x + 2m holds the pair of values of taps
// 2m and 2m + 1 of value x.
template <bool kHalved>
int32_t HorizontalRows(const uint16_t* padded, int32_t destWidth, const HalfTaps& taps, uint16_t* out, int32_t* ties) {
  const int16_t* a = taps.weights;
  const __m256i w01 = WeightPair(a[0], a[1]), w23 = WeightPair(a[2], a[3]), w45 = WeightPair(a[4], a[5]),
                w67 = WeightPair(a[6], a[7]);
  const Rounding rounding(taps);
  const auto sum = [&](const uint16_t* p) {
    const auto load = [&](int m) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2 * m)); };
    const __m256i s01 = _mm256_add_epi32(_mm256_madd_epi16(load(0), w01), _mm256_madd_epi16(load(1), w23));
    const __m256i s23 = _mm256_add_epi32(_mm256_madd_epi16(load(2), w45), _mm256_madd_epi16(load(3), w67));
    return _mm256_add_epi32(s01, s23);
  };
  int32_t count = 0;
  for (int32_t x = 0; x < destWidth; x += 16) {
    const uint16_t* p = padded + 2 * static_cast<size_t>(x);
    const __m256i low = sum(p), high = sum(p + 16);
    // In the packed order low 0-3, high 0-3, low 4-7, high 4-7.
    uint32_t bits;
    const __m256i nearest = rounding.Nearest<kHalved>(low, high, bits);
    const __m256i values = _mm256_min_epu16(nearest, _mm256_set1_epi16(255));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_permute4x64_epi64(values, 0xD8));
    if (bits != 0) [[unlikely]] {
      for (uint32_t b = bits & 0x55555555U; b != 0; b &= b - 1) {
        const auto packed = static_cast<int32_t>(__builtin_ctz(b) / 2);
        const int32_t at = x + ((packed & 3) | (packed & 4) << 1 | (packed & 8) >> 1);
        if (at < destWidth) ties[count++] = at;
      }
    }
  }
  return count;
}

// Thirty-two values a step, sixteen a half. The rows are taken in pairs, whose values the
// unpacks interleave: the low unpack holds values 0-3 and 8-11 of the half, the high one 4-7 and
// 12-15, and packus puts them back in order.
template <bool kSymmetric, bool kHalved>
int32_t VerticalRows(const uint16_t* const rows[7], int32_t values, const HalfTaps& taps, uint8_t* out, int32_t* ties) {
  const int16_t* a = taps.weights;
  const __m256i w01 = WeightPair(a[0], a[1]), w23 = WeightPair(a[2], a[3]), w45 = WeightPair(a[4], a[5]),
                w67 = WeightPair(a[6], a[7]);
  const __m256i zero = _mm256_setzero_si256();
  const Rounding rounding(taps);
  int32_t count = 0;
  for (int32_t q = 0; q < values; q += 32) {
    __m256i half[2];
#pragma GCC unroll 2
    for (int h = 0; h < 2; ++h) {
      const int32_t at = q + 16 * h;
      const auto load = [&](int k) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k] + at)); };
      const __m256i r0 = load(0), r1 = load(1), r2 = load(2), r3 = load(3), r4 = load(4), r5 = load(5), r6 = load(6);
      __m256i low, high;
      if constexpr (kSymmetric) {
        // Rows k and 6 - k share a weight: their sums, below 2^10, fit 16 bits.
        const __m256i s0 = _mm256_add_epi16(r0, r6), s1 = _mm256_add_epi16(r1, r5), s2 = _mm256_add_epi16(r2, r4);
        low = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(s0, s1), w01),
                               _mm256_madd_epi16(_mm256_unpacklo_epi16(s2, r3), w23));
        high = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(s0, s1), w01),
                                _mm256_madd_epi16(_mm256_unpackhi_epi16(s2, r3), w23));
      } else {
        low = _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(r0, r1), w01),
                                                _mm256_madd_epi16(_mm256_unpacklo_epi16(r2, r3), w23)),
                               _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(r4, r5), w45),
                                                _mm256_madd_epi16(_mm256_unpacklo_epi16(r6, zero), w67)));
        high = _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(r0, r1), w01),
                                                 _mm256_madd_epi16(_mm256_unpackhi_epi16(r2, r3), w23)),
                                _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(r4, r5), w45),
                                                 _mm256_madd_epi16(_mm256_unpackhi_epi16(r6, zero), w67)));
      }
      uint32_t bits;
      half[h] = rounding.Nearest<kHalved>(low, high, bits);
      if (bits != 0) [[unlikely]] {
        for (uint32_t b = bits & 0x55555555U; b != 0; b &= b - 1) {
          const int32_t value = at + static_cast<int32_t>(__builtin_ctz(b) / 2);
          if (value < values) ties[count++] = value;
        }
      }
    }
    // packus to bytes clamps to 0..255 and orders the quarters half 0 low, half 1 low, half 0
    // high, half 1 high.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + q),
                        _mm256_permute4x64_epi64(_mm256_packus_epi16(half[0], half[1]), 0xD8));
  }
  return count;
}

}  // namespace

int32_t VerticalAvx2(const uint16_t* const rows[7], int32_t values, const HalfTaps& taps, uint8_t* out, int32_t* ties) {
  const int16_t* a = taps.weights;
  const bool symmetric = a[0] == a[6] && a[1] == a[5] && a[2] == a[4];
  if (taps.multiplier != 0) {
    return symmetric ? VerticalRows<true, true>(rows, values, taps, out, ties)
                     : VerticalRows<false, true>(rows, values, taps, out, ties);
  }
  return symmetric ? VerticalRows<true, false>(rows, values, taps, out, ties)
                   : VerticalRows<false, false>(rows, values, taps, out, ties);
}

int32_t HorizontalAvx2(const uint16_t* padded, int32_t destWidth, const HalfTaps& taps, uint16_t* out, int32_t* ties) {
  return taps.multiplier != 0 ? HorizontalRows<true>(padded, destWidth, taps, out, ties)
                              : HorizontalRows<false>(padded, destWidth, taps, out, ties);
}

}  // namespace vantorel::half_kernels
