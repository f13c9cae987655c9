// An exact integer path for resampling to half the size on both axes, with lists that hold the
// same few weights on the same source pixels around 2i (folded at the edges), as the filtered
// lists of a 2:1 shrink do. It gives the bytes of the resampler's plain kernels
// (picture/GraphicTools.cpp) with the integer kernels of the kernel table (picture/Kernels.h).
#pragma once

#include <cstdint>
#include <vector>

#include "picture/GraphicTools.h"
#include "picture/Kernels.h"

namespace vantorel {

// What the lists of a picture shrunk to half allow, found once for a pair of list sets.
struct HalfShrinkPlan {
  // The weights every list of an axis holds, as built, on taps first .. first + count - 1 of
  // source pixels 2i - 3 .. 2i + 3.
  struct Weights {
    double weight[7];
    int32_t first;
    int32_t count;
  };
  bool usable = false;
  resample_kernels::HalfTaps columns{};
  resample_kernels::HalfTaps rows{};
  Weights columnWeights{};
  Weights rowWeights{};
  int32_t ringDepth = 0;  // work rows kept
};

// A plan for these lists of a sourceWidth x sourceHeight picture: usable only when both sets of
// lists are integer weights over one denominator on source pixels 2i - 3 .. 2i + 3.
HalfShrinkPlan PlanHalfShrink(const ContributionLists& columns, const ContributionLists& rows, int32_t sourceWidth,
                              int32_t sourceHeight);

// The buffers of ShrinkByHalf, kept between calls.
struct HalfShrinkBuffers {
  std::vector<uint16_t> padded;  // two source rows as three planes each, with their folded pixels at both ends
  std::vector<uint16_t> work;    // the ring of work rows, three planes each
  std::vector<uint8_t> bytes;    // a destination row as three planes
  std::vector<int32_t> ties;
  std::vector<uint16_t*> rowAt;  // each source row's work row in the ring
};

// True when the table has the kernels for the plan; ShrinkByHalf then makes destination, already
// sized to the lists, from source.
bool HalfShrinkRuns(const KernelTable& table, const HalfShrinkPlan& plan);
void ShrinkByHalf(const KernelTable& table, const HalfShrinkPlan& plan, SourceRows& source, Picture24& destination,
                  const ContributionLists& rows, HalfShrinkBuffers& buffers);

}  // namespace vantorel
