// The exact shrink to half the size with AVX2 (picture/HalfShrink.cpp has the argument for its
// exactness). This file alone is compiled for AVX2 (CMakeLists.txt); the kernel table calls these
// only on processors that have it.
//
// Sums are 32-bit integers made by vpmaddwd from pairs of 16-bit values and pairs of weights. A
// sum s is divided by the denominator D in floats: q = float(s) * float(1 / D) lies within
// |s / D| * 2^-22 of s / D, which is below 1 / (8 D) as |s| < 2^19 (HalfShrink.cpp checks it).
// A quotient s / D that is not a tie lies at least 1 / (2 D) from every half, so q lies less than
// 0.5 - 1 / (4 D) from the nearest integer of s / D and rounds to it; a tie gives a q at least
// 0.5 - 1 / (8 D) from its nearest integer, and every lane that far out is reported.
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

// The sums divided by the denominator and rounded to the nearest integer; `ties` gets a bit a lane
// whose quotient may be a tie.
inline __m256i Quotient(__m256i sum, __m256 scale, __m256 limit, int& ties) {
  const __m256 q = _mm256_mul_ps(_mm256_cvtepi32_ps(sum), scale);
  const __m256 r = _mm256_round_ps(q, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  const __m256 off = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), _mm256_sub_ps(q, r));
  ties = _mm256_movemask_ps(_mm256_cmp_ps(off, limit, _CMP_GE_OQ));
  return _mm256_cvtps_epi32(r);
}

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

// Sixteen values a step. Lane x of a load from padded + 2x + 2m holds the pair of values of taps
// 2m and 2m + 1 of value x.
int32_t HorizontalAvx2(const uint16_t* padded, int32_t destWidth, const HalfTaps& taps, uint16_t* out, int32_t* ties) {
  const int16_t* a = taps.weights;
  const __m256i w01 = WeightPair(a[0], a[1]), w23 = WeightPair(a[2], a[3]), w45 = WeightPair(a[4], a[5]),
                w67 = WeightPair(a[6], a[7]);
  const __m256 scale = _mm256_set1_ps(taps.scale);
  const __m256 limit = _mm256_set1_ps(taps.limit);
  const auto sum = [&](const uint16_t* p) {
    const auto load = [&](int m) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2 * m)); };
    const __m256i s01 = _mm256_add_epi32(_mm256_madd_epi16(load(0), w01), _mm256_madd_epi16(load(1), w23));
    const __m256i s23 = _mm256_add_epi32(_mm256_madd_epi16(load(2), w45), _mm256_madd_epi16(load(3), w67));
    return _mm256_add_epi32(s01, s23);
  };
  int32_t count = 0;
  for (int32_t x = 0; x < destWidth; x += 16) {
    const uint16_t* p = padded + 2 * static_cast<size_t>(x);
    int tiesLow = 0, tiesHigh = 0;
    const __m256i low = Quotient(sum(p), scale, limit, tiesLow);
    const __m256i high = Quotient(sum(p + 16), scale, limit, tiesHigh);
    // packus puts the lanes' halves in the order low 0-3, high 0-3, low 4-7, high 4-7.
    const __m256i values =
        _mm256_min_epu16(_mm256_permute4x64_epi64(_mm256_packus_epi32(low, high), 0xD8), _mm256_set1_epi16(255));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), values);
    for (uint32_t bits = static_cast<uint32_t>(tiesLow) | static_cast<uint32_t>(tiesHigh) << 8; bits != 0;
         bits &= bits - 1) {
      const int32_t at = x + __builtin_ctz(bits);
      if (at < destWidth) ties[count++] = at;
    }
  }
  return count;
}

// Thirty-two values a step, sixteen a half. The rows are taken in pairs, whose values the
// unpacks interleave: the low unpack holds values 0-3 and 8-11 of the half, the high one 4-7 and
// 12-15, and packus puts them back in order.
int32_t VerticalAvx2(const uint16_t* const rows[7], int32_t values, const HalfTaps& taps, uint8_t* out, int32_t* ties) {
  const int16_t* a = taps.weights;
  const __m256i w01 = WeightPair(a[0], a[1]), w23 = WeightPair(a[2], a[3]), w45 = WeightPair(a[4], a[5]),
                w67 = WeightPair(a[6], a[7]);
  const __m256 scale = _mm256_set1_ps(taps.scale);
  const __m256 limit = _mm256_set1_ps(taps.limit);
  const __m256i zero = _mm256_setzero_si256();
  int32_t count = 0;
  for (int32_t q = 0; q < values; q += 32) {
    __m256i half[2];
#pragma GCC unroll 2
    for (int h = 0; h < 2; ++h) {
      const int32_t at = q + 16 * h;
      const auto load = [&](int k) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k] + at)); };
      const __m256i r0 = load(0), r1 = load(1), r2 = load(2), r3 = load(3), r4 = load(4), r5 = load(5), r6 = load(6);
      const __m256i low = _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(r0, r1), w01),
                                                            _mm256_madd_epi16(_mm256_unpacklo_epi16(r2, r3), w23)),
                                           _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(r4, r5), w45),
                                                            _mm256_madd_epi16(_mm256_unpacklo_epi16(r6, zero), w67)));
      const __m256i high = _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(r0, r1), w01),
                                                             _mm256_madd_epi16(_mm256_unpackhi_epi16(r2, r3), w23)),
                                            _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(r4, r5), w45),
                                                             _mm256_madd_epi16(_mm256_unpackhi_epi16(r6, zero), w67)));
      int tiesLow = 0, tiesHigh = 0;
      half[h] = _mm256_packus_epi32(Quotient(low, scale, limit, tiesLow), Quotient(high, scale, limit, tiesHigh));
      if ((tiesLow | tiesHigh) != 0) [[unlikely]] {
        const auto lanes = static_cast<uint32_t>(tiesLow), highLanes = static_cast<uint32_t>(tiesHigh);
        uint32_t bits = (lanes & 0xF) | (highLanes & 0xF) << 4 | (lanes >> 4) << 8 | (highLanes >> 4) << 12;
        for (; bits != 0; bits &= bits - 1) {
          const int32_t value = at + __builtin_ctz(bits);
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

}  // namespace vantorel::half_kernels
