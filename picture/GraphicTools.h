// Filtered resampling of 24-bit pictures (two-pass separable rescaling, after "General Filtered
// Image Rescaling" in Graphics Gems III).
//
// A picture is resized in two passes: every destination column is computed from a list of
// weighted source columns into a work picture that is as wide as the destination and as high as
// the source, then every destination row from a list of weighted rows of the work picture. The
// output is fixed to the byte by these rules, which every code path here follows:
//
//   - list i of an axis scaled by s = destSize / sourceSize is centred on i / s (no half-pixel
//     offset); for s < 1 the filter is stretched by 1 / s and its values divided by 1 / s;
//   - weights are used as computed (not normalised), weights of exactly 0 are left out;
//   - each pixel's three sums are doubles accumulated in list order, then clamped to 0..255 and
//     rounded to the nearest integer, halves to even;
//   - the work picture holds those rounded values between the passes.
//
// The AVX2 paths keep every product and every addition of the plain loops, in the same order;
// only which pixels are computed side by side differs. The AVX-512 paths sum in floats with a
// bound on their distance from the double sums, and recompute in doubles, on the exact path, every
// sum whose rounding that bound leaves open; the bytes are the same.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "picture/Bitmap.h"

namespace vantorel {

// ---- Filters: even functions of the distance in source pixels, 0 beyond their support.

// sin(pi x) / (pi x), and 1 at exactly 0.
double Sinc(double x);
double TriangleFilter(double x);
double HermiteFilter(double x);
double BellFilter(double x);
double BSplineFilter(double x);
double Lanczos3Filter(double x);
// The Mitchell-Netravali cubic with B = C = 1/3.
double MitchellFilter(double x);

using FilterFunction = double (*)(double);

struct FilterEntry {
  FilterFunction Filter;
  double Support;  // the filter is 0 outside -Support .. Support
};

inline constexpr int32_t kFirstFilterIndex = 1;
inline constexpr int32_t kLastFilterIndex = 6;
inline constexpr int32_t kMitchellFilterIndex = 6;

// Indexed by filter index 1..6; row 0 is not a filter.
// clang-format off
inline constexpr std::array<FilterEntry, 7> FilterTable = {{
    {nullptr,        0.0},
    {TriangleFilter, 1.0},
    {HermiteFilter,  1.0},
    {BellFilter,     1.5},
    {BSplineFilter,  2.0},
    {Lanczos3Filter, 3.0},
    {MitchellFilter, 2.0},
}};
// clang-format on

// The table row of filterIndex; throws std::out_of_range for an index outside 1..6.
const FilterEntry& FilterAt(int32_t filterIndex);

// ---- Contribution lists.

struct Contribution {
  int32_t pixel;  // source index, always inside the source
  double weight;
};

// The contributions of one destination column or row, in the order they are summed.
using ContributionList = std::span<const Contribution>;

// The lists of every destination index along one axis, flattened into one array with a fixed
// stride: list i starts at entry i * Stride(). The entries after a list's last contribution, up to
// the stride, have weight 0 and pixel 0; adding them changes no output byte, so kernels that
// compute several lists side by side may run each to the stride.
class ContributionLists {
 public:
  // Lists for resampling sourceSize pixels to destSize pixels with the filter. Source positions
  // beyond an edge are folded back into the source: j < 0 gives -j, j >= size gives
  // 2 * size - 1 - j, repeated until the index lies inside (sources narrower than the filter's
  // reach). fixedCapacity > 0 replaces the filter's capacity Trunc(2 * reach + 1).
  // Requires sourceSize > 0 and destSize >= 0.
  void Build(int32_t sourceSize, int32_t destSize, const FilterEntry& filter, int32_t fixedCapacity = 0);
  // Area-averaging lists for shrinking: each destination pixel is the mean of the source it
  // covers, each source pixel weighted by the length it shares with it. All indices lie inside.
  // Requires sourceSize > 0 and destSize >= 0.
  void BuildAreaAverage(int32_t sourceSize, int32_t destSize);

  int32_t Size() const { return static_cast<int32_t>(counts_.size()); }
  // Room a list was planned with: Trunc(2 * reach + 1), or the fixed capacity.
  int32_t Capacity() const { return capacity_; }
  // Entries from one list to the next: the largest count, and at least 1. It is not the
  // capacity: padding to the capacity would only add zero terms for the kernels to sum.
  int32_t Stride() const { return stride_; }
  int32_t Count(int32_t i) const { return counts_[static_cast<size_t>(i)]; }
  ContributionList operator[](int32_t i) const {
    return {entries_.data() + static_cast<size_t>(i) * static_cast<size_t>(stride_), static_cast<size_t>(Count(i))};
  }
  // Entry 0 of list 0; list i starts Stride() entries after list i - 1.
  const Contribution* Data() const { return entries_.data(); }

 private:
  void Pack();

  int32_t capacity_ = 0;
  int32_t stride_ = 1;
  std::vector<int32_t> counts_;
  std::vector<Contribution> entries_;
  // Lists as built, one after another, before they are laid out with a fixed stride.
  std::vector<Contribution> built_;
};

// ---- Resizing.

inline constexpr int32_t kStretchHalftone = 0;
inline constexpr int32_t kStretchFiltered = 1;

// Resizes picture in place to newWidth x newHeight with filter filterIndex (1..6) and method
// kStretchFiltered or kStretchHalftone; any other method gives the new size with black pixels.
// A negative size follows from the other one by the aspect ratio: (width * newHeight) div height,
// or (height * newWidth) div width, in 32-bit arithmetic truncated toward zero.
// Returns &picture, or nullptr when both sizes are negative; the picture is then unchanged.
// Throws std::domain_error when the scale is a division by zero (a source of width or height 0
// with method 0 or 1, or a negative size whose other side of the source is 0), and
// std::out_of_range for a filter index outside 1..6; the picture is unchanged then too.
Picture24* ResizeBitmap(Picture24& picture, int32_t newWidth, int32_t newHeight, int32_t filterIndex, int32_t method);

// ResizeBitmap into a caller's picture: destination gets the new size and the resampled pixels,
// reusing its storage when it is large enough; source is not changed and must not be destination.
// Returns false when both sizes are negative (destination unchanged). Throws as ResizeBitmap,
// before destination is touched.
bool ResizeInto(const Picture24& source, Picture24& destination, int32_t newWidth, int32_t newHeight,
                int32_t filterIndex, int32_t method);

// A source for a resample that is not a whole picture: rows made as they are asked for, such as
// the rows of a picture file being decoded. Rows are asked for in increasing order, a few at a
// time, and the last row again for batches that reach past the bottom; a row must stay valid
// while the next kSourceRowsKept - 1 rows are asked for.
class SourceRows {
 public:
  static constexpr int32_t kSourceRowsKept = 16;

  virtual ~SourceRows() = default;
  virtual int32_t Width() const = 0;
  virtual int32_t Height() const = 0;
  // Row y: 3 * Width() bytes, blue, green, red.
  virtual const uint8_t* Row(int32_t y) = 0;
  // A source of palette indices may give its rows as indices too, which saves looking each one
  // up twice: Planes() is then its palette as three planes of 256 bytes (blue, green, red), and
  // IndexRow(y) row y's Width() indices, under the rules of Row(y). A resample asks one source
  // either for indices or for colours, not both.
  virtual const uint8_t* Planes() const { return nullptr; }
  virtual const uint8_t* IndexRow(int32_t y) {
    (void)y;
    return nullptr;
  }
};

// ResizeInto from rows made on demand; the same bytes as ResizeInto from the whole picture. Rows
// no destination row needs are not asked for. Throws as ResizeInto, and whatever Row() throws.
bool ResizeInto(SourceRows& source, Picture24& destination, int32_t newWidth, int32_t newHeight, int32_t filterIndex,
                int32_t method);

// Computes every pixel of destination, already sized to the target, from source. Throws
// std::domain_error for a source of width or height 0 and std::out_of_range for a filter index
// outside 1..6, before destination is written.
void StretchFiltered(const Picture24& source, Picture24& destination, int32_t filterIndex);

// As StretchFiltered, except that an axis that shrinks is area-averaged instead of filtered; an
// axis that keeps its size or grows is filtered exactly as StretchFiltered does.
void StretchHalftone(const Picture24& source, Picture24& destination, int32_t filterIndex);

}  // namespace vantorel
