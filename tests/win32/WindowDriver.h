// Drives a Win32 window from the test thread: the window lives on a thread of its own that runs
// its message loop, modal dialogs included, and the test finds and works that thread's dialogs
// the way a user would.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vantorel::test {

using namespace std::chrono_literals;

// A thread with a message loop and a hidden window that runs functions on it.
class UiThread {
 public:
  UiThread();
  ~UiThread();
  UiThread(const UiThread&) = delete;
  UiThread& operator=(const UiThread&) = delete;

  // Runs `f` on the thread and waits for it. Also while a modal dialog runs there.
  void Run(const std::function<void()>& f);
  // Starts `f` on the thread and returns at once; the future is ready when `f` has returned.
  std::future<void> Start(std::function<void()> f);
  DWORD id() const { return id_; }

 private:
  std::thread thread_;
  DWORD id_ = 0;
  HWND runner_ = nullptr;
};

// A top-level window's text, class name, and its children (all levels) in creation order.
std::wstring Text(HWND window);
std::wstring ClassName(HWND window);
std::vector<HWND> Children(HWND window);

// The visible dialog (class "#32770") of a thread whose caption is `caption` (any when empty),
// waited for up to `timeout`; null when none came.
HWND WaitForDialog(DWORD thread, const std::wstring& caption = L"", std::chrono::milliseconds timeout = 15s);
// Waits until the thread has no visible dialog; false when one is still there after `timeout`.
bool WaitForNoDialog(DWORD thread, std::chrono::milliseconds timeout = 15s);
// The texts of a dialog's buttons, and the button with a given text (null when none).
std::vector<std::wstring> ButtonTexts(HWND dialog);
HWND Button(HWND dialog, const std::wstring& text);
// Presses a button, as a click does; false (and nothing pressed) when it is disabled.
bool Press(HWND button);
// Waits until `condition` holds, up to `timeout`.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s);

// Selects a folder in the folder dialog and waits until the dialog's OK button says so (enabled
// or not), asking again while it does not: the shell may not find a folder made a moment ago at
// the first try.
bool SelectFolder(HWND dialog, const std::wstring& folder, bool okEnabled);

// Declared after what a started function uses: at the end of the scope, also when an assertion
// left it early, cancels the thread's dialogs until the function has returned, so that it never
// runs on into what the scope has freed.
class Finishing {
 public:
  Finishing(DWORD thread, std::future<void>& done) : thread_(thread), done_(done) {}
  ~Finishing();
  Finishing(const Finishing&) = delete;
  Finishing& operator=(const Finishing&) = delete;

 private:
  DWORD thread_;
  std::future<void>& done_;
};

}  // namespace vantorel::test
