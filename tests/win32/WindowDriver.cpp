/*
 * Runs functions on a separate thread that owns the windows under test, while the calling thread
 * finds and works the dialogs those functions open. Work arrives as messages to a message-only
 * window, so a modal dialog's own loop dispatches it too. A function that blocks in a dialog is
 * started without waiting; the caller then polls for the dialog by thread id, presses its buttons
 * and waits on the future.
 */
#include "WindowDriver.h"

#include <objbase.h>
#include <shlobj.h>

namespace vantorel::test {

namespace {

constexpr UINT kRunMessage = WM_APP + 1;    // sent: lParam is a function the sender keeps
constexpr UINT kStartMessage = WM_APP + 2;  // posted: lParam is a function the runner frees
constexpr const wchar_t* kRunnerClass = L"VantorelTestRunner";

LRESULT CALLBACK RunnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kRunMessage) {
    (*reinterpret_cast<std::function<void()>*>(lParam))();
    return 0;
  }
  if (message == kStartMessage) {
    // Owned before the call, so the function is freed even when it throws.
    std::unique_ptr<std::function<void()>> f(reinterpret_cast<std::function<void()>*>(lParam));
    (*f)();
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

bool IsVisibleDialog(HWND window, const std::wstring& caption) {
  return IsWindowVisible(window) && ClassName(window) == L"#32770" && (caption.empty() || Text(window) == caption);
}

HWND FindDialog(DWORD thread, const std::wstring& caption) {
  struct Search {
    const std::wstring& caption;
    HWND found = nullptr;
  } search{caption};
  EnumThreadWindows(
      thread,
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        // TRUE goes on to the next window; the FALSE below stops the enumeration at the first
        // match.
        if (!IsVisibleDialog(window, s->caption)) return TRUE;
        s->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

}  // namespace

UiThread::UiThread() {
  std::promise<void> ready;
  thread_ = std::thread([this, &ready] {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    WNDCLASSEXW runnerClass{};
    runnerClass.cbSize = sizeof runnerClass;
    runnerClass.lpfnWndProc = RunnerProc;
    runnerClass.hInstance = GetModuleHandleW(nullptr);
    runnerClass.lpszClassName = kRunnerClass;
    // For a second UiThread in the process this fails because the class exists already, which does
    // no harm: creating the window needs only the name.
    RegisterClassExW(&runnerClass);
    runner_ =
        CreateWindowExW(0, kRunnerClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
    id_ = GetCurrentThreadId();
    ready.set_value();
    MSG message;
    // WM_QUIT gives 0 and an error gives -1; both end the loop.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    // Only the thread that created a window can destroy it, so this happens here and not in the
    // destructor.
    DestroyWindow(runner_);
    CoUninitialize();
  });
  // Holds the constructor until runner_ and id_ are set, since other threads read both without a
  // lock.
  ready.get_future().wait();
}

UiThread::~UiThread() {
  PostThreadMessageW(id_, WM_QUIT, 0, 0);
  thread_.join();
}

void UiThread::Run(const std::function<void()>& f) {
  std::function<void()> call = f;
  // SendMessageW returns only after RunnerProc has, so the local copy outlives its use.
  SendMessageW(runner_, kRunMessage, 0, reinterpret_cast<LPARAM>(&call));
}

std::future<void> UiThread::Start(std::function<void()> f) {
  // std::function must be copyable and packaged_task is not, hence the shared pointer. The task
  // also carries an exception from f into the future.
  auto task = std::make_shared<std::packaged_task<void()>>(std::move(f));
  std::future<void> done = task->get_future();
  // Posted: the function runs from the thread's loop, and may itself run a modal loop.
  auto* call = new std::function<void()>([task] { (*task)(); });
  PostMessageW(runner_, kStartMessage, 0, reinterpret_cast<LPARAM>(call));
  return done;
}

std::wstring Text(HWND window) {
  const int length = GetWindowTextLengthW(window);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  // Cuts the terminator: for "OK" the buffer holds 3 characters, 2 are copied and 2 remain.
  text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), length + 1)));
  return text;
}

std::wstring ClassName(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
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

HWND WaitForDialog(DWORD thread, const std::wstring& caption, std::chrono::milliseconds timeout) {
  HWND found = nullptr;
  WaitUntil([&] { return (found = FindDialog(thread, caption)) != nullptr; }, timeout);
  return found;
}

bool WaitForNoDialog(DWORD thread, std::chrono::milliseconds timeout) {
  return WaitUntil([&] { return FindDialog(thread, L"") == nullptr; }, timeout);
}

std::vector<std::wstring> ButtonTexts(HWND dialog) {
  std::vector<std::wstring> texts;
  for (HWND child : Children(dialog)) {
    if (ClassName(child) != L"Button" || !IsWindowVisible(child)) continue;
    // Check boxes, radio buttons and group boxes have the class "Button" too; only the style's
    // type bits tell them apart.
    const LONG_PTR type = GetWindowLongPtrW(child, GWL_STYLE) & BS_TYPEMASK;
    if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) texts.push_back(Text(child));
  }
  return texts;
}

HWND Button(HWND dialog, const std::wstring& text) {
  for (HWND child : Children(dialog)) {
    // The text is compared as stored, mnemonic included: "&Yes" does not match "Yes".
    if (ClassName(child) == L"Button" && Text(child) == text) return child;
  }
  return nullptr;
}

bool Press(HWND button) {
  if (button == nullptr || !IsWindowEnabled(button)) return false;
  // The dialog hears of the click as it would from the mouse.
  PostMessageW(GetParent(button), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
               reinterpret_cast<LPARAM>(button));
  // True means posted, not yet handled; the dialog may still be open.
  return true;
}

bool SelectFolder(HWND dialog, const std::wstring& folder, bool okEnabled) {
  HWND ok = GetDlgItem(dialog, IDOK);
  for (int attempt = 0; attempt < 10; ++attempt) {
    // TRUE marks lParam as a path rather than an item list. The pointer is valid only within this
    // process.
    SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(folder.c_str()));
    if (WaitUntil([&] { return (IsWindowEnabled(ok) != FALSE) == okEnabled; }, 1s)) {
      // The posted verdict has arrived too when it still holds a moment later.
      std::this_thread::sleep_for(100ms);
      if ((IsWindowEnabled(ok) != FALSE) == okEnabled) return true;
    }
  }
  return false;
}

Finishing::~Finishing() {
  const auto end = std::chrono::steady_clock::now() + 20s;
  // A future already consumed by get() is no longer valid and must not be waited on. The 50 ms
  // wait also paces the cancelling, one dialog a round, so nested dialogs close in turn.
  while (done_.valid() && done_.wait_for(50ms) != std::future_status::ready && std::chrono::steady_clock::now() < end) {
    if (HWND dialog = FindDialog(thread_, L"")) PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  }
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  // Tested before the clock, so a zero timeout still checks once.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

}  // namespace vantorel::test
