// The resampler's AVX-512 kernels: sixteen rows of floats a vector, each sum checked. This file
// alone is compiled for AVX-512 F, BW, DQ and VL (CMakeLists.txt); the kernel table
// (picture/Kernels.h) calls them only on processors that have those. Rows of palette indices are
// converted by the lookup of Kernels_avx512vbmi.cpp, given to HorizontalRowsAvx512.
//
// These kernels sum in single precision with fused multiply-adds, sixteen lanes a vector, and
// still give the bytes of the double sums of the plain kernels. Every sum s comes with a bound E on how far it
// can lie from the double sum x of the same terms: s rounds each of its n terms and weights once
// (relative error 2^-24 each), so |s - x| <= (n + 1) * 2^-24 * 255 * sum |w| plus the double
// sum's own, far smaller, error; the limits take twice that. Where s lies closer than 0.5 - E to
// its nearest integer r, x lies closer than 0.5 to r too, so x rounds to r whatever side of r it
// is on, and clamping commutes with that rounding. Every other sum (within E of a half, ties
// among them) is recomputed on the exact path, in doubles and in list order. Such sums are rare:
// about one in a hundred where the sums fall on a rational lattice, as those of hard edges or of
// 6-bit palette colours halved do, and far fewer elsewhere.
#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "picture/HalfKernels.h"
#include "picture/InterleaveRows.h"
#include "picture/Kernels.h"

namespace vantorel {

namespace {

using resample_kernels::FloatTap;

// Where the AVX-512 horizontal kernel's conversion stands after making sure that the first
// `needed` of `count` values are converted: whole blocks of 16 while they fit, then the rest.
inline int32_t ConvertedEnd(int32_t converted, int32_t needed, int32_t count) {
  if (converted >= needed) return converted;
  const int32_t end = std::min(converted + (needed - converted + 15) / 16 * 16, count / 16 * 16);
  return end < needed ? count : end;
}

// Adding 1.5 * 2^23 leaves no bits for a fraction to any float of magnitude below 2^22, so the
// addition rounds to the nearest integer, halves to even, and the subtraction is exact.
inline __m512 RoundToInteger(__m512 sum) {
  const __m512 magic = _mm512_set1_ps(12582912.0f);
  return _mm512_sub_ps(_mm512_add_ps(sum, magic), magic);
}

// What is left of each sum when its nearest integer (halves to even) is taken away, exactly:
// vreduceps with no fraction bits kept.
inline __m512 Fraction(__m512 sum) { return _mm512_reduce_ps(sum, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC); }

// The lanes whose sum lies 0.5 - E or more from its nearest integer: `fraction` as Fraction()
// gives it.
inline __mmask16 NearRoundingBoundary(__m512 fraction, __m512 limit) {
  return _mm512_cmp_ps_mask(_mm512_abs_ps(fraction), limit, _CMP_GE_OQ);
}

inline __m512 Clamp255(__m512 v) {
  return _mm512_min_ps(_mm512_max_ps(v, _mm512_setzero_ps()), _mm512_set1_ps(255.0f));
}

// InterleaveRows16With (picture/InterleaveRows.h), sixteen floats a vector.
void InterleaveRows16(const uint8_t* const rows[16], int32_t begin, int32_t end, int32_t ring, float* values) {
  InterleaveRows16With(rows, begin, end, ring, values, [](__m128i bytes, float* at) {
    _mm512_storeu_ps(at, _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(bytes)));
  });
}

// The first two steps of a transpose, for four vectors v[0..3]: u[m], lane quarter L, holds lane
// 4L + m of v[0], v[1], v[2] and v[3].
inline void TransposeQuarters(const __m512 v[4], __m512 u[4]) {
  const __m512d a = _mm512_castps_pd(_mm512_unpacklo_ps(v[0], v[1]));
  const __m512d b = _mm512_castps_pd(_mm512_unpackhi_ps(v[0], v[1]));
  const __m512d c = _mm512_castps_pd(_mm512_unpacklo_ps(v[2], v[3]));
  const __m512d d = _mm512_castps_pd(_mm512_unpackhi_ps(v[2], v[3]));
  u[0] = _mm512_castpd_ps(_mm512_unpacklo_pd(a, c));
  u[1] = _mm512_castpd_ps(_mm512_unpackhi_pd(a, c));
  u[2] = _mm512_castpd_ps(_mm512_unpacklo_pd(b, d));
  u[3] = _mm512_castpd_ps(_mm512_unpackhi_pd(b, d));
}

// Transposes sixteen vectors: lane j of result i is lane i of input j.
inline void Transpose16(__m512 v[16]) {
  // u[4g + m], lane quarter L: inputs 4g .. 4g + 3 at lane 4L + m.
  __m512 u[16];
#pragma GCC unroll 4
  for (int g = 0; g < 4; ++g) TransposeQuarters(v + 4 * g, u + 4 * g);
#pragma GCC unroll 4
  for (int m = 0; m < 4; ++m) {
    const __m512 w0 = _mm512_shuffle_f32x4(u[m], u[4 + m], 0x44);
    const __m512 w1 = _mm512_shuffle_f32x4(u[m], u[4 + m], 0xEE);
    const __m512 w2 = _mm512_shuffle_f32x4(u[8 + m], u[12 + m], 0x44);
    const __m512 w3 = _mm512_shuffle_f32x4(u[8 + m], u[12 + m], 0xEE);
    v[m] = _mm512_shuffle_f32x4(w0, w2, 0x88);
    v[4 + m] = _mm512_shuffle_f32x4(w0, w2, 0xDD);
    v[8 + m] = _mm512_shuffle_f32x4(w1, w3, 0x88);
    v[12 + m] = _mm512_shuffle_f32x4(w1, w3, 0xDD);
  }
}

// Transposes eight vectors of sixteen lanes into sixteen rows of eight: lane j of row i is lane
// i of input j.
inline void Transpose8x16(const __m512 v[8], __m256 rows[16]) {
  __m512 u[8];
  TransposeQuarters(v, u);
  TransposeQuarters(v + 4, u + 4);
#pragma GCC unroll 4
  for (int m = 0; m < 4; ++m) {
    // Quarters L of u[m] (inputs 0..3) and u[4 + m] (inputs 4..7) make row 4L + m.
    const __m512 low = _mm512_shuffle_f32x4(u[m], u[4 + m], 0x44);   // u[m].0, u[m].1, u[4+m].0, u[4+m].1
    const __m512 high = _mm512_shuffle_f32x4(u[m], u[4 + m], 0xEE);  // quarters 2 and 3 alike
    rows[m] = _mm512_castps512_ps256(_mm512_shuffle_f32x4(low, low, 0x08));
    rows[4 + m] = _mm512_castps512_ps256(_mm512_shuffle_f32x4(low, low, 0x0D));
    rows[8 + m] = _mm512_castps512_ps256(_mm512_shuffle_f32x4(high, high, 0x08));
    rows[12 + m] = _mm512_castps512_ps256(_mm512_shuffle_f32x4(high, high, 0x0D));
  }
}

// The byte of eight double sums, as a double: clamped to 0..255, then rounded to the nearest
// integer, halves to even. max(x, +0.0) returns its second operand when both are zeros, so -0.0
// becomes +0.0.
inline __m512d ExactRound8(__m512d sum) {
  const __m512d clamped = _mm512_min_pd(_mm512_max_pd(sum, _mm512_setzero_pd()), _mm512_set1_pd(255.0));
  return _mm512_roundscale_pd(clamped, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
}

// Eight sums recomputed on the exact path, in doubles and in list order, rounded and clamped as the
// scalar kernels do: term k is the eight floats at values(k), exact integers, times
// plainWeight(k). A sum starts from its first product instead of 0.0 + that product, which can
// only differ in the sign of a zero.
template <typename Values, typename Weight>
inline __m256 SumPlainly(int32_t count, Values values, Weight plainWeight) {
  __m512d sum = _mm512_mul_pd(_mm512_cvtps_pd(_mm256_loadu_ps(values(0))), _mm512_set1_pd(plainWeight(0)));
  for (int32_t k = 1; k < count; ++k) {
    sum =
        _mm512_add_pd(sum, _mm512_mul_pd(_mm512_cvtps_pd(_mm256_loadu_ps(values(k))), _mm512_set1_pd(plainWeight(k))));
  }
  return _mm512_cvtpd_ps(ExactRound8(sum));
}

// Rounds, checks and clamps the three sums of one column in sixteen rows; returns the rows whose
// sum of some channel the float sums leave open, eight bits a channel-half: bit 8 * (2 * channel
// + half) + r for row 8 * half + r.
[[gnu::always_inline]] inline uint64_t RoundColumn(__m512& blue, __m512& green, __m512& red, float limit) {
  const __m512 bound = _mm512_set1_ps(limit);
  const __m512 fb = Fraction(blue), fg = Fraction(green), fr = Fraction(red);
  const uint64_t needsExact = uint64_t{NearRoundingBoundary(fb, bound)} |
                              uint64_t{NearRoundingBoundary(fg, bound)} << 16 |
                              uint64_t{NearRoundingBoundary(fr, bound)} << 32;
  blue = Clamp255(_mm512_sub_ps(blue, fb));
  green = Clamp255(_mm512_sub_ps(green, fg));
  red = Clamp255(_mm512_sub_ps(red, fr));
  return needsExact;
}

// Recomputes on the exact path, from the interleaved values, the sums of columns i .. i + 7 that
// `needsExact` names (needsExact[c], as RoundColumn gives it, for column i + c), eight rows of a channel
// at a time, and writes them over what the rows hold. Kept out of line and called once the
// columns' values are stored: the common path keeps its sums in registers. All sets of
// eight are made in one loop: which columns and channels need the exact path follows no pattern, and a
// branch for each would mostly be mispredicted.
[[gnu::noinline]] void RecomputeGroupExactly(const uint64_t needsExact[8], const float* interleaved,
                                             const FloatTap* lists, const Contribution* plainLists, size_t step,
                                             int32_t i, float* const out[16]) {
  // Bit 8 * h + c: some row of channel-half h (2 * channel + half) of column c needs the exact path. A byte
  // is not zero when its top bit, or that of its low seven bits plus 0x7F, is set.
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  uint64_t items = 0;
  for (int c = 0; c < 8; ++c) {
    const uint64_t u = needsExact[c];
    items |= ((((u & kLow7) + kLow7) | u) & ~kLow7) >> 7 << c;
  }
  for (; items != 0; items &= items - 1) {
    const int k = std::countr_zero(items);
    const int c = k % 8;
    const int channel = k / 16;
    const int half = k / 8 % 2;
    const FloatTap* list = lists + static_cast<size_t>(c) * step;
    const Contribution* plainList = plainLists + static_cast<size_t>(c) * step;
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, SumPlainly(
                               static_cast<int32_t>(step),
                               [&](int32_t t) { return interleaved + list[t].offset + 16 * channel + 8 * half; },
                               [&](int32_t t) { return plainList[t].weight; }));
    const size_t at = 3 * static_cast<size_t>(i + c) + static_cast<size_t>(channel);
    for (int r = 0; r < 8; ++r) out[8 * half + r][at] = lanes[r];
  }
}

// RecomputeGroupExactly for column i alone.
[[gnu::noinline]] void RecomputeColumnExactly(uint64_t needsExact, const float* interleaved, const FloatTap* list,
                                              const Contribution* plainList, size_t step, int32_t i,
                                              float* const out[16]) {
  const uint64_t one[8] = {needsExact};
  RecomputeGroupExactly(one, interleaved, list, plainList, step, i, out);
}

// Columns i .. i + 7 of sixteen rows: 24 values a row, stored as a transposed block of sixteen
// and one of eight.
inline void EightColumns16(const float* interleaved, const FloatTap* lists, const Contribution* plainLists, size_t step,
                           int32_t i, const float* limits, float* const out[16]) {
  const FloatTap* l = lists + static_cast<size_t>(i) * step;
  __m512 s[24];
#pragma GCC unroll 8
  for (int c = 0; c < 8; ++c) {
    const FloatTap& tap = l[static_cast<size_t>(c) * step];
    const float* p = interleaved + tap.offset;
    const __m512 w = _mm512_set1_ps(tap.weight);
    s[3 * c] = _mm512_mul_ps(_mm512_loadu_ps(p), w);
    s[3 * c + 1] = _mm512_mul_ps(_mm512_loadu_ps(p + 16), w);
    s[3 * c + 2] = _mm512_mul_ps(_mm512_loadu_ps(p + 32), w);
  }
  for (size_t k = 1; k < step; ++k) {
#pragma GCC unroll 8
    for (int c = 0; c < 8; ++c) {
      const FloatTap& tap = l[static_cast<size_t>(c) * step + k];
      const float* p = interleaved + tap.offset;
      const __m512 w = _mm512_set1_ps(tap.weight);
      s[3 * c] = _mm512_fmadd_ps(_mm512_loadu_ps(p), w, s[3 * c]);
      s[3 * c + 1] = _mm512_fmadd_ps(_mm512_loadu_ps(p + 16), w, s[3 * c + 1]);
      s[3 * c + 2] = _mm512_fmadd_ps(_mm512_loadu_ps(p + 32), w, s[3 * c + 2]);
    }
  }
  uint64_t needsExact[8];
  uint64_t any = 0;
#pragma GCC unroll 8
  for (int c = 0; c < 8; ++c) {
    needsExact[c] = RoundColumn(s[3 * c], s[3 * c + 1], s[3 * c + 2], limits[i + c]);
    any |= needsExact[c];
  }
  Transpose16(s);
  __m256 rest[16];
  Transpose8x16(s + 16, rest);
  const size_t offset = 3 * static_cast<size_t>(i);
#pragma GCC unroll 16
  for (int r = 0; r < 16; ++r) {
    _mm512_storeu_ps(out[r] + offset, s[r]);
    _mm256_storeu_ps(out[r] + offset + 16, rest[r]);
  }
  if (any != 0)
    RecomputeGroupExactly(needsExact, interleaved, l, plainLists + static_cast<size_t>(i) * step, step, i, out);
}

// Sixteen rows of the work picture from sixteen source rows, as floats. One list entry serves 48
// sums (blue, green and red of sixteen rows), eight columns are summed side by side, then checked
// and transposed into the rows. A picture at least eight columns wide ends with a group that
// overlaps the one before; the columns computed twice get the same values twice. The rows are
// converted to floats only as far as the next group reaches (reach[i] values for columns up to
// i), into a ring of `ring` values (InterleavedRingAvx512) that stays in the first-level cache.
// `rows` and `rowsOut` may repeat rows. floatLists are the column lists with each pixel index p
// replaced by 48 * (p % (ring / 3)) and each weight rounded to float; plainLists are the lists as
// built; limits[i] is 0.5 less column i's bound. interleaved needs room for ring * 16 floats.
void HorizontalRowsAvx512(const uint8_t* const rows[16], const uint8_t* planes,
                          resample_kernels::InterleaveIndices16 interleaveIndices, int32_t sourceWidth,
                          const FloatTap* floatLists, const Contribution* plainLists, const float* limits,
                          int32_t stride, const int32_t* reach, int32_t ring, int32_t destWidth, float* interleaved,
                          float* const rowsOut[16]) {
  float* const out[16] = {rowsOut[0],  rowsOut[1],  rowsOut[2],  rowsOut[3], rowsOut[4],  rowsOut[5],
                          rowsOut[6],  rowsOut[7],  rowsOut[8],  rowsOut[9], rowsOut[10], rowsOut[11],
                          rowsOut[12], rowsOut[13], rowsOut[14], rowsOut[15]};
  const int32_t count = sourceWidth * 3;
  const size_t step = static_cast<size_t>(stride);
  if (destWidth >= 8) {
    int32_t converted = 0;
    for (int32_t i = 0;; i += 8) {
      i = std::min(i, destWidth - 8);
      if (planes != nullptr) {
        // In pixels.
        const int32_t end = ConvertedEnd(converted, reach[i + 7] / 3, sourceWidth);
        interleaveIndices(rows, planes, converted, end, ring / 3, interleaved);
        converted = end;
      } else {
        const int32_t end = ConvertedEnd(converted, reach[i + 7], count);
        InterleaveRows16(rows, converted, end, ring, interleaved);
        converted = end;
      }
      EightColumns16(interleaved, floatLists, plainLists, step, i, limits, out);
      if (i + 8 >= destWidth) break;
    }
    return;
  }
  if (planes != nullptr) {
    interleaveIndices(rows, planes, 0, sourceWidth, ring / 3, interleaved);
  } else {
    InterleaveRows16(rows, 0, count, ring, interleaved);
  }
  for (int32_t i = 0; i < destWidth; ++i) {
    const FloatTap* list = floatLists + static_cast<size_t>(i) * step;
    __m512 s[3];
    for (int channel = 0; channel < 3; ++channel) {
      s[channel] =
          _mm512_mul_ps(_mm512_loadu_ps(interleaved + list[0].offset + 16 * channel), _mm512_set1_ps(list[0].weight));
    }
    for (size_t k = 1; k < step; ++k) {
      for (int channel = 0; channel < 3; ++channel) {
        s[channel] = _mm512_fmadd_ps(_mm512_loadu_ps(interleaved + list[k].offset + 16 * channel),
                                     _mm512_set1_ps(list[k].weight), s[channel]);
      }
    }
    const uint64_t needsExact = RoundColumn(s[0], s[1], s[2], limits[i]);
    alignas(64) float lanes[3][16];
    for (int channel = 0; channel < 3; ++channel) _mm512_store_ps(lanes[channel], s[channel]);
    for (int r = 0; r < 16; ++r) {
      for (int channel = 0; channel < 3; ++channel) {
        out[r][3 * static_cast<size_t>(i) + channel] = lanes[channel][r];
      }
    }
    if (needsExact != 0)
      RecomputeColumnExactly(needsExact, interleaved, list, plainLists + static_cast<size_t>(i) * step, step, i, out);
  }
}

// Bytes q .. q + 15 of a destination row recomputed on the exact path. Kept out of line, as it is rare.
[[gnu::noinline]] __m128i RecomputeBytesExactly(__m512 rounded, __mmask16 needsExact, const float* const* rows,
                                                const double* plainWeights, int32_t count, int32_t q) {
  __m512 plain = rounded;
  const auto half = [&](int h) {
    return SumPlainly(
        count, [&](int32_t k) { return rows[k] + q + 8 * h; }, [&](int32_t k) { return plainWeights[k]; });
  };
  if ((needsExact & 0x00FF) != 0) plain = _mm512_insertf32x8(plain, half(0), 0);
  if ((needsExact & 0xFF00) != 0) plain = _mm512_insertf32x8(plain, half(1), 1);
  return _mm512_cvtusepi32_epi8(_mm512_max_epi32(_mm512_cvtps_epi32(plain), _mm512_setzero_si512()));
}

// Bytes q .. q + 16 * kVectors - 1 of a destination row, of which the first `store` are written.
template <int kVectors>
inline void VerticalBlock16(const float* const* rows, const float* weights, const double* plainWeights, int32_t count,
                            float limit, int32_t q, uint8_t* out, int32_t store) {
  __m512 s[kVectors];
  {
    const float* r = rows[0] + q;
    const __m512 w = _mm512_set1_ps(weights[0]);
#pragma GCC unroll 4
    for (int v = 0; v < kVectors; ++v) s[v] = _mm512_mul_ps(_mm512_loadu_ps(r + 16 * v), w);
  }
  for (int32_t k = 1; k < count; ++k) {
    const float* r = rows[k] + q;
    const __m512 w = _mm512_set1_ps(weights[k]);
#pragma GCC unroll 4
    for (int v = 0; v < kVectors; ++v) s[v] = _mm512_fmadd_ps(_mm512_loadu_ps(r + 16 * v), w, s[v]);
  }
  const __m512 bound = _mm512_set1_ps(limit);
#pragma GCC unroll 4
  for (int v = 0; v < kVectors; ++v) {
    const int32_t at = 16 * v;
    if (at >= store) break;
    const __mmask16 needsExact = NearRoundingBoundary(Fraction(s[v]), bound);
    // vcvtps2dq rounds in the current rounding mode, by default to nearest with halves to even,
    // then the integers are clamped to 0..255.
    __m128i bytes = _mm512_cvtusepi32_epi8(_mm512_max_epi32(_mm512_cvtps_epi32(s[v]), _mm512_setzero_si512()));
    if (needsExact != 0) [[unlikely]]
      bytes = RecomputeBytesExactly(RoundToInteger(s[v]), needsExact, rows, plainWeights, count, q + at);
    if (at + 16 <= store) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + q + at), bytes);
    } else {
      _mm_mask_storeu_epi8(out + q + at, static_cast<__mmask16>((1u << (store - at)) - 1), bytes);
    }
  }
}

// Makes destRows destination rows of `values` bytes from work rows of floats: byte q of row d is
// the sum of rows[d * stride + k][q] * weights[d * stride + k] for k = 0 .. counts[d] - 1, in
// order of k, checked against limits[d] and recomputed from plainWeights (the weights as
// doubles) where the float sum is too near a rounding boundary. Sixteen lanes a vector and up to 64 side by side; the
// rows are made a strip of 64 bytes at a time, so that work rows which several destination rows share are read from the
// cache. Each work row must be readable up to `values` rounded up to a multiple of 16.
void VerticalRowsAvx512(const float* const* rows, const float* weights, const double* plainWeights,
                        const int32_t* counts, const float* limits, int32_t stride, int32_t destRows, int32_t values,
                        uint8_t* const* out) {
  const auto step = static_cast<size_t>(stride);
  for (int32_t d = 0; d < destRows; ++d) {
    if (counts[d] <= 0) std::memset(out[d], 0, static_cast<size_t>(values));
  }
  auto strip = [&](auto block, int32_t q, int32_t store) {
    for (int32_t d = 0; d < destRows; ++d) {
      if (counts[d] > 0) {
        block(rows + d * step, weights + d * step, plainWeights + d * step, counts[d], limits[d], q, out[d], store);
      }
    }
  };
  int32_t q = 0;
  for (; q + 64 <= values; q += 64) strip(VerticalBlock16<4>, q, 64);
  if (q + 32 <= values) {
    strip(VerticalBlock16<2>, q, 32);
    q += 32;
  }
  if (q < values) strip(VerticalBlock16<1>, q, std::min(values - q, 16));
  if (q + 16 < values) strip(VerticalBlock16<1>, q + 16, values - q - 16);
}

}  // namespace

const KernelSetTable kernel_sets::kAvx512 = {
    .needs = {.avx2 = true, .avx512f = true, .avx512bw = true, .avx512dq = true, .avx512vl = true},
    .kernels = {.horizontalRows16 = HorizontalRowsAvx512,
                .interleavedRing = resample_kernels::FloatInterleavedRing,
                .verticalRows16 = VerticalRowsAvx512,
                .sureLimit = resample_kernels::FloatSureLimit,
                .halfHorizontal = half_kernels::HorizontalAvx512,
                .halfVertical = half_kernels::VerticalAvx512},
};

}  // namespace vantorel
