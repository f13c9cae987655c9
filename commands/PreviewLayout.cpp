/*
 * Turns a cockpit type and the positions in a cockpit file into calls on a window. Both public
 * ApplyPreviewLayout overloads run the same template and differ only in where its reads come from,
 * so the order of the window calls cannot drift apart between them. Sizes and divisors come from
 * the type alone; only the marker positions and tooltips need the file.
 */
#include "commands/PreviewLayout.h"

#include <array>

namespace vantorel {

namespace {

// clang-format off
// Marker sizes by runs of elements in element order.
struct MarkerSizeRow {
  Element first;
  Element last;
  MarkerSize svga;
  MarkerSize vga;
};
// The rows rely on the numeric order of Element: a run covers everything between its first and
// last. For example, opp3 falls in the opp1 to opp5 row and gets 5 by 5 for SVGA, 8 by 6 for VGA.
constexpr std::array<MarkerSizeRow, 11> kMarkerSizes{{
  {Element::gear,        Element::gear,        {10, 14}, {14, 11}},
  {Element::suggear,     Element::suggear,     {10, 14}, {14, 11}},
  {Element::rev1,        Element::rev4,        { 5,  5}, { 4,  4}},
  {Element::warn1,       Element::status,      { 5,  5}, { 4,  4}},
  {Element::opp1,        Element::opp5,        { 5,  5}, { 8,  6}},
  {Element::auto1,       Element::auto7,       { 6,  6}, { 7,  5}},
  {Element::pitstop,     Element::pitstop,     {13,  7}, {12,  8}},
  {Element::oppstrength, Element::oppstrength, { 7,  7}, { 8,  6}},
  {Element::damage,      Element::damage,      {10, 20}, {10, 17}},
  {Element::detail1,     Element::detail3,     { 4,  2}, { 5,  1}},
  {Element::lcdunit,     Element::lcdunit,     {94, 45}, {94, 38}},
}};
// clang-format on

}  // namespace

const TypeGeometry& GeometryOf(CockpitType type) { return type == CockpitType::SVGA ? kSvgaGeometry : kVgaGeometry; }

MarkerSize MarkerSizeOf(Element marker, CockpitType type) {
  for (const auto& row : kMarkerSizes) {
    if (marker >= row.first && marker <= row.last) return type == CockpitType::SVGA ? row.svga : row.vga;
  }
  // An element that no run covers keeps the start size, 10 by 14, for either type.
  return {kStartMarkerWidth, kStartMarkerHeight};
}

// Integer division drops the half pixel: 385 gives 192 for SVGA and stays 385 for VGA.
int MarkerCoordinate(CockpitType type, int32_t coordinate) { return coordinate / GeometryOf(type).coordinateDivisor; }

int LcdMarkerLeft(CockpitType type) { return GeometryOf(type).lcdMarkerLeft; }

int LcdMarkerTop(CockpitType type, int32_t lcdPosition) { return MarkerCoordinate(type, lcdPosition); }

std::string MarkerTip(Element marker, int32_t x, int32_t y) {
  return std::string(ElementName(marker)) + " at " + std::to_string(x) + ", " + std::to_string(y);
}

namespace {

// The layout's steps, with the reads of `read` (a path's own reads, or a file read once).
template <class Reads>
void ApplyLayout(CockpitWindow& window, CockpitType type, const Reads& read) {
  const TypeGeometry& geometry = GeometryOf(type);
  window.SetCockpitTypeText(geometry.typeText);
  window.SetTypeGeometry(geometry);
  // Element numbers start at 1, so the loop includes kElementCount. No size depends on the file,
  // so all are set before the first read that can throw.
  for (int e = 1; e <= kElementCount; ++e) {
    const auto marker = static_cast<Element>(e);
    const MarkerSize size = MarkerSizeOf(marker, type);
    window.SetMarkerSize(marker, size.width, size.height);
  }
  const int32_t lcd = read.LcdUnitY();
  window.SetMarkerTop(Element::lcdunit, LcdMarkerTop(type, lcd));
  window.SetMarkerLeft(Element::lcdunit, LcdMarkerLeft(type));
  // The fixed left is in preview pixels, so it is multiplied back for the tooltip: 115 * 2 = 230
  // for SVGA, 110 * 1 = 110 for VGA.
  window.SetMarkerTip(Element::lcdunit,
                      MarkerTip(Element::lcdunit, LcdMarkerLeft(type) * geometry.coordinateDivisor, lcd));
  for (const auto& info : kElementTable) {
    const int32_t x = read.ElementCoordinate(info.element, Axis::kX);
    window.SetMarkerLeft(info.element, MarkerCoordinate(type, x));
    // If this read throws, the marker already has its new left but still its old top and tooltip.
    const int32_t y = read.ElementCoordinate(info.element, Axis::kY);
    window.SetMarkerTop(info.element, MarkerCoordinate(type, y));
    window.SetMarkerTip(info.element, MarkerTip(info.element, x, y));
  }
  // Comes last so that a failed read does not reveal half-placed markers; markers shown by an
  // earlier layout are not hidden here.
  window.ShowMarkers();
}

// A path's reads: every value opens the file anew.
struct PathReads {
  // Only a reference: the caller's path must outlive this object, which it does for the length of
  // one ApplyLayout call.
  const std::filesystem::path& file;
  int32_t LcdUnitY() const { return ReadLcdUnitY(file); }
  int32_t ElementCoordinate(Element element, Axis axis) const { return ReadElementCoordinate(file, element, axis); }
};

}  // namespace

void ApplyPreviewLayout(CockpitWindow& window, CockpitType type, const std::filesystem::path& cockpitFile) {
  ApplyLayout(window, type, PathReads{cockpitFile});
}

void ApplyPreviewLayout(CockpitWindow& window, CockpitType type, const CockpitBytes& cockpitFile) {
  ApplyLayout(window, type, cockpitFile);
}

}  // namespace vantorel
