// The registry's classes root, as far as the file-type association needs it: keys named by
// backslash-separated paths below the root ("VTL File\Shell\Open\Command"), each with a default
// (unnamed) string value. Key names ignore case, as the registry's do.
//
// On Windows these are the current user's classes, HKEY_CURRENT_USER\Software\Classes, which
// the system shows to the user through HKEY_CLASSES_ROOT. Elsewhere the same keys and values are
// recorded in a per-user registry store file, $XDG_DATA_HOME/vantorel/classes.reg (default
// ~/.local/share/...), one section a key:
//
//   [VTL File\Shell\Open\Command]
//   @="\"/opt/My Programs/vantorel\" \"%1\""
//
// with the value written as in a .reg file: in double quotes, a double quote and a backslash
// escaped by a backslash. The file is replaced whole on every change, so a change that cannot
// be written leaves the old file as it was.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/Result.h"

namespace vantorel {

class ClassesRegistry {
 public:
  virtual ~ClassesRegistry() = default;
  // Opens `key` with full access, creating it and any missing keys above it, and sets its
  // default value to `value` (REG_SZ). A key path that is empty or has an empty part fails: the
  // root itself is never written.
  virtual Result<> SetDefaultValue(const std::string& key, const std::string& value) = 0;
  // Sets the string value `name` of `key` (REG_SZ), creating the key as SetDefaultValue does. Only
  // the Windows registry holds values with a name; elsewhere setting one fails.
  virtual Result<> SetNamedValue(const std::string& key, const std::string& name, const std::string& value);
  // Deletes `key` with everything beneath it. A key that does not exist counts as deleted; an
  // empty key path fails (the root itself is never deleted).
  virtual Result<> DeleteTree(const std::string& key) = 0;
  // The default value of `key`; nothing when the key or its default value does not exist.
  virtual std::optional<std::string> ReadDefaultValue(const std::string& key) = 0;
  // Where the keys are, for messages ("HKEY_CURRENT_USER\Software\Classes", or the store
  // file's path).
  virtual std::string Location() const = 0;
};

// The registry store file described above. Values must not hold a line break or a NUL
// character (setting one fails).
class RegistryFileStore : public ClassesRegistry {
 public:
  explicit RegistryFileStore(std::filesystem::path file) : file_(std::move(file)) {}
  Result<> SetDefaultValue(const std::string& key, const std::string& value) override;
  Result<> DeleteTree(const std::string& key) override;
  std::optional<std::string> ReadDefaultValue(const std::string& key) override;
  std::string Location() const override;
  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
};

// Where the store file lives for this user: $XDG_DATA_HOME/vantorel/classes.reg, with
// XDG_DATA_HOME (when absolute) defaulting to $HOME/.local/share. Empty when neither is set.
std::filesystem::path DefaultRegistryFile();

// The current user's classes root on this system: HKEY_CURRENT_USER\Software\Classes on
// Windows, the store file elsewhere.
std::unique_ptr<ClassesRegistry> OpenClassesRoot();

// Tells the desktop shell that file associations changed, so that it shows the new ones at once
// (Windows); nothing elsewhere, where the desktop association refreshes itself.
void NotifyAssociationsChanged();

#ifdef _WIN32
// The keys below HKEY_CURRENT_USER\`base` in place of the classes root, with the same
// operations; the tests work under a scratch key of their own.
std::unique_ptr<ClassesRegistry> OpenCurrentUserKey(const std::string& base);
#endif

// True when `key` names a key below the root: not empty, no empty part between backslashes.
bool IsValidKeyPath(const std::string& key);

}  // namespace vantorel
