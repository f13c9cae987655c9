// What the float kernels of both vector sets (AVX2 and AVX-512) plan the same way, before they run:
// the limit below which a float sum is sure, and the ring of converted values the horizontal
// kernel needs. Plain code, compiled without any processor-specific option.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "picture/ResampleKernels.h"

namespace vantorel::resample_kernels {
namespace {

// Where the horizontal kernel's conversion stands after making sure that the first `needed` of
// `count` values are converted: whole blocks of 16 while they fit, then the rest.
int32_t ConvertedEnd(int32_t converted, int32_t needed, int32_t count) {
  if (converted >= needed) return converted;
  const int32_t end = std::min(converted + (needed - converted + 15) / 16 * 16, count / 16 * 16);
  return end < needed ? count : end;
}

}  // namespace

float FloatSureLimit(const Contribution* list, int32_t count) {
  double weights = 0.0;
  for (int32_t k = 0; k < count; ++k) weights += std::fabs(list[k].weight);
  const double bound = 2.0 * 255.0 * weights * (count + 2) * 0x1p-24;
  // Less a margin for rounding the limit itself to float; no sum is sure below 0.
  const double limit = 0.5 - bound - 0x1p-20;
  return limit > 0.0 ? static_cast<float>(limit) : 0.0f;
}

// The ring the sixteen-row horizontal kernels (AVX2 and AVX-512) need, in values: a multiple of 48 (whole pixels and
// whole blocks of 16) such that, whenever a group of columns is summed, every value its lists use is still in the ring.
// Repeats the kernel's order of groups and conversions; `lists` are the plain column lists, whose padding entries
// (weight 0) only need some converted value, which any slot holds.
int32_t FloatInterleavedRing(const Contribution* lists, int32_t stride, const int32_t* reach, int32_t destWidth,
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
