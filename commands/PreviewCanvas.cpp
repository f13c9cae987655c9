/*
 * Stores the geometry and marker rectangles it is given and draws nothing until Render, which
 * shows whatever was set last.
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

Picture24 PreviewCanvas::Render(bool withMarkers) const {
  Picture24 out;
  StretchPlain(picture_, imageWidth_, imageHeight_, out);
  // Outlines need both the caller's request and an earlier ShowMarkers call.
  if (withMarkers && markersVisible_) {
    for (const MarkerRect& m : markers_) DrawOutline(out, m.left, m.top, m.width, m.height, kMarkerColour);
  }
  return out;
}

}  // namespace vantorel
