// Shared pieces of vantorel-cli: argument parsing, the two kinds of failure, the commands.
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

// Splits a command's arguments. `valued` options take the next argument (or "--opt=value");
// an unknown option or a wrong count of positional arguments is a UsageError.
Args ParseArgs(const std::vector<std::string>& args, const std::set<std::string>& valued,
               const std::set<std::string>& flags, size_t positionalCount);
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

// Commands: each returns the exit code (0 or 1) or raises UsageError / Failure.
int Info(const std::vector<std::string>& args);
int Extract(const std::vector<std::string>& args);
int Patch(const std::vector<std::string>& args);
int Restore(const std::vector<std::string>& args);
int Decode(const std::vector<std::string>& args);
int Resize(const std::vector<std::string>& args);
int Preview(const std::vector<std::string>& args);
int Associate(const std::vector<std::string>& args);
int Unassociate(const std::vector<std::string>& args);

}  // namespace vantorel::cli
