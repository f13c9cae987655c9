// What the load command shows: the window's side of a cockpit. The Qt window implements it with
// its controls, vantorel-cli with a canvas it draws into a picture, the tests with a recorder.
#pragma once

#include <string>

#include "cockpit/CockpitFile.h"
#include "picture/Bitmap.h"
#include "picture/PreviewPicture.h"

namespace vantorel {

// What changes with the cockpit type, one row per type (PreviewLayout.h). `windowHeight` is the
// outer height of a window with 46 pixels of frame, caption and menu bar; `clientHeight` is what
// lies below the menu bar.
struct TypeGeometry {
  const char* typeText;  // ECockitType's text
  int imageHeight;       // Image1
  int imageWidth;
  int panelHeight;     // Panel1
  int groupBoxHeight;  // GroupBox1
  int fileInfoTop;     // GBFileInfo
  int windowHeight;
  int clientHeight;
  int previewWidth;  // the size the cockpit picture is scaled to before Image1 stretches it
  int previewHeight;
  int coordinateDivisor;  // a marker's left or top is the element's coordinate divided by this
  int lcdMarkerLeft;      // the `lcdunit` marker's left
};

class CockpitWindow {
 public:
  virtual ~CockpitWindow() = default;
  // ECockitType's text.
  virtual void SetCockpitTypeText(const std::string& text) = 0;
  // Image1's height and width, Panel1's and GroupBox1's height, GBFileInfo's top, the window's
  // height, in that order.
  virtual void SetTypeGeometry(const TypeGeometry& geometry) = 0;
  virtual void SetMarkerSize(Element marker, int width, int height) = 0;
  virtual void SetMarkerLeft(Element marker, int left) = 0;
  virtual void SetMarkerTop(Element marker, int top) = 0;
  // The marker's tooltip text (MarkerTip in PreviewLayout.h).
  virtual void SetMarkerTip(Element marker, const std::string& tip) = 0;
  // Makes all 30 markers visible; they stay visible from then on.
  virtual void ShowMarkers() = 0;
  // Image1's picture: the window keeps it (a caller done with it moves it in) and stretches it to
  // Image1's size. `original`
  // is the cockpit picture it was made from: a window that shows Image1 at more than one screen
  // pixel per layout pixel makes its picture again from it at the size it shows.
  virtual void ShowPicture(Picture24 picture, const PreviewSource& original) = 0;
  // EVersion's text.
  virtual void SetVersionText(const std::string& text) = 0;
  // "Patch GP2" and "Save PCX File" together.
  virtual void SetCommandsEnabled(bool enabled) = 0;
};

}  // namespace vantorel
