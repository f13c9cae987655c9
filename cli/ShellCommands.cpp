// associate and unassociate: the file-type association, as the window's two menu items make it.
#include <iostream>

#include "cli/Cli.h"
#include "cli/CliDialogs.h"
#include "commands/AssociationCommands.h"
#include "platform/ProgramPath.h"
#include "platform/Utf8Path.h"

namespace vantorel::cli {

namespace {

#ifdef _WIN32
constexpr const char* kWindowProgram = "vantorel.exe";
#else
constexpr const char* kWindowProgram = "vantorel";
#endif

}  // namespace

int Associate(const Args& a) {
  // Cockpit files are opened by the window program, not by this one: the window program beside
  // vantorel-cli unless --program names another.
  std::filesystem::path program = ProgramFolder() / kWindowProgram;
  if (const std::string* given = a.Value("--program")) {
    // The association names the program in UTF-8 text (the desktop entry, the store): a path
    // that is not UTF-8 could not be started from it.
    if (!IsValidUtf8(*given)) throw Failure("the program's path is not UTF-8 text, so it cannot be associated");
    program = std::filesystem::absolute(PathFromUtf8(*given));
  }
  std::error_code ec;
  if (!std::filesystem::is_regular_file(program, ec)) {
    throw Failure("no program to open cockpit files at " + PathToUtf8(program) + " (name it with --program)");
  }

  TShellExt shellExt;
  ApplyMainWindowValues(shellExt);
  shellExt.SetOpenWithMe(false);
  shellExt.SetOpenWith(PathToUtf8(program));
  CliDialogs dialogs(std::cout, {});
  if (const Result<> done = AssociateVtl(shellExt, dialogs); !done.ok()) throw Failure(done.reason());
  return 0;
}

int Unassociate(const Args&) {
  TShellExt shellExt;
  ApplyMainWindowValues(shellExt);
  CliDialogs dialogs(std::cout, {});
  if (const Result<> done = RemoveVtlAssociation(shellExt, dialogs); !done.ok()) throw Failure(done.reason());
  return 0;
}

}  // namespace vantorel::cli
