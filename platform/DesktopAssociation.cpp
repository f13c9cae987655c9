/*
 * Ties a file type to the program by writing a MIME package and a desktop entry below the data
 * folder and editing the user's mimeapps.list, and undoes this on removal. The three places depend
 * on each other: Install stores the default it displaces inside the desktop entry, and Remove
 * reads it from there before deleting that entry. Failures come back as results with a reason, and
 * a failing step ends the operation with the earlier steps left in place. The texts themselves are
 * built and edited as strings by the DesktopFiles functions.
 */
#include "platform/DesktopAssociation.h"

#include <algorithm>
#include <cstdlib>

#include "platform/DesktopTools.h"
#include "platform/FileOperation.h"
#include "platform/FileText.h"
#include "platform/IniLines.h"
#include "platform/ProgramPath.h"
#include "platform/Utf8Path.h"

namespace vantorel {

namespace {

// Writes `text` to `file` whole, creating its folder.
Result<> WriteText(const std::filesystem::path& file, const std::string& text) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  // The folder's presence decides, not the error code of the creation, so a folder that was
  // already there counts as success.
  if (!std::filesystem::is_directory(file.parent_path(), ec)) {
    return Result<>::Failure("cannot create the folder " + PathToUtf8(file.parent_path()));
  }
  if (!WriteFileReplacing(file, text.data(), text.size())) return Result<>::Failure("cannot write " + PathToUtf8(file));
  return Result<>::Success();
}

// Removes `file` if it is there.
Result<> RemoveFile(const std::filesystem::path& file) {
  std::error_code ec;
  // symlink_status does not follow links, so a link whose target is gone is still found, and the
  // link itself is removed, not its target.
  const auto status = std::filesystem::symlink_status(file, ec);
  if (!std::filesystem::exists(status)) return Result<>::Success();
  if (std::filesystem::is_directory(status) || !std::filesystem::remove(file, ec) || ec) {
    return Result<>::Failure("cannot remove " + PathToUtf8(file));
  }
  return Result<>::Success();
}

bool Holds(const std::vector<std::string>& items, const std::string& item) {
  return std::find(items.begin(), items.end(), item) != items.end();
}

// The default application kept in our desktop entry at `file`; empty without one.
std::string RememberedDefault(const std::filesystem::path& file) {
  // An entry that cannot be read gives the same answer as a missing one: no default to put back.
  const Result<std::string> text = ReadFileText(file, {.missingReadsEmpty = true});
  if (!text.ok()) return {};
  return IniLines(*text, IniLines::Style::kDesktop).Get("Desktop Entry", kEarlierDefaultKey).value_or("");
}

// The absolute folders of a list of folders separated by ':' in `variable`, or of `fallback`.
std::vector<std::filesystem::path> XdgFolders(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  // A variable that is set but empty counts as unset and takes the fallback.
  std::string list = value != nullptr && *value != '\0' ? value : fallback;
  std::vector<std::filesystem::path> folders;
  size_t start = 0;
  while (start <= list.size()) {
    // Without a further ':' find gives npos, which min turns into the list's end. For
    // "/usr/local/share:/usr/share" (27 characters) the pieces are 0 to 16 and 17 to 27; start
    // then becomes 28 and the loop ends.
    const size_t end = std::min(list.find(':', start), list.size());
    const std::filesystem::path folder = list.substr(start, end - start);
    // Relative and empty pieces are dropped. A variable holding nothing else gives an empty
    // result, not the fallback.
    if (folder.is_absolute()) folders.push_back(folder);
    start = end + 1;
  }
  return folders;
}

}  // namespace

// With an empty dataHome_ this would be a path relative to the working directory, so Install and
// Remove refuse to go on before they use it.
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
  if (Result<> r = WriteText(PackageFile(*names), MimePackageText(*names, type.description)); !r.ok()) {
    return Result<>::Failure(failed + r.reason());
  }
  // A missing list reads as empty, but an unreadable one stops here, before the desktop entry is
  // written and before the list could be overwritten with only our entries.
  const Result<std::string> list = ReadFileText(MimeAppsFile(), {.missingReadsEmpty = true});
  if (!list.ok()) return Result<>::Failure(failed + "cannot read " + PathToUtf8(MimeAppsFile()));
  // The default this replaces, to be put back on removal; when we are the default already (an
  // association made again), the one remembered the first time.
  std::string earlier = DefaultApplicationOf(*list, names->mimeType);
  if (Holds(ListItemsOf(earlier), names->desktopId)) earlier = RememberedDefault(DesktopFile(*names));
  // This comes after RememberedDefault, since it overwrites the entry that value is read from, and
  // before the list is written, so the displaced default is already on disk when the list loses
  // it. With viewer.desktop as default, the first call stores it; a second call finds our own id
  // there and carries viewer.desktop over.
  if (Result<> r = WriteText(DesktopFile(*names), DesktopEntryText(*names, type.program, earlier)); !r.ok()) {
    return Result<>::Failure(failed + r.reason());
  }
  const std::string edited = WithDefaultApplication(*list, names->mimeType, names->desktopId);
  if (edited != *list) {
    if (Result<> r = WriteText(MimeAppsFile(), edited); !r.ok()) return Result<>::Failure(failed + r.reason());
  }
  RunRefreshTool("update-mime-database", dataHome_ / "mime");
  RunRefreshTool("update-desktop-database", dataHome_ / "applications");
  return Result<>::Success();
}

Result<std::string> DesktopAssociation::Remove(const std::string& extension) const {
  using Failed = Result<std::string>;
  const std::string failed = "Failed to remove the desktop's file type: ";
  const auto names = DesktopNamesFor(extension);
  // Nothing can have been written for an extension without names.
  if (!names) return std::string();
  if (dataHome_.empty() || configHome_.empty()) {
    return Failed::Failure(failed + "no home folder is known (HOME is not set)");
  }
  // Read this before the loop below, which deletes the file that holds it.
  const std::string earlier = RememberedDefault(DesktopFile(*names));
  bool changed = false;
  for (const auto& file : {PackageFile(*names), DesktopFile(*names)}) {
    std::error_code ec;
    // The file is looked for before it is removed, since RemoveFile also succeeds for a missing
    // one. Once true, changed stays true for the second file.
    changed = std::filesystem::exists(std::filesystem::symlink_status(file, ec)) || changed;
    if (Result<> r = RemoveFile(file); !r.ok()) return Failed::Failure(failed + r.reason());
  }
  const Result<std::string> list = ReadFileText(MimeAppsFile(), {.missingReadsEmpty = true});
  if (!list.ok()) return Failed::Failure(failed + "cannot read " + PathToUtf8(MimeAppsFile()));
  std::string edited = WithoutDefaultApplication(*list, names->mimeType, names->desktopId, earlier);
  std::string note;
  const auto addLine = [&note](const std::string& line) { note += (note.empty() ? "" : "\n") + line; };
  // Tested on the list as it was read, not as edited. If the user has since chosen another
  // program, our id is not among the defaults, nothing is put back and the note stays silent about
  // it.
  if (!earlier.empty() && Holds(ListItemsOf(DefaultApplicationOf(*list, names->mimeType)), names->desktopId)) {
    addLine(ListItemsOf(earlier).front() + " opens " + extension + " files again, as before the association.");
  }
  const std::string listed = "it is listed under Removed Associations in " + PathToUtf8(MimeAppsFile());
  for (const SystemEntry& entry : SystemEntries(*names)) {
    // Each pass edits the result of the one before, so the hidden entries add up and the file is
    // written once, after the loop.
    edited = WithRemovedAssociation(edited, names->mimeType, entry.id);
    if (entry.defaultIn.empty()) {
      addLine(entry.id + ", installed for all users, no longer opens " + extension + " files for you: " + listed + ".");
    } else {
      addLine(entry.id + " is the default for " + extension + " files set for all users in " +
              PathToUtf8(entry.defaultIn) + "; " + listed + ", which not every desktop applies to a default.");
    }
  }
  if (edited != *list) {
    // A list that held nothing but our entries was ours alone.
    const bool empty = edited.find_first_not_of(" \t\r\n") == std::string::npos;
    // When only blanks remain the file is deleted, so an association made without a mimeapps.list
    // leaves none behind.
    const Result<> r = empty ? RemoveFile(MimeAppsFile()) : WriteText(MimeAppsFile(), edited);
    if (!r.ok()) return Failed::Failure(failed + r.reason());
  }
  // The caches are refreshed only when one of our two files was there; an edit of mimeapps.list
  // alone does not cause it.
  if (changed) {
    RunRefreshTool("update-mime-database", dataHome_ / "mime");
    RunRefreshTool("update-desktop-database", dataHome_ / "applications");
  }
  return note;
}

// Gathers candidates in two passes: first the package's desktop entry in the system data folders,
// then the defaults named in the system lists. An id appears once in the result, whichever way it
// was found.
std::vector<DesktopAssociation::SystemEntry> DesktopAssociation::SystemEntries(const DesktopNames& names) const {
  std::vector<SystemEntry> entries;
  const auto add = [&](const std::string& id, const std::filesystem::path& defaultIn) {
    // Our own per-user entry is left out, because Remove deals with it directly and must not list
    // it as a removed association.
    if (id == names.desktopId) return;
    const auto known = std::find_if(entries.begin(), entries.end(), [&](const SystemEntry& e) { return e.id == id; });
    if (known == entries.end()) {
      entries.push_back({id, defaultIn});
    } else if (known->defaultIn.empty()) {
      // An id found first as an installed entry has no path yet and takes that of the first list
      // naming it; later lists do not replace it. So vantorel.desktop, found in a data folder and
      // then in /etc/xdg/mimeapps.list, ends as one entry with that path.
      known->defaultIn = defaultIn;
    }
  };
  std::vector<std::filesystem::path> lists;
  // The configuration folders' lists go before the data folders' lists, so with an id in both, the
  // note names the configuration file.
  for (const auto& folder : systemConfigDirs_) lists.push_back(folder / "mimeapps.list");
  for (const auto& folder : systemDataDirs_) {
    const Result<std::string> entry =
        ReadFileText(folder / "applications" / kPackageDesktopId, {.missingReadsEmpty = true});
    const IniLines lines(entry.ok() ? *entry : std::string(), IniLines::Style::kDesktop);
    // An installed entry counts only if its MimeType list names this type; a package that does not
    // handle the type is not hidden.
    if (Holds(ListItemsOf(lines.Get("Desktop Entry", "MimeType").value_or("")), names.mimeType)) {
      add(kPackageDesktopId, {});
    }
    lists.push_back(folder / "applications" / "mimeapps.list");
  }
  for (const auto& file : lists) {
    const Result<std::string> text = ReadFileText(file, {.missingReadsEmpty = true});
    // An unreadable system list is passed over, unlike the user's own list, since it is only
    // looked at and never written.
    if (!text.ok()) continue;
    for (const std::string& id : ListItemsOf(DefaultApplicationOf(*text, names.mimeType))) add(id, file);
  }
  return entries;
}

std::unique_ptr<DesktopFileTypes> UserDesktopAssociation() {
  // The home folders and the folder lists come in pairs of the same type, data before
  // configuration; swapped arguments would still compile and put the files in the wrong place.
  return std::make_unique<DesktopAssociation>(
      XdgFolder("XDG_DATA_HOME", ".local/share"), XdgFolder("XDG_CONFIG_HOME", ".config"),
      XdgFolders("XDG_DATA_DIRS", "/usr/local/share:/usr/share"), XdgFolders("XDG_CONFIG_DIRS", "/etc/xdg"));
}

}  // namespace vantorel
