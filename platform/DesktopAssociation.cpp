#include "platform/DesktopAssociation.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#endif

#include "platform/FileOperation.h"
#include "platform/IniLines.h"
#include "platform/ProgramPath.h"
#include "platform/Utf8Path.h"

#ifndef _WIN32
extern char** environ;
#endif

namespace vantorel {

namespace {

constexpr const char* kDefaultSection = "Default Applications";
constexpr const char* kAddedSection = "Added Associations";
constexpr const char* kRemovedSection = "Removed Associations";

std::string XmlEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// A Desktop Entry string value: backslash, tab, line feed and carriage return escaped.
std::string DesktopStringValue(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

// ---- mimeapps.list: lines kept as they are, edited only where they name our type.

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string JoinLines(std::vector<std::string> lines) {
  while (!lines.empty() && TrimIniText(lines.back()).empty()) lines.pop_back();
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

// The key of an entry line ("type=..."), empty for headings, comments and blank lines.
std::string KeyOf(const std::string& line) {
  const std::string t = TrimIniText(line);
  if (t.empty() || t.front() == '#' || IsIniHeading(t)) return {};
  const auto eq = t.find('=');
  return eq == std::string::npos ? std::string() : TrimIniText(t.substr(0, eq));
}

std::vector<std::string> ListOf(const std::string& line) {
  std::vector<std::string> items;
  std::istringstream in(line.substr(line.find('=') + 1));
  for (std::string item; std::getline(in, item, ';');) {
    if (!TrimIniText(item).empty()) items.push_back(TrimIniText(item));
  }
  return items;
}

std::string ListLine(const std::string& key, const std::vector<std::string>& items) {
  std::string line = key + "=";
  for (const auto& item : items) line += item + ";";
  return line;
}

struct Range {
  size_t heading;  // index of the "[...]" line
  size_t end;      // one past the section's last line
};

std::optional<Range> FindSection(const std::vector<std::string>& lines, const std::string& section) {
  std::string name;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!IsIniHeading(lines[i], &name) || name != section) continue;
    size_t end = i + 1;
    while (end < lines.size() && !IsIniHeading(lines[end])) ++end;
    return Range{i, end};
  }
  return std::nullopt;
}

// Sets the entry `key` of `section` to `line`: the first entry for the key is replaced and
// later ones removed; without one the line goes after the section's last entry, and without
// the section a new one is added at the end.
void SetEntry(std::vector<std::string>& lines, const std::string& section, const std::string& key,
              const std::string& line) {
  auto range = FindSection(lines, section);
  if (!range) {
    if (!lines.empty() && !TrimIniText(lines.back()).empty()) lines.push_back("");
    lines.push_back("[" + std::string(section) + "]");
    lines.push_back(line);
    return;
  }
  bool done = false;
  for (size_t i = range->heading + 1; i < range->end;) {
    if (KeyOf(lines[i]) != key) {
      ++i;
    } else if (!done) {
      lines[i++] = line;
      done = true;
    } else {
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
      --range->end;
    }
  }
  if (done) return;
  size_t at = range->end;
  while (at > range->heading + 1 && TrimIniText(lines[at - 1]).empty()) --at;
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), line);
}

// Takes `id` out of the lists of `key` in `section`; a list left empty loses its line, and
// when `dropEmptySection`, a section left without entries loses its heading. True when
// anything changed.
bool RemoveFromList(std::vector<std::string>& lines, const std::string& section, const std::string& key,
                    const std::string& id, bool dropEmptySection) {
  auto range = FindSection(lines, section);
  if (!range) return false;
  bool changed = false;
  for (size_t i = range->heading + 1; i < range->end;) {
    if (KeyOf(lines[i]) != key) {
      ++i;
      continue;
    }
    auto items = ListOf(lines[i]);
    const auto kept = std::remove(items.begin(), items.end(), id);
    if (kept == items.end()) {
      ++i;
      continue;
    }
    changed = true;
    items.erase(kept, items.end());
    if (!items.empty()) {
      lines[i++] = ListLine(key, items);
    } else {
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
      --range->end;
    }
  }
  if (changed && dropEmptySection) {
    const bool empty = std::all_of(lines.begin() + static_cast<std::ptrdiff_t>(range->heading) + 1,
                                   lines.begin() + static_cast<std::ptrdiff_t>(range->end),
                                   [](const std::string& l) { return TrimIniText(l).empty(); });
    if (empty) {
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(range->heading),
                  lines.begin() + static_cast<std::ptrdiff_t>(range->end));
    }
  }
  return changed;
}

// ---- files

// The file's text; an empty text for a missing file, nothing when it cannot be read.
std::optional<std::string> ReadText(const std::filesystem::path& file) {
  std::error_code ec;
  const auto status = std::filesystem::status(file, ec);
  if (status.type() == std::filesystem::file_type::not_found) return std::string();
  if (!std::filesystem::exists(status)) return std::nullopt;
  // Only a regular file is opened: a pipe or a device in its place may never answer.
  if (!std::filesystem::is_regular_file(status)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

// Writes `text` to `file` whole, creating its folder.
Result<> WriteText(const std::filesystem::path& file, const std::string& text) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (!std::filesystem::is_directory(file.parent_path(), ec)) {
    return Result<>::Failure("cannot create the folder " + PathToUtf8(file.parent_path()));
  }
  if (!WriteFileReplacing(file, text.data(), text.size())) return Result<>::Failure("cannot write " + PathToUtf8(file));
  return Result<>::Success();
}

// Removes `file` if it is there.
Result<> RemoveFile(const std::filesystem::path& file) {
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(file, ec);
  if (!std::filesystem::exists(status)) return Result<>::Success();
  if (std::filesystem::is_directory(status) || !std::filesystem::remove(file, ec) || ec) {
    return Result<>::Failure("cannot remove " + PathToUtf8(file));
  }
  return Result<>::Success();
}

// Runs a refresh tool with its output discarded and waits for it. A tool that is not
// installed, or fails, is passed over: the files are in place, and the desktop reads them again
// at the latest when the next refresh runs.
void RunRefreshTool(const char* tool, const std::filesystem::path& folder) {
#ifndef _WIN32
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return;
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string program = tool;
  std::string argument = folder.string();
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, tool, &actions, nullptr, argv, environ) == 0) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  posix_spawn_file_actions_destroy(&actions);
#else
  (void)tool;
  (void)folder;
#endif
}

std::string PackageText(const DesktopNames& names, const std::string& description) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!-- Written by Vantorel when it was associated with the file type; removed with the association. -->\n"
         "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
         "  <mime-type type=\"" +
         names.mimeType +
         "\">\n"
         "    <comment>" +
         XmlEscaped(description) +
         "</comment>\n"
         "    <icon name=\"vantorel\"/>\n"
         "    <glob pattern=\"" +
         names.glob +
         "\" case-sensitive=\"false\"/>\n"
         "  </mime-type>\n"
         "</mime-info>\n";
}

std::string DesktopEntryText(const DesktopNames& names, const std::string& program) {
  return "# Written by Vantorel when it was associated with the file type; removed with the association.\n"
         "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Vantorel\n"
         "Exec=" +
         DesktopExecValue(program) +
         "\n"
         "Icon=vantorel\n"
         "MimeType=" +
         names.mimeType +
         ";\n"
         "NoDisplay=true\n"
         "Terminal=false\n";
}

}  // namespace

std::optional<DesktopNames> DesktopNamesFor(const std::string& extension) {
  std::string name = extension.rfind('.', 0) == 0 ? extension.substr(1) : extension;
  if (name.empty()) return std::nullopt;
  for (char& c : name) {
    const bool lower = c >= 'a' && c <= 'z', upper = c >= 'A' && c <= 'Z', digit = c >= '0' && c <= '9';
    if (!lower && !upper && !digit && c != '-' && c != '_' && c != '+') return std::nullopt;
    if (upper) c = static_cast<char>(c - 'A' + 'a');
  }
  return DesktopNames{"application/x-vantorel-" + name, "vantorel-" + name + ".desktop", "vantorel-" + name + ".xml",
                      "*." + name};
}

std::string DesktopExecValue(const std::string& program) {
  constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  const bool quote = program.empty() || program.find_first_of(kReserved) != std::string::npos;
  std::string argument = quote ? "\"" : "";
  for (char c : program) {
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) argument += '\\';
    if (c == '%') argument += '%';
    argument += c;
  }
  if (quote) argument += '"';
  return DesktopStringValue(argument) + " %f";
}

std::string WithDefaultApplication(const std::string& text, const std::string& mimeType, const std::string& desktopId) {
  auto lines = SplitLines(text);
  SetEntry(lines, kDefaultSection, mimeType, mimeType + "=" + desktopId);
  std::vector<std::string> added{desktopId};
  if (auto range = FindSection(lines, kAddedSection)) {
    for (size_t i = range->heading + 1; i < range->end; ++i) {
      if (KeyOf(lines[i]) != mimeType) continue;
      for (const auto& item : ListOf(lines[i])) {
        if (std::find(added.begin(), added.end(), item) == added.end()) added.push_back(item);
      }
    }
  }
  SetEntry(lines, kAddedSection, mimeType, ListLine(mimeType, added));
  RemoveFromList(lines, kRemovedSection, mimeType, desktopId, false);
  return JoinLines(lines);
}

std::string WithoutDefaultApplication(const std::string& text, const std::string& mimeType,
                                      const std::string& desktopId) {
  auto lines = SplitLines(text);
  bool changed = RemoveFromList(lines, kDefaultSection, mimeType, desktopId, true);
  changed = RemoveFromList(lines, kAddedSection, mimeType, desktopId, true) || changed;
  return changed ? JoinLines(lines) : text;
}

std::filesystem::path DesktopAssociation::PackageFile(const DesktopNames& names) const {
  return dataHome_ / "mime" / "packages" / names.packageFile;
}

std::filesystem::path DesktopAssociation::DesktopFile(const DesktopNames& names) const {
  return dataHome_ / "applications" / names.desktopId;
}

Result<> DesktopAssociation::Install(const DesktopFileType& type) const {
  const std::string failed = "Failed to associate the desktop's file type: ";
  const auto names = DesktopNamesFor(type.extension);
  if (!names) {
    return Result<>::Failure(failed + "no file type can be named after the extension '" + type.extension + "'");
  }
  if (dataHome_.empty() || configHome_.empty()) {
    return Result<>::Failure(failed + "no home folder is known (HOME is not set)");
  }
  // A desktop entry cannot run a program whose name holds '=', nor hold a line break.
  // Its text is UTF-8, so a program whose path is not cannot be named in it.
  if (type.program.empty() || type.program.find_first_of("=\r\n") != std::string::npos || !IsValidUtf8(type.program)) {
    return Result<>::Failure(failed + "a desktop entry cannot start the program '" + type.program + "'");
  }
  if (Result<> r = WriteText(PackageFile(*names), PackageText(*names, type.description)); !r.ok()) {
    return Result<>::Failure(failed + r.reason());
  }
  if (Result<> r = WriteText(DesktopFile(*names), DesktopEntryText(*names, type.program)); !r.ok()) {
    return Result<>::Failure(failed + r.reason());
  }
  const auto list = ReadText(MimeAppsFile());
  if (!list) return Result<>::Failure(failed + "cannot read " + PathToUtf8(MimeAppsFile()));
  const std::string edited = WithDefaultApplication(*list, names->mimeType, names->desktopId);
  if (edited != *list) {
    if (Result<> r = WriteText(MimeAppsFile(), edited); !r.ok()) return Result<>::Failure(failed + r.reason());
  }
  RunRefreshTool("update-mime-database", dataHome_ / "mime");
  RunRefreshTool("update-desktop-database", dataHome_ / "applications");
  return Result<>::Success();
}

Result<> DesktopAssociation::Remove(const std::string& extension) const {
  const std::string failed = "Failed to remove the desktop's file type: ";
  const auto names = DesktopNamesFor(extension);
  // Nothing can have been written for an extension without names.
  if (!names) return Result<>::Success();
  if (dataHome_.empty() || configHome_.empty()) {
    return Result<>::Failure(failed + "no home folder is known (HOME is not set)");
  }
  bool changed = false;
  for (const auto& file : {PackageFile(*names), DesktopFile(*names)}) {
    std::error_code ec;
    changed = std::filesystem::exists(std::filesystem::symlink_status(file, ec)) || changed;
    if (Result<> r = RemoveFile(file); !r.ok()) return Result<>::Failure(failed + r.reason());
  }
  const auto list = ReadText(MimeAppsFile());
  if (!list) return Result<>::Failure(failed + "cannot read " + PathToUtf8(MimeAppsFile()));
  const std::string edited = WithoutDefaultApplication(*list, names->mimeType, names->desktopId);
  if (edited != *list) {
    // A list that held nothing but our entries was ours alone.
    const bool empty = edited.find_first_not_of(" \t\r\n") == std::string::npos;
    const Result<> r = empty ? RemoveFile(MimeAppsFile()) : WriteText(MimeAppsFile(), edited);
    if (!r.ok()) return Result<>::Failure(failed + r.reason());
  }
  if (changed) {
    RunRefreshTool("update-mime-database", dataHome_ / "mime");
    RunRefreshTool("update-desktop-database", dataHome_ / "applications");
  }
  return Result<>::Success();
}

std::unique_ptr<DesktopAssociation> UserDesktopAssociation() {
#ifdef _WIN32
  return nullptr;
#else
  return std::make_unique<DesktopAssociation>(XdgFolder("XDG_DATA_HOME", ".local/share"),
                                              XdgFolder("XDG_CONFIG_HOME", ".config"));
#endif
}

}  // namespace vantorel
