// The resampler's x86-64 kernels: AVX2, then AVX-512. This file alone is compiled for AVX2; the
// AVX-512 kernels at the end are compiled for AVX-512 F, BW, DQ and VL by a target pragma.
// GraphicTools.cpp calls each set only when the processor has its instructions.
//
// In the AVX2 kernels each lane of a vector is one output value with its own sum, and every lane
// adds its products in list order, exactly like the scalar kernels: there is no fused multiply-add
// and no regrouping of terms. (The AVX-512 kernels sum in floats and check; see there.) Two
// differences from the scalar sums do not reach the bytes: a sum starts from its first
// product instead of 0.0 + that product (which can only differ in the sign of a zero, and the clamp
// below turns -0.0 into +0.0), and horizontal lists are run to the common stride, adding terms
// 0 * value = +0.0, which change a sum only from -0.0 to +0.0.
#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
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

// ---- AVX-512: sixteen rows of floats a vector, each sum checked.
//
// These kernels sum in single precision with fused multiply-adds, sixteen lanes a vector, and
// still give the bytes of the double sums above. Every sum s comes with a bound E on how far it
// can lie from the double sum x of the same terms: s rounds each of its n terms and weights once
// (relative error 2^-24 each), so |s - x| <= (n + 1) * 2^-24 * 255 * sum |w| plus the double
// sum's own, far smaller, error; the limits take twice that. Where s lies closer than 0.5 - E to
// its nearest integer r, x lies closer than 0.5 to r too, so x rounds to r whatever side of r it
// is on, and clamping commutes with that rounding. Every other sum (within E of a half, ties
// among them) is computed again the plain way, in doubles and in list order. Such sums are rare:
// about one in a hundred where the sums fall on a rational lattice, as those of hard edges or of
// 6-bit palette colours halved do, and far fewer elsewhere.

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
inline __mmask16 UnsureFraction(__m512 fraction, __m512 limit) {
  return _mm512_cmp_ps_mask(_mm512_abs_ps(fraction), limit, _CMP_GE_OQ);
}

inline __m512 Clamp255(__m512 v) {
  return _mm512_min_ps(_mm512_max_ps(v, _mm512_setzero_ps()), _mm512_set1_ps(255.0f));
}

// Lays bytes begin .. end - 1 of sixteen source rows out as floats in a ring of `ring` values,
// row index fastest: values[16 * (q % ring) + r] is byte q of row r. begin and ring are
// multiples of 16, so no block of 16 wraps around.
void InterleaveRows16(const uint8_t* const rows[16], int32_t begin, int32_t end, int32_t ring, float* values) {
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
      const __m128i even = _mm_unpacklo_epi64(d[0][n], d[1][n]);  // byte 2n of all sixteen rows
      const __m128i odd = _mm_unpackhi_epi64(d[0][n], d[1][n]);
      _mm512_storeu_ps(to + 32 * n, _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(even)));
      _mm512_storeu_ps(to + 32 * n + 16, _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(odd)));
    }
  }
  for (; q < end; ++q) {
    for (int r = 0; r < 16; ++r) values[16 * static_cast<size_t>(q % ring) + r] = rows[r][q];
  }
}

// The byte permutes of InterleaveIndices16. Step one gathers eight rows of sixteen bytes (from
// two vectors of four rows) into pixel order, eight rows a pixel: table step1[h] makes pixels
// 8h .. 8h + 7. Step two joins rows 0..7 and rows 8..15 of four pixels, sixteen rows a pixel:
// table step2[j] makes pixels 4j .. 4j + 3 of the eight in its sources.
struct IndexTables {
  uint8_t step1[2][64];
  uint8_t step2[2][64];
};
constexpr IndexTables kIndexTables = [] {
  IndexTables t{};
  for (int h = 0; h < 2; ++h) {
    for (int p = 0; p < 8; ++p) {
      for (int r = 0; r < 8; ++r) {
        // Row r, pixel 8h + p: bit 6 picks the second source for rows 4..7.
        t.step1[h][8 * p + r] = static_cast<uint8_t>((r < 4 ? 0 : 64) + 16 * (r % 4) + 8 * h + p);
      }
    }
  }
  for (int j = 0; j < 2; ++j) {
    for (int m = 0; m < 4; ++m) {
      for (int r = 0; r < 16; ++r) {
        t.step2[j][16 * m + r] = static_cast<uint8_t>((r < 8 ? 0 : 64) + 8 * (4 * j + m) + r % 8);
      }
    }
  }
  return t;
}();

#define VANTOREL_VBMI_TARGET __attribute__((target("avx512f,avx512bw,avx512dq,avx512vl,avx512vbmi")))

// Sixteen bytes of four rows of `rows`, from byte `at` on, as one vector: row k + j in quarter j.
VANTOREL_VBMI_TARGET inline __m512i FourRows(const uint8_t* const* rows, int32_t at) {
  const auto load = [&](int j) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[j] + at)); };
  __m512i v = _mm512_castsi128_si512(load(0));
  v = _mm512_inserti32x4(v, load(1), 1);
  v = _mm512_inserti32x4(v, load(2), 2);
  return _mm512_inserti32x4(v, load(3), 3);
}

// Lays pixels begin .. end - 1 of sixteen rows of palette indices out as the floats of their
// colours, as InterleaveRows16 lays out the same rows in colours: values[16 * (3 * (p % ring) + c)
// + r] is channel c of pixel p of row r, looked up in `planes`. begin and ring are multiples of 16
// pixels. The indices are put in pixel order first, by eight two-source byte permutes, then each
// is looked up by byte permutes: two 128-byte tables and a blend by its top bit, a channel.
VANTOREL_VBMI_TARGET void InterleaveIndices16(const uint8_t* const rows[16], const uint8_t* planes, int32_t begin,
                                              int32_t end, int32_t ring, float* values) {
  __m512i table[3][4];
  for (int c = 0; c < 3; ++c) {
    for (int k = 0; k < 4; ++k) table[c][k] = _mm512_loadu_si512(planes + 256 * c + 64 * k);
  }
  const __m512i step1Low = _mm512_loadu_si512(kIndexTables.step1[0]);
  const __m512i step1High = _mm512_loadu_si512(kIndexTables.step1[1]);
  const __m512i step2Low = _mm512_loadu_si512(kIndexTables.step2[0]);
  const __m512i step2High = _mm512_loadu_si512(kIndexTables.step2[1]);
  int32_t p = begin;
  for (; p + 16 <= end; p += 16) {
    __m512i index[4];
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) index[k] = FourRows(rows + 4 * k, p);
    // The indices in pixel order first, so that each channel is looked up from them directly.
    const __m512i topLow = _mm512_permutex2var_epi8(index[0], step1Low, index[1]);
    const __m512i topHigh = _mm512_permutex2var_epi8(index[0], step1High, index[1]);
    const __m512i bottomLow = _mm512_permutex2var_epi8(index[2], step1Low, index[3]);
    const __m512i bottomHigh = _mm512_permutex2var_epi8(index[2], step1High, index[3]);
    const __m512i byPixel[4] = {_mm512_permutex2var_epi8(topLow, step2Low, bottomLow),
                                _mm512_permutex2var_epi8(topLow, step2High, bottomLow),
                                _mm512_permutex2var_epi8(topHigh, step2Low, bottomHigh),
                                _mm512_permutex2var_epi8(topHigh, step2High, bottomHigh)};
    __mmask64 upper[4];
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) upper[k] = _mm512_movepi8_mask(byPixel[k]);
    alignas(64) uint8_t bytes[3][256];  // channel c: byte 16 * pixel + row
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c) {
#pragma GCC unroll 4
      for (int k = 0; k < 4; ++k) {
        const __m512i low = _mm512_permutex2var_epi8(table[c][0], byPixel[k], table[c][1]);
        const __m512i high = _mm512_permutex2var_epi8(table[c][2], byPixel[k], table[c][3]);
        _mm512_store_si512(bytes[c] + 64 * k, _mm512_mask_blend_epi8(upper[k], low, high));
      }
    }
    float* to = values + 48 * static_cast<size_t>(p % ring);
#pragma GCC unroll 4
    for (int m = 0; m < 16; ++m) {
#pragma GCC unroll 3
      for (int c = 0; c < 3; ++c) {
        const __m128i sixteen = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes[c] + 16 * m));
        _mm512_storeu_ps(to + 48 * m + 16 * c, _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(sixteen)));
      }
    }
  }
  for (; p < end; ++p) {
    for (int c = 0; c < 3; ++c) {
      for (int r = 0; r < 16; ++r)
        values[16 * (3 * static_cast<size_t>(p % ring) + c) + r] = planes[256 * c + rows[r][p]];
    }
  }
}
#undef VANTOREL_VBMI_TARGET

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

// Eight sums again the plain way, in doubles and in list order, rounded and clamped as the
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
  const uint64_t unsure = uint64_t{UnsureFraction(fb, bound)} | uint64_t{UnsureFraction(fg, bound)} << 16 |
                          uint64_t{UnsureFraction(fr, bound)} << 32;
  blue = Clamp255(_mm512_sub_ps(blue, fb));
  green = Clamp255(_mm512_sub_ps(green, fg));
  red = Clamp255(_mm512_sub_ps(red, fr));
  return unsure;
}

// Makes again the plain way, from the interleaved values, the sums of columns i .. i + 7 that
// `unsure` names (unsure[c], as RoundColumn gives it, for column i + c), eight rows of a channel
// at a time, and writes them over what the rows hold. Kept out of line and called once the
// columns' values are stored: the common path keeps its sums in registers. All unsure sets of
// eight are made in one loop: which columns and channels are unsure follows no pattern, and a
// branch for each would mostly be mispredicted.
[[gnu::noinline]] void SumGroupPlainly(const uint64_t unsure[8], const float* interleaved, const FloatTap* lists,
                                       const Contribution* plainLists, size_t step, int32_t i, float* const out[16]) {
  // Bit 8 * h + c: some row of channel-half h (2 * channel + half) of column c is unsure. A byte
  // is not zero when its top bit, or that of its low seven bits plus 0x7F, is set.
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  uint64_t items = 0;
  for (int c = 0; c < 8; ++c) {
    const uint64_t u = unsure[c];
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

// SumGroupPlainly for column i alone.
[[gnu::noinline]] void SumColumnPlainly(uint64_t unsure, const float* interleaved, const FloatTap* list,
                                        const Contribution* plainList, size_t step, int32_t i, float* const out[16]) {
  const uint64_t one[8] = {unsure};
  SumGroupPlainly(one, interleaved, list, plainList, step, i, out);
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
  uint64_t unsure[8];
  uint64_t any = 0;
#pragma GCC unroll 8
  for (int c = 0; c < 8; ++c) {
    unsure[c] = RoundColumn(s[3 * c], s[3 * c + 1], s[3 * c + 2], limits[i + c]);
    any |= unsure[c];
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
  if (any != 0) SumGroupPlainly(unsure, interleaved, l, plainLists + static_cast<size_t>(i) * step, step, i, out);
}

}  // namespace

// Sixteen rows of the work picture from sixteen source rows, as floats. One list entry serves 48
// sums (blue, green and red of sixteen rows), eight columns are summed side by side, then checked
// and transposed into the rows. A picture at least eight columns wide ends with a group that
// overlaps the one before; the columns computed twice get the same values twice. The rows are
// converted to floats only as far as the next group reaches (reach[i] values for columns up to
// i), into a ring of `ring` values (InterleavedRingAvx512) that stays in the first-level cache.
// `rows` and `rowsOut` may repeat rows. floatLists are the column lists with each pixel index p
// replaced by 48 * (p % (ring / 3)) and each weight rounded to float; plainLists are the lists as
// built; limits[i] is 0.5 less column i's bound. interleaved needs room for ring * 16 floats.
void HorizontalRowsAvx512(const uint8_t* const rows[16], const uint8_t* planes, int32_t sourceWidth,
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
        InterleaveIndices16(rows, planes, converted, end, ring / 3, interleaved);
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
    InterleaveIndices16(rows, planes, 0, sourceWidth, ring / 3, interleaved);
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
    const uint64_t unsure = RoundColumn(s[0], s[1], s[2], limits[i]);
    alignas(64) float lanes[3][16];
    for (int channel = 0; channel < 3; ++channel) _mm512_store_ps(lanes[channel], s[channel]);
    for (int r = 0; r < 16; ++r) {
      for (int channel = 0; channel < 3; ++channel) {
        out[r][3 * static_cast<size_t>(i) + channel] = lanes[channel][r];
      }
    }
    if (unsure != 0)
      SumColumnPlainly(unsure, interleaved, list, plainLists + static_cast<size_t>(i) * step, step, i, out);
  }
}

namespace {

// Bytes q .. q + 15 of a destination row again the plain way. Kept out of line, as it is rare.
[[gnu::noinline]] __m128i BytesPlainly(__m512 rounded, __mmask16 unsure, const float* const* rows,
                                       const double* plainWeights, int32_t count, int32_t q) {
  __m512 plain = rounded;
  const auto half = [&](int h) {
    return SumPlainly(
        count, [&](int32_t k) { return rows[k] + q + 8 * h; }, [&](int32_t k) { return plainWeights[k]; });
  };
  if ((unsure & 0x00FF) != 0) plain = _mm512_insertf32x8(plain, half(0), 0);
  if ((unsure & 0xFF00) != 0) plain = _mm512_insertf32x8(plain, half(1), 1);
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
    const __mmask16 unsure = UnsureFraction(Fraction(s[v]), bound);
    // vcvtps2dq rounds in the current rounding mode, by default to nearest with halves to even,
    // then the integers are clamped to 0..255.
    __m128i bytes = _mm512_cvtusepi32_epi8(_mm512_max_epi32(_mm512_cvtps_epi32(s[v]), _mm512_setzero_si512()));
    if (unsure != 0) [[unlikely]]
      bytes = BytesPlainly(RoundToInteger(s[v]), unsure, rows, plainWeights, count, q + at);
    if (at + 16 <= store) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + q + at), bytes);
    } else {
      _mm_mask_storeu_epi8(out + q + at, static_cast<__mmask16>((1u << (store - at)) - 1), bytes);
    }
  }
}

}  // namespace

// Makes destRows destination rows of `values` bytes from work rows of floats: byte q of row d is
// the sum of rows[d * stride + k][q] * weights[d * stride + k] for k = 0 .. counts[d] - 1, in
// order of k, checked against limits[d] and made again from plainWeights (the weights as
// doubles) where it is unsure. Sixteen lanes a vector and up to 64 side by side; the rows are
// made a strip of 64 bytes at a time, so that work rows which several destination rows share are
// read from the cache. Each work row must be readable up to `values` rounded up to a multiple of
// 16.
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

#pragma GCC diagnostic pop
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

float SureLimit(const Contribution* list, int32_t count) {
  double weights = 0.0;
  for (int32_t k = 0; k < count; ++k) weights += std::fabs(list[k].weight);
  const double bound = 2.0 * 255.0 * weights * (count + 2) * 0x1p-24;
  // Less a margin for rounding the limit itself to float; no sum is sure below 0.
  const double limit = 0.5 - bound - 0x1p-20;
  return limit > 0.0 ? static_cast<float>(limit) : 0.0f;
}

// The ring HorizontalRowsAvx512 needs, in values: a multiple of 48 (whole pixels and whole blocks
// of 16) such that, whenever a group of columns is summed, every value its lists use is still in
// the ring. Repeats the kernel's order of groups and conversions; `lists` are the plain column
// lists, whose padding entries (weight 0) only need some converted value, which any slot holds.
int32_t InterleavedRingAvx512(const Contribution* lists, int32_t stride, const int32_t* reach, int32_t destWidth,
                              int32_t sourceWidth, bool byPixel) {
  constexpr int32_t kUnit = 48;
  const int32_t count = sourceWidth * 3;
  const int32_t whole = (count + kUnit - 1) / kUnit * kUnit;
  if (destWidth < 8) return whole;
  const size_t step = static_cast<size_t>(stride);
  int32_t span = 0;
  int32_t converted = 0;
  for (int32_t i = 0;; i += 8) {
    i = std::min(i, destWidth - 8);
    // Indices are converted in blocks of 16 pixels, colours in blocks of 16 values.
    converted = byPixel ? 3 * ConvertedEnd(converted / 3, reach[i + 7] / 3, sourceWidth)
                        : ConvertedEnd(converted, reach[i + 7], count);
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
