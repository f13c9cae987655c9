// The resampler's x86-64 kernels: AVX2, then AVX-512. This file alone is compiled for AVX2; the
// AVX-512 kernels at the end are compiled for AVX-512 F, BW, DQ and VL by a target pragma.
// GraphicTools.cpp calls each set only when the processor has its instructions.
//
// Each lane of a vector is one output value with its own sum, and every lane adds its products in
// list order, exactly like the scalar kernels: there is no fused multiply-add and no regrouping of
// terms. Two differences from the scalar sums do not reach the bytes: a sum starts from its first
// product instead of 0.0 + that product (which can only differ in the sign of a zero, and the clamp
// below turns -0.0 into +0.0), and horizontal lists are run to the common stride, adding terms
// 0 * value = +0.0, which change a sum only from -0.0 to +0.0.
#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "picture/ResampleKernels.h"

namespace vantorel::resample_kernels {

namespace {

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

}  // namespace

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

namespace {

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

}  // namespace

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

// ---- AVX-512: the same scheme with eight lanes a vector.

namespace {

// Where the AVX-512 horizontal kernel's conversion stands after making sure that the first
// `needed` of `count` values are converted: whole blocks of 16 while they fit, then the rest.
inline int32_t ConvertedEnd(int32_t converted, int32_t needed, int32_t count) {
  if (converted >= needed) return converted;
  const int32_t end = std::min(converted + (needed - converted + 15) / 16 * 16, count / 16 * 16);
  return end < needed ? count : end;
}

}  // namespace

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw,avx512dq,avx512vl"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512dq,avx512vl")
#endif
// GCC 12 warns about the deliberately undefined vectors inside its own AVX-512 intrinsics when
// they are inlined here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

inline __m512d ClampRound8(__m512d sum) {
  const __m512d clamped = _mm512_min_pd(_mm512_max_pd(sum, _mm512_setzero_pd()), _mm512_set1_pd(255.0));
  return _mm512_roundscale_pd(clamped, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
}

// Transposes eight vectors: lane j of result i is lane i of input j.
inline void Transpose8(__m512d v[8]) {
  const __m512d a0 = _mm512_unpacklo_pd(v[0], v[1]);
  const __m512d a1 = _mm512_unpackhi_pd(v[0], v[1]);
  const __m512d a2 = _mm512_unpacklo_pd(v[2], v[3]);
  const __m512d a3 = _mm512_unpackhi_pd(v[2], v[3]);
  const __m512d a4 = _mm512_unpacklo_pd(v[4], v[5]);
  const __m512d a5 = _mm512_unpackhi_pd(v[4], v[5]);
  const __m512d a6 = _mm512_unpacklo_pd(v[6], v[7]);
  const __m512d a7 = _mm512_unpackhi_pd(v[6], v[7]);
  // Lanes 0, 1 of each 128-bit quarter of x, then of y: quarters 0 and 2, or 1 and 3.
  const __m512i even = _mm512_setr_epi64(0, 1, 8, 9, 4, 5, 12, 13);
  const __m512i odd = _mm512_setr_epi64(2, 3, 10, 11, 6, 7, 14, 15);
  const __m512d b0 = _mm512_permutex2var_pd(a0, even, a2);  // lanes 0 and 4 of inputs 0..3
  const __m512d b1 = _mm512_permutex2var_pd(a0, odd, a2);   // lanes 2 and 6
  const __m512d b2 = _mm512_permutex2var_pd(a1, even, a3);  // lanes 1 and 5
  const __m512d b3 = _mm512_permutex2var_pd(a1, odd, a3);   // lanes 3 and 7
  const __m512d b4 = _mm512_permutex2var_pd(a4, even, a6);  // the same of inputs 4..7
  const __m512d b5 = _mm512_permutex2var_pd(a4, odd, a6);
  const __m512d b6 = _mm512_permutex2var_pd(a5, even, a7);
  const __m512d b7 = _mm512_permutex2var_pd(a5, odd, a7);
  v[0] = _mm512_shuffle_f64x2(b0, b4, 0x44);
  v[4] = _mm512_shuffle_f64x2(b0, b4, 0xEE);
  v[2] = _mm512_shuffle_f64x2(b1, b5, 0x44);
  v[6] = _mm512_shuffle_f64x2(b1, b5, 0xEE);
  v[1] = _mm512_shuffle_f64x2(b2, b6, 0x44);
  v[5] = _mm512_shuffle_f64x2(b2, b6, 0xEE);
  v[3] = _mm512_shuffle_f64x2(b3, b7, 0x44);
  v[7] = _mm512_shuffle_f64x2(b3, b7, 0xEE);
}

// Converts 16 bytes, two values of eight rows, to doubles at to[0 .. 15].
inline void Store16AsDoubles8(__m128i bytes, double* to) {
  _mm512_storeu_pd(to, _mm512_cvtepi32_pd(_mm256_cvtepu8_epi32(bytes)));
  _mm512_storeu_pd(to + 8, _mm512_cvtepi32_pd(_mm256_cvtepu8_epi32(_mm_unpackhi_epi64(bytes, bytes))));
}

// Lays bytes begin .. end - 1 of eight source rows out as doubles in a ring of `ring` values,
// row index fastest: values[8 * (q % ring) + r] is byte q of row r. begin and ring are multiples
// of 16, so no block of 16 wraps around.
void InterleaveRows8(const uint8_t* const rows[8], int32_t begin, int32_t end, int32_t ring, double* values) {
  int32_t q = begin;
  for (; q + 16 <= end; q += 16) {
    __m128i v[8];
#pragma GCC unroll 8
    for (int r = 0; r < 8; ++r) {
      v[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[r] + q));
    }
    // Pairs of rows, bytes 0..7 and 8..15.
    const __m128i p01l = _mm_unpacklo_epi8(v[0], v[1]);
    const __m128i p01h = _mm_unpackhi_epi8(v[0], v[1]);
    const __m128i p23l = _mm_unpacklo_epi8(v[2], v[3]);
    const __m128i p23h = _mm_unpackhi_epi8(v[2], v[3]);
    const __m128i p45l = _mm_unpacklo_epi8(v[4], v[5]);
    const __m128i p45h = _mm_unpackhi_epi8(v[4], v[5]);
    const __m128i p67l = _mm_unpacklo_epi8(v[6], v[7]);
    const __m128i p67h = _mm_unpackhi_epi8(v[6], v[7]);
    // Quads of rows, bytes 0..3, 4..7, 8..11, 12..15.
    const __m128i a0 = _mm_unpacklo_epi16(p01l, p23l);
    const __m128i a1 = _mm_unpackhi_epi16(p01l, p23l);
    const __m128i a2 = _mm_unpacklo_epi16(p01h, p23h);
    const __m128i a3 = _mm_unpackhi_epi16(p01h, p23h);
    const __m128i b0 = _mm_unpacklo_epi16(p45l, p67l);
    const __m128i b1 = _mm_unpackhi_epi16(p45l, p67l);
    const __m128i b2 = _mm_unpacklo_epi16(p45h, p67h);
    const __m128i b3 = _mm_unpackhi_epi16(p45h, p67h);
    // All eight rows, two bytes at a time.
    double* to = values + 8 * static_cast<size_t>(q % ring);
    Store16AsDoubles8(_mm_unpacklo_epi32(a0, b0), to);
    Store16AsDoubles8(_mm_unpackhi_epi32(a0, b0), to + 16);
    Store16AsDoubles8(_mm_unpacklo_epi32(a1, b1), to + 32);
    Store16AsDoubles8(_mm_unpackhi_epi32(a1, b1), to + 48);
    Store16AsDoubles8(_mm_unpacklo_epi32(a2, b2), to + 64);
    Store16AsDoubles8(_mm_unpackhi_epi32(a2, b2), to + 80);
    Store16AsDoubles8(_mm_unpacklo_epi32(a3, b3), to + 96);
    Store16AsDoubles8(_mm_unpackhi_epi32(a3, b3), to + 112);
  }
  for (; q < end; ++q) {
    for (int r = 0; r < 8; ++r) values[8 * static_cast<size_t>(q % ring) + r] = rows[r][q];
  }
}

// In the AVX-512 horizontal lists, `pixel` is 24 * source index: the offset of the pixel's blue
// in eight interleaved rows, followed by its green and its red.
inline void FirstTerms8(__m512d s[3], const double* interleaved, const Contribution& c) {
  const double* p = interleaved + c.pixel;
  const __m512d w = _mm512_set1_pd(c.weight);
  s[0] = _mm512_mul_pd(_mm512_loadu_pd(p), w);
  s[1] = _mm512_mul_pd(_mm512_loadu_pd(p + 8), w);
  s[2] = _mm512_mul_pd(_mm512_loadu_pd(p + 16), w);
}

inline void AddTerms8(__m512d s[3], const double* interleaved, const Contribution& c) {
  const double* p = interleaved + c.pixel;
  const __m512d w = _mm512_set1_pd(c.weight);
  s[0] = _mm512_add_pd(s[0], _mm512_mul_pd(_mm512_loadu_pd(p), w));
  s[1] = _mm512_add_pd(s[1], _mm512_mul_pd(_mm512_loadu_pd(p + 8), w));
  s[2] = _mm512_add_pd(s[2], _mm512_mul_pd(_mm512_loadu_pd(p + 16), w));
}

// Columns i .. i + 7 of eight rows: 24 values a row, stored as three transposed blocks of eight.
inline void EightColumns(const double* interleaved, const Contribution* lists, size_t step, int32_t i,
                         double* const out[8]) {
  const Contribution* l = lists + static_cast<size_t>(i) * step;
  __m512d s[24];
#pragma GCC unroll 8
  for (int c = 0; c < 8; ++c) FirstTerms8(s + 3 * c, interleaved, l[static_cast<size_t>(c) * step]);
  for (size_t k = 1; k < step; ++k) {
#pragma GCC unroll 8
    for (int c = 0; c < 8; ++c) {
      AddTerms8(s + 3 * c, interleaved, l[static_cast<size_t>(c) * step + k]);
    }
  }
  const size_t offset = 3 * static_cast<size_t>(i);
#pragma GCC unroll 3
  for (int g = 0; g < 3; ++g) {
    __m512d* v = s + 8 * g;
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) v[j] = ClampRound8(v[j]);
    Transpose8(v);
#pragma GCC unroll 8
    for (int r = 0; r < 8; ++r) _mm512_storeu_pd(out[r] + offset + 8 * g, v[r]);
  }
}

}  // namespace

// Eight rows of the work picture from eight source rows, as HorizontalRowsAvx2 does four: one list
// entry serves 24 sums (blue, green and red of eight rows), eight columns are summed side by side
// and transposed into the rows. A picture at least eight columns wide ends with a group that
// overlaps the one before; the columns computed twice get the same values twice. The rows are
// converted to doubles only as far as the next group reaches (reach[i] values for columns up to
// i), into a ring of `ring` values (InterleavedRingAvx512) that stays in the first-level cache, so
// that conversion and sums overlap. `rows` and `rowsOut` may repeat rows. The lists are the
// column lists with each pixel index p replaced by 24 * (p % (ring / 3)); interleaved needs room
// for ring * 8 doubles.
void HorizontalRowsAvx512(const uint8_t* const rows[8], int32_t sourceWidth, const Contribution* lists, int32_t stride,
                          const int32_t* reach, int32_t ring, int32_t destWidth, double* interleaved,
                          double* const rowsOut[8]) {
  double* const out[8] = {rowsOut[0], rowsOut[1], rowsOut[2], rowsOut[3],
                          rowsOut[4], rowsOut[5], rowsOut[6], rowsOut[7]};
  const int32_t count = sourceWidth * 3;
  const size_t step = static_cast<size_t>(stride);
  if (destWidth >= 8) {
    int32_t converted = 0;
    for (int32_t i = 0;; i += 8) {
      i = std::min(i, destWidth - 8);
      const int32_t end = ConvertedEnd(converted, reach[i + 7], count);
      InterleaveRows8(rows, converted, end, ring, interleaved);
      converted = end;
      EightColumns(interleaved, lists, step, i, out);
      if (i + 8 >= destWidth) break;
    }
    return;
  }
  InterleaveRows8(rows, 0, count, ring, interleaved);
  for (int32_t i = 0; i < destWidth; ++i) {
    const Contribution* list = lists + static_cast<size_t>(i) * step;
    __m512d s[3];
    FirstTerms8(s, interleaved, list[0]);
    for (size_t k = 1; k < step; ++k) AddTerms8(s, interleaved, list[k]);
    alignas(64) double lanes[3][8];
    for (int channel = 0; channel < 3; ++channel) {
      _mm512_store_pd(lanes[channel], ClampRound8(s[channel]));
    }
    for (int r = 0; r < 8; ++r) {
      for (int channel = 0; channel < 3; ++channel) {
        out[r][3 * static_cast<size_t>(i) + channel] = lanes[channel][r];
      }
    }
  }
}

namespace {

// Eight sums as bytes: vcvtpd2dq rounds in the current rounding mode, by default to nearest with
// halves to even, then negatives become 0 and vpmovusdb saturates above 255. As in the AVX2
// kernel, clamping after rounding gives the bytes of clamping first. The sums are byte values
// times weights of a few units at most, far inside the 32-bit range.
inline __m128i SumsToBytes16(__m512d low, __m512d high) {
  const __m512i values =
      _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtpd_epi32(low)), _mm512_cvtpd_epi32(high), 1);
  return _mm512_cvtusepi32_epi8(_mm512_max_epi32(values, _mm512_setzero_si512()));
}

// Bytes q .. q + 8 * kVectors - 1 of a destination row, of which the first `store` are written.
template <int kVectors>
inline void VerticalBlock8(const double* const* rows, const double* weights, int32_t count, int32_t q, uint8_t* out,
                           int32_t store) {
  __m512d s[kVectors];
  {
    const double* r = rows[0] + q;
    const __m512d w = _mm512_set1_pd(weights[0]);
#pragma GCC unroll 8
    for (int v = 0; v < kVectors; ++v) s[v] = _mm512_mul_pd(_mm512_loadu_pd(r + 8 * v), w);
  }
  for (int32_t k = 1; k < count; ++k) {
    const double* r = rows[k] + q;
    const __m512d w = _mm512_set1_pd(weights[k]);
#pragma GCC unroll 8
    for (int v = 0; v < kVectors; ++v) {
      s[v] = _mm512_add_pd(s[v], _mm512_mul_pd(_mm512_loadu_pd(r + 8 * v), w));
    }
  }
  if constexpr (kVectors == 1) {
    const __m256i values = _mm256_max_epi32(_mm512_cvtpd_epi32(s[0]), _mm256_setzero_si256());
    _mm_mask_storeu_epi8(out + q, static_cast<__mmask16>((1u << store) - 1), _mm256_cvtusepi32_epi8(values));
  } else {
#pragma GCC unroll 4
    for (int v = 0; v < kVectors; v += 2) {
      const __m128i bytes = SumsToBytes16(s[v], s[v + 1]);
      const int32_t at = 8 * v;
      if (at + 16 <= store) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + q + at), bytes);
      } else if (at < store) {
        _mm_mask_storeu_epi8(out + q + at, static_cast<__mmask16>((1u << (store - at)) - 1), bytes);
      }
    }
  }
}

}  // namespace

// Makes destRows destination rows of `values` bytes: byte q of row d sums rows[d * stride + k][q]
// * weights[d * stride + k] for k = 0 .. counts[d] - 1 in order of k, into out[d]. The lanes are
// neighbouring bytes, all weighted alike, eight a vector and up to 64 side by side. The rows are
// made a strip of 64 bytes at a time, so that work rows which several destination rows share are
// read from the cache. Each work row must be readable up to `values` rounded up to a multiple of 8.
void VerticalRowsAvx512(const double* const* rows, const double* weights, const int32_t* counts, int32_t stride,
                        int32_t destRows, int32_t values, uint8_t* const* out) {
  const auto step = static_cast<size_t>(stride);
  for (int32_t d = 0; d < destRows; ++d) {
    if (counts[d] <= 0) std::memset(out[d], 0, static_cast<size_t>(values));
  }
  auto strip = [&](auto block, int32_t q, int32_t store) {
    for (int32_t d = 0; d < destRows; ++d) {
      if (counts[d] > 0) block(rows + d * step, weights + d * step, counts[d], q, out[d], store);
    }
  };
  int32_t q = 0;
  for (; q + 64 <= values; q += 64) strip(VerticalBlock8<8>, q, 64);
  if (q + 32 <= values) {
    strip(VerticalBlock8<4>, q, 32);
    q += 32;
  }
  if (q + 16 <= values) {
    strip(VerticalBlock8<2>, q, 16);
    q += 16;
  }
  for (; q < values; q += 8) strip(VerticalBlock8<1>, q, std::min(values - q, 8));
}

#pragma GCC diagnostic pop
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

// The ring HorizontalRowsAvx512 needs, in values: a multiple of 48 (whole pixels and whole blocks
// of 16) such that, whenever a group of columns is summed, every value its lists use is still in
// the ring. Repeats the kernel's order of groups and conversions; `lists` are the plain column
// lists, whose padding entries (weight 0) only need some converted value, which any slot holds.
int32_t InterleavedRingAvx512(const Contribution* lists, int32_t stride, const int32_t* reach, int32_t destWidth,
                              int32_t sourceWidth) {
  constexpr int32_t kUnit = 48;
  const int32_t count = sourceWidth * 3;
  const int32_t whole = (count + kUnit - 1) / kUnit * kUnit;
  if (destWidth < 8) return whole;
  const size_t step = static_cast<size_t>(stride);
  int32_t span = 0;
  int32_t converted = 0;
  for (int32_t i = 0;; i += 8) {
    i = std::min(i, destWidth - 8);
    converted = ConvertedEnd(converted, reach[i + 7], count);
    int32_t lowest = converted;
    const Contribution* group = lists + static_cast<size_t>(i) * step;
    for (size_t e = 0; e < 8 * step; ++e) {
      if (group[e].weight != 0.0) lowest = std::min(lowest, 3 * group[e].pixel);
    }
    span = std::max(span, converted - lowest);
    if (i + 8 >= destWidth) break;
  }
  return std::min(whole, std::max(kUnit, (span + kUnit - 1) / kUnit * kUnit));
}

}  // namespace vantorel::resample_kernels
