/*
 * The first two tests write a made-up cockpit file into a fresh folder, let ApplyPreviewLayout lay
 * it out on a recording target, and compare marker rectangles or tooltips with worked values.
 * Marker places are in preview pixels, where an SVGA coordinate is halved and a VGA one is kept. A
 * case's type goes both into the file and into the call, so the two agree. The last test needs no
 * file and checks the fixed marker sizes and window heights.
 */
#include "commands/PreviewLayout.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <tuple>

#include "CockpitFixture.h"
#include "Recorders.h"
#include "TestFiles.h"

namespace vantorel {
namespace {

using test::CockpitSpec;
using test::RecordingWindow;
using test::TempDir;
using test::WriteFile;

TEST(PreviewLayout, MarkerPlaces) {
  struct Case {
    CockpitType type;
    std::pair<uint16_t, uint16_t> gear;
    uint8_t lcdByte;
    MarkerRect gearRect, lcdRect;
  };
  // Halving drops the remainder: SVGA gear 301, 99 gives 150, 49, and 65535, the 16-bit maximum,
  // gives 32767. In the VGA rows the lcd top rises by the byte itself: 126 at 0, 381 at 255.
  const Case cases[] = {
      {CockpitType::SVGA, {301, 99}, 0, {150, 49, 10, 14}, {115, 161, 94, 45}},
      {CockpitType::VGA, {301, 99}, 0, {301, 99, 14, 11}, {110, 126, 94, 38}},
      {CockpitType::SVGA, {65535, 65535}, 100, {32767, 32767, 10, 14}, {115, 105, 94, 45}},  // 100 * 40 / 19 = 210
      {CockpitType::VGA, {0, 0}, 255, {0, 0, 14, 11}, {110, 381, 94, 38}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    CockpitSpec spec;
    spec.typeByte = static_cast<uint8_t>(c.type);
    spec.coords = {c.gear};
    spec.lcdByte = c.lcdByte;
    WriteFile(dir / "c.vtl", test::MakeCockpit(spec));
    PreviewCanvas canvas;
    ApplyPreviewLayout(canvas, c.type, dir / "c.vtl");
    for (auto [element, want] : {std::pair{Element::gear, c.gearRect}, std::pair{Element::lcdunit, c.lcdRect}}) {
      const MarkerRect& got = canvas.marker(element);
      EXPECT_EQ(std::tie(got.left, got.top, got.width, got.height),
                std::tie(want.left, want.top, want.width, want.height))
          << ElementName(element) << " " << CockpitTypeName(c.type);
    }
  }
}

// Each marker's tooltip gives its place in the cockpit picture's own pixels, as the file holds
// it: an odd SVGA coordinate is not rounded down as the marker's place is.
TEST(PreviewLayout, TooltipsGiveTheFileCoordinates) {
  struct Case {
    CockpitType type;
    std::pair<uint16_t, uint16_t> gear;
    uint8_t lcdByte;
    const char* gearTip;
    const char* lcdTip;
  };
  // For SVGA and byte 100 the tip says 211, while the marker's top in MarkerPlaces is 105: 211 / 2
  // without the remainder.
  const Case cases[] = {
      {CockpitType::SVGA, {301, 99}, 100, "gear at 301, 99", "lcdunit at 230, 211"},
      {CockpitType::VGA, {301, 99}, 255, "gear at 301, 99", "lcdunit at 110, 381"},
      {CockpitType::SVGA, {65535, 0}, 100, "gear at 65535, 0", "lcdunit at 230, 211"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gearTip);
    TempDir dir;
    CockpitSpec spec;
    spec.typeByte = static_cast<uint8_t>(c.type);
    spec.coords = {c.gear};
    spec.lcdByte = c.lcdByte;
    WriteFile(dir / "c.vtl", test::MakeCockpit(spec));
    RecordingWindow window;
    ApplyPreviewLayout(window, c.type, dir / "c.vtl");
    EXPECT_EQ(window.tips[Element::gear], c.gearTip);
    EXPECT_EQ(window.tips[Element::lcdunit], c.lcdTip);
    ASSERT_EQ(window.tips.size(), static_cast<size_t>(kElementCount));
    // A backward search from position 0 can match only at the start, so each tip must begin with
    // its own element's name.
    for (const auto& [marker, tip] : window.tips)
      EXPECT_EQ(tip.rfind(std::string(ElementName(marker)) + " at ", 0), 0u);
  }
  EXPECT_EQ(MarkerTip(Element::suggear, 12, 7), "suggear at 12, 7");
}

TEST(PreviewLayout, SizeTable) {
  struct Case {
    Element e;
    MarkerSize svga, vga;
  };
  // VGA sizes are not SVGA sizes times one factor: status and opp5 are both 5 by 5 in SVGA, but 4
  // by 4 and 8 by 6 in VGA.
  const Case cases[] = {
      {Element::gear, {10, 14}, {14, 11}},    {Element::suggear, {10, 14}, {14, 11}},
      {Element::rev3, {5, 5}, {4, 4}},        {Element::status, {5, 5}, {4, 4}},
      {Element::opp5, {5, 5}, {8, 6}},        {Element::auto7, {6, 6}, {7, 5}},
      {Element::pitstop, {13, 7}, {12, 8}},   {Element::oppstrength, {7, 7}, {8, 6}},
      {Element::damage, {10, 20}, {10, 17}},  {Element::detail2, {4, 2}, {5, 1}},
      {Element::lcdunit, {94, 45}, {94, 38}},
  };
  for (const Case& c : cases) {
    const MarkerSize s = MarkerSizeOf(c.e, CockpitType::SVGA), v = MarkerSizeOf(c.e, CockpitType::VGA);
    EXPECT_EQ(std::tie(s.width, s.height), std::tie(c.svga.width, c.svga.height)) << ElementName(c.e);
    EXPECT_EQ(std::tie(v.width, v.height), std::tie(c.vga.width, c.vga.height)) << ElementName(c.e);
  }
  const TypeGeometry& svga = GeometryOf(CockpitType::SVGA);
  const TypeGeometry& vga = GeometryOf(CockpitType::VGA);
  // Both types keep the same distances from the image height: +1, +25, +32, +126 and +80. VGA's
  // six heights are therefore each 40 less.
  EXPECT_EQ(std::tie(svga.imageHeight, svga.panelHeight, svga.groupBoxHeight, svga.fileInfoTop, svga.windowHeight,
                     svga.clientHeight),
            std::make_tuple(240, 241, 265, 272, 366, 320));
  EXPECT_EQ(std::tie(vga.imageHeight, vga.panelHeight, vga.groupBoxHeight, vga.fileInfoTop, vga.windowHeight,
                     vga.clientHeight),
            std::make_tuple(200, 201, 225, 232, 326, 280));
}

}  // namespace
}  // namespace vantorel
