/*
 * Switches a code page and puts it back through a pair of function pointers, so the guard itself
 * makes no Windows call.
 */
#include "cli/ConsoleCodePage.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace vantorel::cli {

ScopedCodePage::ScopedCodePage(unsigned codePage, CodePageCalls calls) : calls_(calls) {
  const unsigned before = calls_.get();
  // before_ is stored only once set has succeeded; otherwise it stays 0 and the destructor changes
  // nothing.
  if (before != 0 && before != codePage && calls_.set(codePage)) before_ = before;
}

ScopedCodePage::~ScopedCodePage() {
  if (before_ != 0) calls_.set(before_);
}

#ifdef _WIN32
CodePageCalls ConsoleOutputCodePage() {
  return {[]() -> unsigned { return GetConsoleOutputCP(); },
          [](unsigned codePage) -> bool { return SetConsoleOutputCP(codePage) != 0; }};
}
#endif

}  // namespace vantorel::cli
