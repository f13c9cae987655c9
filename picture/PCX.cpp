#include "picture/PCX.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "picture/PcxLines.h"
#include "platform/ByteReader.h"
#include "platform/FileText.h"
#include "platform/Result.h"

namespace vantorel {

const char* PcxStatusText(PcxStatus status) {
  switch (status) {
    case PcxStatus::kUnreadable: return "status 1, unreadable";
    case PcxStatus::kOutOfMemory: return "status 2, out of memory";
    case PcxStatus::kUnsupported: return "status 3, unsupported format";
    case PcxStatus::kSuccess: break;
  }
  return "no bitmap";
}

std::string PcxResult::Text() const {
  std::string text = PcxStatusText(status);
  if (!reason.empty()) text += ": " + reason;
  return text;
}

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

enum class WriterKind : uint8_t { kPackedByte, kPlaneByte, kPlaneBits };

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

// Where decoding stands between picture lines: the plane-line buffers, the read position, and
// the part of a run that reached past the last complete plane line.
struct TPCX::LineDecoder {
  WriterKind writer;
  uint32_t bytesPerLine;
  uint32_t planes;
  size_t store;   // bytes of a plane line that hold pixels; the rest is read and dropped
  size_t stride;  // bytesPerLine + kLineSlack: a line buffer
  std::unique_ptr<uint8_t[]> buffer;
  pcx::TokenReader in;
  uint32_t pending = 0;  // bytes of the last run still to come, for the next plane lines
  uint8_t runValue = 0;
  int32_t lines = 0;   // picture lines complete so far
  uint32_t plane = 0;  // the plane being decoded when the data ended

  uint8_t* Line(uint32_t p) const { return buffer.get() + p * stride; }

  // Decodes the planes of the next picture line and writes its bitmap row into `row`: one plane
  // as it stands; three 8-bit planes red, green, blue into the bitmap's blue, green, red order;
  // four 1-bit planes as bit q of each 4-bit index from plane q. A run that goes past a plane
  // line's end continues on the next plane line, as far as it reaches. False when the data ends
  // first.
  bool Next(uint8_t* row) {
    for (plane = 0; plane < planes; ++plane) {
      uint8_t* line = Line(plane);
      if (pending >= bytesPerLine) {
        std::memset(line, runValue, bytesPerLine);
        pending -= bytesPerLine;
        continue;
      }
      std::memset(line, runValue, pending);
      const uint32_t x = pcx::FillLine(in, line, pending, bytesPerLine, runValue);
      if (x < bytesPerLine) return false;
      pending = x - bytesPerLine;
    }
    switch (writer) {
      case WriterKind::kPackedByte: std::memcpy(row, Line(0), store); break;
      case WriterKind::kPlaneByte: pcx::InterleavePlanes(row, Line(0), Line(1), Line(2), store); break;
      case WriterKind::kPlaneBits: pcx::MergePlaneBits(row, Line(0), stride, store); break;
    }
    ++lines;
    return true;
  }
};

TPCX::TPCX(PcxPalette& palette) : FPalette(palette) {}
TPCX::~TPCX() = default;

void TPCX::SetLimits(int32_t maxWidth, int32_t maxHeight, int64_t maxPixels) {
  FMaxWidth = maxWidth;
  FMaxHeight = maxHeight;
  FMaxPixels = maxPixels;
}

bool TPCX::Fail(PcxStatus status, std::string reason) {
  FStatus = status;
  FReason = std::move(reason);
  return false;
}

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
  FReason.clear();
  FDecoder.reset();
  FConverter.reset();
  FBitCount = 0;
  FColors = 0;
  FHeight = 0;
  FWidth = 0;
  FLayout = nullptr;
}

PcxResult TPCX::LoadBitmap(const std::filesystem::path& path, Bitmap& into) {
  ResetFields();
  into.Clear();
  std::error_code error;
  const auto state = std::filesystem::status(path, error);
  // Only a regular file is opened: a pipe or a device may never answer.
  if (!std::filesystem::is_regular_file(state)) {
    Fail(PcxStatus::kUnreadable, std::filesystem::exists(state) ? "not a regular file" : "no such file");
    return ReadResult();
  }

  // Loading the file counts as running out of memory until it is in.
  FStatus = PcxStatus::kOutOfMemory;
  const Result<std::vector<uint8_t>> file = ReadFileBytes(path);
  if (!file) {
    const bool opened = file.reason() == kReadFailedReason;
    throw Error(std::string(opened ? "Cannot read file \"" : "Cannot open file \"") + path.string() + "\"");
  }
  FStatus = PcxStatus::kSuccess;
  return LoadBitmap(std::span<const uint8_t>(file.value()), into);
}

PcxResult TPCX::LoadBitmap(std::span<const uint8_t> bytes, Bitmap& into) {
  ResetFields();
  FStream.bytes = bytes;
  FBitmapInfo = &into;
  // The decoded DIB is the platform bitmap here: on success it is handed out as it stands.
  const bool made = ReadHeader() && ReadPalette256() && BuildBitmapInfo() && DecodeImage();
  if (!made) into.Clear();
  FDecoder.reset();
  FStream = {};
  FBitmapInfo = nullptr;
  FPixels = nullptr;
  FLayout = nullptr;
  return ReadResult();
}

bool TPCX::ReadHeader() {
  if (FStream.bytes.size() < kHeaderSize) {
    return Fail(PcxStatus::kUnreadable, "the file is " + std::to_string(FStream.bytes.size()) +
                                            " bytes long, shorter than the 128-byte header");
  }
  if (FStream.bytes[kManufacturerOffset] != kZsoftManufacturer) {
    return Fail(PcxStatus::kUnreadable,
                "the first byte is " + std::to_string(FStream.bytes[kManufacturerOffset]) + ", not 10");
  }
  FHeader = FStream.bytes.data();
  FStream.position = kHeaderSize;

  const uint8_t bitsPerPixel = FHeader[kBitsPerPixelOffset];
  FPlanes = FHeader[kNPlanesOffset];
  FBitCount = static_cast<uint8_t>(bitsPerPixel * FPlanes);
  // The 16-bit fields; the header is all there, so none of these reads can fail.
  ByteReader header(FStream.bytes.first(kHeaderSize));
  const auto u16At = [&header](size_t offset) {
    uint16_t value = 0;
    if (header.Seek(offset)) header.ReadU16LittleEndian(value);
    return value;
  };
  FWidth = static_cast<int32_t>(u16At(kXMaxOffset)) - u16At(kXMinOffset) + 1;
  FHeight = static_cast<int32_t>(u16At(kYMaxOffset)) - u16At(kYMinOffset) + 1;
  FBytesPerLine = u16At(kBytesPerLineOffset);

  // Palette. Pictures of more than 8 bits have none; 8-bit pictures get theirs from the trailer.
  FColors = FBitCount <= 8 ? static_cast<uint16_t>(1u << FBitCount) : 0;
  if (FColors > 0 && FColors <= kMaxHeaderColors) {
    const uint8_t version = FHeader[kVersionOffset];
    if (version == kVersionWithoutPalette && FBitCount == 1) {
      const uint8_t blackWhite[6] = {0, 0, 0, 255, 255, 255};
      std::copy(std::begin(blackWhite), std::end(blackWhite), FPalette.rgb.begin());
    } else if (version == kVersionWithoutPalette) {
      for (uint16_t i = 0; i < FColors; ++i) {
        std::copy_n(kSystemDefaultPalette[i], 3, FPalette.rgb.begin() + 3 * i);
      }
    } else {
      std::copy_n(FHeader + kColormapOffset, 3 * FColors, FPalette.rgb.begin());
    }
  }

  // The palette above is written before this check, so a refused header may still change it.
  FLayout = FindLayout(FBitCount, FPlanes);
  FHeader = nullptr;
  if (FLayout == nullptr) {
    return Fail(PcxStatus::kUnsupported, std::to_string(bitsPerPixel) + " bits per pixel in " +
                                             std::to_string(FPlanes) + (FPlanes == 1 ? " plane" : " planes") +
                                             " is not a layout this reader reads");
  }
  if (FWidth < 1 || FHeight < 1) {
    return Fail(PcxStatus::kUnsupported, "the picture is " + std::to_string(FWidth) + " x " + std::to_string(FHeight) +
                                             " pixels (XMax below XMin or YMax below YMin)");
  }
  return true;
}

bool TPCX::ReadPalette256() {
  const std::span<const uint8_t> file = FStream.bytes;
  if (FBitCount != 8 || file.size() <= kTrailerSize) return true;
  FStream.position = file.size() - kTrailerSize;
  if (file[FStream.position++] != kTrailerMarker) return true;
  // The marker stands kTrailerSize bytes before the end, so all 768 palette bytes follow it.
  std::copy_n(file.begin() + static_cast<ptrdiff_t>(FStream.position), FPalette.rgb.size(), FPalette.rgb.begin());
  FStream.position += FPalette.rgb.size();
  return true;
}

bool TPCX::BuildBitmapInfo() {
  if (!CheckBitmapSize()) return false;
  const int64_t blockSize = FBlockSize;
  try {
    if (!FBitmapInfo->Allocate(FWidth, FHeight, FBitCount, FColors)) {
      return Fail(PcxStatus::kOutOfMemory, "cannot allocate the bitmap's " + std::to_string(blockSize) + " bytes");
    }
  } catch (const std::bad_alloc&) {
    return Fail(PcxStatus::kOutOfMemory, "cannot allocate the bitmap's " + std::to_string(blockSize) + " bytes");
  }
  for (uint16_t i = 0; i < FColors; ++i) {
    FBitmapInfo->SetColor(i, FPalette.rgb[3 * i], FPalette.rgb[3 * i + 1], FPalette.rgb[3 * i + 2]);
  }
  FPixels = FBitmapInfo->Pixels();
  return true;
}

bool TPCX::CheckBitmapSize() {
  if (FWidth > FMaxWidth || FHeight > FMaxHeight || int64_t{FWidth} * FHeight > FMaxPixels) {
    return Fail(PcxStatus::kOutOfMemory, "a picture of " + std::to_string(FWidth) + " x " + std::to_string(FHeight) +
                                             " pixels is over the limits of " + std::to_string(FMaxWidth) + " x " +
                                             std::to_string(FMaxHeight) + " pixels and " + std::to_string(FMaxPixels) +
                                             " pixels in all");
  }
  const int64_t rowSize = Bitmap::RowSizeFor(FWidth, FBitCount);
  const int64_t blockSize = Bitmap::BlockSizeFor(FWidth, FHeight, FBitCount, FColors);
  if (blockSize > Bitmap::kMaxBlockSize) {
    return Fail(PcxStatus::kOutOfMemory, "a bitmap of " + std::to_string(FWidth) + " x " + std::to_string(FHeight) +
                                             " pixels needs " + std::to_string(blockSize) +
                                             " bytes, more than a 32-bit size");
  }
  FRowSize = static_cast<int32_t>(rowSize);
  FBlockSize = static_cast<int32_t>(blockSize);

  // Refuse before allocating a picture the file cannot fill: every two bytes of data give at
  // most pcx::kMaxRunLength stored bytes, and every stored byte of every plane line is needed.
  const uint64_t dataBytes = FStream.bytes.size() - kHeaderSize;
  const uint64_t mostBytes = dataBytes / 2 * pcx::kMaxRunLength + dataBytes % 2;
  const uint64_t neededBytes = static_cast<uint64_t>(FBytesPerLine) * FPlanes * static_cast<uint64_t>(FHeight);
  if (FBytesPerLine == 0) {
    // With no bytes per line no line ever ends, so the data always runs out first.
    return Fail(PcxStatus::kUnreadable, "BytesPerLine is 0, so no line ever ends");
  }
  if (neededBytes > mostBytes) {
    const uint64_t lineBytes = static_cast<uint64_t>(FBytesPerLine) * FPlanes;
    return Fail(PcxStatus::kUnreadable, "the data ends by line " + std::to_string(mostBytes / lineBytes + 1) + " of " +
                                            std::to_string(FHeight) + ": its " + std::to_string(dataBytes) +
                                            " bytes decode to at most " + std::to_string(mostBytes) + " of the " +
                                            std::to_string(neededBytes) + " bytes the lines need");
  }

  return true;
}

bool TPCX::StartLines() {
  auto decoder = std::make_unique<LineDecoder>();
  decoder->writer = FLayout->writer;
  decoder->bytesPerLine = static_cast<uint32_t>(FBytesPerLine);
  decoder->planes = FPlanes;
  // Bytes of one plane line that hold pixels: ceil(width x bits per plane / 8).
  const uint32_t bitsPerPlane = FBitCount / FPlanes;
  const auto pixelBytes = static_cast<uint32_t>((static_cast<uint64_t>(FWidth) * bitsPerPlane + 7) / 8);
  decoder->store = std::min(pixelBytes, decoder->bytesPerLine);
  decoder->stride = static_cast<size_t>(decoder->bytesPerLine) + pcx::kLineSlack;
  try {
    // Not value-initialised: a line's bytes are read only once they have been decoded.
    decoder->buffer.reset(new uint8_t[decoder->stride * FPlanes]);
  } catch (const std::bad_alloc&) {
    return Fail(PcxStatus::kOutOfMemory, "cannot allocate the line buffers");
  }
  FStream.position = kHeaderSize;
  decoder->in = {FStream.bytes.data(), FStream.bytes.size(), FStream.position};
  FDecoder = std::move(decoder);
  return true;
}

bool TPCX::NextLine(uint8_t* row) {
  if (FDecoder->Next(row)) return true;
  FStream.position = FDecoder->in.position;
  // Lines are counted from the top of the picture, from 1.
  std::string where = "the data ends in line " + std::to_string(FDecoder->lines + 1) + " of " + std::to_string(FHeight);
  if (FPlanes > 1) where += ", plane " + std::to_string(FDecoder->plane + 1) + " of " + std::to_string(FPlanes);
  FDecoder.reset();
  return Fail(PcxStatus::kUnreadable, where);
}

// Bytes of each bitmap row the decoder writes; the rest is padding.
size_t TPCX::StoredRowBytes() const {
  const size_t plane = FDecoder->store;
  switch (FLayout->writer) {
    case WriterKind::kPlaneByte: return 3 * plane;
    case WriterKind::kPlaneBits: return 4 * plane;
    case WriterKind::kPackedByte: break;
  }
  return plane;
}

bool TPCX::DecodeImage() {
  if (!StartLines()) return false;
  const auto rowSize = static_cast<size_t>(FRowSize);
  const size_t storedRowBytes = StoredRowBytes();
  // The top line is the last row in memory. The rest of a run beyond the last line is dropped.
  for (int32_t row = FHeight - 1; row >= 0; --row) {
    if (!NextLine(FPixels + static_cast<size_t>(row) * rowSize)) return false;
  }
  FStream.position = FDecoder->in.position;
  FDecoder.reset();
  // Row padding (and pixels a too-short BytesPerLine never reaches) reads as zero.
  if (storedRowBytes < rowSize) {
    for (int32_t r = 0; r < FHeight; ++r) {
      std::memset(FPixels + static_cast<size_t>(r) * rowSize + storedRowBytes, 0, rowSize - storedRowBytes);
    }
  }
  return true;
}

PcxResult TPCX::OpenRows(std::span<const uint8_t> bytes) {
  ResetFields();
  FStream.bytes = bytes;
  if (!(ReadHeader() && ReadPalette256() && CheckBitmapSize() && StartLines())) {
    FDecoder.reset();
    FStream = {};
    return ReadResult();
  }
  // The colour table BuildBitmapInfo would give the bitmap.
  std::array<uint8_t, 4 * 256> table{};
  for (uint16_t i = 0; i < FColors; ++i) {
    table[4 * i] = FPalette.rgb[3 * i + 2];
    table[4 * i + 1] = FPalette.rgb[3 * i + 1];
    table[4 * i + 2] = FPalette.rgb[3 * i];
  }
  FConverter = std::make_unique<RowConverter>(FBitCount, table.data(), FColors);
  // Zero once: the decoder writes only the stored bytes of each row, and the rest reads as zero.
  FRowBuffer.assign(static_cast<size_t>(FRowSize), 0);
  return ReadResult();
}

PcxResult TPCX::NoRowsOpen() const {
  if (FStatus != PcxStatus::kSuccess) return ReadResult();
  return {PcxStatus::kUnreadable, "no picture's rows are open"};
}

PcxResult TPCX::ReadRow(uint8_t* out) {
  if (!FDecoder) return NoRowsOpen();
  if (NextLine(FRowBuffer.data())) FConverter->Convert(FRowBuffer.data(), out, FWidth);
  return ReadResult();
}

const uint8_t* TPCX::IndexPlanes() const {
  return FConverter && FBitCount == 8 && FPlanes == 1 ? FConverter->Planes() : nullptr;
}

PcxResult TPCX::ReadIndexRow(uint8_t* out) {
  if (!FDecoder || IndexPlanes() == nullptr) return NoRowsOpen();
  NextLine(out);
  return ReadResult();
}

void TPCX::ConvertIndexRow(const uint8_t* indices, uint8_t* out) const { FConverter->Convert(indices, out, FWidth); }

PcxResult TPCX::FinishRows() {
  if (!FDecoder) return ReadResult();
  while (FDecoder->lines < FHeight) {
    if (!NextLine(FRowBuffer.data())) return ReadResult();
  }
  FDecoder.reset();
  FStream = {};
  return ReadResult();
}

}  // namespace vantorel
