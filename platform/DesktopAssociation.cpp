#include "platform/DesktopAssociation.h"

#include "platform/DesktopTools.h"
#include "platform/FileOperation.h"
#include "platform/FileText.h"
#include "platform/ProgramPath.h"
#include "platform/Utf8Path.h"

namespace vantorel {

namespace {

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

}  // namespace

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
  if (Result<> r = WriteText(DesktopFile(*names), DesktopEntryText(*names, type.program)); !r.ok()) {
    return Result<>::Failure(failed + r.reason());
  }
  const Result<std::string> list = ReadFileText(MimeAppsFile(), {.missingReadsEmpty = true});
  if (!list.ok()) return Result<>::Failure(failed + "cannot read " + PathToUtf8(MimeAppsFile()));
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
  const Result<std::string> list = ReadFileText(MimeAppsFile(), {.missingReadsEmpty = true});
  if (!list.ok()) return Result<>::Failure(failed + "cannot read " + PathToUtf8(MimeAppsFile()));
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

std::unique_ptr<DesktopFileTypes> UserDesktopAssociation() {
  return std::make_unique<DesktopAssociation>(XdgFolder("XDG_DATA_HOME", ".local/share"),
                                              XdgFolder("XDG_CONFIG_HOME", ".config"));
}

}  // namespace vantorel
