/*
 * Collects the image size, marker rectangles and picture, then composes them into one picture on
 * request. Markers are drawn after the stretch, so their rectangles count in the image's pixels,
 * not the source picture's.
 */
#include "commands/PreviewCanvas.h"

#include "picture/PreviewPicture.h"

namespace vantorel {

void PreviewCanvas::SetTypeGeometry(const TypeGeometry& geometry) {
  imageHeight_ = geometry.imageHeight;
  imageWidth_ = geometry.imageWidth;
}

void PreviewCanvas::SetMarkerSize(Element marker, int width, int height) {
  Marker(marker).width = width;
  Marker(marker).height = height;
}

namespace {

void DrawMarkers(Picture24& picture, const std::array<MarkerRect, kElementCount>& markers) {
  for (const MarkerRect& m : markers) DrawOutline(picture, m.left, m.top, m.width, m.height, kMarkerColour);
}

}  // namespace

Picture24 PreviewCanvas::Render(bool withMarkers) const& {
  Picture24 out;
  StretchPlain(picture_, imageWidth_, imageHeight_, out);
  if (withMarkers && markersVisible_) DrawMarkers(out, markers_);
  return out;
}

Picture24 PreviewCanvas::Render(bool withMarkers) && {
  // The plain stretch of a picture to its own size is the picture.
  if (picture_.Width() != imageWidth_ || picture_.Height() != imageHeight_ || picture_.Empty()) {
    // Inside a member function the object is an lvalue, so this picks the const& overload and does
    // not recurse.
    return Render(withMarkers);
  }
  // Saves a pixel copy, but leaves the canvas without its picture.
  Picture24 out = std::move(picture_);
  if (withMarkers && markersVisible_) DrawMarkers(out, markers_);
  return out;
}

}  // namespace vantorel
