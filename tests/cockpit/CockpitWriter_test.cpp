// The cockpit file writer against the reads: every value written is the value read.
#include "cockpit/CockpitWriter.h"

#include <gtest/gtest.h>

#include <random>

#include "ResultAssert.h"
#include "TestFiles.h"

namespace vantorel {
namespace {

// The caller picks the type byte and both sizes, and everything else is drawn from its generator,
// so a fixed seed gives the same contents on every run. The name uses only the letters A to Z and
// so never holds a zero byte, which the writer refuses.
CockpitContents RandomContents(uint8_t typeByte, std::mt19937& rng, size_t nameSize, size_t pictureSize) {
  CockpitContents c;
  c.typeByte = typeByte;
  c.versionByte = static_cast<uint8_t>(rng());
  for (auto& xy : c.coordinates) xy = {static_cast<uint16_t>(rng()), static_cast<uint16_t>(rng())};
  c.lcdByte = static_cast<uint8_t>(rng());
  for (size_t i = 0; i < nameSize; ++i) c.pictureName += static_cast<char>('A' + rng() % 26);
  for (size_t i = 0; i < pictureSize; ++i) c.picture.push_back(static_cast<uint8_t>(rng()));
  return c;
}

TEST(CockpitWriter, TheReadsGiveBackWhatWasWritten) {
  struct Case {
    uint8_t typeByte;
    size_t nameSize;
    size_t pictureSize;
  };
  // Both type bytes occur, along with an empty name and picture, and the longest name together
  // with the largest picture, the last sizes the writer must still accept.
  const Case cases[] = {
      {0, 10, 8}, {1, 12, 1234}, {0, 0, 0}, {1, kMaxPictureNameSize, kMaxPictureSize}, {0, 100, 100000},
  };
  std::mt19937 rng(25);
  test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.typeByte) + ", name " + std::to_string(c.nameSize) + ", picture " +
                 std::to_string(c.pictureSize));
    const CockpitContents contents = RandomContents(c.typeByte, rng, c.nameSize, c.pictureSize);
    const Result<std::vector<uint8_t>> bytes = CockpitFileBytes(contents);
    ASSERT_TRUE(test::Succeeded(bytes));
    test::WriteFile(dir / "c.vtl", bytes.value());
    const CockpitBytes file(dir / "c.vtl");
    EXPECT_EQ(file.Header().typeByte, contents.typeByte);
    EXPECT_EQ(file.Header().versionByte, contents.versionByte);
    // coordinates runs in the order of kElementTable: entry i belongs to the element in row i,
    // with x at index 0 and y at 1.
    for (size_t i = 0; i < kElementTable.size(); ++i) {
      EXPECT_EQ(file.ElementCoordinate(kElementTable[i].element, Axis::kX), contents.coordinates[i][0]) << i;
      EXPECT_EQ(file.ElementCoordinate(kElementTable[i].element, Axis::kY), contents.coordinates[i][1]) << i;
    }
    // The read gives a position, not the stored byte, so the byte has to go through LcdRule before
    // the two can be compared.
    EXPECT_EQ(file.LcdUnitY(), LcdRule(contents.typeByte, contents.lcdByte));
    const CockpitPicture picture = file.Picture();
    EXPECT_EQ(picture.name, contents.pictureName);
    EXPECT_EQ(picture.size, static_cast<int32_t>(contents.picture.size()));
    EXPECT_EQ(picture.bytes, contents.picture);
  }
}

TEST(CockpitWriter, RefusesWhatTheFileCannotHold) {
  struct Case {
    const char* why;
    size_t nameSize;
    size_t pictureSize;
    bool zeroInName;
  };
  // Each case breaks one limit and keeps the other values small, so a refusal can be put down to
  // that limit.
  const Case cases[] = {
      {"a picture past the last used byte", 4, kMaxPictureSize + 1, false},
      {"a name that reaches the picture", kMaxPictureNameSize + 1, 8, false},
      {"a zero byte, which would end the name early", 4, 8, true},
  };
  std::mt19937 rng(1);
  for (const Case& c : cases) {
    CockpitContents contents = RandomContents(0, rng, c.nameSize, c.pictureSize);
    // The string keeps its length of 4 with the zero at index 1, so the writer is handed the
    // letters behind it too.
    if (c.zeroInName) contents.pictureName[1] = '\0';
    EXPECT_FALSE(CockpitFileBytes(contents).ok()) << c.why;
  }
}

TEST(CockpitWriter, LcdByteForEveryPositionTheRuleGives) {
  for (uint8_t typeByte : {0, 1}) {
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never
    // end.
    for (int b = 0; b < 256; ++b) {
      const int32_t y = LcdRule(typeByte, static_cast<uint8_t>(b));
      const std::optional<uint8_t> found = LcdByteFor(typeByte, y);
      ASSERT_TRUE(found.has_value()) << int{typeByte} << " " << b;
      EXPECT_EQ(LcdRule(typeByte, *found), y);
      // The loop passes through every byte that gives y, so a result above none of them is the
      // smallest: for 322 it must be 0, even when b is 153.
      EXPECT_LE(*found, b);  // the lowest
    }
  }
  // SVGA 322 comes from 0 and from 153; 323 from none; VGA 125 lies below the range.
  EXPECT_EQ(LcdByteFor(0, 322), std::optional<uint8_t>(0));
  EXPECT_EQ(LcdByteFor(0, 323), std::nullopt);
  EXPECT_EQ(LcdByteFor(1, 125), std::nullopt);
}

}  // namespace
}  // namespace vantorel
