/*
 * Checks that a thumbnail made from the bytes of a cockpit file equals one made straight from the
 * picture inside it, and that input which cannot give one fails with a telling reason. The
 * cockpits are built in memory from a spec and passed with a quoted file name, which some of the
 * expected reasons repeat.
 */
#include "commands/CockpitThumbnail.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CockpitFixture.h"
#include "picture/Thumbnail.h"

namespace vantorel {
namespace {

using test::Bytes;
using test::CockpitSpec;
using test::MakeCockpit;
using ::testing::HasSubstr;

TEST(CockpitThumbnail, IsThePictureFittedForBothTypes) {
  for (uint8_t type : {0, 1}) {
    SCOPED_TRACE(type);
    CockpitSpec spec;
    spec.typeByte = type;
    spec.picture = test::SolidPcx(200, 100, 10, 200, 30);
    const Result<Picture24> thumbnail = MakeCockpitThumbnail(MakeCockpit(spec), 64, "\"c.vtl\"");
    ASSERT_TRUE(thumbnail.ok()) << thumbnail.reason();
    PcxPalette palette;
    Picture24 expected;
    ASSERT_TRUE(MakeThumbnailPicture(palette, spec.picture, 64, expected).ok());
    // The 200 x 100 picture is fitted into a square of 64: the width sets the scale, 64 / 200 =
    // 0.32, and the height becomes 100 * 0.32 = 32.
    EXPECT_EQ(thumbnail->Width(), 64);
    EXPECT_EQ(thumbnail->Height(), 32);
    EXPECT_TRUE(*thumbnail == expected);
  }
}

// Each file that does not load, with the words of its reason.
TEST(CockpitThumbnail, AFileThatDoesNotLoadGivesTheReason) {
  CockpitSpec good;
  good.picture = test::SolidPcx(64, 8, 1, 2, 3);
  const Bytes cockpit = MakeCockpit(good);
  Bytes illegal = cockpit;
  illegal[kCockpitTypeOffset] = 2;
  Bytes cutPicture = cockpit;
  // Only 130 bytes stay behind the picture's offset, the number the expected reason names.
  cutPicture.resize(kPictureOffset + 130);
  CockpitSpec badPcx = good;
  // Changed in the spec before the cockpit is built, so the file around the picture stays whole
  // and the failure comes from decoding.
  badPcx.picture[3] = 2;  // 2 bits per pixel: no layout
  struct Case {
    const char* name;
    Bytes file;
    int32_t size;
    const char* reason;
  };
  const Case cases[] = {
      {"empty", {}, 128, "\"c.vtl\" is 0 bytes long"},
      {"header cut", Bytes(cockpit.begin(), cockpit.begin() + 7), 128, "7 bytes long"},
      {"illegal type", illegal, 128, "Illegal cockpit file! (\"c.vtl\": type byte 2)"},
      {"picture past the end", cutPicture, 128, "reaches past the 130 picture bytes"},
      {"picture of no layout", MakeCockpit(badPcx), 128, "gives no bitmap (status 3, unsupported format"},
      {"size 0", cockpit, 0, "a thumbnail of 0 pixels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<Picture24> thumbnail = MakeCockpitThumbnail(c.file, c.size, "\"c.vtl\"");
    ASSERT_FALSE(thumbnail.ok());
    EXPECT_THAT(thumbnail.reason(), HasSubstr(c.reason));
  }
}

}  // namespace
}  // namespace vantorel
