#include "win32/Win32Dialogs.h"

#include <commdlg.h>
#include <shlobj.h>

#include <vector>

#include "commands/MainCommands.h"
#include "platform/WideText.h"

namespace vantorel {

namespace {

int Box(HWND owner, const std::string& text, const char* caption, UINT kind) {
  // Without an owner there is no window for MB_APPLMODAL to disable, so task modality blocks the
  // thread's top-level windows instead.
  const UINT modality = owner != nullptr ? MB_APPLMODAL : MB_TASKMODAL;
  return MessageBoxW(owner, Wide(text).c_str(), Wide(caption).c_str(), kind | modality);
}

// Moves a top-level window to the middle of the screen's work area.
void CentreOnScreen(HWND window) {
  RECT work{}, frame{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  GetWindowRect(window, &frame);
  const int width = frame.right - frame.left, height = frame.bottom - frame.top;
  // Half of the free space goes on each side: a 320 by 400 window in a work area of 1920 by 1040
  // lands at 800, 320. Adding work.left and work.top keeps it clear of a taskbar docked at the
  // left or top.
  SetWindowPos(window, nullptr, work.left + (work.right - work.left - width) / 2,
               work.top + (work.bottom - work.top - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// What the folder dialog's callback needs for one run.
struct BrowseRun {
  const FolderDialogSettings& settings;
  const std::function<bool(const std::filesystem::path&)>& okEnabled;
  std::wstring caption;
  std::wstring status;
  std::filesystem::path selected;  // the folder selected in the tree
  std::filesystem::path typed;     // a full path typed into the edit box; empty when none is
  HWND edit = nullptr;
  WNDPROC dialogProc = nullptr;
};

constexpr const wchar_t* kBrowseRunProperty = L"VantorelBrowseRun";

// The status line: the dialog's static control that shows the status text, cut with "..." when
// it is wider than the control.
void FitStatusLine(HWND dialog, const std::wstring& status) {
  struct Search {
    const std::wstring& text;
    HWND found = nullptr;
  } search{status};
  EnumChildWindows(
      dialog,
      [](HWND child, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        wchar_t className[16] = {};
        GetClassNameW(child, className, 16);
        if (lstrcmpiW(className, L"Static") != 0) return TRUE;
        const int length = GetWindowTextLengthW(child);
        std::wstring text(static_cast<size_t>(length) + 1, L'\0');
        text.resize(static_cast<size_t>(GetWindowTextW(child, text.data(), length + 1)));
        if (text != s->text) return TRUE;
        s->found = child;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  if (search.found == nullptr) return;
  // The resizable dialog keeps its status line hidden; it is shown here.
  ShowWindow(search.found, SW_SHOWNA);
  RECT client{};
  GetClientRect(search.found, &client);
  HDC dc = GetDC(search.found);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(search.found, WM_GETFONT, 0, 0)));
  const std::wstring shown = ElideWithDots(dc, status, client.right - client.left);
  SelectObject(dc, old);
  ReleaseDC(search.found, dc);
  if (shown != status) SetWindowTextW(search.found, shown.c_str());
}

// The rule's verdict for the selected folder, sent at once and posted as well: some shells
// enable OK again after the callback returns, and the posted message puts the rule back.
void ApplyRule(HWND dialog, const BrowseRun& run, const std::filesystem::path& selected) {
  const LPARAM enabled = run.okEnabled(selected) ? TRUE : FALSE;
  SendMessageW(dialog, BFFM_ENABLEOK, 0, enabled);
  PostMessageW(dialog, BFFM_ENABLEOK, 0, enabled);
}

// The edit box's text, with environment variables (%USERPROFILE%) expanded and the blanks around
// it dropped, as a full path without a trailing separator (except for a root); empty when the
// text is not a full path. The rule then judges the typed folder in place of the selected one.
std::filesystem::path TypedFolder(HWND edit) {
  const int length = GetWindowTextLengthW(edit);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(edit, text.data(), length + 1)));
  const DWORD needed = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
  if (needed > 0) {
    std::wstring expanded(needed, L'\0');
    if (ExpandEnvironmentStringsW(text.c_str(), expanded.data(), needed) == needed) text = expanded.c_str();
  }
  const size_t first = text.find_first_not_of(L" \t"), last = text.find_last_not_of(L" \t");
  text = first == std::wstring::npos ? std::wstring() : text.substr(first, last - first + 1);
  std::filesystem::path folder(text);
  if (text.empty() || !folder.is_absolute()) return {};
  folder = folder.lexically_normal();
  if (folder.has_relative_path() && !folder.has_filename()) folder = folder.parent_path();
  return folder;
}

// The dialog's own procedure, wrapped: a path typed into the edit box is judged by the rule as
// it changes, and OK is refused for a typed folder the rule does not allow.
LRESULT CALLBACK BrowseDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* run = static_cast<BrowseRun*>(GetPropW(dialog, kBrowseRunProperty));
  if (run == nullptr) return DefWindowProcW(dialog, message, wParam, lParam);
  const WNDPROC original = run->dialogProc;
  if (message == WM_COMMAND && run->edit != nullptr && reinterpret_cast<HWND>(lParam) == run->edit &&
      HIWORD(wParam) == EN_CHANGE) {
    run->typed = TypedFolder(run->edit);
    ApplyRule(dialog, *run, run->typed.empty() ? run->selected : run->typed);
  }
  if (message == WM_COMMAND && LOWORD(wParam) == IDOK && !run->typed.empty() && !run->okEnabled(run->typed)) {
    return 0;
  }
  if (message == WM_NCDESTROY) {
    RemovePropW(dialog, kBrowseRunProperty);
    SetWindowLongPtrW(dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
  }
  return CallWindowProcW(original, dialog, message, wParam, lParam);
}

int CALLBACK BrowseCallback(HWND dialog, UINT message, LPARAM lParam, LPARAM data) {
  auto& run = *reinterpret_cast<BrowseRun*>(data);
  switch (message) {
    case BFFM_INITIALIZED:
      run.edit = FindWindowExW(dialog, nullptr, L"Edit", nullptr);
      SetPropW(dialog, kBrowseRunProperty, &run);
      run.dialogProc = reinterpret_cast<WNDPROC>(
          SetWindowLongPtrW(dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(BrowseDialogProc)));
      SetWindowTextW(dialog, run.caption.c_str());
      if (!run.status.empty()) {
        SendMessageW(dialog, BFFM_SETSTATUSTEXTW, 0, reinterpret_cast<LPARAM>(run.status.c_str()));
        FitStatusLine(dialog, run.status);
      }
      CentreOnScreen(dialog);
      if (!run.settings.selection.empty()) {
        SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(run.settings.selection.c_str()));
      }
      ApplyRule(dialog, run, run.settings.selection);
      break;
    case BFFM_SELCHANGED: {
      wchar_t buffer[MAX_PATH] = {};
      std::filesystem::path selected;
      if (lParam != 0 && SHGetPathFromIDListW(reinterpret_cast<PCIDLIST_ABSOLUTE>(lParam), buffer)) selected = buffer;
      run.selected = selected;
      ApplyRule(dialog, run, selected);
      break;
    }
    default: break;
  }
  return 0;
}

// Returns no value both when the user cancels and when the dialog fails. The OPENFILENAMEW only
// points at the local strings, so they have to live until the dialog call returns.
std::optional<std::filesystem::path> FileDialog(HWND owner, const FileDialogSpec& spec, bool save,
                                                const std::filesystem::path& fileName,
                                                const std::filesystem::path& initialFolder) {
  const std::wstring filter = CommonDialogFilter(spec.filter);
  const std::wstring title = Wide(spec.title), extension = Wide(spec.defaultExtension);
  const std::wstring folder = initialFolder.wstring();
  std::vector<wchar_t> file(32768, L'\0');
  const std::wstring preset = fileName.wstring();
  // A preset that would leave no room for its closing NUL is dropped, and the name field then
  // starts empty.
  if (preset.size() < file.size()) std::copy(preset.begin(), preset.end(), file.begin());

  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = filter.c_str();
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = static_cast<DWORD>(file.size());
  ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  ofn.lpstrTitle = title.c_str();
  ofn.lpstrDefExt = extension.c_str();
  // No read-only box, resizable, the working folder left alone; a chosen file need not exist,
  // and an existing one is taken without a question.
  ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_NOCHANGEDIR;
  const BOOL chosen = save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn);
  if (!chosen) return std::nullopt;
  return std::filesystem::path(std::wstring(file.data()));
}

}  // namespace

std::wstring CommonDialogFilter(const char* filter) {
  std::wstring text = Wide(filter);
  for (wchar_t& c : text) {
    // The string keeps its length, so the NULs inside it do not cut it short. "Text|*.TXT" becomes
    // Text, NUL, *.TXT, and then the two NULs added below.
    if (c == L'|') c = L'\0';
  }
  text.push_back(L'\0');
  text.push_back(L'\0');
  return text;
}

std::wstring ElideWithDots(HDC dc, const std::wstring& text, int width) {
  auto fits = [&](const std::wstring& s) {
    SIZE size{};
    GetTextExtentPoint32W(dc, s.c_str(), static_cast<int>(s.size()), &size);
    return size.cx <= width;
  };
  if (fits(text)) return text;
  // The longest start of the text that fits with the dots.
  size_t low = 0, high = text.size();
  while (low < high) {
    // Rounding up makes the search end: with low 6 and high 7, rounding down would try 6 for ever.
    // For ten characters of which six fit, the tries are 5, 8, 6 and 7, leaving low at 6.
    const size_t mid = (low + high + 1) / 2;
    if (fits(text.substr(0, mid) + L"...")) {
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  // When not even one character fits beside the dots, low is 0 and the dots stand alone, even if
  // they are wider than `width`.
  return text.substr(0, low) + L"...";
}

void Win32Dialogs::Message(const std::string& text) { Box(owner_, text, kApplicationTitle, MB_OK); }

void Win32Dialogs::Information(const std::string& text) {
  Box(owner_, text, "Information", MB_OK | MB_ICONINFORMATION);
}

void Win32Dialogs::Error(const std::string& text) { Box(owner_, text, "Error", MB_OK | MB_ICONERROR); }

void Win32Dialogs::UncaughtError(const std::string& text) {
  Box(owner_, text, kApplicationTitle, MB_OK | MB_ICONERROR);
}

bool Win32Dialogs::Confirm(Question, const std::string& text) {
  return Box(owner_, text, "Confirm", MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void Win32Dialogs::About(const std::string& text, const std::string& homepage) {
  (void)homepage;  // a message box shows no links: the text names the homepage
  const std::wstring body = Wide(text), caption = Wide(kApplicationTitle);
  MSGBOXPARAMSW box{};
  box.cbSize = sizeof box;
  box.hwndOwner = owner_;
  box.hInstance = GetModuleHandleW(nullptr);
  box.lpszText = body.c_str();
  box.lpszCaption = caption.c_str();
  box.dwStyle = MB_OK | MB_USERICON | (owner_ != nullptr ? MB_APPLMODAL : MB_TASKMODAL);
  box.lpszIcon = MAKEINTRESOURCEW(1);  // the program's icon
  MessageBoxIndirectW(&box);
}

std::optional<std::filesystem::path> Win32Dialogs::OpenFile(const FileDialogSpec& spec,
                                                            const std::filesystem::path& initialFolder) {
  return FileDialog(owner_, spec, false, {}, initialFolder);
}

std::optional<std::filesystem::path> Win32Dialogs::SaveFile(const FileDialogSpec& spec,
                                                            const std::filesystem::path& fileName,
                                                            const std::filesystem::path& initialFolder) {
  return FileDialog(owner_, spec, true, fileName, initialFolder);
}

std::optional<std::filesystem::path> Win32Dialogs::BrowseFolder(
    const FolderDialogSettings& settings, const std::function<bool(const std::filesystem::path&)>& okEnabled) {
  BrowseRun run{settings, okEnabled, Wide(kFolderDialogCaption), Wide(settings.statusText)};
  const std::wstring instruction = Wide(kFolderDialogInstruction);

  PIDLIST_ABSOLUTE drives = nullptr;
  SHGetSpecialFolderLocation(owner_, CSIDL_DRIVES, &drives);
  std::vector<wchar_t> displayName(MAX_PATH, L'\0');
  BROWSEINFOW info{};
  info.hwndOwner = owner_;
  info.pidlRoot = drives;
  info.pszDisplayName = displayName.data();
  info.lpszTitle = instruction.c_str();
  // The resizable dialog with an edit box for a typed or pasted path.
  info.ulFlags = BIF_EDITBOX | BIF_NEWDIALOGSTYLE | (run.status.empty() ? 0 : BIF_STATUSTEXT);
  info.lpfn = BrowseCallback;
  info.lParam = reinterpret_cast<LPARAM>(&run);
  PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
  if (drives != nullptr) CoTaskMemFree(drives);
  if (chosen == nullptr) return std::nullopt;

  wchar_t buffer[MAX_PATH] = {};
  const bool hasPath = SHGetPathFromIDListW(chosen, buffer) != FALSE;
  CoTaskMemFree(chosen);
  if (!run.typed.empty()) return run.typed;  // OK was taken for the typed folder
  return hasPath ? std::filesystem::path(buffer) : std::filesystem::path();
}

}  // namespace vantorel
