// vantorel-cli's version, help and usage errors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "TestFiles.h"

namespace vantorel {
namespace {

using test::CliResult;
using test::RunCli;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Checks the texts vantorel-cli prints about itself, and the stream and exit code that go with
// them. Requested help goes to stdout with 0; a wrong call leaves stdout empty, explains itself on
// stderr and ends with 2. The expected usage texts are mostly taken from the program's own help
// output, so the tests compare its answers with each other and fix only a few lines literally.
TEST(Cli, VersionHelpAndUsage) {
  EXPECT_EQ(RunCli({"--version"}).out, "vantorel-cli 1.1\n");
  const CliResult help = RunCli({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_THAT(help.out, StartsWith("usage: vantorel-cli COMMAND"));
  for (const char* command : {"info", "extract", "patch", "decode", "resize", "preview", "associate", "unassociate"}) {
    // The line break, indent and trailing blank tie the match to the start of a line and to the
    // whole word, so a mention elsewhere in the text does not count.
    EXPECT_THAT(help.out, HasSubstr(std::string("\n  ") + command + " ")) << command;
  }
  EXPECT_EQ(RunCli({"-h"}).out, help.out);
  EXPECT_EQ(RunCli({"help"}).out, help.out);

  // Without a known command the whole text goes with the reason.
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"frobnicate"}}) {
    // The first entry is an empty list: the program called with no arguments at all.
    const CliResult r = RunCli(args);
    EXPECT_EQ(r.exitCode, 2) << ::testing::PrintToString(args);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, HasSubstr(help.out));
  }
}

// One command's help: the same text however it is asked for, on stdout; a wrong call names the
// command and shows that text alone on stderr.
TEST(Cli, EachCommandHasItsOwnUsage) {
  const std::string whole = RunCli({"--help"}).out;
  struct Case {
    std::string command;
    std::string synopsis;
  };
  const Case cases[] = {
      {"info", "usage: vantorel-cli info COCKPIT.VTL\n"},
      {"patch", "usage: vantorel-cli patch COCKPIT.VTL [--gp2 FOLDER] [--picture] [--backup] [--json]\n"},
      {"resize", "usage: vantorel-cli resize IN OUT --width W --height H"},
      {"unassociate", "usage: vantorel-cli unassociate\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const CliResult help = RunCli({"help", c.command});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_THAT(help.out, StartsWith(c.synopsis));
    EXPECT_LT(std::count(help.out.begin(), help.out.end(), '\n'), 8);
    for (const auto& args : std::vector<std::vector<std::string>>{
             {c.command, "--help"}, {c.command, "-h"}, {c.command, "some.vtl", "--help"}}) {
      const CliResult r = RunCli(args);
      EXPECT_EQ(r.exitCode, 0) << ::testing::PrintToString(args);
      EXPECT_EQ(r.out, help.out) << ::testing::PrintToString(args);
    }
    // Every summary line of the command's usage is in the whole text too.
    const std::string summary = help.out.substr(help.out.find("\n\n") + 2);
    size_t begin = 0;
    while (begin < summary.size()) {
      const size_t end = summary.find('\n', begin);
      EXPECT_THAT(whole, HasSubstr(summary.substr(begin + 2, end - begin - 2)));
      begin = end + 1;
    }
  }

  struct Wrong {
    std::vector<std::string> args;
    std::string command;
    std::string why;
  };
  const Wrong wrongs[] = {
      {{"info"}, "info", "expected 1 file argument, got 0"},
      {{"info", "a", "b"}, "info", "expected 1 file argument, got 2"},
      {{"patch", "a.vtl", "--bogus"}, "patch", "unknown option --bogus"},
      {{"patch", "a.vtl", "--gp2"}, "patch", "option --gp2 needs a value"},
      {{"patch", "a.vtl", "--backup"}, "patch", "--backup goes with --picture"},
      {{"resize", "a.ppm", "b.ppm", "--width", "x", "--height", "5"}, "resize", "--width needs a whole number"},
      {{"help", "frobnicate"}, "help", "unknown command 'frobnicate'"}};
  for (const Wrong& w : wrongs) {
    SCOPED_TRACE(::testing::PrintToString(w.args));
    const CliResult r = RunCli(w.args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, StartsWith("vantorel-cli: " + w.command + ": " + w.why));
    const std::string usage = RunCli({"help", w.command}).out;
    EXPECT_EQ(r.err.substr(r.err.find("\n\n") + 2), usage);
  }
}

#ifndef _WIN32
// Whatever a command prints to standard output has to arrive: on a full disk the command fails
// with the reason, as one error line, however little or much it printed.
TEST(Cli, OutputToAFullDiskFails) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const std::string cockpit = (std::filesystem::path(VANTOREL_SOURCE_DIR) / "examples" / "svga-sample.vtl").string();
  test::TempDir dir;
  const std::vector<std::vector<std::string>> calls = {
      {"--help"},
      {"help"},
      {"--version"},
      {"help", "patch"},
      {"patch", "--help"},
      {"info", cockpit},
      {"extract", cockpit, (dir / "out.pcx").string()},  // the file is written, the report is not
      {"extract", cockpit, "-"},
      {"preview", cockpit, "-"},  // more than one buffer of output
  };
  for (const auto& args : calls) {
    SCOPED_TRACE(::testing::PrintToString(args));
    std::vector<std::string> shell = {"-c", "exec \"$0\" \"$@\" >/dev/full", VANTOREL_CLI};
    shell.insert(shell.end(), args.begin(), args.end());
    const CliResult r = test::RunProgram("/bin/sh", shell);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "vantorel-cli: error: cannot write to standard output (No space left on device)\n");
  }
}
#endif

}  // namespace
}  // namespace vantorel
