// vantorel-cli's commands: the one table the help text, each command's usage and the parsing of
// its arguments are made from. The bash completion (packaging/vantorel-cli.bash-completion)
// offers the same commands and options; a unit test holds the two together.
#include <algorithm>

#include "cli/Cli.h"

namespace vantorel::cli {

namespace {

// The --format values the picture commands offer, separated by spaces. OutputFormat compares
// against the same three words, so one added here alone would still end in its UsageError.
constexpr const char* kPictureFormats = "ppm png bmp";

// Shared by patch, restore, status and export. StoredOrGivenGp2Folder looks the value up by this
// exact name and falls back to the stored folder without it.
constexpr Option kGp2{"--gp2", ValueKind::kFolder, "FOLDER"};
constexpr Option kFormat{"--format", ValueKind::kChoice, "F", kPictureFormats};

}  // namespace

// The table is built on the first call and lives until the program ends, so pointers from
// FindCommand and FindOption stay valid. Its order is the order of the help text. An option given
// by name alone is a plain flag without a value, and a trailing true marks a required one.
// Summaries carry their own line breaks, since nothing here wraps them. The help entry has nullptr
// in place of a function, so a caller must handle that command before calling through the table.
const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = {
      {"info", {"COCKPIT.VTL"}, {}, "print the cockpit file's header, positions and picture as JSON", Info},
      {"extract",
       {"COCKPIT.VTL", "OUT.PCX"},
       {},
       "write the cockpit picture, byte for byte (OUT.PCX - writes it\n"
       "to standard output)",
       Extract},
      {"patch",
       {"COCKPIT.VTL"},
       {kGp2, {"--picture"}, {"--backup"}, {"--json"}},
       "write the cockpit layout into FOLDER's gp2.exe (default: the\n"
       "stored GP2 folder); --picture installs the cockpit picture as\n"
       "the game's, --backup keeps the old one as its .bak first;\n"
       "prints a line for each step done, or with --json one JSON\n"
       "object with every step's result (also when one fails)",
       Patch},
      {"restore",
       {},
       {kGp2, {"--force"}},
       "put FOLDER's gp2.exe, cockpit pictures and .bak files back as\n"
       "they were before the first patch (default: the stored GP2\n"
       "folder), each kept copy checked first; a file changed since the\n"
       "last patch stops it, nothing changed, unless --force is given",
       Restore},
      {"status",
       {"[COCKPIT.VTL]"},
       {kGp2, {"--json"}},
       "what FOLDER's game holds now (default: the stored GP2 folder):\n"
       "the layout read back from gp2.exe, the cockpit pictures, the\n"
       "kept originals; given COCKPIT.VTL, whether the game holds its\n"
       "layout and its picture; --json prints it as JSON",
       Status},
      {"export",
       {"OUT.VTL"},
       {kGp2, {"--type", ValueKind::kChoice, "svga|vga", "svga vga"}},
       "write the cockpit FOLDER's game holds as a cockpit file: the\n"
       "layout read back from gp2.exe and the installed picture, of\n"
       "the type whose picture is installed (or --type says); OUT.VTL\n"
       "- writes it to standard output",
       Export},
      {"decode",
       {"PICTURE.PCX", "OUT.ppm|png|bmp"},
       {kFormat},
       "decode a PCX picture into one of 24 bits a pixel,\n"
       "written as OUT's extension or --format F (ppm, png, bmp)\n"
       "says; OUT - is standard output (PNG unless F says otherwise)",
       Decode},
      {"resize",
       {"IN", "OUT"},
       {{"--width", ValueKind::kNumber, "W", "", true},
        {"--height", ValueKind::kNumber, "H", "", true},
        {"--filter", ValueKind::kChoice, "1..6", "1 2 3 4 5 6"},
        {"--method", ValueKind::kChoice, "0|1", "0 1"},
        kFormat},
       "resample a picture (.ppm, .png, .bmp; IN may be .pcx);\n"
       "a negative size follows from the other by the aspect ratio;\n"
       "written as OUT's extension or --format F (ppm, png, bmp)\n"
       "says; OUT - is standard output (PNG unless F says otherwise)",
       Resize},
      {"preview",
       {"COCKPIT.VTL", "OUT.png"},
       {{"--markers"}, kFormat},
       "the cockpit's preview as the window shows it: 320x240 (SVGA)\n"
       "or 320x200 (VGA); --markers draws the instruments' outlines;\n"
       "written as OUT's extension or --format F (ppm, png, bmp)\n"
       "says; OUT - is standard output (PNG unless F says otherwise)",
       Preview},
      {"thumbnail",
       {"COCKPIT.VTL", "OUT.png", "SIZE"},
       {{"--uri", ValueKind::kText, "URI"}, {"--mtime", ValueKind::kNumber, "SECONDS"}},
       "the cockpit picture fitted into SIZE x SIZE pixels (never\n"
       "enlarged), as a PNG for file managers' thumbnails; --uri and\n"
       "--mtime record the file's URI and time in it, as the\n"
       "freedesktop thumbnail cache wants; a file that does not load\n"
       "leaves no OUT",
       Thumbnail},
      {"associate",
       {},
       {{"--program", ValueKind::kFile, "PROGRAM"}},
       "make PROGRAM (default: the window program beside this one)\n"
       "open .VTL files from the desktop",
       Associate},
      {"unassociate", {}, {}, "remove the association that associate made", Unassociate},
      {"help",
       {"[COMMAND]"},
       {},
       "show this text, or COMMAND's usage (as does COMMAND --help\n"
       "or COMMAND -h)",
       nullptr},
  };
  return commands;
}

// Matches the whole option text, so "--gp2=X" does not find --gp2. The result points into this
// command's own options; null means the command does not take the option.
const Option* Command::FindOption(const std::string& option) const {
  for (const Option& o : options) {
    if (option == o.name) return &o;
  }
  return nullptr;
}

// Compares whole names, case included; null means there is no such command.
const Command* FindCommand(const std::string& name) {
  for (const Command& c : Commands()) {
    if (name == c.name) return &c;
  }
  return nullptr;
}

namespace {

// Where the summaries start in the list of commands.
constexpr size_t kSummaryColumn = 33;

// The command with its arguments and options: "patch COCKPIT.VTL [--gp2 FOLDER] [--picture]".
std::string Synopsis(const Command& c) {
  std::string text = c.name;
  // Optional arguments already carry their brackets in the table, as in "[COCKPIT.VTL]", so they
  // are appended as they stand.
  for (const char* argument : c.arguments) text += std::string(" ") + argument;
  for (const Option& o : c.options) {
    std::string option = o.name;
    if (o.value != ValueKind::kNone) option += std::string(" ") + o.valueName;
    // A required option stands without brackets: resize gives "--width W" but "[--filter 1..6]".
    text += " " + (o.required ? option : "[" + option + "]");
  }
  return text;
}

// `text`'s lines, each after `indent`.
std::string Indented(const std::string& text, const std::string& indent) {
  // The result ends in a line feed even when the text does not, and an empty text still gives one
  // line holding just the indent.
  std::string out;
  size_t begin = 0;
  while (begin <= text.size()) {
    // For the last line find returns npos, and min turns that into the text's size. Without it,
    // end + 1 would wrap round to 0 and the loop would never finish. With "ab\ncd" the lines are 0
    // to 2 and 3 to 5; begin then becomes 6, past the size of 5, and the loop stops.
    const size_t end = std::min(text.find('\n', begin), text.size());
    out += indent + text.substr(begin, end - begin) + "\n";
    begin = end + 1;
  }
  return out;
}

}  // namespace

std::string FullUsage() {
  std::string text =
      "usage: vantorel-cli COMMAND ARGUMENTS...\n"
      "\n"
      "Commands:\n";
  const std::string column(kSummaryColumn, ' ');
  for (const Command& c : Commands()) {
    const std::string head = "  " + Synopsis(c);
    // At least two spaces must separate the synopsis from its summary, so a head of up to 31
    // characters shares the first line. "  associate [--program PROGRAM]" is exactly 31 and fits;
    // "  restore [--gp2 FOLDER] [--force]" is 34, so its summary starts on the next line.
    if (head.size() + 2 <= kSummaryColumn) {
      const std::string lines = Indented(c.summary, column);
      // The head takes the place of as many leading spaces as it is long, which keeps the summary
      // in its column: "  info COCKPIT.VTL" replaces 18 of the 33. The test above ensures that
      // only indentation is cut.
      text += head + lines.substr(head.size());
    } else {
      text += head + "\n" + Indented(c.summary, column);
    }
  }
  // These two options are not in the table, so their help is written out by hand.
  text +=
      "\n"
      "Options:\n"
      "  --help, -h  show this text\n"
      "  --version   show the version\n";
  return text;
}

// The same synopsis and summary as in the full list, but always on separate lines and with an
// indent of two.
std::string CommandUsage(const Command& c) {
  return "usage: vantorel-cli " + Synopsis(c) + "\n\n" + Indented(c.summary, "  ");
}

}  // namespace vantorel::cli
