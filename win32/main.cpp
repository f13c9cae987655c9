// Vantorel for Windows: puts a custom cockpit into GP2.
#include <windows.h>
// After windows.h, whose definitions they use.
#include <objbase.h>
#include <shellapi.h>

#include "platform/WideText.h"
#include "win32/direct.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int show) {
  // The folder dialog is a shell object: it needs COM on this thread.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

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
    form.CentreOnScreen();
    ShowWindow(form.FormZodezeDadad, show);
    UpdateWindow(form.FormZodezeDadad);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    status = static_cast<int>(message.wParam);
  }
  CoUninitialize();
  return status;
}
