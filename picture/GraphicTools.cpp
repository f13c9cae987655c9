#include "picture/GraphicTools.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <numbers>
#include <stdexcept>
#include <string>
#include <thread>

#include "picture/HalfShrink.h"
#include "picture/Kernels.h"

#ifndef _WIN32
#include <pthread.h>
#endif

namespace vantorel {

// ---- Filters

double Sinc(double x) {
  if (x == 0.0) return 1.0;
  const double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

double TriangleFilter(double x) {
  const double t = std::fabs(x);
  if (t < 1.0) return 1.0 - t;
  return 0.0;
}

double HermiteFilter(double x) {
  const double t = std::fabs(x);
  if (t < 1.0) return (2.0 * t - 3.0) * (t * t) + 1.0;
  return 0.0;
}

double BellFilter(double x) {
  const double t = std::fabs(x);
  if (t < 0.5) return 0.75 - t * t;
  if (t < 1.5) {
    const double u = t - 1.5;
    return 0.5 * (u * u);
  }
  return 0.0;
}

double BSplineFilter(double x) {
  const double t = std::fabs(x);
  if (t < 1.0) {
    const double tt = t * t;
    return 0.5 * (tt * t) - tt + 2.0 / 3.0;
  }
  if (t < 2.0) {
    const double u = 2.0 - t;
    return u * u * u / 6.0;
  }
  return 0.0;
}

double Lanczos3Filter(double x) {
  const double t = std::fabs(x);
  if (t < 3.0) return Sinc(t) * Sinc(t / 3.0);
  return 0.0;
}

double MitchellFilter(double x) {
  const double t = std::fabs(x);
  const double tt = t * t;
  if (t < 1.0) return (7.0 * (tt * t) - 12.0 * tt + 16.0 / 3.0) / 6.0;
  if (t < 2.0) return (-(7.0 / 3.0) * (tt * t) + 12.0 * tt - 20.0 * t + 32.0 / 3.0) / 6.0;
  return 0.0;
}

const FilterEntry& FilterAt(int32_t filterIndex) {
  if (filterIndex < kFirstFilterIndex || filterIndex > kLastFilterIndex) {
    throw std::out_of_range("resample: filter index " + std::to_string(filterIndex) + " is not 1 to 6");
  }
  return FilterTable[static_cast<size_t>(filterIndex)];
}

// ---- Contribution lists

using resample_kernels::ClampRound;
using resample_kernels::FoldIndex;

namespace {

int32_t TruncCapacity(double entries) {
  if (!(entries < static_cast<double>(std::numeric_limits<int32_t>::max()))) {
    return std::numeric_limits<int32_t>::max();
  }
  return static_cast<int32_t>(entries);
}

}  // namespace

void ContributionLists::Build(int32_t sourceSize, int32_t destSize, const FilterEntry& filter, int32_t fixedCapacity) {
  counts_.resize(static_cast<size_t>(std::max(destSize, 0)));
  built_.clear();
  capacity_ = fixedCapacity > 0 ? fixedCapacity : 0;
  if (destSize > 0) {
    const double scale = static_cast<double>(destSize) / static_cast<double>(sourceSize);
    const bool shrinking = scale < 1.0;
    const double width = shrinking ? filter.Support / scale : filter.Support;
    const double fscale = 1.0 / scale;
    if (fixedCapacity <= 0) capacity_ = TruncCapacity(2.0 * width + 1.0);
    for (int32_t i = 0; i < destSize; ++i) {
      const double center = static_cast<double>(i) / scale;
      const auto left = static_cast<int64_t>(std::floor(center - width));
      const auto right = static_cast<int64_t>(std::ceil(center + width));
      int32_t count = 0;
      for (int64_t j = left; j <= right; ++j) {
        const double distance = center - static_cast<double>(j);
        const double weight = shrinking ? filter.Filter(distance / fscale) / fscale : filter.Filter(distance);
        if (weight == 0.0) continue;
        built_.push_back({FoldIndex(j, sourceSize), weight});
        ++count;
      }
      counts_[static_cast<size_t>(i)] = count;
    }
  }
  Pack();
}

void ContributionLists::BuildAreaAverage(int32_t sourceSize, int32_t destSize) {
  counts_.resize(static_cast<size_t>(std::max(destSize, 0)));
  built_.clear();
  capacity_ = 0;
  if (destSize > 0) {
    // Positions in units of 1 / destSize source pixels: destination pixel i covers
    // [i * sourceSize, (i + 1) * sourceSize), source pixel j covers [j * destSize, (j + 1) * destSize).
    const int64_t sw = sourceSize;
    const int64_t dw = destSize;
    capacity_ = static_cast<int32_t>(std::min<int64_t>((sw + dw - 1) / dw + 1, sw));
    for (int64_t i = 0; i < dw; ++i) {
      const int64_t start = i * sw;
      const int64_t end = start + sw;
      int32_t count = 0;
      for (int64_t j = start / dw; j * dw < end; ++j) {
        const int64_t overlap = std::min(end, (j + 1) * dw) - std::max(start, j * dw);
        if (overlap <= 0) continue;
        built_.push_back({static_cast<int32_t>(j), static_cast<double>(overlap) / static_cast<double>(sw)});
        ++count;
      }
      counts_[static_cast<size_t>(i)] = count;
    }
  }
  Pack();
}

void ContributionLists::Pack() {
  int32_t largest = 1;
  for (int32_t count : counts_) largest = std::max(largest, count);
  stride_ = largest;
  entries_.resize(counts_.size() * static_cast<size_t>(stride_));
  const Contribution* from = built_.data();
  Contribution* to = entries_.data();
  for (int32_t count : counts_) {
    std::copy(from, from + count, to);
    std::fill(to + count, to + stride_, Contribution{0, 0.0});
    from += count;
    to += stride_;
  }
}

// ---- The two passes

namespace {

// One row of the work picture: out[3 * i + c] is channel c of destination column i, computed from
// source row `source` (sourceWidth pixels) with the column lists. sourceValues has room for
// sourceWidth * 3 doubles.
void HorizontalRowScalar(const uint8_t* source, int32_t sourceWidth, const ContributionLists& columns,
                         double* sourceValues, double* out) {
  // A table lookup converts faster than an integer-to-double instruction per byte.
  static constexpr std::array<double, 256> kByteValue = [] {
    std::array<double, 256> table{};
    for (int b = 0; b < 256; ++b) table[static_cast<size_t>(b)] = b;
    return table;
  }();
  const size_t values = static_cast<size_t>(sourceWidth) * 3;
  for (size_t q = 0; q < values; ++q) sourceValues[q] = kByteValue[source[q]];
  for (int32_t i = 0; i < columns.Size(); ++i) {
    double blue = 0.0;
    double green = 0.0;
    double red = 0.0;
    for (const Contribution& c : columns[i]) {
      const double* pixel = sourceValues + 3 * static_cast<size_t>(c.pixel);
      blue += pixel[0] * c.weight;
      green += pixel[1] * c.weight;
      red += pixel[2] * c.weight;
    }
    out[3 * i] = ClampRound(blue);
    out[3 * i + 1] = ClampRound(green);
    out[3 * i + 2] = ClampRound(red);
  }
}

// One destination row of `values` bytes: byte q sums rows[k][q] * weights[k] for k in order.
// Four neighbouring bytes are summed side by side, to keep the sums in registers.
void VerticalRowScalar(const double* const* rows, const double* weights, int32_t count, int32_t values, uint8_t* out) {
  int32_t q = 0;
  for (; q + 4 <= values; q += 4) {
    double s0 = 0.0;
    double s1 = 0.0;
    double s2 = 0.0;
    double s3 = 0.0;
    for (int32_t k = 0; k < count; ++k) {
      const double* row = rows[k] + q;
      const double weight = weights[k];
      s0 += row[0] * weight;
      s1 += row[1] * weight;
      s2 += row[2] * weight;
      s3 += row[3] * weight;
    }
    out[q] = static_cast<uint8_t>(ClampRound(s0));
    out[q + 1] = static_cast<uint8_t>(ClampRound(s1));
    out[q + 2] = static_cast<uint8_t>(ClampRound(s2));
    out[q + 3] = static_cast<uint8_t>(ClampRound(s3));
  }
  for (; q < values; ++q) {
    double sum = 0.0;
    for (int32_t k = 0; k < count; ++k) sum += rows[k][q] * weights[k];
    out[q] = static_cast<uint8_t>(ClampRound(sum));
  }
}

// Doubles on a 64-byte boundary, grown on demand and kept, so repeated resamples touch no fresh
// memory.
class DoubleBuffer {
 public:
  double* Get(size_t count) {
    constexpr size_t kAlign = 64 / sizeof(double);
    if (storage_.size() < count + kAlign) storage_.resize(count + kAlign);
    const auto address = reinterpret_cast<uintptr_t>(storage_.data());
    return storage_.data() + (kAlign - (address / sizeof(double)) % kAlign) % kAlign;
  }

 private:
  std::vector<double, KeptAllocator<double>> storage_;
};

// What a set of lists was built from. Building the lists costs about as much as a small resample,
// and pictures of one size are often resized to the same size again, so lists are kept and only
// rebuilt for other arguments.
struct ListsKey {
  int32_t sourceSize = -1;  // never a real size: nothing built yet
  int32_t destSize = -1;
  int32_t filterIndex = 0;  // 0 for area-averaging lists
  int32_t capacity = 0;

  bool operator==(const ListsKey&) const = default;
};

// The buffers one run of the two passes over a range of destination rows works in.
struct RunBuffers {
  DoubleBuffer work;          // the ring of work-picture rows
  DoubleBuffer sourceValues;  // source rows as doubles (four or eight interleaved)
  // The lists of the destination rows made together, each list at a multiple of the stride.
  std::vector<const double*> tapRows;
  std::vector<double> tapWeights;
  std::vector<int32_t> tapCounts;
  // The same for the AVX-512 kernels, whose work rows are floats.
  std::vector<const float*> tapRowsFloat;
  std::vector<float> tapWeightsFloat;
  std::vector<float> tapLimits;
  std::vector<uint8_t*> destinationRows;
};

// Everything one resample needs besides its two pictures, kept per thread between calls.
struct Scratch {
  ContributionLists columns;
  ContributionLists rows;
  ListsKey columnsKey;
  ListsKey rowsKey;
  // The column lists with each index turned into an offset in the vector kernels' interleaved
  // rows of interleavedBatch rows, made from the lists of interleavedFrom.
  std::vector<Contribution> interleavedColumns;
  ListsKey interleavedFrom;
  int32_t interleavedBatch = 0;
  bool interleavedByPixel = false;
  // For the AVX-512 kernels, entry i: 3 * (1 + the largest source index in column lists 0 .. i),
  // the source values a row must have converted before those columns are summed; the ring the
  // converted values are kept in, in values a row; the lists with float weights and each
  // list's limit of sure sums.
  std::vector<int32_t> columnReach;
  int32_t ring = 0;
  std::vector<resample_kernels::FloatTap> floatColumns;
  std::vector<float> columnLimits;
  RunBuffers run;     // this thread's
  RunBuffers helper;  // a second thread's, for large pictures (Resample)
  // The rings' plans (PlanRings) for the row lists of ringsFrom and batches of ringsBatch rows.
  int32_t depthUp = 0;
  int32_t depthDown = 0;
  int32_t top = 0;
  ListsKey ringsFrom;
  int32_t ringsBatch = 0;
  // The exact shrink to half (HalfShrink.h), planned for the lists of halfColumnsFrom and halfRowsFrom.
  HalfShrinkPlan half;
  ListsKey halfColumnsFrom;
  ListsKey halfRowsFrom;
  HalfShrinkBuffers halfBuffers;
};

// Destination rows the AVX-512 vertical kernel makes in one call, strip by strip, so that the
// work rows they share are read from the first-level cache.
constexpr int32_t kVerticalGroup = 16;

// Builds lists for `wanted` unless they were built for it last time.
template <typename Build>
void BuildLists(ContributionLists& lists, ListsKey& built, const ListsKey& wanted, Build build) {
  if (built == wanted) return;
  built = ListsKey{};  // stays invalid if building throws
  build(lists);
  built = wanted;
}

Scratch& ThreadScratch() {
  thread_local Scratch scratch;
  return scratch;
}

size_t RoundUp(size_t value, size_t step) { return (value + step - 1) / step * step; }

// ---- The kernels one resample runs, chosen once.

// One call of a horizontal kernel: `batch` rows of the work picture from as many source rows.
struct HorizontalCall {
  const KernelTable* table;  // the vector kernels
  const uint8_t* const* in;  // source rows; rows past the source's bottom repeat its last row
  double* const* out;        // work rows; rows past the source's bottom go to a spare row
  float* const* outFloat;    // the same rows, for kernels whose work rows are floats
  int32_t sourceWidth;
  int32_t destWidth;
  const ContributionLists* columns;              // the column lists as built
  const Contribution* lists;                     // the same lists as the AVX2 kernel reads them (PrepareColumnLists)
  int32_t stride;                                // entries from one list to the next
  const int32_t* reach;                          // AVX-512: Scratch::columnReach
  int32_t ring;                                  // AVX-512: Scratch::ring
  double* sourceValues;                          // room for the source values the kernel converts
  const resample_kernels::FloatTap* floatLists;  // AVX-512: Scratch::floatColumns
  const float* limits;                           // AVX-512: Scratch::columnLimits
  const uint8_t* planes;                         // AVX-512: the palette of rows of indices, or null
};

// One call of a vertical kernel: destRows destination rows, each from its list of work rows.
struct VerticalCall {
  const KernelTable* table;   // the vector kernels
  const double* const* taps;  // the work rows of each list, list d from entry d * stride on
  const double* weights;      // their weights, laid out alike
  const int32_t* counts;      // the length of each list
  int32_t stride;
  int32_t destRows;
  int32_t values;  // bytes of a destination row
  uint8_t* const* out;
  const float* const* tapsFloat;  // AVX-512: the work rows as floats,
  const float* weightsFloat;      // the weights rounded to float,
  const float* limits;            // and each list's limit of sure sums
};

// The resampler's kernels: the plain ones, or those of a vector instruction set.
enum class ResampleKind { kScalar, kAvx2, kAvx512 };

struct ResampleKernelSet {
  ResampleKind kind;
  int32_t batch;          // work rows one horizontal call computes
  int32_t verticalGroup;  // destination rows one vertical call makes, at most
  size_t workBytes;       // bytes of a work-picture value: a double, or a float
  void (*horizontal)(const HorizontalCall&);
  void (*vertical)(const VerticalCall&);
};

// The plain kernels' loops start at the same place in a cache line whatever code comes before
// them: their speed changes by a quarter with that place on some processors.
[[gnu::aligned(64)]] void HorizontalScalar(const HorizontalCall& call) {
  HorizontalRowScalar(call.in[0], call.sourceWidth, *call.columns, call.sourceValues, call.out[0]);
}
[[gnu::aligned(64)]] void VerticalScalar(const VerticalCall& call) {
  VerticalRowScalar(call.taps, call.weights, call.counts[0], call.values, call.out[0]);
}
constexpr ResampleKernelSet kScalarKernels{ResampleKind::kScalar, 1, 1, sizeof(double), HorizontalScalar,
                                           VerticalScalar};

void HorizontalAvx2(const HorizontalCall& call) {
  call.table->horizontalRows4(call.in, call.sourceWidth, call.lists, call.stride, call.destWidth, call.sourceValues,
                              call.out);
}
void VerticalAvx2(const VerticalCall& call) {
  call.table->verticalRow(call.taps, call.weights, call.counts[0], call.values, call.out[0]);
}
void HorizontalAvx512(const HorizontalCall& call) {
  call.table->horizontalRows16(call.in, call.planes, call.table->interleaveIndices16, call.sourceWidth, call.floatLists,
                               call.columns->Data(), call.limits, call.stride, call.reach, call.ring, call.destWidth,
                               reinterpret_cast<float*>(call.sourceValues), call.outFloat);
}
void VerticalAvx512(const VerticalCall& call) {
  call.table->verticalRows16(call.tapsFloat, call.weightsFloat, call.weights, call.counts, call.limits, call.stride,
                             call.destRows, call.values, call.out);
}
constexpr ResampleKernelSet kAvx2Kernels{ResampleKind::kAvx2, 4, 1, sizeof(double), HorizontalAvx2, VerticalAvx2};
constexpr ResampleKernelSet kAvx512Kernels{ResampleKind::kAvx512, 16, kVerticalGroup, sizeof(float), HorizontalAvx512,
                                           VerticalAvx512};

constexpr int32_t kMaxBatch = 16;

static_assert(kMaxBatch <= SourceRows::kSourceRowsKept, "a batch's source rows must all stay valid");

// The fastest kernels of the table, narrowed for wide sources: the vector horizontal kernels
// address a pixel by 3 * batch * index in 32 bits. The sixteen-row float kernels (kAvx512Kernels)
// come from the AVX-512 set or, eight lanes a vector, from the AVX2 one.
const ResampleKernelSet& ChooseKernels(const KernelTable& table, int32_t sourceWidth) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  if (table.horizontalRows16 != nullptr && sourceWidth <= kMax / 48) return kAvx512Kernels;
  if (table.horizontalRows4 != nullptr && sourceWidth <= kMax / 12) return kAvx2Kernels;
  return kScalarKernels;
}

// ---- The steps of a resample.

// The rows of the work picture while they are needed: row y in slot y % depth, and one spare
// slot that takes a batch's rows past the bottom of the source. The values are doubles or floats
// as the kernels choose; each row has room for rowStride of them, its values followed by zeros:
// kernels may write one value past a row's values and read rows in blocks of 16.
struct WorkRing {
  uint8_t* base;
  int32_t depth;
  size_t rowBytes;

  void* Row(int32_t y) const { return base + static_cast<size_t>(y % depth) * rowBytes; }
  void* Spare() const { return base + static_cast<size_t>(depth) * rowBytes; }
};

// The depth of the ring for making the destination rows in order from the first (RingDepthUp) or
// from the last (RingDepthDown): work rows are computed a batch at a time, upwards from row 0 or
// downwards from row `top`, just before the first destination row that needs them, and every list
// (including lists that fold back near the edges) must find all its rows still there. Making only
// the rows up to some row, or down to some row, needs no deeper ring.
int32_t RingDepthUp(const ContributionLists& rows, int32_t batch, int32_t sourceHeight) {
  int32_t depth = 1;
  int32_t computed = 0;
  for (int32_t i = 0; i < rows.Size(); ++i) {
    const ContributionList list = rows[i];
    if (list.empty()) continue;
    const auto [low, high] = std::minmax_element(
        list.begin(), list.end(), [](const Contribution& a, const Contribution& b) { return a.pixel < b.pixel; });
    while (computed <= high->pixel) computed += batch;
    depth = std::max(depth, computed - low->pixel);
  }
  // The rows of one batch need slots of their own.
  return std::min(std::max(depth, batch), sourceHeight);
}

int32_t RingDepthDown(const ContributionLists& rows, int32_t batch, int32_t sourceHeight, int32_t top) {
  int32_t depth = 1;
  int32_t computed = top;
  for (int32_t i = rows.Size() - 1; i >= 0; --i) {
    const ContributionList list = rows[i];
    if (list.empty()) continue;
    const auto [low, high] = std::minmax_element(
        list.begin(), list.end(), [](const Contribution& a, const Contribution& b) { return a.pixel < b.pixel; });
    while (computed > low->pixel) computed -= batch;
    depth = std::max(depth, high->pixel + 1 - computed);
  }
  return std::min(std::max(depth, batch), sourceHeight);
}

// One past the highest work row any list reaches.
int32_t TopRow(const ContributionLists& rows) {
  int32_t top = 0;
  for (int32_t i = 0; i < rows.Size(); ++i) {
    for (const Contribution& c : rows[i]) top = std::max(top, c.pixel + 1);
  }
  return top;
}

WorkRing MakeWorkRing(RunBuffers& buffers, int32_t depth, int32_t values, size_t valueBytes) {
  const size_t rowStride = RoundUp(static_cast<size_t>(values) + 1, 16);
  const size_t rowBytes = rowStride * valueBytes;  // a multiple of 64
  const size_t doubles = (static_cast<size_t>(depth + 1) * rowBytes + sizeof(double) - 1) / sizeof(double);
  WorkRing ring{reinterpret_cast<uint8_t*>(buffers.work.Get(doubles)), depth, rowBytes};
  // All bits zero is 0.0 as a double and as a float.
  const size_t valuesBytes = static_cast<size_t>(values) * valueBytes;
  for (int32_t slot = 0; slot <= depth; ++slot) {
    uint8_t* row = ring.base + static_cast<size_t>(slot) * rowBytes;
    std::memset(row + valuesBytes, 0, rowBytes - valuesBytes);
  }
  return ring;
}

// The column lists as the kernels read them: the lists as built for the scalar kernel; for the
// vector kernels, each index turned into an offset in their interleaved rows (AVX2: a pixel's
// blue in four rows, then green, then red; AVX-512: the same in sixteen rows, kept in a ring of
// scratch.ring values, with float weights, in scratch.floatColumns). Kept in scratch until the
// lists or the kernels change.
const Contribution* PrepareColumnLists(const KernelTable& table, const ResampleKernelSet& kernels,
                                       const ContributionLists& columns, int32_t sourceWidth, bool byPixel,
                                       Scratch& scratch) {
  if (kernels.batch == 1) return columns.Data();
  if (scratch.interleavedFrom == scratch.columnsKey && scratch.interleavedBatch == kernels.batch &&
      scratch.interleavedByPixel == byPixel) {
    return scratch.interleavedColumns.data();
  }
  scratch.interleavedFrom = ListsKey{};
  const int32_t destWidth = columns.Size();
  const size_t entries = static_cast<size_t>(destWidth) * static_cast<size_t>(columns.Stride());
  int32_t ringPixels = sourceWidth;
  if (kernels.kind == ResampleKind::kAvx512) {
    scratch.columnReach.resize(static_cast<size_t>(destWidth));
    int32_t reach = 0;
    for (int32_t i = 0; i < destWidth; ++i) {
      for (const Contribution& c : columns[i]) reach = std::max(reach, 3 * (c.pixel + 1));
      scratch.columnReach[static_cast<size_t>(i)] = reach;
    }
    scratch.ring = table.interleavedRing(columns.Data(), columns.Stride(), scratch.columnReach.data(), destWidth,
                                         sourceWidth, byPixel);
    ringPixels = scratch.ring / 3;
  }
  const int32_t pixelStep = 3 * kernels.batch;
  const Contribution* plain = columns.Data();
  if (kernels.kind != ResampleKind::kAvx512) {
    scratch.interleavedColumns.resize(entries);
    for (size_t e = 0; e < entries; ++e) {
      scratch.interleavedColumns[e] = {pixelStep * (plain[e].pixel % ringPixels), plain[e].weight};
    }
  }
  if (kernels.kind == ResampleKind::kAvx512) {
    // The AVX-512 kernels read these lists, and the plain lists for the exact path (the fallback for sums too near a
    // rounding boundary).
    scratch.floatColumns.resize(entries);
    for (size_t e = 0; e < entries; ++e) {
      scratch.floatColumns[e] = {pixelStep * (plain[e].pixel % ringPixels), static_cast<float>(plain[e].weight)};
    }
    // The kernel sums every list to the stride.
    scratch.columnLimits.resize(static_cast<size_t>(destWidth));
    for (int32_t i = 0; i < destWidth; ++i) {
      scratch.columnLimits[static_cast<size_t>(i)] =
          table.sureLimit(plain + static_cast<size_t>(i) * columns.Stride(), columns.Stride());
    }
  }
  scratch.interleavedFrom = scratch.columnsKey;
  scratch.interleavedBatch = kernels.batch;
  scratch.interleavedByPixel = byPixel;
  return scratch.interleavedColumns.data();
}

// The lists of destination row `first` and of the rows after it (`step` 1: whose lists need no
// work row from `computed` on) or before it (`step` -1: none below `computed`), at most `limit`
// rows, gathered into scratch's tap arrays for one vertical call; the ring then holds for each of
// them what it would hold for that row alone. Returns how many rows were gathered.
int32_t GatherRows(const KernelTable& table, const ContributionLists& rows, int32_t first, int32_t step, int32_t limit,
                   int32_t computed, const WorkRing& ring, bool floats, Picture24& destination, RunBuffers& buffers) {
  const auto taps = static_cast<size_t>(rows.Stride());
  auto ready = [&](int32_t i) {
    for (const Contribution& c : rows[i]) {
      if (step > 0 ? c.pixel >= computed : c.pixel < computed) return false;
    }
    return true;
  };
  int32_t group = 0;
  do {
    const int32_t row = first + step * group;
    const ContributionList list = rows[row];
    const size_t at = static_cast<size_t>(group) * taps;
    // The weights as built serve both kinds of kernel: the float kernels recompute with them on the exact path.
    for (size_t k = 0; k < list.size(); ++k) buffers.tapWeights[at + k] = list[k].weight;
    if (!floats) {
      for (size_t k = 0; k < list.size(); ++k) {
        buffers.tapRows[at + k] = static_cast<const double*>(ring.Row(list[k].pixel));
      }
    }
    if (floats) {
      for (size_t k = 0; k < list.size(); ++k) {
        buffers.tapRowsFloat[at + k] = static_cast<const float*>(ring.Row(list[k].pixel));
        buffers.tapWeightsFloat[at + k] = static_cast<float>(list[k].weight);
      }
      buffers.tapLimits[static_cast<size_t>(group)] = table.sureLimit(list.data(), static_cast<int32_t>(list.size()));
    }
    buffers.tapCounts[static_cast<size_t>(group)] = static_cast<int32_t>(list.size());
    buffers.destinationRows[static_cast<size_t>(group)] = destination.Row(row);
    ++group;
  } while (group < limit && ready(first + step * group));
  return group;
}

// A whole picture as a source of rows. Its rows may be read from several threads at once.
class PictureRows final : public SourceRows {
 public:
  explicit PictureRows(const Picture24& picture) : picture_(picture) {}
  int32_t Width() const override { return picture_.Width(); }
  int32_t Height() const override { return picture_.Height(); }
  const uint8_t* Row(int32_t y) override { return picture_.Row(y); }

 private:
  const Picture24& picture_;
};

// What the passes over any range of destination rows share: read only while they run.
struct ResamplePlan {
  const KernelTable* table;
  const ResampleKernelSet* kernels;
  const ContributionLists* columns;
  const ContributionLists* rows;
  const Contribution* lists;  // the column lists as the horizontal kernel reads them
  const uint8_t* planes;      // the palette when the kernels read indices, or null
  const Scratch* scratch;     // its column lists for the AVX-512 kernels
};

// The destination rows two threads share out from both ends: one makes them upwards from the
// first, the other downwards from the last, each taking a few rows at a time (fewer as the ends
// meet) until none are left, so that both end at about the same time whatever each row costs.
// Alone, a thread takes all the rows at once.
class RowClaims {
 public:
  RowClaims(int32_t rows, bool shared) : bounds_(Pack(0, rows)), shared_(shared) {}

  // Takes rows first .. end - 1 from the first end (upwards) or the last; false when none are left.
  bool Take(bool upwards, int32_t& first, int32_t& end) {
    uint64_t bounds = bounds_.load(std::memory_order_relaxed);
    for (;;) {
      const auto low = static_cast<int32_t>(bounds >> 32);
      const auto high = static_cast<int32_t>(bounds & 0xFFFFFFFFU);
      if (low >= high) return false;
      const int32_t count = shared_ ? std::clamp((high - low) / 4, 1, kMostRows) : high - low;
      first = upwards ? low : high - count;
      end = upwards ? low + count : high;
      const uint64_t taken = upwards ? Pack(end, high) : Pack(low, first);
      if (bounds_.compare_exchange_weak(bounds, taken, std::memory_order_relaxed)) return true;
    }
  }

 private:
  static constexpr int32_t kMostRows = 16;
  static uint64_t Pack(int32_t low, int32_t high) {
    return uint64_t{static_cast<uint32_t>(low)} << 32 | static_cast<uint32_t>(high);
  }
  std::atomic<uint64_t> bounds_;
  bool shared_;
};

// Runs both passes for the destination rows taken from `claims`, upwards from the first row or
// downwards from the last. The work picture is never held whole: its rows are computed in order
// into the ring, a batch at a time, from row 0 up or from the top row reached down, and each group
// of destination rows is made as soon as the rows its lists need are there. Batches no list
// reaches are not computed at all. Every destination row comes out the same whichever thread
// makes it, in whatever group: a work row depends on its source row alone, and a destination row
// on its list of work rows.
void ResampleRows(const ResamplePlan& plan, SourceRows& source, Picture24& destination, RowClaims& claims, bool upwards,
                  RunBuffers& buffers) {
  const KernelTable& table = *plan.table;
  const ResampleKernelSet& kernels = *plan.kernels;
  const ContributionLists& rows = *plan.rows;
  const Scratch& scratch = *plan.scratch;
  const int32_t sourceWidth = source.Width();
  const int32_t sourceHeight = source.Height();
  const int32_t batch = kernels.batch;
  const auto values = static_cast<int32_t>(destination.Stride());
  const WorkRing ring = MakeWorkRing(buffers, upwards ? scratch.depthUp : scratch.depthDown, values, kernels.workBytes);
  const bool floats = kernels.workBytes == sizeof(float);
  const auto taps = static_cast<size_t>(rows.Stride());
  const auto groupLimit = static_cast<size_t>(kernels.verticalGroup);
  buffers.tapRows.resize(groupLimit * taps);
  buffers.tapWeights.resize(groupLimit * taps);
  if (floats) {
    buffers.tapRowsFloat.resize(groupLimit * taps);
    buffers.tapWeightsFloat.resize(groupLimit * taps);
    buffers.tapLimits.resize(groupLimit);
  }
  buffers.tapCounts.resize(groupLimit);
  buffers.destinationRows.resize(groupLimit);

  const uint8_t* in[kMaxBatch];
  double* out[kMaxBatch];
  float* outFloat[kMaxBatch];
  HorizontalCall horizontal{};
  horizontal.table = &table;
  horizontal.in = in;
  horizontal.out = out;
  horizontal.outFloat = outFloat;
  horizontal.sourceWidth = sourceWidth;
  horizontal.destWidth = destination.Width();
  horizontal.columns = plan.columns;
  horizontal.stride = plan.columns->Stride();
  horizontal.lists = plan.lists;
  horizontal.planes = plan.planes;
  horizontal.reach = scratch.columnReach.data();
  horizontal.ring = scratch.ring;
  horizontal.floatLists = scratch.floatColumns.data();
  horizontal.limits = scratch.columnLimits.data();
  horizontal.sourceValues =
      buffers.sourceValues.Get(kernels.kind == ResampleKind::kAvx512 ? static_cast<size_t>(scratch.ring) * 8
                                                                     : static_cast<size_t>(sourceWidth) * 3 * batch);
  const VerticalCall vertical{&table,
                              buffers.tapRows.data(),
                              buffers.tapWeights.data(),
                              buffers.tapCounts.data(),
                              rows.Stride(),
                              0,
                              values,
                              buffers.destinationRows.data(),
                              buffers.tapRowsFloat.data(),
                              buffers.tapWeightsFloat.data(),
                              buffers.tapLimits.data()};
  // Work rows `from` .. from + batch - 1 into the ring; rows outside the source read its edge row
  // and go to the spare slot.
  auto computeBatch = [&](int32_t from) {
    for (int32_t r = 0; r < batch; ++r) {
      const int32_t y = from + r;
      const bool inside = y >= 0 && y < sourceHeight;
      const int32_t read = inside ? y : (y < 0 ? 0 : sourceHeight - 1);
      in[r] = plan.planes != nullptr ? source.IndexRow(read) : source.Row(read);
      void* row = inside ? ring.Row(y) : ring.Spare();
      out[r] = static_cast<double*>(row);
      outFloat[r] = static_cast<float*>(row);
    }
    kernels.horizontal(horizontal);
  };

  int32_t first = 0;
  int32_t end = 0;
  if (upwards) {
    int32_t computed = 0;  // work rows 0 .. computed - 1 have been computed
    while (claims.Take(true, first, end)) {
      for (int32_t i = first; i < end;) {
        int32_t needed = -1;
        for (const Contribution& c : rows[i]) needed = std::max(needed, c.pixel);
        for (; computed <= needed; computed += batch) computeBatch(computed);
        VerticalCall call = vertical;
        call.destRows = GatherRows(table, rows, i, 1, std::min(kernels.verticalGroup, end - i), computed, ring, floats,
                                   destination, buffers);
        kernels.vertical(call);
        i += call.destRows;
      }
    }
    return;
  }
  int32_t computed = scratch.top;  // work rows computed .. top - 1 have been computed
  while (claims.Take(false, first, end)) {
    for (int32_t i = end - 1; i >= first;) {
      int32_t needed = sourceHeight;
      for (const Contribution& c : rows[i]) needed = std::min(needed, c.pixel);
      for (; computed > needed; computed -= batch) computeBatch(computed - batch);
      VerticalCall call = vertical;
      call.destRows = GatherRows(table, rows, i, -1, std::min(kernels.verticalGroup, i - first + 1), computed, ring,
                                 floats, destination, buffers);
      kernels.vertical(call);
      i -= call.destRows;
    }
  }
}

// Source pictures of at least this many pixels are resampled on two threads, when the processor
// has two cores and the rows can be read from two threads (a whole picture in memory): the
// threads share out the destination rows (RowClaims), each with its own ring of work rows. Below
// it, starting a thread costs more than it saves.
constexpr int64_t kTwoThreadPixels = int64_t{1} << 20;

bool TwoThreads(SourceRows& source, int32_t destHeight, int32_t verticalGroup) {
  static const bool twoCores = std::thread::hardware_concurrency() >= 2;
  return twoCores && dynamic_cast<PictureRows*>(&source) != nullptr && destHeight >= 2 * verticalGroup &&
         int64_t{source.Width()} * source.Height() >= kTwoThreadPixels;
}

// The second thread for large pictures: started on first use and kept for the process, waiting
// between pictures, as starting a thread and waiting for it to end cost a few percent of such a
// picture's time. One caller at a time has it (TryTake); the others make their pictures alone.
class HelperThread {
 public:
  static HelperThread* TryTake() {
    // Never destroyed: its thread waits for work until the process ends.
    static HelperThread* const helper = new HelperThread;
    if (forked_.load(std::memory_order_relaxed)) return nullptr;
    return helper->taken_.exchange(true, std::memory_order_acquire) ? nullptr : helper;
  }

  // Runs `task`, which must not throw, on the helper thread; Finish waits for it to return.
  void Start(const std::function<void()>& task) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      task_ = &task;
      done_.store(false, std::memory_order_relaxed);
    }
    started_.notify_one();
  }

  // Waits for the task to return and gives the helper back. The two threads mostly end together:
  // a short spin first saves putting this thread to sleep and waking it up again.
  void Finish() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
    while (!done_.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < until) {
      std::this_thread::yield();
    }
    if (!done_.load(std::memory_order_acquire)) {
      std::unique_lock<std::mutex> lock(mutex_);
      finished_.wait(lock, [this] { return task_ == nullptr; });
    }
    taken_.store(false, std::memory_order_release);
  }

 private:
  HelperThread() {
#ifndef _WIN32
    // A child of fork has only the thread that forked: no helper would ever take its work, and
    // the mutex may have been held by another thread at the fork. Its pictures are made alone.
    pthread_atfork(nullptr, nullptr, [] { forked_.store(true, std::memory_order_relaxed); });
#endif
    std::thread([this] { Serve(); }).detach();
  }

  [[noreturn]] void Serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      started_.wait(lock, [this] { return task_ != nullptr; });
      const std::function<void()>* task = task_;
      lock.unlock();
      (*task)();
      lock.lock();
      task_ = nullptr;
      done_.store(true, std::memory_order_release);
      lock.unlock();
      finished_.notify_one();
      lock.lock();
    }
  }

  static inline std::atomic<bool> forked_{false};  // set in a child of fork: the helper is not there
  std::atomic<bool> taken_{false};
  std::mutex mutex_;
  std::condition_variable started_;
  std::condition_variable finished_;
  std::atomic<bool> done_{false};                // set once the task has returned and task_ is cleared
  const std::function<void()>* task_ = nullptr;  // the task to run or running, null when none
};

// The rings' depths and the top work row for the row lists in scratch, unless planned for them last time.
void PlanRings(const ContributionLists& rows, int32_t batch, int32_t sourceHeight, Scratch& scratch) {
  if (scratch.ringsFrom == scratch.rowsKey && scratch.ringsBatch == batch) return;
  scratch.ringsFrom = ListsKey{};
  scratch.top = TopRow(rows);
  scratch.depthUp = RingDepthUp(rows, batch, sourceHeight);
  scratch.depthDown = RingDepthDown(rows, batch, sourceHeight, scratch.top);
  scratch.ringsFrom = scratch.rowsKey;
  scratch.ringsBatch = batch;
}

// Runs both passes, on two threads for large pictures (TwoThreads).
void Resample(SourceRows& source, Picture24& destination, const ContributionLists& columns,
              const ContributionLists& rows, Scratch& scratch) {
  const int32_t sourceWidth = source.Width();
  const int32_t destHeight = destination.Height();
  if (destination.Width() <= 0 || destHeight <= 0) return;

  const KernelTable& table = ActiveKernels();
  const ResampleKernelSet& kernels = ChooseKernels(table, sourceWidth);
  const bool twoThreads = TwoThreads(source, destHeight, kernels.verticalGroup);
  // Pictures shrunk to half on one thread take the exact integer path where the lists allow it.
  if (table.halfHorizontal != nullptr && !twoThreads) {
    if (scratch.halfColumnsFrom != scratch.columnsKey || scratch.halfRowsFrom != scratch.rowsKey) {
      scratch.halfColumnsFrom = ListsKey{};
      scratch.half = PlanHalfShrink(columns, rows, sourceWidth, source.Height());
      scratch.halfColumnsFrom = scratch.columnsKey;
      scratch.halfRowsFrom = scratch.rowsKey;
    }
    if (HalfShrinkRuns(table, scratch.half)) {
      ShrinkByHalf(table, scratch.half, source, destination, rows, scratch.halfBuffers);
      return;
    }
  }
  // The AVX-512 kernels look palette indices up themselves where the processor has byte permutes.
  const uint8_t* planes =
      kernels.kind == ResampleKind::kAvx512 && table.interleaveIndices16 != nullptr ? source.Planes() : nullptr;
  const ResamplePlan plan{&table,
                          &kernels,
                          &columns,
                          &rows,
                          PrepareColumnLists(table, kernels, columns, sourceWidth, planes != nullptr, scratch),
                          planes,
                          &scratch};
  PlanRings(rows, kernels.batch, source.Height(), scratch);
  HelperThread* helper = twoThreads ? HelperThread::TryTake() : nullptr;
  RowClaims claims(destHeight, helper != nullptr);
  if (helper == nullptr) {
    ResampleRows(plan, source, destination, claims, true, scratch.run);
    return;
  }
  std::exception_ptr failed;
  const std::function<void()> second = [&] {
    try {
      ResampleRows(plan, source, destination, claims, false, scratch.helper);
    } catch (...) {
      failed = std::current_exception();
    }
  };
  helper->Start(second);
  try {
    ResampleRows(plan, source, destination, claims, true, scratch.run);
  } catch (...) {
    helper->Finish();
    throw;
  }
  helper->Finish();
  if (failed) std::rethrow_exception(failed);
}

template <class Source>
void RequirePixels(const Source& source) {
  if (source.Width() <= 0 || source.Height() <= 0) {
    throw std::domain_error("resample: division by zero, the source picture is " + std::to_string(source.Width()) +
                            " x " + std::to_string(source.Height()));
  }
}

// (side * otherNew) div otherOld, the product wrapping as a 32-bit signed integer.
int32_t AspectSide(int32_t side, int32_t otherNew, int32_t otherOld) {
  if (otherOld == 0) throw std::domain_error("resample: division by zero in the aspect ratio");
  const auto product =
      static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(side) * static_cast<int64_t>(otherNew)));
  return product / otherOld;
}

void StretchFilteredRows(SourceRows& source, Picture24& destination, int32_t filterIndex) {
  const FilterEntry& filter = FilterAt(filterIndex);
  RequirePixels(source);
  Scratch& scratch = ThreadScratch();
  BuildLists(scratch.columns, scratch.columnsKey, {source.Width(), destination.Width(), filterIndex, 0},
             [&](ContributionLists& lists) { lists.Build(source.Width(), destination.Width(), filter); });
  BuildLists(scratch.rows, scratch.rowsKey, {source.Height(), destination.Height(), filterIndex, 0},
             [&](ContributionLists& lists) { lists.Build(source.Height(), destination.Height(), filter); });
  Resample(source, destination, scratch.columns, scratch.rows, scratch);
}

void StretchHalftoneRows(SourceRows& source, Picture24& destination, int32_t filterIndex) {
  // Lists of an enlarging axis are planned with room for 13 contributions; no filter reaches
  // that far, so the room changes nothing but Capacity().
  constexpr int32_t kEnlargeCapacity = 13;
  const FilterEntry& filter = FilterAt(filterIndex);
  RequirePixels(source);
  Scratch& scratch = ThreadScratch();
  // Lists for one axis: filtered when it grows or keeps its size, else area-averaged.
  auto axis = [&](ContributionLists& lists, ListsKey& built, int32_t sourceSize, int32_t destSize) {
    const bool filtered = destSize >= sourceSize;
    BuildLists(lists, built, {sourceSize, destSize, filtered ? filterIndex : 0, filtered ? kEnlargeCapacity : 0},
               [&](ContributionLists& l) {
                 if (filtered) {
                   l.Build(sourceSize, destSize, filter, kEnlargeCapacity);
                 } else {
                   l.BuildAreaAverage(sourceSize, destSize);
                 }
               });
  };
  axis(scratch.columns, scratch.columnsKey, source.Width(), destination.Width());
  axis(scratch.rows, scratch.rowsKey, source.Height(), destination.Height());
  Resample(source, destination, scratch.columns, scratch.rows, scratch);
}

}  // namespace

// ---- Resizing

void StretchFiltered(const Picture24& source, Picture24& destination, int32_t filterIndex) {
  PictureRows rows(source);
  StretchFilteredRows(rows, destination, filterIndex);
}

void StretchHalftone(const Picture24& source, Picture24& destination, int32_t filterIndex) {
  PictureRows rows(source);
  StretchHalftoneRows(rows, destination, filterIndex);
}

bool ResizeInto(const Picture24& source, Picture24& destination, int32_t newWidth, int32_t newHeight,
                int32_t filterIndex, int32_t method) {
  PictureRows rows(source);
  return ResizeInto(rows, destination, newWidth, newHeight, filterIndex, method);
}

bool ResizeInto(SourceRows& source, Picture24& destination, int32_t newWidth, int32_t newHeight, int32_t filterIndex,
                int32_t method) {
  if (newWidth < 0 && newHeight < 0) return false;
  if (newWidth < 0) {
    newWidth = AspectSide(source.Width(), newHeight, source.Height());
  } else if (newHeight < 0) {
    newHeight = AspectSide(source.Height(), newWidth, source.Width());
  }
  const bool resamples = method == kStretchFiltered || method == kStretchHalftone;
  if (resamples) {
    FilterAt(filterIndex);
    RequirePixels(source);
  }
  destination.Resize(newWidth, newHeight);
  if (method == kStretchFiltered) {
    StretchFilteredRows(source, destination, filterIndex);
  } else if (method == kStretchHalftone) {
    StretchHalftoneRows(source, destination, filterIndex);
  } else {
    std::fill(destination.Data(), destination.Data() + destination.ByteSize(), uint8_t{0});
  }
  return true;
}

Picture24* ResizeBitmap(Picture24& picture, int32_t newWidth, int32_t newHeight, int32_t filterIndex, int32_t method) {
  // After the swap this holds the caller's old pixels, whose storage serves the next call.
  thread_local Picture24 resized;
  if (!ResizeInto(picture, resized, newWidth, newHeight, filterIndex, method)) return nullptr;
  std::swap(picture, resized);
  return &picture;
}

}  // namespace vantorel
