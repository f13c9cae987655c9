#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/sysmacros.h>
#endif

#include "CockpitFixture.h"
#include "TestFiles.h"
#include "cli/Cli.h"
#include "cli/OutputFiles.h"
#include "picture/files/PictureFiles.h"
#include "platform/Sha256.h"
#include "platform/Utf8Path.h"

namespace vantorel {
namespace {

using test::Bytes;
using test::ReadFile;
using test::RunCli;
using test::TempDir;
using test::WriteFile;
using ::testing::HasSubstr;

const std::filesystem::path kExamples = std::filesystem::path(VANTOREL_SOURCE_DIR) / "examples";

// Width and height of a binary PPM.
std::pair<int, int> PpmSize(const Bytes& ppm) {
  // Both start at 0 so that a file that does not begin with a P6 header yields 0x0 and fails the
  // comparison. A space in the scan format matches any run of white space, line feeds included.
  int w = 0, h = 0;
  std::sscanf(reinterpret_cast<const char*>(ppm.data()), "P6 %d %d", &w, &h);
  return {w, h};
}

TEST(CliPicture, DecodeMatchesNetpbm) {
  // The shell's "command -v" exits with a nonzero status when the program cannot be found.
  if (std::system("command -v pcxtoppm > /dev/null 2>&1") != 0) GTEST_SKIP() << "netpbm is not installed";
  TempDir dir;
  // ASSERT, not EXPECT: the steps below read c.pcx, so going on without it would only add
  // misleading failures.
  ASSERT_EQ(RunCli({"extract", (kExamples / "svga-sample.vtl").string(), (dir / "c.pcx").string()}).exitCode, 0);
  const auto r = RunCli({"decode", (dir / "c.pcx").string(), (dir / "ours.ppm").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The single quotes keep a temporary path with spaces in one piece for the shell.
  const std::string cmd =
      "pcxtoppm '" + (dir / "c.pcx").string() + "' > '" + (dir / "theirs.ppm").string() + "' 2>/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // Same header text ("P6\n640 480\n255\n") and the same pixels.
  EXPECT_EQ(ReadFile(dir / "ours.ppm"), ReadFile(dir / "theirs.ppm"));
}

TEST(CliPicture, DecodeReportsTheStatus) {
  TempDir dir;
  // The bytes are all 10, so the first one is the right PCX identifier and only the length, 100 of
  // the 128 header bytes, is left to complain about.
  WriteFile(dir / "cut.pcx", Bytes(100, 10));
  auto r = RunCli({"decode", (dir / "cut.pcx").string(), (dir / "o.png").string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr("status 1, unreadable: the file is 100 bytes long, shorter than the 128-byte header"));
  // A PCX header that is consistent apart from its layout: identifier 10, version 5, 2 bits a
  // pixel, right and bottom edge 7 (8x8 pixels), 1 plane, 2 bytes a line (8 pixels * 2 bits = 16
  // bits). At 200 bytes the file gets past the length check, so the refusal must come from the
  // depth and plane count.
  Bytes twoBit(200, 0);
  twoBit[0] = 10;
  twoBit[1] = 5;
  twoBit[3] = 2;
  twoBit[8] = 7;
  twoBit[10] = 7;
  twoBit[65] = 1;
  twoBit[66] = 2;
  WriteFile(dir / "two.pcx", twoBit);
  r = RunCli({"decode", (dir / "two.pcx").string(), (dir / "o.png").string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr("status 3, unsupported format: 2 bits per pixel in 1 plane is not a layout"));
  // Both failed runs named o.png; neither may leave a file behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "o.png"));
  EXPECT_EQ(RunCli({"decode", (dir / "two.pcx").string(), (dir / "o.gif").string()}).exitCode, 1);
}

// A picture larger than the tool takes is the reader's own refusal, named by its status like
// every other: the header alone says so, before any memory is taken for the picture.
TEST(CliPicture, DecodeRefusesAPictureOverTheLimitWithTheStatus) {
  TempDir dir;
  Bytes header(128, 0);
  header[0] = 10;
  header[1] = 5;
  header[3] = 8;
  header[8] = header[10] = 0xFE;  // XMax and YMax 65534: 65535 x 65535 pixels
  header[9] = header[11] = 0xFF;
  header[65] = 1;
  header[66] = header[67] = 0xFF;
  WriteFile(dir / "huge.pcx", header);
  const auto r = RunCli({"decode", (dir / "huge.pcx").string(), (dir / "o.png").string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr("huge.pcx: no bitmap (status 2, out of memory: a picture of 65535 x 65535 pixels is "
                               "over the limits of 32768 x 32768 pixels and 67108864 pixels in all)"));
  EXPECT_FALSE(std::filesystem::exists(dir / "o.png"));
}

TEST(CliPicture, ResizeAndPreviewSizes) {
  TempDir dir;
  ASSERT_EQ(RunCli({"extract", (kExamples / "vga-sample.vtl").string(), (dir / "v.pcx").string()}).exitCode, 0);
  // Height -1 asks for the height that keeps the proportions. The expected 187 is what 320x200
  // gives: 300 * 200 / 320 = 187.5, with the half dropped.
  auto r = RunCli({"resize", (dir / "v.pcx").string(), (dir / "a.ppm").string(), "--width", "300", "--height", "-1"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(PpmSize(ReadFile(dir / "a.ppm")), std::make_pair(300, 187));
  // The result feeds the next resize, so BMP is both written and read through the tool. A row of
  // 33 pixels takes 99 bytes, which BMP pads to 100; an error in the padding would upset the file.
  r = RunCli({"resize", (dir / "a.ppm").string(), (dir / "b.bmp").string(), "--width", "33", "--height", "20",
              "--filter", "5", "--method", "0"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  r = RunCli({"resize", (dir / "b.bmp").string(), (dir / "c.ppm").string(), "--width", "10", "--height", "10"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(PpmSize(ReadFile(dir / "c.ppm")), std::make_pair(10, 10));

  // With both sides negative there is none to derive the other from. This is found while resizing
  // and exits with 1; the unknown filter number below is a usage error and exits with 2.
  r = RunCli({"resize", (dir / "a.ppm").string(), (dir / "d.ppm").string(), "--width", "-1", "--height", "-5"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr("negative"));
  EXPECT_EQ(RunCli({"resize", (dir / "a.ppm").string(), (dir / "d.ppm").string(), "--width", "5", "--height", "5",
                    "--filter", "7"})
                .exitCode,
            2);

  // The preview's size follows the kind of cockpit: 320x240 for the SVGA sample, 320x200 for the
  // VGA one.
  for (const auto& [file, size] : {std::make_pair("svga-sample.vtl", std::make_pair(320, 240)),
                                   std::make_pair("vga-sample.vtl", std::make_pair(320, 200))}) {
    r = RunCli({"preview", (kExamples / file).string(), (dir / "p.ppm").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(PpmSize(ReadFile(dir / "p.ppm")), size) << file;
  }

  // The tests here build cockpits of type 0 and 1; type 3 must stop the preview with the illegal
  // file message.
  test::CockpitSpec illegal;
  illegal.typeByte = 3;
  WriteFile(dir / "bad.vtl", test::MakeCockpit(illegal));
  r = RunCli({"preview", (dir / "bad.vtl").string(), (dir / "p.png").string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr("Illegal cockpit file!"));
}

// The preview with markers, as the window draws it: the picture stretched to Image1's size and a
// one-pixel yellow outline around every marker, cut at the edge.
TEST(CliPicture, PreviewWithMarkers) {
  // One kind of cockpit with the preview size expected for it and the rectangle of the gear
  // marker's outline, in preview pixels.
  struct Case {
    uint8_t type;
    int width, height;
    int gearLeft, gearTop, gearWidth, gearHeight;
  };
  // Both rows start from the same stored position, 301,99. Its odd values show the rounding: 301 /
  // 2 gives 150 and 99 / 2 gives 49.
  const Case cases[] = {
      {0, 320, 240, 150, 49, 10, 14},  // SVGA: positions halved
      {1, 320, 200, 301, 99, 14, 11},  // VGA: positions as they are, the 300x200 picture stretched
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    TempDir dir;
    test::CockpitSpec spec;
    spec.typeByte = c.type;
    spec.coords = {{301, 99}};
    spec.lcdByte = 255;  // the LCD marker far below the picture
    // The plain colour 0,0,128 shares no channel value with the yellow outline 255,255,0, so one
    // look at a pixel tells which of the two it is.
    spec.picture = c.type == 0 ? test::SolidPcx(640, 480, 0, 0, 128) : test::SolidPcx(320, 200, 0, 0, 128);
    WriteFile(dir / "c.vtl", test::MakeCockpit(spec));
    const auto r = RunCli({"preview", (dir / "c.vtl").string(), (dir / "p.ppm").string(), "--markers"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Bytes ppm = ReadFile(dir / "p.ppm");
    ASSERT_EQ(PpmSize(ppm), std::make_pair(c.width, c.height));
    // The offset is counted from the end, because the samples are the last width * height * 3
    // bytes (230400 for 320x240). That way the length of the text header does not matter.
    const size_t data = ppm.size() - static_cast<size_t>(c.width) * c.height * 3;
    // Names the colour at x, y so that a failed check prints a word. "other" means neither outline
    // nor picture, such as a blended or shifted colour.
    auto pixel = [&](int x, int y) {
      const uint8_t* p = ppm.data() + data + (static_cast<size_t>(y) * c.width + x) * 3;
      return std::string(p[0] == 255 && p[1] == 255 && p[2] == 0 ? "yellow" : p[2] == 128 ? "picture" : "other");
    };
    // The last column and row that belong to the outline, hence the - 1: for SVGA 150 + 10 - 1 =
    // 159 and 49 + 14 - 1 = 62. Column 160 must show the picture again.
    const int right = c.gearLeft + c.gearWidth - 1, bottom = c.gearTop + c.gearHeight - 1;
    EXPECT_EQ(pixel(c.gearLeft, c.gearTop), "yellow");
    EXPECT_EQ(pixel(right, bottom), "yellow");
    EXPECT_EQ(pixel(c.gearLeft, bottom), "yellow");
    EXPECT_EQ(pixel(c.gearLeft + 1, c.gearTop + 1), "picture");  // transparent inside
    EXPECT_EQ(pixel(right + 1, c.gearTop), "picture");
    EXPECT_EQ(pixel(c.gearLeft - 1, c.gearTop), "picture");
    EXPECT_EQ(pixel(c.width - 1, c.height - 1), "picture");  // the stretch fills the last column

    // Without --markers: the picture alone.
    ASSERT_EQ(RunCli({"preview", (dir / "c.vtl").string(), (dir / "q.ppm").string()}).exitCode, 0);
    const Bytes plain = ReadFile(dir / "q.ppm");
    // The picture's samples are 0 and 128 only, so a single 255 would betray a marker. The offset
    // from the first file still holds, since both previews have the same size and so the same
    // header.
    EXPECT_EQ(std::count(plain.begin() + static_cast<long>(data), plain.end(), uint8_t{255}), 0);
  }
}

// ---- The tool's picture files: untrusted input.

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }
// Takes the first part by value and extends that copy; the caller's bytes stay as they were.
Bytes Join(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A picture whose every byte differs from its neighbours', so a lost or swapped byte shows.
Picture24 Varied(int w, int h) {
  Picture24 p(w, h);
  // The cast keeps the low 8 bits: 11, 48, 85 and so on, with 233 followed by 14. As 37 is odd,
  // all 256 values come up before the sequence repeats.
  for (size_t i = 0; i < p.ByteSize(); ++i) p.Data()[i] = static_cast<uint8_t>(i * 37 + 11);
  return p;
}

// A BMP header of 54 bytes (BITMAPINFOHEADER) declaring a size, a depth and a compression.
Bytes BmpHeader(int32_t w, int32_t h, uint16_t bpp, uint32_t compression = 0) {
  // Fields not set below stay 0, among them the number of colours used. No pixels are included; a
  // case that needs some joins them on.
  Bytes b(54, 0);
  // BMP numbers are little-endian, lowest byte first: 1000 (0x3E8) is stored as E8 03 00 00.
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  b[0] = 'B', b[1] = 'M';
  // 54 is the 14-byte file header plus the 40-byte information header. It serves as file size and
  // as the offset of the pixels, so a case with a colour table has to move the offset at 10
  // itself.
  put32(2, 54);
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(w));
  put32(22, static_cast<uint32_t>(h));
  b[26] = 1;
  // Only the low byte of the depth is written, which is enough for values up to 255.
  b[28] = static_cast<uint8_t>(bpp);
  put32(30, compression);
  return b;
}

Bytes PngWithSize(uint32_t w, uint32_t h) {
  // Starts from a real 2x2 PNG and overwrites the size in its header chunk. Width is at 16, after
  // the 8-byte signature and the chunk's length and type, height at 20, both highest byte first.
  // The chunk's checksum is not renewed, so the expected size messages appear only if the size is
  // judged before a checksum or pixel error is reported.
  Bytes png = EncodeImage(Varied(2, 2), ImageFormat::kPng, "x");
  for (int i = 0; i < 4; ++i) {
    png[16 + i] = static_cast<uint8_t>(w >> (24 - 8 * i));
    png[20 + i] = static_cast<uint8_t>(h >> (24 - 8 * i));
  }
  return png;
}

// Each of these was read before, some of them past the end of a buffer, some into a picture of
// uninitialised or made-up pixels, some into more memory than the machine has.
TEST(PictureFiles, RefusesWhatIsNotACompletePictureOfASaneSize) {
  const Bytes png = EncodeImage(Varied(40, 30), ImageFormat::kPng, "x");
  const Bytes bmp = EncodeImage(Varied(5, 4), ImageFormat::kBmp, "x");
  struct Case {
    const char* what;
    ImageFormat format;
    Bytes bytes;
    const char* error;
  };
  const Case cases[] = {
      {"16-bit grey PGM cut short", ImageFormat::kPpm, Join(Text("P5\n4000 4000\n65535\n"), Bytes(100, 7)),
       "cut short"},
      {"16-bit grey PGM one byte short", ImageFormat::kPpm, Join(Text("P5 2 2 65535 "), Bytes(7, 7)), "cut short"},
      {"PPM cut short", ImageFormat::kPpm, Join(Text("P6\n2 2\n255\n"), Bytes(11, 7)), "cut short"},
      {"PPM header cut short", ImageFormat::kPpm, Text("P6\n2 2\n"), "cut short"},
      {"PPM of width 0", ImageFormat::kPpm, Text("P6\n0 5\n255\n"), "0x5 pixels has no pixels"},
      {"PPM of an absurd size", ImageFormat::kPpm, Text("P6\n67108864 64\n255\n"), "too large"},
      {"PPM as text", ImageFormat::kPpm, Text("P3\n1 1\n255\n0 0 0\n"), "only binary"},
      {"PPM maximum 0", ImageFormat::kPpm, Text("P6\n1 1\n0\n\0\0\0"), "maximum value"},
      {"BMP header declaring 16 x 1048576", ImageFormat::kBmp, BmpHeader(16, 1048576, 24), "too large"},
      {"BMP header declaring 16 x 1000", ImageFormat::kBmp, BmpHeader(16, 1000, 24), "cut short"},
      {"BMP one byte short", ImageFormat::kBmp, Bytes(bmp.begin(), bmp.end() - 4 - 1), "cut short"},
      {"BMP of height 0", ImageFormat::kBmp, BmpHeader(16, 0, 24), "no pixels"},
      {"BMP run-length compressed", ImageFormat::kBmp, Join(BmpHeader(1, 1, 8, 1), Bytes(1024 + 4)), "compressed"},
      {"BMP of 2 bits a pixel", ImageFormat::kBmp, BmpHeader(1, 1, 2), "not supported"},
      {"BMP pixel beyond its colour table", ImageFormat::kBmp,
       [] {
         Bytes b = BmpHeader(1, 1, 8);
         b[46] = 2;                                                  // two colours
         b[10] = 54 + 8;                                             // pixels after them
         return Join(b, Bytes{0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0});  // colour 5
       }(),
       "beyond the colour table"},
      {"PNG cut short", ImageFormat::kPng, Bytes(png.begin(), png.begin() + static_cast<long>(png.size()) / 2), "PNG"},
      {"PNG of width 0", ImageFormat::kPng, PngWithSize(0, 5), "has no pixels"},
      {"PNG of an absurd size", ImageFormat::kPng, PngWithSize(67108864, 64), "too large"},
      {"GIF named PNG", ImageFormat::kPng, Text("GIF89a\1\0\1\0"), "not a PNG"},
      {"nothing", ImageFormat::kPng, Bytes(), "not a PNG"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      const Picture24 p = DecodeImage(c.bytes, c.format, "in.file");
      ADD_FAILURE() << "read as " << p.Width() << "x" << p.Height();
    } catch (const PictureFileError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.error));
      EXPECT_THAT(e.what(), ::testing::StartsWith("in.file: "));
    }
  }
  // Nothing of 0 pixels or of an absurd size is written either.
  for (ImageFormat format : {ImageFormat::kPpm, ImageFormat::kPng, ImageFormat::kBmp}) {
    EXPECT_THROW(EncodeImage(Picture24(0, 5), format, "out"), PictureFileError);
    EXPECT_THROW(EncodeImage(Picture24(5, 0), format, "out"), PictureFileError);
  }
}

TEST(PictureFiles, SamplesAreScaledToEightBits) {
  struct Case {
    const char* what;
    Bytes bytes;
    std::vector<uint8_t> grey;  // the picture's pixels, one grey value each
  };
  // A maximum above 255 means two bytes a sample, high byte first. 0x8080 is 128 * 257 and gives
  // exactly 128; 0x1234 is 4660, and 4660 / 257 = 18.1 gives 18 (0x12). With maximum 1000, 0x01F4
  // is 500, and 500 * 255 / 1000 = 127.5 must round up to 128.
  const Case cases[] = {
      {"16-bit PGM", Join(Text("P5\n3 1\n65535\n"), Bytes{0, 0, 0x80, 0x80, 0xFF, 0xFF}), {0, 128, 255}},
      {"PGM of maximum 1000", Join(Text("P5 2 1 1000\n"), Bytes{0x01, 0xF4, 0x03, 0xE8}), {128, 255}},
      {"PGM of maximum 1", Join(Text("P5 2 1 # a comment\n1\n"), Bytes{0, 1}), {0, 255}},
      {"16-bit PPM", Join(Text("P6 1 1 65535\n"), Bytes{0x12, 0x34, 0x12, 0x34, 0x12, 0x34}), {0x12}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Picture24 p = DecodeImage(c.bytes, ImageFormat::kPpm, "in");
    // The samples are a single row, so the width equals the number of grey values. Asserted first,
    // because the loop indexes row 0 by it.
    ASSERT_EQ(p.Width(), static_cast<int>(c.grey.size()));
    for (size_t x = 0; x < c.grey.size(); ++x) {
      // The first and third byte of the pixel are compared: a grey sample must be spread over the
      // channels, not put into one.
      EXPECT_EQ(p.Row(0)[3 * x], c.grey[x]);
      EXPECT_EQ(p.Row(0)[3 * x + 2], c.grey[x]);
    }
  }
}

TEST(PictureFiles, EveryFormatReadsBackWhatItWrote) {
  for (ImageFormat format : {ImageFormat::kPpm, ImageFormat::kPng, ImageFormat::kBmp}) {
    // The widths give rows of 3, 21 and 1920 bytes, which BMP pads by 1, 3 and 0 bytes.
    for (const auto& [w, h] : {std::make_pair(1, 1), std::make_pair(7, 5), std::make_pair(640, 3)}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(format)) + " " + std::to_string(w) + "x" + std::to_string(h));
      const Picture24 picture = Varied(w, h);
      EXPECT_TRUE(DecodeImage(EncodeImage(picture, format, "x"), format, "x") == picture);
    }
  }
}

// The PNG bytes written are the same on every system (and from one release to the next): the
// same encoder, options and compressor everywhere.
TEST(PictureFiles, PngBytesAreTheSameEverywhere) {
  const struct {
    int width, height;
    const char* sha256;
  } cases[] = {
      {7, 5, "9e792620c7ba8ae9fc587161f5bfb19c39393c41746a322657633e898da01acc"},
      {640, 3, "ecc2e0360c0d665a59071e24ea9df6185714b0f949ba449c7f5b751f9cc2b8f3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const Bytes png = EncodeImage(Varied(c.width, c.height), ImageFormat::kPng, "x");
    EXPECT_EQ(Sha256Hex(png.data(), png.size()), c.sha256);
  }
}

// Our PNG and BMP files open in netpbm, and PNG files written by ImageMagick in every colour type
// read as the same pixels.
TEST(PictureFiles, AgreeWithNetpbmAndImageMagick) {
  // Both programs are needed, so one missing skips the whole test.
  if (std::system("command -v pngtopnm > /dev/null 2>&1 && command -v convert > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "netpbm or ImageMagick is not installed";
  }
  TempDir dir;
  // Grey levels only, and few of them, so that every colour type holds them exactly.
  Picture24 grey(9, 7);
  // i / 3 is the pixel's number, the same for its three bytes, which makes the pixel grey. The
  // levels are 0, 80, 160 and 240.
  for (size_t i = 0; i < grey.ByteSize(); ++i) grey.Data()[i] = static_cast<uint8_t>((i / 3 % 4) * 80);
  const Picture24 varied = Varied(9, 7);
  // grey.ppm is the source the other programs convert from; varied.ppm is the reference their
  // output is compared with, byte for byte and header included.
  WriteFile(dir / "grey.ppm", EncodeImage(grey, ImageFormat::kPpm, "x"));
  WriteFile(dir / "varied.ppm", EncodeImage(varied, ImageFormat::kPpm, "x"));
  WriteFile(dir / "ours.png", EncodeImage(varied, ImageFormat::kPng, "x"));
  WriteFile(dir / "ours.bmp", EncodeImage(varied, ImageFormat::kBmp, "x"));
  // Changes folder inside the shell that system() starts, so the commands can use bare file names
  // and the test's own working folder stays put.
  auto run = [&](const std::string& command) {
    return std::system(("cd '" + dir.path().string() + "' && " + command).c_str());
  };
  ASSERT_EQ(run("pngtopnm ours.png > png.ppm 2>/dev/null && bmptopnm ours.bmp > bmp.ppm 2>/dev/null"), 0);
  EXPECT_EQ(ReadFile(dir / "png.ppm"), ReadFile(dir / "varied.ppm"));
  EXPECT_EQ(ReadFile(dir / "bmp.ppm"), ReadFile(dir / "varied.ppm"));

  // Each second string goes onto the convert command line as it is: options if any, then the
  // output file, perhaps with a format prefix.
  const std::pair<const char*, const char*> kinds[] = {
      {"palette", "PNG8:palette.png"},
      {"truecolour", "PNG24:truecolour.png"},
      {"16 bits", "PNG48:deep.png"},
      {"grey", "-define png:color-type=0 grey.png"},
      {"interlaced", "-interlace PNG interlaced.png"},
      {"with alpha", "PNG32:alpha.png"},
  };
  for (const auto& [what, output] : kinds) {
    SCOPED_TRACE(what);
    ASSERT_EQ(run(std::string("convert grey.ppm ") + output + " 2>/dev/null"), 0);
    // Takes the last word first, then what follows a colon: "-define png:color-type=0 grey.png"
    // becomes "grey.png". In the other order the colon of the option would match. Where nothing is
    // found, npos + 1 is 0 and the whole string is kept, so "PNG8:palette.png" loses just its
    // prefix in the second step.
    const std::string file = std::string(output).substr(std::string(output).rfind(' ') + 1);
    const std::string name = file.substr(file.find(':') + 1);
    EXPECT_TRUE(DecodeImage(ReadFile(dir / name), ImageFormat::kPng, name) == grey);
  }
  // A BMP of 8 bits a pixel with its colour table, and one written top-down.
  ASSERT_EQ(run("convert grey.ppm -type Palette BMP3:palette.bmp 2>/dev/null"), 0);
  EXPECT_TRUE(DecodeImage(ReadFile(dir / "palette.bmp"), ImageFormat::kBmp, "palette.bmp") == grey);
  ASSERT_EQ(run("ppmtobmp -bpp 8 grey.ppm > netpbm8.bmp 2>/dev/null"), 0);
  EXPECT_TRUE(DecodeImage(ReadFile(dir / "netpbm8.bmp"), ImageFormat::kBmp, "netpbm8.bmp") == grey);
}

// Through the tool: a size of 0 and an absurd size from the aspect rule are refused with a
// clear error and write nothing.
TEST(CliPicture, ResizeRefusesSizesOfNothingAndAbsurdSizes) {
  TempDir dir;
  WriteFile(dir / "in.ppm", EncodeImage(Varied(4, 2), ImageFormat::kPpm, "x"));
  // The source is 4x2. Width 67108864 would derive a height of 33554432. 40000x1 has few pixels
  // and is refused all the same, so the limit cannot be on the pixel count alone.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--width", "0", "--height", "10"}, "has no pixels"},
      {{"--width", "10", "--height", "0"}, "has no pixels"},
      {{"--width", "1", "--height", "-1"}, "1x0 pixels has no pixels"},  // 2 * 1 / 4 rounds to 0
      {{"--width", "67108864", "--height", "-1"}, "too large"},
      {{"--width", "40000", "--height", "1"}, "too large"},
  };
  for (const auto& [size, error] : cases) {
    // The three endings pick different encoders; the refusal must not depend on which one is used.
    for (const char* out : {"out.png", "out.bmp", "out.ppm"}) {
      SCOPED_TRACE(::testing::PrintToString(size) + " " + out);
      std::vector<std::string> args = {"resize", (dir / "in.ppm").string(), (dir / out).string()};
      args.insert(args.end(), size.begin(), size.end());
      const auto r = RunCli(args);
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_THAT(r.err, HasSubstr(error));
      EXPECT_FALSE(std::filesystem::exists(dir / out));
    }
  }
  // A picture file cut short is refused by the tool, naming the file.
  WriteFile(dir / "cut.ppm", Join(Text("P6\n2 2\n255\n"), Bytes(11, 7)));
  // The header promises 12 bytes of samples and 11 follow. The message must name the input, not
  // the output.
  const auto r =
      RunCli({"resize", (dir / "cut.ppm").string(), (dir / "o.png").string(), "--width", "1", "--height", "1"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr("cut.ppm: the PPM file is cut short"));
}

// "-" is standard output for every command that writes a picture: the same bytes the command
// writes into a file, nothing else on standard output, the report on standard error. Any other
// name, "./-" too, is a file.
TEST(CliOutput, DashIsStandardOutput) {
  TempDir dir;
  test::CockpitSpec spec;
  // Every byte value, line feeds and carriage returns among them: nothing is translated.
  spec.picture = Bytes(5000);
  // These bytes are not a PCX file. extract hands the stored picture over without decoding it, so
  // it must come out unchanged.
  for (size_t i = 0; i < spec.picture.size(); ++i) spec.picture[i] = static_cast<uint8_t>(i * 13);
  WriteFile(dir / "c.vtl", test::MakeCockpit(spec));
  auto r = RunCli({"extract", (dir / "c.vtl").string(), "-"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Bytes(r.out.begin(), r.out.end()) == spec.picture) << r.out.size() << " bytes";
  EXPECT_EQ(r.err, "Wrote 5000 bytes to standard output\n");

  // The path ends in "-" but is not just "-", so it names a file; the report then goes to standard
  // output, not standard error.
  r = RunCli({"extract", (dir / "c.vtl").string(), (dir / "-").string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadFile(dir / "-"), spec.picture);
  EXPECT_THAT(r.out, HasSubstr("Wrote 5000 bytes to "));

  ASSERT_EQ(RunCli({"extract", (kExamples / "vga-sample.vtl").string(), (dir / "v.pcx").string()}).exitCode, 0);
  struct Case {
    std::vector<std::string> args;  // "OUT" for the output
    const char* file;               // the file whose bytes standard output gets
  };
  const std::string pcx = (dir / "v.pcx").string(), cockpit = (kExamples / "vga-sample.vtl").string();
  // The first row gives no format: the comparison with d.png holds only if standard output gets
  // PNG by default. The third spells the option with "=", the others with a separate word.
  const Case cases[] = {
      {{"decode", pcx, "OUT"}, "d.png"},
      {{"decode", pcx, "OUT", "--format", "ppm"}, "d.ppm"},
      {{"resize", pcx, "OUT", "--width", "40", "--height", "-1", "--format=bmp"}, "r.bmp"},
      {{"preview", cockpit, "OUT", "--markers"}, "p.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto args = c.args;
    // The same arguments run twice, first with the file's path in place of OUT, then with "-" in
    // place of that path, so the two outputs can differ only by where they went.
    std::replace(args.begin(), args.end(), std::string("OUT"), (dir / c.file).string());
    r = RunCli(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::replace(args.begin(), args.end(), (dir / c.file).string(), std::string("-"));
    r = RunCli(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Bytes(r.out.begin(), r.out.end()) == ReadFile(dir / c.file)) << r.out.size() << " bytes";
    EXPECT_THAT(r.err, HasSubstr(" to standard output\n"));
  }
  r = RunCli({"decode", pcx, "-", "--format", "gif"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_THAT(r.err, HasSubstr("--format must be ppm, png or bmp"));
  // A usage error must leave standard output empty, or a program reading from the pipe would take
  // the text for a picture.
  EXPECT_EQ(r.out, "");
}

// An output name that is no regular file: a link has the file it leads to written, a device or a
// named pipe is written into and stays one, a folder is refused, and a write that fails says why.
// extract and the picture commands share the writing.
TEST(CliOutput, NamesThatAreNoRegularFiles) {
  TempDir dir;
  test::CockpitSpec spec;
  spec.picture = Bytes(3000);
  for (size_t i = 0; i < spec.picture.size(); ++i) spec.picture[i] = static_cast<uint8_t>(i * 7);
  WriteFile(dir / "c.vtl", test::MakeCockpit(spec));
  ASSERT_EQ(RunCli({"extract", (kExamples / "vga-sample.vtl").string(), (dir / "v.pcx").string()}).exitCode, 0);
  ASSERT_EQ(RunCli({"decode", (dir / "v.pcx").string(), (dir / "v.ppm").string()}).exitCode, 0);
  const Bytes decoded = ReadFile(dir / "v.ppm");

  std::filesystem::create_directories(dir / "folder.ppm");
  WriteFile(dir / "real.ppm", std::string("old"));
  struct Case {
    std::string what;
    std::filesystem::path name;
    enum { kFile, kPipe, kDevice, kStandardOutput, kFails } kind;
    std::string error;    // for kFails
    const char* changed;  // for kFile: the file that gets the bytes
  };
  std::vector<Case> cases;
  cases.push_back({"a folder", dir / "folder.ppm", Case::kFails, "folder.ppm (it is a folder)", nullptr});
  if (test::MakeSymlink("real.ppm", dir / "link.ppm")) {
    cases.push_back({"a link", dir / "link.ppm", Case::kFile, "", "real.ppm"});
  }
  if (test::MakeFifo(dir / "pipe.ppm")) cases.push_back({"a named pipe", dir / "pipe.ppm", Case::kPipe, "", nullptr});
  if (test::MakeSymlink("pipe.ppm", dir / "to-pipe.ppm")) {
    cases.push_back({"a link to a named pipe", dir / "to-pipe.ppm", Case::kPipe, "", nullptr});
  }
#ifdef _WIN32
  cases.push_back({"the null device", "NUL", Case::kDevice, "", nullptr});
#else
  if (test::MakeSymlink("made.ppm", dir / "dangling.ppm")) {
    cases.push_back({"a link to no file yet", dir / "dangling.ppm", Case::kFile, "", "made.ppm"});
  }
  // Devices of the test's own and links in its own folder, not the system's /dev/null and
  // /dev/stdout, in case the test runs against a program that replaces them.
  if (mknod((dir / "null.ppm").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    cases.push_back({"a character device", dir / "null.ppm", Case::kDevice, "", nullptr});
  }
  if (test::MakeSymlink("/dev/full", dir / "full.ppm")) {
    cases.push_back({"a full disk", dir / "full.ppm", Case::kFails, "full.ppm (No space left on device)", nullptr});
  }
  if (test::MakeSymlink("/proc/self/fd/1", dir / "stdout.ppm")) {
    cases.push_back({"the program's standard output", dir / "stdout.ppm", Case::kStandardOutput, "", nullptr});
  }
#endif
  for (const bool extract : {true, false}) {
    const Bytes expected = extract ? spec.picture : decoded;
    for (const auto& c : cases) {
      SCOPED_TRACE((extract ? "extract, " : "decode, ") + c.what);
      const std::string name = PathToUtf8(c.name);
      const std::vector<std::string> args =
          extract ? std::vector<std::string>{"extract", (dir / "c.vtl").string(), name}
                  : std::vector<std::string>{"decode", (dir / "v.pcx").string(), name, "--format", "ppm"};
      std::optional<test::FifoReader> reader;
      if (c.kind == Case::kPipe) reader.emplace(c.name, expected.size());
      const auto r = RunCli(args);
      const std::string read = reader ? reader->Finish() : "";
      if (c.kind == Case::kFails) {
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_THAT(r.err, HasSubstr("cannot write " + name + " ("));
        EXPECT_THAT(r.err, HasSubstr(c.error));
        continue;
      }
      ASSERT_EQ(r.exitCode, 0) << r.err;
      if (c.kind == Case::kFile) {
        EXPECT_EQ(ReadFile(dir / c.changed), expected);
      }
      if (c.kind == Case::kPipe) {
        EXPECT_TRUE(Bytes(read.begin(), read.end()) == expected) << read.size() << " bytes read";
      }
      if (c.kind == Case::kStandardOutput) {
        // The picture, then the report after it.
        EXPECT_TRUE(Bytes(r.out.begin(), r.out.begin() + std::min(r.out.size(), expected.size())) == expected);
        EXPECT_THAT(r.out.substr(std::min(r.out.size(), expected.size())), ::testing::StartsWith("Wrote "));
      }
#ifndef _WIN32
      struct stat status {};
      ASSERT_EQ(stat(c.name.c_str(), &status), 0);
      if (c.kind == Case::kPipe || c.kind == Case::kDevice) {
        EXPECT_EQ(S_ISFIFO(status.st_mode), c.kind == Case::kPipe);
        EXPECT_EQ(S_ISCHR(status.st_mode), c.kind == Case::kDevice);
      }
      struct stat link {};
      ASSERT_EQ(lstat(c.name.c_str(), &link), 0);
      if (c.name.filename().string().find("to-") == 0 || c.kind == Case::kFile || c.kind == Case::kStandardOutput) {
        EXPECT_TRUE(S_ISLNK(link.st_mode));
      }
#endif
    }
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir / "folder.ppm"));
}

}  // namespace
}  // namespace vantorel
