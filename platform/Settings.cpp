/*
 * Settings are kept in an INI file that each call reads afresh, so no parsed copy outlives a call.
 * Writing changes one value in the parsed lines and then replaces the file with their whole text.
 * Reads and writes both load through ReadLines, so a file that exists but cannot be read raises an
 * error before a write could replace it with little more than the new value.
 */
#include "platform/Settings.h"

#include "platform/FileOperation.h"
#include "platform/FileText.h"
#include "platform/IniLines.h"
#include "platform/ProgramPath.h"
#include "platform/Utf8Path.h"

namespace vantorel {

namespace {

// The file's lines; a missing file has none.
IniLines ReadLines(const std::filesystem::path& file) {
  const Result<std::string> text = ReadFileText(file, {.missingReadsEmpty = true});
  if (text.ok()) return IniLines(*text, IniLines::Style::kPlain);
  std::error_code ec;
  // A name the system cannot look at reads as missing too.
  if (!std::filesystem::exists(std::filesystem::status(file, ec))) return IniLines({}, IniLines::Style::kPlain);
  if (text.reason() == kFolderReason || text.reason() == kNotRegularFileReason) {
    throw SettingsError("Cannot read settings file \"" + file.string() + "\": it is not a regular file");
  }
  throw SettingsError("Cannot read settings file \"" + file.string() + "\"");
}

}  // namespace

std::string IniSettingsStore::ReadString(const std::string& section, const std::string& name,
                                         const std::string& fallback) {
  return ReadLines(file_).Get(section, name).value_or(fallback);
}

void IniSettingsStore::WriteString(const std::string& section, const std::string& name, const std::string& value) {
  const std::string where = PathToUtf8(file_);
  // Checked before the file is read: a line break would end the entry early, and the rest of the
  // value would come back as a line of its own.
  if (value.find_first_of("\r\n") != std::string::npos) {
    throw SettingsError("Failed to set data for '" + name + "'",
                        "cannot write " + where + " (the value holds a line break)");
  }
  IniLines lines = ReadLines(file_);
  lines.Set(section, name, value);

  std::error_code ec;
  std::filesystem::create_directories(file_.parent_path(), ec);
  // An existing folder is no error for create_directories, so the result is judged by looking
  // again. That second call resets ec, and an empty ec here means the path exists as something
  // else.
  if (ec || !std::filesystem::is_directory(file_.parent_path(), ec)) {
    throw SettingsError("Failed to create key " + section,
                        "cannot make the folder " + PathToUtf8(file_.parent_path()) + " (" +
                            (ec ? ec.message() : std::string("another file has its name")) + ")");
  }
  const std::string bytes = lines.Text();
  if (const Result<> written = WriteFileReplacing(file_, bytes.data(), bytes.size()); !written) {
    throw SettingsError("Failed to set data for '" + name + "'",
                        "cannot write " + where + " (" + written.reason() + ")");
  }
}

std::filesystem::path DefaultSettingsFile() {
  std::filesystem::path base = XdgFolder("XDG_CONFIG_HOME", ".config");
  // With no base folder known, the path depends on the process's current folder at the time of the
  // call.
  if (base.empty()) base = std::filesystem::current_path() / ".config";
  return base / "vantorel" / "vantorel.ini";
}

#ifndef _WIN32
std::unique_ptr<SettingsStore> OpenUserSettings() { return std::make_unique<IniSettingsStore>(DefaultSettingsFile()); }
#endif

}  // namespace vantorel
