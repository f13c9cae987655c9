// vantorel-e2e-driver: works the installed Vantorel window from outside its process, the way a
// player does: it starts the program from its Start-menu shortcut or from the .VTL association's
// command, answers the folder dialog and the open dialog, runs menu commands and reads the boxes
// they show. Each run does one step and prints what it does; a step that meets anything else
// than what it expects fails (exit 1) with a description of every window on the screen.
//
// usage: vantorel-e2e-driver STEP [ARGUMENTS...]
//   start-shortcut LNK      opens the shortcut as the shell does and waits for the main window
//   open-command FILE       starts the command the .VTL association holds with FILE as %1
//   folder-dialog FOLDER    expects the folder dialog as the program's first dialog, selects
//                           FOLDER and presses OK
//   load FILE               File > Load VTL file, FILE typed into the open dialog, Open, and
//                           then as wait-loaded
//   wait-loaded             expects no dialog at all until the window shows a loaded cockpit
//   patch EXE               GP2 > Patch GP2 and the four boxes it shows, the first naming EXE
//   info                    prints the main window's client size, the preview panel's place
//                           and the status bar's height
//   status TEXT             expects the status bar to show TEXT within a few seconds
//   exit                    File > Exit; the program must end by itself with exit code 0
//
// The program is found by its main window's class; only one may run. Every wait has a timeout.
#include <windows.h>
// After windows.h, whose definitions they use.
#include <fcntl.h>
#include <io.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The main window's class and title, the dialogs' captions and the menu commands' identifiers
// (File: 101 Load VTL file, 103 Exit; GP2: 104 Patch GP2), as the player meets them.
constexpr const wchar_t* kMainClass = L"TFormZodezeDadad";
constexpr const wchar_t* kMainTitle = L"Vantorel";
constexpr const wchar_t* kDialogClass = L"#32770";
constexpr const wchar_t* kStatusBarClass = L"msctls_statusbar32";
constexpr const wchar_t* kFolderCaption = L"Select GP2 Path";
constexpr const wchar_t* kOpenCaption = L"Please select VTL file for Zodeze Dadad";
constexpr UINT kLoadCommand = 101;
constexpr UINT kExitCommand = 103;
constexpr UINT kPatchCommand = 104;
constexpr const wchar_t* kAssociationCommandKey = L"Software\\Classes\\VTL File\\Shell\\Open\\Command";
// The open dialog's file-name box.
constexpr int kFileNameEdit = 0x480;

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

void Say(const std::string& line) {
  std::fputs(("e2e-driver: " + line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  while (!condition()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// ---- reading windows of another process

std::wstring ClassName(HWND window) {
  wchar_t name[128] = {};
  GetClassNameW(window, name, 128);
  return name;
}

// A window's text, asked of the window itself (controls keep their own), never waiting on a
// program that has stopped answering.
std::wstring Text(HWND window) {
  std::vector<wchar_t> buffer(8192, L'\0');
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()), SMTO_ABORTIFHUNG,
                           3000, &copied)) {
    return L"<no answer>";
  }
  return std::wstring(buffer.data(), std::min<size_t>(copied, buffer.size() - 1));
}

std::vector<HWND> Children(HWND window) {
  std::vector<HWND> children;
  EnumChildWindows(
      window,
      [](HWND child, LPARAM data) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(data)->push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&children));
  return children;
}

std::vector<HWND> TopLevelWindows() {
  std::vector<HWND> windows;
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(data)->push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&windows));
  return windows;
}

DWORD ProcessOf(HWND window) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  return process;
}

bool IsPushButton(HWND child) {
  if (ClassName(child) != L"Button" || !IsWindowVisible(child)) return false;
  const LONG_PTR type = GetWindowLongPtrW(child, GWL_STYLE) & BS_TYPEMASK;
  return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON;
}

// A box's message: the text of its static control that has one (the icon's has none).
std::wstring BoxText(HWND box) {
  std::wstring text;
  for (HWND child : Children(box)) {
    if (ClassName(child) == L"Static" && IsWindowVisible(child)) {
      if (std::wstring t = Text(child); !t.empty()) text = t;
    }
  }
  return text;
}

std::string Describe(HWND window) {
  std::string out = "\"" + Utf8(Text(window)) + "\" (class " + Utf8(ClassName(window)) + ", process " +
                    std::to_string(ProcessOf(window)) + (IsWindowVisible(window) ? "" : ", hidden") + ")";
  if (ClassName(window) != kDialogClass) return out;
  std::string texts, buttons;
  for (HWND child : Children(window)) {
    if (!IsWindowVisible(child)) continue;
    const std::wstring cls = ClassName(child);
    if (cls == L"Static" || cls == L"Edit") {
      if (std::wstring t = Text(child); !t.empty()) texts += (texts.empty() ? "" : " | ") + Utf8(t);
    } else if (IsPushButton(child)) {
      buttons += (buttons.empty() ? "[" : " [") + Utf8(Text(child)) + (IsWindowEnabled(child) ? "]" : ", off]");
    }
  }
  return out + ", text: \"" + texts + "\", buttons: " + buttons;
}

// Everything visible on the screen, and the program's main window, for a failure's report.
void DescribeScreen() {
  Say("windows on the screen:");
  bool any = false;
  for (HWND window : TopLevelWindows()) {
    if (!IsWindowVisible(window) && ClassName(window) != kMainClass) continue;
    const std::wstring cls = ClassName(window);
    // The desktop's own windows and the tooltips' popups say nothing about the program.
    if (cls == L"tooltips_class32" || cls == L"#32769" || cls == L"Shell_TrayWnd") continue;
    Say("  " + Describe(window));
    any = true;
  }
  if (!any) Say("  none");
}

[[noreturn]] void Fail(const std::string& what) {
  Say("FAILED: " + what);
  if (FindWindowW(kMainClass, nullptr) == nullptr) Say("the program's main window is gone");
  DescribeScreen();
  std::exit(1);
}

// ---- the program

// The main window: its title is "Vantorel", or "NAME.VTL - Vantorel" with a cockpit loaded.
HWND MainWindow() {
  HWND main = FindWindowW(kMainClass, nullptr);
  if (main == nullptr) return nullptr;
  const std::wstring title = Text(main), tail = std::wstring(L" - ") + kMainTitle;
  const bool named = title == kMainTitle || (title.size() > tail.size() && title.ends_with(tail));
  return named ? main : nullptr;
}

HWND WaitForMainWindow(std::chrono::milliseconds timeout) {
  HWND main = nullptr;
  WaitUntil([&] { return (main = MainWindow()) != nullptr; }, timeout);
  return main;
}

HWND RequireMainWindow() {
  HWND main = WaitForMainWindow(5s);
  if (main == nullptr) Fail("no window of class " + Utf8(kMainClass) + " titled \"Vantorel\" (has the program ended?)");
  return main;
}

// The program's visible dialogs and boxes, any caption.
std::vector<HWND> Dialogs(DWORD process) {
  std::vector<HWND> dialogs;
  for (HWND window : TopLevelWindows()) {
    if (ProcessOf(window) == process && IsWindowVisible(window) && ClassName(window) == kDialogClass) {
      dialogs.push_back(window);
    }
  }
  return dialogs;
}

HWND WaitForDialog(DWORD process, std::chrono::milliseconds timeout, HWND other = nullptr) {
  HWND found = nullptr;
  WaitUntil(
      [&] {
        for (HWND dialog : Dialogs(process)) {
          if (dialog != other) found = dialog;
        }
        return found != nullptr;
      },
      timeout);
  return found;
}

// Presses a button as a click does: the dialog hears of it from the button.
void Press(HWND dialog, HWND button, const std::string& what) {
  if (button == nullptr) Fail("the dialog has no " + what + " button: " + Describe(dialog));
  if (!IsWindowEnabled(button)) Fail("the " + what + " button is off: " + Describe(dialog));
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

HWND ButtonByText(HWND dialog, const std::wstring& text) {
  for (HWND child : Children(dialog)) {
    if (IsPushButton(child) && Text(child) == text) return child;
  }
  return nullptr;
}

void WaitGone(HWND dialog, const std::string& what) {
  if (!WaitUntil([&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); }, 15s)) {
    Fail("the " + what + " did not close");
  }
}

// A menu command, as the menu sends it. The menu belongs to the program; where this system lets
// another process read it, the item must be enabled.
void RunMenuCommand(HWND main, UINT command, const std::string& name) {
  if (HMENU menu = GetMenu(main)) {
    const UINT state = GetMenuState(menu, command, MF_BYCOMMAND);
    if (state == static_cast<UINT>(-1)) {
      Say("  (this system does not let another process read the menu: the item's state is not checked)");
    } else if (state & (MF_GRAYED | MF_DISABLED)) {
      Fail("the menu item " + name + " is disabled");
    }
  }
  Say("menu " + name);
  PostMessageW(main, WM_COMMAND, MAKEWPARAM(command, 0), 0);
}

// A read-only box of the file information: 0 the cockpit type, 1 the version.
std::wstring FileInfo(HWND main, size_t index) {
  std::vector<HWND> edits;
  for (HWND child : Children(main)) {
    if (ClassName(child) == L"Edit") edits.push_back(child);
  }
  return index < edits.size() ? Text(edits[index]) : L"";
}

HANDLE OpenProgram(HWND main, DWORD access) {
  HANDLE process = OpenProcess(access, FALSE, ProcessOf(main));
  if (process == nullptr) Fail("cannot open the program's process: error " + std::to_string(GetLastError()));
  return process;
}

// The pointer to the screen's corner, away from where the window comes: a marker's tooltip
// would cover part of the preview.
void PointerAway() {
  SetCursorPos(0, 0);
  POINT at{};
  GetCursorPos(&at);
  if (at.x != 0 || at.y != 0)
    Say("  (the pointer stays at " + std::to_string(at.x) + ", " + std::to_string(at.y) + ")");
}

// ---- the steps

int WaitLoaded();

int StartShortcut(const std::wstring& link) {
  if (HWND running = MainWindow()) Fail("the program runs already: " + Describe(running));
  PointerAway();
  Say("opening the shortcut " + Utf8(link));
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  info.lpVerb = L"open";
  info.lpFile = link.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info)) Fail("the shell does not open the shortcut: error " + std::to_string(GetLastError()));
  if (info.hProcess != nullptr) CloseHandle(info.hProcess);
  HWND main = WaitForMainWindow(60s);
  if (main == nullptr) Fail("no main window 60 s after the shortcut was opened");
  Say("the program runs: process " + std::to_string(ProcessOf(main)));
  return 0;
}

int OpenCommand(const std::wstring& file) {
  if (HWND running = MainWindow()) Fail("the program runs already: " + Describe(running));
  wchar_t value[2048] = {};
  DWORD bytes = sizeof value;
  const LSTATUS status =
      RegGetValueW(HKEY_CURRENT_USER, kAssociationCommandKey, nullptr, RRF_RT_REG_SZ, nullptr, value, &bytes);
  if (status != ERROR_SUCCESS)
    Fail("no HKCU\\" + Utf8(kAssociationCommandKey) + " (error " + std::to_string(status) + ")");
  std::wstring command = value;
  const size_t place = command.find(L"%1");
  if (place == std::wstring::npos) Fail("the association's command has no %1: " + Utf8(command));
  command.replace(place, 2, file);
  PointerAway();
  Say("starting the association's command: " + Utf8(command));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started)) {
    Fail("the association's command does not start: error " + std::to_string(GetLastError()));
  }
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  HWND main = WaitForMainWindow(60s);
  if (main == nullptr) Fail("no main window 60 s after the association's command was started");
  Say("the program runs: process " + std::to_string(ProcessOf(main)));
  return 0;
}

// Selects a folder in the shell's folder dialog of another process: the path goes into that
// process's memory first. The shell may not find a folder made a moment ago at the first try:
// asked again until OK says the folder is taken.
bool SelectFolder(HANDLE process, HWND dialog, const std::wstring& folder) {
  const size_t bytes = (folder.size() + 1) * sizeof(wchar_t);
  void* remote = VirtualAllocEx(process, nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (remote == nullptr || !WriteProcessMemory(process, remote, folder.c_str(), bytes, nullptr)) {
    Fail("cannot write the folder's path into the program's memory: error " + std::to_string(GetLastError()));
  }
  HWND ok = GetDlgItem(dialog, IDOK);
  bool selected = false;
  for (int attempt = 0; attempt < 20 && !selected; ++attempt) {
    DWORD_PTR result = 0;
    SendMessageTimeoutW(dialog, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(remote), SMTO_ABORTIFHUNG, 5000,
                        &result);
    // The program's verdict is posted as well: it holds when it still holds a moment later.
    selected = WaitUntil([&] { return IsWindowEnabled(ok) != FALSE; }, 1s) &&
               (std::this_thread::sleep_for(200ms), IsWindowEnabled(ok) != FALSE);
  }
  VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  return selected;
}

int FolderDialog(const std::wstring& folder) {
  HWND main = RequireMainWindow();
  const DWORD process = ProcessOf(main);
  Say("waiting for the folder dialog \"" + Utf8(kFolderCaption) + "\"");
  HWND dialog = WaitForDialog(process, 30s);
  if (dialog == nullptr) Fail("no dialog came in 30 s; the folder dialog was expected first");
  if (Text(dialog) != kFolderCaption) Fail("the folder dialog was expected first, this came: " + Describe(dialog));
  Say(std::string("  the main window is ") + (IsWindowVisible(main) ? "shown" : "not shown yet") + ", cockpit type \"" +
      Utf8(FileInfo(main, 0)) + "\"");
  if (!FileInfo(main, 0).empty()) Fail("a cockpit was loaded before the GP2 folder was asked for");
  HWND ok = GetDlgItem(dialog, IDOK);
  if (ok == nullptr) Fail("the folder dialog has no OK button: " + Describe(dialog));
  if (IsWindowEnabled(ok)) Fail("OK is on before a folder holding GP2.EXE is selected: " + Describe(dialog));
  // The player types the path into the dialog's edit box, as a path pasted from elsewhere.
  HWND edit = nullptr;
  for (HWND child = FindWindowExW(dialog, nullptr, L"Edit", nullptr); child != nullptr;
       child = FindWindowExW(dialog, child, L"Edit", nullptr)) {
    if (IsWindowVisible(child)) edit = child;
  }
  if (edit == nullptr) Fail("the folder dialog has no edit box for a typed path: " + Describe(dialog));
  Say("typing " + Utf8(folder));
  DWORD_PTR result = 0;
  SendMessageTimeoutW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(folder.c_str()), SMTO_ABORTIFHUNG, 5000, &result);
  if (!WaitUntil([&] { return IsWindowEnabled(ok) != FALSE; }, 5s)) {
    // The shell may not know a folder made a moment ago: selected in the tree as well.
    Say("OK is still off; selecting " + Utf8(folder) + " in the tree");
    HANDLE handle = OpenProgram(main, PROCESS_VM_OPERATION | PROCESS_VM_WRITE | PROCESS_QUERY_INFORMATION);
    const bool selected = SelectFolder(handle, dialog, folder);
    CloseHandle(handle);
    if (!selected) Fail("OK stayed off after selecting " + Utf8(folder) + ": " + Describe(dialog));
  }
  Say("OK is on; pressing it");
  Press(dialog, ok, "OK");
  WaitGone(dialog, "folder dialog");
  return 0;
}

int Load(const std::wstring& file) {
  HWND main = RequireMainWindow();
  const DWORD process = ProcessOf(main);
  if (HWND box = WaitForDialog(process, 0ms)) Fail("a dialog is open before the load: " + Describe(box));
  RunMenuCommand(main, kLoadCommand, "File > Load VTL file");
  HWND dialog = WaitForDialog(process, 30s);
  if (dialog == nullptr) Fail("no open dialog came in 30 s");
  if (Text(dialog) != kOpenCaption) Fail("the open dialog was expected, this came: " + Describe(dialog));
  HWND name = GetDlgItem(dialog, kFileNameEdit);
  if (name == nullptr || ClassName(name) != L"Edit" || !IsWindowVisible(name)) {
    name = nullptr;
    for (HWND child : Children(dialog)) {
      if (ClassName(child) == L"Edit" && IsWindowVisible(child)) {
        name = child;
        break;
      }
    }
  }
  if (name == nullptr) Fail("the open dialog has no file name box: " + Describe(dialog));
  Say("typing " + Utf8(file) + " into the open dialog");
  DWORD_PTR result = 0;
  SendMessageTimeoutW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(file.c_str()), SMTO_ABORTIFHUNG, 5000, &result);
  if (Text(name) != file) Fail("the file name box holds \"" + Utf8(Text(name)) + "\"");
  Say("pressing Open");
  Press(dialog, GetDlgItem(dialog, IDOK), "Open");
  WaitGone(dialog, "open dialog");
  return WaitLoaded();
}

// Waits until the window shows a loaded cockpit (its version is shown last, when the picture is
// in place) and no dialog has come meanwhile.
int WaitLoaded() {
  HWND main = RequireMainWindow();
  const DWORD process = ProcessOf(main);
  Say("waiting for the cockpit to be shown");
  HWND box = nullptr;
  const bool loaded = WaitUntil(
      [&] {
        if ((box = WaitForDialog(process, 0ms)) != nullptr) return true;
        return IsWindowVisible(main) && !FileInfo(main, 1).empty();
      },
      30s);
  if (box != nullptr) Fail("a dialog came where the cockpit was expected: " + Describe(box));
  if (!loaded) Fail("no cockpit shown 30 s on");
  // A box that comes right after (an error after the picture, say) fails too.
  if ((box = WaitForDialog(process, 1s)) != nullptr) Fail("a dialog came after the load: " + Describe(box));
  Say("the window shows a cockpit: type \"" + Utf8(FileInfo(main, 0)) + "\", version \"" + Utf8(FileInfo(main, 1)) +
      "\"");
  return 0;
}

struct ExpectedBox {
  std::wstring caption;
  std::wstring text;
  std::wstring button;
};

int Patch(const std::wstring& exe) {
  HWND main = RequireMainWindow();
  const DWORD process = ProcessOf(main);
  if (HWND box = WaitForDialog(process, 0ms)) Fail("a dialog is open before the patch: " + Describe(box));
  const ExpectedBox boxes[] = {
      {L"Vantorel", exe, L"OK"},
      {L"Information",
       L"GP2 has successfully been patched with new cockpit layout\n\nThe game's files as they were before Vantorel "
       L"first changed them are kept beside them, with \".before-vantorel\" after their names. GP2 > \"Restore "
       L"Original Files\u2026\" puts them back.",
       L"OK"},
      {L"Confirm", L"Do you want to use the new Cockpit PCX file in GP2?", L"&Yes"},
      {L"Confirm", L"Make backup of old Cockpit PCX file?", L"&Yes"},
  };
  RunMenuCommand(main, kPatchCommand, "GP2 > Patch GP2");
  HWND last = nullptr;
  for (const ExpectedBox& expected : boxes) {
    HWND box = WaitForDialog(process, 30s, last);
    if (box == nullptr)
      Fail("no box came in 30 s; expected \"" + Utf8(expected.caption) + "\": " + Utf8(expected.text));
    const std::wstring caption = Text(box), text = BoxText(box);
    Say("box \"" + Utf8(caption) + "\": " + Utf8(text));
    if (caption != expected.caption || text != expected.text) {
      Fail("expected the box \"" + Utf8(expected.caption) + "\": " + Utf8(expected.text) + "; came " + Describe(box));
    }
    Say("  pressing " + Utf8(expected.button));
    Press(box, ButtonByText(box, expected.button), Utf8(expected.button));
    WaitGone(box, "box");
    last = box;
  }
  if (HWND box = WaitForDialog(process, 2s, last)) Fail("a box came after the patch's last question: " + Describe(box));
  Say("the patch asked nothing more");
  return 0;
}

// The main window's child of a class, or null.
HWND ChildOfClass(HWND main, const wchar_t* className) {
  for (HWND child : Children(main)) {
    if (ClassName(child) == className) return child;
  }
  return nullptr;
}

// The status bar, which must lie across the client area's whole width at its bottom.
HWND RequireStatusBar(HWND main) {
  HWND bar = ChildOfClass(main, kStatusBarClass);
  if (bar == nullptr || !IsWindowVisible(bar)) Fail("the main window has no visible status bar");
  RECT client{}, place{};
  GetClientRect(main, &client);
  GetWindowRect(bar, &place);
  MapWindowPoints(HWND_DESKTOP, main, reinterpret_cast<POINT*>(&place), 2);
  if (place.left != 0 || place.right != client.right || place.bottom != client.bottom) {
    Fail("the status bar is at " + std::to_string(place.left) + "," + std::to_string(place.top) + " to " +
         std::to_string(place.right) + "," + std::to_string(place.bottom) + ", not across the bottom of the " +
         std::to_string(client.right) + " x " + std::to_string(client.bottom) + " client area");
  }
  return bar;
}

int Info() {
  HWND main = RequireMainWindow();
  RECT client{};
  GetClientRect(main, &client);
  HWND panel = ChildOfClass(main, L"TPanel");
  if (panel == nullptr) Fail("the main window has no preview panel (class TPanel)");
  RECT place{}, bar{};
  GetWindowRect(panel, &place);
  GetWindowRect(RequireStatusBar(main), &bar);
  // One line the script reads: the client area's size, the panel's place on the screen, the
  // status bar's height.
  std::printf("client %ld %ld panel %ld %ld %ld %ld status %ld\n", client.right, client.bottom, place.left, place.top,
              place.right - place.left, place.bottom - place.top, bar.bottom - bar.top);
  std::fflush(stdout);
  return 0;
}

// The status bar's line, read as any other program reads a window's text.
int Status(const std::wstring& wanted) {
  HWND bar = RequireStatusBar(RequireMainWindow());
  if (!WaitUntil([&] { return Text(bar) == wanted; }, 5s)) {
    Fail("the status bar shows \"" + Utf8(Text(bar)) + "\", not \"" + Utf8(wanted) + "\"");
  }
  Say("the status bar shows \"" + Utf8(wanted) + "\"");
  return 0;
}

int Title(const std::wstring& wanted) {
  HWND main = RequireMainWindow();
  if (Text(main) != wanted)
    Fail("the main window is titled \"" + Utf8(Text(main)) + "\", not \"" + Utf8(wanted) + "\"");
  Say("the main window is titled \"" + Utf8(wanted) + "\"");
  return 0;
}

int Exit() {
  HWND main = RequireMainWindow();
  const DWORD id = ProcessOf(main);
  // Opened before it is asked to end: its exit code stays readable.
  HANDLE process = OpenProgram(main, SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION);
  RunMenuCommand(main, kExitCommand, "File > Exit");
  HWND box = nullptr;
  const bool ended = WaitUntil(
      [&] {
        if ((box = WaitForDialog(id, 0ms)) != nullptr) return true;
        return WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
      },
      20s);
  if (box != nullptr) Fail("a dialog came on Exit: " + Describe(box));
  if (!ended) Fail("the program still runs 20 s after File > Exit");
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  CloseHandle(process);
  if (code != 0) Fail("the program ended with exit code " + std::to_string(code));
  Say("the program ended with exit code 0");
  return 0;
}

int Usage() {
  std::fputs(
      "usage: vantorel-e2e-driver start-shortcut LNK | open-command FILE | folder-dialog FOLDER | load FILE |\n"
      "                           wait-loaded | patch EXE | info | status TEXT | title TEXT | exit\n",
      stderr);
  return 2;
}

// Window places and sizes in the screen's own pixels, whatever the display's DPI.
void BeDpiAware() {
  using SetContext = BOOL(WINAPI*)(HANDLE);
  auto set = reinterpret_cast<SetContext>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")));
  // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2
  if (set == nullptr || !set(reinterpret_cast<HANDLE>(static_cast<intptr_t>(-4)))) SetProcessDPIAware();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // Lines end in "\n" alone, as the script that reads them expects.
  _setmode(_fileno(stdout), _O_BINARY);
  BeDpiAware();
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (argc < 2) return Usage();
  const std::wstring step = argv[1];
  const std::wstring argument = argc > 2 ? argv[2] : L"";
  const bool oneArgument = argc == 3, none = argc == 2;
  if (step == L"start-shortcut" && oneArgument) return StartShortcut(argument);
  if (step == L"open-command" && oneArgument) return OpenCommand(argument);
  if (step == L"folder-dialog" && oneArgument) return FolderDialog(argument);
  if (step == L"load" && oneArgument) return Load(argument);
  if (step == L"wait-loaded" && none) return WaitLoaded();
  if (step == L"patch" && oneArgument) return Patch(argument);
  if (step == L"info" && none) return Info();
  if (step == L"title" && oneArgument) return Title(argument);
  if (step == L"status" && oneArgument) return Status(argument);
  if (step == L"exit" && none) return Exit();
  return Usage();
}
