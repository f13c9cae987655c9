// The native window under a real window system (Wine and Xvfb here): its controls and menu, the
// layout of each cockpit type, the panel's pixels against the preview canvas, the message
// boxes, file dialogs and folder dialog as the user meets them, and the commands end to end.
#include <windows.h>
// After windows.h, whose definitions they use.
#include <commctrl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <shlobj.h>

#include <algorithm>

#include "CockpitFixture.h"
#include "Recorders.h"
#include "TestFiles.h"
#include "WindowDriver.h"
#include "cockpit/CockpitFile.h"
#include "commands/AssociationCommands.h"
#include "commands/LoadCommand.h"
#include "commands/MainCommands.h"
#include "commands/PatchCommand.h"
#include "commands/PreviewCanvas.h"
#include "commands/RestoreCommand.h"
#include "picture/PreviewPicture.h"
#include "platform/ProgramPath.h"
#include "platform/Settings.h"
#include "platform/Utf8Path.h"
#include "platform/WideText.h"
#include "shell/ShellExt.h"
#include "win32/Win32Dialogs.h"
#include "win32/direct.h"

namespace vantorel {
namespace {

using test::Bytes;
using test::RecordingDialogs;
using test::TempDir;
using test::UiThread;
using test::WriteFile;
using namespace std::chrono_literals;

// VANTOREL_SOURCE_DIR comes from the build as a string literal. The samples are therefore read
// from the source tree, whatever the working directory of the test run is.
const std::filesystem::path kExamples = std::filesystem::path(VANTOREL_SOURCE_DIR) / "examples";

// A control's place in its parent's client area and its size.
std::tuple<int, int, int, int> Geometry(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  // A RECT has the memory layout of two POINTs, so a count of 2 moves both corners from screen to
  // parent coordinates in one call. Width and height then follow by subtraction.
  MapWindowPoints(HWND_DESKTOP, GetParent(window), reinterpret_cast<POINT*>(&r), 2);
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}
// Graphic controls are plain records, not windows, so their stored numbers are returned as they
// are. They stay in 96-DPI units: the DPI test passes them through Scaled() before it looks at
// pixels. The tuple order matches the overload above, so both kinds are compared alike.
std::tuple<int, int, int, int> Geometry(const GraphicControl& c) { return {c.left, c.top, c.width, c.height}; }

SIZE ClientSize(HWND window) {
  RECT r{};
  GetClientRect(window, &r);
  // A client rectangle starts at 0, 0, so its right and bottom edges are already the size.
  return {r.right, r.bottom};
}

// The window's client area above its status bar (345 x 320 for SVGA at 96 dots per inch), and
// the bar's height. The bar lies across the whole width at the bottom, no lower than its text.
struct ClientAreas {
  int width;
  int aboveBar;
  int barHeight;
};
// Measuring also checks: a call fails the running test if the bar is hidden, does not span the
// client width, or does not end at the client's bottom edge. The bar's top is then the height left
// for the layout, which is what aboveBar returns.
ClientAreas Areas(const TFormZodezeDadad& form) {
  const SIZE client = ClientSize(form.FormZodezeDadad);
  const auto [left, top, width, height] = Geometry(form.StatusBar1);
  EXPECT_TRUE(IsWindowVisible(form.StatusBar1));
  EXPECT_EQ(left, 0);
  EXPECT_EQ(width, client.cx);
  EXPECT_EQ(top + height, client.cy);
  HDC dc = GetDC(form.StatusBar1);
  // A fresh device context holds the system's default font, so the control's own font is selected
  // before measuring. The old font goes back in before the context is released.
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(form.StatusBar1, WM_GETFONT, 0, 0)));
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(form.StatusBar1, dc);
  // Strictly greater: the bar must have room around the text line, not just for it.
  EXPECT_GT(height, metrics.tmHeight);
  return {client.cx, top, height};
}

// The status bar's line, read back as another program would.
std::wstring StatusText(HWND bar) {
  // The low word of the answer is the length in characters; the high word holds the drawing style
  // and has to be masked off.
  const auto length = LOWORD(SendMessageW(bar, SB_GETTEXTLENGTHW, 0, 0));
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  SendMessageW(bar, SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(text.data()));
  // The extra character was room for the terminating null that SB_GETTEXTW writes. It is cut off
  // here so that comparisons see the text alone.
  text.resize(length);
  return text;
}

// What a window shows, read back from its device context.
Picture24 Grab(HWND window) {
  const SIZE size = ClientSize(window);
  HDC dc = GetDC(window);
  HDC memory = CreateCompatibleDC(dc);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = size.cx;
  // A negative height makes the bitmap top-down, so row 0 in memory is the top row on screen and
  // matches Row(0) of the picture.
  info.bmiHeader.biHeight = -size.cy;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, size.cx, size.cy, dc, 0, 0, SRCCOPY);
  // GDI may still hold the copy in its batch. The pixels are read straight from memory below, so
  // the batch has to be carried out first.
  GdiFlush();
  Picture24 out(size.cx, size.cy);
  // Rows of a device-independent bitmap are padded to a multiple of 4 bytes. For the panel's 321
  // pixels, 963 bytes become 964: (963 + 3) & ~3.
  const size_t stride = (static_cast<size_t>(size.cx) * 3 + 3) & ~size_t{3};
  for (int y = 0; y < size.cy; ++y) {
    std::copy_n(static_cast<const uint8_t*>(bits) + y * stride, out.Stride(), out.Row(y));
  }
  // The bitmap has to leave the device context before it is deleted, because GDI does not delete a
  // bitmap that is still selected.
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(window, dc);
  return out;
}

// Keeps the top left corner. The source must be at least as large as the size asked for, since the
// rows are copied without a bounds check.
Picture24 Crop(const Picture24& p, int width, int height) {
  Picture24 out(width, height);
  for (int y = 0; y < height; ++y) std::copy_n(p.Row(y), out.Stride(), out.Row(y));
  return out;
}

// A pixel counts once however many of its three bytes differ. Pictures of unequal size give -1, so
// a test that expects 0 also fails on a wrong size instead of reading past a row.
int DifferingPixels(const Picture24& a, const Picture24& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return -1;
  int differing = 0;
  for (int y = 0; y < a.Height(); ++y) {
    for (int x = 0; x < a.Width(); ++x)
      differing += !std::equal(a.Row(y) + x * 3, a.Row(y) + x * 3 + 3, b.Row(y) + x * 3);
  }
  return differing;
}

// A menu item: its caption, whether it is a separator, whether it is enabled, its command.
struct MenuItem {
  std::wstring caption;
  bool separator;
  bool enabled;
  UINT id;
  // Null for an item without a popup, such as "About", which runs its command directly.
  HMENU subMenu;
};
std::vector<MenuItem> Items(HMENU menu) {
  std::vector<MenuItem> items;
  // GetMenuItemCount returns -1 for an invalid menu; the loop then does not run and the caller's
  // size check fails on an empty list.
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    wchar_t text[128] = {};
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_STRING;
    info.dwTypeData = text;
    info.cch = 128;
    // TRUE addresses the item by position. Separators could not be told apart by command number.
    GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
    items.push_back(
        {text, (info.fType & MFT_SEPARATOR) != 0, (info.fState & MFS_DISABLED) == 0, info.wID, info.hSubMenu});
  }
  return items;
}

// The window on its own thread, shown in the middle of the screen, with its settings and
// temporary pictures in a private folder.
class WindowTest : public ::testing::Test {
 protected:
  // Closing happens here, while ui_ still runs, because a window can be destroyed only by the
  // thread that created it. Left to the member's own destructor, the form would be torn down on
  // the test's thread.
  ~WindowTest() override { Close(); }

  // `dialogs` null: the real dialogs.
  void Open(Dialogs* dialogs) {
    // A window's messages go to the thread that creates it, so the form is made, set up and shown
    // in one task on the UI thread. Run waits for the task, and the test may use form_ as soon as
    // Open returns.
    ui_.Run([&] {
      form_ = std::make_unique<TFormZodezeDadad>(dialogs, nullptr);
      form_->state().tempFolders = {dir_ / "temp"};
      // The settings file is opened anew at each call, so a test can write the file before Open or
      // read it back afterwards. The lambda holds the fixture's pointer, so the form must not
      // outlive the fixture.
      form_->state().openSettings = [this] { return std::make_unique<IniSettingsStore>(dir_ / "vantorel.ini"); };
      form_->CentreOnScreen();
      // Shown without activation, so the window does not take the focus from whatever runs beside
      // the tests.
      ShowWindow(form_->FormZodezeDadad, SW_SHOWNOACTIVATE);
      UpdateWindow(form_->FormZodezeDadad);
    });
  }
  void Close() {
    // Resetting the pointer makes a second Close harmless: the destructor calls it again after a
    // test that has already dropped the form.
    if (form_) ui_.Run([&] { form_.reset(); });
  }
  // A menu item clicked; the command runs on the window's thread.
  std::future<void> Click(UINT command) {
    // SendMessageW runs the handler before it returns, so the future becomes ready when the
    // command has ended, including the dialogs it showed. The call is started and not waited for,
    // because the test's thread must stay free to answer those dialogs. A zero high word in the
    // parameter marks a menu command.
    return ui_.Start([this, command] { SendMessageW(form_->FormZodezeDadad, WM_COMMAND, command, 0); });
  }
  // Loads through the recording dialogs' open answer.
  void Load(RecordingDialogs& dialogs, const std::filesystem::path& file) {
    ui_.Run([&] {
      // The answer is queued first, since the click asks for a file before it returns. The whole
      // load is finished when Run returns, so the controls can be checked right away.
      dialogs.openAnswers.push_back(file);
      form_->BLoadCockpitClick();
    });
  }
  bool Enabled(UINT command) {
    // GetMenuState returns all bits set for a command that is not in the menu, so a missing item
    // reads as disabled.
    return (GetMenuState(form_->MainMenu1, command, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED)) == 0;
  }
  Picture24 GrabPanel() {
    Picture24 shown;
    ui_.Run([&] {
      // Painting is normally put off until the queue is empty. The two flags together force it
      // now, so that Grab does not read an older picture. Both steps share one task on the
      // window's thread, and no other message comes between them.
      RedrawWindow(form_->Panel1, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
      shown = Grab(form_->Panel1);
    });
    return shown;
  }
  std::wstring MarkerTip(Element e) {
    wchar_t text[80] = {};
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = form_->Panel1;
    // The tooltip control finds a tool by window and number together; the markers share Panel1 and
    // are told apart by their element number. A number that is not registered leaves the text
    // empty.
    tool.uId = static_cast<UINT_PTR>(e);
    tool.lpszText = text;
    SendMessageW(form_->Tips, TTM_GETTEXTW, 80, reinterpret_cast<LPARAM>(&tool));
    return text;
  }

  // The order of these members matters. Destruction runs from the last to the first: the form goes
  // before the thread it lives on, and the folder with the settings and pictures goes last.
  TempDir dir_;
  UiThread ui_;
  std::unique_ptr<TFormZodezeDadad> form_;
};

TEST_F(WindowTest, ControlsAtStart) {
  RecordingDialogs dialogs;
  Open(&dialogs);
  HWND form = form_->FormZodezeDadad;
  EXPECT_EQ(test::Text(form), L"Vantorel");
  EXPECT_EQ(ClientSize(form).cx, 345);
  EXPECT_EQ(Areas(*form_).aboveBar, 320);
  EXPECT_EQ(StatusText(form_->StatusBar1), L"In GP2 now: no GP2 folder");
  // The window has a fixed size, as the style checks below show, so its bar must not offer a
  // corner to drag.
  EXPECT_FALSE(GetWindowLongPtrW(form_->StatusBar1, GWL_STYLE) & SBARS_SIZEGRIP);
  const LONG_PTR style = GetWindowLongPtrW(form, GWL_STYLE);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_FALSE(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX));

  // In the middle of the work area.
  RECT work{}, frame{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  GetWindowRect(form, &frame);
  // One pixel of tolerance covers the halves lost when a centre falls between two pixels.
  EXPECT_NEAR((frame.left + frame.right) / 2, (work.left + work.right) / 2, 1);
  EXPECT_NEAR((frame.top + frame.bottom) / 2, (work.top + work.bottom) / 2, 1);

  struct Control {
    const char* name;
    HWND window;
    HWND parent;
    std::tuple<int, int, int, int> geometry;
    std::wstring text;
  };
  // The places are relative to each control's parent, so the labels and edit boxes count from the
  // corner of GBFileInfo. The numbers add up to the client area: 4 + 337 + 4 = 345 across, and 272
  // + 45 + 3 = 320 down.
  const Control controls[] = {
      {"GroupBox1", form_->GroupBox1, form, {4, 4, 337, 265}, L" Cockpit "},
      {"GBFileInfo", form_->GBFileInfo, form, {4, 272, 337, 45}, L" File Information "},
      {"Label1", form_->Label1, form_->GBFileInfo, {8, 20, 72, 13}, L" Cockpit Type :"},
      {"Label2", form_->Label2, form_->GBFileInfo, {192, 20, 69, 13}, L"VTL Version : "},
      {"ECockitType", form_->ECockitType, form_->GBFileInfo, {88, 16, 65, 21}, L""},
      {"EVersion", form_->EVersion, form_->GBFileInfo, {264, 16, 65, 21}, L""},
  };
  for (const Control& c : controls) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GetParent(c.window), c.parent);
    EXPECT_EQ(Geometry(c.window), c.geometry);
    EXPECT_EQ(test::Text(c.window), c.text);
    EXPECT_TRUE(IsWindowVisible(c.window));
    // "MS Sans Serif", 11 pixels high.
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(c.window, WM_GETFONT, 0, 0)), sizeof font, &font);
    EXPECT_STREQ(font.lfFaceName, L"MS Sans Serif");
    // A negative height asks for the character height without the internal leading; a positive 11
    // would mean the whole cell and give smaller letters.
    EXPECT_EQ(font.lfHeight, -11);
  }
  EXPECT_EQ(GetParent(form_->Panel1), form_->GroupBox1);
  // One pixel more each way than Image1, which lies at 0, 0. The panel's last column and last row
  // therefore stay uncovered and show its bevel.
  EXPECT_EQ(Geometry(form_->Panel1), std::make_tuple(8, 16, 321, 241));
  EXPECT_TRUE(GetWindowLongPtrW(form_->ECockitType, GWL_STYLE) & ES_READONLY);
  EXPECT_FALSE(IsWindowEnabled(form_->GBFileInfo));
  EXPECT_EQ(Geometry(form_->Image1), std::make_tuple(0, 0, 320, 240));
  for (const GraphicControl& m : form_->markers) {
    EXPECT_FALSE(m.visible);
    EXPECT_EQ(m.width, 10);
    EXPECT_EQ(m.height, 14);
  }

  // The label's text is drawn whole in that font: "MS Sans Serif" is there.
  HDC dc = GetDC(form_->Label1);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(form_->Label1, WM_GETFONT, 0, 0)));
  wchar_t face[64] = {};
  // The LOGFONT checked above is only what was asked for; GDI silently substitutes another face if
  // the font is missing. GetTextFaceW names the face really in use, and the width measured next is
  // then that of the real font.
  GetTextFaceW(dc, 64, face);
  SIZE extent{};
  GetTextExtentPoint32W(dc, L" Cockpit Type :", 15, &extent);
  SelectObject(dc, old);
  ReleaseDC(form_->Label1, dc);
  EXPECT_STREQ(face, L"MS Sans Serif");
  EXPECT_LE(extent.cx, 72);

  // An empty panel: its face with a lowered bevel, and the hint in grey in its middle.
  const Picture24 panel = GrabPanel();
  // PanelPicture is the panel as the form draws it, without the hint, which is a separate window
  // above it. Pixels that differ between screen and drawing can therefore come only from the
  // hint's text.
  Picture24 drawn;
  ui_.Run([&] { drawn = form_->PanelPicture(); });
  SIZE hint{};
  ui_.Run([&] {
    HDC dc = GetDC(form_->PreviewHint);
    HGDIOBJ font = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(form_->PreviewHint, WM_GETFONT, 0, 0)));
    GetTextExtentPoint32W(dc, L"Load or drop a .VTL file", 24, &hint);
    SelectObject(dc, font);
    ReleaseDC(form_->PreviewHint, dc);
  });
  // The measured text is centred in the panel, and the box around it is widened by one pixel on
  // each side for the rounding of the halves.
  const int left = (panel.Width() - hint.cx) / 2 - 1, right = (panel.Width() + hint.cx) / 2 + 1;
  const int top = (panel.Height() - hint.cy) / 2 - 1, bottom = (panel.Height() + hint.cy) / 2 + 1;
  int outside = 0, grey = 0;
  const COLORREF greyText = GetSysColor(COLOR_GRAYTEXT);
  for (int y = 0; y < panel.Height(); ++y) {
    for (int x = 0; x < panel.Width(); ++x) {
      const uint8_t* a = panel.Row(y) + x * 3;
      const uint8_t* b = drawn.Row(y) + x * 3;
      if (std::equal(a, a + 3, b)) continue;
      outside += x < left || x > right || y < top || y > bottom;
      // Pixels lie in memory as blue, green, red, while RGB takes red first, hence the reversed
      // indexes.
      grey += RGB(a[2], a[1], a[0]) == greyText;
    }
  }
  EXPECT_EQ(outside, 0);
  // Without this, a hint that is never drawn would pass: no pixel would differ, and none would lie
  // outside the box. The number is a floor because the exact count depends on the glyphs.
  EXPECT_GT(grey, 20);
  const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW), light = GetSysColor(COLOR_BTNHIGHLIGHT);
  // A dark top edge over a light bottom edge is what makes a bevel look lowered. Row 240 is the
  // last of the panel's 241 rows, and column 5 keeps clear of the corner.
  EXPECT_EQ(RGB(panel.Row(0)[5 * 3 + 2], panel.Row(0)[5 * 3 + 1], panel.Row(0)[5 * 3]), shadow);
  EXPECT_EQ(RGB(panel.Row(240)[5 * 3 + 2], panel.Row(240)[5 * 3 + 1], panel.Row(240)[5 * 3]), light);
}

TEST_F(WindowTest, MenuAtStart) {
  RecordingDialogs dialogs;
  Open(&dialogs);
  ASSERT_EQ(GetMenu(form_->FormZodezeDadad), form_->MainMenu1);
  const auto bar = Items(form_->MainMenu1);
  ASSERT_EQ(bar.size(), 3u);
  EXPECT_EQ(bar[0].caption, L"&File");
  EXPECT_EQ(bar[0].subMenu, form_->File1);
  EXPECT_EQ(bar[1].caption, L"&GP2");
  EXPECT_EQ(bar[1].subMenu, form_->GP21);
  EXPECT_EQ(bar[2].caption, L"&About");  // F1, not shown on the bar
  EXPECT_EQ(bar[2].subMenu, nullptr);    // acts at once
  EXPECT_EQ(bar[2].id, CommandId(MenuCommand::kAbout1));

  struct Want {
    std::wstring caption;  // empty: a separator
    bool enabled;
    UINT id;
  };
  // No recent files yet: their items and their separator are not there.
  const std::vector<Want> file = {{L"&Load VTL file\u2026\tCtrl+O", true, CommandId(MenuCommand::kLoadVTLfile1)},
                                  {L"", true, 0},
                                  {L"&Save PCX File\u2026\tCtrl+S", false, CommandId(MenuCommand::kSavePCXFile1)},
                                  {L"", true, 0},
                                  {L"E&xit\tAlt+F4", true, CommandId(MenuCommand::kExit1)}};
  // In a menu caption the part after the tab is the shortcut, set at the right, and the ampersand
  // marks the access key. Patch GP2, like Save PCX File above, starts disabled; SvgaThenVgaLayout
  // follows both as a load turns them on and a failed one turns them off.
  const std::vector<Want> gp2 = {
      {L"&Patch GP2\tCtrl+P", false, CommandId(MenuCommand::kPatchGP21)},
      {L"&Restore Original Files\u2026", false, CommandId(MenuCommand::kRestoreOriginalFiles1)},
      {L"", true, 0},
      {L"&Set GP2 Path\u2026", true, CommandId(MenuCommand::kSetGP2Path1)},
      {L"", true, 0},
      {L"&Associate .VTL with Vantorel", true, CommandId(MenuCommand::kAssociateVTLwithVantorel1)},
      {L"Re&move .VTL association", true, CommandId(MenuCommand::kRemoveVTLassociation1)}};
  for (const auto& [menu, wanted] : {std::pair{form_->File1, file}, std::pair{form_->GP21, gp2}}) {
    const auto items = Items(menu);
    // An ASSERT, because the loop uses the same index for both lists and would run past the
    // shorter one.
    ASSERT_EQ(items.size(), wanted.size());
    for (size_t i = 0; i < items.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(items[i].separator, wanted[i].caption.empty());
      if (items[i].separator) continue;
      EXPECT_EQ(items[i].caption, wanted[i].caption);
      EXPECT_EQ(items[i].enabled, wanted[i].enabled);
      EXPECT_EQ(items[i].id, wanted[i].id);
    }
  }
}

// The shortcuts run their commands, a disabled item's shortcut does nothing; a load names the
// cockpit in the title and lists it above "Exit".
TEST_F(WindowTest, ShortcutsTitleAndRecentFiles) {
  RecordingDialogs dialogs;
  Open(&dialogs);
  // The title is read on the window's thread, so the read queues behind any task that is still
  // changing it.
  auto title = [&] {
    wchar_t text[256] = {};
    ui_.Run([&] { GetWindowTextW(form_->FormZodezeDadad, text, 256); });
    return std::wstring(text);
  };
  // A key pressed with Ctrl (or none) as the window's message loop gets it.
  auto press = [&](WORD key, bool control) {
    bool taken = false;
    ui_.Run([&] {
      BYTE keys[256] = {};
      GetKeyboardState(keys);
      // The high bit, 0x80, means that the key is down. Keyboard state belongs to a thread, so it
      // is set in the same task that calls TranslateShortcut; set on the test's thread it would
      // have no effect there.
      keys[VK_CONTROL] = control ? 0x80 : 0;
      SetKeyboardState(keys);
      MSG message{form_->FormZodezeDadad, WM_KEYDOWN, key, 1, 0, {}};
      taken = form_->TranslateShortcut(message);
      // Ctrl is released again, or the next key without it would still look like a Ctrl
      // combination on this thread.
      keys[VK_CONTROL] = 0;
      SetKeyboardState(keys);
    });
    return taken;
  };
  EXPECT_EQ(title(), L"Vantorel");
  EXPECT_TRUE(press('O', true));
  EXPECT_THAT(dialogs.calls, ::testing::ElementsAre("open:Please select VTL file for Zodeze Dadad"));
  dialogs.calls.clear();
  EXPECT_TRUE(press(VK_F1, false));
  ASSERT_EQ(dialogs.calls.size(), 1u);
  // rfind with position 0 can match only at the very start, so a result of 0 means "begins with".
  // What follows the program's name is left open.
  EXPECT_EQ(dialogs.calls[0].rfind("about:Vantorel ", 0), 0u);
  dialogs.calls.clear();
  press('S', true);  // Save PCX File is disabled
  press('P', true);  // and so is Patch GP2
  // The proof is that no dialog was reached. Whether the keys were taken is not looked at.
  EXPECT_TRUE(dialogs.calls.empty());

  test::CockpitSpec spec;
  spec.picture = test::SolidPcx(64, 48, 1, 2, 3);
  // The ampersand is there on purpose: a title shows it as it stands, whereas a menu would turn a
  // single one into an underlined letter. The menu caption checked below therefore carries it
  // doubled, while the one before the 1 is a real access key.
  WriteFile(dir_ / "Fish & Chips.VTL", test::MakeCockpit(spec));
  Load(dialogs, dir_ / "Fish & Chips.VTL");
  EXPECT_EQ(title(), L"Fish & Chips.VTL - Vantorel");
  const auto items = Items(form_->File1);
  // The five items of the start plus two: the recent file and the separator that comes with it,
  // both above "Exit".
  ASSERT_EQ(items.size(), 7u);
  EXPECT_EQ(items[4].caption, L"&1 Fish && Chips.VTL");
  EXPECT_EQ(items[4].id, CommandId(MenuCommand::kRecentFile1));
  EXPECT_TRUE(items[5].separator);
  EXPECT_EQ(items[6].id, CommandId(MenuCommand::kExit1));
  dialogs.calls.clear();
  EXPECT_TRUE(press('S', true));
  ASSERT_FALSE(dialogs.calls.empty());
  EXPECT_EQ(dialogs.calls[0].rfind("save:Save PCX cockpit file|", 0), 0u);
}

TEST_F(WindowTest, SvgaThenVgaLayout) {
  RecordingDialogs dialogs;
  Open(&dialogs);
  test::CockpitSpec spec;
  spec.coords = {{301, 99}};
  spec.lcdByte = 0;
  spec.picture = test::SolidPcx(64, 48, 9, 9, 9);
  WriteFile(dir_ / "s.vtl", test::MakeCockpit(spec));
  Load(dialogs, dir_ / "s.vtl");
  EXPECT_TRUE(Enabled(CommandId(MenuCommand::kPatchGP21)));
  EXPECT_TRUE(Enabled(CommandId(MenuCommand::kSavePCXFile1)));
  EXPECT_EQ(test::Text(form_->ECockitType), L"SVGA");
  EXPECT_EQ(test::Text(form_->EVersion), L"1.7");
  // An SVGA cockpit is previewed at half size, with fractions dropped: 301 / 2 gives 150 and 99 /
  // 2 gives 49. The tooltip checked below keeps the file's own numbers.
  EXPECT_EQ(Geometry(form_->Marker(Element::gear)), std::make_tuple(150, 49, 10, 14));
  EXPECT_EQ(Geometry(form_->Marker(Element::lcdunit)), std::make_tuple(115, 161, 94, 45));
  EXPECT_TRUE(form_->Marker(Element::gear).visible);
  EXPECT_EQ(MarkerTip(Element::gear), L"gear at 301, 99");  // the picture's pixels, as the file holds them
  RECT frame{};
  GetWindowRect(form_->FormZodezeDadad, &frame);
  // The outer height is kept to compare the later layouts with it, so the test needs no knowledge
  // of how tall the title bar and menu are.
  const int svgaHeight = frame.bottom - frame.top;
  const ClientAreas svga = Areas(*form_);
  EXPECT_EQ(svga.aboveBar, 320);

  // The same specification is changed and reused, so the gear coordinate is still 301, 99. In VGA
  // the preview is not halved, and the marker must stand at exactly these numbers.
  spec.typeByte = 1;
  spec.versionByte = 12;
  spec.picture = test::SolidPcx(32, 20, 9, 9, 9);
  WriteFile(dir_ / "v.vtl", test::MakeCockpit(spec));
  Load(dialogs, dir_ / "v.vtl");
  EXPECT_EQ(test::Text(form_->ECockitType), L"VGA");
  EXPECT_EQ(test::Text(form_->EVersion), L"1.12");
  GetWindowRect(form_->FormZodezeDadad, &frame);
  // The VGA picture is 200 lines high instead of 240. The 40 lines come off the panel, GroupBox1
  // and the window alike, and GBFileInfo moves up from 272 to 232.
  EXPECT_EQ(frame.bottom - frame.top, svgaHeight - 40);
  const ClientAreas vga = Areas(*form_);
  EXPECT_EQ(vga.aboveBar, 280);
  EXPECT_EQ(vga.barHeight, svga.barHeight);
  EXPECT_EQ(ClientSize(form_->FormZodezeDadad).cx, 345);
  EXPECT_EQ(Geometry(form_->Image1), std::make_tuple(0, 0, 320, 200));
  EXPECT_EQ(Geometry(form_->Panel1), std::make_tuple(8, 16, 321, 201));
  EXPECT_EQ(Geometry(form_->GroupBox1), std::make_tuple(4, 4, 337, 225));
  EXPECT_EQ(Geometry(form_->GBFileInfo), std::make_tuple(4, 232, 337, 45));
  EXPECT_EQ(Geometry(form_->Marker(Element::gear)), std::make_tuple(301, 99, 14, 11));
  EXPECT_EQ(Geometry(form_->Marker(Element::lcdunit)), std::make_tuple(110, 126, 94, 38));
  EXPECT_EQ(MarkerTip(Element::lcdunit), L"lcdunit at 110, 126");

  // A failed load keeps the markers visible and turns the commands off.
  WriteFile(dir_ / "short.vtl", test::Bytes(100, 0));
  Load(dialogs, dir_ / "short.vtl");
  EXPECT_FALSE(Enabled(CommandId(MenuCommand::kPatchGP21)));
  EXPECT_FALSE(Enabled(CommandId(MenuCommand::kSavePCXFile1)));
  EXPECT_TRUE(form_->Marker(Element::gear).visible);
  GetWindowRect(form_->FormZodezeDadad, &frame);
  // The failed load also brings back the taller SVGA layout, although a VGA cockpit was on show
  // before it.
  EXPECT_EQ(frame.bottom - frame.top, svgaHeight);
  EXPECT_EQ(Areas(*form_).aboveBar, 320);
}

// The panel shows in Image1's place exactly what the preview canvas draws, and cuts the markers
// at its own edge.
TEST_F(WindowTest, PanelPixelsAreThePreviewCanvas) {
  RecordingDialogs dialogs;
  Open(&dialogs);
  for (const char* sample : {"svga-sample.vtl", "vga-sample.vtl"}) {
    SCOPED_TRACE(sample);
    Load(dialogs, kExamples / sample);
    ASSERT_TRUE(Enabled(CommandId(MenuCommand::kPatchGP21)));

    PreviewCanvas canvas;
    MainWindowState state;
    // The reference load gets its own state, folder and dialogs, so its temporary picture cannot
    // replace the one the window is using.
    state.tempFolders = {dir_ / "canvas"};
    RecordingDialogs canvasDialogs;
    canvasDialogs.openAnswers.push_back(kExamples / sample);
    // The qualified name is the free function behind the button, run here on a bare canvas. The
    // window and the reference thus load the same file through separate views.
    ASSERT_EQ(vantorel::BLoadCockpitClick(state, canvas, canvasDialogs), LoadStatus::kLoaded);
    const Picture24 expected = canvas.Render(true);

    const Picture24 panel = GrabPanel();
    ASSERT_EQ(panel.Width(), 321);
    // The extra row is the bevel below the picture, which is why the panel is cropped before it is
    // compared with the canvas.
    ASSERT_EQ(panel.Height(), expected.Height() + 1);
    EXPECT_EQ(DifferingPixels(Crop(panel, expected.Width(), expected.Height()), expected), 0);
    Picture24 drawn;
    ui_.Run([&] { drawn = form_->PanelPicture(); });
    // This second comparison takes in the bevel too: it holds the whole panel on screen against
    // the form's own drawing.
    EXPECT_EQ(DifferingPixels(panel, drawn), 0);
    const GraphicControl& gear = form_->Marker(Element::gear);
    const uint8_t* px = panel.Row(gear.top) + gear.left * 3;
    // In blue, green, red order these bytes are yellow, the colour of the outlines; the gear's top
    // left corner must lie on its outline.
    EXPECT_EQ(std::vector<uint8_t>(px, px + 3), (std::vector<uint8_t>{0, 255, 255}));
  }
}

// Moved to a monitor of 144 dots per inch, the window lays its 96-DPI layout out again half as
// large once more, with the labels whole; above 96 the picture is made again from the cockpit's
// own picture at the scaled size, with the preview's filter, and every outline is whole (its four
// sides yellow). Back at 96 it is the window it was.
TEST_F(WindowTest, DpiChangeLaysTheWindowOutAgain) {
  RecordingDialogs dialogs;
  Open(&dialogs);
  Load(dialogs, kExamples / "svga-sample.vtl");
  PreviewCanvas canvas;
  {
    MainWindowState state;
    state.tempFolders = {dir_ / "canvas"};
    RecordingDialogs canvasDialogs;
    canvasDialogs.openAnswers.push_back(kExamples / "svga-sample.vtl");
    ASSERT_EQ(vantorel::BLoadCockpitClick(state, canvas, canvasDialogs), LoadStatus::kLoaded);
  }
  auto changeDpi = [&](UINT dpi) {
    ui_.Run([&] {
      RECT suggested{};
      GetWindowRect(form_->FormZodezeDadad, &suggested);
      // The message is sent by hand, so no second monitor is needed. Its two words are the
      // horizontal and vertical DPI. The rectangle offered is the window's present frame, so the
      // sizes checked afterwards come from the form's own layout and not from the suggestion.
      SendMessageW(form_->FormZodezeDadad, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    });
  };

  const int barAt96 = Areas(*form_).barHeight;
  changeDpi(144);
  EXPECT_EQ(form_->Dpi(), 144u);
  // At 144 DPI each length is multiplied by 1.5 and halves go up: 345 becomes 517.5, then 518. In
  // the same way the panel's 321 by 241 becomes 482 by 362, and the 45 of GBFileInfo becomes 68.
  EXPECT_EQ(ClientSize(form_->FormZodezeDadad).cx, 518);
  const ClientAreas at144 = Areas(*form_);
  EXPECT_EQ(at144.aboveBar, 480);
  EXPECT_GT(at144.barHeight, barAt96);  // its font grew with the DPI
  EXPECT_EQ(Geometry(form_->GroupBox1), std::make_tuple(6, 6, 506, 398));
  EXPECT_EQ(Geometry(form_->Panel1), std::make_tuple(12, 24, 482, 362));
  EXPECT_EQ(Geometry(form_->GBFileInfo), std::make_tuple(6, 408, 506, 68));
  // Each label holds its whole text in the font it now has.
  for (HWND label : {form_->Label1, form_->Label2}) {
    HDC dc = GetDC(label);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0)));
    const std::wstring text = test::Text(label);
    SIZE extent{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    SelectObject(dc, old);
    ReleaseDC(label, dc);
    EXPECT_LE(extent.cx, std::get<2>(Geometry(label))) << Narrow(text);
    EXPECT_GT(extent.cy, 13);  // the font grew with the DPI
  }
  // These are the bytes of the picture at its own size. The expected image is scaled from them and
  // not from the 320 by 240 preview, so a window that merely enlarged its preview would fail.
  const Bytes pcx = test::ReadFile(form_->state().tempPicture);
  for (const UINT dpi : {144u, 120u}) {
    SCOPED_TRACE(dpi);
    changeDpi(dpi);
    const Picture24 panel = GrabPanel();
    // At 144 DPI this is 480 by 360, at 120 DPI 400 by 300.
    const int width = form_->Scaled(320), height = form_->Scaled(240);
    // The loops below index the panel by these sizes, so the test stops here if the panel is
    // smaller.
    ASSERT_GE(panel.Width(), width);
    ASSERT_GE(panel.Height(), height);
    // The preview's own steps, at the scaled size.
    PcxPalette palette;
    Picture24 expected;
    ASSERT_TRUE(MakePreviewPicture(palette, pcx, width, height, expected));
    int yellow = 0, other = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const uint8_t* got = panel.Row(y) + x * 3;
        // A pure yellow pixel is taken as part of an outline; what is left must equal the scaled
        // picture exactly. The outlines themselves are checked one by one further down.
        if (got[0] == 0 && got[1] == 255 && got[2] == 255) {
          ++yellow;
        } else if (!std::equal(got, got + 3, expected.Row(y) + x * 3)) {
          ++other;
        }
      }
    }
    EXPECT_EQ(other, 0);
    EXPECT_GT(yellow, 0);
    // Elements are numbered from 1, so the loop includes kElementCount.
    for (int e = 1; e <= kElementCount; ++e) {
      const GraphicControl& m = form_->Marker(static_cast<Element>(e));
      const int left = form_->Scaled(m.left), top = form_->Scaled(m.top);
      // The far edge is scaled as a position and one is taken off; the width is not scaled by
      // itself. A marker 10 wide at 151 shows the difference at 120 DPI: its edges go to 189 and
      // 201, which is 12 pixels, while 10 alone would round to 13.
      const int right = form_->Scaled(m.left + m.width) - 1, bottom = form_->Scaled(m.top + m.height) - 1;
      int gaps = 0;
      auto check = [&](int x, int y) {
        // A marker may reach over the panel's edge, where it is cut off. Points outside have no
        // pixel to check.
        if (x < 0 || y < 0 || x >= panel.Width() || y >= panel.Height()) return;
        const uint8_t* px = panel.Row(y) + x * 3;
        gaps += !(px[0] == 0 && px[1] == 255 && px[2] == 255);
      };
      // The corners are visited by both loops, so a gap there counts twice. That does no harm,
      // since the count is only compared with 0.
      for (int x = left; x <= right; ++x) {
        check(x, top);
        check(x, bottom);
      }
      for (int y = top; y <= bottom; ++y) {
        check(left, y);
        check(right, y);
      }
      EXPECT_EQ(gaps, 0) << ElementName(static_cast<Element>(e));
    }
  }

  changeDpi(96);
  EXPECT_EQ(ClientSize(form_->FormZodezeDadad).cx, 345);
  EXPECT_EQ(Areas(*form_).aboveBar, 320);
  EXPECT_EQ(Areas(*form_).barHeight, barAt96);
  const Picture24 expected = canvas.Render(true);
  // Back at 96 DPI the panel must equal the canvas to the pixel, which shows that no rounding from
  // 144 or 120 has stayed in the layout.
  EXPECT_EQ(DifferingPixels(Crop(GrabPanel(), expected.Width(), expected.Height()), expected), 0);
}

// Files dropped from the shell: a cockpit file loads as one named on the command line does;
// anything else changes nothing.
TEST_F(WindowTest, DroppedCockpitFileLoads) {
  RecordingDialogs dialogs;
  Open(&dialogs);
  WriteFile(dir_ / "picture.pcx", test::SolidPcx(8, 8, 1, 2, 3));
  auto drop = [&](const std::filesystem::path& file) {
    const std::wstring name = file.wstring();
    // The block is a DROPFILES header followed by the names, each ended by a null, with one more
    // null after the last. One name therefore needs two extra characters: with ten letters that is
    // 20 + 12 * 2 = 44 bytes.
    const size_t bytes = sizeof(DROPFILES) + (name.size() + 2) * sizeof(wchar_t);
    // GHND also fills the block with zeros, so both closing nulls are in place without being
    // written.
    HGLOBAL memory = GlobalAlloc(GHND, bytes);
    auto* files = static_cast<DROPFILES*>(GlobalLock(memory));
    // The offset from the start of the block to the first name, which here follows the header
    // directly. fWide says that the names are UTF-16.
    files->pFiles = sizeof(DROPFILES);
    files->fWide = TRUE;
    std::copy(name.begin(), name.end(), reinterpret_cast<wchar_t*>(files + 1));
    GlobalUnlock(memory);
    // The block is not freed here: by the rule of WM_DROPFILES, the window that receives it
    // releases it.
    ui_.Run([&] { SendMessageW(form_->FormZodezeDadad, WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0); });
  };
  drop(dir_ / "picture.pcx");
  EXPECT_FALSE(Enabled(CommandId(MenuCommand::kPatchGP21)));
  EXPECT_TRUE(dialogs.calls.empty());

  drop(kExamples / "vga-sample.vtl");
  EXPECT_TRUE(Enabled(CommandId(MenuCommand::kPatchGP21)));
  EXPECT_EQ(test::Text(form_->ECockitType), L"VGA");
  EXPECT_TRUE(dialogs.calls.empty());  // no open dialog: the drop named the file
}

// ---- the real dialogs, each on a thread of its own

class DialogsTest : public ::testing::Test {
 protected:
  UiThread ui_;
  // Called on the UI thread, where a dialog blocks until it is answered, while the test's own
  // thread finds the dialog and presses its buttons.
  Win32Dialogs dialogs_;
};

TEST_F(DialogsTest, MessageBoxKinds) {
  struct Case {
    const char* name;
    std::wstring caption;
    LPCWSTR icon;  // null: none
    std::vector<std::wstring> buttons;
    std::wstring press;
    // Each entry gives a bool. The calls that return nothing use the comma operator to add true,
    // so one loop can handle them together with Confirm.
    std::function<bool()> run;
    bool answer;
  };
  const Case cases[] = {
      {"plain", L"Vantorel", nullptr, {L"OK"}, L"OK", [&] { return dialogs_.Message("m"), true; }, true},
      {"information",
       L"Information",
       IDI_INFORMATION,
       {L"OK"},
       L"OK",
       [&] { return dialogs_.Information("m"), true; },
       true},
      {"error", L"Error", IDI_ERROR, {L"OK"}, L"OK", [&] { return dialogs_.Error("m"), true; }, true},
      {"uncaught", L"Vantorel", IDI_ERROR, {L"OK"}, L"OK", [&] { return dialogs_.UncaughtError("m"), true; }, true},
      {"confirm yes",
       L"Confirm",
       IDI_QUESTION,
       {L"&Yes", L"&No"},
       L"&Yes",
       [&] { return dialogs_.Confirm(Question::kUsePicture, "m"); },
       true},
      {"confirm no",
       L"Confirm",
       IDI_QUESTION,
       {L"&Yes", L"&No"},
       L"&No",
       [&] { return dialogs_.Confirm(Question::kUsePicture, "m"); },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts as the opposite of the wanted answer, so the last check passes only if the call
    // really stored a result.
    bool answer = !c.answer;
    auto done = ui_.Start([&] { answer = c.run(); });
    // Declared after `answer` and `done`, so it is destroyed before them. The running task writes
    // to `answer` by reference, which matters when an ASSERT leaves the loop while a box is still
    // open.
    test::Finishing finishing(ui_.id(), done);
    HWND box = test::WaitForDialog(ui_.id());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(test::Text(box), c.caption);
    // The order of the child windows does not matter, but an extra or missing button fails.
    EXPECT_THAT(test::ButtonTexts(box), ::testing::UnorderedElementsAreArray(c.buttons));
    HICON shownIcon = nullptr;
    bool hasText = false;
    for (HWND child : test::Children(box)) {
      if (test::ClassName(child) != L"Static") continue;
      if ((GetWindowLongPtrW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
        // An icon control that is present but hidden counts as no icon, as the user sees it.
        if (IsWindowVisible(child)) shownIcon = reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0));
      } else {
        hasText = hasText || test::Text(child) == L"m";
      }
    }
    EXPECT_TRUE(hasText);
    if (c.icon == nullptr) {
      EXPECT_EQ(shownIcon, nullptr);
    } else {
      // The system's own icons are shared: loading one again gives the same handle, so comparing
      // handles is enough.
      EXPECT_EQ(shownIcon, LoadIconW(nullptr, c.icon));
    }
    // Centred on the screen.
    RECT work{}, frame{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    GetWindowRect(box, &frame);
    EXPECT_NEAR((frame.left + frame.right) / 2, (work.left + work.right) / 2, 2);
    ASSERT_TRUE(test::Press(test::Button(box, c.press)));
    // With a time limit, a box that does not close fails the test instead of hanging it.
    ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(answer, c.answer);
  }
}

TEST_F(DialogsTest, FileDialogsTitlesFiltersAndExtensions) {
  TempDir dir;
  WriteFile(dir / "a.vtl", Bytes(4));
  struct Case {
    const char* name;
    FileDialogSpec spec;
    bool save;
    std::wstring typed;
    std::filesystem::path want;
  };
  // The second case shows that the open dialog accepts a name without a file behind it and hands
  // it back. The third leaves the extension to the dialog.
  const Case cases[] = {
      {"open", kOpenDialog1, false, (dir / "a.vtl").wstring(), dir / "a.vtl"},
      {"open, a file that does not exist", kOpenDialog1, false, (dir / "new.vtl").wstring(), dir / "new.vtl"},
      {"save, no extension typed", kSaveDialog1, true, (dir / "out").wstring(), dir / "out.PCX"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::filesystem::path> chosen;
    auto done = ui_.Start(
        [&] { chosen = c.save ? dialogs_.SaveFile(c.spec, "cpit.pcx", dir.path()) : dialogs_.OpenFile(c.spec, {}); });
    test::Finishing finishing(ui_.id(), done);
    HWND dialog = test::WaitForDialog(ui_.id(), Wide(c.spec.title));
    ASSERT_NE(dialog, nullptr);
    // The filter's description is offered in the file-type box.
    bool filterShown = false;
    HWND name = nullptr;
    for (HWND child : test::Children(dialog)) {
      const std::wstring cls = test::ClassName(child);
      // The filter reads "description|pattern", and the type box lists the description, so the
      // text before the first bar is looked up. Starting at -1 searches the list from its
      // beginning.
      if (cls == L"ComboBox" &&
          SendMessageW(child, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                       reinterpret_cast<LPARAM>(
                           Wide(c.spec.filter).substr(0, Wide(c.spec.filter).find(L'|')).c_str())) != CB_ERR) {
        filterShown = true;
      }
      // The first visible edit box is taken as the one for the file name; for a save, the
      // suggested name found in it confirms the choice.
      if (cls == L"Edit" && name == nullptr && IsWindowVisible(child)) name = child;
    }
    EXPECT_TRUE(filterShown);
    ASSERT_NE(name, nullptr);
    if (c.save) {
      EXPECT_EQ(test::Text(name), L"cpit.pcx");
    }
    SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(c.typed.c_str()));
    ASSERT_TRUE(test::Press(GetDlgItem(dialog, IDOK)));
    ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
    ASSERT_TRUE(chosen.has_value());
    // Compares the folders as the file system sees them, so a short name or another spelling of
    // the same folder still matches. The parents are compared because the file itself need not
    // exist.
    EXPECT_TRUE(std::filesystem::equivalent(chosen->parent_path(), c.want.parent_path()));
    // The extension added may come in either case; file names ignore it.
    EXPECT_EQ(CompareStringOrdinal(chosen->filename().c_str(), -1, c.want.filename().c_str(), -1, TRUE), CSTR_EQUAL)
        << chosen->string();
  }
}

TEST_F(DialogsTest, FolderDialogFollowsTheRule) {
  TempDir dir;
  std::filesystem::create_directories(dir / "GP2");
  std::filesystem::create_directories(dir / "Other");
  WriteFile(dir / "GP2" / "GP2.EXE", Bytes(4));
  // The shell reads a folder made a moment ago only once it has looked at it.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) (void)entry;

  FolderDialogSettings settings;
  // Three hundred letters do not fit on the status line, so the dialog has to shorten the text and
  // end it with "...", which is checked below.
  settings.statusText = "Current : " + std::string(300, 'x');
  settings.selection = dir / "Other";
  std::optional<std::filesystem::path> chosen;
  auto done = ui_.Start([&] { chosen = dialogs_.BrowseFolder(settings, BrowseDirectoryDlg1SelChanged); });
  test::Finishing finishing(ui_.id(), done);
  HWND dialog = test::WaitForDialog(ui_.id(), L"Select GP2 Path");
  ASSERT_NE(dialog, nullptr);
  HWND ok = GetDlgItem(dialog, IDOK);
  std::vector<std::wstring> statics;
  for (HWND child : test::Children(dialog)) {
    if (test::ClassName(child) == L"Static" && IsWindowVisible(child)) statics.push_back(test::Text(child));
  }
  EXPECT_THAT(statics, ::testing::Contains(L"GP2 Path"));
  EXPECT_THAT(statics, ::testing::Contains(
                           ::testing::AllOf(::testing::StartsWith(L"Current : xxx"), ::testing::EndsWith(L"..."))));
  // Opened on a folder without GP2.EXE: OK stays off, also after the dialog's own handling.
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(IsWindowEnabled(ok));
  EXPECT_FALSE(test::Press(ok));

  const std::wstring gp2 = (dir / "GP2").wstring();
  // OK follows the selection both ways: on for the folder with GP2.EXE, off for the other one,
  // then on again so that it can be pressed.
  EXPECT_TRUE(test::SelectFolder(dialog, gp2, true));
  const std::wstring other = (dir / "Other").wstring();
  EXPECT_TRUE(test::SelectFolder(dialog, other, false));
  ASSERT_TRUE(test::SelectFolder(dialog, gp2, true));
  ASSERT_TRUE(test::Press(ok));
  ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, dir / "GP2");

  // Without a status text there is no status line; Cancel gives nothing.
  settings = {};
  // `chosen` still holds the folder from the first round, so finding it empty after Cancel shows
  // that the call stored its own result.
  done = ui_.Start([&] { chosen = dialogs_.BrowseFolder(settings, BrowseDirectoryDlg1SelChanged); });
  dialog = test::WaitForDialog(ui_.id(), L"Select GP2 Path");
  ASSERT_NE(dialog, nullptr);
  for (HWND child : test::Children(dialog)) {
    if (test::ClassName(child) == L"Static" && IsWindowVisible(child)) {
      EXPECT_EQ(test::Text(child).find(L"Current"), std::wstring::npos);
    }
  }
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDOK)));  // the drives themselves
  ASSERT_TRUE(test::Press(GetDlgItem(dialog, IDCANCEL)));
  ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(chosen.has_value());

  // A path typed or pasted into the edit box, environment variables expanded, is judged by the
  // rule like a selected folder, and OK takes it. The dialog can be resized.
  SetEnvironmentVariableW(L"VANTOREL_TEST_FOLDER", dir.path().wstring().c_str());
  // The variable was set in this process, where the dialog runs too, so the dialog can expand it.
  done = ui_.Start([&] { chosen = dialogs_.BrowseFolder(settings, BrowseDirectoryDlg1SelChanged); });
  dialog = test::WaitForDialog(ui_.id(), L"Select GP2 Path");
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(GetWindowLongW(dialog, GWL_STYLE) & WS_THICKFRAME);
  HWND edit = nullptr;
  for (HWND child : test::Children(dialog)) {
    if (test::ClassName(child) == L"Edit" && IsWindowVisible(child)) edit = child;
  }
  ASSERT_NE(edit, nullptr) << "no edit box for a typed path";
  ok = GetDlgItem(dialog, IDOK);
  // A folder must hold GP2.EXE, exist and be given in full; the blanks and the closing backslash
  // in the last entry are trimmed. That entry has to stay last and valid, because OK is pressed on
  // it after the loop and the result is compared with the plain path.
  const std::pair<std::wstring, bool> typed[] = {
      {(dir / "Other").wstring(), false},
      {L"%VANTOREL_TEST_FOLDER%\\GP2", true},
      {(dir / "Missing").wstring(), false},
      {L"relative\\GP2", false},
      {L"  " + (dir / "GP2").wstring() + L"\\ ", true},
  };
  for (const auto& [text, enabled] : typed) {
    SCOPED_TRACE(Narrow(text));
    SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    // The state of OK is waited for, because it may change only after the message that sets the
    // text has returned. The copy in the capture is needed since C++17 does not let a lambda
    // capture a structured binding by reference.
    EXPECT_TRUE(test::WaitUntil([&, enabled = enabled] { return (IsWindowEnabled(ok) != FALSE) == enabled; }));
  }
  ASSERT_TRUE(test::Press(ok));
  ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, dir / "GP2");
  SetEnvironmentVariableW(L"VANTOREL_TEST_FOLDER", nullptr);
}

// ---- the commands end to end, through the real dialogs

class CommandsTest : public WindowTest {
 protected:
  // Builds a small game folder: an executable of 1,300,000 bytes and a picture holding "old", so
  // that a replaced file and its backup can be told apart. The walk at the end makes the shell's
  // folder dialog see the new folders, as in the test above.
  CommandsTest() {
    std::filesystem::create_directories(gp2_ / "BITMAPS");
    WriteFile(gp2_ / "GP2.EXE", test::FakeGameExe(1300000, 0));
    WriteFile(gp2_ / "BITMAPS" / "CPITHI.PCX", std::string("old"));
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path())) (void)entry;
  }
  // Answers every message box the running command shows, Yes to every question, until it
  // ends; returns the boxes' captions and texts.
  std::vector<std::string> AnswerBoxes(std::future<void>& done) {
    std::vector<std::string> seen;
    // The command and this loop run on different threads. Each turn first asks whether the command
    // has ended, then looks briefly for a box, so a command that shows none ends the loop too.
    while (done.wait_for(50ms) != std::future_status::ready) {
      HWND box = test::WaitForDialog(ui_.id(), L"", 100ms);
      if (box == nullptr) continue;
      std::wstring text;
      for (HWND child : test::Children(box)) {
        // The icon is a Static as well but has no text, so skipping empty ones leaves the message.
        if (test::ClassName(child) == L"Static" && !test::Text(child).empty()) text = test::Text(child);
      }
      seen.push_back(Narrow(test::Text(box)) + ":" + Narrow(text));
      HWND yes = test::Button(box, L"&Yes");
      EXPECT_TRUE(test::Press(yes != nullptr ? yes : test::Button(box, L"OK")));
      // Waits until the box is gone; otherwise the next turn could find the same one and list it
      // twice.
      test::WaitUntil([&] { return !IsWindow(box) || !IsWindowVisible(box); });
    }
    return seen;
  }
  // Types a full path into a file dialog and presses its OK button.
  void Choose(const char* title, const std::filesystem::path& file) {
    // An ASSERT in this helper leaves only the helper. The caller goes on and notices through its
    // own wait for the command.
    HWND dialog = test::WaitForDialog(ui_.id(), Wide(title));
    ASSERT_NE(dialog, nullptr);
    for (HWND child : test::Children(dialog)) {
      if (test::ClassName(child) == L"Edit" && IsWindowVisible(child)) {
        // The samples' path may contain forward slashes from the build, and the file dialog
        // expects backslashes.
        const std::wstring name = std::filesystem::path(file).make_preferred().wstring();
        SendMessageW(child, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name.c_str()));
        break;
      }
    }
    ASSERT_TRUE(test::Press(GetDlgItem(dialog, IDOK)));
  }

  // The base class is complete before this initialiser runs, so dir_ can be used here, and the
  // constructor's body can already use gp2_.
  std::filesystem::path gp2_ = dir_ / "GP2";
};

TEST_F(CommandsTest, FirstRunAsksForTheFolderThenLoadsTheArgument) {
  Open(nullptr);
  const auto sample = kExamples / "svga-sample.vtl";
  // No settings file exists yet, so FormShow stops in the folder dialog. It is started without
  // waiting, so that the test can answer it; the file named as the argument is loaded after that.
  auto done = ui_.Start([&] { form_->FormShow(Narrow(sample.wstring())); });
  test::Finishing finishing(ui_.id(), done);
  HWND dialog = test::WaitForDialog(ui_.id(), L"Select GP2 Path");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(test::Text(form_->ECockitType), L"");  // nothing loaded before the folder is asked for
  const std::wstring folder = gp2_.wstring();
  ASSERT_TRUE(test::SelectFolder(dialog, folder, true));
  ASSERT_TRUE(test::Press(GetDlgItem(dialog, IDOK)));
  ASSERT_EQ(done.wait_for(20s), std::future_status::ready);
  EXPECT_TRUE(std::filesystem::equivalent(form_->state().gp2Folder, gp2_));
  // The setting is stored as UTF-8 and has to be converted back before it is compared as a path.
  const std::string stored = IniSettingsStore(dir_ / "vantorel.ini").ReadString(kSettingsSection, kGp2PathName, "");
  EXPECT_TRUE(std::filesystem::equivalent(PathFromUtf8(stored), gp2_)) << stored;
  EXPECT_EQ(test::Text(form_->ECockitType), L"SVGA");
  EXPECT_TRUE(form_->Marker(Element::gear).visible);
  EXPECT_TRUE(Enabled(CommandId(MenuCommand::kPatchGP21)));
}

TEST_F(CommandsTest, LoadPatchInstallAndSave) {
  // Written before the window opens, so that FormShow finds a valid folder.
  IniSettingsStore(dir_ / "vantorel.ini").WriteString(kSettingsSection, kGp2PathName, Narrow(gp2_.wstring()));
  Open(nullptr);
  auto shown = ui_.Start([&] { form_->FormShow(""); });
  test::Finishing finishingShow(ui_.id(), shown);
  ASSERT_EQ(shown.wait_for(10s), std::future_status::ready);  // the stored folder holds GP2.EXE: no dialog
  const auto sample = kExamples / "svga-sample.vtl";

  auto done = Click(CommandId(MenuCommand::kLoadVTLfile1));
  test::Finishing finishing(ui_.id(), done);
  Choose(kOpenDialog1.title, sample);
  ASSERT_EQ(done.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(test::Text(form_->ECockitType), L"SVGA");
  const auto picture = form_->state().tempPicture;
  ASSERT_TRUE(std::filesystem::exists(picture));
  // Read now, because the patch takes the temporary file away; these bytes are the reference for
  // the game's picture and for both saved files.
  const Bytes pcx = test::ReadFile(picture);

  done = Click(CommandId(MenuCommand::kPatchGP21));
  const auto boxes = AnswerBoxes(done);
  EXPECT_THAT(boxes, ::testing::ElementsAre("Vantorel:" + Narrow((gp2_ / "GP2.EXE").wstring()),
                                            std::string("Information:") + kPatchedText + "\n\n" + kOriginalsKeptText,
                                            std::string("Confirm:") + kUsePictureQuestion,
                                            std::string("Confirm:") + kBackupQuestion));
  const Bytes exe = test::ReadFile(gp2_ / "GP2.EXE");
  ASSERT_EQ(exe.size(), 1300000u);
  // Two bytes, low one first; the shift binds tighter than the bar. A coordinate of 301 would be
  // stored as 45 and 1, and 45 | 1 << 8 gives 301 again.
  EXPECT_EQ(exe[1285300] | exe[1285301] << 8, ReadElementCoordinate(sample, Element::gear, Axis::kX));
  EXPECT_EQ(test::ReadFile(gp2_ / "BITMAPS" / "CPITHI.PCX"), pcx);
  // AnswerBoxes said Yes to the backup question, so the old picture must survive under the new
  // name beside the replaced one.
  EXPECT_EQ(test::ReadFile(gp2_ / "BITMAPS" / "cpithi.bak"), (Bytes{'o', 'l', 'd'}));
  EXPECT_FALSE(std::filesystem::exists(picture));

  // Save PCX File after the patch took the temporary picture: the picture is taken again from the
  // cockpit file, byte for byte, and no box comes.
  done = Click(CommandId(MenuCommand::kSavePCXFile1));
  // The name has a blank and no extension: it must be kept whole, with .PCX added at the end.
  Choose(kSaveDialog1.title, dir_ / "after patch");
  ASSERT_EQ(done.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(test::ReadFile(dir_ / "after patch.PCX"), pcx);
  EXPECT_FALSE(std::filesystem::exists(picture));

  // Loaded again, the picture is saved under the name typed, with the extension added.
  done = Click(CommandId(MenuCommand::kLoadVTLfile1));
  Choose(kOpenDialog1.title, sample);
  ASSERT_EQ(done.wait_for(20s), std::future_status::ready);
  done = Click(CommandId(MenuCommand::kSavePCXFile1));
  Choose(kSaveDialog1.title, dir_ / "saved");
  ASSERT_EQ(done.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(test::ReadFile(dir_ / "saved.PCX"), pcx);
}

// The status bar says what the game holds: its own layout until the patch, then the cockpit
// loaded, another layout once a different cockpit is loaded, its own layout again after the
// restore.
TEST_F(CommandsTest, StatusLineFollowsLoadAndPatch) {
  IniSettingsStore(dir_ / "vantorel.ini").WriteString(kSettingsSection, kGp2PathName, Narrow(gp2_.wstring()));
  RecordingDialogs dialogs;
  Open(&dialogs);
  auto line = [&] {
    std::wstring text;
    ui_.Run([&] { text = StatusText(form_->StatusBar1); });
    return Narrow(text);
  };
  // Each command as its menu item runs it.
  auto run = [&](MenuCommand command) { Click(CommandId(command)).get(); };
  EXPECT_EQ(line(), "In GP2 now: no GP2 folder");  // before the first show reads the folder
  ui_.Run([&] { form_->FormShow(""); });
  EXPECT_EQ(line(), "In GP2 now: the game's own layout");
  dialogs.openAnswers.push_back(kExamples / "svga-sample.vtl");
  // run waits for the command through get(), which also passes on an exception. That works here
  // because the recording dialogs answer at once; a real dialog would block the test's own thread.
  run(MenuCommand::kLoadVTLfile1);
  EXPECT_EQ(line(), "In GP2 now: the game's own layout");
  // The answers are used in the order of the questions, which LoadPatchInstallAndSave pins down:
  // first the picture, then the backup.
  dialogs.confirmAnswers = {true, true};  // the picture, the backup
  run(MenuCommand::kPatchGP21);
  EXPECT_EQ(line(), "In GP2 now: this cockpit");
  dialogs.openAnswers.push_back(kExamples / "vga-sample.vtl");
  run(MenuCommand::kLoadVTLfile1);
  // Loading changes nothing in the game. It still holds the first cockpit, which no longer matches
  // the one now loaded.
  EXPECT_EQ(line(), "In GP2 now: another layout");
  EXPECT_EQ(Areas(*form_).aboveBar, 280);
  dialogs.confirmAnswers = {true};
  run(MenuCommand::kRestoreOriginalFiles1);
  EXPECT_EQ(line(), "In GP2 now: the game's own layout");
  EXPECT_THAT(dialogs.calls, ::testing::Not(::testing::Contains(::testing::HasSubstr("uncaught"))));
}

std::optional<std::wstring> UserClassesValue(const std::wstring& key) {
  wchar_t value[1024] = {};
  DWORD bytes = sizeof value;
  const std::wstring path = L"Software\\Classes\\" + key;
  // A null value name reads the key's default value, where file associations are kept. The size
  // goes in as bytes, not characters. The type flag accepts plain strings only, so a value of
  // another type, a missing key or a text too long for the buffer gives nullopt.
  if (RegGetValueW(HKEY_CURRENT_USER, path.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value, &bytes) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return std::wstring(value);
}

// The commands work on the registry of the account that runs the test, not on a private copy, so
// an association of .VTL that this user already has is replaced and then removed.
TEST_F(CommandsTest, AssociationIsTheUsersAndReadsBack) {
  Open(nullptr);
  auto done = Click(CommandId(MenuCommand::kAssociateVTLwithVantorel1));
  test::Finishing finishing(ui_.id(), done);
  EXPECT_THAT(AnswerBoxes(done), ::testing::ElementsAre(std::string("Information:") + kAssociatedMessage));
  const std::wstring exe = ProgramExecutable().wstring();
  EXPECT_EQ(UserClassesValue(L".VTL"), L"VTL File");
  EXPECT_EQ(UserClassesValue(L"VTL File"), L"GP2 Gaugewright File");
  EXPECT_EQ(UserClassesValue(L"VTL File\\DefaultIcon"), exe + L",0");
  // The quotes keep a path with blanks together as one argument; the shell puts the opened file in
  // place of %1. The 0 in the icon entry above picks the first icon of the program.
  EXPECT_EQ(UserClassesValue(L"VTL File\\Shell\\Open\\Command"), L"\"" + exe + L"\" \"%1\"");

  done = Click(CommandId(MenuCommand::kRemoveVTLassociation1));
  EXPECT_THAT(AnswerBoxes(done), ::testing::ElementsAre(std::string("Information:") + kUnassociatedMessage));
  EXPECT_EQ(UserClassesValue(L".VTL"), std::nullopt);
  EXPECT_EQ(UserClassesValue(L"VTL File"), std::nullopt);
}

TEST_F(CommandsTest, AboutAndExit) {
  Open(nullptr);
  auto done = Click(CommandId(MenuCommand::kAbout1));
  test::Finishing finishing(ui_.id(), done);
  const auto boxes = AnswerBoxes(done);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].rfind("Vantorel:Vantorel ", 0), 0u) << boxes[0];
  // The handle is copied first, so that the test can ask whether the window still exists after the
  // exit command, whatever has become of the form's own fields.
  HWND form = form_->FormZodezeDadad;
  done = Click(CommandId(MenuCommand::kExit1));
  ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
  // Waited for and not checked once, since the window may go only after the command has returned.
  EXPECT_TRUE(test::WaitUntil([&] { return !IsWindow(form); }));
  form_.reset();  // its window is gone already
}

}  // namespace
}  // namespace vantorel
