// The resampler's vector kernels for x86-64 (ResampleKernels_x86.cpp), for GraphicTools.cpp only.
// That file is compiled for AVX2, and its AVX-512 kernels for AVX-512 F, BW, DQ and VL; the
// caller runs each set only on a processor that has its instructions. Each kernel computes what the
// scalar kernels in GraphicTools.cpp compute, byte for byte; the definitions say what room they
// need.
#pragma once

#include <cstdint>

#include "picture/GraphicTools.h"

namespace vantorel::resample_kernels {

void HorizontalRowsAvx2(const uint8_t* const rows[4], int32_t sourceWidth, const Contribution* lists, int32_t stride,
                        int32_t destWidth, double* interleaved, double* const out[4]);
void VerticalRowAvx2(const double* const* rows, const double* weights, int32_t count, int32_t values, uint8_t* out);

// A column list entry of the AVX-512 kernels: the pixel's offset in their interleaved rows, in
// floats, and the weight rounded to float.
struct FloatTap {
  int32_t offset;
  float weight;
};

// rows are palette indices when planes (the palette as three planes of 256 bytes) is not null;
// that takes AVX-512 VBMI as well.
void HorizontalRowsAvx512(const uint8_t* const rows[16], const uint8_t* planes, int32_t sourceWidth,
                          const FloatTap* floatLists, const Contribution* plainLists, const float* limits,
                          int32_t stride, const int32_t* reach, int32_t ring, int32_t destWidth, float* interleaved,
                          float* const out[16]);
// byPixel: for rows of palette indices, which are converted in blocks of 16 pixels.
int32_t InterleavedRingAvx512(const Contribution* lists, int32_t stride, const int32_t* reach, int32_t destWidth,
                              int32_t sourceWidth, bool byPixel);
void VerticalRowsAvx512(const float* const* rows, const float* weights, const double* plainWeights,
                        const int32_t* counts, const float* limits, int32_t stride, int32_t destRows, int32_t values,
                        uint8_t* const* out);
// The largest distance from 0.5 at which the AVX-512 kernels take a float sum of these terms as
// sure: 0.5 less twice the bound on its distance from the double sum.
float SureLimit(const Contribution* list, int32_t count);

}  // namespace vantorel::resample_kernels
