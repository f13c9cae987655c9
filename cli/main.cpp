// vantorel-cli: the program's commands for scripts, without a display.
//
// Exit codes: 0 success; 1 failure, with one line "vantorel-cli: error: ..." on stderr;
// 2 wrong arguments, with the usage text on stderr.
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "cli/Cli.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <windows.h>

#include "platform/WideText.h"
#endif

namespace {

constexpr const char* kUsage =
    "usage: vantorel-cli COMMAND ARGUMENTS...\n"
    "\n"
    "Commands:\n"
    "  info COCKPIT.VTL               print the cockpit file's header, positions and picture as JSON\n"
    "  extract COCKPIT.VTL OUT.PCX    write the cockpit picture, byte for byte\n"
    "  patch COCKPIT.VTL [--gp2 FOLDER] [--picture] [--backup]\n"
    "                                 write the cockpit layout into FOLDER's gp2.exe (default: the\n"
    "                                 stored GP2 folder); --picture installs the cockpit picture as\n"
    "                                 the game's, --backup keeps the old one as its .bak first\n"
    "  decode PICTURE.PCX OUT.ppm|png|bmp\n"
    "                                 decode a PCX picture and write it with 24 bits a pixel\n"
    "  resize IN OUT --width W --height H [--filter 1..6] [--method 0|1]\n"
    "                                 resample a picture (.ppm, .png, .bmp; IN may be .pcx);\n"
    "                                 a negative size follows from the other by the aspect ratio\n"
    "  preview COCKPIT.VTL OUT.png [--markers]\n"
    "                                 the cockpit's preview as the window shows it: 320x240 (SVGA)\n"
    "                                 or 320x200 (VGA); --markers draws the instruments' outlines\n"
    "  associate [--program PROGRAM]  make PROGRAM (default: the window program beside this one)\n"
    "                                 open .VTL files from the desktop\n"
    "  unassociate                    remove that association\n"
    "\n"
    "Options:\n"
    "  --help      show this text\n"
    "  --version   show the version\n";

struct Command {
  const char* name;
  int (*run)(const std::vector<std::string>&);
};

constexpr Command kCommands[] = {
    {"info", vantorel::cli::Info},           {"extract", vantorel::cli::Extract},
    {"patch", vantorel::cli::Patch},         {"decode", vantorel::cli::Decode},
    {"resize", vantorel::cli::Resize},       {"preview", vantorel::cli::Preview},
    {"associate", vantorel::cli::Associate}, {"unassociate", vantorel::cli::Unassociate},
};

int UsageFailure(const std::string& why) {
  std::cerr << "vantorel-cli: " << why << "\n\n" << kUsage;
  return 2;
}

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

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // Output is UTF-8 with bare line feeds, as on every other system; a console shows it as UTF-8.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  SetConsoleOutputCP(CP_UTF8);
#endif
  std::vector<std::string> args = Arguments(argc, argv);
  if (args.empty()) return UsageFailure("no command given");
  for (const auto& a : args) {
    if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (a == "--version") {
      std::cout << "vantorel-cli " VANTOREL_VERSION "\n";
      return 0;
    }
  }
  const std::string name = args.front();
  args.erase(args.begin());
  for (const auto& command : kCommands) {
    if (name != command.name) continue;
    try {
      const int code = command.run(args);
      std::cout.flush();
      return code;
    } catch (const vantorel::cli::UsageError& e) {
      return UsageFailure(e.what());
    } catch (const std::exception& e) {
      std::cout.flush();
      std::cerr << "vantorel-cli: error: " << e.what() << "\n";
      return 1;
    }
  }
  return UsageFailure("unknown command '" + name + "'");
}
