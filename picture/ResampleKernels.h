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

void HorizontalRowsAvx512(const uint8_t* const rows[8], int32_t sourceWidth, const Contribution* lists, int32_t stride,
                          const int32_t* reach, int32_t ring, int32_t destWidth, double* interleaved,
                          double* const out[8]);
int32_t InterleavedRingAvx512(const Contribution* lists, int32_t stride, const int32_t* reach, int32_t destWidth,
                              int32_t sourceWidth);
void VerticalRowsAvx512(const double* const* rows, const double* weights, const int32_t* counts, int32_t stride,
                        int32_t destRows, int32_t values, uint8_t* const* out);

}  // namespace vantorel::resample_kernels
