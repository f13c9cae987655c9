// The preview's layout for each cockpit type: the window geometry, the markers' sizes and where
// a marker goes for an element's position.
#pragma once

#include <filesystem>
#include <string>

#include "cockpit/CockpitFile.h"
#include "commands/CockpitWindow.h"

namespace vantorel {

// Height of frame, caption and menu bar that the outer window heights assume.
inline constexpr int kWindowFrameHeight = 46;
// The window's client area width (its height below the menu bar is the type's clientHeight),
// and the panel's width.
inline constexpr int kClientWidth = 345;
inline constexpr int kPanelWidth = 321;
// A marker's size before the first layout.
inline constexpr int kStartMarkerWidth = 10;
inline constexpr int kStartMarkerHeight = 14;

// clang-format off
inline constexpr TypeGeometry kSvgaGeometry{
    .typeText = "SVGA", .imageHeight = 240, .imageWidth = 320, .panelHeight = 241, .groupBoxHeight = 265,
    .fileInfoTop = 272, .windowHeight = 366, .clientHeight = 366 - kWindowFrameHeight,
    .previewWidth = 320, .previewHeight = 240, .coordinateDivisor = 2, .lcdMarkerLeft = 115};
inline constexpr TypeGeometry kVgaGeometry{
    .typeText = "VGA",  .imageHeight = 200, .imageWidth = 320, .panelHeight = 201, .groupBoxHeight = 225,
    .fileInfoTop = 232, .windowHeight = 326, .clientHeight = 326 - kWindowFrameHeight,
    .previewWidth = 300, .previewHeight = 200, .coordinateDivisor = 1, .lcdMarkerLeft = 110};
// clang-format on
// The window starts laid out as for SVGA, with no cockpit shown.
inline constexpr const TypeGeometry& kStartGeometry = kSvgaGeometry;

const TypeGeometry& GeometryOf(CockpitType type);

// The controls' places at start, in pixels at 96 dots per inch, each in its parent's client area;
// what changes with the cockpit type follows the type's geometry above. Both windows lay
// themselves out from these.
struct ControlPlace {
  const char* name;
  const char* caption;
  int left;
  int top;
  int width;
  int height;
};
// clang-format off
inline constexpr ControlPlace kGroupBox1Place  {"GroupBox1",   " Cockpit ",          4, 4, 337, kStartGeometry.groupBoxHeight};
inline constexpr ControlPlace kPanel1Place     {"Panel1",      "",                   8, 16, kPanelWidth, kStartGeometry.panelHeight};
inline constexpr ControlPlace kImage1Place     {"Image1",      "",                   0, 0, kStartGeometry.imageWidth, kStartGeometry.imageHeight};
inline constexpr ControlPlace kGBFileInfoPlace {"GBFileInfo",  " File Information ", 4, kStartGeometry.fileInfoTop, 337, 45};
inline constexpr ControlPlace kLabel1Place     {"Label1",      " Cockpit Type :",    8, 20, 72, 13};
inline constexpr ControlPlace kLabel2Place     {"Label2",      "VTL Version : ",     192, 20, 69, 13};
inline constexpr ControlPlace kECockitTypePlace{"ECockitType", "",                   88, 16, 65, 21};
inline constexpr ControlPlace kEVersionPlace   {"EVersion",    "",                   264, 16, 65, 21};
// clang-format on
// The window's font, "MS Sans Serif" at 8 points: 11 pixels high at 96 dots per inch; the panel's
// is 12 pixels high.
inline constexpr const char* kWindowFontName = "MS Sans Serif";
inline constexpr int kWindowFontPixels = 11;
inline constexpr int kPanelFontPixels = 12;

struct MarkerSize {
  int width;
  int height;
};
MarkerSize MarkerSizeOf(Element marker, CockpitType type);

// A marker's left or top for an element's coordinate (elements 1 to 29; coordinates are never
// negative): halved, rounding down, for SVGA; as it is for VGA.
int MarkerCoordinate(CockpitType type, int32_t coordinate);
// The `lcdunit` marker's left, and its top for the LCD position.
int LcdMarkerLeft(CockpitType type);
int LcdMarkerTop(CockpitType type, int32_t lcdPosition);

// A marker's tooltip: its name and its place in the cockpit picture's own pixels, as the file
// holds it (not the preview's), such as "gear at 290, 384". The `lcdunit` marker's place is its
// fixed left in picture pixels and the LCD position.
std::string MarkerTip(Element marker, int32_t x, int32_t y);

// Lays the window out for the type and places the markers from the cockpit file, in this
// order: the type's text, the geometry, the 30 sizes, `lcdunit` (one read), elements 1 to 29
// (x then y, each read followed by its setting), all markers visible; each marker's tooltip
// follows its place. A read error (CockpitError) leaves this function with the steps before it
// done.
void ApplyPreviewLayout(CockpitWindow& window, CockpitType type, const std::filesystem::path& cockpitFile);
// The same from a file already read: the same calls on the window, the same errors at the same
// step.
void ApplyPreviewLayout(CockpitWindow& window, CockpitType type, const CockpitBytes& cockpitFile);

}  // namespace vantorel
