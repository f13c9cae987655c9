#include "picture/PCX.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <stdexcept>
#include <system_error>

namespace vantorel {

std::array<uint8_t, 3 * 256> PCXPalette{};

namespace {

// The PCX header: 128 bytes, multi-byte fields little-endian.
constexpr size_t kHeaderSize = 128;
constexpr size_t kManufacturerOffset = 0;  // must be kZsoftManufacturer
constexpr size_t kVersionOffset = 1;
constexpr size_t kBitsPerPixelOffset = 3;  // bits of one pixel in one plane
constexpr size_t kXMinOffset = 4;
constexpr size_t kYMinOffset = 6;
constexpr size_t kXMaxOffset = 8;
constexpr size_t kYMaxOffset = 10;
constexpr size_t kColormapOffset = 16;  // 16 entries of red, green, blue
constexpr size_t kNPlanesOffset = 65;
constexpr size_t kBytesPerLineOffset = 66;  // one plane of one line, padding included

constexpr uint8_t kZsoftManufacturer = 10;
constexpr uint8_t kVersionWithoutPalette = 3;
constexpr uint16_t kMaxHeaderColors = 16;

// An 8-bit picture may end in the marker byte and 256 entries of red, green, blue.
constexpr size_t kTrailerSize = 769;
constexpr uint8_t kTrailerMarker = 12;

// A byte with both high bits set starts a run: its low six bits count the copies of the next byte.
constexpr uint8_t kRunFlag = 0xC0;
constexpr uint8_t kRunLengthMask = 0x3F;
constexpr uint64_t kMaxRunLength = 63;

// The system's default palette: the 20 static colours of the Windows GDI's stock DEFAULT_PALETTE
// (10 at the start of the system palette, 10 at the end), red, green, blue, in the order its
// entries are numbered. Version 3 pictures of up to 16 colours take its first entries.
// clang-format off
constexpr uint8_t kSystemDefaultPalette[20][3] = {
  {  0,   0,   0}, {128,   0,   0}, {  0, 128,   0}, {128, 128,   0}, {  0,   0, 128},
  {128,   0, 128}, {  0, 128, 128}, {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
  {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255,   0,   0}, {  0, 255,   0},
  {255, 255,   0}, {  0,   0, 255}, {255,   0, 255}, {  0, 255, 255}, {255, 255, 255},
};
// clang-format on
static_assert(kMaxHeaderColors <= std::size(kSystemDefaultPalette));

uint16_t GetU16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }

enum class WriterKind : uint8_t { kPackedByte, kPlaneByte, kPlaneBits };

// Bit q of every pixel's 4-bit index comes from plane q. Spreads plane-0 bits of one plane byte
// (8 pixels, leftmost in bit 7) over four bitmap bytes of two pixels each, the left pixel in the
// high half: bit 7 - 2k lands in bit 4 of byte k and bit 6 - 2k in bit 0. Shifting the word left
// by q moves them to plane q's bits. Byte k of the bitmap is byte k of the word in memory.
constexpr std::array<uint32_t, 256> MakePlaneBitsSpread() {
  std::array<uint32_t, 256> spread{};
  for (uint32_t b = 0; b < 256; ++b) {
    std::array<uint8_t, 4> bytes{};
    for (int k = 0; k < 4; ++k) {
      bytes[k] = static_cast<uint8_t>((((b >> (7 - 2 * k)) & 1) << 4) | ((b >> (6 - 2 * k)) & 1));
    }
    spread[b] = std::bit_cast<uint32_t>(bytes);
  }
  return spread;
}
constexpr std::array<uint32_t, 256> kPlaneBitsSpread = MakePlaneBitsSpread();

// How many bytes from p on, at most `limit`, are literal pixel bytes (below kRunFlag). p[0] is
// one; `available` bytes may be read from p, and available >= limit.
size_t LiteralCount(const uint8_t* p, size_t available, size_t limit) {
  size_t n = 1;
  if constexpr (std::endian::native == std::endian::little) {
    // Eight bytes at a time: a byte of at least 0xC0 has bits 7 and 6 set, and shifting the word
    // left by one puts each byte's bit 6 under its bit 7.
    while (n < limit && n + 8 <= available) {
      uint64_t word;
      std::memcpy(&word, p + n, 8);
      const uint64_t runStarts = word & (word << 1) & 0x8080808080808080ULL;
      if (runStarts != 0) return std::min(limit, n + std::countr_zero(runStarts) / 8);
      n += 8;
    }
    if (n >= limit) return limit;
  }
  while (n < limit && p[n] < kRunFlag) ++n;
  return n;
}

}  // namespace

// One row of the layout table: FBitCount (bits per pixel times planes), planes, and the line
// writer. The bitmap has FBitCount bits per pixel in every layout.
struct TPCX::Layout {
  uint8_t bitCount;
  uint8_t planes;
  WriterKind writer;
};

const TPCX::Layout* TPCX::FindLayout(uint8_t bitCount, uint8_t planes) {
  // clang-format off
  static constexpr std::array<Layout, 6> kLayouts = {{
    // FBitCount  planes  line writer
    { 1,          1,      WriterKind::kPackedByte},  // 8 pixels a byte, leftmost in the high bit
    { 4,          1,      WriterKind::kPackedByte},  // 2 pixels a byte, left pixel in the high half
    { 4,          4,      WriterKind::kPlaneBits},   // four planes of 1 bit per pixel
    { 8,          1,      WriterKind::kPackedByte},  // 1 byte a pixel, a palette index
    {24,          1,      WriterKind::kPackedByte},  // 3 bytes a pixel, copied unchanged
    {24,          3,      WriterKind::kPlaneByte},   // planes of 8 bits: red, green, blue
  }};
  // clang-format on
  for (const Layout& layout : kLayouts) {
    if (layout.bitCount == bitCount && layout.planes == planes) return &layout;
  }
  return nullptr;
}

// The position of the line writers: the current row (counting down from the top line, the last
// row in memory), the plane within the line and the byte x within the plane line. Bytes at
// x < store hold pixels and are stored; the rest, up to bytesPerLine, are dropped. Each writer
// takes whole runs and stores the part of a run that falls on one plane line at once.
template <class Derived>
class TPCX::LineWriter {
 public:
  LineWriter(uint8_t* pixels, size_t rowSize, int32_t height, uint32_t bytesPerLine,
             uint32_t planes, uint32_t store)
      : row_(pixels + (static_cast<size_t>(height) - 1) * rowSize),
        rowSize_(rowSize),
        rowsLeft_(height),
        bytesPerLine_(bytesPerLine),
        planes_(planes),
        store_(std::min(store, bytesPerLine)),
        fastEnd_(std::min(store_ + 1, bytesPerLine)),
        blockLimit_(
            static_cast<uint32_t>(std::clamp<int64_t>(Derived::BlockLimit(rowSize), 0, store_))) {}

  // Bytes left in the current plane line; at least 1.
  size_t Room() const { return bytesPerLine_ - x_; }

  // Passes a token of at most kBlock bytes that ends inside the current line with every byte
  // stored, as one block store of kBlock positions from x; returns false, doing nothing, for any
  // other token or when the block would leave the row. Positions of the block past the token are
  // written again by later bytes of the line, or lie in the row padding cleared after decoding.
  bool FastRun(uint8_t value, uint32_t count) {
    if (count > Derived::kBlock || x_ + count >= fastEnd_ || x_ >= blockLimit_) return false;
    static_cast<Derived*>(this)->StoreBlock(value);
    x_ += count;
    return true;
  }

  // Passes n literal bytes, n <= Room(); `available` bytes may be read from src. Returns false
  // once the last line is complete.
  bool PutLiterals(const uint8_t* src, size_t n, size_t available) {
    if (x_ < store_) {
      static_cast<Derived*>(this)->StoreLiterals(src, std::min<size_t>(n, store_ - x_), available);
    }
    x_ += static_cast<uint32_t>(n);
    return x_ < bytesPerLine_ || NextPlaneLine();
  }

  // Passes `count` copies of value, across as many plane lines as they reach. Returns false once
  // the last line is complete; the rest of the run is dropped.
  bool PutRun(uint8_t value, uint32_t count) {
    while (count > 0) {
      const uint32_t k = std::min(count, bytesPerLine_ - x_);
      if (x_ < store_) static_cast<Derived*>(this)->StoreRun(value, std::min(k, store_ - x_));
      x_ += k;
      count -= k;
      if (x_ == bytesPerLine_ && !NextPlaneLine()) return false;
    }
    return true;
  }

 protected:
  uint8_t* row_;
  const size_t rowSize_;
  int32_t rowsLeft_;
  uint32_t x_ = 0;
  uint32_t plane_ = 0;
  const uint32_t bytesPerLine_;
  const uint32_t planes_;
  const uint32_t store_;
  const uint32_t fastEnd_;     // x + count below this: inside the line, all stored
  const uint32_t blockLimit_;  // x below this: a whole block fits in the row

 private:
  bool NextPlaneLine() {
    x_ = 0;
    if (++plane_ < planes_) return true;
    plane_ = 0;
    if (--rowsLeft_ == 0) return false;
    row_ -= rowSize_;
    return true;
  }
};

// One plane: byte x of the line is byte x of the row.
class TPCX::PutPackedByte : public LineWriter<PutPackedByte> {
 public:
  using LineWriter::LineWriter;
  static constexpr uint32_t kBlock = 16;
  static int64_t BlockLimit(size_t rowSize) { return static_cast<int64_t>(rowSize) - 15; }
  void StoreBlock(uint8_t value) {
    const uint64_t splat = value * 0x0101010101010101ULL;
    std::memcpy(row_ + x_, &splat, 8);
    std::memcpy(row_ + x_ + 8, &splat, 8);
  }

  // Short pieces are written as one 16-byte store when the row has room for it. The extra bytes
  // land either on pixels of this line that later bytes overwrite (the line is only complete
  // once every stored byte has been written in order) or on the row's padding, which the caller
  // clears after decoding.
  void StoreLiterals(const uint8_t* src, size_t n, size_t available) {
    uint8_t* dst = row_ + x_;
    if (n <= 16 && available >= 16 && x_ + 16 <= rowSize_) {
      std::memcpy(dst, src, 16);
    } else {
      std::memcpy(dst, src, n);
    }
  }
  void StoreRun(uint8_t value, size_t n) {
    uint8_t* dst = row_ + x_;
    if (n <= 16 && x_ + 16 <= rowSize_) {
      const uint64_t splat = value * 0x0101010101010101ULL;
      std::memcpy(dst, &splat, 8);
      std::memcpy(dst + 8, &splat, 8);
    } else {
      std::memset(dst, value, n);
    }
  }
};

// Three planes of 8 bits, red, green, blue: plane byte x goes to the row's byte 3x + 2, 3x + 1 or
// 3x, the bitmap's blue, green, red order.
class TPCX::PutPlaneByte : public LineWriter<PutPlaneByte> {
 public:
  using LineWriter::LineWriter;
  static constexpr uint32_t kBlock = 4;
  static int64_t BlockLimit(size_t rowSize) { return static_cast<int64_t>(rowSize) / 3 - 3; }
  void StoreBlock(uint8_t value) {
    uint8_t* dst = row_ + 3 * static_cast<size_t>(x_) + (2 - plane_);
    dst[0] = value;
    dst[3] = value;
    dst[6] = value;
    dst[9] = value;
  }

  void StoreLiterals(const uint8_t* src, size_t n, size_t /*available*/) {
    uint8_t* dst = row_ + 3 * static_cast<size_t>(x_) + (2 - plane_);
    for (size_t i = 0; i < n; ++i) dst[3 * i] = src[i];
  }
  void StoreRun(uint8_t value, size_t n) {
    uint8_t* dst = row_ + 3 * static_cast<size_t>(x_) + (2 - plane_);
    for (size_t i = 0; i < n; ++i) dst[3 * i] = value;
  }
};

// Four planes of 1 bit: plane byte x is merged by OR into the row's bytes 4x to 4x + 3. The rows
// must be cleared first.
class TPCX::PutPlaneBits : public LineWriter<PutPlaneBits> {
 public:
  using LineWriter::LineWriter;
  static constexpr uint32_t kBlock = 0;
  static int64_t BlockLimit(size_t) { return 0; }
  void StoreBlock(uint8_t) {}

  void StoreLiterals(const uint8_t* src, size_t n, size_t /*available*/) {
    uint8_t* dst = row_ + 4 * static_cast<size_t>(x_);
    for (size_t i = 0; i < n; ++i) Merge(dst + 4 * i, kPlaneBitsSpread[src[i]] << plane_);
  }
  void StoreRun(uint8_t value, size_t n) {
    uint8_t* dst = row_ + 4 * static_cast<size_t>(x_);
    const uint32_t bits = kPlaneBitsSpread[value] << plane_;
    for (size_t i = 0; i < n; ++i) Merge(dst + 4 * i, bits);
  }

 private:
  static void Merge(uint8_t* dst, uint32_t bits) {
    uint32_t word;
    std::memcpy(&word, dst, 4);
    word |= bits;
    std::memcpy(dst, &word, 4);
  }
};

void TPCX::ResetFields() {
  FPlanes = 0;
  FBytesPerLine = 0;
  FRowSize = 0;
  FBlockSize = 0;
  FBitmapInfo = nullptr;
  FHeader = nullptr;
  FPixels = nullptr;
  FStream = {};
  FStatus = PcxStatus::kSuccess;
  FBitCount = 0;
  FColors = 0;
  FHeight = 0;
  FWidth = 0;
  FLayout = nullptr;
}

std::optional<Bitmap> TPCX::LoadBitmap(const std::filesystem::path& path) {
  Bitmap bitmap;
  if (!LoadBitmap(path, bitmap)) return std::nullopt;
  return bitmap;
}

bool TPCX::LoadBitmap(const std::filesystem::path& path, Bitmap& into) {
  ResetFields();
  into.Clear();
  std::error_code error;
  const auto state = std::filesystem::status(path, error);
  if (!std::filesystem::exists(state) || std::filesystem::is_directory(state)) {
    FStatus = PcxStatus::kUnreadable;
    return false;
  }

  // Loading the file counts as running out of memory until it is in.
  FStatus = PcxStatus::kOutOfMemory;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Cannot open file \"" + path.string() + "\"");
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.seekg(0, std::ios::beg);
  if (size < 0 || !in) throw std::runtime_error("Cannot read file \"" + path.string() + "\"");
  // Not value-initialised: every byte is read into at once.
  std::unique_ptr<uint8_t[]> file(new uint8_t[static_cast<size_t>(size) + 1]);
  in.read(reinterpret_cast<char*>(file.get()), size);
  if (in.gcount() != size) throw std::runtime_error("Cannot read file \"" + path.string() + "\"");
  in.close();
  FStatus = PcxStatus::kSuccess;
  return LoadBitmap(std::span<const uint8_t>(file.get(), static_cast<size_t>(size)), into);
}

std::optional<Bitmap> TPCX::LoadBitmap(std::span<const uint8_t> bytes) {
  Bitmap bitmap;
  if (!LoadBitmap(bytes, bitmap)) return std::nullopt;
  return bitmap;
}

bool TPCX::LoadBitmap(std::span<const uint8_t> bytes, Bitmap& into) {
  ResetFields();
  FStream.bytes = bytes;
  FBitmapInfo = &into;
  // The decoded DIB is the platform bitmap here: on success it is handed out as it stands.
  const bool made = ReadHeader() && ReadPalette256() && BuildBitmapInfo() && DecodeImage();
  if (!made) into.Clear();
  FStream = {};
  FBitmapInfo = nullptr;
  FPixels = nullptr;
  FLayout = nullptr;
  return made;
}

bool TPCX::ReadHeader() {
  if (FStream.bytes.size() < kHeaderSize ||
      FStream.bytes[kManufacturerOffset] != kZsoftManufacturer) {
    FStatus = PcxStatus::kUnreadable;
    return false;
  }
  FHeader = FStream.bytes.data();
  FStream.position = kHeaderSize;

  const uint8_t bitsPerPixel = FHeader[kBitsPerPixelOffset];
  FPlanes = FHeader[kNPlanesOffset];
  FBitCount = static_cast<uint8_t>(bitsPerPixel * FPlanes);
  FWidth = static_cast<int32_t>(GetU16(FHeader + kXMaxOffset)) - GetU16(FHeader + kXMinOffset) + 1;
  FHeight = static_cast<int32_t>(GetU16(FHeader + kYMaxOffset)) - GetU16(FHeader + kYMinOffset) + 1;
  FBytesPerLine = GetU16(FHeader + kBytesPerLineOffset);

  // Palette. Pictures of more than 8 bits have none; 8-bit pictures get theirs from the trailer.
  FColors = FBitCount <= 8 ? static_cast<uint16_t>(1u << FBitCount) : 0;
  if (FColors > 0 && FColors <= kMaxHeaderColors) {
    const uint8_t version = FHeader[kVersionOffset];
    if (version == kVersionWithoutPalette && FBitCount == 1) {
      const uint8_t blackWhite[6] = {0, 0, 0, 255, 255, 255};
      std::copy(std::begin(blackWhite), std::end(blackWhite), PCXPalette.begin());
    } else if (version == kVersionWithoutPalette) {
      for (uint16_t i = 0; i < FColors; ++i) {
        std::copy_n(kSystemDefaultPalette[i], 3, PCXPalette.begin() + 3 * i);
      }
    } else {
      std::copy_n(FHeader + kColormapOffset, 3 * FColors, PCXPalette.begin());
    }
  }

  // The palette above is written before this check, so a refused header may still change it.
  FLayout = FindLayout(FBitCount, FPlanes);
  if (FLayout == nullptr || FWidth < 1 || FHeight < 1) FStatus = PcxStatus::kUnsupported;
  FHeader = nullptr;
  return FStatus == PcxStatus::kSuccess;
}

bool TPCX::ReadPalette256() {
  const std::span<const uint8_t> file = FStream.bytes;
  if (FBitCount != 8 || file.size() <= kTrailerSize) return true;
  FStream.position = file.size() - kTrailerSize;
  if (file[FStream.position++] != kTrailerMarker) return true;
  // The marker stands kTrailerSize bytes before the end, so all 768 palette bytes follow it.
  std::copy_n(file.begin() + static_cast<ptrdiff_t>(FStream.position), PCXPalette.size(),
              PCXPalette.begin());
  FStream.position += PCXPalette.size();
  return true;
}

bool TPCX::BuildBitmapInfo() {
  const int64_t rowSize = Bitmap::RowSizeFor(FWidth, FBitCount);
  const int64_t blockSize = Bitmap::BlockSizeFor(FWidth, FHeight, FBitCount, FColors);
  if (blockSize > Bitmap::kMaxBlockSize) {
    FStatus = PcxStatus::kOutOfMemory;
    return false;
  }
  FRowSize = static_cast<int32_t>(rowSize);
  FBlockSize = static_cast<int32_t>(blockSize);

  // Refuse before allocating a picture the file cannot fill: every two bytes of data give at
  // most kMaxRunLength stored bytes, and every stored byte of every plane line is needed.
  const uint64_t dataBytes = FStream.bytes.size() - kHeaderSize;
  const uint64_t mostBytes = dataBytes / 2 * kMaxRunLength + dataBytes % 2;
  const uint64_t neededBytes =
      static_cast<uint64_t>(FBytesPerLine) * FPlanes * static_cast<uint64_t>(FHeight);
  if (FBytesPerLine == 0 || neededBytes > mostBytes) {
    // With no bytes per line no line ever ends, so the data always runs out first.
    FStatus = PcxStatus::kUnreadable;
    return false;
  }

  try {
    if (!FBitmapInfo->Allocate(FWidth, FHeight, FBitCount, FColors)) {
      FStatus = PcxStatus::kOutOfMemory;
      return false;
    }
  } catch (const std::bad_alloc&) {
    FStatus = PcxStatus::kOutOfMemory;
    return false;
  }
  for (uint16_t i = 0; i < FColors; ++i) {
    FBitmapInfo->SetColor(i, PCXPalette[3 * i], PCXPalette[3 * i + 1], PCXPalette[3 * i + 2]);
  }
  FPixels = FBitmapInfo->Pixels();
  return true;
}

// The decoding loop. The writer lives here, in registers: stores through the rows' byte pointers
// could otherwise alias its position and force it back to memory after every store.
//
// Most tokens (a literal byte, or a run marker and its value) end inside the current line; those
// take the fast path, which has no branch on the token's kind. Line ends, runs beyond the fast
// path's block and the last byte of the file go through the general path.
template <class Writer>
bool TPCX::DecodeRuns(uint32_t pixelBytes) {
  Writer writer(FPixels, static_cast<size_t>(FRowSize), FHeight,
                static_cast<uint32_t>(FBytesPerLine), FPlanes, pixelBytes);
  const uint8_t* data = FStream.bytes.data();
  const size_t size = FStream.bytes.size();
  size_t pos = FStream.position;
  bool complete = false;
  for (;;) {
    if (size - pos >= 2) {
      const uint8_t b = data[pos];
      const bool run = b >= kRunFlag;
      const uint8_t value = run ? data[pos + 1] : b;
      if (writer.FastRun(value, run ? (b & kRunLengthMask) : 1u)) {
        pos += run ? 2 : 1;
        continue;
      }
    }
    if (pos >= size) break;
    const uint8_t b = data[pos];
    if (b < kRunFlag) {
      const size_t n = LiteralCount(data + pos, size - pos, std::min(size - pos, writer.Room()));
      const bool more = writer.PutLiterals(data + pos, n, size - pos);
      pos += n;
      if (!more) {
        complete = true;
        break;
      }
    } else {
      if (size - pos < 2) {
        pos = size;
        break;
      }
      const uint8_t value = data[pos + 1];
      pos += 2;
      if (!writer.PutRun(value, b & kRunLengthMask)) {
        complete = true;
        break;
      }
    }
  }
  FStream.position = pos;
  return complete;
}

bool TPCX::DecodeImage() {
  FStream.position = kHeaderSize;
  const auto rowSize = static_cast<size_t>(FRowSize);
  const auto bytesPerLine = static_cast<uint32_t>(FBytesPerLine);
  // Bytes of one plane line that hold pixels: ceil(width x bits per plane / 8).
  const uint32_t bitsPerPlane = FBitCount / FPlanes;
  const auto pixelBytes =
      static_cast<uint32_t>((static_cast<uint64_t>(FWidth) * bitsPerPlane + 7) / 8);

  // Bytes of each row the decoder writes; the rest is padding.
  const size_t storedPlaneBytes = std::min(pixelBytes, bytesPerLine);
  bool complete = false;
  size_t storedRowBytes = 0;
  switch (FLayout->writer) {
    case WriterKind::kPackedByte:
      complete = DecodeRuns<PutPackedByte>(pixelBytes);
      storedRowBytes = storedPlaneBytes;
      break;
    case WriterKind::kPlaneByte:
      complete = DecodeRuns<PutPlaneByte>(pixelBytes);
      storedRowBytes = 3 * storedPlaneBytes;
      break;
    case WriterKind::kPlaneBits:
      std::memset(FPixels, 0, rowSize * static_cast<size_t>(FHeight));
      complete = DecodeRuns<PutPlaneBits>(pixelBytes);
      storedRowBytes = rowSize;
      break;
  }
  if (!complete) {
    FStatus = PcxStatus::kUnreadable;
    return false;
  }
  // Row padding (and pixels a too-short BytesPerLine never reaches) reads as zero.
  if (storedRowBytes < rowSize) {
    for (int32_t r = 0; r < FHeight; ++r) {
      std::memset(FPixels + static_cast<size_t>(r) * rowSize + storedRowBytes, 0,
                  rowSize - storedRowBytes);
    }
  }
  return true;
}

}  // namespace vantorel
