#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "CockpitFixture.h"
#include "TestFiles.h"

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
  int w = 0, h = 0;
  std::sscanf(reinterpret_cast<const char*>(ppm.data()), "P6 %d %d", &w, &h);
  return {w, h};
}

TEST(CliPicture, DecodeMatchesNetpbm) {
  if (std::system("command -v pcxtoppm > /dev/null 2>&1") != 0) GTEST_SKIP() << "netpbm is not installed";
  TempDir dir;
  ASSERT_EQ(RunCli({"extract", (kExamples / "svga-sample.vtl").string(), (dir / "c.pcx").string()}).exitCode, 0);
  const auto r = RunCli({"decode", (dir / "c.pcx").string(), (dir / "ours.ppm").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string cmd =
      "pcxtoppm '" + (dir / "c.pcx").string() + "' > '" + (dir / "theirs.ppm").string() + "' 2>/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // Same header text ("P6\n640 480\n255\n") and the same pixels.
  EXPECT_EQ(ReadFile(dir / "ours.ppm"), ReadFile(dir / "theirs.ppm"));
}

TEST(CliPicture, DecodeReportsTheStatus) {
  TempDir dir;
  WriteFile(dir / "cut.pcx", Bytes(100, 10));
  auto r = RunCli({"decode", (dir / "cut.pcx").string(), (dir / "o.png").string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr("status 1, unreadable: the file is 100 bytes long, shorter than the 128-byte header"));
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
  EXPECT_FALSE(std::filesystem::exists(dir / "o.png"));
  EXPECT_EQ(RunCli({"decode", (dir / "two.pcx").string(), (dir / "o.gif").string()}).exitCode, 1);
}

TEST(CliPicture, ResizeAndPreviewSizes) {
  TempDir dir;
  ASSERT_EQ(RunCli({"extract", (kExamples / "vga-sample.vtl").string(), (dir / "v.pcx").string()}).exitCode, 0);
  auto r = RunCli({"resize", (dir / "v.pcx").string(), (dir / "a.ppm").string(), "--width", "300", "--height", "-1"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(PpmSize(ReadFile(dir / "a.ppm")), std::make_pair(300, 187));
  r = RunCli({"resize", (dir / "a.ppm").string(), (dir / "b.bmp").string(), "--width", "33", "--height", "20",
              "--filter", "5", "--method", "0"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  r = RunCli({"resize", (dir / "b.bmp").string(), (dir / "c.ppm").string(), "--width", "10", "--height", "10"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(PpmSize(ReadFile(dir / "c.ppm")), std::make_pair(10, 10));

  r = RunCli({"resize", (dir / "a.ppm").string(), (dir / "d.ppm").string(), "--width", "-1", "--height", "-5"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr("negative"));
  EXPECT_EQ(RunCli({"resize", (dir / "a.ppm").string(), (dir / "d.ppm").string(), "--width", "5", "--height", "5",
                    "--filter", "7"})
                .exitCode,
            2);

  for (const auto& [file, size] : {std::make_pair("svga-sample.vtl", std::make_pair(320, 240)),
                                   std::make_pair("vga-sample.vtl", std::make_pair(320, 200))}) {
    r = RunCli({"preview", (kExamples / file).string(), (dir / "p.ppm").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(PpmSize(ReadFile(dir / "p.ppm")), size) << file;
  }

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
  struct Case {
    uint8_t type;
    int width, height;
    int gearLeft, gearTop, gearWidth, gearHeight;
  };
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
    spec.picture = c.type == 0 ? test::SolidPcx(640, 480, 0, 0, 128) : test::SolidPcx(320, 200, 0, 0, 128);
    WriteFile(dir / "c.vtl", test::MakeCockpit(spec));
    const auto r = RunCli({"preview", (dir / "c.vtl").string(), (dir / "p.ppm").string(), "--markers"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Bytes ppm = ReadFile(dir / "p.ppm");
    ASSERT_EQ(PpmSize(ppm), std::make_pair(c.width, c.height));
    const size_t data = ppm.size() - static_cast<size_t>(c.width) * c.height * 3;
    auto pixel = [&](int x, int y) {
      const uint8_t* p = ppm.data() + data + (static_cast<size_t>(y) * c.width + x) * 3;
      return std::string(p[0] == 255 && p[1] == 255 && p[2] == 0 ? "yellow" : p[2] == 128 ? "picture" : "other");
    };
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
    EXPECT_EQ(std::count(plain.begin() + static_cast<long>(data), plain.end(), uint8_t{255}), 0);
  }
}

}  // namespace
}  // namespace vantorel
