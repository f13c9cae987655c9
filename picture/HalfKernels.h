// The integer kernels of the exact shrink to half the size (picture/HalfShrink.cpp), as the
// instruction-set files define them; each set's table (picture/Kernels.h) names its own. A file
// compiled for one set defines only that set's kernels.
#pragma once

#include <cstdint>

#include "picture/ResampleKernels.h"

namespace vantorel::half_kernels {

using resample_kernels::HalfTaps;

// picture/HalfKernels_avx2.cpp
void PlanesAvx2(const uint8_t* pixels, int32_t width, uint16_t* const planes[3]);
int32_t HorizontalAvx2(const uint16_t* padded, int32_t destWidth, const HalfTaps& taps, uint16_t* out, int32_t* ties);
int32_t VerticalAvx2(const uint16_t* const rows[7], int32_t values, const HalfTaps& taps, uint8_t* out, int32_t* ties);

// picture/HalfKernels_avx512.cpp
int32_t HorizontalAvx512(const uint16_t* padded, int32_t destWidth, const HalfTaps& taps, uint16_t* out, int32_t* ties);
int32_t VerticalAvx512(const uint16_t* const rows[7], int32_t values, const HalfTaps& taps, uint8_t* out,
                       int32_t* ties);

// picture/HalfKernels_avx512vbmi.cpp
void PlanesVbmi(const uint8_t* pixels, int32_t width, uint16_t* const planes[3]);
void IndexPlanesVbmi(const uint8_t* indices, const uint8_t* palette, int32_t width, uint16_t* const planes[3]);

}  // namespace vantorel::half_kernels
