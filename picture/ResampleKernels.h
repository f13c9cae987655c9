// The resampler's vector kernels, as GraphicTools.cpp calls them through the kernel table
// (picture/Kernels.h): the AVX2 ones in Kernels_avx2.cpp, the AVX-512 ones in Kernels_avx512.cpp,
// the palette lookup of the AVX-512 ones in Kernels_avx512vbmi.cpp. The float kernels (sixteen
// rows, HorizontalRows16 .. SureLimit) come in both sets: Kernels_avx2.cpp has them eight lanes a
// vector, and the resampler takes them wherever they are, before the AVX2 double kernels. Each
// kernel computes what the scalar kernels in GraphicTools.cpp compute, byte for byte; the
// definitions say what room they need.
#pragma once

#include <cstdint>

#include "picture/GraphicTools.h"

namespace vantorel::resample_kernels {

// Folds a source position into 0 .. size - 1: -j below the left edge (pixel 0 is not repeated),
// 2 * size - 1 - j beyond the right edge (the last pixel is repeated). A position more than one
// size beyond an edge is folded again, which mirrors it back and forth until it lands inside;
// this ends because every second fold moves it 2 * size - 1 >= 1 closer.
inline int32_t FoldIndex(int64_t j, int64_t size) {
  while (j < 0 || j >= size) j = j < 0 ? -j : 2 * size - 1 - j;
  return static_cast<int32_t>(j);
}

// The sum as a byte value: above 255 is 255, below 0 is 0, anything else is rounded to the
// nearest integer with halves to even. Adding 2^52 leaves no bits for a fraction, so under the
// default rounding mode the addition rounds exactly as nearbyint does, and the subtraction is
// exact; unlike nearbyint it needs no library call on a baseline x86-64.
inline double ClampRound(double sum) {
  if (sum > 255.0) return 255.0;
  if (sum < 0.0) return 0.0;
  return (sum + 0x1p52) - 0x1p52;
}

// AVX2: four rows of doubles a vector.
using HorizontalRows4 = void (*)(const uint8_t* const rows[4], int32_t sourceWidth, const Contribution* lists,
                                 int32_t stride, int32_t destWidth, double* interleaved, double* const out[4]);
using VerticalRow = void (*)(const double* const* rows, const double* weights, int32_t count, int32_t values,
                             uint8_t* out);

// A column list entry of the AVX-512 kernels: the pixel's offset in their interleaved rows, in
// floats, and the weight rounded to float.
struct FloatTap {
  int32_t offset;
  float weight;
};

// Lays pixels begin .. end - 1 of sixteen rows of palette indices out as the floats of their
// colours (planes: the palette as three planes of 256 bytes), in a ring of `ring` pixels.
using InterleaveIndices16 = void (*)(const uint8_t* const rows[16], const uint8_t* planes, int32_t begin, int32_t end,
                                     int32_t ring, float* values);

// The float kernels: sixteen rows of floats, one vector of them (AVX-512) or two (AVX2). rows are
// palette indices when planes is not null; `interleaveIndices` then converts them.
using HorizontalRows16 = void (*)(const uint8_t* const rows[16], const uint8_t* planes,
                                  InterleaveIndices16 interleaveIndices, int32_t sourceWidth,
                                  const FloatTap* floatLists, const Contribution* plainLists, const float* limits,
                                  int32_t stride, const int32_t* reach, int32_t ring, int32_t destWidth,
                                  float* interleaved, float* const out[16]);
// byPixel: for rows of palette indices, which are converted in blocks of 16 pixels.
using InterleavedRing = int32_t (*)(const Contribution* lists, int32_t stride, const int32_t* reach, int32_t destWidth,
                                    int32_t sourceWidth, bool byPixel);
using VerticalRows16 = void (*)(const float* const* rows, const float* weights, const double* plainWeights,
                                const int32_t* counts, const float* limits, int32_t stride, int32_t destRows,
                                int32_t values, uint8_t* const* out);
// The largest distance from 0.5 at which the float kernels take a float sum of these terms as
// sure: 0.5 less twice the bound on its distance from the double sum.
using SureLimit = float (*)(const Contribution* list, int32_t count);

// The integer kernels of an exact shrink to half the size (picture/HalfShrink.cpp), where every
// list is the same few integer weights over a common denominator on the source pixels
// 2i - 3 .. 2i + 3 (folded at the edges). Values are 16-bit integers, one plane a channel.
struct HalfTaps {
  int16_t weights[8];   // a_0 .. a_6 of pixels 2i - 3 .. 2i + 3, then 0
  float scale;          // 1 / denominator, rounded to float
  int32_t denominator;  // at most 1024
  int16_t tie;          // half the denominator if it is even, else -1: what sum - denominator * n is at a tie
  // When multiplier is not 0, the kernels round in 16 bits instead (picture/HalfShrink.cpp):
  // t = max(sum >> 1, 0) + halfOffset, n = ((t >> shift) * multiplier) >> 16, a tie where
  // t == n * halfDenominator and the sum is even.
  uint16_t halfOffset;
  uint16_t halfDenominator;
  int16_t shift;
  uint16_t multiplier;
};

// The pixels of a row of blue, green, red bytes as three planes of 16-bit values, width >= 1.
using HalfPlanes = void (*)(const uint8_t* pixels, int32_t width, uint16_t* const planes[3]);
// The same from palette indices and the palette as three planes of 256 bytes, blue, green, red.
using HalfIndexPlanes = void (*)(const uint8_t* indices, const uint8_t* palette, int32_t width,
                                 uint16_t* const planes[3]);
// Value x of `out` for x < destWidth: sum of taps.weights[j] * padded[2x + j], divided by the
// denominator, rounded to the nearest integer and clamped to 0..255. Writes the indices x whose
// quotient may be a tie (which the caller recomputes) to ties and returns how many. May write
// out up to destWidth rounded up to 32 and read padded up to twice that plus 40.
using HalfHorizontal = int32_t (*)(const uint16_t* padded, int32_t destWidth, const HalfTaps& taps, uint16_t* out,
                                   int32_t* ties);
// Byte q of `out` for q < values: sum of taps.weights[k] * rows[k][q], divided, rounded and
// clamped alike; the ties go to `ties`, their count is returned. May read the rows and write out
// up to values rounded up to 64.
using HalfVertical = int32_t (*)(const uint16_t* const rows[7], int32_t values, const HalfTaps& taps, uint8_t* out,
                                 int32_t* ties);

// The InterleavedRing and SureLimit of both float kernel sets (FloatKernelPlans.cpp).
int32_t FloatInterleavedRing(const Contribution* lists, int32_t stride, const int32_t* reach, int32_t destWidth,
                             int32_t sourceWidth, bool byPixel);
float FloatSureLimit(const Contribution* list, int32_t count);

}  // namespace vantorel::resample_kernels
