// The resampler: filters, contribution lists, the worked examples, and the fast kernels against a
// plain one-pixel-at-a-time reference written out below.
#include "picture/GraphicTools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "picture/Kernels.h"

namespace vantorel {
namespace {

// ---- Reference resampler: every step spelled out, no shortcuts.

struct RefContribution {
  // Index after folding, so it lies inside the source. The same pixel may occur several times in
  // one list.
  int pixel;
  double weight;
};
using RefLists = std::vector<std::vector<RefContribution>>;

// Mirrors an index back into 0 to size - 1. The left edge does not repeat pixel 0 (-1 gives 1),
// while the right edge repeats the last pixel (size gives size - 1). One reflection may land
// beyond the other edge, hence the loop: with size 2, -3 becomes 3 and then 0. The size must be at
// least 1.
int RefFold(int j, int size) {
  for (;;) {
    if (j < 0) {
      j = -j;
    } else if (j >= size) {
      j = 2 * size - 1 - j;
    } else {
      return j;
    }
  }
}

// Builds one list per destination pixel, in rising order of the unfolded index j. A newSize of 0
// gives no lists and never divides by the zero scale.
RefLists RefBuildLists(int size, int newSize, const FilterEntry& f) {
  RefLists lists(static_cast<size_t>(newSize));
  const double scale = static_cast<double>(newSize) / static_cast<double>(size);
  for (int i = 0; i < newSize; ++i) {
    auto add = [&](int j, double weight) {
      // Only weights of exactly 0 are dropped. The list tests compare entry counts, so this
      // condition decides whether the reference and the tested lists line up.
      if (weight == 0.0) return;
      lists[static_cast<size_t>(i)].push_back({RefFold(j, size), weight});
    };
    // Centres carry no half-pixel shift: when 640 shrinks to 320, column 100 is centred on source
    // pixel 200.
    const double center = i / scale;
    if (scale < 1.0) {
      // Shrinking stretches the filter over more source pixels and divides the weights by the same
      // factor, so their sum stays near 1. Mitchell at half size reaches 4 pixels instead of 2,
      // and its middle weight falls from 8/9 to 4/9.
      const double width = f.Support / scale;
      const double fscale = 1.0 / scale;
      for (int j = static_cast<int>(std::floor(center - width)); j <= static_cast<int>(std::ceil(center + width));
           ++j) {
        // The weights are compared bit for bit with the tested lists, so even an algebraically
        // equal form of this expression could break the match in the last bit.
        add(j, f.Filter((center - j) / fscale) / fscale);
      }
    } else {
      for (int j = static_cast<int>(std::floor(center - f.Support));
           j <= static_cast<int>(std::ceil(center + f.Support)); ++j) {
        add(j, f.Filter(center - j));
      }
    }
  }
  return lists;
}

// Clamps before the cast, since converting an out-of-range double to a byte is undefined. In the
// default rounding mode nearbyint takes halves to the even neighbour: 253.5 and 254.5 both give
// 254.
uint8_t RefByte(double sum) {
  if (sum > 255.0) return 255;
  if (sum < 0.0) return 0;
  return static_cast<uint8_t>(std::nearbyint(sum));
}

// Sums one pixel from the pixels that `at(n)` returns for each contribution's index n.
template <typename PixelAt>
void RefPixel(const std::vector<RefContribution>& list, PixelAt at, uint8_t* out) {
  double red = 0.0;
  double green = 0.0;
  double blue = 0.0;
  // Adds in list order and in double precision. Floating-point addition depends on order, so
  // sorting or merging entries could move a sum across a rounding boundary.
  for (const RefContribution& c : list) {
    const uint8_t* p = at(c.pixel);
    if (c.weight != 0.0) {
      // Pixels are stored blue, green, red, so red is byte 2.
      red += p[2] * c.weight;
      green += p[1] * c.weight;
      blue += p[0] * c.weight;
    }
  }
  out[0] = RefByte(blue);
  out[1] = RefByte(green);
  out[2] = RefByte(red);
}

// Resizes the columns first and the rows second. The intermediate picture holds bytes, so every
// value is clamped and rounded twice; swapping the passes or keeping fractions between them would
// change the output.
Picture24 RefStretch(const Picture24& src, int dw, int dh, int filterIndex) {
  const FilterEntry& f = FilterTable[static_cast<size_t>(filterIndex)];
  const int sw = src.Width();
  const int sh = src.Height();
  // Already has the new width but still the old height.
  Picture24 work(dw, sh);
  Picture24 dst(dw, dh);
  const RefLists columns = RefBuildLists(sw, dw, f);
  for (int k = 0; k < sh; ++k) {
    for (int i = 0; i < dw; ++i) {
      RefPixel(
          columns[static_cast<size_t>(i)],
          [&](int n) {
            // A failed expectation does not stop the lambda; the pixel address is still formed
            // afterwards.
            EXPECT_TRUE(n >= 0 && n < sw) << "column " << n;
            return src.Row(k) + 3 * n;
          },
          work.Row(k) + 3 * i);
    }
  }
  const RefLists rows = RefBuildLists(sh, dh, f);
  for (int m = 0; m < dw; ++m) {
    for (int i = 0; i < dh; ++i) {
      RefPixel(
          rows[static_cast<size_t>(i)],
          [&](int n) {
            // The second pass reads the rounded intermediate picture, so the bound is the source
            // height and the column is a destination column.
            EXPECT_TRUE(n >= 0 && n < sh) << "row " << n;
            return work.Row(n) + 3 * m;
          },
          dst.Row(i) + 3 * m);
    }
  }
  return dst;
}

// ---- Helpers

Picture24 NoisePicture(int width, int height, uint32_t seed) {
  Picture24 picture(width, height);
  std::mt19937 random(seed);
  // The standard leaves the distribution's algorithm open, so the same seed may give other bytes
  // with another standard library. That does no harm, because expected results are computed from
  // the same picture.
  std::uniform_int_distribution<int> byte(0, 255);
  for (size_t q = 0; q < picture.ByteSize(); ++q) picture.Data()[q] = static_cast<uint8_t>(byte(random));
  return picture;
}

// Pixels of 0 or 255 only: hard edges everywhere, so the negative lobes overshoot both ways.
Picture24 EdgePicture(int width, int height, uint32_t seed) {
  Picture24 picture(width, height);
  std::mt19937 random(seed);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint8_t value = (random() & 1) ? 255 : 0;
      // All three channels get the same value, so the picture is black and white.
      for (int c = 0; c < 3; ++c) picture.Row(y)[3 * x + c] = value;
    }
  }
  return picture;
}

Picture24 Uniform(int width, int height, uint8_t blue, uint8_t green, uint8_t red) {
  Picture24 picture(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      picture.Row(y)[3 * x] = blue;
      picture.Row(y)[3 * x + 1] = green;
      picture.Row(y)[3 * x + 2] = red;
    }
  }
  return picture;
}

// A refused resize is recorded as a failure but does not end the test; the caller still gets
// whatever the picture holds.
Picture24 Resized(const Picture24& source, int width, int height, int filterIndex, int method = kStretchFiltered) {
  Picture24 out;
  EXPECT_TRUE(ResizeInto(source, out, width, height, filterIndex, method));
  return out;
}

std::string Describe(const Picture24& picture) {
  return std::to_string(picture.Width()) + "x" + std::to_string(picture.Height());
}

// First differing byte, for a readable failure.
::testing::AssertionResult SamePixels(const Picture24& expected, const Picture24& actual) {
  // Sizes are compared first because the loops below read both pictures within the bounds of the
  // expected one.
  if (expected.Width() != actual.Width() || expected.Height() != actual.Height()) {
    return ::testing::AssertionFailure() << "size " << Describe(actual) << ", expected " << Describe(expected);
  }
  for (int y = 0; y < expected.Height(); ++y) {
    for (int q = 0; q < expected.Width() * 3; ++q) {
      if (expected.Row(y)[q] != actual.Row(y)[q]) {
        // The bytes are widened to int because a stream would print a uint8_t as a character.
        // Channel 0 is blue.
        return ::testing::AssertionFailure() << "pixel (" << q / 3 << ", " << y << ") channel " << q % 3 << ": "
                                             << int{actual.Row(y)[q]} << ", expected " << int{expected.Row(y)[q]};
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// Runs each test once per kernel set; a vector run is skipped where the processor lacks its
// instructions.
class ResampleKernelsTest : public ::testing::TestWithParam<KernelSet> {
 protected:
  void SetUp() override {
    if (!KernelSetAvailable(GetParam())) {
      GTEST_SKIP() << "no " << KernelSetName(GetParam()) << " kernels on this machine";
    }
    // The active kernel set outlives a single test, so the earlier choice is kept for TearDown to
    // put back.
    previous_ = ActiveKernelSet();
    // UseKernels may fall back to a lesser set. Without this check a run could pass under the name
    // of kernels it never used.
    ASSERT_EQ(UseKernels(GetParam()), GetParam());
  }
  void TearDown() override { UseKernels(previous_); }

 private:
  KernelSet previous_ = KernelSet::kPlain;
};

// ---- Filters

TEST(GraphicToolsFilters, Values) {
  // Expected values are written as fractions where possible. Lanczos3 at 1.5 is the product of
  // Sinc(1.5) = -2 / (3 * pi) and Sinc(0.5) = 2 / pi, which makes -4 / (3 * pi * pi).
  const double pi = std::numbers::pi;
  struct Case {
    FilterFunction filter;
    const char* name;
    double x;
    double expected;
  };
  // clang-format off
  const Case cases[] = {
      {TriangleFilter, "Triangle", 0.0, 1.0},     {TriangleFilter, "Triangle", 0.25, 0.75},
      {TriangleFilter, "Triangle", 1.0, 0.0},     {TriangleFilter, "Triangle", 7.0, 0.0},
      {HermiteFilter, "Hermite", 0.0, 1.0},       {HermiteFilter, "Hermite", 0.5, 0.5},
      {HermiteFilter, "Hermite", 1.0, 0.0},
      {BellFilter, "Bell", 0.0, 0.75},            {BellFilter, "Bell", 0.25, 0.6875},
      {BellFilter, "Bell", 1.0, 0.125},           {BellFilter, "Bell", 1.5, 0.0},
      {BSplineFilter, "BSpline", 0.0, 2.0 / 3.0}, {BSplineFilter, "BSpline", 1.0, 1.0 / 6.0},
      {BSplineFilter, "BSpline", 1.5, 0.125 / 6.0}, {BSplineFilter, "BSpline", 2.0, 0.0},
      {Lanczos3Filter, "Lanczos3", 0.0, 1.0},
      {Lanczos3Filter, "Lanczos3", 1.5, -4.0 / (3.0 * pi * pi)},
      {Lanczos3Filter, "Lanczos3", 3.0, 0.0},     {Lanczos3Filter, "Lanczos3", 4.5, 0.0},
      {MitchellFilter, "Mitchell", 0.0, 8.0 / 9.0}, {MitchellFilter, "Mitchell", 1.0, 1.0 / 18.0},
      {MitchellFilter, "Mitchell", 0.5, 0.5347222222222222},
      {MitchellFilter, "Mitchell", 1.5, -0.034722222222222224},
      {MitchellFilter, "Mitchell", 2.0, 0.0},     {MitchellFilter, "Mitchell", 2.5, 0.0},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "(" + std::to_string(c.x) + ")");
    EXPECT_NEAR(c.filter(c.x), c.expected, 1e-15);
    EXPECT_EQ(c.filter(-c.x), c.filter(c.x));  // even, bit for bit
  }
  // The argument 0 needs its own case, as sin(x) / x would be 0 / 0 there.
  EXPECT_EQ(Sinc(0.0), 1.0);
  EXPECT_NEAR(Sinc(0.5), 2.0 / pi, 1e-15);
  // Only near 0, because the double nearest to pi is not pi and its sine leaves a tiny remainder.
  EXPECT_NEAR(Sinc(1.0), 0.0, 1e-15);
}

TEST(GraphicToolsFilters, TableRowsAreFunctionAndSupport) {
  const FilterFunction functions[] = {TriangleFilter, HermiteFilter,  BellFilter,
                                      BSplineFilter,  Lanczos3Filter, MitchellFilter};
  const double supports[] = {1.0, 1.0, 1.5, 2.0, 3.0, 2.0};
  // Valid filter numbers run from 1 to 6, one above the positions in the two arrays here. 0 and 7
  // have to throw.
  for (int index = 1; index <= 6; ++index) {
    SCOPED_TRACE(index);
    EXPECT_EQ(FilterAt(index).Filter, functions[index - 1]);
    EXPECT_EQ(FilterAt(index).Support, supports[index - 1]);
    // Every filter is 0 from its support on.
    EXPECT_EQ(FilterAt(index).Filter(supports[index - 1]), 0.0);
  }
  EXPECT_EQ(FilterAt(kMitchellFilterIndex).Filter, MitchellFilter);
  EXPECT_THROW(FilterAt(0), std::out_of_range);
  EXPECT_THROW(FilterAt(7), std::out_of_range);
}

// ---- Contribution lists

TEST(GraphicToolsContributions, MitchellHalvingColumnZero) {
  ContributionLists lists;
  lists.Build(640, 320, FilterTable[kMitchellFilterIndex]);
  ASSERT_EQ(lists.Size(), 320);
  EXPECT_EQ(lists.Capacity(), 9);  // width 4: Trunc(2 * 4 + 1)

  // j = -3 .. 3; j = -4 and 4 weigh exactly 0 and are left out.
  const int pixels[] = {3, 2, 1, 0, 1, 2, 3};
  const double weights[] = {-0.0173611111, 0.0277777778, 0.2673611111, 0.4444444444,
                            0.2673611111,  0.0277777778, -0.0173611111};
  const ContributionList column0 = lists[0];
  ASSERT_EQ(column0.size(), 7u);
  for (size_t k = 0; k < 7; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(column0[k].pixel, pixels[k]);
    // Entry k stands for j = k - 3. The sign of the distance does not matter because the filters
    // are even, so exact equality is fair here.
    EXPECT_EQ(column0[k].weight, MitchellFilter((static_cast<double>(k) - 3.0) / 2.0) / 2.0);
    EXPECT_NEAR(column0[k].weight, weights[k], 1e-10);
  }
  // An inner column is the same pattern around 2 * i.
  const ContributionList column100 = lists[100];
  ASSERT_EQ(column100.size(), 7u);
  // The centre is 200, so the seven entries run from 197 to 203 with no folding.
  for (size_t k = 0; k < 7; ++k) EXPECT_EQ(column100[k].pixel, 197 + static_cast<int>(k));
}

TEST(GraphicToolsContributions, ScaleOneStillFiltersAndFoldsAtTheEdges) {
  ContributionLists mitchell;
  mitchell.Build(10, 10, FilterTable[kMitchellFilterIndex]);
  // Support 2 at scale 1 gives 2 * 2 + 1 = 5 places, yet only three are filled, since Mitchell is
  // exactly 0 at distance 2.
  EXPECT_EQ(mitchell.Capacity(), 5);
  struct Expect {
    int list;
    std::vector<int> pixels;
  };
  // Left edge: j = -1 gives 1 (pixel 0 is not repeated); right edge: j = 10 gives 9.
  const Expect mitchellCases[] = {{0, {1, 0, 1}}, {4, {3, 4, 5}}, {9, {8, 9, 9}}};
  for (const Expect& e : mitchellCases) {
    SCOPED_TRACE(e.list);
    const ContributionList list = mitchell[e.list];
    ASSERT_EQ(list.size(), e.pixels.size());
    // Pixels folded onto the same index stay separate entries: list 9 names pixel 9 twice, once
    // for j = 9 and once for j = 10.
    for (size_t k = 0; k < list.size(); ++k) EXPECT_EQ(list[k].pixel, e.pixels[k]);
    EXPECT_NEAR(list[0].weight, 1.0 / 18.0, 1e-15);
    EXPECT_DOUBLE_EQ(list[1].weight, 8.0 / 9.0);
    EXPECT_NEAR(list[2].weight, 1.0 / 18.0, 1e-15);
  }

  // Lanczos3 reaches two pixels past each edge: j = -2 gives 2, j = 11 gives 8.
  ContributionLists lanczos;
  // Row 5 is Lanczos3. At whole distances 1 and 2 its weights are only rounding remainders of 0,
  // but they are not exactly 0 and so stay in the list. Distance 3 is the support, gives a true 0
  // and is dropped, which leaves five entries.
  lanczos.Build(10, 10, FilterTable[5]);
  const Expect lanczosCases[] = {{0, {2, 1, 0, 1, 2}}, {9, {7, 8, 9, 9, 8}}};
  for (const Expect& e : lanczosCases) {
    SCOPED_TRACE(e.list);
    const ContributionList list = lanczos[e.list];
    ASSERT_EQ(list.size(), e.pixels.size());
    for (size_t k = 0; k < list.size(); ++k) EXPECT_EQ(list[k].pixel, e.pixels[k]);
  }
}

TEST(GraphicToolsContributions, IndicesStayInsideTinyAndShrunkSources) {
  struct Case {
    int size;
    int newSize;
  };
  // Sources of one or two pixels and strong shrinking need repeated folding. For 640 to 1 with
  // Lanczos3 the reach is 1920 pixels: j = 1919 folds to -640, then 640, then 639.
  const Case cases[] = {{1, 1}, {1, 5},  {1, 640}, {2, 9}, {2, 2},     {3, 1},
                        {7, 1}, {20, 1}, {640, 1}, {5, 3}, {640, 320}, {3, 11}};
  for (const Case& c : cases) {
    for (int filter = 1; filter <= 6; ++filter) {
      SCOPED_TRACE(std::to_string(c.size) + " -> " + std::to_string(c.newSize) + ", filter " + std::to_string(filter));
      ContributionLists lists;
      lists.Build(c.size, c.newSize, FilterTable[static_cast<size_t>(filter)]);
      ASSERT_EQ(lists.Size(), c.newSize);
      const RefLists expected = RefBuildLists(c.size, c.newSize, FilterTable[static_cast<size_t>(filter)]);
      for (int i = 0; i < c.newSize; ++i) {
        const ContributionList list = lists[i];
        // Checked before the entries are used, because the list and its padding must fit together
        // in one stride.
        ASSERT_LE(static_cast<int>(list.size()), lists.Stride());
        ASSERT_EQ(list.size(), expected[static_cast<size_t>(i)].size());
        for (size_t k = 0; k < list.size(); ++k) {
          EXPECT_GE(list[k].pixel, 0);
          EXPECT_LT(list[k].pixel, c.size);
          EXPECT_NE(list[k].weight, 0.0);
          EXPECT_EQ(list[k].pixel, expected[static_cast<size_t>(i)][k].pixel);
          EXPECT_EQ(list[k].weight, expected[static_cast<size_t>(i)][k].weight);
        }
        // Padding up to the stride adds nothing and points inside.
        const Contribution* entries = lists.Data() + static_cast<size_t>(i) * lists.Stride();
        for (int k = static_cast<int>(list.size()); k < lists.Stride(); ++k) {
          EXPECT_EQ(entries[k].weight, 0.0);
          EXPECT_EQ(entries[k].pixel, 0);
        }
      }
    }
  }
}

TEST(GraphicToolsContributions, AreaAverageCoversEachFootprintOnce) {
  struct Case {
    int size;
    int newSize;
  };
  const Case cases[] = {{2, 1}, {4, 2}, {7, 3}, {640, 300}, {5, 4}, {1000, 7}, {3, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " -> " + std::to_string(c.newSize));
    ContributionLists lists;
    lists.BuildAreaAverage(c.size, c.newSize);
    ASSERT_EQ(lists.Size(), c.newSize);
    // Collects, for each source pixel, the weight it gives to all destination pixels together.
    std::vector<double> coverage(static_cast<size_t>(c.size), 0.0);
    for (int i = 0; i < c.newSize; ++i) {
      double sum = 0.0;
      for (const Contribution& e : lists[i]) {
        ASSERT_GE(e.pixel, 0);
        ASSERT_LT(e.pixel, c.size);
        EXPECT_GT(e.weight, 0.0);
        sum += e.weight;
        coverage[static_cast<size_t>(e.pixel)] += e.weight;
      }
      // For 7 to 3 a footprint is 7/3 pixels wide, so the first weighs its pixels 3/7, 3/7 and
      // 1/7, which sum to 1.
      EXPECT_NEAR(sum, 1.0, 1e-12);
      EXPECT_LE(static_cast<int>(lists[i].size()), lists.Capacity());
    }
    // Every source pixel is shared out in full: newSize / size of it in all.
    for (double covered : coverage) {
      // In the 7 to 3 case pixel 2 is split between two footprints, 1/7 and 2/7, and so reaches
      // the same 3/7 as an undivided pixel.
      EXPECT_NEAR(covered, static_cast<double>(c.newSize) / c.size, 1e-12);
    }
  }
}

// ---- Worked examples, on every kernel set

TEST_P(ResampleKernelsTest, SingleWhitePixelAtScaleOne) {
  Picture24 picture(5, 5);
  for (int c = 0; c < 3; ++c) picture.Row(2)[3 * 2 + c] = 255;
  const Picture24 out = Resized(picture, 5, 5, kMitchellFilterIndex);
  // The horizontal pass rounds 255 * 8/9 to 227 and 255/18 to 14 before the vertical pass.
  const int expected[5][5] = {
      {0, 0, 0, 0, 0}, {0, 1, 13, 1, 0}, {0, 12, 202, 12, 0}, {0, 1, 13, 1, 0}, {0, 0, 0, 0, 0},
  };
  // The table also fixes the order of the passes. Above the centre 227 / 18 = 12.6 gives 13,
  // beside it 14 * 8/9 = 12.4 gives 12; running the vertical pass first would swap the two.
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 5; ++x) {
      for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(out.Row(y)[3 * x + c], expected[y][x]) << x << ", " << y << " channel " << c;
      }
    }
  }
}

TEST_P(ResampleKernelsTest, ClampsAndRoundsHalvesToEven) {
  // Triangle at scale 1/2 gives column 0 the sum 0.25 * p1 + 0.5 * p0 + 0.25 * p1, exact in
  // binary; the single row keeps its values (weights 0, 1, 0).
  Picture24 picture(2, 1);
  const uint8_t pixels[] = {254, 253, 10, 255, 254, 20};  // blue, green, red of two pixels
  std::copy(std::begin(pixels), std::end(pixels), picture.Row(0));
  const Picture24 out = Resized(picture, 1, 1, 1);
  // This half rounds down and the next one rounds up, so neither truncation nor rounding halves
  // upwards would pass both.
  EXPECT_EQ(out.Row(0)[0], 254);  // 254.5
  EXPECT_EQ(out.Row(0)[1], 254);  // 253.5
  EXPECT_EQ(out.Row(0)[2], 15);

  // A hard edge enlarged with Lanczos3 overshoots on both sides of it.
  Picture24 step(8, 1);
  for (int x = 4; x < 8; ++x) {
    for (int c = 0; c < 3; ++c) step.Row(0)[3 * x + c] = 200;
  }
  const Picture24 wide = Resized(step, 32, 1, 5);
  const Picture24 reference = RefStretch(step, 32, 1, 5);
  EXPECT_TRUE(SamePixels(reference, wide));
  int dark = 0;
  int bright = 0;
  for (int q = 0; q < 32 * 3; ++q) {
    dark += wide.Row(0)[q] == 0;
    // The source never exceeds 200, so a brighter byte can only come from overshoot.
    bright += wide.Row(0)[q] > 200;
  }
  EXPECT_GT(dark, 0);
  EXPECT_GT(bright, 0);
}

TEST_P(ResampleKernelsTest, UniformColourKeptOnHalving) {
  // Halving weights sum to 1 up to floating-point error, so rounding must return each channel
  // unchanged. Three different channel values also expose swapped channels.
  const Picture24 picture = Uniform(640, 480, 37, 150, 201);
  EXPECT_TRUE(SamePixels(Uniform(320, 240, 37, 150, 201), Resized(picture, 320, 240, kMitchellFilterIndex)));
}

// ---- Against the reference, every filter, shrinking, enlarging, same size and odd sizes.

struct SizeCase {
  // Source width and height, then destination width and height.
  int sw, sh, dw, dh;
};
// clang-format off
const SizeCase kSizeCases[] = {
    {640, 480, 320, 240}, {640, 400, 300, 200}, {37, 23, 37, 23}, {37, 23, 80, 51},
    {33, 17, 10, 7},      {5, 9, 13, 2},        {1, 1, 4, 3},     {1, 1, 1, 1},
    {1, 7, 3, 2},         {7, 1, 2, 5},         {2, 2, 9, 9},     {2, 2, 1, 1},
    {3, 3, 1, 1},         {100, 3, 7, 40},      {16, 16, 16, 16}, {13, 11, 3, 29},
    {9, 9, 2, 2},         {6, 4, 6, 1},         {10, 10, 0, 5},   {10, 10, 5, 0},
    {21, 5, 22, 6},       {64, 48, 17, 95},
    // Heights around the vector kernels' batches of 4 and 8 rows, widths around their groups of
    // 4 and 8 columns and their blocks of 8 to 64 bytes.
    {29, 8, 8, 3},        {50, 12, 24, 31},     {300, 17, 129, 9}, {11, 9, 9, 8},
    {19, 15, 7, 16},      {70, 31, 43, 6},
    // Around the AVX-512 kernels' batches of 16 rows, and a list so long that no float sum of it
    // can be taken as sure.
    {40, 33, 20, 16},     {19, 17, 9, 31},      {20000, 2, 1, 2},
};
// clang-format on

TEST_P(ResampleKernelsTest, MatchesReferenceByteForByte) {
  // Raised before each picture, so no two cases share a seed and a failing case comes back the
  // same on the next run.
  uint32_t seed = 1;
  for (const SizeCase& s : kSizeCases) {
    // Counts source pixels only: 20000x2 is large, 300x17 is not.
    const bool large = s.sw * s.sh > 10000;
    for (int filter = 1; filter <= 6; ++filter) {
      // Large pictures once per filter, small ones as noise and as hard edges.
      for (int kind = 0; kind < (large ? 1 : 2); ++kind) {
        SCOPED_TRACE(std::to_string(s.sw) + "x" + std::to_string(s.sh) + " -> " + std::to_string(s.dw) + "x" +
                     std::to_string(s.dh) + ", filter " + std::to_string(filter) + (kind ? ", edges" : ", noise"));
        const Picture24 source = kind ? EdgePicture(s.sw, s.sh, ++seed) : NoisePicture(s.sw, s.sh, ++seed);
        // Destinations with a zero side are among the cases too; there the resize must still
        // succeed and give a picture of the same empty size.
        EXPECT_TRUE(SamePixels(RefStretch(source, s.dw, s.dh, filter), Resized(source, s.dw, s.dh, filter)));
      }
    }
  }
}

// Colours on a coarse lattice, as palettes of 6-bit values or of a colour cube give them: the
// sums of the preview's halving fall exactly on halves of an integer far more often than those
// of noise do, and each must still round as the plain double sum does.
TEST_P(ResampleKernelsTest, LatticeColoursMatchTheReferenceAtThePreviewSizes) {
  std::mt19937 random(41);
  for (int step : {4, 51}) {
    for (const SizeCase& s : {SizeCase{640, 480, 320, 240}, SizeCase{640, 400, 300, 200}}) {
      SCOPED_TRACE("multiples of " + std::to_string(step) + ", " + std::to_string(s.sw) + "x" + std::to_string(s.sh));
      Picture24 source(s.sw, s.sh);
      // Step 4 gives 64 levels from 0 to 252, step 51 gives six levels from 0 to 255, so the
      // product always fits a byte.
      std::uniform_int_distribution<int> level(0, 255 / step);
      for (size_t q = 0; q < source.ByteSize(); ++q) source.Data()[q] = static_cast<uint8_t>(step * level(random));
      EXPECT_TRUE(SamePixels(RefStretch(source, s.dw, s.dh, kMitchellFilterIndex),
                             Resized(source, s.dw, s.dh, kMitchellFilterIndex)));
    }
  }
}

TEST_P(ResampleKernelsTest, ReusedDestinationGetsTheSameBytes) {
  // A destination that held a larger and then a smaller picture, and scratch memory left over
  // from other sizes, must not leak into the result.
  const Picture24 large = NoisePicture(200, 150, 7);
  const Picture24 small = NoisePicture(31, 19, 8);
  Picture24 destination;
  ASSERT_TRUE(ResizeInto(large, destination, 100, 75, kMitchellFilterIndex, kStretchFiltered));
  EXPECT_TRUE(SamePixels(RefStretch(large, 100, 75, kMitchellFilterIndex), destination));
  // The filter changes along with the size, so lists left over from the Mitchell run would show up
  // here.
  ASSERT_TRUE(ResizeInto(small, destination, 40, 23, 5, kStretchFiltered));
  EXPECT_TRUE(SamePixels(RefStretch(small, 40, 23, 5), destination));
  // Growing again after the small picture checks that buffers are enlarged and fully rewritten.
  ASSERT_TRUE(ResizeInto(large, destination, 100, 75, kMitchellFilterIndex, kStretchFiltered));
  EXPECT_TRUE(SamePixels(RefStretch(large, 100, 75, kMitchellFilterIndex), destination));
}

// ---- The halftone method

TEST_P(ResampleKernelsTest, HalftoneFiltersGrowingAxesAndAveragesShrinkingOnes) {
  // Both axes growing or equal: exactly the filtered result.
  const Picture24 picture = NoisePicture(23, 17, 11);
  // The height stays at 17, which shows that an axis of equal size is filtered and not averaged.
  for (int filter = 1; filter <= 6; ++filter) {
    SCOPED_TRACE(filter);
    EXPECT_TRUE(SamePixels(Resized(picture, 50, 17, filter, kStretchFiltered),
                           Resized(picture, 50, 17, filter, kStretchHalftone)));
  }

  // Halving by area: the mean of each pair, 35.5 rounding to 36. Triangle keeps the single row.
  Picture24 row(4, 1);
  const uint8_t values[] = {10, 20, 30, 41};
  for (int x = 0; x < 4; ++x) {
    for (int c = 0; c < 3; ++c) row.Row(0)[3 * x + c] = values[x];
  }
  const Picture24 half = Resized(row, 2, 1, 1, kStretchHalftone);
  EXPECT_EQ(half.Row(0)[0], 15);
  // Byte 3 is the blue of the second pixel. 35.5 becomes 36 under round-half-to-even as well.
  EXPECT_EQ(half.Row(0)[3], 36);

  // Shrinking by any ratio keeps a uniform colour.
  const SizeCase shrinks[] = {{640, 480, 320, 240}, {640, 400, 300, 200}, {7, 5, 3, 2}, {9, 9, 1, 1}, {10, 3, 4, 9}};
  for (const SizeCase& s : shrinks) {
    SCOPED_TRACE(std::to_string(s.sw) + "x" + std::to_string(s.sh));
    // The last size shrinks the width and enlarges the height, so averaging and filtering meet in
    // one resize.
    EXPECT_TRUE(SamePixels(Uniform(s.dw, s.dh, 90, 0, 255),
                           Resized(Uniform(s.sw, s.sh, 90, 0, 255), s.dw, s.dh, 1, kStretchHalftone)));
  }
}

TEST(GraphicToolsResample, KernelSetsAgreeOnHalftone) {
  // Without AVX2 there is no AVX-512 set either, so nothing would be left to compare.
  if (!KernelSetAvailable(KernelSet::kAvx2)) GTEST_SKIP() << "no AVX2 kernels on this machine";
  const KernelSet previous = ActiveKernelSet();
  const Picture24 picture = NoisePicture(97, 61, 5);
  // Covers a shrinking width alone, a shrinking height alone, and a shrinking width with a growing
  // height.
  const SizeCase sizes[] = {{97, 61, 40, 61}, {97, 61, 97, 20}, {97, 61, 13, 200}};
  for (const SizeCase& s : sizes) {
    for (int filter = 1; filter <= 6; ++filter) {
      // The reference resampler has no area averaging, so the plain kernels supply the expected
      // picture. They must be chosen again for every filter, because the inner loop leaves a
      // vector set active.
      UseKernels(KernelSet::kPlain);
      const Picture24 scalar = Resized(picture, s.dw, s.dh, filter, kStretchHalftone);
      for (KernelSet vector : {KernelSet::kAvx2, KernelSet::kAvx512}) {
        if (!KernelSetAvailable(vector)) continue;
        SCOPED_TRACE(KernelSetName(vector));
        UseKernels(vector);
        EXPECT_TRUE(SamePixels(scalar, Resized(picture, s.dw, s.dh, filter, kStretchHalftone)));
      }
    }
  }
  // Reached even after failed comparisons, since EXPECT macros do not return. This test has no
  // fixture to restore the set for it.
  UseKernels(previous);
}

TEST(GraphicToolsResample, KernelChoiceFallsBackToWhatTheProcessorRuns) {
  const KernelSet previous = ActiveKernelSet();
  const bool avx2 = KernelSetAvailable(KernelSet::kAvx2);
  const bool avx512 = KernelSetAvailable(KernelSet::kAvx512);
  EXPECT_TRUE(avx2 || !avx512);  // the AVX-512 kernels need AVX2 as well
  // A request for AVX2 on a processor without it is expected to give SSSE3 if that runs, and the
  // plain kernels otherwise.
  const KernelSet belowAvx2 = KernelSetAvailable(KernelSet::kSsse3) ? KernelSet::kSsse3 : KernelSet::kPlain;
  const KernelSet best = avx512 ? KernelSet::kAvx512 : avx2 ? KernelSet::kAvx2 : belowAvx2;
  struct Case {
    KernelSet asked;
    KernelSet expected;
  };
  const Case cases[] = {
      {KernelSet::kPlain, KernelSet::kPlain},
      {KernelSet::kAvx2, avx2 ? KernelSet::kAvx2 : belowAvx2},
      {KernelSet::kAvx512, best},
      {KernelSet::kAvx512Vbmi, KernelSetAvailable(KernelSet::kAvx512Vbmi) ? KernelSet::kAvx512Vbmi : best},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(KernelSetName(c.asked));
    // The returned set and the active set are checked separately, as callers may rely on either
    // one.
    EXPECT_EQ(UseKernels(c.asked), c.expected);
    EXPECT_EQ(ActiveKernelSet(), c.expected);
  }
  UseKernels(previous);
}

INSTANTIATE_TEST_SUITE_P(GraphicTools, ResampleKernelsTest,
                         ::testing::Values(KernelSet::kPlain, KernelSet::kAvx2, KernelSet::kAvx512,
                                           KernelSet::kAvx512Vbmi),
                         [](const ::testing::TestParamInfo<KernelSet>& info) {
                           // The name becomes part of the test name, where GoogleTest accepts only
                           // letters, digits and underscores, and it must differ for each set.
                           return std::string(KernelSetName(info.param));
                         });

// ---- ResizeBitmap

TEST(GraphicToolsResizeBitmap, NegativeSideFollowsTheAspectRatio) {
  struct Case {
    int sw, sh, newWidth, newHeight, width, height;
  };
  const Case cases[] = {
      {640, 480, -1, 240, 320, 240},
      {320, 200, 300, -1, 300, 187},  // 200 * 300 div 320 = 187.5 truncated
      {640, 400, 300, 200, 300, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh));
    Picture24 picture = NoisePicture(c.sw, c.sh, 3);
    // Computed before the call, because ResizeBitmap replaces the contents of its source.
    const Picture24 expected = RefStretch(picture, c.width, c.height, kMitchellFilterIndex);
    // Success is reported by returning the address of the picture passed in. For -1 by 240 the
    // width is 640 * 240 / 480 = 320; with both sides given, the aspect ratio is not enforced.
    EXPECT_EQ(ResizeBitmap(picture, c.newWidth, c.newHeight, kMitchellFilterIndex, kStretchFiltered), &picture);
    EXPECT_TRUE(SamePixels(expected, picture));
  }
}

TEST(GraphicToolsResizeBitmap, BothSidesNegativeGiveNoneAndChangeNothing) {
  Picture24 picture = NoisePicture(12, 9, 4);
  const Picture24 before = picture;
  EXPECT_EQ(ResizeBitmap(picture, -1, -1, kMitchellFilterIndex, kStretchFiltered), nullptr);
  // Any negative number counts as an open side, not just -1. With both open there is nothing to
  // derive a size from.
  EXPECT_EQ(ResizeBitmap(picture, -5, -300, kMitchellFilterIndex, kStretchHalftone), nullptr);
  EXPECT_TRUE(picture == before);
}

TEST(GraphicToolsResizeBitmap, DivisionByZeroIsRaisedAndChangesNothing) {
  struct Case {
    int sw, sh, newWidth, newHeight, method;
  };
  const Case cases[] = {
      {0, 5, 10, 10, kStretchFiltered}, {5, 0, 10, 10, kStretchFiltered},
      {0, 0, 1, 1, kStretchHalftone},   {5, 0, -1, 3, kStretchFiltered},  // aspect divides by 0
      {0, 5, 3, -1, kStretchFiltered},  {0, 5, -1, 3, kStretchFiltered},  // 0 wide: scale divides
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh) + " to " + std::to_string(c.newWidth) + "x" +
                 std::to_string(c.newHeight));
    Picture24 picture(c.sw, c.sh);
    const Picture24 before = picture;
    // The exception must come before the picture is touched. In the last case the width works out
    // as 0 * 3 / 5 = 0, so the aspect step succeeds and the error arises only at the scale.
    EXPECT_THROW(ResizeBitmap(picture, c.newWidth, c.newHeight, kMitchellFilterIndex, c.method), std::domain_error);
    EXPECT_TRUE(picture == before);
  }
  Picture24 empty;
  Picture24 destination(3, 3);
  EXPECT_THROW(StretchFiltered(empty, destination, kMitchellFilterIndex), std::domain_error);
}

TEST(GraphicToolsResizeBitmap, OtherMethodsOnlyResizeToBlack) {
  Picture24 picture = NoisePicture(8, 6, 9);
  // Method 2 is neither filtered nor halftone. The open side is still worked out, 6 * 4 / 8 = 3,
  // but no source pixel reaches the result.
  ASSERT_EQ(ResizeBitmap(picture, 4, -1, kMitchellFilterIndex, 2), &picture);
  EXPECT_TRUE(SamePixels(Picture24(4, 3), picture));
}

TEST(GraphicToolsResizeBitmap, InPlaceMatchesResizeInto) {
  Picture24 picture = NoisePicture(640, 400, 6);
  const Picture24 into = Resized(picture, 300, 200, kMitchellFilterIndex);
  // The second round starts from a fresh copy, so a result that depended on scratch memory from
  // the first would differ.
  for (int round = 0; round < 2; ++round) {
    Picture24 copy = picture;
    ASSERT_EQ(ResizeBitmap(copy, 300, 200, kMitchellFilterIndex, kStretchFiltered), &copy);
    EXPECT_TRUE(SamePixels(into, copy));
  }
}

}  // namespace
}  // namespace vantorel
