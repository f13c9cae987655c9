// The console's output code page, changed for as long as the program runs and put back after.
// The code page belongs to the console window, not to the program: left changed, it stays so for
// every program run in that window after this one.
#pragma once

namespace vantorel::cli {

// How a code page is read and set: the console's output code page on Windows, or a test's own.
struct CodePageCalls {
  unsigned (*get)();      // 0: there is none to change (no console)
  bool (*set)(unsigned);  // false: it could not be changed
};

// Sets a code page for the guard's life and puts back the one before it when the guard goes,
// however the scope is left (a return, an exception).
class ScopedCodePage {
 public:
  ScopedCodePage(unsigned codePage, CodePageCalls calls);
  ~ScopedCodePage();
  ScopedCodePage(const ScopedCodePage&) = delete;
  ScopedCodePage& operator=(const ScopedCodePage&) = delete;

 private:
  CodePageCalls calls_;
  unsigned before_ = 0;  // 0: nothing to put back
};

#ifdef _WIN32
// The console's output code page (GetConsoleOutputCP, SetConsoleOutputCP). Without a console
// (a program started without one) there is none: output to a file or a pipe from a console
// window still has that window's.
CodePageCalls ConsoleOutputCodePage();
#endif

}  // namespace vantorel::cli
