// How often a command opens the cockpit file it reads: once, however many values it takes from it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "CockpitFixture.h"
#include "TestFiles.h"

namespace vantorel {
namespace {

#ifndef _WIN32
// The full path of `tool` on the PATH; empty when it is not there.
std::filesystem::path FindOnPath(const std::string& tool) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    std::error_code ec;
    const auto candidate = std::filesystem::path(dir) / tool;
    if (!dir.empty() && std::filesystem::is_regular_file(candidate, ec)) return candidate;
  }
  return {};
}

// The lines of an strace log that open `file`.
int OpensOf(const std::string& log, const std::string& file) {
  int opens = 0;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("open") != std::string::npos && line.find("\"" + file + "\"") != std::string::npos) ++opens;
  }
  return opens;
}
#endif

TEST(Cli, InfoOpensTheCockpitFileOnce) {
#ifdef _WIN32
  GTEST_SKIP() << "the opens are counted with strace";
#else
  const auto strace = FindOnPath("strace");
  if (strace.empty()) GTEST_SKIP() << "strace is not installed";
  test::TempDir dir;
  const std::string file = (dir / "c.vtl").string();
  test::WriteFile(file, test::MakeCockpit(test::CockpitSpec{}));
  const std::string log = (dir / "trace").string();
  const test::CliResult r =
      test::RunProgram(strace, {"-f", "-qq", "-e", "trace=open,openat,openat2", "-o", log, VANTOREL_CLI, "info", file});
  // Where tracing is not allowed (a container without ptrace), there is nothing to count.
  if (r.exitCode != 0 && r.err.find("ptrace") != std::string::npos) GTEST_SKIP() << "strace cannot trace: " << r.err;
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(OpensOf(test::ReadText(log), file), 1) << test::ReadText(log);
#endif
}

}  // namespace
}  // namespace vantorel
