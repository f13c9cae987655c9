#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "picture/Bitmap.h"
#include "picture/files/PictureFiles.h"

namespace vantorel {
namespace {

// A picture whose every byte differs from its neighbours, so that a swapped channel, a shifted
// row or a lost last row shows.
Picture24 Pattern(int32_t width, int32_t height) {
  Picture24 picture(width, height);
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = picture.Row(y);
    for (size_t i = 0; i < picture.Stride(); ++i) row[i] = static_cast<uint8_t>(i * 7 + static_cast<size_t>(y) * 13);
  }
  return picture;
}

// The thumbnail's own PNG settings: other bytes, but the same picture and the same text entries
// as the PNG every other command writes.
TEST(ThumbnailPng, DecodesToThePicturesOfTheUsualPng) {
  const std::vector<PngText> texts = {{"Thumb::URI", "file:///home/a/b.vtl"}, {"Thumb::MTime", "1700000000"}};
  const struct { int32_t width, height; } sizes[] = {{1, 1}, {256, 192}, {255, 1}, {1, 256}, {97, 61}, {2000, 3}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
    const Picture24 picture = Pattern(s.width, s.height);
    const std::vector<uint8_t> thumbnail = EncodeThumbnailPng(picture, texts, "t.png");
    const std::vector<uint8_t> usual = EncodePngWithText(picture, texts, "t.png");
    EXPECT_TRUE(DecodeImage(thumbnail, ImageFormat::kPng, "t.png") == picture);
    // The chunks before the pixels (the header and the texts) are the same bytes; the pixels'
    // chunk begins with its length.
    const std::string idat = "IDAT";
    const auto usualPixels = std::search(usual.begin(), usual.end(), idat.begin(), idat.end());
    const auto thumbnailPixels = std::search(thumbnail.begin(), thumbnail.end(), idat.begin(), idat.end());
    ASSERT_NE(usualPixels, usual.end());
    EXPECT_EQ(std::vector<uint8_t>(usual.begin(), usualPixels - 4),
              std::vector<uint8_t>(thumbnail.begin(), thumbnailPixels - 4));
  }
}

TEST(ThumbnailPng, RefusesWhatTheUsualPngRefuses) {
  EXPECT_THROW(EncodeThumbnailPng(Picture24(), {}, "t.png"), PictureFileError);
  const std::vector<PngText> badKeyword = {{"", "x"}};
  EXPECT_THROW(EncodeThumbnailPng(Pattern(2, 2), badKeyword, "t.png"), PictureFileError);
}

}  // namespace
}  // namespace vantorel
