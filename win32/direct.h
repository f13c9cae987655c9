// The main window on the platform's own API: the cockpit preview with its instrument markers,
// the file information, the menu. It is thin: each menu item runs a command, and the commands
// drive the window through CockpitWindow and ask the user through Dialogs.
#pragma once

#include <windows.h>

#include <array>
#include <memory>
#include <string>

#include "commands/CockpitWindow.h"
#include "commands/Dialogs.h"
#include "commands/MainWindowState.h"
#include "platform/FileOperation.h"

namespace vantorel {

// The menu items' command identifiers. Separators (N1 to N4) have none.
enum MenuCommand : UINT {
  kLoadVTLfile1 = 101,
  kSavePCXFile1,
  kExit1,
  kPatchGP21,
  kSetGP2Path1,
  kAssociateVTLwithVantorel1,
  kRemoveVTLassociation1,
  kAbout1,
};

// A control without a window of its own, drawn by its parent: the picture box Image1 and the
// markers, which lie on Panel1. Left and top are relative to the panel.
struct GraphicControl {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool visible = true;
};

class TFormZodezeDadad : public CockpitWindow {
 public:
  // Creates the window hidden, on the calling thread, which must run its message loop. Without
  // `dialogs` the window asks with real dialogs; without `files` it copies and deletes on the
  // local file system.
  explicit TFormZodezeDadad(Dialogs* dialogs = nullptr, FileOperation* files = nullptr);
  ~TFormZodezeDadad() override;
  TFormZodezeDadad(const TFormZodezeDadad&) = delete;
  TFormZodezeDadad& operator=(const TFormZodezeDadad&) = delete;

  // The state the commands share; tests point its settings and temp folders elsewhere first.
  MainWindowState& state() { return state_; }
  // The first show: to be run just before the window is shown. `firstArgument` is the first
  // command-line argument, UTF-8.
  void FormShow(const std::string& firstArgument);
  // Places the window in the middle of the screen's work area.
  void CentreOnScreen();

  // CockpitWindow
  void SetCockpitTypeText(const std::string& text) override;
  void SetTypeGeometry(const TypeGeometry& geometry) override;
  void SetMarkerSize(Element marker, int width, int height) override;
  void SetMarkerLeft(Element marker, int left) override;
  void SetMarkerTop(Element marker, int top) override;
  void ShowMarkers() override;
  void ShowPicture(const Picture24& picture) override;
  void SetVersionText(const std::string& text) override;
  void SetCommandsEnabled(bool enabled) override;

  // Menu handlers.
  void BLoadCockpitClick();
  void SavePCXFile1Click();
  void BCloseClick();
  void BPatchGP2Click();
  void SetGP2Path1Click();
  void AssociateVTLwithVantorel1Click();
  void RemoveVTLassociation1Click();
  void About1Click();

  // Panel1's client area as it paints it: its face and lowered bevel, Image1's picture
  // stretched to Image1's size, the visible markers' outlines, all cut at the panel's edge.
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
  HMENU MainMenu1 = nullptr;
  HMENU File1 = nullptr;
  HMENU GP21 = nullptr;
  // The markers' tooltips: each names its instrument and its place.
  HWND Tips = nullptr;

  const GraphicControl& Marker(Element e) const { return markers[static_cast<size_t>(e) - 1]; }

 private:
  static LRESULT CALLBACK FormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK PanelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleFormMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void PaintPanel();
  void CreateControls();
  void CreateMenu();
  void FitToClient(int clientHeight);
  void UpdateMarkerTip(Element marker);
  void PreviewChanged();
  GraphicControl& MarkerRef(Element e) { return markers[static_cast<size_t>(e) - 1]; }

  MainWindowState state_;
  std::unique_ptr<Dialogs> ownDialogs_;
  std::unique_ptr<FileOperation> ownFiles_;
  Dialogs* dialogs_;
  FileOperation* files_;
  HFONT font_ = nullptr;
  Picture24 picture_;  // Image1's picture as given
  Picture24 shown_;    // stretched to Image1's size
  bool destroyed_ = false;
};

}  // namespace vantorel
