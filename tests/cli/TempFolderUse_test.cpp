// The commands that make no file of their own beside their output leave the folder for temporary
// files alone: no folder made in it, no sweep of what earlier runs left there.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "CockpitFixture.h"
#include "TestFiles.h"
#include "platform/Leftovers.h"
#include "platform/Utf8Path.h"

namespace vantorel {
namespace {

namespace fs = std::filesystem;
using test::RunCli;
using test::TempDir;
using test::WriteFile;

TEST(CliTempFolder, PreviewAndThumbnailLeaveItAlone) {
  TempDir dir;
  test::CockpitSpec spec;
  spec.picture = test::SolidPcx(64, 48, 200, 10, 20);
  WriteFile(dir / "c.vtl", test::MakeCockpit(spec));
  const fs::path temp = dir / "tmp";
  long gone = 999999;
  while (!ProcessIsGone(gone)) --gone;
  // What a killed run left, old enough for the sweep of a command that makes a folder there.
  const fs::path leftover = temp / ("vantorel-cli-" + std::to_string(gone) + "-1");
  fs::create_directories(leftover);
#ifndef _WIN32
  // (Windows sets a folder's times only through a handle opened for it: there the folder is
  // young, and the check is that nothing is made beside it.)
  fs::last_write_time(leftover, fs::file_time_type::clock::now() - std::chrono::minutes(30));
#endif
  const std::vector<std::string> env = {"TMPDIR=" + PathToUtf8(temp), "TMP=" + PathToUtf8(temp),
                                        "TEMP=" + PathToUtf8(temp)};
  std::vector<std::vector<std::string>> commands = {
      {"thumbnail", PathToUtf8(dir / "c.vtl"), PathToUtf8(dir / "t.png"), "64"}};
#ifndef _WIN32
  // On Windows the preview's picture goes through a temporary file.
  commands.push_back({"preview", PathToUtf8(dir / "c.vtl"), PathToUtf8(dir / "p.png")});
#endif
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0]);
    const test::CliResult r = RunCli(args, env);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::exists(leftover));
    EXPECT_EQ(std::distance(fs::directory_iterator(temp), {}), 1);
  }
}

}  // namespace
}  // namespace vantorel
