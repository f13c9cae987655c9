// Vantorel for Windows: puts a custom cockpit into GP2.
#include <windows.h>
// After windows.h, whose definitions they use.
#include <ole2.h>
#include <shellapi.h>

#include "platform/WideText.h"
#include "win32/direct.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int show) {
  // The manifest makes the window aware of each monitor's DPI; where a system reads no such
  // manifest entry, it is asked for here (a system without the call keeps its own scaling).
  using SetAwareness = BOOL(WINAPI*)(HANDLE);
  if (auto set = reinterpret_cast<SetAwareness>(
          reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")))) {
    set(reinterpret_cast<HANDLE>(-4));  // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2
  }
  // The folder dialog is a shell object and drops come through OLE: both need OLE on this thread.
  OleInitialize(nullptr);

  // The first argument, split as the system splits a command line: at blanks, with double
  // quotes grouping words and removed.
  std::string firstArgument;
  int count = 0;
  if (wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count)) {
    if (count > 1) firstArgument = vantorel::Narrow(arguments[1]);
    LocalFree(arguments);
  }

  int status = 0;
  {
    vantorel::TFormZodezeDadad form;
    form.FormShow(firstArgument);
    form.PlaceOnScreen();
    ShowWindow(form.FormZodezeDadad, show);
    UpdateWindow(form.FormZodezeDadad);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      if (form.TranslateShortcut(message)) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    status = static_cast<int>(message.wParam);
  }
  OleUninitialize();
  return status;
}
