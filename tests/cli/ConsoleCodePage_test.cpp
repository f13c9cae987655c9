// The code page vantorel-cli sets for its output (UTF-8, on the console of Windows) is put back
// as it was, whichever way the program leaves; a console without one, or that refuses the
// change, is left alone.
#include "cli/ConsoleCodePage.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vantorel {
namespace {

// A console's code page, as the guard sees it.
unsigned page = 0;
bool refuses = false;
int sets = 0;
constexpr cli::CodePageCalls kCalls{[] { return page; },
                                    [](unsigned codePage) {
                                      ++sets;
                                      if (refuses) return false;
                                      page = codePage;
                                      return true;
                                    }};

TEST(ConsoleCodePage, PutBackAfterANormalEndAndAnError) {
  struct Case {
    const char* what;
    unsigned before;  // 0: no console
    bool refuses;
    bool error;
    unsigned during;
    int sets;
  };
  const Case cases[] = {
      {"a normal end", 850, false, false, 65001, 2},        {"an error", 850, false, true, 65001, 2},
      {"UTF-8 already", 65001, false, false, 65001, 0},     {"no console", 0, false, true, 0, 0},
      {"a console that refuses", 850, true, false, 850, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    page = c.before;
    refuses = c.refuses;
    sets = 0;
    try {
      const cli::ScopedCodePage utf8(65001, kCalls);
      EXPECT_EQ(page, c.during);
      if (c.error) throw std::runtime_error("the command failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(page, c.before);
    EXPECT_EQ(sets, c.sets);
  }
}

}  // namespace
}  // namespace vantorel
