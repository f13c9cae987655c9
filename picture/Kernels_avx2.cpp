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

#include <cstdint>
#include <cstring>

#include "picture/Kernels.h"

namespace vantorel {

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

}  // namespace

const KernelSetTable kernel_sets::kAvx2 = {
    .needs = {.avx2 = true},
    .kernels = {.horizontalRows4 = HorizontalRowsAvx2, .verticalRow = VerticalRowAvx2},
};

}  // namespace vantorel
