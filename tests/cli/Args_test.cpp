// vantorel-cli's arguments parsed as each command's entry in the command table says.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/Cli.h"

namespace vantorel {
namespace {

TEST(CliArgs, ParsedAsTheCommandTableSays) {
  struct Case {
    std::vector<std::string> args;  // the command, then its arguments
    std::string error;              // the UsageError's text; empty when the arguments parse
    std::vector<std::string> positional = {};
    std::map<std::string, std::string> values = {};
    std::set<std::string> flags = {};
  };
  const Case cases[] = {
      {{"resize", "a", "b", "--height=3", "--width", "-2"}, "", {"a", "b"}, {{"--height", "3"}, {"--width", "-2"}}},
      {{"resize", "a", "b", "--width", "3"}, "resize needs --width and --height"},
      {{"resize", "a", "b", "--filter", "1"}, "resize needs --width and --height"},
      // A wrong count of files is told before a missing option.
      {{"resize", "a", "--width", "3"}, "expected 2 file arguments, got 1"},
      // A value may start with dashes; a flag takes no value.
      {{"patch", "a.vtl", "--gp2", "--picture"}, "", {"a.vtl"}, {{"--gp2", "--picture"}}},
      {{"patch", "a.vtl", "--picture", "--backup"}, "", {"a.vtl"}, {}, {"--picture", "--backup"}},
      {{"patch", "a.vtl", "--picture=1"}, "unknown option --picture=1"},
      {{"patch", "a.vtl", "--gp2"}, "option --gp2 needs a value"},
      // Another command's option is unknown here.
      {{"info", "a.vtl", "--gp2", "x"}, "unknown option --gp2"},
      // "-" and "--" are file arguments.
      {{"extract", "a.vtl", "-"}, "", {"a.vtl", "-"}},
      {{"restore", "--"}, "expected 0 file arguments, got 1"},
      // An argument in brackets may be left out.
      {{"status"}, ""},
      {{"status", "a.vtl", "--json"}, "", {"a.vtl"}, {}, {"--json"}},
      {{"status", "a.vtl", "b.vtl"}, "expected 0 to 1 file arguments, got 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const cli::Command* command = cli::FindCommand(c.args.front());
    ASSERT_NE(command, nullptr);
    const std::vector<std::string> args(c.args.begin() + 1, c.args.end());
    try {
      const cli::Args parsed = cli::ParseArgs(args, *command);
      EXPECT_EQ(c.error, "");
      EXPECT_EQ(parsed.positional, c.positional);
      EXPECT_EQ(parsed.values, c.values);
      EXPECT_EQ(parsed.flags, c.flags);
    } catch (const cli::UsageError& e) {
      EXPECT_EQ(e.what(), c.error);
    }
  }
}

}  // namespace
}  // namespace vantorel
