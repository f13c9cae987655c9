// In-memory pictures.
//
// Picture24 is the program's working picture: width x height pixels of three bytes each in the
// order blue, green, red, row 0 at the top, rows addressed by index. The resampler reads and
// writes it, the preview shows it.
//
// Bitmap is a device-independent bitmap as the picture reader builds it: one block holding a
// 40-byte BITMAPINFOHEADER, a colour table and the pixel rows, bottom-up. ToPicture24 turns any
// Bitmap of 1, 4, 8 or 24 bits per pixel into a Picture24.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/KeptMemory.h"

namespace vantorel {

class Picture24 {
 public:
  Picture24() = default;
  // A picture of the given size; its pixels are zero.
  Picture24(int32_t width, int32_t height) { Resize(width, height); }

  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  // Bytes from one row to the next: three a pixel, no padding.
  size_t Stride() const { return static_cast<size_t>(width_) * 3; }
  bool Empty() const { return width_ <= 0 || height_ <= 0; }

  uint8_t* Row(int32_t y) { return pixels_.data() + static_cast<size_t>(y) * Stride(); }
  const uint8_t* Row(int32_t y) const { return pixels_.data() + static_cast<size_t>(y) * Stride(); }
  uint8_t* Data() { return pixels_.data(); }
  const uint8_t* Data() const { return pixels_.data(); }
  size_t ByteSize() const { return pixels_.size(); }

  // Gives the picture a new size. The storage is kept when it is large enough, so a picture
  // reused for the same work does not touch fresh memory again; the pixel values are then
  // whatever the storage held (new storage is zero).
  void Resize(int32_t width, int32_t height) {
    width_ = width < 0 ? 0 : width;
    height_ = height < 0 ? 0 : height;
    pixels_.resize(static_cast<size_t>(width_) * 3 * static_cast<size_t>(height_));
  }

  friend bool operator==(const Picture24& a, const Picture24& b) {
    return a.width_ == b.width_ && a.height_ == b.height_ && a.pixels_ == b.pixels_;
  }

 private:
  int32_t width_ = 0;
  int32_t height_ = 0;
  // Kept memory: a preview's picture recomputed on the next load reuses the same pages.
  std::vector<uint8_t, KeptAllocator<uint8_t>> pixels_;
};

// The 40-byte header at the start of a device-independent bitmap (BITMAPINFOHEADER), fields in
// file order, little-endian in the block.
struct BitmapInfoHeader {
  uint32_t biSize = 0;
  int32_t biWidth = 0;
  int32_t biHeight = 0;  // positive: rows stored bottom-up
  uint16_t biPlanes = 0;
  uint16_t biBitCount = 0;
  uint32_t biCompression = 0;  // 0: BI_RGB, uncompressed
  uint32_t biSizeImage = 0;
  int32_t biXPelsPerMeter = 0;
  int32_t biYPelsPerMeter = 0;
  uint32_t biClrUsed = 0;
  uint32_t biClrImportant = 0;
};
static_assert(sizeof(BitmapInfoHeader) == 40, "BITMAPINFOHEADER is 40 bytes");

// A device-independent bitmap in one block of bytes:
//   [0, 40)                    the BitmapInfoHeader
//   [40, 40 + 4 * Colors())    the colour table, entries of blue, green, red, 0
//   [PixelOffset(), BlockSize()) Height() rows of RowSize() bytes, the bottom line first
// Rows are padded to a multiple of four bytes. An empty Bitmap has no block.
//
// The storage is kept across Allocate and Clear calls, so a Bitmap reused for pictures of the
// same size touches no fresh memory.
class Bitmap {
 public:
  // Bytes of one row of `width` pixels at `bitCount` bits: rounded up to whole 32-bit words.
  static int64_t RowSizeFor(int32_t width, uint32_t bitCount) {
    return ((static_cast<int64_t>(width) * bitCount + 31) & ~int64_t{31}) / 8;
  }
  // Bytes of the whole block: header, colour table and rows.
  static int64_t BlockSizeFor(int32_t width, int32_t height, uint32_t bitCount, uint32_t colors) {
    return RowSizeFor(width, bitCount) * height + 40 + 4 * static_cast<int64_t>(colors);
  }
  // The largest block a Bitmap holds: its size is a signed 32-bit byte count.
  static constexpr int64_t kMaxBlockSize = INT32_MAX;

  Bitmap() = default;
  Bitmap(const Bitmap& other);
  Bitmap& operator=(const Bitmap& other);
  Bitmap(Bitmap&& other) noexcept;
  Bitmap& operator=(Bitmap&& other) noexcept;
  ~Bitmap() = default;

  // Lays the block out for a picture of width x height (both at least 1) with `colors` colour
  // table entries: the header is filled (biSize 40, biPlanes 1, BI_RGB, biSizeImage = RowSize x
  // height, the rest 0), the colour table is cleared, the pixel rows hold whatever the storage
  // held. Returns false, leaving the Bitmap empty, when the size is out of range or the block
  // exceeds kMaxBlockSize; throws std::bad_alloc when memory runs out.
  bool Allocate(int32_t width, int32_t height, uint16_t bitCount, uint32_t colors);
  // Makes the Bitmap empty; its storage is kept for the next Allocate.
  void Clear();

  bool Empty() const { return blockSize_ == 0; }
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  uint16_t BitCount() const { return bitCount_; }
  uint32_t Colors() const { return colors_; }
  int32_t RowSize() const { return rowSize_; }
  size_t PixelOffset() const { return 40 + 4 * static_cast<size_t>(colors_); }

  // A copy of the header as it stands in the block.
  BitmapInfoHeader Header() const;

  // Colour-table entry i (< Colors()): four bytes blue, green, red, 0.
  uint8_t* ColorTable() { return block_.get() + 40; }
  const uint8_t* ColorTable() const { return block_.get() + 40; }
  void SetColor(uint32_t i, uint8_t red, uint8_t green, uint8_t blue) {
    uint8_t* entry = ColorTable() + 4 * static_cast<size_t>(i);
    entry[0] = blue;
    entry[1] = green;
    entry[2] = red;
    entry[3] = 0;
  }

  // The first row in memory, which is the bottom line of the picture.
  uint8_t* Pixels() { return block_.get() + PixelOffset(); }
  const uint8_t* Pixels() const { return block_.get() + PixelOffset(); }
  // Row r counted in memory order (r = 0 is the bottom line).
  uint8_t* Row(int32_t r) { return Pixels() + static_cast<size_t>(r) * static_cast<size_t>(rowSize_); }
  const uint8_t* Row(int32_t r) const { return Pixels() + static_cast<size_t>(r) * static_cast<size_t>(rowSize_); }
  // Line y counted from the top of the picture (y = 0 is the last row in memory).
  uint8_t* ScanLine(int32_t y) { return Row(height_ - 1 - y); }
  const uint8_t* ScanLine(int32_t y) const { return Row(height_ - 1 - y); }

  // The whole device-independent bitmap as one block of BlockSize() bytes.
  const uint8_t* Block() const { return block_.get(); }
  uint8_t* Block() { return block_.get(); }
  size_t BlockSize() const { return blockSize_; }

  // Same layout and same bytes, row padding included.
  friend bool operator==(const Bitmap& a, const Bitmap& b);

 private:
  std::unique_ptr<uint8_t[]> block_;
  size_t capacity_ = 0;
  size_t blockSize_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t rowSize_ = 0;
  uint32_t colors_ = 0;
  uint16_t bitCount_ = 0;
};

// Turns rows of a 1-, 4-, 8- or 24-bit bitmap into rows of a 24-bit picture, each palette index
// into its colour-table entry. colorTable holds `colors` entries of blue, green, red, 0 (as the
// DIB's colour table); indices beyond them give black.
class RowConverter {
 public:
  RowConverter(uint16_t bitCount, const uint8_t* colorTable, uint32_t colors);
  // One row of `width` pixels: src as a bitmap row of this bit count, dst 3 * width bytes.
  void Convert(const uint8_t* src, uint8_t* dst, int32_t width) const;
  // 8 bits: the colour table as three planes of 256 bytes, blue, green and red; indices beyond
  // the table's colours give black.
  const uint8_t* Planes() const { return planes_.data(); }

 private:
  void Convert8(const uint8_t* src, uint8_t* dst, int32_t width) const;
  template <int kBits>
  void ConvertPacked(const uint8_t* src, uint8_t* dst, int32_t width) const;

  uint16_t bits_;
  std::array<uint32_t, 256> color_{};
  std::array<std::array<uint8_t, 24>, 256> expand_{};
  // 8 bits: the table as three planes of 256 bytes, blue, green and red, for lookups by byte
  // permutes.
  alignas(64) std::array<uint8_t, 768> planes_{};
};

// Converts a Bitmap of 1, 4, 8 or 24 bits per pixel into `out`, which takes the bitmap's size
// and keeps its storage when that is large enough. Each palette index becomes its colour-table
// entry (an index beyond the table becomes black); 24-bit pixels are copied. Rows come out top
// first. Returns false and leaves `out` empty for an empty Bitmap or another bit count.
bool ToPicture24(const Bitmap& bitmap, Picture24& out);
// The same into a new picture; empty when the conversion fails.
Picture24 ToPicture24(const Bitmap& bitmap);

}  // namespace vantorel
