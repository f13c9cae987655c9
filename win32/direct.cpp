#include "win32/direct.h"

// After windows.h, whose definitions they use.
#include <commctrl.h>
#include <ole2.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "commands/GameStatus.h"
#include "commands/MainCommands.h"
#include "picture/PreviewPicture.h"
#include "platform/Utf8Path.h"
#include "platform/WideText.h"
#include "win32/Win32Dialogs.h"

namespace vantorel {

namespace {

constexpr const wchar_t* kFormClass = L"TFormZodezeDadad";
constexpr const wchar_t* kPanelClass = L"TPanel";

// Used both to create the window and to work out its outer size in LayOut, so the two must agree.
// There is no sizing border: the user cannot change the size that LayOut gives.
constexpr DWORD kFormStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
constexpr DWORD kFormExStyle = 0;
// Posted to the window when a drop has ended: the dropped cockpit file is loaded then, outside
// the drag's own loop.
constexpr UINT kLoadDropped = WM_APP + 1;

// The DPI calls of newer systems, looked up at run time so that the program still starts on
// systems without them (where it takes the screen's DPI once).
template <typename Function>
Function SystemCall(const char* name) {
  // Gives nullptr when user32 does not export the name, so callers test the result before they
  // call it. `Function` must match the real signature and calling convention, since the casts
  // check nothing.
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

// Asks the window first, then the screen, and ends at 96, so the result is never 0 and can be used
// for scaling.
UINT WindowDpi(HWND window) {
  static const auto getDpiForWindow = SystemCall<UINT(WINAPI*)(HWND)>("GetDpiForWindow");
  if (getDpiForWindow != nullptr) {
    if (const UINT dpi = getDpiForWindow(window); dpi != 0) return dpi;
  }
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

// The outer size of a window whose client area is `client`, at `dpi`.
RECT OuterRect(RECT client, DWORD style, DWORD exStyle, UINT dpi) {
  // The rectangle is a copy that grows outwards, so its left and top turn negative; callers use
  // only the differences of its sides. TRUE reserves room for a menu bar of a single line, and
  // LayOut makes up for further lines.
  static const auto adjustForDpi =
      SystemCall<BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT)>("AdjustWindowRectExForDpi");
  if (adjustForDpi == nullptr || !adjustForDpi(&client, style, TRUE, exStyle, dpi)) {
    AdjustWindowRectEx(&client, style, TRUE, exStyle);
  }
  return client;
}

// The first file of a drop, when the drop brings files.
std::optional<std::filesystem::path> FirstDroppedFile(HDROP drop) {
  // The index 0xFFFFFFFF asks for the number of files. The handle stays the caller's to free.
  if (DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0) == 0) return std::nullopt;
  const UINT length = DragQueryFileW(drop, 0, nullptr, 0);
  // The reported length leaves out the closing NUL, but the copy writes it. For C:\a.txt, 8
  // characters, the buffer holds 9 and is then cut back to the 8 copied.
  std::wstring name(static_cast<size_t>(length) + 1, L'\0');
  name.resize(DragQueryFileW(drop, 0, name.data(), length + 1));
  if (name.empty()) return std::nullopt;
  return std::filesystem::path(name);
}

// The first file a dragged object brings, when it brings files.
std::optional<std::filesystem::path> FirstDraggedFile(IDataObject* data) {
  if (data == nullptr) return std::nullopt;
  // Asks for the shell's file list in global memory. An object that cannot supply it, such as
  // dragged text, makes GetData fail and counts as bringing no file.
  FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  if (FAILED(data->GetData(&format, &medium))) return std::nullopt;
  std::optional<std::filesystem::path> file;
  if (auto* drop = static_cast<HDROP>(GlobalLock(medium.hGlobal))) {
    file = FirstDroppedFile(drop);
    GlobalUnlock(medium.hGlobal);
  }
  // The path has been copied out by now, so the medium can go, whether or not the lock succeeded.
  ReleaseStgMedium(&medium);
  return file;
}

// A shortcut as the menu table spells it ("Ctrl+O", "Alt+F4", "F1") as an accelerator for
// `command`; false for a spelling it does not know.
bool ShortcutAccelerator(const std::string& shortcut, WORD command, ACCEL& accelerator) {
  accelerator = {FVIRTKEY, 0, command};
  std::string key = shortcut;
  for (const auto& [prefix, flag] :
       {std::pair{"Ctrl+", FCONTROL}, std::pair{"Alt+", FALT}, std::pair{"Shift+", FSHIFT}}) {
    const std::string_view p(prefix);
    if (key.rfind(p, 0) == 0) {
      accelerator.fVirt = static_cast<BYTE>(accelerator.fVirt | flag);
      key.erase(0, p.size());
    }
  }
  if (key.size() == 1 && ((key[0] >= 'A' && key[0] <= 'Z') || (key[0] >= '0' && key[0] <= '9'))) {
    accelerator.key = static_cast<WORD>(key[0]);
    return true;
  }
  if (key.size() >= 2 && key[0] == 'F') {
    const int number = std::atoi(key.c_str() + 1);
    if (number >= 1 && number <= 24) {
      accelerator.key = static_cast<WORD>(VK_F1 + number - 1);
      return true;
    }
  }
  return false;
}

// A menu item's text: the caption, and in a sub-menu its shortcut after a tab, which the menu
// shows at the right (the menu bar has no room for it).
std::wstring MenuText(const MenuItem& item) {
  std::string text = item.caption;
  if (item.level > 0 && item.shortcut[0] != '\0') text += std::string("\t") + item.shortcut;
  return Wide(text);
}

// The separator above "Exit" that the recent files' items bring: an identifier of its own, so
// that it can be taken out again.
constexpr UINT kRecentFilesSeparatorId = 120;

void RegisterClasses() {
  // The initialiser of a function's static runs once, so further windows in the same process do
  // not register the classes again.
  static const bool registered = [] {
    // The tooltips come from the common controls.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW form{};
    form.cbSize = sizeof form;
    form.lpfnWndProc = DefWindowProcW;  // replaced per window once it exists
    form.hInstance = instance;
    form.hIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, 32, 32, 0));
    form.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, 16, 16, 0));
    form.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // A class background may be a system colour's index plus one in place of a real brush.
    form.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    form.lpszClassName = kFormClass;
    RegisterClassExW(&form);

    // This class has no background brush: PanelProc paints the whole panel itself.
    WNDCLASSEXW panel{};
    panel.cbSize = sizeof panel;
    panel.lpfnWndProc = DefWindowProcW;
    panel.hInstance = instance;
    panel.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    panel.lpszClassName = kPanelClass;
    RegisterClassExW(&panel);
    return true;
  }();
  (void)registered;
}

// Makes a visible child in the given font. Left, top, width and height are pixels as they stand,
// so scaling is up to the caller.
HWND Child(const wchar_t* className, const char* text, DWORD style, DWORD exStyle, HWND parent, int left, int top,
           int width, int height, HFONT font) {
  HWND child = CreateWindowExW(exStyle, className, Wide(text).c_str(), WS_CHILD | WS_VISIBLE | style, left, top, width,
                               height, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
  SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return child;
}

void Move(HWND window, int left, int top) {
  SetWindowPos(window, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Resize(HWND window, int width, int height) {
  SetWindowPos(window, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Read afresh for each composed panel, so a change of the system colours shows at the next paint.
Rgb SystemColour(int index) {
  const COLORREF c = GetSysColor(index);
  return {GetRValue(c), GetGValue(c), GetBValue(c)};
}

void FillRow(Picture24& p, int y, Rgb colour) {
  // PanelPicture passes Height() - 1, which is -1 for a panel without height; such rows are
  // skipped.
  if (y < 0 || y >= p.Height()) return;
  uint8_t* row = p.Row(y);
  for (int x = 0; x < p.Width(); ++x) {
    // Pixels are stored blue, green, red, the order that a 24-bit bitmap expects in PaintPanel.
    row[x * 3] = colour.blue;
    row[x * 3 + 1] = colour.green;
    row[x * 3 + 2] = colour.red;
  }
}

void FillColumn(Picture24& p, int x, Rgb colour) {
  if (x < 0 || x >= p.Width()) return;
  for (int y = 0; y < p.Height(); ++y) {
    // Three bytes a pixel: column 5 takes bytes 15 to 17 of each row.
    uint8_t* px = p.Row(y) + x * 3;
    px[0] = colour.blue;
    px[1] = colour.green;
    px[2] = colour.red;
  }
}

}  // namespace

// ---- drops

// Takes a drag over the window when it brings a cockpit file (the first of its files, as the
// command line takes the first argument) and refuses it otherwise, so that the pointer shows
// whether letting go would load anything.
class TFormZodezeDadad::DropTarget : public IDropTarget {
 public:
  explicit DropTarget(TFormZodezeDadad& form) : form_(form) {}
  virtual ~DropTarget() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDropTarget)) {
      *object = static_cast<IDropTarget*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    // The count was copied to `left` because no member may be read once the object has deleted
    // itself.
    if (left == 0) delete this;
    return left;
  }

  // The file is examined here once and remembered in cockpit_, since DragOver is called over and
  // over without the data object.
  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
    const auto file = FirstDraggedFile(data);
    cockpit_ = file && MainWindowController::DroppedCockpit(*file) ? *file : std::filesystem::path();
    return DragOver(0, {}, effect);
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override {
    // On entry *effect holds what the source allows, and the answer must stay within that. A
    // source offering copy and move (3) gets copy (1); one offering only move (2) gets 0, a
    // refusal.
    if (effect != nullptr) *effect = cockpit_.empty() ? DROPEFFECT_NONE : (*effect & DROPEFFECT_COPY);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragLeave() override {
    cockpit_.clear();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override {
    // The dropped object is examined again, which also sets the final effect, so the result rests
    // on the data delivered now.
    DragEnter(data, keys, point, effect);
    if (!cockpit_.empty()) {
      // The path has to be stored before the message is posted, as kLoadDropped takes it from
      // there. A second drop before that message is handled replaces the first.
      form_.dropped_ = cockpit_;
      PostMessageW(form_.FormZodezeDadad, kLoadDropped, 0, 0);
    }
    cockpit_.clear();
    return S_OK;
  }

 private:
  TFormZodezeDadad& form_;
  // Starts at 1 for the form, which gives up that reference in its destructor. OLE holds its own
  // from RegisterDragDrop until RevokeDragDrop.
  std::atomic<ULONG> references_{1};
  std::filesystem::path cockpit_;  // what the drag brings, when it is a cockpit file
};

// ---- the window

TFormZodezeDadad::TFormZodezeDadad(Dialogs* dialogs, FileOperation* files, std::optional<MainWindowState> state)
    : ownDialogs_(dialogs != nullptr ? nullptr : std::make_unique<Win32Dialogs>()),
      controller_(*this, dialogs != nullptr ? *dialogs : *ownDialogs_, files, std::move(state)) {
  RegisterClasses();
  FormZodezeDadad = CreateWindowExW(kFormExStyle, kFormClass, Wide(kApplicationTitle).c_str(), kFormStyle,
                                    CW_USEDEFAULT, CW_USEDEFAULT, kClientWidth, kStartGeometry.clientHeight, nullptr,
                                    nullptr, GetModuleHandleW(nullptr), nullptr);
  SetWindowLongPtrW(FormZodezeDadad, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrW(FormZodezeDadad, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&FormProc));
  if (ownDialogs_) ownDialogs_->SetOwner(FormZodezeDadad);
  dpi_ = WindowDpi(FormZodezeDadad);
  MakeFonts();

  CreateMenu();
  CreateControls();
  LayOut();

  // Cockpit files dropped from the shell: through OLE where this thread has it (the pointer
  // then shows whether a drop is taken), else as the shell's plain file drop.
  dropTarget_ = new DropTarget(*this);
  if (FAILED(RegisterDragDrop(FormZodezeDadad, dropTarget_))) DragAcceptFiles(FormZodezeDadad, TRUE);

  // The start state: no markers, no picture, the commands that wait for something off.
  for (GraphicControl& m : markers) m.visible = false;
  picture_ = Picture24();
  shown_ = Picture24();
  SetCommandsEnabled(false);
  for (const MenuItem& item : MainWindowController::Menu()) {
    if (item.enabledWhen == EnabledWhen::kOriginalsKept) SetMenuItemEnabled(item.command, false);
  }
}

TFormZodezeDadad::~TFormZodezeDadad() {
  if (FormZodezeDadad != nullptr && IsWindow(FormZodezeDadad)) DestroyWindow(FormZodezeDadad);
  controller_.Destroy();
  if (dropTarget_ != nullptr) dropTarget_->Release();
  if (shortcuts_ != nullptr) DestroyAcceleratorTable(shortcuts_);
  if (font_ != nullptr) DeleteObject(font_);
}

void TFormZodezeDadad::MakeFonts() {
  HFONT old = font_;
  font_ = CreateFontW(-Scaled(kWindowFontPixels), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                      OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS,
                      Wide(kWindowFontName).c_str());
  for (HWND control : {GroupBox1, Panel1, GBFileInfo, Label1, Label2, ECockitType, EVersion, PreviewHint, StatusBar1}) {
    if (control != nullptr) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
  }
  if (old != nullptr) DeleteObject(old);
}

void TFormZodezeDadad::CreateControls() {
  HWND form = FormZodezeDadad;
  // Each control is placed by LayOut.
  GroupBox1 = Child(L"Button", kGroupBox1Place.caption, BS_GROUPBOX | WS_CLIPSIBLINGS | WS_GROUP | WS_TABSTOP, 0, form,
                    0, 0, 0, 0, font_);
  Panel1 = Child(kPanelClass, "", WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, GroupBox1, 0, 0, 0, 0, font_);
  SetWindowLongPtrW(Panel1, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrW(Panel1, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&PanelProc));
  PreviewHint =
      Child(L"Static", kEmptyPreviewHint, SS_CENTER | SS_CENTERIMAGE | SS_NOPREFIX, 0, Panel1, 0, 0, 0, 0, font_);
  Image1 = {kImage1Place.left, kImage1Place.top, kImage1Place.width, kImage1Place.height, true};
  for (GraphicControl& m : markers) m = {0, 0, kStartMarkerWidth, kStartMarkerHeight, false};

  GBFileInfo = Child(L"Button", kGBFileInfoPlace.caption, BS_GROUPBOX | WS_CLIPSIBLINGS | WS_GROUP | WS_TABSTOP, 0,
                     form, 0, 0, 0, 0, font_);
  Label1 = Child(L"Static", kLabel1Place.caption, SS_LEFTNOWORDWRAP | SS_NOPREFIX, 0, GBFileInfo, 0, 0, 0, 0, font_);
  Label2 = Child(L"Static", kLabel2Place.caption, SS_LEFTNOWORDWRAP | SS_NOPREFIX, 0, GBFileInfo, 0, 0, 0, 0, font_);
  // Read-only edit boxes are drawn in the button face's colour.
  ECockitType =
      Child(L"Edit", "", ES_READONLY | ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE, GBFileInfo, 0, 0, 0, 0, font_);
  EVersion =
      Child(L"Edit", "", ES_READONLY | ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE, GBFileInfo, 0, 0, 0, 0, font_);
  // Nothing in the file information takes focus or input.
  EnableWindow(GBFileInfo, FALSE);

  // The status bar: one part across the window, no size grip (the window keeps its size). It
  // takes its height from its font; LayOut puts it below the groups.
  StatusBar1 =
      Child(STATUSCLASSNAMEW, StatusLine(GameHolds::kNoGp2Folder).c_str(), WS_CLIPSIBLINGS, 0, form, 0, 0, 0, 0, font_);

  // The markers' tooltips; a marker's tool covers its rectangle while it is visible.
  Tips =
      CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                      CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, form, nullptr, GetModuleHandleW(nullptr), nullptr);
  for (int e = 1; e <= kElementCount; ++e) {
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_SUBCLASS;
    tool.hwnd = Panel1;
    tool.uId = static_cast<UINT_PTR>(e);
    tool.lpszText = const_cast<wchar_t*>(L"");
    SendMessageW(Tips, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  }
}

void TFormZodezeDadad::CreateMenu() {
  MainMenu1 = ::CreateMenu();
  HMENU menu = nullptr;
  std::vector<ACCEL> accelerators;
  for (const MenuItem& item : MainWindowController::Menu()) {
    const std::wstring caption = MenuText(item);
    ACCEL accelerator{};
    if (item.shortcut[0] != '\0' &&
        ShortcutAccelerator(item.shortcut, static_cast<WORD>(CommandId(item.command)), accelerator)) {
      accelerators.push_back(accelerator);
    }
    // The recent files' items come with the files (ShowRecentFiles).
    if (item.enabledWhen == EnabledWhen::kRecentFiles) continue;
    if (item.level == 0 && item.command == MenuCommand::kNone) {
      menu = CreatePopupMenu();
      AppendMenuW(MainMenu1, MF_POPUP, reinterpret_cast<UINT_PTR>(menu), caption.c_str());
      if (std::string_view(item.name) == "File1") File1 = menu;
      if (std::string_view(item.name) == "GP21") GP21 = menu;
    } else if (item.level == 0) {
      // A menu-bar item without a sub-menu: it acts at once.
      AppendMenuW(MainMenu1, MF_STRING, CommandId(item.command), caption.c_str());
    } else if (item.IsSeparator()) {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    } else {
      AppendMenuW(menu, MF_STRING, CommandId(item.command), caption.c_str());
    }
  }
  SetMenu(FormZodezeDadad, MainMenu1);
  if (!accelerators.empty()) {
    shortcuts_ = CreateAcceleratorTableW(accelerators.data(), static_cast<int>(accelerators.size()));
  }
}

bool TFormZodezeDadad::TranslateShortcut(MSG& message) {
  if (shortcuts_ == nullptr || FormZodezeDadad == nullptr) return false;
  if (message.hwnd != FormZodezeDadad && !IsChild(FormZodezeDadad, message.hwnd)) return false;
  return TranslateAcceleratorW(FormZodezeDadad, shortcuts_, &message) != 0;
}

void TFormZodezeDadad::SetTitle(const std::string& title) { SetWindowTextW(FormZodezeDadad, Wide(title).c_str()); }

void TFormZodezeDadad::ShowRecentFiles(const std::vector<std::string>& captions) {
  if (File1 == nullptr) return;
  // Out with the items shown before, in with these, above "Exit" in the table's order.
  for (const MenuItem& item : MainWindowController::Menu()) {
    if (item.enabledWhen == EnabledWhen::kRecentFiles && !item.IsSeparator()) {
      DeleteMenu(File1, CommandId(item.command), MF_BYCOMMAND);
    }
  }
  DeleteMenu(File1, kRecentFilesSeparatorId, MF_BYCOMMAND);
  const UINT exitId = CommandId(MenuCommand::kExit1);
  size_t shown = 0;
  for (const MenuItem& item : MainWindowController::Menu()) {
    if (item.enabledWhen != EnabledWhen::kRecentFiles || item.IsSeparator() || shown >= captions.size()) continue;
    InsertMenuW(File1, exitId, MF_BYCOMMAND | MF_STRING, CommandId(item.command), Wide(captions[shown++]).c_str());
  }
  if (shown > 0) InsertMenuW(File1, exitId, MF_BYCOMMAND | MF_SEPARATOR, kRecentFilesSeparatorId, nullptr);
  DrawMenuBar(FormZodezeDadad);
}

void TFormZodezeDadad::LayOut() {
  auto place = [&](HWND control, int left, int top, int width, int height) {
    SetWindowPos(control, nullptr, Scaled(left), Scaled(top), Scaled(width), Scaled(height),
                 SWP_NOZORDER | SWP_NOACTIVATE);
  };
  const TypeGeometry& g = *geometry_;
  place(GroupBox1, kGroupBox1Place.left, kGroupBox1Place.top, kGroupBox1Place.width, g.groupBoxHeight);
  place(Panel1, kPanel1Place.left, kPanel1Place.top, kPanel1Place.width, g.panelHeight);
  // The hint inside the panel's bevel.
  SetWindowPos(PreviewHint, nullptr, 1, 1, Scaled(kPanel1Place.width) - 2, Scaled(g.panelHeight) - 2,
               SWP_NOZORDER | SWP_NOACTIVATE);
  place(GBFileInfo, kGBFileInfoPlace.left, g.fileInfoTop, kGBFileInfoPlace.width, kGBFileInfoPlace.height);
  place(ECockitType, kECockitTypePlace.left, kECockitTypePlace.top, kECockitTypePlace.width, kECockitTypePlace.height);
  place(EVersion, kEVersionPlace.left, kEVersionPlace.top, kEVersionPlace.width, kEVersionPlace.height);
  // A label is as large as its place, or as its text where the font in use needs more.
  HDC dc = GetDC(Label1);
  HGDIOBJ old = SelectObject(dc, font_);
  for (const auto& [label, where] : {std::pair{Label1, kLabel1Place}, std::pair{Label2, kLabel2Place}}) {
    const std::wstring text = Wide(where.caption);
    SIZE extent{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    SetWindowPos(label, nullptr, Scaled(where.left), Scaled(where.top), std::max<int>(Scaled(where.width), extent.cx),
                 std::max<int>(Scaled(where.height), extent.cy), SWP_NOZORDER | SWP_NOACTIVATE);
  }
  SelectObject(dc, old);
  ReleaseDC(Label1, dc);

  // The window: the client area below the menu bar is the type's, scaled, and the status bar's
  // height below that. The bar works its height out from its font when it is told of a size.
  SendMessageW(StatusBar1, WM_SIZE, 0, 0);
  RECT bar{};
  GetWindowRect(StatusBar1, &bar);
  const int clientWidth = Scaled(kClientWidth), clientHeight = Scaled(g.clientHeight) + (bar.bottom - bar.top);
  const RECT outer = OuterRect({0, 0, clientWidth, clientHeight}, kFormStyle, kFormExStyle, dpi_);
  Resize(FormZodezeDadad, outer.right - outer.left, outer.bottom - outer.top);
  // A menu bar that took more than one line: grow by what is still missing.
  RECT client{};
  GetClientRect(FormZodezeDadad, &client);
  if (client.bottom != clientHeight) {
    Resize(FormZodezeDadad, outer.right - outer.left, outer.bottom - outer.top + clientHeight - client.bottom);
  }
  // At the bottom of the client area as it now is.
  SendMessageW(StatusBar1, WM_SIZE, 0, 0);
  Stretch();
  for (int e = 1; e <= kElementCount; ++e) UpdateMarkerTip(static_cast<Element>(e));
  PreviewChanged();
}

void TFormZodezeDadad::PlaceOnScreen() {
  CentreOnScreen();
  const int number = controller_.WindowPlaceNumber();
  if (number == 0) return;
  static const auto metricsForDpi = SystemCall<int(WINAPI*)(int, UINT)>("GetSystemMetricsForDpi");
  const int step = metricsForDpi != nullptr ? metricsForDpi(SM_CYCAPTION, dpi_) + metricsForDpi(SM_CYFRAME, dpi_)
                                            : GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFRAME);
  RECT work{}, frame{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  GetWindowRect(FormZodezeDadad, &frame);
  // As many steps as fit below and right of the middle, then from the middle again.
  const int room = std::min(work.right - frame.right, work.bottom - frame.bottom);
  const int fit = step > 0 ? std::max(room / step, 0) + 1 : 1;
  const int steps = number % fit;
  Move(FormZodezeDadad, frame.left + steps * step, frame.top + steps * step);
}

// Uses the window's present size, so it belongs after the layout that sets it.
void TFormZodezeDadad::CentreOnScreen() {
  RECT work{}, frame{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  GetWindowRect(FormZodezeDadad, &frame);
  const int width = frame.right - frame.left, height = frame.bottom - frame.top;
  Move(FormZodezeDadad, work.left + (work.right - work.left - width) / 2,
       work.top + (work.bottom - work.top - height) / 2);
}

// Posted and not sent, so a command that closes the window can finish before the window is
// destroyed.
void TFormZodezeDadad::Close() { PostMessageW(FormZodezeDadad, WM_CLOSE, 0, 0); }

LRESULT CALLBACK TFormZodezeDadad::FormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* form = reinterpret_cast<TFormZodezeDadad*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // There is no object before the constructor has stored it, nor after WM_NCDESTROY has cleared
  // it; the default handling takes such messages.
  if (form == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  return form->HandleFormMessage(message, wParam, lParam);
}

LRESULT TFormZodezeDadad::HandleFormMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      if (lParam != 0) break;  // a control's notification
      // A shortcut of an item that is disabled does nothing.
      if (HIWORD(wParam) == 1 && (GetMenuState(MainMenu1, LOWORD(wParam), MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED))) {
        return 0;
      }
      if (controller_.Run(static_cast<MenuCommand>(LOWORD(wParam)))) return 0;
      break;
    case WM_DPICHANGED: {
      // Moved to a monitor of another DPI: the layout again at the new one, where the system
      // suggests.
      dpi_ = HIWORD(wParam);
      MakeFonts();
      LayOut();
      const auto* suggested = reinterpret_cast<const RECT*>(lParam);
      Move(FormZodezeDadad, suggested->left, suggested->top);
      return 0;
    }
    case WM_DROPFILES: {
      auto* drop = reinterpret_cast<HDROP>(wParam);
      const auto file = FirstDroppedFile(drop);
      DragFinish(drop);
      if (file) DropFile(*file);
      return 0;
    }
    case kLoadDropped: {
      const std::filesystem::path file = std::move(dropped_);
      dropped_.clear();
      if (!file.empty()) DropFile(file);
      return 0;
    }
    case WM_CLOSE: DestroyWindow(FormZodezeDadad); return 0;
    case WM_DESTROY:
      RevokeDragDrop(FormZodezeDadad);
      // The window's destruction ends the program's message loop.
      controller_.Destroy();
      PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY:
      SetWindowLongPtrW(FormZodezeDadad, GWLP_USERDATA, 0);
      FormZodezeDadad = nullptr;
      break;
    default: break;
  }
  return DefWindowProcW(FormZodezeDadad, message, wParam, lParam);
}

// ---- Panel1

LRESULT CALLBACK TFormZodezeDadad::PanelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* form = reinterpret_cast<TFormZodezeDadad*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (form != nullptr) {
    switch (message) {
      case WM_ERASEBKGND: return 1;  // the paint covers every pixel
      case WM_PAINT: form->PaintPanel(); return 0;
      case WM_CTLCOLORSTATIC: {  // the hint: grey text on the panel's face
        HDC dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
      }
      default: break;
    }
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// Composes the panel from back to front in memory: face colour, bevel, image, markers. Later steps
// draw over earlier ones, so their order decides what stays visible.
Picture24 TFormZodezeDadad::PanelPicture() const {
  RECT client{};
  GetClientRect(Panel1, &client);
  Picture24 out(client.right, client.bottom);
  const Rgb face = SystemColour(COLOR_BTNFACE);
  for (int y = 0; y < out.Height(); ++y) FillRow(out, y, face);
  // A lowered bevel one pixel wide: dark at the top and left, light at the bottom and right.
  FillRow(out, 0, SystemColour(COLOR_BTNSHADOW));
  FillColumn(out, 0, SystemColour(COLOR_BTNSHADOW));
  FillRow(out, out.Height() - 1, SystemColour(COLOR_BTNHIGHLIGHT));
  FillColumn(out, out.Width() - 1, SystemColour(COLOR_BTNHIGHLIGHT));
  // Image1, from its top left corner.
  const int imageLeft = Scaled(Image1.left), imageTop = Scaled(Image1.top);
  if (Image1.visible && !shown_.Empty()) {
    // The image is cut to what the panel can hold: 300 rows starting at row 4 of a panel 200 high
    // leave 196. A start beyond the edge gives a count below one, and nothing is copied.
    const int rows = std::min(shown_.Height(), out.Height() - imageTop);
    const int columns = std::min(shown_.Width(), out.Width() - imageLeft);
    for (int y = 0; y < rows; ++y) {
      if (imageTop + y < 0 || columns <= 0) continue;
      std::copy_n(shown_.Row(y), static_cast<size_t>(columns) * 3, out.Row(imageTop + y) + imageLeft * 3);
    }
  }
  // The markers above it, in their order; each side where its 96-DPI place falls at this DPI.
  for (const GraphicControl& m : markers) {
    if (!m.visible) continue;
    const int left = Scaled(m.left), top = Scaled(m.top);
    // Width and height are differences of scaled edges, not scaled themselves. Two markers that
    // touch at 96 DPI therefore still share an edge after rounding.
    DrawOutline(out, left, top, Scaled(m.left + m.width) - left, Scaled(m.top + m.height) - top, kMarkerColour);
  }
  return out;
}

void TFormZodezeDadad::PaintPanel() {
  PAINTSTRUCT ps;
  // BeginPaint and EndPaint must enclose the drawing even if nothing were drawn: they mark the
  // panel as painted, and without them WM_PAINT would keep coming back.
  HDC dc = BeginPaint(Panel1, &ps);
  const Picture24 picture = PanelPicture();
  // A top-down device-independent bitmap; rows padded to four bytes.
  const int stride = (picture.Width() * 3 + 3) & ~3;
  // A row 101 pixels wide has 303 bytes and takes 304 here; the extra byte stays zero.
  std::vector<uint8_t> bits(static_cast<size_t>(stride) * static_cast<size_t>(picture.Height()));
  for (int y = 0; y < picture.Height(); ++y) {
    std::copy_n(picture.Row(y), picture.Stride(), bits.data() + static_cast<size_t>(y) * stride);
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = picture.Width();
  // The minus sign declares the first row to be the top one; a positive height would show the
  // picture upside down.
  info.bmiHeader.biHeight = -picture.Height();
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(picture.Width()), static_cast<DWORD>(picture.Height()), 0, 0, 0,
                    static_cast<UINT>(picture.Height()), bits.data(), &info, DIB_RGB_COLORS);
  EndPaint(Panel1, &ps);
}

// Marks the whole panel for painting and returns at once, so several changes in a row usually end
// in one paint. FALSE leaves out the erasing, which the paint makes needless.
void TFormZodezeDadad::PreviewChanged() { InvalidateRect(Panel1, nullptr, FALSE); }

void TFormZodezeDadad::Stretch() {
  if (picture_.Empty()) {
    shown_ = Picture24();
    return;
  }
  const int width = Scaled(Image1.width), height = Scaled(Image1.height);
  // Above 96 DPI the picture is recomputed from the original at the size shown, rather than
  // stretched from the smaller preview.
  if (dpi_ != 96 && !original_.Empty() && original_.Make(width, height, shown_)) return;
  StretchPlain(picture_, width, height, shown_);
}

void TFormZodezeDadad::UpdateMarkerTip(Element marker) {
  const GraphicControl& m = Marker(marker);
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = Panel1;
  tool.uId = static_cast<UINT_PTR>(marker);
  if (m.visible) tool.rect = {Scaled(m.left), Scaled(m.top), Scaled(m.left + m.width), Scaled(m.top + m.height)};
  SendMessageW(Tips, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&tool));
}

// ---- CockpitWindow

void TFormZodezeDadad::SetCockpitTypeText(const std::string& text) { SetWindowTextW(ECockitType, Wide(text).c_str()); }

// Keeps the address of `g` and not a copy, so the geometry must outlive its use here; later
// layouts read it again.
void TFormZodezeDadad::SetTypeGeometry(const TypeGeometry& g) {
  Image1.height = g.imageHeight;
  Image1.width = g.imageWidth;
  geometry_ = &g;
  // Comes after the new image size and geometry are stored, because it stretches the picture to
  // the one and places the controls by the other.
  LayOut();
}

// The tip's text stays as it was, but its rectangle follows the new size.
void TFormZodezeDadad::SetMarkerSize(Element marker, int width, int height) {
  MarkerRef(marker).width = width;
  MarkerRef(marker).height = height;
  UpdateMarkerTip(marker);
  PreviewChanged();
}

// Moves both the outline and its tip, whose text quotes the position. `left` is in 96-DPI units
// from the panel's left edge.
void TFormZodezeDadad::SetMarkerLeft(Element marker, int left) {
  MarkerRef(marker).left = left;
  UpdateMarkerTip(marker);
  PreviewChanged();
}

void TFormZodezeDadad::SetMarkerTop(Element marker, int top) {
  MarkerRef(marker).top = top;
  UpdateMarkerTip(marker);
  PreviewChanged();
}

void TFormZodezeDadad::SetMarkerTip(Element marker, const std::string& tip) {
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = Panel1;
  tool.uId = static_cast<UINT_PTR>(marker);
  const std::wstring text = Wide(tip);
  tool.lpszText = const_cast<wchar_t*>(text.c_str());
  SendMessageW(Tips, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

// Until this call the markers may be placed and sized while staying unseen, as the constructor
// leaves them hidden.
void TFormZodezeDadad::ShowMarkers() {
  for (int e = 1; e <= kElementCount; ++e) {
    MarkerRef(static_cast<Element>(e)).visible = true;
    UpdateMarkerTip(static_cast<Element>(e));
  }
  PreviewChanged();
}

void TFormZodezeDadad::ShowPicture(Picture24 picture, const PreviewSource& original) {
  if (!picture.Empty()) ShowWindow(PreviewHint, SW_HIDE);
  picture_ = std::move(picture);
  original_ = original;
  Stretch();
  PreviewChanged();
}

void TFormZodezeDadad::SetVersionText(const std::string& text) { SetWindowTextW(EVersion, Wide(text).c_str()); }

void TFormZodezeDadad::SetStatusLine(const std::string& text) {
  SendMessageW(StatusBar1, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(Wide(text).c_str()));
}

void TFormZodezeDadad::SetCommandsEnabled(bool enabled) {
  const UINT state = MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED);
  for (const MenuItem& item : MainWindowController::Menu()) {
    if (item.enabledWhen == EnabledWhen::kCockpitLoaded) EnableMenuItem(MainMenu1, CommandId(item.command), state);
  }
}

void TFormZodezeDadad::SetMenuItemEnabled(MenuCommand command, bool enabled) {
  // Looking the item up by command also searches the sub-menus, so the menu bar's handle is
  // enough.
  EnableMenuItem(MainMenu1, CommandId(command), MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
}

}  // namespace vantorel
