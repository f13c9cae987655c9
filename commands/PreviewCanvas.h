// The preview drawn into a picture: what Image1 and the markers over it show, pixel for pixel.
// vantorel-cli draws its preview with it; the window draws the same pixels with its controls.
#pragma once

#include <array>
#include <utility>

#include "commands/CockpitWindow.h"
#include "commands/PreviewLayout.h"

namespace vantorel {

struct MarkerRect {
  int left = 0;
  int top = 0;
  int width = kStartMarkerWidth;
  int height = kStartMarkerHeight;
};

class PreviewCanvas : public CockpitWindow {
 public:
  void SetCockpitTypeText(const std::string& text) override { typeText_ = text; }
  void SetTypeGeometry(const TypeGeometry& geometry) override;
  void SetMarkerSize(Element marker, int width, int height) override;
  void SetMarkerLeft(Element marker, int left) override { Marker(marker).left = left; }
  void SetMarkerTop(Element marker, int top) override { Marker(marker).top = top; }
  void ShowMarkers() override { markersVisible_ = true; }
  // Tooltips are not part of Image1's area.
  void SetMarkerTip(Element, const std::string&) override {}
  // The canvas draws at one pixel per layout pixel: the preview as it is.
  void ShowPicture(Picture24 picture, const PreviewSource&) override { picture_ = std::move(picture); }
  // The version is not part of Image1's area.
  void SetVersionText(const std::string&) override {}
  void SetCommandsEnabled(bool enabled) override { commandsEnabled_ = enabled; }

  // Image1's area: its picture stretched to its size, with the visible markers' outlines.
  Picture24 Render(bool withMarkers) const&;
  // The same, from a canvas that is done with: its picture is drawn on where it has Image1's size.
  Picture24 Render(bool withMarkers) &&;

  const std::string& typeText() const { return typeText_; }
  bool commandsEnabled() const { return commandsEnabled_; }
  int imageWidth() const { return imageWidth_; }
  int imageHeight() const { return imageHeight_; }
  const MarkerRect& marker(Element e) const { return markers_[static_cast<size_t>(e) - 1]; }

 private:
  MarkerRect& Marker(Element e) { return markers_[static_cast<size_t>(e) - 1]; }

  std::string typeText_;
  bool commandsEnabled_ = false;
  bool markersVisible_ = false;
  int imageWidth_ = kStartGeometry.imageWidth, imageHeight_ = kStartGeometry.imageHeight;
  std::array<MarkerRect, kElementCount> markers_{};
  Picture24 picture_;
};

}  // namespace vantorel
