// vantorel-cli: the program's commands for scripts, without a display.
//
// Exit codes: 0 success; 1 failure, with one line "vantorel-cli: error: ..." on stderr (also when
// what was printed could not be written to standard output, a full disk or a closed pipe); 2 wrong
// arguments, with the command's usage (or, without a known command, the whole text) on stderr.
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "cli/ConsoleCodePage.h"
#include "cli/OutputFiles.h"

#ifdef _WIN32
#include <windows.h>
// After windows.h, which shellapi.h needs.
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include "platform/WideText.h"
#endif

namespace {

using vantorel::cli::Command;
using vantorel::cli::CommandUsage;
using vantorel::cli::FindCommand;
using vantorel::cli::FullUsage;

// Wrong arguments: the reason, naming the command when there is one, then its usage (or the
// whole text when no command was recognised); exit 2.
int UsageFailure(const std::string& why, const Command* command = nullptr) {
  if (command == nullptr) {
    std::cerr << "vantorel-cli: " << why << "\n\n" << FullUsage();
  } else {
    std::cerr << "vantorel-cli: " << command->name << ": " << why << "\n\n" << CommandUsage(*command);
  }
  return 2;
}

bool IsHelpFlag(const std::string& a) { return a == "--help" || a == "-h"; }

// The arguments after the program's name, as UTF-8.
std::vector<std::string> Arguments(int argc, char** argv) {
#ifdef _WIN32
  // argv holds the arguments in the ANSI code page, which loses every letter outside it; the
  // system's own UTF-16 command line keeps them.
  (void)argc;
  (void)argv;
  std::vector<std::string> args;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return args;
  for (int i = 1; i < count; ++i) {
    args.push_back(vantorel::Narrow(wide[i]));
  }
  LocalFree(wide);
  return args;
#else
  return std::vector<std::string>(argv + 1, argv + argc);
#endif
}

// Runs the command the arguments name: returns the exit code, or raises UsageError or another
// Error (a failure, exit 1) from the command.
int Run(std::vector<std::string> args, const Command*& command) {
  for (const auto& a : args) {
    if (a == "--version") {
      std::cout << "vantorel-cli " VANTOREL_VERSION "\n";
      return 0;
    }
  }
  if (args.empty()) return UsageFailure("no command given");
  if (IsHelpFlag(args.front())) {
    std::cout << FullUsage();
    return 0;
  }
  const std::string name = args.front();
  args.erase(args.begin());
  command = FindCommand(name);
  if (command == nullptr) return UsageFailure("unknown command '" + name + "'");
  if (command->run == nullptr) {  // help [COMMAND]
    if (args.empty()) {
      std::cout << FullUsage();
      return 0;
    }
    const Command* about = FindCommand(args.front());
    if (args.size() > 1) return UsageFailure("takes at most one command", command);
    if (about == nullptr) return UsageFailure("unknown command '" + args.front() + "'", command);
    std::cout << CommandUsage(*about);
    return 0;
  }
  for (const auto& a : args) {
    if (IsHelpFlag(a)) {
      std::cout << CommandUsage(*command);
      return 0;
    }
  }
  return command->run(vantorel::cli::ParseArgs(args, *command));
}

}  // namespace

int main(int argc, char** argv) {
  // Into a file or a pipe, text goes out in one piece at the end where it fits this buffer, so
  // that a write that fails (a full disk) fails where the program can still read the system's
  // reason for it. A terminal keeps its lines as they come.
  if (!vantorel::cli::StandardOutputIsTerminal()) {
    static char outputBuffer[1 << 16];
    std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
  }
#ifdef _WIN32
  // Output is UTF-8 with bare line feeds, as on every other system; a console shows it as UTF-8
  // while the program runs, and has its own code page back after it, however the program ends.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  const vantorel::cli::ScopedCodePage utf8(CP_UTF8, vantorel::cli::ConsoleOutputCodePage());
#endif
  const Command* command = nullptr;
  try {
    const int code = Run(Arguments(argc, argv), command);
    // Everything printed has to arrive: a full disk or a closed pipe fails the command.
    vantorel::cli::FlushStandardOutput();
    return code;
  } catch (const vantorel::cli::UsageError& e) {
    return UsageFailure(e.what(), command);
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << "vantorel-cli: error: " << e.what() << "\n";
    return 1;
  }
}
