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
    "  preview COCKPIT.VTL OUT.png    the preview picture of a cockpit file\n"
    "\n"
    "Options:\n"
    "  --help      show this text\n"
    "  --version   show the version\n";

struct Command {
  const char* name;
  int (*run)(const std::vector<std::string>&);
};

constexpr Command kCommands[] = {
    {"info", vantorel::cli::Info},       {"extract", vantorel::cli::Extract},
    {"patch", vantorel::cli::Patch},     {"decode", vantorel::cli::Decode},
    {"resize", vantorel::cli::Resize},   {"preview", vantorel::cli::Preview},
};

int UsageFailure(const std::string& why) {
  std::cerr << "vantorel-cli: " << why << "\n\n" << kUsage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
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
