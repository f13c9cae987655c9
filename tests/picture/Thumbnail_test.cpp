/*
 * Checks thumbnail making in two layers: first the size arithmetic of FitThumbnail on plain
 * numbers, then the pixels MakeThumbnailPicture gives for the example cockpits. The pixel test
 * builds its expected picture from the same FitThumbnail result, so a wrong size rule shows in the
 * first test rather than there. The last test feeds half of a cockpit's picture bytes and looks at
 * the status, the reason and the output picture.
 */
#include "picture/Thumbnail.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "TestFiles.h"
#include "cockpit/CockpitFile.h"
#include "picture/GraphicTools.h"

namespace vantorel {
namespace {

const std::filesystem::path kExamples = std::filesystem::path(VANTOREL_SOURCE_DIR) / "examples";

TEST(Thumbnail, FitsTheLongerSideAndNeverEnlarges) {
  struct Case {
    int32_t width, height, size;
    PictureSize fitted;
  };
  // The shorter side is scaled by size / longer side: 480 * 128 / 640 = 96. For 4000 x 1 that
  // gives 0.032, which rounds to 0 and has to be raised to 1.
  const Case cases[] = {
      {640, 480, 128, {128, 96}},                                // SVGA cockpit, normal size
      {640, 480, 256, {256, 192}},                               // large
      {320, 200, 128, {128, 80}},                                // VGA cockpit
      {480, 640, 128, {96, 128}},                                // taller than wide
      {640, 640, 100, {100, 100}}, {640, 480, 640, {640, 480}},  // exactly the size: kept
      {320, 200, 512, {320, 200}},                               // smaller: kept, not enlarged
      {300, 200, 128, {128, 85}},                                // 85.33 rounds down
      {300, 199, 128, {128, 85}},                                // 84.91 rounds up
      {4000, 1, 128, {128, 1}},                                  // never thinner than one pixel
      {1, 4000, 128, {1, 128}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " into " + std::to_string(c.size));
    const PictureSize fitted = FitThumbnail(c.width, c.height, c.size);
    EXPECT_EQ(fitted.width, c.fitted.width);
    EXPECT_EQ(fitted.height, c.fitted.height);
  }
  // Half a pixel exactly: 2 * 3 / 4 = 1.5 rounds up.
  EXPECT_EQ(FitThumbnail(4, 3, 2), (PictureSize{2, 2}));
}

// The streamed thumbnail against the whole picture decoded, then resized as the resize command
// does when the picture shrinks, or left as decoded when it fits.
TEST(Thumbnail, IsTheWholePictureResizedOrAsDecoded) {
  for (const char* file : {"svga-sample.vtl", "vga-sample.vtl"}) {
    const CockpitPicture picture = ReadCockpitPicture(kExamples / file);
    PcxPalette wholePalette;
    TPCX reader(wholePalette);
    Bitmap bitmap;
    ASSERT_TRUE(reader.LoadBitmap(picture.bytes, bitmap).ok());
    const Picture24 decoded = ToPicture24(bitmap);
    for (int32_t size : {16, 128, 256, 320, 1024}) {
      SCOPED_TRACE(std::string(file) + " at " + std::to_string(size));
      const PictureSize fitted = FitThumbnail(decoded.Width(), decoded.Height(), size);
      // A copy, because ResizeBitmap changes its argument in place and the decoded picture is
      // needed again for the next size.
      Picture24 expected = decoded;
      // Comparing widths alone is enough while the width is the longer side, since any shrink then
      // changes it.
      if (fitted.width != decoded.Width()) {
        ASSERT_NE(ResizeBitmap(expected, fitted.width, fitted.height, kMitchellFilterIndex, kStretchFiltered), nullptr);
      }
      // A fresh palette for each size, so the thumbnail cannot lean on colours left by the whole
      // decode or an earlier round.
      PcxPalette palette;
      Picture24 thumbnail;
      ASSERT_TRUE(MakeThumbnailPicture(palette, picture.bytes, size, thumbnail).ok());
      EXPECT_TRUE(thumbnail == expected);
    }
  }
}

TEST(Thumbnail, APictureCutShortGivesTheReadersStatusAndNoPicture) {
  const CockpitPicture picture = ReadCockpitPicture(kExamples / "svga-sample.vtl");
  // 128 asks for a shrink, while 1024 exceeds an SVGA cockpit's 640 x 480 and keeps the decoded
  // size, so the failure is tried on both routes.
  for (int32_t size : {128, 1024}) {
    SCOPED_TRACE(size);
    const std::span<const uint8_t> cut(picture.bytes.data(), picture.bytes.size() / 2);
    PcxPalette palette;
    // Starts as 3 x 3 so that a failed call that replaced or emptied the output would show in the
    // width checked below.
    Picture24 thumbnail(3, 3);
    const PcxResult made = MakeThumbnailPicture(palette, cut, size, thumbnail);
    EXPECT_EQ(made.status, PcxStatus::kUnreadable);
    EXPECT_NE(made.reason.find("the data ends"), std::string::npos) << made.reason;
    EXPECT_EQ(thumbnail.Width(), 3);
  }
}

}  // namespace
}  // namespace vantorel
