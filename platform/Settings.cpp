/*
 * Keeps named values in the sections of an INI file. Both reading and writing start from the
 * file's current lines, so changes made to it by hand are seen at the next call. A write alters or
 * adds one entry in that list and then replaces the whole file, leaving the other lines and their
 * order as they were. Failures to read or write are raised as SettingsError.
 */
#include "platform/Settings.h"

#include <fstream>
#include <sstream>
#include <vector>

#include "platform/FileOperation.h"
#include "platform/IniLines.h"
#include "platform/ProgramPath.h"

namespace vantorel {

namespace {

// The file's lines; a missing file has none.
std::vector<std::string> ReadLines(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::error_code ec;
  const auto status = std::filesystem::status(file, ec);
  if (!std::filesystem::exists(status)) return lines;
  // Only a regular file is opened: a pipe or a device in its place may never answer.
  if (!std::filesystem::is_regular_file(status)) {
    throw SettingsError("Cannot read settings file \"" + file.string() + "\": it is not a regular file");
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) throw SettingsError("Cannot read settings file \"" + file.string() + "\"");
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Blank lines and comments are kept too, because WriteString writes this list back.
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

std::string IniSettingsStore::ReadString(const std::string& section, const std::string& name,
                                         const std::string& fallback) {
  std::string current;
  for (const auto& line : ReadLines(file_)) {
    if (IsIniHeading(line, &current)) continue;
    // Section and value names are compared with their case, unlike the keys of the registry store.
    if (current != section) continue;
    const auto eq = line.find('=');
    // Blanks around the value are not part of it, as around the name.
    if (eq != std::string::npos && TrimIniText(line.substr(0, eq)) == name) return TrimIniText(line.substr(eq + 1));
  }
  return fallback;
}

void IniSettingsStore::WriteString(const std::string& section, const std::string& name, const std::string& value) {
  // A line break would split the entry, and the rest would be read as a line of its own.
  if (value.find_first_of("\r\n") != std::string::npos) {
    throw SettingsError("Failed to set data for '" + name + "'");
  }
  std::vector<std::string> lines = ReadLines(file_);
  const std::string entry = name + "=" + value;
  std::string current;
  // Stops on the heading of the wanted section, or at the end of the list when there is none.
  size_t start = 0;
  while (start < lines.size() && !(IsIniHeading(lines[start], &current) && current == section)) ++start;
  if (start == lines.size()) {
    lines.push_back("[" + section + "]");
    lines.push_back(entry);
  } else {
    size_t end = start + 1;
    bool replaced = false;
    // Looks no further than the next heading, so an entry of the same name in another section is
    // left alone.
    for (; end < lines.size() && !IsIniHeading(lines[end], nullptr); ++end) {
      const auto eq = lines[end].find('=');
      if (eq != std::string::npos && TrimIniText(lines[end].substr(0, eq)) == name) {
        lines[end] = entry;
        replaced = true;
        break;
      }
    }
    // Here end is the next heading or the end of the list, so the entry becomes the section's last
    // line. With the lines [A], x=1, [B], it goes in at index 2, before [B].
    if (!replaced) lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(end), entry);
  }

  std::error_code ec;
  std::filesystem::create_directories(file_.parent_path(), ec);
  if (ec || !std::filesystem::is_directory(file_.parent_path(), ec)) {
    throw SettingsError("Failed to create key " + section);
  }
  std::ostringstream text;
  for (const auto& line : lines) text << line << '\n';
  const std::string bytes = text.str();
  if (!WriteFileReplacing(file_, bytes.data(), bytes.size())) {
    throw SettingsError("Failed to set data for '" + name + "'");
  }
}

std::filesystem::path DefaultSettingsFile() {
  std::filesystem::path base = XdgFolder("XDG_CONFIG_HOME", ".config");
  // With no home known, the file goes below the current folder, so the result is not empty.
  if (base.empty()) base = std::filesystem::current_path() / ".config";
  return base / "vantorel" / "vantorel.ini";
}

#ifndef _WIN32
std::unique_ptr<SettingsStore> OpenUserSettings() { return std::make_unique<IniSettingsStore>(DefaultSettingsFile()); }
#endif

}  // namespace vantorel
