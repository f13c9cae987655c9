// vantorel-cli associate and unassociate, in a sandboxed user's folders.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "DesktopSandbox.h"
#include "TestFiles.h"
#include "commands/AssociationCommands.h"
#include "platform/Registry.h"
#include "shell/ShellExt.h"

namespace vantorel {
namespace {

using test::ReadText;
using test::WriteFile;
using ::testing::HasSubstr;

#ifndef _WIN32

using test::DesktopShellExt;

// Runs the real command-line program as a child process against the folders of the sandbox. The
// two processes share nothing but files, so each test steers the child through its environment and
// then checks the exit code, the output and what is on disk.
class CliAssociation : public DesktopShellExt {
 protected:
  std::vector<std::string> CliEnvironment() const {
    // HOME alone would not do: the XDG variables name both the user's folders and the system-wide
    // ones, so the child looks up everything inside the sandbox and not in the desktop of whoever
    // runs the tests.
    return {"HOME=" + Home().string(), "XDG_DATA_HOME=" + Data().string(), "XDG_CONFIG_HOME=" + Config().string(),
            "XDG_DATA_DIRS=" + SystemData().string(), "XDG_CONFIG_DIRS=" + SystemConfig().string()};
  }
};

TEST_F(CliAssociation, AssociateAndUnassociate) {
  const std::string program = ProgramPath().string();
  test::CliResult r = test::RunCli({"associate", "--program", program}, CliEnvironment());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, std::string(kAssociatedMessage) + "\n");
  EXPECT_EQ(r.err, "");
  // Opened only after the child has exited, so the values read here are the ones it left in the
  // file.
  RegistryFileStore store(StoreFile());
  EXPECT_EQ(store.ReadDefaultValue(".VTL"), "VTL File");
  EXPECT_EQ(store.ReadDefaultValue("VTL File"), "GP2 Gaugewright File");
  EXPECT_EQ(store.ReadDefaultValue("VTL File\\DefaultIcon"), program + ",0");
  // The quotes around the program and around %1 keep a path with spaces as one argument.
  EXPECT_EQ(store.ReadDefaultValue("VTL File\\Shell\\Open\\Command"), "\"" + program + "\" \"%1\"");
  EXPECT_TRUE(std::filesystem::exists(Data() / "applications" / "vantorel-vtl.desktop"));
  EXPECT_THAT(ReadText(Config() / "mimeapps.list"), HasSubstr("application/x-vantorel-vtl=vantorel-vtl.desktop\n"));

  // Unassociating twice succeeds twice.
  for (int i = 0; i < 2; ++i) {
    // The second pass starts with the registration already gone and must still give exit 0, the
    // same message and an empty stderr.
    r = test::RunCli({"unassociate"}, CliEnvironment());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, std::string(kUnassociatedMessage) + "\n");
    EXPECT_EQ(r.err, "");
  }
  // The files themselves must go, not just the entries in them; an empty store or list left behind
  // fails here.
  EXPECT_FALSE(std::filesystem::exists(StoreFile()));
  EXPECT_FALSE(std::filesystem::exists(Data() / "applications" / "vantorel-vtl.desktop"));
  EXPECT_FALSE(std::filesystem::exists(Config() / "mimeapps.list"));
}

TEST_F(CliAssociation, FoldersBelowHomeWhenTheXdgVariablesAreNotAbsolute) {
  // CliEnvironment() is not used because it sets absolute folders. An empty XDG_DATA_HOME must
  // lead to .local/share below HOME, and a relative XDG_CONFIG_HOME to .config, instead of a
  // folder below the working directory.
  const test::CliResult r = test::RunCli({"associate", "--program", ProgramPath().string()},
                                         {"HOME=" + Home().string(), "XDG_DATA_HOME=", "XDG_CONFIG_HOME=relative"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(Home() / ".local" / "share" / "vantorel" / "classes.reg"));
  EXPECT_TRUE(std::filesystem::exists(Home() / ".local" / "share" / "applications" / "vantorel-vtl.desktop"));
  EXPECT_TRUE(std::filesystem::exists(Home() / ".config" / "mimeapps.list"));
}

TEST_F(CliAssociation, Failures) {
  // Compares the whole of stderr, so a second error line or a usage text after the message also
  // fails.
  const auto expectFailure = [](const test::CliResult& r, const std::string& text) {
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "vantorel-cli: error: " + text + "\n");
  };
  // The store cannot be written.
  std::filesystem::create_directories(Data());
  // A plain file where the store's folder belongs makes creating that folder fail whatever the
  // user's rights, so this holds for root too.
  WriteFile(Data() / "vantorel", std::string("in the way"));
  expectFailure(test::RunCli({"associate", "--program", ProgramPath().string()}, CliEnvironment()),
                "Failed to write key .VTL to " + StoreFile().string() + ": cannot create the folder " +
                    (Data() / "vantorel").string());
  // Where no store can be, there is nothing to remove.
  EXPECT_EQ(test::RunCli({"unassociate"}, CliEnvironment()).exitCode, 0);
  // A store that cannot be read.
  std::filesystem::remove(Data() / "vantorel");
  // A folder at the store's own path exists but cannot be read as a file. It stays there for the
  // rest of the test, so the missing program further down must be reported ahead of any trouble
  // with the store.
  std::filesystem::create_directories(StoreFile());
  expectFailure(test::RunCli({"unassociate"}, CliEnvironment()),
                "Failed to delete key .VTL from " + StoreFile().string() + ": cannot read the file");
  EXPECT_FALSE(std::filesystem::exists(Config() / "mimeapps.list"));
  // No program to register.
  expectFailure(test::RunCli({"associate", "--program", (dir_ / "missing").string()}, CliEnvironment()),
                "no program to open cockpit files at " + (dir_ / "missing").string() + " (name it with --program)");
  // Wrong arguments.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"associate", "x.vtl"}, {"associate", "--program"}, {"unassociate", "--program", "x"}}) {
    // Exit 2 marks wrong arguments, apart from the 1 that expectFailure wants for a command that
    // was understood but failed.
    EXPECT_EQ(test::RunCli(args, CliEnvironment()).exitCode, 2) << ::testing::PrintToString(args);
  }
}

// A program whose path is not UTF-8 cannot be named in the desktop's entry: refused before
// anything is written.
TEST_F(CliAssociation, RefusesAProgramPathThatIsNotUtf8) {
  // The byte FF never occurs in UTF-8. The escape ends before the t because t is no hex digit; a
  // letter from a to f there would be taken into it.
  const auto program = ProgramPath().parent_path() / "van\xFFtorel";
  WriteFile(program, std::string("#!/bin/sh\n"));
  // The file exists and is executable, which leaves its name as the reason for the refusal.
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  const test::CliResult r = test::RunCli({"associate", "--program", program.string()}, CliEnvironment());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr("not UTF-8"));
  EXPECT_FALSE(std::filesystem::exists(StoreFile()));
  EXPECT_FALSE(std::filesystem::exists(Data() / "applications"));
  // The layer below refuses it too.
  TShellExt shellExt = Make();
  // Goes past the command line's own check by calling the class in this process.
  shellExt.SetOpenWith(program.string());
  const Result<> registered = shellExt.Register();
  EXPECT_FALSE(registered.ok());
  EXPECT_THAT(registered.reason(), HasSubstr("cannot start the program"));
}

// A pipe in place of the store or of the desktop's list is refused, not waited on.
TEST_F(CliAssociation, APipeInPlaceOfAFileIsRefused) {
  // Opening a pipe to read normally blocks until a writer comes, so without a time limit a
  // regression would hang the whole test run.
  if (!std::filesystem::exists("/usr/bin/timeout")) GTEST_SKIP() << "timeout missing";
  struct Case {
    const char* what;
    std::filesystem::path fifo;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"the store, associate", StoreFile(), {"associate", "--program", ProgramPath().string()}},
      {"the store, unassociate", StoreFile(), {"unassociate"}},
      {"the desktop's list", Config() / "mimeapps.list", {"associate", "--program", ProgramPath().string()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::create_directories(c.fifo.parent_path());
    ASSERT_EQ(mkfifo(c.fifo.c_str(), 0600), 0);
    // timeout takes the limit in seconds first, then the program to run and its arguments.
    std::vector<std::string> args = {"10", VANTOREL_CLI};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const test::CliResult r = test::RunProgram("/usr/bin/timeout", args, CliEnvironment());
    EXPECT_EQ(r.exitCode, 1) << r.err;  // 124 when it waited
    EXPECT_THAT(r.err, HasSubstr("vantorel-cli: error: "));
    // The first two cases use the same path, where a second mkfifo would fail on an existing name.
    // A pipe left at the store would also let the last case fail because of the store and not the
    // list.
    std::filesystem::remove(c.fifo);
  }
}

TEST_F(CliAssociation, TheWindowProgramBesideTheCliByDefault) {
  // Whether the window program was built next to the command-line one depends on the build, so
  // either outcome is accepted as long as it matches what is on disk.
  const auto window = std::filesystem::path(VANTOREL_CLI).parent_path() / "vantorel";
  const test::CliResult r = test::RunCli({"associate"}, CliEnvironment());
  if (std::filesystem::exists(window)) {
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(RegistryFileStore(StoreFile()).ReadDefaultValue("VTL File\\DefaultIcon"), window.string() + ",0");
  } else {
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "vantorel-cli: error: no program to open cockpit files at " + window.string() +
                         " (name it with --program)\n");
  }
}

#endif  // !_WIN32

}  // namespace
}  // namespace vantorel
