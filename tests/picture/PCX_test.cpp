// The PCX reader: every layout from hand-made bytes, the palette rules, runs, the refusals, a
// byte-at-a-time reference decoder on random streams (read whole, a row at a time, and straight
// into the preview), and netpbm's pcxtoppm as an independent
// oracle for the files its ppmtopcx writes.
#include "picture/PCX.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "picture/GraphicTools.h"
#include "picture/PreviewPicture.h"

namespace vantorel {
namespace {

using test::Bytes;

// Every read of these tests goes through this one palette, as every read of a program's run goes
// through the program's one, so each palette test sets what it relies on.
PcxPalette palette;

// A read into a bitmap of its own: the bitmap when the read made one; the read's status and
// reason in `read`.
template <class Source>
std::optional<Bitmap> Load(TPCX& pcx, const Source& source, PcxResult& read) {
  Bitmap bitmap;
  read = pcx.LoadBitmap(source, bitmap);
  if (!read) return std::nullopt;
  return bitmap;
}

constexpr size_t kHeaderSize = 128;

void PutU16(Bytes& bytes, size_t offset, uint16_t value) {
  bytes[offset] = static_cast<uint8_t>(value);
  bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

// The header fields a test sets; the rest of the 128 bytes stay zero.
struct Header {
  uint8_t bitsPerPixel = 8;
  uint8_t planes = 1;
  int width = 1;
  int height = 1;
  int bytesPerLine = 1;
  uint8_t version = 5;
  uint16_t xMin = 0;
  uint16_t yMin = 0;
  std::array<uint8_t, 48> colormap{};
};

Bytes MakePcx(const Header& h, const Bytes& data) {
  Bytes bytes(kHeaderSize, 0);
  bytes[0] = 10;
  bytes[1] = h.version;
  bytes[2] = 1;
  bytes[3] = h.bitsPerPixel;
  PutU16(bytes, 4, h.xMin);
  PutU16(bytes, 6, h.yMin);
  PutU16(bytes, 8, static_cast<uint16_t>(h.xMin + h.width - 1));
  PutU16(bytes, 10, static_cast<uint16_t>(h.yMin + h.height - 1));
  std::copy(h.colormap.begin(), h.colormap.end(), bytes.begin() + 16);
  bytes[65] = h.planes;
  PutU16(bytes, 66, static_cast<uint16_t>(h.bytesPerLine));
  bytes.insert(bytes.end(), data.begin(), data.end());
  return bytes;
}

// The 256-colour trailer: marker 12, then entry i = (i, 255 - i, i ^ 0x5A).
Bytes Trailer() {
  Bytes trailer{12};
  for (int i = 0; i < 256; ++i) {
    trailer.push_back(static_cast<uint8_t>(i));
    trailer.push_back(static_cast<uint8_t>(255 - i));
    trailer.push_back(static_cast<uint8_t>(i ^ 0x5A));
  }
  return trailer;
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Line y from the top, whole row with its padding.
Bytes Line(const Bitmap& bitmap, int y) {
  const uint8_t* row = bitmap.ScanLine(y);
  return Bytes(row, row + bitmap.RowSize());
}

std::array<uint8_t, 3> TableColor(const Bitmap& bitmap, int i) {
  const uint8_t* entry = bitmap.ColorTable() + 4 * i;
  EXPECT_EQ(entry[3], 0) << "entry " << i;
  return {entry[2], entry[1], entry[0]};
}

// ---------------------------------------------------------------------------------------------
// The six layouts, each from bytes worked out by hand.

struct LayoutCase {
  const char* name;
  Header header;
  Bytes data;
  std::vector<Bytes> lines;  // top line first, whole rows including zero padding
};

std::vector<LayoutCase> LayoutCases() {
  return {
      // 10 pixels, 8 a byte, leftmost in the high bit; 0xFF needs a run, being >= 0xC0.
      {"Bits1Planes1",
       {.bitsPerPixel = 1, .planes = 1, .width = 10, .height = 2, .bytesPerLine = 2},
       {0xA5, 0xC1, 0xFF, 0x0F, 0x80},
       {{0xA5, 0xFF, 0, 0}, {0x0F, 0x80, 0, 0}}},
      // 3 pixels of 4 bits: two bytes a line.
      {"Bits4Planes1",
       {.bitsPerPixel = 4, .planes = 1, .width = 3, .height = 2, .bytesPerLine = 2},
       {0x12, 0x30, 0x45, 0x60},
       {{0x12, 0x30, 0, 0}, {0x45, 0x60, 0, 0}}},
      // Planes 0..3 = F0 CC AA 01; pixel i takes bit q of its index from bit 7 - i of plane q:
      // indices 7 3 5 1 6 2 4 8.
      {"Bits1Planes4",
       {.bitsPerPixel = 1, .planes = 4, .width = 8, .height = 1, .bytesPerLine = 1},
       {0xC1, 0xF0, 0xC1, 0xCC, 0xAA, 0x01},
       {{0x73, 0x51, 0x62, 0x48}}},
      // Odd width, even BytesPerLine: the fourth byte of each line is read and dropped.
      {"Bits8Planes1",
       {.bitsPerPixel = 8, .planes = 1, .width = 3, .height = 2, .bytesPerLine = 4},
       {0x10, 0x20, 0x30, 0x99, 0x40, 0x50, 0x60, 0x77},
       {{0x10, 0x20, 0x30, 0}, {0x40, 0x50, 0x60, 0}}},
      // Packed 24 bits are copied unchanged.
      {"Bits24Planes1",
       {.bitsPerPixel = 24, .planes = 1, .width = 2, .height = 1, .bytesPerLine = 6},
       {1, 2, 3, 4, 5, 6},
       {{1, 2, 3, 4, 5, 6, 0, 0}}},
      // Red, green, blue planes become blue, green, red pixels.
      {"Bits8Planes3",
       {.bitsPerPixel = 8, .planes = 3, .width = 2, .height = 1, .bytesPerLine = 2},
       {0x10, 0x11, 0x20, 0x21, 0x30, 0x31},
       {{0x30, 0x20, 0x10, 0x31, 0x21, 0x11, 0, 0}}},
  };
}

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class PcxLayouts : public testing::TestWithParam<LayoutCase> {};

TEST_P(PcxLayouts, DecodesHandMadeLines) {
  const LayoutCase& c = GetParam();
  TPCX pcx(palette);
  PcxResult pcxRead;
  const std::optional<Bitmap> bitmap = Load(pcx, MakePcx(c.header, c.data), pcxRead);
  ASSERT_TRUE(bitmap.has_value()) << "status " << int(pcxRead.status);
  EXPECT_EQ(pcxRead.status, PcxStatus::kSuccess);

  const int bitCount = c.header.bitsPerPixel * c.header.planes;
  const BitmapInfoHeader header = bitmap->Header();
  EXPECT_EQ(header.biSize, 40u);
  EXPECT_EQ(header.biWidth, c.header.width);
  EXPECT_EQ(header.biHeight, c.header.height);
  EXPECT_EQ(header.biPlanes, 1);
  EXPECT_EQ(header.biBitCount, bitCount);
  EXPECT_EQ(header.biCompression, 0u);
  EXPECT_EQ(header.biSizeImage, c.lines[0].size() * c.lines.size());
  EXPECT_EQ(header.biXPelsPerMeter, 0);
  EXPECT_EQ(header.biYPelsPerMeter, 0);
  EXPECT_EQ(header.biClrUsed, 0u);
  EXPECT_EQ(header.biClrImportant, 0u);
  EXPECT_EQ(bitmap->Colors(), bitCount <= 8 ? 1u << bitCount : 0u);
  EXPECT_EQ(bitmap->BlockSize(), 40 + 4 * bitmap->Colors() + header.biSizeImage);

  ASSERT_EQ(bitmap->Height(), static_cast<int>(c.lines.size()));
  for (int y = 0; y < bitmap->Height(); ++y) {
    EXPECT_EQ(Line(*bitmap, y), c.lines[y]) << "line " << y;
    // The top line is the last row in memory.
    EXPECT_EQ(bitmap->ScanLine(y), bitmap->Row(bitmap->Height() - 1 - y));
  }
}

INSTANTIATE_TEST_SUITE_P(AllSix, PcxLayouts, testing::ValuesIn(LayoutCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Runs.

struct RunCase {
  const char* name;
  Header header;
  Bytes data;
  std::vector<Bytes> lines;
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class PcxRuns : public testing::TestWithParam<RunCase> {};

TEST_P(PcxRuns, Decode) {
  const RunCase& c = GetParam();
  TPCX pcx(palette);
  PcxResult pcxRead;
  const std::optional<Bitmap> bitmap = Load(pcx, MakePcx(c.header, c.data), pcxRead);
  ASSERT_TRUE(bitmap.has_value()) << "status " << int(pcxRead.status);
  ASSERT_EQ(bitmap->Height(), static_cast<int>(c.lines.size()));
  for (int y = 0; y < bitmap->Height(); ++y) EXPECT_EQ(Line(*bitmap, y), c.lines[y]) << "line " << y;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PcxRuns,
    testing::Values(
        // Six 7s fill the first line and continue on the second.
        RunCase{"CrossesLineEnd",
                {.width = 4, .height = 2, .bytesPerLine = 4},
                {0xC6, 0x07, 0x08, 0x09},
                {{7, 7, 7, 7}, {7, 7, 8, 9}}},
        // The run also covers the dropped padding byte of the first line.
        RunCase{"CrossesPadding",
                {.width = 3, .height = 2, .bytesPerLine = 4},
                {0xC6, 0x07, 0x08, 0x09},
                {{7, 7, 7, 0}, {7, 7, 8, 0}}},
        // Length 0 writes nothing but consumes its value byte.
        RunCase{"LengthZero", {.width = 2, .height = 1, .bytesPerLine = 2}, {0xC0, 0x55, 0x01, 0x02}, {{1, 2, 0, 0}}},
        // The rest of a run beyond the last line is dropped.
        RunCase{"BeyondLastLine", {.width = 2, .height = 1, .bytesPerLine = 2}, {0xC5, 0x33}, {{0x33, 0x33, 0, 0}}},
        // Red plane all 255, green and blue all 0 (one run over both planes): pure red, the
        // bytes 0, 0, 255 in memory. Odd width, even BytesPerLine.
        RunCase{"ThreePlanesPureRed",
                {.planes = 3, .width = 3, .height = 2, .bytesPerLine = 4},
                {0xC4, 0xFF, 0xC8, 0x00, 0xC4, 0xFF, 0xC8, 0x00},
                {{0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0}, {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0}}},
        // A run from the last plane of one line into the first plane of the next.
        RunCase{"CrossesPlaneIntoNextLine",
                {.bitsPerPixel = 1, .planes = 4, .width = 8, .height = 2, .bytesPerLine = 1},
                {0x00, 0x00, 0x00, 0xC2, 0xFF, 0x00, 0x00, 0x00},
                {{0x88, 0x88, 0x88, 0x88}, {0x11, 0x11, 0x11, 0x11}}},
        // XMin 10, XMax 19: ten pixels wide; YMin need not be 0 either.
        RunCase{"OffsetOrigin",
                {.width = 10, .height = 1, .bytesPerLine = 10, .xMin = 10, .yMin = 7},
                {0xCA, 0x2A},
                {{42, 42, 42, 42, 42, 42, 42, 42, 42, 42, 0, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Refusals: no bitmap and the status that says why.

struct RefusalCase {
  const char* name;
  Bytes file;
  PcxStatus status;
  const char* reason;  // what Reason() says, in full
};

Bytes WithByte(Bytes bytes, size_t offset, uint8_t value) {
  bytes[offset] = value;
  return bytes;
}
Bytes WithU16(Bytes bytes, size_t offset, uint16_t value) {
  PutU16(bytes, offset, value);
  return bytes;
}

std::vector<RefusalCase> RefusalCases() {
  const Bytes good = MakePcx({.width = 4, .height = 2, .bytesPerLine = 4}, {0xC8, 0x01});
  return {
      {"ShortHeader", Bytes(good.begin(), good.begin() + 127), PcxStatus::kUnreadable,
       "the file is 127 bytes long, shorter than the 128-byte header"},
      {"NotZsoft", WithByte(good, 0, 11), PcxStatus::kUnreadable, "the first byte is 11, not 10"},
      {"CutInsideData", MakePcx({.width = 4, .height = 2, .bytesPerLine = 4}, {0xC7, 0x01}), PcxStatus::kUnreadable,
       "the data ends in line 2 of 2"},
      {"CutAfterRunMarker", MakePcx({.width = 4, .height = 2, .bytesPerLine = 4}, {0xC7, 0x01, 0xC1}),
       PcxStatus::kUnreadable, "the data ends in line 2 of 2"},
      // Three planes: the plane where the data ends is named too.
      {"CutInGreenPlane",
       MakePcx({.bitsPerPixel = 8, .planes = 3, .width = 2, .height = 3, .bytesPerLine = 2}, {0xC9, 0x01}),
       PcxStatus::kUnreadable, "the data ends in line 2 of 3, plane 2 of 3"},
      {"NoData", MakePcx({.width = 4, .height = 2, .bytesPerLine = 4}, {}), PcxStatus::kUnreadable,
       "the data ends by line 1 of 2: its 0 bytes decode to at most 0 of the 8 bytes the lines need"},
      {"Bits2Planes1", MakePcx({.bitsPerPixel = 2, .planes = 1, .width = 4, .bytesPerLine = 1}, {0x01}),
       PcxStatus::kUnsupported, "2 bits per pixel in 1 plane is not a layout this reader reads"},
      {"Bits4Planes2", MakePcx({.bitsPerPixel = 4, .planes = 2, .width = 2, .bytesPerLine = 1}, {1, 1}),
       PcxStatus::kUnsupported, "4 bits per pixel in 2 planes is not a layout this reader reads"},
      {"Bits8Planes4", MakePcx({.bitsPerPixel = 8, .planes = 4, .width = 1, .bytesPerLine = 1}, {1, 1, 1, 1}),
       PcxStatus::kUnsupported, "8 bits per pixel in 4 planes is not a layout this reader reads"},
      {"Bits1Planes2", MakePcx({.bitsPerPixel = 1, .planes = 2, .width = 8, .bytesPerLine = 1}, {1, 1}),
       PcxStatus::kUnsupported, "1 bits per pixel in 2 planes is not a layout this reader reads"},
      {"Bits1Planes3", MakePcx({.bitsPerPixel = 1, .planes = 3, .width = 8, .bytesPerLine = 1}, {1, 1, 1}),
       PcxStatus::kUnsupported, "1 bits per pixel in 3 planes is not a layout this reader reads"},
      {"Bits8Planes0", WithByte(good, 65, 0), PcxStatus::kUnsupported,
       "8 bits per pixel in 0 planes is not a layout this reader reads"},
      // XMax < XMin, YMax < YMin: no picture at all.
      {"XMaxBelowXMin", WithU16(WithU16(good, 4, 5), 8, 4), PcxStatus::kUnsupported,
       "the picture is 0 x 2 pixels (XMax below XMin or YMax below YMin)"},
      {"YMaxBelowYMin", WithU16(WithU16(good, 6, 9), 10, 0), PcxStatus::kUnsupported,
       "the picture is 4 x -8 pixels (XMax below XMin or YMax below YMin)"},
      // 30000 x 30000 bytes from two bytes of data: refused before anything is allocated.
      {"DataCannotFill", MakePcx({.width = 30000, .height = 30000, .bytesPerLine = 30000}, {0xFF, 1}),
       PcxStatus::kUnreadable,
       "the data ends by line 1 of 30000: its 2 bytes decode to at most 63 of the 900000000 bytes the lines need"},
      // No BytesPerLine: no line ever ends.
      {"ZeroBytesPerLine", WithU16(good, 66, 0), PcxStatus::kUnreadable, "BytesPerLine is 0, so no line ever ends"},
      // 65536 x 65536 pixels of 3 bytes do not fit a 32-bit block size.
      {"BlockTooLarge",
       MakePcx({.bitsPerPixel = 8, .planes = 3, .width = 65536, .height = 65536, .bytesPerLine = 65535}, {0xFF, 1}),
       PcxStatus::kOutOfMemory, "a bitmap of 65536 x 65536 pixels needs 12884901928 bytes, more than a 32-bit size"},
  };
}

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class PcxRefusals : public testing::TestWithParam<RefusalCase> {};

TEST_P(PcxRefusals, GiveNoBitmap) {
  const RefusalCase& c = GetParam();
  TPCX pcx(palette);
  PcxResult pcxRead;
  EXPECT_FALSE(Load(pcx, c.file, pcxRead).has_value());
  EXPECT_EQ(pcxRead.status, c.status);
  EXPECT_EQ(pcxRead.reason, c.reason);

  // Decoding into a bitmap that held a picture leaves it empty.
  Bitmap into;
  ASSERT_TRUE(into.Allocate(4, 4, 8, 256));
  pcxRead = pcx.LoadBitmap(c.file, into);
  EXPECT_FALSE(pcxRead);
  EXPECT_EQ(pcxRead.status, c.status);
  EXPECT_TRUE(into.Empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, PcxRefusals, testing::ValuesIn(RefusalCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PcxDataBound, TwoBytesOfDataFillSixtyThreeBytes) {
  // 63 x 2 pixels need exactly two full runs: the bound must not refuse them.
  const Header header{.width = 63, .height = 2, .bytesPerLine = 63};
  TPCX pcx(palette);
  PcxResult pcxRead;
  const auto bitmap = Load(pcx, MakePcx(header, {0xFF, 9, 0xFF, 9}), pcxRead);
  ASSERT_TRUE(bitmap.has_value()) << "status " << int(pcxRead.status);
  EXPECT_EQ(bitmap->ScanLine(1)[62], 9);
  EXPECT_FALSE(Load(pcx, MakePcx(header, {0xFF, 9, 0xFF}), pcxRead).has_value());
  EXPECT_EQ(pcxRead.status, PcxStatus::kUnreadable);
}

// The caller's size limit, checked on the header alone: a picture over it is refused as out of
// memory before anything else about the data, one within it goes on to the usual checks (here:
// no data). Streaming rows refuses the same way.
TEST(PcxLimits, RefuseAPictureOverThemBeforeTheData) {
  struct Case {
    const char* name;
    int32_t maxWidth, maxHeight;
    int64_t maxPixels;
    int width, height;
    PcxStatus status;
    std::string reason;
  };
  const Case cases[] = {
      {"wider", 4, 100, 1000, 5, 1, PcxStatus::kOutOfMemory,
       "a picture of 5 x 1 pixels is over the limits of 4 x 100 pixels and 1000 pixels in all"},
      {"taller", 100, 4, 1000, 1, 5, PcxStatus::kOutOfMemory,
       "a picture of 1 x 5 pixels is over the limits of 100 x 4 pixels and 1000 pixels in all"},
      {"more pixels", 100, 100, 24, 5, 5, PcxStatus::kOutOfMemory,
       "a picture of 5 x 5 pixels is over the limits of 100 x 100 pixels and 24 pixels in all"},
      {"at the limits", 5, 5, 25, 5, 5, PcxStatus::kUnreadable,
       "the data ends by line 1 of 5: its 0 bytes decode to at most 0 of the 25 bytes the lines need"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = MakePcx({.width = c.width, .height = c.height, .bytesPerLine = c.width}, {});
    TPCX pcx(palette);
    pcx.SetLimits(c.maxWidth, c.maxHeight, c.maxPixels);
    Bitmap bitmap;
    const PcxResult read = pcx.LoadBitmap(file, bitmap);
    EXPECT_EQ(read.status, c.status);
    EXPECT_EQ(read.reason, c.reason);
    const PcxResult rows = pcx.OpenRows(file);
    EXPECT_EQ(rows.status, c.status);
    EXPECT_EQ(rows.reason, c.reason);
  }
}

TEST(PcxLimits, StayUntilSetAgainAndDefaultToNone) {
  const Bytes big =
      MakePcx({.width = 300, .height = 2, .bytesPerLine = 300},
              {0xFF, 1, 0xFF, 1, 0xFF, 1, 0xFF, 1, 0xFF, 1, 0xFF, 1, 0xFF, 1, 0xFF, 1, 0xFF, 1, 0xFF, 1, 0xE1, 1});
  Bitmap bitmap;
  TPCX pcx(palette);
  EXPECT_TRUE(pcx.LoadBitmap(big, bitmap).ok());
  pcx.SetLimits(299, 1000, 1000000);
  EXPECT_EQ(pcx.LoadBitmap(big, bitmap).status, PcxStatus::kOutOfMemory);
  EXPECT_EQ(pcx.LoadBitmap(big, bitmap).status, PcxStatus::kOutOfMemory);
  pcx.SetLimits(300, 2, 600);
  EXPECT_TRUE(pcx.LoadBitmap(big, bitmap).ok());
}

// ---------------------------------------------------------------------------------------------
// Palettes. palette.rgb is shared by every read, so each test sets what it relies on.

std::array<uint8_t, 48> NumberedColormap() {
  std::array<uint8_t, 48> colormap{};
  for (int i = 0; i < 48; ++i) colormap[i] = static_cast<uint8_t>(7 * i + 3);
  return colormap;
}

TEST(PcxPalette, Version3OneBitIsBlackAndWhiteWhateverTheColormap) {
  palette.rgb.fill(0x77);
  Header header{.bitsPerPixel = 1, .width = 8, .bytesPerLine = 1, .version = 3};
  header.colormap = NumberedColormap();
  TPCX pcx(palette);
  PcxResult pcxRead;
  const auto bitmap = Load(pcx, MakePcx(header, {0x0F}), pcxRead);
  ASSERT_TRUE(bitmap.has_value());
  ASSERT_EQ(bitmap->Colors(), 2u);
  EXPECT_EQ(TableColor(*bitmap, 0), (std::array<uint8_t, 3>{0, 0, 0}));
  EXPECT_EQ(TableColor(*bitmap, 1), (std::array<uint8_t, 3>{255, 255, 255}));
}

void PrintTo(const Header& h, std::ostream* os) {
  *os << int(h.bitsPerPixel) << " bits x " << int(h.planes) << " planes";
}

// Both 16-colour layouts: one plane of 4 bits and four planes of 1 bit.
class PcxSixteenColors : public testing::TestWithParam<Header> {};

TEST_P(PcxSixteenColors, Version5TakesTheHeaderColormap) {
  palette.rgb.fill(0x77);
  Header header = GetParam();
  header.colormap = NumberedColormap();
  TPCX pcx(palette);
  PcxResult pcxRead;
  const auto bitmap = Load(pcx, MakePcx(header, Bytes(header.planes, 0)), pcxRead);
  ASSERT_TRUE(bitmap.has_value());
  ASSERT_EQ(bitmap->Colors(), 16u);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(TableColor(*bitmap, i),
              (std::array<uint8_t, 3>{header.colormap[3 * i], header.colormap[3 * i + 1], header.colormap[3 * i + 2]}))
        << "entry " << i;
  }
}

TEST_P(PcxSixteenColors, Version3TakesTheSystemDefaultPalette) {
  palette.rgb.fill(0x77);
  Header header = GetParam();
  header.version = 3;
  header.colormap = NumberedColormap();
  TPCX pcx(palette);
  PcxResult pcxRead;
  const auto bitmap = Load(pcx, MakePcx(header, Bytes(header.planes, 0)), pcxRead);
  ASSERT_TRUE(bitmap.has_value());
  // The first 16 of the 20 static colours of the Windows default palette, in its own order.
  const std::array<std::array<uint8_t, 3>, 16> expected = {{
      {0, 0, 0},
      {128, 0, 0},
      {0, 128, 0},
      {128, 128, 0},
      {0, 0, 128},
      {128, 0, 128},
      {0, 128, 128},
      {192, 192, 192},
      {192, 220, 192},
      {166, 202, 240},
      {255, 251, 240},
      {160, 160, 164},
      {128, 128, 128},
      {255, 0, 0},
      {0, 255, 0},
      {255, 255, 0},
  }};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(TableColor(*bitmap, i), expected[i]) << "entry " << i;
}

INSTANTIATE_TEST_SUITE_P(Layouts, PcxSixteenColors,
                         testing::Values(Header{.bitsPerPixel = 4, .planes = 1, .width = 2, .bytesPerLine = 1},
                                         Header{.bitsPerPixel = 1, .planes = 4, .width = 8, .bytesPerLine = 1}),
                         [](const auto& info) { return info.param.planes == 1 ? "Packed" : "Planar"; });

TEST(PcxPalette, TrailerGivesExactlyItsColorsAndIsNotPixelData) {
  palette.rgb.fill(0x77);
  const Bytes file = Concat(MakePcx({.width = 2, .bytesPerLine = 2}, {0x05, 0xC1, 0xFE}), Trailer());
  TPCX pcx(palette);
  PcxResult pcxRead;
  const auto bitmap = Load(pcx, file, pcxRead);
  ASSERT_TRUE(bitmap.has_value());
  EXPECT_EQ(Line(*bitmap, 0), (Bytes{0x05, 0xFE, 0, 0}));
  ASSERT_EQ(bitmap->Colors(), 256u);
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(TableColor(*bitmap, i), (std::array<uint8_t, 3>{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                                                              static_cast<uint8_t>(i ^ 0x5A)}))
        << "entry " << i;
  }
}

TEST(PcxPalette, EightBitsWithoutTrailerKeepTheSharedColors) {
  // No marker 769 bytes before the end: the colours of earlier reads stay.
  for (int i = 0; i < 768; ++i) palette.rgb[i] = static_cast<uint8_t>(i / 3);
  Bytes trailerLike = Trailer();
  trailerLike[0] = 13;
  const Bytes file = Concat(MakePcx({.width = 2, .bytesPerLine = 2}, {0x05, 0x06}), trailerLike);
  TPCX pcx(palette);
  PcxResult pcxRead;
  const auto bitmap = Load(pcx, file, pcxRead);
  ASSERT_TRUE(bitmap.has_value());
  for (int i = 0; i < 256; ++i) {
    const auto c = static_cast<uint8_t>(i);
    EXPECT_EQ(TableColor(*bitmap, i), (std::array<uint8_t, 3>{c, c, c})) << "entry " << i;
  }
}

TEST(PcxPalette, RefusedHeaderStillWritesItsColormap) {
  palette.rgb.fill(0x77);
  Header header{.bitsPerPixel = 2, .width = 4, .bytesPerLine = 1};
  header.colormap = NumberedColormap();
  TPCX pcx(palette);
  PcxResult pcxRead;
  EXPECT_FALSE(Load(pcx, MakePcx(header, {0x00}), pcxRead).has_value());
  EXPECT_EQ(pcxRead.status, PcxStatus::kUnsupported);
  // Four colours (2 bits) were taken; entry 4 on is untouched.
  EXPECT_TRUE(std::equal(header.colormap.begin(), header.colormap.begin() + 12, palette.rgb.begin()));
  EXPECT_EQ(palette.rgb[12], 0x77);
}

// ---------------------------------------------------------------------------------------------
// Files and reuse.

// Each palette is its own: a read changes only the palette its reader was made with, and takes
// its colours from that one alone.
TEST(PcxPalette, ReadsIntoTheirReadersPaletteOnly) {
  Header header{.bitsPerPixel = 1, .width = 8, .bytesPerLine = 1};
  header.colormap[3] = 40;  // entry 1: red 40
  PcxPalette first, second;
  second.rgb.fill(0x77);
  TPCX reader(first);
  Bitmap bitmap;
  ASSERT_TRUE(reader.LoadBitmap(MakePcx(header, {0x0F}), bitmap).ok());
  EXPECT_EQ(first.rgb[3], 40);
  EXPECT_TRUE(std::all_of(second.rgb.begin(), second.rgb.end(), [](uint8_t v) { return v == 0x77; }));

  // A Version 5 picture of 2 colours supplies entries 0 and 1; the bitmap's table holds them.
  TPCX other(second);
  ASSERT_TRUE(other.LoadBitmap(MakePcx(header, {0x0F}), bitmap).ok());
  EXPECT_EQ(second.rgb[3], 40);
  EXPECT_EQ(second.rgb[6], 0x77);
}

TEST(PcxFile, ReadsTheFileAsItsBytes) {
  test::TempDir dir;
  const Bytes file = MakePcx({.planes = 3, .width = 3, .height = 2, .bytesPerLine = 4},
                             {0xC4, 0xFF, 0xC8, 0x00, 0xC4, 0x10, 0xC8, 0x20});
  test::WriteFile(dir / "picture.pcx", file);
  TPCX fromFile(palette);
  PcxResult fromFileRead;
  TPCX fromBytes(palette);
  PcxResult fromBytesRead;
  const auto a = Load(fromFile, dir / "picture.pcx", fromFileRead);
  const auto b = Load(fromBytes, file, fromBytesRead);
  ASSERT_TRUE(a.has_value());
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(*a, *b);
}

TEST(PcxFile, MissingFileOrFolderIsUnreadable) {
  test::TempDir dir;
  for (const auto& path : {dir / "missing.pcx", dir.path()}) {
    TPCX pcx(palette);
    PcxResult pcxRead;
    EXPECT_FALSE(Load(pcx, path, pcxRead).has_value()) << path;
    EXPECT_EQ(pcxRead.status, PcxStatus::kUnreadable) << path;
  }
}

TEST(PcxReuse, DecodingIntoAReusedBitmapEqualsAFreshDecode) {
  const Bytes big = MakePcx({.planes = 3, .width = 5, .height = 3, .bytesPerLine = 6}, {0xFF, 0x11, 0xC6, 0x22});
  const Bytes small =
      MakePcx({.bitsPerPixel = 1, .width = 9, .height = 2, .bytesPerLine = 2}, {0x81, 0x7F, 0x01, 0x02});
  TPCX pcx(palette);
  PcxResult freshRead;
  Bitmap reused;
  ASSERT_TRUE(pcx.LoadBitmap(big, reused));
  ASSERT_TRUE(pcx.LoadBitmap(small, reused));
  TPCX fresh(palette);
  EXPECT_EQ(reused, *Load(fresh, small, freshRead));
  ASSERT_TRUE(pcx.LoadBitmap(big, reused));
  EXPECT_EQ(reused, *Load(fresh, big, freshRead));
}

// ---------------------------------------------------------------------------------------------
// A plain decoder, one byte at a time, against the reader on random streams of every layout.
// It follows the format's rules literally: each byte through the line writer, x compared with
// the stored byte count and BytesPerLine; pixel bytes never written are zero.

struct Reference {
  PcxStatus status = PcxStatus::kSuccess;
  int rowSize = 0;
  Bytes pixels;  // bottom-up rows
};

Reference Refused(PcxStatus status) {
  Reference out;
  out.status = status;
  return out;
}

Reference ReferenceDecode(const Bytes& file) {
  Reference out;
  if (file.size() < 128 || file[0] != 10) return Refused(PcxStatus::kUnreadable);
  const int bits = file[3];
  const int planes = file[65];
  const int bitCount = (bits * planes) & 0xFF;
  const int width = (file[8] | file[9] << 8) - (file[4] | file[5] << 8) + 1;
  const int height = (file[10] | file[11] << 8) - (file[6] | file[7] << 8) + 1;
  const int bytesPerLine = file[66] | file[67] << 8;
  const bool known = (bitCount == 1 && planes == 1) || (bitCount == 4 && planes == 1) ||
                     (bitCount == 4 && planes == 4) || (bitCount == 8 && planes == 1) ||
                     (bitCount == 24 && planes == 1) || (bitCount == 24 && planes == 3);
  if (!known || width < 1 || height < 1) return Refused(PcxStatus::kUnsupported);
  out.rowSize = ((width * bitCount + 31) & ~31) / 8;
  out.pixels.assign(static_cast<size_t>(out.rowSize) * height, 0);
  const int stored = (width * (bitCount / planes) + 7) / 8;

  int row = height - 1;
  int plane = 0;
  int x = 0;
  auto put = [&](uint8_t v) {
    uint8_t* line = out.pixels.data() + static_cast<size_t>(row) * out.rowSize;
    if (x < stored) {
      if (planes == 1) {
        line[x] = v;
      } else if (planes == 3) {
        line[3 * x + 2 - plane] = v;
      } else {
        for (int k = 0; k < 4; ++k) {
          if (v >> (7 - 2 * k) & 1) line[4 * x + k] |= static_cast<uint8_t>(1 << (4 + plane));
          if (v >> (6 - 2 * k) & 1) line[4 * x + k] |= static_cast<uint8_t>(1 << plane);
        }
      }
    }
    if (++x == bytesPerLine) {
      x = 0;
      if (++plane == planes) {
        plane = 0;
        --row;
      }
    }
  };
  size_t pos = 128;
  while (row >= 0) {
    if (pos >= file.size()) return Refused(PcxStatus::kUnreadable);
    const uint8_t b = file[pos++];
    if (b >= 0xC0) {
      if (pos >= file.size()) return Refused(PcxStatus::kUnreadable);
      const uint8_t v = file[pos++];
      for (int i = 0; i < (b & 0x3F) && row >= 0; ++i) put(v);
    } else {
      put(b);
    }
  }
  return out;
}

// Reading `file` a row at a time gives what LoadBitmap gave (`whole`, with `read`): the same
// status and reason, and on success the rows ToPicture24 makes of the bitmap.
void ExpectRowsLikeBitmap(const Bytes& file, const PcxResult& read, const std::optional<Bitmap>& whole) {
  const Picture24 expected = whole ? ToPicture24(*whole) : Picture24();
  TPCX rows(palette);
  PcxResult rowsRead = rows.OpenRows(file);
  std::vector<uint8_t> row(static_cast<size_t>(std::max(rows.Width(), 0)) * 3);
  for (int32_t y = 0; rowsRead && y < rows.Height(); ++y) {
    rowsRead = rows.ReadRow(row.data());
    if (rowsRead && whole) {
      ASSERT_TRUE(std::equal(row.begin(), row.end(), expected.Row(y))) << "row " << y;
    }
  }
  if (rowsRead) rowsRead = rows.FinishRows();
  EXPECT_EQ(rowsRead.ok(), whole.has_value());
  EXPECT_EQ(rowsRead.status, read.status);
  EXPECT_EQ(rowsRead.reason, read.reason);
}

// The preview made straight from the file's rows is the whole picture resized, byte for byte;
// a file the reader refuses leaves the preview untouched.
void ExpectPreviewLikeWholePicture(const Bytes& file, const std::optional<Bitmap>& whole, int32_t width,
                                   int32_t height) {
  Picture24 preview(2, 2);
  preview.Row(0)[0] = 77;
  const PcxResult made = MakePreviewPicture(palette, file, width, height, preview);
  ASSERT_EQ(made.ok(), whole.has_value());
  if (!whole) {
    EXPECT_EQ(preview.Width(), 2);
    EXPECT_EQ(preview.Row(0)[0], 77);
    return;
  }
  Picture24 expected;
  ResizeInto(ToPicture24(*whole), expected, width, height, kPreviewFilter, kPreviewMethod);
  ASSERT_EQ(preview.Width(), expected.Width());
  ASSERT_EQ(preview.Height(), expected.Height());
  EXPECT_TRUE(std::equal(expected.Data(), expected.Data() + expected.ByteSize(), preview.Data()));
}

TEST(PcxReference, RandomStreamsOfEveryLayoutMatchAPlainDecoder) {
  struct Kind {
    uint8_t bits, planes;
  };
  const Kind kinds[] = {{1, 1}, {4, 1}, {1, 4}, {8, 1}, {24, 1}, {8, 3}};
  std::mt19937 random(20240611);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  int decoded = 0;
  for (int round = 0; round < 3000; ++round) {
    const Kind kind = kinds[round % 6];
    Header header{.bitsPerPixel = kind.bits, .planes = kind.planes};
    header.width = pick(1, 70);
    header.height = pick(1, 6);
    const int stored = (header.width * kind.bits + 7) / 8;
    // Mostly the usual padding, sometimes more, now and then fewer bytes than the pixels need.
    header.bytesPerLine = std::max(1, stored + (pick(0, 9) == 0 ? -pick(1, stored) : pick(0, 3)));
    const int needed = header.bytesPerLine * header.planes * header.height;

    Bytes data;
    const int style = pick(0, 2);  // literal-heavy, run-heavy, mixed
    while (static_cast<int>(data.size()) < needed + 8) {
      const int r = pick(0, 99);
      if ((style == 0 && r < 85) || (style == 1 && r < 15) || (style == 2 && r < 50)) {
        data.push_back(static_cast<uint8_t>(pick(0, 0xBF)));
      } else {
        data.push_back(static_cast<uint8_t>(0xC0 | (r < 5 ? 0 : pick(0, 63))));
        data.push_back(static_cast<uint8_t>(pick(0, 255)));
      }
    }
    // Now and then cut the stream short.
    if (pick(0, 7) == 0) data.resize(pick(0, static_cast<int>(data.size())));
    const Bytes file = MakePcx(header, data);

    const Reference expected = ReferenceDecode(file);
    TPCX pcx(palette);
    PcxResult pcxRead;
    const auto bitmap = Load(pcx, file, pcxRead);
    SCOPED_TRACE(testing::Message() << "round " << round << " bits " << int(kind.bits) << " planes " << int(kind.planes)
                                    << " width " << header.width << " height " << header.height << " bytesPerLine "
                                    << header.bytesPerLine);
    ASSERT_EQ(pcxRead.status, expected.status);
    ASSERT_EQ(bitmap.has_value(), expected.status == PcxStatus::kSuccess);
    ExpectRowsLikeBitmap(file, pcxRead, bitmap);
    if (round % 5 == 0) ExpectPreviewLikeWholePicture(file, bitmap, pick(1, 40), pick(1, 8));
    if (!bitmap) continue;
    ++decoded;
    ASSERT_EQ(bitmap->RowSize(), expected.rowSize);
    ASSERT_TRUE(std::equal(expected.pixels.begin(), expected.pixels.end(), bitmap->Pixels()));
  }
  EXPECT_GT(decoded, 2000);  // most streams are long enough to decode
}

// Expects the reader to agree with the plain decoder on `file`, status and pixels.
void ExpectLikeReference(const Bytes& file) {
  const Reference expected = ReferenceDecode(file);
  TPCX pcx(palette);
  PcxResult pcxRead;
  const auto bitmap = Load(pcx, file, pcxRead);
  ASSERT_EQ(pcxRead.status, expected.status);
  ASSERT_EQ(bitmap.has_value(), expected.status == PcxStatus::kSuccess);
  if (!bitmap) return;
  ASSERT_EQ(bitmap->RowSize(), expected.rowSize);
  ASSERT_TRUE(std::equal(expected.pixels.begin(), expected.pixels.end(), bitmap->Pixels()));
}

// Long lines and long streams: whole stretches of literals and runs that cross line and plane
// ends far from the data's end, as in real pictures, and streams that end in the middle of a
// long line.
TEST(PcxReference, LongLinesOfEveryLayoutMatchAPlainDecoder) {
  struct Kind {
    uint8_t bits, planes;
  };
  const Kind kinds[] = {{1, 1}, {4, 1}, {1, 4}, {8, 1}, {24, 1}, {8, 3}};
  std::mt19937 random(20240612);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  int decoded = 0;
  for (int round = 0; round < 600; ++round) {
    const Kind kind = kinds[round % 6];
    Header header{.bitsPerPixel = kind.bits, .planes = kind.planes};
    header.width = pick(0, 3) == 0 ? pick(1, 40) : pick(60, 1200);
    header.height = pick(1, 8);
    const int stored = (header.width * kind.bits + 7) / 8;
    header.bytesPerLine = std::max(1, stored + (pick(0, 9) == 0 ? -pick(1, stored) : pick(0, 3)));
    const int needed = header.bytesPerLine * header.planes * header.height;

    // Styles: noisy (long literal stretches), the usual mix, runs of one whose values are run
    // markers themselves, long runs.
    const int style = pick(0, 3);
    Bytes data;
    int produced = 0;
    while (produced < needed + 100) {
      const int r = pick(0, 99);
      const bool literal = style == 0 ? r < 95 : style == 1 ? r < 60 : style == 2 ? r < 20 : r < 10;
      if (literal) {
        data.push_back(static_cast<uint8_t>(pick(0, 0xBF)));
        ++produced;
      } else {
        const int length = style == 3 ? pick(30, 63) : style == 2 ? pick(0, 2) : pick(0, 20);
        data.push_back(static_cast<uint8_t>(0xC0 | length));
        data.push_back(static_cast<uint8_t>(style == 2 ? pick(0xC0, 0xFF) : pick(0, 255)));
        produced += length;
      }
    }
    if (pick(0, 5) == 0) data.resize(pick(0, static_cast<int>(data.size())));
    SCOPED_TRACE(testing::Message() << "round " << round << " bits " << int(kind.bits) << " planes " << int(kind.planes)
                                    << " width " << header.width << " height " << header.height << " bytesPerLine "
                                    << header.bytesPerLine);
    const Bytes file = MakePcx(header, data);
    ASSERT_NO_FATAL_FAILURE(ExpectLikeReference(file));
    decoded += ReferenceDecode(file).status == PcxStatus::kSuccess ? 1 : 0;
  }
  EXPECT_GT(decoded, 400);
}

// Whole 8-bit pictures at the preview's sizes, and one whose width ends inside a block of 16
// pixels, with palettes on a lattice (6-bit values, as VGA palettes are, and a colour cube), whose
// sums tie at halves: the preview made from the palette indices is the whole picture resized.
TEST(PcxPreview, PalettePicturesMatchTheWholePictureResized) {
  std::mt19937 random(20261216);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  struct Case {
    int width, height, previewWidth, previewHeight, step;
  };
  for (const Case& c : {Case{640, 480, 320, 240, 4}, Case{640, 400, 300, 200, 51}, Case{650, 37, 321, 19, 4}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " -> " << c.previewWidth << "x"
                                    << c.previewHeight);
    Header header{.width = c.width, .height = c.height, .bytesPerLine = c.width + c.width % 2};
    Bytes data;
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < header.bytesPerLine;) {
        // Runs of 1 to 12 pixels, never past the line.
        const int length = std::min(pick(1, 12), header.bytesPerLine - x);
        const int index = pick(0, 255);
        if (length == 1 && index < 0xC0) {
          data.push_back(static_cast<uint8_t>(index));
        } else {
          data.push_back(static_cast<uint8_t>(0xC0 | length));
          data.push_back(static_cast<uint8_t>(index));
        }
        x += length;
      }
    }
    Bytes trailer{12};
    const int levels = 256 / c.step;
    for (int i = 0; i < 256; ++i) {
      for (int channel = 0; channel < 3; ++channel) {
        trailer.push_back(static_cast<uint8_t>(std::min(255, c.step * ((i * (2 * channel + 3) + channel) % levels))));
      }
    }
    const Bytes file = Concat(MakePcx(header, data), trailer);
    TPCX pcx(palette);
    PcxResult pcxRead;
    const auto bitmap = Load(pcx, file, pcxRead);
    ASSERT_TRUE(bitmap.has_value()) << pcxRead.reason;
    ExpectPreviewLikeWholePicture(file, bitmap, c.previewWidth, c.previewHeight);
  }
}

// Hand-picked long streams, each checked against the plain decoder.
struct LongStreamCase {
  std::string name;
  Header header;
  Bytes data;
};

void PrintTo(const LongStreamCase& c, std::ostream* os) { *os << c.name; }

std::vector<LongStreamCase> LongStreamCases() {
  std::vector<LongStreamCase> cases;
  auto literals = [](int n, int seed) {
    Bytes out;
    for (int i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>((i * 37 + seed) % 0xC0));
    return out;
  };
  // One stretch of literals over three lines of 100: each line's end cuts it.
  cases.push_back({"LiteralsAcrossLineEnds", {.width = 100, .height = 3, .bytesPerLine = 100}, literals(300, 1)});
  // Runs of one whose value bytes are >= 0xC0: every byte of the stream looks like a marker.
  {
    Bytes data;
    for (int i = 0; i < 400; ++i) {
      data.push_back(0xC1);
      data.push_back(static_cast<uint8_t>(0xC0 + i % 64));
    }
    cases.push_back({"MarkersAsValues", {.width = 130, .height = 3, .bytesPerLine = 130}, data});
  }
  // A run of 63 ending at each distance from the end of a 200-byte line, then literals.
  for (int before : {0, 1, 15, 16, 17, 63, 64, 65}) {
    Bytes data = literals(200 - 63 - before, 2);
    data.insert(data.end(), {0xFF, 0x5A});
    const Bytes rest = literals(before + 400, 3);
    data.insert(data.end(), rest.begin(), rest.end());
    cases.push_back({"Run63Ends" + std::to_string(before) + "BeforeLineEnd",
                     {.width = 200, .height = 3, .bytesPerLine = 200},
                     data});
  }
  // Runs of 63 over lines of 1 to 3 bytes, far from the data's end: one run fills many lines.
  for (int bytesPerLine = 1; bytesPerLine <= 3; ++bytesPerLine) {
    Bytes data;
    for (int i = 0; i < 100; ++i) data.insert(data.end(), {0xFF, static_cast<uint8_t>(i)});
    cases.push_back({"LongRunsOverLinesOf" + std::to_string(bytesPerLine),
                     {.width = bytesPerLine, .height = 500, .bytesPerLine = bytesPerLine},
                     data});
  }
  // Three planes of 48 pixels (narrower than 64) and of 700 pixels, a long mixed stream.
  for (int width : {48, 700}) {
    Bytes data;
    for (int i = 0; data.size() < static_cast<size_t>(width) * 3 * 4; ++i) {
      if (i % 5 == 0) {
        data.insert(data.end(), {static_cast<uint8_t>(0xC0 | (i % 40)), static_cast<uint8_t>(i)});
      } else {
        data.push_back(static_cast<uint8_t>(i % 0xC0));
      }
    }
    cases.push_back({"ThreePlanesOf" + std::to_string(width),
                     {.planes = 3, .width = width, .height = 3, .bytesPerLine = width},
                     data});
  }
  // A long line whose data ends after a run marker, or in the middle of the line.
  {
    Bytes data = literals(900, 4);
    data.push_back(0xC5);
    cases.push_back({"EndsAfterMarkerInLongLine", {.width = 1000, .height = 1, .bytesPerLine = 1000}, data});
    cases.push_back({"EndsInLongLine", {.width = 1000, .height = 1, .bytesPerLine = 1000}, literals(999, 5)});
  }
  // Far more data than the lines need: the rest is ignored.
  cases.push_back({"DataBeyondLastLine", {.width = 64, .height = 2, .bytesPerLine = 64}, literals(1000, 6)});
  return cases;
}

class PcxLongStreams : public testing::TestWithParam<LongStreamCase> {};

TEST_P(PcxLongStreams, MatchAPlainDecoder) {
  const LongStreamCase& c = GetParam();
  ExpectLikeReference(MakePcx(c.header, c.data));
}

INSTANTIATE_TEST_SUITE_P(Cases, PcxLongStreams, testing::ValuesIn(LongStreamCases()),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------
// netpbm as an oracle: ppmtopcx writes the file, pcxtoppm decodes it, the reader must agree.

bool HaveNetpbm() {
  return std::system("command -v ppmtopcx >/dev/null 2>&1 && command -v pcxtoppm >/dev/null 2>&1") == 0;
}

std::string Quote(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// A binary PPM of `colors` distinct colours spread over width x height pixels.
Bytes MakePpm(int width, int height, int colors) {
  const std::string head = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  Bytes ppm(head.begin(), head.end());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Horizontal stretches of one colour, so the encoder makes runs as well as single bytes.
      const int c = ((x / 3) * 7 + y * 5) % colors;
      ppm.push_back(static_cast<uint8_t>(40 + c * 37 % 216));
      ppm.push_back(static_cast<uint8_t>(c * 11 % 256));
      ppm.push_back(static_cast<uint8_t>(255 - c));
    }
  }
  return ppm;
}

// The RGB pixels of a binary PPM as pcxtoppm writes it (maxval 255).
struct Rgb {
  int width = 0;
  int height = 0;
  Bytes pixels;
};
Rgb ParsePpm(const Bytes& ppm) {
  Rgb out;
  int maxval = 0;
  size_t pos = 2;
  int* fields[] = {&out.width, &out.height, &maxval};
  for (int* field : fields) {
    while (pos < ppm.size() && std::isspace(ppm[pos])) ++pos;
    while (pos < ppm.size() && std::isdigit(ppm[pos])) *field = *field * 10 + (ppm[pos++] - '0');
  }
  ++pos;
  EXPECT_EQ(maxval, 255);
  out.pixels.assign(ppm.begin() + static_cast<std::ptrdiff_t>(pos), ppm.end());
  return out;
}

struct NetpbmCase {
  const char* name;
  int width;
  int height;
  int colors;
  const char* options;
  int bitCount;  // what the file holds, bits per pixel times planes
  int planes;
};

void PrintTo(const NetpbmCase& c, std::ostream* os) { *os << c.name; }

class PcxNetpbm : public testing::TestWithParam<NetpbmCase> {};

TEST_P(PcxNetpbm, AgreesWithPcxtoppm) {
  if (!HaveNetpbm()) GTEST_SKIP() << "netpbm (ppmtopcx, pcxtoppm) is not installed";
  const NetpbmCase& c = GetParam();
  test::TempDir dir;
  test::WriteFile(dir / "in.ppm", MakePpm(c.width, c.height, c.colors));
  ASSERT_EQ(std::system(("ppmtopcx -quiet " + std::string(c.options) + " " + Quote(dir / "in.ppm") + " > " +
                         Quote(dir / "out.pcx"))
                            .c_str()),
            0);
  ASSERT_EQ(std::system(("pcxtoppm -quiet " + Quote(dir / "out.pcx") + " > " + Quote(dir / "ref.ppm")).c_str()), 0);
  const Bytes pcxFile = test::ReadFile(dir / "out.pcx");
  ASSERT_EQ(pcxFile[3] * pcxFile[65], c.bitCount) << "ppmtopcx chose another layout";
  ASSERT_EQ(pcxFile[65], c.planes) << "ppmtopcx chose another layout";

  TPCX pcx(palette);

  PcxResult pcxRead;
  const auto bitmap = Load(pcx, dir / "out.pcx", pcxRead);
  ASSERT_TRUE(bitmap.has_value()) << "status " << int(pcxRead.status);
  const Picture24 picture = ToPicture24(*bitmap);
  const Rgb expected = ParsePpm(test::ReadFile(dir / "ref.ppm"));
  ASSERT_EQ(picture.Width(), expected.width);
  ASSERT_EQ(picture.Height(), expected.height);
  for (int y = 0; y < picture.Height(); ++y) {
    for (int x = 0; x < picture.Width(); ++x) {
      const uint8_t* ours = picture.Row(y) + 3 * x;
      const uint8_t* theirs = expected.pixels.data() + 3 * (static_cast<size_t>(y) * expected.width + x);
      ASSERT_EQ((std::array<uint8_t, 3>{ours[2], ours[1], ours[0]}),
                (std::array<uint8_t, 3>{theirs[0], theirs[1], theirs[2]}))
          << "pixel " << x << "," << y;
    }
  }
}

// ppmtopcx writes Version 5 files with the colormap in the header for up to 16 colours and the
// 256-colour trailer right after the pixel data, where both readers agree. Left out: hand-made
// Version 3 1-bit files (pcxtoppm takes the header colormap, this reader black and white), and
// trailers not at the very end of the file (pcxtoppm looks right after the pixel data).
INSTANTIATE_TEST_SUITE_P(Layouts, PcxNetpbm,
                         testing::Values(NetpbmCase{"TwoColorsOnePlane", 13, 7, 2, "", 1, 1},
                                         NetpbmCase{"TwoColorsPacked", 21, 5, 2, "-packed", 1, 1},
                                         NetpbmCase{"SixteenColorsFourPlanes", 13, 7, 16, "", 4, 4},
                                         NetpbmCase{"SixteenColorsPacked", 13, 7, 16, "-packed", 4, 1},
                                         NetpbmCase{"NineColorsPacked", 70, 9, 9, "-packed", 4, 1},
                                         NetpbmCase{"ManyColorsTrailer", 33, 11, 40, "", 8, 1},
                                         NetpbmCase{"FewColorsEightBit", 13, 7, 5, "-8bit", 8, 1},
                                         NetpbmCase{"TrueColorPlanes", 13, 7, 60, "-24bit", 24, 3},
                                         NetpbmCase{"TrueColorWide", 640, 12, 200, "-24bit", 24, 3},
                                         NetpbmCase{"OffsetOrigin", 13, 7, 40, "-xpos=10 -ypos=3", 8, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Layouts ppmtopcx writes that this reader refuses (pcxtoppm reads them): 1 bit in 2 or 3
// planes and packed 2 bits.
TEST(PcxNetpbmRefused, LayoutsOutsideTheSixAreRefused) {
  if (!HaveNetpbm()) GTEST_SKIP() << "netpbm (ppmtopcx, pcxtoppm) is not installed";
  const struct {
    int colors;
    const char* options;
  } cases[] = {{4, ""}, {8, ""}, {4, "-packed"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.colors << " colours " << c.options);
    test::TempDir dir;
    test::WriteFile(dir / "in.ppm", MakePpm(9, 4, c.colors));
    ASSERT_EQ(std::system(("ppmtopcx -quiet " + std::string(c.options) + " " + Quote(dir / "in.ppm") + " > " +
                           Quote(dir / "out.pcx"))
                              .c_str()),
              0);
    TPCX pcx(palette);
    PcxResult pcxRead;
    EXPECT_FALSE(Load(pcx, dir / "out.pcx", pcxRead).has_value());
    EXPECT_EQ(pcxRead.status, PcxStatus::kUnsupported);
  }
}

}  // namespace
}  // namespace vantorel
