// The main window: the cockpit preview with its instrument markers, the file information, the
// menu. It is thin: each menu item runs a command, and the commands drive the window through
// CockpitWindow and ask the user through Dialogs.
#pragma once

#include <QAction>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMimeData>
#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "commands/Dialogs.h"
#include "commands/MainWindowController.h"
#include "platform/FileOperation.h"

namespace vantorel {

// A lowered panel: a one-pixel bevel, dark at the top and left, light at the bottom and right.
class TPanel : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A picture box: its picture drawn from the top left corner, stretched to its size. On a screen of
// more than one device pixel per layout pixel, the picture is recomputed from its original at the
// size the box has there, in device pixels, so that it stays sharp.
class TImage : public QWidget {
 public:
  using QWidget::QWidget;
  void SetPicture(const Picture24& picture, const PreviewSource& original = {});
  void Clear();
  const QImage& shown() const { return shown_; }
  // What the box draws at `ratio` device pixels per layout pixel, in device pixels: shown() at 1
  // or without an original, else the original recomputed at the box's size times the ratio.
  QImage ShownAt(qreal ratio);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Render();
  Picture24 picture_;
  PreviewSource original_;
  QImage shown_;
  QImage sharp_;  // the original recomputed for the ratio it was last drawn at, or null
};

// Where a rectangle of the layout lies on a screen of `ratio` device pixels per layout pixel: each
// side where its layout place falls, rounded to the nearest device pixel. At 1 it is the
// rectangle itself.
QRect DeviceRect(const QRect& layout, qreal ratio);

// A group box drawn with its caption on the frame's top line, the line broken behind the text, as
// the window's layout assumes. The caption is drawn as usual also while the box is disabled.
class TGroupBox : public QGroupBox {
 public:
  using QGroupBox::QGroupBox;
  // Where the frame's top line runs, for a caption in `metrics`.
  static int FrameTop(const QFontMetrics& metrics) { return metrics.height() / 2 - 1; }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A label as wide and high as its text in its font.
class TLabel : public QLabel {
 public:
  TLabel(const QString& text, QWidget* parent);

 protected:
  void changeEvent(QEvent* event) override;
};

// An instrument marker: its place, size and tooltip. The pointer passes through it to the panel,
// which names the marker nearest the pointer in a tooltip. TOutlines draws it.
class TShape : public QWidget {
 public:
  explicit TShape(QWidget* parent);
  QString Tip() const { return tip_; }
  void SetTip(const QString& tip) { tip_ = tip; }

 private:
  QString tip_;
};

// The visible markers' outlines, one device pixel wide and yellow, transparent elsewhere: a layer
// over the whole panel, above the picture. Each outline's sides lie on whole device pixels
// (DeviceRect), so that every side shows at any scale.
class TOutlines : public QWidget {
 public:
  TOutlines(QWidget* panel, const std::array<TShape*, kElementCount>& markers);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const std::array<TShape*, kElementCount>& markers_;
};

class TFormZodezeDadad : public QMainWindow, public MainWindow {
  Q_OBJECT

 public:
  // Without `dialogs` the window asks with real dialogs; without `files` it copies and deletes
  // on the local file system; without `state` it starts from the user's own settings and temp
  // folders.
  explicit TFormZodezeDadad(Dialogs* dialogs = nullptr, FileOperation* files = nullptr,
                            std::optional<MainWindowState> state = std::nullopt);
  ~TFormZodezeDadad() override;

  // The state the commands share.
  MainWindowState& state() { return controller_.state(); }
  // The first show: to be run just before the window is shown. `firstArgument` is the first
  // command-line argument, UTF-8.
  void FormShow(const std::string& firstArgument) { controller_.FormShow(firstArgument); }
  // Places the window in the middle of the screen.
  void CentreOnScreen();
  // Places the window where it opens: in the middle of the screen for the first window open,
  // each later one a title bar's height further down and right (WindowPlaceNumber), starting
  // over in the middle where that would leave the screen.
  void PlaceOnScreen();
  // The marker a tooltip at `point` (in Panel1) names: of the visible markers whose outline
  // passes within a few pixels of the point or that hold it, the one whose outline is nearest,
  // the smaller at equal distance; none when no marker is near.
  TShape* MarkerAt(QPoint point) const;
  // The cockpit file a drag brings, when it brings one: a local .VTL file (any case) that exists.
  static std::optional<std::filesystem::path> DroppedCockpit(const QMimeData* data);

  // CockpitWindow
  void SetCockpitTypeText(const std::string& text) override;
  void SetTypeGeometry(const TypeGeometry& geometry) override;
  void SetMarkerSize(Element marker, int width, int height) override;
  void SetMarkerLeft(Element marker, int left) override;
  void SetMarkerTop(Element marker, int top) override;
  void SetMarkerTip(Element marker, const std::string& tip) override;
  void ShowMarkers() override;
  void ShowPicture(Picture24 picture, const PreviewSource& original) override;
  void SetVersionText(const std::string& text) override;
  void SetCommandsEnabled(bool enabled) override;
  // MainWindow
  void Close() override { close(); }
  void SetMenuItemEnabled(MenuCommand command, bool enabled) override;
  void SetTitle(const std::string& title) override;
  void ShowRecentFiles(const std::vector<std::string>& captions) override;
  void SetStatusLine(const std::string& text) override;

  // Menu handlers.
  void BLoadCockpitClick() { controller_.BLoadCockpitClick(); }
  void SavePCXFile1Click() { controller_.SavePCXFile1Click(); }
  void BCloseClick() { controller_.BCloseClick(); }
  void BPatchGP2Click() { controller_.BPatchGP2Click(); }
  void SetGP2Path1Click() { controller_.SetGP2Path1Click(); }
  void AssociateVTLwithVantorel1Click() { controller_.AssociateVTLwithVantorel1Click(); }
  void RemoveVTLassociation1Click() { controller_.RemoveVTLassociation1Click(); }
  void About1Click() { controller_.About1Click(); }
  void RestoreOriginalFiles1Click() { controller_.RestoreOriginalFiles1Click(); }

  // The controls, under their names.
  QWidget* Client;
  TGroupBox* GroupBox1;
  TPanel* Panel1;
  TImage* Image1;
  std::array<TShape*, kElementCount> markers{};
  TOutlines* Outlines;
  TGroupBox* GBFileInfo;
  TLabel* Label1;
  TLabel* Label2;
  QLineEdit* ECockitType;
  QLineEdit* EVersion;
  // The empty preview's hint, centred on Panel1 until a picture is shown.
  QLabel* PreviewHint;
  // The menu, made from the controller's table; each item is an action named as in the table.
  QMenu* File1;
  QMenu* GP21;
  QAction* PatchGP21;
  QAction* SavePCXFile1;
  // Under the client area, the window grown by its height: what the game holds now.
  QLabel* StatusLine1 = nullptr;

  TShape* Marker(Element e) const { return markers[static_cast<size_t>(e) - 1]; }

 private:
  void CreateControls();
  void CreateMenu();
  void FitToClient(int clientHeight);
  void CreateStatusLine();
  bool eventFilter(QObject* watched, QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

  std::unique_ptr<Dialogs> ownDialogs_;
  MainWindowController controller_;
  // The menu's actions with their items, in the table's order.
  std::vector<std::pair<const MenuItem*, QAction*>> actions_;
};

}  // namespace vantorel
