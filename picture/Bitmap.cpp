/*
 * Manages the memory block of a device-independent bitmap and converts its rows to 24-bit pixels.
 * Allocate lays out header, colour table and rows in one block, which later calls reuse while
 * capacity_ suffices. ToPicture24 builds one RowConverter per bitmap, so the lookup tables are
 * computed once and shared by all rows. It walks the lines from the top, although the block stores
 * them bottom-up.
 */
#include "picture/Bitmap.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <new>
#include <utility>

#include "picture/Kernels.h"

namespace vantorel {

namespace {

// The block's header is little-endian whatever the machine's byte order.
void PutLe(uint8_t* at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
uint32_t GetLe(const uint8_t* at, int bytes) {
  uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= static_cast<uint32_t>(at[i]) << (8 * i);
  return value;
}

// Convert8 may pack pixels into 32-bit words when this holds; on other machines those stores would
// put the bytes in the wrong order.
constexpr bool kLittleEndian = std::endian::native == std::endian::little;

}  // namespace

// A colour-table entry as the three bytes blue, green, red in the low bytes of a little-endian
// word; the fourth byte is zero. 1 and 4 bits: a table from each source byte to the 8 or 2
// pixels it holds, 3 bytes each.
RowConverter::RowConverter(uint16_t bitCount, const uint8_t* colorTable, uint32_t colors) : bits_(bitCount) {
  // An index is at most one byte, and color_ and planes_ have room for 256 entries. Entries not
  // filled here stay zero, which is black.
  colors = std::min<uint32_t>(colors, 256);
  for (uint32_t i = 0; i < colors; ++i) {
    // Blue 0x10, green 0x20, red 0x30 become 0x302010. The clear top byte matters: Convert8 ORs
    // the next pixel's blue into it.
    color_[i] = colorTable[4 * i] | (colorTable[4 * i + 1] << 8) | (colorTable[4 * i + 2] << 16);
    for (uint32_t c = 0; c < 3; ++c) planes_[256 * c + i] = colorTable[4 * i + c];
  }
  if (bits_ == 1 || bits_ == 4) {
    const int pixelsPerByte = 8 / bits_;
    const int mask = (1 << bits_) - 1;
    for (int byte = 0; byte < 256; ++byte) {
      for (int p = 0; p < pixelsPerByte; ++p) {
        // The leftmost pixel sits in the high bits.
        const uint32_t c = color_[(byte >> (8 - bits_ * (p + 1))) & mask];
        uint8_t* e = expand_[static_cast<size_t>(byte)].data() + 3 * p;
        e[0] = static_cast<uint8_t>(c);
        e[1] = static_cast<uint8_t>(c >> 8);
        e[2] = static_cast<uint8_t>(c >> 16);
      }
    }
  }
}

// 8 bits: one table lookup a pixel; four pixels are packed into three 32-bit stores (each its
// own store: building the twelve bytes in memory first defeats store forwarding).
void RowConverter::Convert8(const uint8_t* src, uint8_t* dst, int32_t width) const {
  if (width >= 64) {
    // The kernel may be null, in which case the loops below do the whole row. It takes the colours
    // as planes_, not as color_.
    if (const auto kernel = ActiveKernels().convert8) {
      kernel(src, dst, width, planes_.data());
      return;
    }
  }
  int32_t x = 0;
  if constexpr (kLittleEndian) {
    for (; x + 4 <= width; x += 4, dst += 12) {
      const uint32_t c0 = color_[src[x]];
      const uint32_t c1 = color_[src[x + 1]];
      const uint32_t c2 = color_[src[x + 2]];
      const uint32_t c3 = color_[src[x + 3]];
      // Twelve output bytes hold four pixels: w0 is all of c0 plus blue of c1, w1 is green and red
      // of c1 plus blue and green of c2, w2 is red of c2 plus all of c3. Bits shifted off the top
      // are the ones the next word supplies.
      const uint32_t w0 = c0 | (c1 << 24);
      const uint32_t w1 = (c1 >> 8) | (c2 << 16);
      const uint32_t w2 = (c2 >> 16) | (c3 << 8);
      // memcpy because dst advances by three bytes a pixel and need not be aligned for a 32-bit
      // store.
      std::memcpy(dst, &w0, 4);
      std::memcpy(dst + 4, &w1, 4);
      std::memcpy(dst + 8, &w2, 4);
    }
  }
  // Takes the last zero to three pixels after the packed loop, or the entire row on a big-endian
  // machine.
  for (; x < width; ++x, dst += 3) {
    const uint32_t c = color_[src[x]];
    dst[0] = static_cast<uint8_t>(c);
    dst[1] = static_cast<uint8_t>(c >> 8);
    dst[2] = static_cast<uint8_t>(c >> 16);
  }
}

template <int kBits>
void RowConverter::ConvertPacked(const uint8_t* src, uint8_t* dst, int32_t width) const {
  constexpr int kPixelsPerByte = 8 / kBits;
  constexpr int kOutBytes = 3 * kPixelsPerByte;
  const int32_t wholeBytes = width / kPixelsPerByte;
  const int32_t restPixels = width % kPixelsPerByte;
  for (int32_t i = 0; i < wholeBytes; ++i, dst += kOutBytes) {
    std::memcpy(dst, expand_[src[i]].data(), kOutBytes);
  }
  // A partly used last byte is expanded only as far as the row goes, so dst is not overrun. Ten
  // pixels at 1 bit are one whole byte, 24 bytes out, then two pixels, 6 bytes out. With no
  // remainder, src is not read past its last whole byte.
  if (restPixels > 0) std::memcpy(dst, expand_[src[wholeBytes]].data(), 3 * restPixels);
}

void RowConverter::Convert(const uint8_t* src, uint8_t* dst, int32_t width) const {
  switch (bits_) {
    case 1: ConvertPacked<1>(src, dst, width); break;
    case 4: ConvertPacked<4>(src, dst, width); break;
    case 8: Convert8(src, dst, width); break;
    // 24-bit pixels already have the output's byte order; copying width * 3 bytes drops the row
    // padding. ToPicture24 turns other bit counts away before they get here.
    default: std::memcpy(dst, src, static_cast<size_t>(width) * 3); break;
  }
}

// The member initialisers have already made this an empty Bitmap, so assignment finds a null block
// with capacity 0.
Bitmap::Bitmap(const Bitmap& other) { *this = other; }

Bitmap& Bitmap::operator=(const Bitmap& other) {
  if (this == &other) return *this;
  if (capacity_ < other.blockSize_) {
    // new runs before reset, so if it throws, this Bitmap still has its old block and sizes.
    block_.reset(new uint8_t[other.blockSize_]);
    capacity_ = other.blockSize_;
  }
  if (other.blockSize_ > 0) std::memcpy(block_.get(), other.block_.get(), other.blockSize_);
  blockSize_ = other.blockSize_;
  width_ = other.width_;
  height_ = other.height_;
  rowSize_ = other.rowSize_;
  colors_ = other.colors_;
  bitCount_ = other.bitCount_;
  return *this;
}

Bitmap::Bitmap(Bitmap&& other) noexcept { *this = std::move(other); }

Bitmap& Bitmap::operator=(Bitmap&& other) noexcept {
  if (this == &other) return *this;
  block_ = std::move(other.block_);
  // The capacity must leave with the block: a moved-from Bitmap that kept it would make Allocate
  // skip new and write through a null pointer.
  capacity_ = std::exchange(other.capacity_, 0);
  blockSize_ = std::exchange(other.blockSize_, 0);
  width_ = std::exchange(other.width_, 0);
  height_ = std::exchange(other.height_, 0);
  rowSize_ = std::exchange(other.rowSize_, 0);
  colors_ = std::exchange(other.colors_, 0);
  bitCount_ = std::exchange(other.bitCount_, 0);
  return *this;
}

bool Bitmap::Allocate(int32_t width, int32_t height, uint16_t bitCount, uint32_t colors) {
  // Clearing first means each early return, and a throwing new, leaves the Bitmap empty.
  Clear();
  if (width < 1 || height < 1 || bitCount < 1 || colors > 256) return false;
  const int64_t rowSize = RowSizeFor(width, bitCount);
  const int64_t blockSize = BlockSizeFor(width, height, bitCount, colors);
  if (rowSize > kMaxBlockSize || blockSize > kMaxBlockSize) return false;

  const auto size = static_cast<size_t>(blockSize);
  if (capacity_ < size) {
    // Uninitialised on purpose: the rows are written by whoever fills the bitmap, and clearing
    // them here would touch every fresh page twice.
    block_.reset();
    // The old block is freed before the new one is requested, so the two never exist together.
    // Capacity 0 matches the null pointer should new throw.
    capacity_ = 0;
    block_.reset(new uint8_t[size]);
    capacity_ = size;
  }
  blockSize_ = size;
  width_ = width;
  height_ = height;
  rowSize_ = static_cast<int32_t>(rowSize);
  colors_ = colors;
  bitCount_ = bitCount;

  uint8_t* h = block_.get();
  // PixelOffset depends on colors_, so this has to follow the assignments above. It zeroes header
  // and colour table, 1064 bytes for 256 colours, and fields not set below keep that 0.
  std::memset(h, 0, PixelOffset());
  PutLe(h + 0, 40, 4);                                        // biSize
  PutLe(h + 4, static_cast<uint32_t>(width), 4);              // biWidth
  PutLe(h + 8, static_cast<uint32_t>(height), 4);             // biHeight
  PutLe(h + 12, 1, 2);                                        // biPlanes
  PutLe(h + 14, bitCount, 2);                                 // biBitCount
  // Padding counts: 5 x 2 pixels at 24 bits have rows of 16 bytes, not 15, so this is 32 and the
  // block is 72 bytes.
  PutLe(h + 20, static_cast<uint32_t>(rowSize * height), 4);  // biSizeImage
  return true;
}

void Bitmap::Clear() {
  // A zero blockSize_ is what Empty tests; block_ and capacity_ stay as they are for reuse.
  blockSize_ = 0;
  width_ = height_ = rowSize_ = 0;
  colors_ = 0;
  bitCount_ = 0;
}

BitmapInfoHeader Bitmap::Header() const {
  BitmapInfoHeader header;
  // An empty Bitmap may have no block, or one still holding the header of an earlier picture.
  if (Empty()) return header;
  const uint8_t* h = block_.get();
  header.biSize = GetLe(h + 0, 4);
  header.biWidth = static_cast<int32_t>(GetLe(h + 4, 4));
  header.biHeight = static_cast<int32_t>(GetLe(h + 8, 4));
  header.biPlanes = static_cast<uint16_t>(GetLe(h + 12, 2));
  header.biBitCount = static_cast<uint16_t>(GetLe(h + 14, 2));
  header.biCompression = GetLe(h + 16, 4);
  header.biSizeImage = GetLe(h + 20, 4);
  header.biXPelsPerMeter = static_cast<int32_t>(GetLe(h + 24, 4));
  header.biYPelsPerMeter = static_cast<int32_t>(GetLe(h + 28, 4));
  header.biClrUsed = GetLe(h + 32, 4);
  header.biClrImportant = GetLe(h + 36, 4);
  return header;
}

bool operator==(const Bitmap& a, const Bitmap& b) {
  // The sizes are compared first, so memcmp reads equal lengths, and it is skipped for empty
  // Bitmaps, whose block may be null. capacity_ is left out because it does not affect the
  // content.
  return a.blockSize_ == b.blockSize_ && a.width_ == b.width_ && a.height_ == b.height_ && a.bitCount_ == b.bitCount_ &&
         a.colors_ == b.colors_ &&
         (a.blockSize_ == 0 || std::memcmp(a.block_.get(), b.block_.get(), a.blockSize_) == 0);
}

bool ToPicture24(const Bitmap& bitmap, Picture24& out) {
  const uint16_t bits = bitmap.BitCount();
  if (bitmap.Empty() || (bits != 1 && bits != 4 && bits != 8 && bits != 24)) {
    out.Resize(0, 0);
    return false;
  }
  out.Resize(bitmap.Width(), bitmap.Height());
  const RowConverter converter(bits, bitmap.ColorTable(), bitmap.Colors());
  // With height 3, y = 0 reads memory row 2 and y = 2 reads row 0.
  for (int32_t y = 0; y < bitmap.Height(); ++y) converter.Convert(bitmap.ScanLine(y), out.Row(y), bitmap.Width());
  return true;
}

Picture24 ToPicture24(const Bitmap& bitmap) {
  Picture24 picture;
  // The result can be ignored, since a failed conversion has resized the picture to 0 x 0.
  ToPicture24(bitmap, picture);
  return picture;
}

}  // namespace vantorel
