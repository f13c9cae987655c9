// The per-user settings store. The program keeps its values in section "Vantorel": the GP2
// folder ("PATH"), the cockpit files loaded last ("Recent1" the newest, to "Recent8") and the
// folder of the last one ("LastFolder").
//
// On Windows the store is the registry under HKEY_CURRENT_USER\Software (the section is the
// sub-key). Elsewhere it is an INI file, $XDG_CONFIG_HOME/vantorel/vantorel.ini (default
// ~/.config/...), holding "[Vantorel]" and "PATH=...", replaced whole on every write so that a
// failed write leaves the old file intact. Errors are raised as SettingsError with the
// registry's texts.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "platform/Result.h"

namespace vantorel {

// what() is the registry's text; reason() says which file or key and why ("cannot write
// /home/ann/.config/vantorel/vantorel.ini (Permission denied)"), empty when there is nothing to add.
class SettingsError : public Error {
 public:
  explicit SettingsError(const std::string& text, std::string reason = {}) : Error(text), reason_(std::move(reason)) {}
  const std::string& reason() const { return reason_; }

 private:
  std::string reason_;
};

class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  // A missing section or value reads as `fallback`.
  virtual std::string ReadString(const std::string& section, const std::string& name, const std::string& fallback) = 0;
  virtual void WriteString(const std::string& section, const std::string& name, const std::string& value) = 0;
};

class IniSettingsStore : public SettingsStore {
 public:
  explicit IniSettingsStore(std::filesystem::path file) : file_(std::move(file)) {}
  std::string ReadString(const std::string& section, const std::string& name, const std::string& fallback) override;
  void WriteString(const std::string& section, const std::string& name, const std::string& value) override;
  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
};

// Where the INI store lives for this user: $XDG_CONFIG_HOME/vantorel/vantorel.ini, with
// XDG_CONFIG_HOME defaulting to $HOME/.config.
std::filesystem::path DefaultSettingsFile();

// The current user's store on this system.
std::unique_ptr<SettingsStore> OpenUserSettings();

inline constexpr const char* kSettingsSection = "Vantorel";
inline constexpr const char* kGp2PathName = "PATH";
inline constexpr const char* kRecentFileNamePrefix = "Recent";  // "Recent1" to "Recent8"
inline constexpr const char* kLastCockpitFolderName = "LastFolder";

}  // namespace vantorel
