// The main window on the platform's own API: the cockpit preview with its instrument markers,
// the file information, the menu. It is thin: each menu item runs a command, and the commands
// drive the window through CockpitWindow and ask the user through Dialogs.
#pragma once

#include <windows.h>

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/Dialogs.h"
#include "commands/MainWindowController.h"
#include "commands/PreviewLayout.h"
#include "platform/FileOperation.h"

struct IDropTarget;

namespace vantorel {

class Win32Dialogs;

// A menu command's identifier in the window's menu.
constexpr UINT CommandId(MenuCommand command) { return static_cast<UINT>(command); }

// A control without a window of its own, drawn by its parent: the picture box Image1 and the
// markers, which lie on Panel1. Left and top are relative to the panel, in pixels at 96 dots per
// inch, as the commands set them; the panel draws them scaled to the window's DPI.
struct GraphicControl {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool visible = true;
};

class TFormZodezeDadad : public MainWindow {
 public:
  // Creates the window hidden, on the calling thread, which must run its message loop. Without
  // `dialogs` the window asks with real dialogs; without `files` it copies and deletes on the
  // local file system; without `state` it starts from the user's own settings and temp folders.
  explicit TFormZodezeDadad(Dialogs* dialogs = nullptr, FileOperation* files = nullptr,
                            std::optional<MainWindowState> state = std::nullopt);
  ~TFormZodezeDadad() override;
  TFormZodezeDadad(const TFormZodezeDadad&) = delete;
  TFormZodezeDadad& operator=(const TFormZodezeDadad&) = delete;

  // The state the commands share.
  MainWindowState& state() { return controller_.state(); }
  // The first show: to be run just before the window is shown. `firstArgument` is the first
  // command-line argument, UTF-8.
  void FormShow(const std::string& firstArgument) { controller_.FormShow(firstArgument); }
  // Places the window in the middle of the screen's work area.
  void CentreOnScreen();
  // Places the window where it opens: in the middle of the work area for the first window
  // open, each later one a caption's height further down and right (WindowPlaceNumber),
  // starting over in the middle where that would leave the work area.
  void PlaceOnScreen();
  // A key message that is a menu item's shortcut becomes that item's command (nothing for an
  // item that is disabled); true when it was one. For the message loop, before
  // TranslateMessage.
  bool TranslateShortcut(MSG& message);
  // The dots per inch the window is laid out for (96 at 100 %).
  UINT Dpi() const { return dpi_; }
  // A length of the 96-DPI layout at the window's DPI.
  int Scaled(int length) const { return MulDiv(length, static_cast<int>(dpi_), 96); }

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
  void Close() override;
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
  // A file dropped on the window: a cockpit file loads as one given on the command line does;
  // anything else is refused (false).
  bool DropFile(const std::filesystem::path& file) { return controller_.Drop(file); }

  // Panel1's client area as it paints it: its face and lowered bevel, Image1's picture
  // stretched to Image1's size (above 96 DPI recomputed from the original picture at that size),
  // the visible markers' outlines, all scaled to the window's DPI and cut at the panel's edge.
  Picture24 PanelPicture() const;

  // The controls, under their names.
  HWND FormZodezeDadad = nullptr;
  HWND GroupBox1 = nullptr;
  HWND Panel1 = nullptr;
  GraphicControl Image1;
  std::array<GraphicControl, kElementCount> markers{};
  HWND GBFileInfo = nullptr;
  HWND Label1 = nullptr;
  HWND Label2 = nullptr;
  HWND ECockitType = nullptr;
  HWND EVersion = nullptr;
  // The empty preview's hint, centred on Panel1 until a picture is shown.
  HWND PreviewHint = nullptr;
  HMENU MainMenu1 = nullptr;
  HMENU File1 = nullptr;
  HMENU GP21 = nullptr;
  // The markers' tooltips: each names its instrument and its place.
  HWND Tips = nullptr;
  // The status bar below the groups: what the game holds now, in one line.
  HWND StatusBar1 = nullptr;

  const GraphicControl& Marker(Element e) const { return markers[static_cast<size_t>(e) - 1]; }

 private:
  class DropTarget;
  static LRESULT CALLBACK FormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK PanelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleFormMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void PaintPanel();
  void CreateControls();
  void CreateMenu();
  // Makes the fonts for the window's DPI and places every control at its scaled place; the
  // window takes the client size of the current cockpit type and, below it, the status bar's
  // height.
  void LayOut();
  void MakeFonts();
  void Stretch();
  void UpdateMarkerTip(Element marker);
  void PreviewChanged();
  GraphicControl& MarkerRef(Element e) { return markers[static_cast<size_t>(e) - 1]; }

  std::unique_ptr<Win32Dialogs> ownDialogs_;
  MainWindowController controller_;
  UINT dpi_ = 96;
  const TypeGeometry* geometry_ = &kStartGeometry;
  HFONT font_ = nullptr;
  Picture24 picture_;       // Image1's picture as given
  PreviewSource original_;  // what it was made from
  Picture24 shown_;         // stretched to Image1's size at the window's DPI
  IDropTarget* dropTarget_ = nullptr;
  HACCEL shortcuts_ = nullptr;     // the menu's shortcuts
  std::filesystem::path dropped_;  // a drop, loaded once the drag has ended
};

}  // namespace vantorel
