#include "picture/HalfShrink.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "picture/PcxLines.h"

// Why the integer path gives the plain kernels' bytes. Every list of an axis holds the same
// weights w_t on source pixels FoldIndex(2i + o + t), and D w_t lies within 1e-12 of an integer
// a_t (PlanHalfShrink checks both), D <= 1024. A horizontal value is then S = sum_t a_t * byte_t,
// exactly, over D; the plain kernel's double sum x of the same terms differs from S / D by less
// than 7 * 255 * 1e-12 / D for the weights plus 14 roundings of sums below 2^9 (2^-44 each), far
// below 1e-8 / D. A quotient S / D that is not a tie (an integer and a half) lies at least
// 1 / (2 D) from every half, so x rounds to the same integer, and clamping to 0..255 commutes
// with that rounding: the byte is the integer one. Only ties, S / D = n + 0.5 for n in 0 .. 254,
// depend on the double sum's last bits; the kernels report them (picture/HalfKernels_avx2.cpp)
// and they are recomputed here exactly as the plain kernels compute them, in doubles and in list
// order, from the same weights and bytes. The work rows hold the same rounded bytes as the plain
// kernels' work rows, so the vertical pass, over integers 0..255, follows the same argument.
// The kernels' 32-bit sums stay below 255 * sum |a_t| < 2^19 (checked).

namespace vantorel {

namespace {

constexpr double kIntegerTolerance = 1e-12;
constexpr int32_t kLargestDenominator = 1024;
constexpr int64_t kLargestSum = int64_t{1} << 19;
constexpr int32_t kLargestSide = 1 << 28;
constexpr int32_t kTaps = 7;  // source pixels 2i - 3 .. 2i + 3

using resample_kernels::ClampRound;
using resample_kernels::FoldIndex;

bool NearInteger(double value) { return std::fabs(value - std::round(value)) <= kIntegerTolerance; }

// Rounding in 16 bits. For D = 4E and an integer sum S, let W = floor(S / 2), so that
// S / D = W / (2E) + (S mod 2) / D. Where W / (2E) is not a half it lies at least 1 / (2E) = 2 / D
// from every half, so S / D lies on the same side of each, and floor((W + E) / (2E)) is the
// nearest integer of S / D; where it is a half, S / D is a tie (S even) or lies 1 / D above one
// (S odd). floor((W + E) / (2E)) is the nearest integer of the latter too, so the kernels report
// only the even ones as ties, to be recomputed. A negative W rounds to 0 either way. t = W + E
// stays below 2^16, and floor(t / (2E)) is ((t >> shift) * multiplier) >> 16 for every t it can
// take, which is checked here.
void SetHalvedRounding(const int32_t* integers, int32_t count, int32_t denominator, resample_kernels::HalfTaps& taps) {
  taps.multiplier = 0;
  if (denominator % 4 != 0) return;
  int64_t positive = 0;
  for (int32_t t = 0; t < count; ++t) positive += std::max(integers[t], 0);
  const int64_t half = denominator / 2;
  const int64_t largest = 255 * positive / 2 + half / 2;  // the largest t
  if (largest >= 65536) return;
  const int shift = std::countr_zero(static_cast<uint32_t>(half));
  const int64_t odd = half >> shift;
  if (odd == 1) return;
  const int64_t multiplier = (65536 + odd - 1) / odd;
  for (int64_t u = 0; u <= (largest >> shift); ++u) {
    if ((u * multiplier) >> 16 != u / odd) return;
  }
  taps.halfOffset = static_cast<uint16_t>(half / 2);
  taps.halfDenominator = static_cast<uint16_t>(half);
  taps.shift = static_cast<int16_t>(shift);
  taps.multiplier = static_cast<uint16_t>(multiplier);
}

// Every list holds the weights of the first one, to the bit, on the pixels of the template.
bool ListsMatch(const ContributionLists& lists, int32_t sourceSize, int32_t offset) {
  const ContributionList first = lists[0];
  for (int32_t i = 0; i < lists.Size(); ++i) {
    const ContributionList list = lists[i];
    for (size_t t = 0; t < list.size(); ++t) {
      if (list[t].pixel != FoldIndex(2 * int64_t{i} + offset + static_cast<int64_t>(t), sourceSize)) return false;
      if (list[t].weight != first[t].weight) return false;
    }
  }
  return true;
}

struct AxisPlan {
  resample_kernels::HalfTaps taps;
  HalfShrinkPlan::Weights weights;
};

// The integer template of one axis, when its lists have one.
std::optional<AxisPlan> PlanAxis(const ContributionLists& lists, int32_t sourceSize) {
  const int32_t size = lists.Size();
  if (size < 1 || sourceSize > kLargestSide || sourceSize != 2 * size) return std::nullopt;
  const int32_t count = lists.Count(0);
  if (count < 1 || count > kTaps) return std::nullopt;
  for (int32_t i = 1; i < size; ++i) {
    if (lists.Count(i) != count) return std::nullopt;
  }
  const ContributionList first = lists[0];
  int32_t denominator = 0;
  for (int32_t d = 1; d <= kLargestDenominator && denominator == 0; ++d) {
    if (std::all_of(first.begin(), first.end(), [&](const Contribution& c) { return NearInteger(c.weight * d); })) {
      denominator = d;
    }
  }
  if (denominator == 0) return std::nullopt;
  int32_t integers[kTaps] = {};
  int64_t magnitude = 0;
  for (int32_t t = 0; t < count; ++t) {
    integers[t] = static_cast<int32_t>(std::round(first[static_cast<size_t>(t)].weight * denominator));
    magnitude += std::abs(integers[t]);
  }
  if (255 * magnitude >= kLargestSum) return std::nullopt;
  for (int32_t offset = -3; offset + count - 1 <= 3; ++offset) {
    if (!ListsMatch(lists, sourceSize, offset)) continue;
    AxisPlan axis{};
    resample_kernels::HalfTaps& taps = axis.taps;
    for (int32_t t = 0; t < count; ++t) {
      taps.weights[offset + 3 + t] = static_cast<int16_t>(integers[t]);
      axis.weights.weight[t] = first[static_cast<size_t>(t)].weight;
    }
    axis.weights.first = offset + 3;
    axis.weights.count = count;
    taps.scale = static_cast<float>(1.0 / denominator);
    taps.denominator = denominator;
    taps.tie = static_cast<int16_t>(denominator % 2 == 0 ? denominator / 2 : -1);
    SetHalvedRounding(integers, count, denominator, taps);
    return axis;
  }
  return std::nullopt;
}

// Work rows made in order, each just before the first destination row that needs it: the ring
// must keep every row of a list until that list is summed.
int32_t RingDepth(const ContributionLists& rows, int32_t sourceHeight) {
  int32_t depth = 1;
  int32_t computed = 0;
  for (int32_t i = 0; i < rows.Size(); ++i) {
    for (const Contribution& c : rows[i]) computed = std::max(computed, c.pixel + 1);
    for (const Contribution& c : rows[i]) depth = std::max(depth, computed - c.pixel);
  }
  return std::min(depth, sourceHeight);
}

size_t RoundUp(size_t value, size_t step) { return (value + step - 1) / step * step; }

uint16_t* AlignTo64(uint16_t* p) {
  const auto address = reinterpret_cast<uintptr_t>(p);
  return p + (RoundUp(address, 64) - address) / sizeof(uint16_t);
}

}  // namespace

HalfShrinkPlan PlanHalfShrink(const ContributionLists& columns, const ContributionLists& rows, int32_t sourceWidth,
                              int32_t sourceHeight) {
  HalfShrinkPlan plan;
  const auto columnAxis = PlanAxis(columns, sourceWidth);
  if (!columnAxis) return plan;
  const auto rowAxis = PlanAxis(rows, sourceHeight);
  if (!rowAxis) return plan;
  plan.usable = true;
  plan.columns = columnAxis->taps;
  plan.columnWeights = columnAxis->weights;
  plan.rows = rowAxis->taps;
  plan.rowWeights = rowAxis->weights;
  plan.ringDepth = RingDepth(rows, sourceHeight);
  return plan;
}

bool HalfShrinkRuns(const KernelTable& table, const HalfShrinkPlan& plan) {
  return plan.usable && table.halfPlanes != nullptr && table.halfHorizontal != nullptr && table.halfVertical != nullptr;
}

void ShrinkByHalf(const KernelTable& table, const HalfShrinkPlan& plan, SourceRows& source, Picture24& destination,
                  const ContributionLists& rows, HalfShrinkBuffers& buffers) {
  const int32_t sourceWidth = source.Width();
  const int32_t sourceHeight = source.Height();
  const int32_t destWidth = destination.Width();
  const int32_t destHeight = destination.Height();
  // Rows of palette indices are looked up by the kernel where the table has one.
  const uint8_t* palette = table.halfIndexPlanes != nullptr ? source.Planes() : nullptr;
  // A plane of the work rows has room for what the kernels write and read: destWidth rounded up
  // to 64. A padded plane holds pixels -3 .. sourceWidth + 1 from index 0 and what the horizontal
  // kernel reads past them.
  const size_t plane = RoundUp(static_cast<size_t>(destWidth), 64);
  const size_t paddedPlane = RoundUp(std::max(2 * plane + 48, static_cast<size_t>(sourceWidth) + 8), 32);
  const size_t workRow = 3 * plane;
  // The work rows and the padded planes start on 64-byte boundaries (their sizes are multiples of
  // 32 values): the vertical kernel's loads then never cross a cache line, the horizontal one's
  // fewer.
  if (buffers.padded.size() < 6 * paddedPlane + 32) buffers.padded.resize(6 * paddedPlane + 32);
  uint16_t* const paddedBase = AlignTo64(buffers.padded.data());
  if (buffers.work.size() < static_cast<size_t>(plan.ringDepth) * workRow + 32) {
    buffers.work.resize(static_cast<size_t>(plan.ringDepth) * workRow + 32);
  }
  uint16_t* const work = AlignTo64(buffers.work.data());
  if (buffers.bytes.size() < workRow) buffers.bytes.resize(workRow);
  if (buffers.ties.size() < workRow) buffers.ties.resize(workRow);
  int32_t* const ties = buffers.ties.data();
  const HalfShrinkPlan::Weights& columnWeights = plan.columnWeights;
  const HalfShrinkPlan::Weights& rowWeights = plan.rowWeights;
  // Work row y in slot y % ringDepth.
  buffers.rowAt.resize(static_cast<size_t>(sourceHeight));
  for (int32_t y = 0, slot = 0; y < sourceHeight; ++y, slot = slot + 1 == plan.ringDepth ? 0 : slot + 1) {
    buffers.rowAt[static_cast<size_t>(y)] = work + static_cast<size_t>(slot) * workRow;
  }
  // The source pixels of the folded ends: pixels -3 .. -1, then sourceWidth .. 2 * destWidth + 1.
  int32_t folds[5];
  int32_t padAt[5];
  int32_t foldCount = 0;
  for (int32_t j = -3; j <= 2 * destWidth + 1; j = j == -1 ? sourceWidth : j + 1) {
    padAt[foldCount] = j;
    folds[foldCount++] = FoldIndex(j, sourceWidth);
  }

  // The source row's planes with their folded ends, in two sets: row y + 1's are laid out before
  // row y's are summed, so that the sums never load values whose stores are still on their way.
  struct Laid {
    const uint8_t* indices;
    const uint8_t* pixels;
  };
  Laid laid[2] = {};
  int32_t laidUpTo = -1;
  const auto paddedOf = [&](int32_t y, int c) {
    return paddedBase + (static_cast<size_t>(y % 2) * 3 + static_cast<size_t>(c)) * paddedPlane;
  };
  const auto layOut = [&](int32_t y) {
    Laid& row = laid[y % 2];
    row.indices = palette != nullptr ? source.IndexRow(y) : nullptr;
    row.pixels = palette != nullptr ? nullptr : source.Row(y);
    uint16_t* const planes[3] = {paddedOf(y, 0) + 3, paddedOf(y, 1) + 3, paddedOf(y, 2) + 3};
    if (palette != nullptr) {
      for (int c = 0; c < 3; ++c) {
        for (int32_t k = 0; k < foldCount; ++k) planes[c][padAt[k]] = palette[256 * c + row.indices[folds[k]]];
      }
      table.halfIndexPlanes(row.indices, palette, sourceWidth, planes);
    } else {
      for (int c = 0; c < 3; ++c) {
        for (int32_t k = 0; k < foldCount; ++k) planes[c][padAt[k]] = row.pixels[3 * folds[k] + c];
      }
      table.halfPlanes(row.pixels, sourceWidth, planes);
    }
    laidUpTo = y;
  };
  // Work row y, each plane's horizontal pass.
  const auto computeRow = [&](int32_t y) {
    if (laidUpTo < y) layOut(y);
    if (y + 1 < sourceHeight) layOut(y + 1);
    uint16_t* const out = buffers.rowAt[static_cast<size_t>(y)];
    for (int c = 0; c < 3; ++c) {
      uint16_t* const values = out + static_cast<size_t>(c) * plane;
      const uint16_t* const padded = paddedOf(y, c);
      const int32_t tieCount = table.halfHorizontal(padded, destWidth, plan.columns, values, ties);
      // The padded plane holds the bytes of the list's pixels, folded as the list folds them.
      for (int32_t k = 0; k < tieCount; ++k) {
        const int32_t x = ties[k];
        const uint16_t* terms = padded + 2 * static_cast<size_t>(x) + columnWeights.first;
        double sum = 0.0;
        for (int32_t t = 0; t < columnWeights.count; ++t) {
          sum += static_cast<double>(terms[t]) * columnWeights.weight[t];
        }
        values[x] = static_cast<uint16_t>(ClampRound(sum));
      }
    }
  };

  uint8_t* const bytes = buffers.bytes.data();
  int32_t computed = 0;  // work rows 0 .. computed - 1 are made
  for (int32_t y = 0; y < destHeight; ++y) {
    const ContributionList list = rows[y];
    for (const Contribution& c : list) {
      for (; computed <= c.pixel; ++computed) computeRow(computed);
    }
    // Taps of weight 0 read any row of the ring.
    const uint16_t* tapRows[7];
    for (int32_t k = 0; k < 7; ++k) {
      tapRows[k] = buffers.rowAt[static_cast<size_t>(FoldIndex(2 * int64_t{y} - 3 + k, sourceHeight))];
    }
    const int32_t tieCount = table.halfVertical(tapRows, static_cast<int32_t>(workRow), plan.rows, bytes, ties);
    for (int32_t k = 0; k < tieCount; ++k) {
      const auto q = static_cast<size_t>(ties[k]);
      if (q % plane >= static_cast<size_t>(destWidth)) continue;
      double sum = 0.0;
      for (int32_t t = 0; t < rowWeights.count; ++t) {
        sum += static_cast<double>(tapRows[rowWeights.first + t][q]) * rowWeights.weight[t];
      }
      bytes[q] = static_cast<uint8_t>(ClampRound(sum));
    }
    pcx::InterleavePlanes(destination.Row(y), bytes + 2 * plane, bytes + plane, bytes, static_cast<size_t>(destWidth));
  }
}

}  // namespace vantorel
