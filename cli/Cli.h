// Shared pieces of vantorel-cli: the command table, argument parsing, the two kinds of failure, the commands.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cockpit/CockpitFile.h"
#include "platform/Result.h"

namespace vantorel::cli {

// Wrong arguments: exit 2 with the usage text.
class UsageError : public Error {
 public:
  using Error::Error;
};
// The command failed: exit 1 with one line "vantorel-cli: error: <message>".
class Failure : public Error {
 public:
  using Error::Error;
};

struct Args {
  std::vector<std::string> positional;
  std::map<std::string, std::string> values;  // options that take a value
  std::set<std::string> flags;                // options without one

  bool Has(const std::string& flag) const { return flags.count(flag) != 0; }
  const std::string* Value(const std::string& option) const {
    auto it = values.find(option);
    return it == values.end() ? nullptr : &it->second;
  }
};

// What an option's value is. The bash completion offers values by it.
enum class ValueKind {
  kNone,    // a flag, without a value
  kFolder,  // a folder
  kFile,    // a file
  kNumber,  // a whole number (nothing to offer)
  kText,    // any text (nothing to offer)
  kChoice,  // one of a few words
};

struct Option {
  const char* name;  // with its dashes: "--gp2"
  ValueKind value = ValueKind::kNone;
  const char* valueName = "";  // the value in the usage text: "FOLDER"
  const char* choices = "";    // for kChoice: the words, separated by spaces
  bool required = false;       // shown without brackets; a call without it is a UsageError
};

// One command of vantorel-cli: the usage text, the help text and the parsing of its arguments
// come from this.
struct Command {
  const char* name;
  std::vector<const char*> arguments;  // the positional arguments' names, in order
  std::vector<Option> options;         // in the order of the usage text
  const char* summary;                 // one or more lines, without their indent
  int (*run)(const Args&);             // null for help, which main answers itself

  const Option* FindOption(const std::string& option) const;
};

// Every command, in the order of the help text.
const std::vector<Command>& Commands();
const Command* FindCommand(const std::string& name);
// "usage: vantorel-cli COMMAND ARGUMENTS..." with every command and the program's own options.
std::string FullUsage();
// "usage: vantorel-cli <synopsis>" and the command's summary.
std::string CommandUsage(const Command& command);

// Splits a command's arguments as its options say. An option with a value takes the next
// argument (or "--opt=value"); an unknown option, a missing value, a missing required option or
// a wrong count of positional arguments is a UsageError.
Args ParseArgs(const std::vector<std::string>& args, const Command& command);
int ParseInt(const std::string& option, const std::string& text);

// A private folder under the system's temporary folder, removed with its contents at the end.
class ScopedTempFolder {
 public:
  ScopedTempFolder();
  ~ScopedTempFolder();
  ScopedTempFolder(const ScopedTempFolder&) = delete;
  ScopedTempFolder& operator=(const ScopedTempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The cockpit file's type; an illegal type byte is a Failure "Illegal cockpit file! ...".
CockpitType CheckedCockpitType(const std::filesystem::path& file);

// The game folder named by --gp2, else the stored one (empty: none is stored).
std::filesystem::path StoredOrGivenGp2Folder(const Args& a);
// The same, where a command needs one: none is a Failure.
std::filesystem::path Gp2Folder(const Args& a);

// Commands, given their parsed arguments: each returns the exit code (0 or 1) or raises
// UsageError / Failure.
int Info(const Args& a);
int Extract(const Args& a);
int Patch(const Args& a);
int Restore(const Args& a);
int Decode(const Args& a);
int Resize(const Args& a);
int Preview(const Args& a);
int Thumbnail(const Args& a);
int Associate(const Args& a);
int Unassociate(const Args& a);
int Status(const Args& a);
int Export(const Args& a);

}  // namespace vantorel::cli
