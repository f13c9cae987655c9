// The device-independent Bitmap and its conversion to Picture24.
#include "picture/Bitmap.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace vantorel {
namespace {

TEST(BitmapLayout, AllocateLaysOutHeaderTableAndRows) {
  Bitmap bitmap;
  ASSERT_TRUE(bitmap.Allocate(5, 3, 4, 16));
  // 5 pixels of 4 bits are 20 bits, rounded up to one 32-bit word.
  EXPECT_EQ(bitmap.RowSize(), 4);
  // The header takes 40 bytes and 16 colours of 4 bytes take 64, so the pixels start at 104; three
  // rows of 4 bytes follow.
  EXPECT_EQ(bitmap.PixelOffset(), 40u + 64u);
  EXPECT_EQ(bitmap.BlockSize(), 40u + 64u + 12u);
  EXPECT_EQ(bitmap.Pixels(), bitmap.Block() + 104);
  // Rows are stored bottom up: in a bitmap 3 high, the last stored row is the top line.
  EXPECT_EQ(bitmap.Row(2), bitmap.ScanLine(0));
  const BitmapInfoHeader h = bitmap.Header();
  EXPECT_EQ(h.biSize, 40u);
  EXPECT_EQ(h.biWidth, 5);
  EXPECT_EQ(h.biHeight, 3);
  EXPECT_EQ(h.biPlanes, 1);
  EXPECT_EQ(h.biBitCount, 4);
  EXPECT_EQ(h.biSizeImage, 12u);
  // The block's own bytes, little-endian: biWidth at 4, biBitCount at 14.
  EXPECT_EQ(bitmap.Block()[4], 5);
  EXPECT_EQ(bitmap.Block()[14], 4);
  for (size_t i = 40; i < bitmap.PixelOffset(); ++i) EXPECT_EQ(bitmap.Block()[i], 0) << i;
}

TEST(BitmapLayout, RefusesSizesOutsideA32BitBlock) {
  Bitmap bitmap;
  // 65536 * 65536 bytes are 2^32, which a 32-bit size would wrap to 0; the refusal must leave the
  // bitmap empty rather than half set up.
  EXPECT_FALSE(bitmap.Allocate(65536, 65536, 8, 256));
  EXPECT_TRUE(bitmap.Empty());
  EXPECT_FALSE(bitmap.Allocate(0, 4, 8, 256));
  EXPECT_FALSE(bitmap.Allocate(4, -1, 8, 256));
}

TEST(BitmapLayout, ReuseKeepsTheStorage) {
  Bitmap bitmap;
  ASSERT_TRUE(bitmap.Allocate(64, 64, 24, 0));
  // The pointer can stay the same because no later block is larger than the first: 12328 bytes,
  // then 1192, then 12328 again. Clear gives up the size but not the memory.
  const uint8_t* block = bitmap.Block();
  ASSERT_TRUE(bitmap.Allocate(16, 8, 8, 256));
  EXPECT_EQ(bitmap.Block(), block);
  bitmap.Clear();
  EXPECT_TRUE(bitmap.Empty());
  ASSERT_TRUE(bitmap.Allocate(64, 64, 24, 0));
  EXPECT_EQ(bitmap.Block(), block);
}

// A bitmap of random pixels and colours; the colour table is full for its bit count.
Bitmap RandomBitmap(int width, int height, uint16_t bits, std::mt19937& random) {
  Bitmap bitmap;
  // 24-bit pixels carry their colour themselves and need no table.
  const uint32_t colors = bits <= 8 ? 1u << bits : 0;
  EXPECT_TRUE(bitmap.Allocate(width, height, bits, colors));
  std::uniform_int_distribution<int> byte(0, 255);
  for (uint32_t i = 0; i < colors; ++i) {
    bitmap.SetColor(i, static_cast<uint8_t>(byte(random)), static_cast<uint8_t>(byte(random)),
                    static_cast<uint8_t>(byte(random)));
  }
  // Padding bytes at row ends get random values too, so a converter that took them for pixels
  // would be found.
  for (size_t i = bitmap.PixelOffset(); i < bitmap.BlockSize(); ++i) {
    bitmap.Block()[i] = static_cast<uint8_t>(byte(random));
  }
  return bitmap;
}

// Pixel x of line y as blue, green, red, read the slow way.
std::array<uint8_t, 3> SlowPixel(const Bitmap& bitmap, int x, int y) {
  const uint8_t* line = bitmap.ScanLine(y);
  const int bits = bitmap.BitCount();
  if (bits == 24) return {line[3 * x], line[3 * x + 1], line[3 * x + 2]};
  const int bit = x * bits;  // from the high bit of the line's first byte
  // For 4 bits and x = 5, bit is 20: byte 2, shift 8 - 4 - 4 = 0, so the low half of the byte is
  // the index. An even x takes the high half.
  const int index = (line[bit / 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1);
  // A table entry takes 4 bytes, of which the first three are blue, green and red.
  const uint8_t* entry = bitmap.ColorTable() + 4 * index;
  return {entry[0], entry[1], entry[2]};
}

class BitmapConversion : public testing::TestWithParam<uint16_t> {};

TEST_P(BitmapConversion, EveryPixelIsItsColorTableEntry) {
  const uint16_t bits = GetParam();
  std::mt19937 random(bits);
  // Shared by the widths, so each conversion after the first writes over the bytes of another
  // size.
  Picture24 picture;
  // Widths around the 4-pixel and whole-byte steps of the converter, and around its 64-pixel
  // groups (the last group of a row overlaps the one before).
  std::vector<int> widths = {63, 64, 65, 127, 128, 129, 200, 640};
  for (int width = 1; width <= 19; ++width) widths.push_back(width);
  for (int width : widths) {
    const Bitmap bitmap = RandomBitmap(width, 3, bits, random);
    ASSERT_TRUE(ToPicture24(bitmap, picture));
    ASSERT_EQ(picture.Width(), width);
    ASSERT_EQ(picture.Height(), 3);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < width; ++x) {
        const uint8_t* p = picture.Row(y) + 3 * x;
        ASSERT_EQ((std::array<uint8_t, 3>{p[0], p[1], p[2]}), SlowPixel(bitmap, x, y))
            << "width " << width << " pixel " << x << "," << y;
      }
    }
    EXPECT_EQ(ToPicture24(bitmap), picture);
  }
}

INSTANTIATE_TEST_SUITE_P(BitCounts, BitmapConversion, testing::Values(1, 4, 8, 24),
                         [](const auto& info) { return "Bits" + std::to_string(info.param); });

TEST(BitmapConversion8, IndicesBeyondAShortTableAreBlack) {
  std::mt19937 random(16);
  Bitmap bitmap;
  ASSERT_TRUE(bitmap.Allocate(130, 2, 8, 16));
  // SetColor takes red, green and blue, while pixels are stored blue first. No channel here is 0,
  // so a table colour cannot pass for black.
  for (uint32_t i = 0; i < 16; ++i) bitmap.SetColor(i, uint8_t(i + 201), uint8_t(i + 101), uint8_t(i + 1));
  std::uniform_int_distribution<int> byte(0, 255);
  for (size_t i = bitmap.PixelOffset(); i < bitmap.BlockSize(); ++i) bitmap.Block()[i] = uint8_t(byte(random));
  const Picture24 picture = ToPicture24(bitmap);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 130; ++x) {
      const int index = bitmap.ScanLine(y)[x];
      const uint8_t* p = picture.Row(y) + 3 * x;
      const std::array<uint8_t, 3> expected =
          index < 16 ? std::array<uint8_t, 3>{uint8_t(index + 1), uint8_t(index + 101), uint8_t(index + 201)}
                     : std::array<uint8_t, 3>{0, 0, 0};
      ASSERT_EQ((std::array<uint8_t, 3>{p[0], p[1], p[2]}), expected) << "pixel " << x << "," << y;
    }
  }
}

TEST(BitmapConversionReuse, ConvertsIntoAnExistingPictureOfAnotherSize) {
  std::mt19937 random(7);
  const Bitmap large = RandomBitmap(40, 30, 8, random);
  const Bitmap small = RandomBitmap(7, 5, 8, random);
  Picture24 picture(100, 100);
  const uint8_t* storage = picture.Data();
  // Both results are smaller than the 100 x 100 picture, so its storage is enough. The larger one
  // comes second and has to replace what the smaller one left.
  ASSERT_TRUE(ToPicture24(small, picture));
  EXPECT_EQ(picture.Data(), storage);
  EXPECT_EQ(picture, ToPicture24(small));
  ASSERT_TRUE(ToPicture24(large, picture));
  EXPECT_EQ(picture, ToPicture24(large));
}

TEST(BitmapConversionReuse, OtherBitCountsAndEmptyBitmapsGiveAnEmptyPicture) {
  Picture24 picture(4, 4);
  Bitmap bitmap;
  EXPECT_FALSE(ToPicture24(bitmap, picture));
  EXPECT_TRUE(picture.Empty());
  ASSERT_TRUE(bitmap.Allocate(4, 4, 16, 0));
  // Filled again on purpose: the first refusal has emptied the picture, and the check below would
  // otherwise pass without proving anything.
  picture.Resize(4, 4);
  EXPECT_FALSE(ToPicture24(bitmap, picture));
  EXPECT_TRUE(picture.Empty());
}

}  // namespace
}  // namespace vantorel
