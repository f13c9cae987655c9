// The resampler's AVX2 kernels. This file alone is compiled for AVX2 (CMakeLists.txt); the
// kernel table (picture/Kernels.h) calls them only on processors that have it.
//
// In the AVX2 kernels each lane of a vector is one output value with its own sum, and every lane
// adds its products in list order, exactly like the scalar kernels: there is no fused multiply-add
// and no regrouping of terms. Two differences from the scalar sums do not reach the bytes: a sum
// starts from its first product instead of 0.0 + that product (which can only differ in the sign
// of a zero, and the clamp below turns -0.0 into +0.0), and horizontal lists are run to the common
// stride, adding terms 0 * value = +0.0, which change a sum only from -0.0 to +0.0.
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "picture/HalfKernels.h"
#include "picture/InterleaveRows.h"
#include "picture/Kernels.h"

namespace vantorel {

namespace {

using resample_kernels::FloatTap;

// Clamps to 0..255 and rounds halves to even. max(x, +0.0) returns its second operand when both
// are zeros, so -0.0 becomes +0.0.
inline __m256d ClampRound(__m256d sum) {
  const __m256d clamped = _mm256_min_pd(_mm256_max_pd(sum, _mm256_setzero_pd()), _mm256_set1_pd(255.0));
  return _mm256_round_pd(clamped, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
}

// Transposes four vectors: lane j of result i is lane i of input j.
inline void Transpose4(__m256d& v0, __m256d& v1, __m256d& v2, __m256d& v3) {
  const __m256d t0 = _mm256_unpacklo_pd(v0, v1);
  const __m256d t1 = _mm256_unpackhi_pd(v0, v1);
  const __m256d t2 = _mm256_unpacklo_pd(v2, v3);
  const __m256d t3 = _mm256_unpackhi_pd(v2, v3);
  v0 = _mm256_permute2f128_pd(t0, t2, 0x20);
  v1 = _mm256_permute2f128_pd(t1, t3, 0x20);
  v2 = _mm256_permute2f128_pd(t0, t2, 0x31);
  v3 = _mm256_permute2f128_pd(t1, t3, 0x31);
}

// Converts the 16 bytes of `bytes` to doubles at to[0 .. 15].
inline void Store16AsDoubles(__m128i bytes, double* to) {
  const __m256i low = _mm256_cvtepu8_epi32(bytes);
  const __m256i high = _mm256_cvtepu8_epi32(_mm_unpackhi_epi64(bytes, bytes));
  _mm256_storeu_pd(to, _mm256_cvtepi32_pd(_mm256_castsi256_si128(low)));
  _mm256_storeu_pd(to + 4, _mm256_cvtepi32_pd(_mm256_extracti128_si256(low, 1)));
  _mm256_storeu_pd(to + 8, _mm256_cvtepi32_pd(_mm256_castsi256_si128(high)));
  _mm256_storeu_pd(to + 12, _mm256_cvtepi32_pd(_mm256_extracti128_si256(high, 1)));
}

// Lays four source rows out as doubles, row index fastest: values[4 * q + r] is byte q of row r.
void InterleaveRows(const uint8_t* const rows[4], int32_t count, double* values) {
  int32_t q = 0;
  for (; q + 16 <= count; q += 16) {
    const auto load = [&](int r) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[r] + q)); };
    const __m128i a = load(0);
    const __m128i b = load(1);
    const __m128i c = load(2);
    const __m128i d = load(3);
    const __m128i abLow = _mm_unpacklo_epi8(a, b);
    const __m128i abHigh = _mm_unpackhi_epi8(a, b);
    const __m128i cdLow = _mm_unpacklo_epi8(c, d);
    const __m128i cdHigh = _mm_unpackhi_epi8(c, d);
    // Each holds four of the sixteen bytes of all four rows, row index fastest.
    double* to = values + 4 * static_cast<size_t>(q);
    Store16AsDoubles(_mm_unpacklo_epi16(abLow, cdLow), to);
    Store16AsDoubles(_mm_unpackhi_epi16(abLow, cdLow), to + 16);
    Store16AsDoubles(_mm_unpacklo_epi16(abHigh, cdHigh), to + 32);
    Store16AsDoubles(_mm_unpackhi_epi16(abHigh, cdHigh), to + 48);
  }
  for (; q < count; ++q) {
    for (int r = 0; r < 4; ++r) values[4 * static_cast<size_t>(q) + r] = rows[r][q];
  }
}

// Blue, green and red of one destination column in four rows.
struct ColumnSums {
  __m256d blue;
  __m256d green;
  __m256d red;
};

// In the horizontal kernel's lists, `pixel` is the pixel's offset in the interleaved rows,
// 12 * source index: blue of the four rows, then green, then red.
inline ColumnSums FirstTerms(const double* interleaved, const Contribution& c) {
  const double* p = interleaved + c.pixel;
  const __m256d w = _mm256_set1_pd(c.weight);
  return {_mm256_mul_pd(_mm256_loadu_pd(p), w), _mm256_mul_pd(_mm256_loadu_pd(p + 4), w),
          _mm256_mul_pd(_mm256_loadu_pd(p + 8), w)};
}

inline void AddTerms(ColumnSums& s, const double* interleaved, const Contribution& c) {
  const double* p = interleaved + c.pixel;
  const __m256d w = _mm256_set1_pd(c.weight);
  s.blue = _mm256_add_pd(s.blue, _mm256_mul_pd(_mm256_loadu_pd(p), w));
  s.green = _mm256_add_pd(s.green, _mm256_mul_pd(_mm256_loadu_pd(p + 4), w));
  s.red = _mm256_add_pd(s.red, _mm256_mul_pd(_mm256_loadu_pd(p + 8), w));
}

// Rounds four sums whose lanes are rows 0..3 and stores them side by side into each row.
inline void StoreRows(__m256d a, __m256d b, __m256d c, __m256d d, double* const out[4], size_t offset) {
  a = ClampRound(a);
  b = ClampRound(b);
  c = ClampRound(c);
  d = ClampRound(d);
  Transpose4(a, b, c, d);
  _mm256_storeu_pd(out[0] + offset, a);
  _mm256_storeu_pd(out[1] + offset, b);
  _mm256_storeu_pd(out[2] + offset, c);
  _mm256_storeu_pd(out[3] + offset, d);
}

// Four rows of the work picture from four source rows. The lanes of a sum are the four rows, all
// weighted alike by the column's list, so one list entry serves twelve sums (blue, green and red
// of four rows); four columns are summed side by side and transposed into the rows. `rows` may
// repeat a row and `rowsOut` may repeat a row, to fill four lanes. The lists are the column
// lists with each pixel index multiplied by 12. interleaved needs room for sourceWidth * 12
// doubles.
void HorizontalRowsAvx2(const uint8_t* const rows[4], int32_t sourceWidth, const Contribution* lists, int32_t stride,
                        int32_t destWidth, double* interleaved, double* const rowsOut[4]) {
  InterleaveRows(rows, sourceWidth * 3, interleaved);
  double* const out[4] = {rowsOut[0], rowsOut[1], rowsOut[2], rowsOut[3]};

  const size_t step = static_cast<size_t>(stride);
  int32_t i = 0;
  for (; i + 4 <= destWidth; i += 4) {
    const Contribution* l0 = lists + static_cast<size_t>(i) * step;
    const Contribution* l1 = l0 + step;
    const Contribution* l2 = l1 + step;
    const Contribution* l3 = l2 + step;
    ColumnSums s0 = FirstTerms(interleaved, l0[0]);
    ColumnSums s1 = FirstTerms(interleaved, l1[0]);
    ColumnSums s2 = FirstTerms(interleaved, l2[0]);
    ColumnSums s3 = FirstTerms(interleaved, l3[0]);
    for (size_t k = 1; k < step; ++k) {
      AddTerms(s0, interleaved, l0[k]);
      AddTerms(s1, interleaved, l1[k]);
      AddTerms(s2, interleaved, l2[k]);
      AddTerms(s3, interleaved, l3[k]);
    }
    // Values 0..11 of the four columns, four at a time.
    const size_t offset = 3 * static_cast<size_t>(i);
    StoreRows(s0.blue, s0.green, s0.red, s1.blue, out, offset);
    StoreRows(s1.green, s1.red, s2.blue, s2.green, out, offset + 4);
    StoreRows(s2.red, s3.blue, s3.green, s3.red, out, offset + 8);
  }
  for (; i < destWidth; ++i) {
    const Contribution* list = lists + static_cast<size_t>(i) * step;
    ColumnSums s = FirstTerms(interleaved, list[0]);
    for (size_t k = 1; k < step; ++k) AddTerms(s, interleaved, list[k]);
    alignas(32) double lanes[3][4];
    _mm256_store_pd(lanes[0], ClampRound(s.blue));
    _mm256_store_pd(lanes[1], ClampRound(s.green));
    _mm256_store_pd(lanes[2], ClampRound(s.red));
    for (int r = 0; r < 4; ++r) {
      for (int channel = 0; channel < 3; ++channel) {
        out[r][3 * static_cast<size_t>(i) + channel] = lanes[channel][r];
      }
    }
  }
}

// Bytes q .. q + 4 * kVectors - 1 of a destination row.
template <int kVectors>
inline void VerticalBlock(const double* const* rows, const double* weights, int32_t count, int32_t q, uint8_t* out,
                          int32_t bytes) {
  __m256d s[kVectors];
  {
    const double* r = rows[0] + q;
    const __m256d w = _mm256_set1_pd(weights[0]);
#pragma GCC unroll 8
    for (int v = 0; v < kVectors; ++v) s[v] = _mm256_mul_pd(_mm256_loadu_pd(r + 4 * v), w);
  }
  for (int32_t k = 1; k < count; ++k) {
    const double* r = rows[k] + q;
    const __m256d w = _mm256_set1_pd(weights[k]);
#pragma GCC unroll 8
    for (int v = 0; v < kVectors; ++v) {
      s[v] = _mm256_add_pd(s[v], _mm256_mul_pd(_mm256_loadu_pd(r + 4 * v), w));
    }
  }
  // vcvtpd2dq rounds in the current rounding mode, by default to nearest with halves to even (as
  // nearbyint does), and the saturating packs clamp to 0..255. Clamping first and rounding
  // second gives the same bytes: a sum in (255, 255.5] rounds to 255 and one in (-0.5, 0) to 0.
#pragma GCC unroll 2
  for (int v = 0; v < kVectors; v += 4) {
    const __m128i low = _mm_packs_epi32(_mm256_cvtpd_epi32(s[v]), _mm256_cvtpd_epi32(s[v + 1]));
    const __m128i high = _mm_packs_epi32(_mm256_cvtpd_epi32(s[v + 2]), _mm256_cvtpd_epi32(s[v + 3]));
    const __m128i packed = _mm_packus_epi16(low, high);
    const int32_t at = q + 4 * v;
    if (at + 16 <= bytes) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), packed);
    } else if (at < bytes) {
      alignas(16) uint8_t last[16];
      _mm_store_si128(reinterpret_cast<__m128i*>(last), packed);
      std::memcpy(out + at, last, static_cast<size_t>(bytes - at));
    }
  }
}

// One destination row of `values` bytes; byte q sums rows[k][q] * weights[k] in order of k. The
// lanes are neighbouring bytes, all weighted alike; up to 32 are summed side by side, so each row
// must be readable up to `values` rounded up to a multiple of 16.
void VerticalRowAvx2(const double* const* rows, const double* weights, int32_t count, int32_t values, uint8_t* out) {
  if (count <= 0) {
    std::memset(out, 0, static_cast<size_t>(values));
    return;
  }
  int32_t q = 0;
  for (; q + 32 <= values; q += 32) VerticalBlock<8>(rows, weights, count, q, out, values);
  for (; q < values; q += 16) VerticalBlock<4>(rows, weights, count, q, out, values);
}

// ---- Sixteen rows of floats: the float kernels of the resampler on AVX2.
//
// These compute what the AVX-512 kernels of Kernels_avx512.cpp compute, in the same layout and
// with the same lists, eight lanes a vector: a sum in single precision with fused multiply-adds, a
// bound on how far it can lie from the double sum of the plain kernels, and the exact path
// (doubles, list order) for every sum within that bound of a rounding boundary (SureLimitFloat
// gives the same limits as the AVX-512 kernels). So every byte is the byte of the plain kernels.
// The double kernels above keep their separate products and additions: this file is compiled
// with fused multiply-adds allowed, but the build never contracts a multiplication and an
// addition on its own (-ffp-contract=off).

// Where the horizontal kernel's conversion stands after making sure that the first `needed` of
// `count` values are converted: whole blocks of 16 while they fit, then the rest.
inline int32_t ConvertedEnd(int32_t converted, int32_t needed, int32_t count) {
  if (converted >= needed) return converted;
  const int32_t end = std::min(converted + (needed - converted + 15) / 16 * 16, count / 16 * 16);
  return end < needed ? count : end;
}

// Rounds eight sums to their nearest integers (halves to even) and sets in `open` the lanes that
// lie `limit` or more from them: those the float sums leave open. Returns the rounded sums clamped
// to 0..255.
inline __m256 RoundChecked(__m256 sum, __m256 limit, uint32_t& open) {
  const __m256 rounded = _mm256_round_ps(sum, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  // Exact: sum and its nearest integer are less than 2^22 apart from 0 and within 0.5 of each other.
  const __m256 fraction = _mm256_sub_ps(sum, rounded);
  const __m256 distance = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), fraction);
  open = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_cmp_ps(distance, limit, _CMP_GE_OQ)));
  return _mm256_min_ps(_mm256_max_ps(rounded, _mm256_setzero_ps()), _mm256_set1_ps(255.0f));
}

// Eight sums recomputed on the exact path, in doubles and in list order, clamped and rounded as
// the plain kernels do: term k is the eight floats at values(k), exact integers, times
// plainWeight(k). A sum starts from its first product instead of 0.0 + that product, which can
// only differ in the sign of a zero, and the clamp turns -0.0 into +0.0.
template <typename Values, typename Weight>
inline __m256 SumPlainly8(int32_t count, Values values, Weight plainWeight) {
  const float* v0 = values(0);
  __m256d w = _mm256_set1_pd(plainWeight(0));
  __m256d low = _mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(v0)), w);
  __m256d high = _mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(v0 + 4)), w);
  for (int32_t k = 1; k < count; ++k) {
    const float* v = values(k);
    w = _mm256_set1_pd(plainWeight(k));
    low = _mm256_add_pd(low, _mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(v)), w));
    high = _mm256_add_pd(high, _mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(v + 4)), w));
  }
  return _mm256_set_m128(_mm256_cvtpd_ps(ClampRound(high)), _mm256_cvtpd_ps(ClampRound(low)));
}

// InterleaveRows16With (picture/InterleaveRows.h), eight floats a vector.
void InterleaveRows16(const uint8_t* const rows[16], int32_t begin, int32_t end, int32_t ring, float* values) {
  InterleaveRows16With(rows, begin, end, ring, values, [](__m128i bytes, float* at) {
    _mm256_storeu_ps(at, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes)));
    _mm256_storeu_ps(at + 8, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_srli_si128(bytes, 8))));
  });
}

// Transposes eight vectors: lane j of result i is lane i of input j.
inline void Transpose8(__m256 v[8]) {
  __m256 t[8];
#pragma GCC unroll 4
  for (int k = 0; k < 4; ++k) {
    t[2 * k] = _mm256_unpacklo_ps(v[2 * k], v[2 * k + 1]);
    t[2 * k + 1] = _mm256_unpackhi_ps(v[2 * k], v[2 * k + 1]);
  }
  __m256 u[8];
#pragma GCC unroll 2
  for (int k = 0; k < 2; ++k) {
    u[4 * k] = _mm256_shuffle_ps(t[4 * k], t[4 * k + 2], 0x44);
    u[4 * k + 1] = _mm256_shuffle_ps(t[4 * k], t[4 * k + 2], 0xEE);
    u[4 * k + 2] = _mm256_shuffle_ps(t[4 * k + 1], t[4 * k + 3], 0x44);
    u[4 * k + 3] = _mm256_shuffle_ps(t[4 * k + 1], t[4 * k + 3], 0xEE);
  }
#pragma GCC unroll 4
  for (int m = 0; m < 4; ++m) {
    v[m] = _mm256_permute2f128_ps(u[m], u[4 + m], 0x20);
    v[4 + m] = _mm256_permute2f128_ps(u[m], u[4 + m], 0x31);
  }
}

// Recomputes on the exact path the sums that `open` names and writes them over what the rows
// hold: bit r of open[h][3 * c + channel] for row 8 * h + r, channel `channel` of column i + c.
// Kept out of line: it is rare.
[[gnu::noinline]] void RecomputeExactly(const uint8_t open[2][12], int32_t columns, const float* interleaved,
                                        const FloatTap* lists, const Contribution* plainLists, size_t step, int32_t i,
                                        float* const out[16]) {
  for (int h = 0; h < 2; ++h) {
    for (int item = 0; item < 3 * columns; ++item) {
      if (open[h][item] == 0) continue;
      const int c = item / 3;
      const int channel = item % 3;
      const FloatTap* list = lists + static_cast<size_t>(c) * step;
      const Contribution* plainList = plainLists + static_cast<size_t>(c) * step;
      alignas(32) float lanes[8];
      _mm256_store_ps(lanes, SumPlainly8(
                                 static_cast<int32_t>(step),
                                 [&](int32_t t) { return interleaved + list[t].offset + 16 * channel + 8 * h; },
                                 [&](int32_t t) { return plainList[t].weight; }));
      const size_t at = 3 * static_cast<size_t>(i + c) + static_cast<size_t>(channel);
      for (int r = 0; r < 8; ++r) out[8 * h + r][at] = lanes[r];
    }
  }
}

// Columns i and i + 1 of sixteen rows: six values a row. One list entry serves twelve sums (the
// three channels of sixteen rows); each half of the rows is stored as a transposed block. Sets
// open as RecomputeExactly reads it; returns whether any bit is set.
inline bool TwoColumns16(const float* interleaved, const FloatTap* lists, size_t step, int32_t i, const float* limits,
                         float* const out[16], uint8_t open[2][12]) {
  const FloatTap* l0 = lists + static_cast<size_t>(i) * step;
  const FloatTap* l1 = l0 + step;
  // s[2 * (3 * c + channel) + h]: rows 8h .. 8h + 7 of column i + c.
  __m256 s[12];
  const auto first = [&](const FloatTap& tap, __m256* sums) {
    const float* p = interleaved + tap.offset;
    const __m256 w = _mm256_set1_ps(tap.weight);
#pragma GCC unroll 6
    for (int v = 0; v < 6; ++v) sums[v] = _mm256_mul_ps(_mm256_loadu_ps(p + 8 * v), w);
  };
  const auto add = [&](const FloatTap& tap, __m256* sums) {
    const float* p = interleaved + tap.offset;
    const __m256 w = _mm256_set1_ps(tap.weight);
#pragma GCC unroll 6
    for (int v = 0; v < 6; ++v) sums[v] = _mm256_fmadd_ps(_mm256_loadu_ps(p + 8 * v), w, sums[v]);
  };
  first(l0[0], s);
  first(l1[0], s + 6);
  for (size_t k = 1; k < step; ++k) {
    add(l0[k], s);
    add(l1[k], s + 6);
  }
  uint32_t any = 0;
#pragma GCC unroll 12
  for (int v = 0; v < 12; ++v) {
    uint32_t lanes;
    s[v] = RoundChecked(s[v], _mm256_set1_ps(limits[i + v / 6]), lanes);
    open[v % 2][v / 2] = static_cast<uint8_t>(lanes);
    any |= lanes;
  }
  const size_t offset = 3 * static_cast<size_t>(i);
#pragma GCC unroll 2
  for (int h = 0; h < 2; ++h) {
    __m256 t[8] = {s[h], s[2 + h], s[4 + h], s[6 + h], s[8 + h], s[10 + h], _mm256_setzero_ps(), _mm256_setzero_ps()};
    Transpose8(t);
#pragma GCC unroll 8
    for (int r = 0; r < 8; ++r) {
      float* to = out[8 * h + r] + offset;
      _mm_storeu_ps(to, _mm256_castps256_ps128(t[r]));
      _mm_storel_pi(reinterpret_cast<__m64*>(to + 4), _mm256_extractf128_ps(t[r], 1));
    }
  }
  return any != 0;
}

// Sixteen rows of the work picture from sixteen source rows, as floats, with the arguments and
// the layout of the AVX-512 kernel (resample_kernels::HorizontalRows16): the rows are converted a
// group of eight columns at a time, as far as the group reaches, into the same ring; each group
// is summed two columns at a time. A picture at least eight columns wide ends
// with a group that overlaps the one before; the columns computed twice get the same values twice.
void HorizontalRows16Avx2(const uint8_t* const rows[16], const uint8_t* planes,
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
      for (int32_t j = i; j < i + 8; j += 2) {
        uint8_t open[2][12];
        if (TwoColumns16(interleaved, floatLists, step, j, limits, out, open)) [[unlikely]] {
          RecomputeExactly(open, 2, interleaved, floatLists + static_cast<size_t>(j) * step,
                           plainLists + static_cast<size_t>(j) * step, step, j, out);
        }
      }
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
    uint8_t open[2][12] = {};
    bool any = false;
    for (int h = 0; h < 2; ++h) {
      for (int channel = 0; channel < 3; ++channel) {
        const float* p = interleaved + 16 * channel + 8 * h;
        __m256 s = _mm256_mul_ps(_mm256_loadu_ps(p + list[0].offset), _mm256_set1_ps(list[0].weight));
        for (size_t k = 1; k < step; ++k) {
          s = _mm256_fmadd_ps(_mm256_loadu_ps(p + list[k].offset), _mm256_set1_ps(list[k].weight), s);
        }
        uint32_t lanes;
        s = RoundChecked(s, _mm256_set1_ps(limits[i]), lanes);
        open[h][channel] = static_cast<uint8_t>(lanes);
        any = any || lanes != 0;
        alignas(32) float values[8];
        _mm256_store_ps(values, s);
        for (int r = 0; r < 8; ++r) out[8 * h + r][3 * static_cast<size_t>(i) + channel] = values[r];
      }
    }
    if (any) {
      RecomputeExactly(open, 1, interleaved, list, plainLists + static_cast<size_t>(i) * step, step, i, out);
    }
  }
}

// Eight bytes of a destination row, q .. q + 7, recomputed on the exact path. Kept out of line:
// it is rare.
[[gnu::noinline]] __m256 RecomputeLanesExactly(const float* const* rows, const double* plainWeights, int32_t count,
                                               int32_t q) {
  return SumPlainly8(
      count, [&](int32_t k) { return rows[k] + q; }, [&](int32_t k) { return plainWeights[k]; });
}

// Bytes q .. q + 8 * kVectors - 1 of a destination row: all of them for 4 or 8 vectors, the first
// `store` of them for 2.
template <int kVectors>
inline void VerticalBlock8(const float* const* rows, const float* weights, const double* plainWeights, int32_t count,
                           float limit, int32_t q, uint8_t* out, int32_t store) {
  __m256 s[kVectors];
  {
    const float* r = rows[0] + q;
    const __m256 w = _mm256_set1_ps(weights[0]);
#pragma GCC unroll 8
    for (int v = 0; v < kVectors; ++v) s[v] = _mm256_mul_ps(_mm256_loadu_ps(r + 8 * v), w);
  }
  for (int32_t k = 1; k < count; ++k) {
    const float* r = rows[k] + q;
    const __m256 w = _mm256_set1_ps(weights[k]);
#pragma GCC unroll 8
    for (int v = 0; v < kVectors; ++v) s[v] = _mm256_fmadd_ps(_mm256_loadu_ps(r + 8 * v), w, s[v]);
  }
  const __m256 bound = _mm256_set1_ps(limit);
#pragma GCC unroll 8
  for (int v = 0; v < kVectors; ++v) {
    uint32_t open;
    s[v] = RoundChecked(s[v], bound, open);
    if (open != 0) [[unlikely]]
      s[v] = RecomputeLanesExactly(rows, plainWeights, count, q + 8 * v);
  }
  // The sums are integers 0..255 now: vcvtps2dq converts them exactly and the packs keep them.
  // Each 128-bit half of a pack holds four values of each vector; the permute puts them in order.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  if constexpr (kVectors == 2) {
    const __m256i ab = _mm256_packs_epi32(_mm256_cvtps_epi32(s[0]), _mm256_cvtps_epi32(s[1]));
    const __m128i bytes = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(_mm256_packus_epi16(ab, ab), order));
    if (store >= 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + q), bytes);
    } else {
      alignas(16) uint8_t last[16];
      _mm_store_si128(reinterpret_cast<__m128i*>(last), bytes);
      std::memcpy(out + q, last, static_cast<size_t>(store));
    }
  } else {
#pragma GCC unroll 2
    for (int v = 0; v < kVectors; v += 4) {
      const __m256i ab = _mm256_packs_epi32(_mm256_cvtps_epi32(s[v]), _mm256_cvtps_epi32(s[v + 1]));
      const __m256i cd = _mm256_packs_epi32(_mm256_cvtps_epi32(s[v + 2]), _mm256_cvtps_epi32(s[v + 3]));
      const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(ab, cd), order);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + q + 8 * v), bytes);
    }
  }
}

// Makes destRows destination rows from work rows of floats, with the arguments of the AVX-512
// kernel (resample_kernels::VerticalRows16): eight lanes a vector and up to 64 side by side, the
// rows made a strip of 64 bytes at a time. Each work row must be readable up to `values` rounded
// up to a multiple of 16.
void VerticalRows16Avx2(const float* const* rows, const float* weights, const double* plainWeights,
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
  for (; q + 64 <= values; q += 64) strip(VerticalBlock8<8>, q, 64);
  if (q + 32 <= values) {
    strip(VerticalBlock8<4>, q, 32);
    q += 32;
  }
  for (; q < values; q += 16) strip(VerticalBlock8<2>, q, std::min(values - q, 16));
}

}  // namespace

const KernelSetTable kernel_sets::kAvx2 = {
    .needs = {.avx2 = true, .fma = true},
    .kernels = {.horizontalRows4 = HorizontalRowsAvx2,
                .verticalRow = VerticalRowAvx2,
                .horizontalRows16 = HorizontalRows16Avx2,
                .interleavedRing = resample_kernels::FloatInterleavedRing,
                .verticalRows16 = VerticalRows16Avx2,
                .sureLimit = resample_kernels::FloatSureLimit,
                .halfPlanes = half_kernels::PlanesAvx2,
                .halfHorizontal = half_kernels::HorizontalAvx2,
                .halfVertical = half_kernels::VerticalAvx2},
};

}  // namespace vantorel
