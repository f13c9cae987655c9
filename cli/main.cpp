// vantorel-cli: the program's commands for scripts, without a display.
//
// Exit codes: 0 success; 1 failure, with one line "vantorel-cli: error: ..." on stderr;
// 2 wrong arguments, with the command's usage (or, without a known command, the whole text) on stderr.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "cli/Cli.h"

#ifdef _WIN32
#include <windows.h>
// After windows.h, which shellapi.h needs.
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include "platform/WideText.h"
#endif

namespace {

// Every command with its usage, in the order of the help text. The whole help text and each
// command's own usage are made from this one table.
struct Command {
  const char* name;
  const char* arguments;  // after the name
  const char* summary;    // one or more lines, without their indent
  int (*run)(const std::vector<std::string>&);
};

constexpr Command kCommands[] = {
    {"info", "COCKPIT.VTL", "print the cockpit file's header, positions and picture as JSON", vantorel::cli::Info},
    {"extract", "COCKPIT.VTL OUT.PCX",
     "write the cockpit picture, byte for byte (OUT.PCX - writes it\n"
     "to standard output)",
     vantorel::cli::Extract},
    {"patch", "COCKPIT.VTL [--gp2 FOLDER] [--picture] [--backup]",
     "write the cockpit layout into FOLDER's gp2.exe (default: the\n"
     "stored GP2 folder); --picture installs the cockpit picture as\n"
     "the game's, --backup keeps the old one as its .bak first",
     vantorel::cli::Patch},
    {"restore", "[--gp2 FOLDER] [--force]",
     "put FOLDER's gp2.exe, cockpit pictures and .bak files back as\n"
     "they were before the first patch (default: the stored GP2\n"
     "folder), each kept copy checked first; a file changed since the\n"
     "last patch stops it, nothing changed, unless --force is given",
     vantorel::cli::Restore},
    {"decode", "PICTURE.PCX OUT.ppm|png|bmp [--format F]",
     "decode a PCX picture into one of 24 bits a pixel,\n"
     "written as OUT's extension or --format F (ppm, png, bmp)\n"
     "says; OUT - is standard output (PNG unless F says otherwise)",
     vantorel::cli::Decode},
    {"resize", "IN OUT --width W --height H [--filter 1..6] [--method 0|1] [--format F]",
     "resample a picture (.ppm, .png, .bmp; IN may be .pcx);\n"
     "a negative size follows from the other by the aspect ratio;\n"
     "written as OUT's extension or --format F (ppm, png, bmp)\n"
     "says; OUT - is standard output (PNG unless F says otherwise)",
     vantorel::cli::Resize},
    {"preview", "COCKPIT.VTL OUT.png [--markers] [--format F]",
     "the cockpit's preview as the window shows it: 320x240 (SVGA)\n"
     "or 320x200 (VGA); --markers draws the instruments' outlines;\n"
     "written as OUT's extension or --format F (ppm, png, bmp)\n"
     "says; OUT - is standard output (PNG unless F says otherwise)",
     vantorel::cli::Preview},
    {"associate", "[--program PROGRAM]",
     "make PROGRAM (default: the window program beside this one)\n"
     "open .VTL files from the desktop",
     vantorel::cli::Associate},
    {"unassociate", "", "remove the association that associate made", vantorel::cli::Unassociate},
    {"help", "[COMMAND]",
     "show this text, or COMMAND's usage (as does COMMAND --help\n"
     "or COMMAND -h)",
     nullptr},
};

// Where the summaries start in the list of commands.
constexpr size_t kSummaryColumn = 33;

std::string Synopsis(const Command& c) { return std::string(c.name) + (*c.arguments != '\0' ? " " : "") + c.arguments; }

// `text`'s lines, each after `indent`.
std::string Indented(const std::string& text, const std::string& indent) {
  std::string out;
  size_t begin = 0;
  while (begin <= text.size()) {
    const size_t end = std::min(text.find('\n', begin), text.size());
    out += indent + text.substr(begin, end - begin) + "\n";
    begin = end + 1;
  }
  return out;
}

std::string FullUsage() {
  std::string text =
      "usage: vantorel-cli COMMAND ARGUMENTS...\n"
      "\n"
      "Commands:\n";
  const std::string column(kSummaryColumn, ' ');
  for (const Command& c : kCommands) {
    const std::string head = "  " + Synopsis(c);
    if (head.size() + 2 <= kSummaryColumn) {
      const std::string lines = Indented(c.summary, column);
      text += head + lines.substr(head.size());
    } else {
      text += head + "\n" + Indented(c.summary, column);
    }
  }
  text +=
      "\n"
      "Options:\n"
      "  --help, -h  show this text\n"
      "  --version   show the version\n";
  return text;
}

std::string CommandUsage(const Command& c) {
  return "usage: vantorel-cli " + Synopsis(c) + "\n\n" + Indented(c.summary, "  ");
}

const Command* FindCommand(const std::string& name) {
  for (const Command& c : kCommands) {
    if (name == c.name) return &c;
  }
  return nullptr;
}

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

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // Output is UTF-8 with bare line feeds, as on every other system; a console shows it as UTF-8.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  SetConsoleOutputCP(CP_UTF8);
#endif
  std::vector<std::string> args = Arguments(argc, argv);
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
  const Command* command = FindCommand(name);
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
  try {
    const int code = command->run(args);
    std::cout.flush();
    return code;
  } catch (const vantorel::cli::UsageError& e) {
    return UsageFailure(e.what(), command);
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << "vantorel-cli: error: " << e.what() << "\n";
    return 1;
  }
}
