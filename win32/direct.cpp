#include "win32/direct.h"

#include <commctrl.h>

#include <algorithm>

#include "commands/AssociationCommands.h"
#include "commands/LoadCommand.h"
#include "commands/MainCommands.h"
#include "commands/PreviewLayout.h"
#include "picture/PreviewPicture.h"
#include "platform/Utf8Path.h"
#include "platform/WideText.h"
#include "win32/Win32Dialogs.h"

namespace vantorel {

namespace {

constexpr const wchar_t* kFormClass = L"TFormZodezeDadad";
constexpr const wchar_t* kPanelClass = L"TPanel";

// Copies and deletes like the shell: a copy that fails says so in an error box of its own;
// a deletion that fails stays silent.
class ShellFileOperation : public FileOperation {
 public:
  explicit ShellFileOperation(Dialogs& dialogs) : dialogs_(dialogs) {}
  bool Copy(const std::filesystem::path& from, const std::filesystem::path& to) override {
    if (local_.Copy(from, to)) return true;
    std::error_code ec;
    const std::string why = std::filesystem::exists(from, ec) ? "" : " (it does not exist)";
    dialogs_.Error("Cannot copy " + PathToUtf8(from) + why + " to " + PathToUtf8(to) + ".");
    return false;
  }
  bool Delete(const std::filesystem::path& file) override { return local_.Delete(file); }

 private:
  Dialogs& dialogs_;
  LocalFileOperation local_;
};

constexpr DWORD kFormStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
constexpr DWORD kFormExStyle = 0;

void RegisterClasses() {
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
    form.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    form.lpszClassName = kFormClass;
    RegisterClassExW(&form);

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

// A window's place inside its parent's client area.
RECT PlaceInParent(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  MapWindowPoints(HWND_DESKTOP, GetParent(window), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

Rgb SystemColour(int index) {
  const COLORREF c = GetSysColor(index);
  return {GetRValue(c), GetGValue(c), GetBValue(c)};
}

void FillRow(Picture24& p, int y, Rgb colour) {
  if (y < 0 || y >= p.Height()) return;
  uint8_t* row = p.Row(y);
  for (int x = 0; x < p.Width(); ++x) {
    row[x * 3] = colour.blue;
    row[x * 3 + 1] = colour.green;
    row[x * 3 + 2] = colour.red;
  }
}

void FillColumn(Picture24& p, int x, Rgb colour) {
  if (x < 0 || x >= p.Width()) return;
  for (int y = 0; y < p.Height(); ++y) {
    uint8_t* px = p.Row(y) + x * 3;
    px[0] = colour.blue;
    px[1] = colour.green;
    px[2] = colour.red;
  }
}

}  // namespace

// ---- the window

TFormZodezeDadad::TFormZodezeDadad(Dialogs* dialogs, FileOperation* files) {
  Win32Dialogs* own = nullptr;
  if (dialogs == nullptr) {
    auto d = std::make_unique<Win32Dialogs>();
    own = d.get();
    ownDialogs_ = std::move(d);
    dialogs = ownDialogs_.get();
  }
  if (files == nullptr) {
    ownFiles_ = std::make_unique<ShellFileOperation>(*dialogs);
    files = ownFiles_.get();
  }
  dialogs_ = dialogs;
  files_ = files;

  RegisterClasses();
  // "MS Sans Serif", 8 points: 11 pixels at 96 dots per inch.
  font_ = CreateFontW(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                      CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, L"MS Sans Serif");
  FormZodezeDadad = CreateWindowExW(kFormExStyle, kFormClass, Wide(kApplicationTitle).c_str(), kFormStyle,
                                    CW_USEDEFAULT, CW_USEDEFAULT, kClientWidth, kStartGeometry.clientHeight, nullptr,
                                    nullptr, GetModuleHandleW(nullptr), nullptr);
  SetWindowLongPtrW(FormZodezeDadad, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrW(FormZodezeDadad, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&FormProc));
  if (own != nullptr) own->SetOwner(FormZodezeDadad);

  CreateMenu();
  CreateControls();
  FitToClient(kStartGeometry.clientHeight);

  // The start state: no markers, no picture, the two commands off.
  for (GraphicControl& m : markers) m.visible = false;
  picture_ = Picture24();
  shown_ = Picture24();
  SetCommandsEnabled(false);
}

TFormZodezeDadad::~TFormZodezeDadad() {
  if (FormZodezeDadad != nullptr && IsWindow(FormZodezeDadad)) DestroyWindow(FormZodezeDadad);
  if (!destroyed_) vantorel::FormDestroy(state_, *files_);
  if (font_ != nullptr) DeleteObject(font_);
}

void TFormZodezeDadad::CreateControls() {
  HWND form = FormZodezeDadad;
  GroupBox1 = Child(L"Button", " Cockpit ", BS_GROUPBOX | WS_CLIPSIBLINGS | WS_GROUP | WS_TABSTOP, 0, form, 4, 4, 337,
                    265, font_);

  Panel1 = Child(kPanelClass, "", WS_CLIPSIBLINGS, 0, GroupBox1, 8, 16, kPanelWidth, 241, font_);
  SetWindowLongPtrW(Panel1, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrW(Panel1, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&PanelProc));
  Image1 = {0, 0, 320, 240, true};
  for (GraphicControl& m : markers) m = {0, 0, kStartMarkerWidth, kStartMarkerHeight, false};

  GBFileInfo = Child(L"Button", " File Information ", BS_GROUPBOX | WS_CLIPSIBLINGS | WS_GROUP | WS_TABSTOP, 0, form, 4,
                     272, 337, 45, font_);
  Label1 = Child(L"Static", " Cockpit Type :", SS_LEFTNOWORDWRAP | SS_NOPREFIX, 0, GBFileInfo, 8, 20, 72, 13, font_);
  Label2 = Child(L"Static", "VTL Version : ", SS_LEFTNOWORDWRAP | SS_NOPREFIX, 0, GBFileInfo, 192, 20, 69, 13, font_);
  // Read-only edit boxes are drawn in the button face's colour.
  ECockitType = Child(L"Edit", "", ES_READONLY | ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE, GBFileInfo, 88, 16, 65,
                      21, font_);
  EVersion = Child(L"Edit", "", ES_READONLY | ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE, GBFileInfo, 264, 16, 65,
                   21, font_);
  // Nothing in the file information takes focus or input.
  EnableWindow(GBFileInfo, FALSE);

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
  File1 = CreatePopupMenu();
  AppendMenuW(File1, MF_STRING, kLoadVTLfile1, L"Load VTL file");
  AppendMenuW(File1, MF_SEPARATOR, 0, nullptr);  // N1
  AppendMenuW(File1, MF_STRING, kSavePCXFile1, L"Save PCX File");
  AppendMenuW(File1, MF_SEPARATOR, 0, nullptr);  // N3
  AppendMenuW(File1, MF_STRING, kExit1, L"Exit");
  GP21 = CreatePopupMenu();
  AppendMenuW(GP21, MF_STRING, kPatchGP21, L"Patch GP2");
  AppendMenuW(GP21, MF_SEPARATOR, 0, nullptr);  // N2
  AppendMenuW(GP21, MF_STRING, kSetGP2Path1, L"Set GP2 Path");
  AppendMenuW(GP21, MF_SEPARATOR, 0, nullptr);  // N4
  AppendMenuW(GP21, MF_STRING, kAssociateVTLwithVantorel1, L"Associate .VTL with Vantorel");
  AppendMenuW(GP21, MF_STRING, kRemoveVTLassociation1, L"Remove .VTL association");
  AppendMenuW(MainMenu1, MF_POPUP, reinterpret_cast<UINT_PTR>(File1), L"File");
  AppendMenuW(MainMenu1, MF_POPUP, reinterpret_cast<UINT_PTR>(GP21), L"GP2");
  // A menu-bar item without a sub-menu: it acts at once.
  AppendMenuW(MainMenu1, MF_STRING, kAbout1, L"About");
  SetMenu(FormZodezeDadad, MainMenu1);
}

// The window's size: the client area below the menu bar is 345 wide and `clientHeight` high.
void TFormZodezeDadad::FitToClient(int clientHeight) {
  RECT r{0, 0, kClientWidth, clientHeight};
  AdjustWindowRectEx(&r, kFormStyle, TRUE, kFormExStyle);
  Resize(FormZodezeDadad, r.right - r.left, r.bottom - r.top);
  // A menu bar that took more than one line: grow by what is still missing.
  RECT client{};
  GetClientRect(FormZodezeDadad, &client);
  if (client.bottom != clientHeight) {
    Resize(FormZodezeDadad, r.right - r.left, r.bottom - r.top + clientHeight - client.bottom);
  }
}

void TFormZodezeDadad::CentreOnScreen() {
  RECT work{}, frame{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  GetWindowRect(FormZodezeDadad, &frame);
  const int width = frame.right - frame.left, height = frame.bottom - frame.top;
  Move(FormZodezeDadad, work.left + (work.right - work.left - width) / 2,
       work.top + (work.bottom - work.top - height) / 2);
}

void TFormZodezeDadad::FormShow(const std::string& firstArgument) {
  RunHandler(*dialogs_, [&] { vantorel::FormShow(state_, *this, *dialogs_, firstArgument); });
}

LRESULT CALLBACK TFormZodezeDadad::FormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* form = reinterpret_cast<TFormZodezeDadad*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (form == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  return form->HandleFormMessage(message, wParam, lParam);
}

LRESULT TFormZodezeDadad::HandleFormMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      if (lParam != 0) break;  // a control's notification
      switch (LOWORD(wParam)) {
        case kLoadVTLfile1: BLoadCockpitClick(); return 0;
        case kSavePCXFile1: SavePCXFile1Click(); return 0;
        case kExit1: BCloseClick(); return 0;
        case kPatchGP21: BPatchGP2Click(); return 0;
        case kSetGP2Path1: SetGP2Path1Click(); return 0;
        case kAssociateVTLwithVantorel1: AssociateVTLwithVantorel1Click(); return 0;
        case kRemoveVTLassociation1: RemoveVTLassociation1Click(); return 0;
        case kAbout1: About1Click(); return 0;
        default: break;
      }
      break;
    case WM_CLOSE: DestroyWindow(FormZodezeDadad); return 0;
    case WM_DESTROY:
      // The window's destruction ends the program's message loop.
      if (!destroyed_) {
        destroyed_ = true;
        vantorel::FormDestroy(state_, *files_);
      }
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
      default: break;
    }
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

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
  if (Image1.visible && !shown_.Empty()) {
    const int rows = std::min(shown_.Height(), out.Height() - Image1.top);
    const int columns = std::min(shown_.Width(), out.Width() - Image1.left);
    for (int y = 0; y < rows; ++y) {
      if (Image1.top + y < 0 || columns <= 0) continue;
      std::copy_n(shown_.Row(y), static_cast<size_t>(columns) * 3, out.Row(Image1.top + y) + Image1.left * 3);
    }
  }
  // The markers above it, in their order.
  for (const GraphicControl& m : markers) {
    if (m.visible) DrawOutline(out, m.left, m.top, m.width, m.height, kMarkerColour);
  }
  return out;
}

void TFormZodezeDadad::PaintPanel() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(Panel1, &ps);
  const Picture24 picture = PanelPicture();
  // A top-down device-independent bitmap; rows padded to four bytes.
  const int stride = (picture.Width() * 3 + 3) & ~3;
  std::vector<uint8_t> bits(static_cast<size_t>(stride) * static_cast<size_t>(picture.Height()));
  for (int y = 0; y < picture.Height(); ++y) {
    std::copy_n(picture.Row(y), picture.Stride(), bits.data() + static_cast<size_t>(y) * stride);
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = picture.Width();
  info.bmiHeader.biHeight = -picture.Height();
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(picture.Width()), static_cast<DWORD>(picture.Height()), 0, 0, 0,
                    static_cast<UINT>(picture.Height()), bits.data(), &info, DIB_RGB_COLORS);
  EndPaint(Panel1, &ps);
}

void TFormZodezeDadad::PreviewChanged() { InvalidateRect(Panel1, nullptr, FALSE); }

void TFormZodezeDadad::UpdateMarkerTip(Element marker) {
  const GraphicControl& m = Marker(marker);
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = Panel1;
  tool.uId = static_cast<UINT_PTR>(marker);
  if (m.visible) tool.rect = {m.left, m.top, m.left + m.width, m.top + m.height};
  SendMessageW(Tips, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&tool));
  const std::wstring text =
      Wide(std::string(ElementName(marker)) + " at " + std::to_string(m.left) + ", " + std::to_string(m.top));
  tool.lpszText = const_cast<wchar_t*>(text.c_str());
  SendMessageW(Tips, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

// ---- CockpitWindow

void TFormZodezeDadad::SetCockpitTypeText(const std::string& text) { SetWindowTextW(ECockitType, Wide(text).c_str()); }

void TFormZodezeDadad::SetTypeGeometry(const TypeGeometry& g) {
  Image1.height = g.imageHeight;
  Image1.width = g.imageWidth;
  if (!picture_.Empty()) StretchPlain(picture_, Image1.width, Image1.height, shown_);
  Resize(Panel1, kPanelWidth, g.panelHeight);
  const RECT groupBox = PlaceInParent(GroupBox1);
  Resize(GroupBox1, groupBox.right - groupBox.left, g.groupBoxHeight);
  Move(GBFileInfo, PlaceInParent(GBFileInfo).left, g.fileInfoTop);
  FitToClient(g.clientHeight);
  PreviewChanged();
}

void TFormZodezeDadad::SetMarkerSize(Element marker, int width, int height) {
  MarkerRef(marker).width = width;
  MarkerRef(marker).height = height;
  UpdateMarkerTip(marker);
  PreviewChanged();
}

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

void TFormZodezeDadad::ShowMarkers() {
  for (int e = 1; e <= kElementCount; ++e) {
    MarkerRef(static_cast<Element>(e)).visible = true;
    UpdateMarkerTip(static_cast<Element>(e));
  }
  PreviewChanged();
}

void TFormZodezeDadad::ShowPicture(const Picture24& picture) {
  picture_ = picture;
  StretchPlain(picture_, Image1.width, Image1.height, shown_);
  PreviewChanged();
}

void TFormZodezeDadad::SetVersionText(const std::string& text) { SetWindowTextW(EVersion, Wide(text).c_str()); }

void TFormZodezeDadad::SetCommandsEnabled(bool enabled) {
  const UINT state = MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED);
  EnableMenuItem(MainMenu1, kPatchGP21, state);
  EnableMenuItem(MainMenu1, kSavePCXFile1, state);
}

// ---- menu handlers

void TFormZodezeDadad::BLoadCockpitClick() {
  RunHandler(*dialogs_, [&] { vantorel::BLoadCockpitClick(state_, *this, *dialogs_); });
}

void TFormZodezeDadad::SavePCXFile1Click() {
  RunHandler(*dialogs_, [&] { vantorel::SavePCXFile1Click(state_, *dialogs_, *files_); });
}

void TFormZodezeDadad::BCloseClick() { PostMessageW(FormZodezeDadad, WM_CLOSE, 0, 0); }

void TFormZodezeDadad::BPatchGP2Click() {
  RunHandler(*dialogs_, [&] { vantorel::BPatchGP2Click(state_, *dialogs_, *files_); });
}

void TFormZodezeDadad::SetGP2Path1Click() {
  RunHandler(*dialogs_, [&] { vantorel::SetGP2Path1Click(state_, *dialogs_); });
}

void TFormZodezeDadad::AssociateVTLwithVantorel1Click() {
  RunHandler(*dialogs_, [&] {
    TShellExt shellExt;
    ApplyMainWindowValues(shellExt);
    AssociateVtl(shellExt, *dialogs_);
  });
}

void TFormZodezeDadad::RemoveVTLassociation1Click() {
  RunHandler(*dialogs_, [&] {
    TShellExt shellExt;
    ApplyMainWindowValues(shellExt);
    RemoveVtlAssociation(shellExt, *dialogs_);
  });
}

void TFormZodezeDadad::About1Click() {
  RunHandler(*dialogs_, [&] { vantorel::About1Click(*dialogs_); });
}

}  // namespace vantorel
