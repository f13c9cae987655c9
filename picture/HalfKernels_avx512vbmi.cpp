// The planes of the exact shrink to half the size (picture/HalfShrink.cpp) with AVX-512 VBMI's
// byte permutes: from rows of blue, green, red bytes, and from rows of palette indices. This file
// alone is compiled for AVX-512 VBMI (CMakeLists.txt); the kernel table calls these only on
// processors that have it.
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "picture/HalfKernels.h"

namespace vantorel::half_kernels {

namespace {

// Byte 2e of permute c is byte 3e + c of 32 pixels: channel c of pixel e, as the low byte of a
// 16-bit value whose high byte the permute's mask clears.
struct PixelPermutes {
  alignas(64) std::array<std::array<uint8_t, 64>, 3> channel{};
};
constexpr PixelPermutes kPixelPermutes = [] {
  PixelPermutes p;
  for (int c = 0; c < 3; ++c) {
    for (int e = 0; e < 32; ++e) p.channel[c][2 * e] = static_cast<uint8_t>(3 * e + c);
  }
  return p;
}();

constexpr __mmask64 kLowBytes = 0x5555555555555555ULL;

inline __mmask64 FirstBytes(int32_t n) {
  return n >= 64 ? ~__mmask64{0} : n <= 0 ? __mmask64{0} : (__mmask64{1} << n) - 1;
}

inline __mmask32 FirstValues(int32_t n) {
  return n >= 32 ? ~__mmask32{0} : n <= 0 ? __mmask32{0} : (__mmask32{1} << n) - 1;
}

}  // namespace

// Thirty-two pixels a step, the last one through masks.
void PlanesVbmi(const uint8_t* pixels, int32_t width, uint16_t* const planes[3]) {
  __m512i permutes[3];
  for (int c = 0; c < 3; ++c) permutes[c] = _mm512_load_si512(kPixelPermutes.channel[c].data());
  for (int32_t x = 0; x < width; x += 32) {
    const int32_t n = width - x;
    const uint8_t* p = pixels + 3 * static_cast<size_t>(x);
    const __m512i low = _mm512_maskz_loadu_epi8(FirstBytes(3 * n), p);
    const __m512i high = _mm512_maskz_loadu_epi8(FirstBytes(std::min(3 * n - 64, 32)), p + 64);
    const __mmask32 store = FirstValues(n);
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c) {
      _mm512_mask_storeu_epi16(planes[c] + x, store, _mm512_maskz_permutex2var_epi8(kLowBytes, low, permutes[c], high));
    }
  }
}

// Sixty-four pixels a step: each index looked up in a channel's plane by two 128-byte permutes
// and a blend by its top bit.
void IndexPlanesVbmi(const uint8_t* indices, const uint8_t* palette, int32_t width, uint16_t* const planes[3]) {
  __m512i table[3][4];
  for (int c = 0; c < 3; ++c) {
    for (int k = 0; k < 4; ++k) table[c][k] = _mm512_loadu_si512(palette + 256 * c + 64 * k);
  }
  for (int32_t x = 0; x < width; x += 64) {
    const int32_t n = width - x;
    const __m512i index = _mm512_maskz_loadu_epi8(FirstBytes(n), indices + x);
    const __mmask64 upper = _mm512_movepi8_mask(index);
    const __mmask32 first = FirstValues(n), second = FirstValues(n - 32);
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c) {
      const __m512i low = _mm512_permutex2var_epi8(table[c][0], index, table[c][1]);
      const __m512i high = _mm512_permutex2var_epi8(table[c][2], index, table[c][3]);
      const __m512i bytes = _mm512_mask_blend_epi8(upper, low, high);
      _mm512_mask_storeu_epi16(planes[c] + x, first, _mm512_cvtepu8_epi16(_mm512_castsi512_si256(bytes)));
      _mm512_mask_storeu_epi16(planes[c] + x + 32, second, _mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(bytes, 1)));
    }
  }
}

}  // namespace vantorel::half_kernels
