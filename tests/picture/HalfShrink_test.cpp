// Which lists the exact integer path for shrinks to half takes: both axes halved, with weights
// that are integers over one denominator; everything else keeps the usual kernels.
#include "picture/HalfShrink.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vantorel {
namespace {

ContributionLists Lists(int32_t sourceSize, int32_t destSize, int32_t filter, int32_t method) {
  ContributionLists lists;
  if (method == kStretchHalftone && destSize < sourceSize) {
    lists.BuildAreaAverage(sourceSize, destSize);
  } else {
    lists.Build(sourceSize, destSize, FilterAt(filter));
  }
  return lists;
}

TEST(HalfShrinkPlan, TakesBothAxesHalvedWithIntegerWeights) {
  struct Case {
    int32_t sw, sh, dw, dh, filter, method;
    bool usable;
  };
  const Case cases[] = {
      {640, 480, 320, 240, kMitchellFilterIndex, kStretchFiltered, true},
      {2, 2, 1, 1, kMitchellFilterIndex, kStretchFiltered, true},           // every tap folded, some twice
      {14, 6, 7, 3, kMitchellFilterIndex, kStretchFiltered, true},          // odd halves
      {640, 480, 320, 240, 1, kStretchFiltered, true},                      // triangle: 1/4, 1/2, 1/4
      {640, 480, 320, 240, kMitchellFilterIndex, kStretchHalftone, true},   // area average: 1/2, 1/2
      {640, 480, 321, 240, kMitchellFilterIndex, kStretchFiltered, false},  // just off half
      {640, 480, 320, 241, kMitchellFilterIndex, kStretchFiltered, false},
      {641, 480, 320, 240, kMitchellFilterIndex, kStretchFiltered, false},
      {640, 480, 300, 200, kMitchellFilterIndex, kStretchFiltered, false},
      {640, 480, 320, 480, kMitchellFilterIndex, kStretchFiltered, false},  // rows kept
      {640, 480, 320, 240, 5, kStretchFiltered, false},                     // Lanczos: no common denominator
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh) + " to " + std::to_string(c.dw) + "x" +
                 std::to_string(c.dh) + " filter " + std::to_string(c.filter) + " method " + std::to_string(c.method));
    const HalfShrinkPlan plan =
        PlanHalfShrink(Lists(c.sw, c.dw, c.filter, c.method), Lists(c.sh, c.dh, c.filter, c.method), c.sw, c.sh);
    EXPECT_EQ(plan.usable, c.usable);
  }
}

TEST(HalfShrinkPlan, MitchellWeightsAreIntegersOver288) {
  const HalfShrinkPlan plan = PlanHalfShrink(Lists(64, 32, kMitchellFilterIndex, kStretchFiltered),
                                             Lists(10, 5, kMitchellFilterIndex, kStretchFiltered), 64, 10);
  ASSERT_TRUE(plan.usable);
  const std::vector<int16_t> expected = {-5, 8, 77, 128, 77, 8, -5, 0};
  for (const auto* taps : {&plan.columns, &plan.rows}) {
    EXPECT_EQ(std::vector<int16_t>(taps->weights, taps->weights + 8), expected);
    EXPECT_EQ(taps->denominator, 288);
    EXPECT_EQ(taps->tie, 144);
    EXPECT_EQ(taps->scale, static_cast<float>(1.0 / 288));
    // Rounded in 16 bits: floor(sum / 2) + 72, divided by 144 as a shift by 4 and a multiply.
    EXPECT_EQ(taps->halfOffset, 72);
    EXPECT_EQ(taps->halfDenominator, 144);
    EXPECT_EQ(taps->shift, 4);
    EXPECT_NE(taps->multiplier, 0);
  }
}

}  // namespace
}  // namespace vantorel
