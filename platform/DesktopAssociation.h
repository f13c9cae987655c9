// The desktop's own association of a file type with a program, for systems other than Windows:
// files in the user's XDG folders that the shared-mime-info, Desktop Entry and MIME applications
// specifications describe. For the extension ".VTL":
//
//   <data>/mime/packages/vantorel-vtl.xml     the type application/x-vantorel-vtl for "*.vtl" in
//                                             any case, with the description as its comment
//   <data>/applications/vantorel-vtl.desktop  Exec=<the program, quoted when it must be> %f
//   <config>/mimeapps.list                    vantorel-vtl.desktop as the type's default
//
// <data> is $XDG_DATA_HOME (default ~/.local/share), <config> is $XDG_CONFIG_HOME (default
// ~/.config). After a change, update-mime-database and update-desktop-database refresh the
// desktop's caches in <data> when they are installed. System folders are never touched.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/Registry.h"

namespace vantorel {

// What the desktop is told about a file type.
struct DesktopFileType {
  std::string extension;    // with its leading dot: ".VTL"
  std::string description;  // "GP2 Gaugewright File"
  std::string program;      // the full path of the program that opens files of the type (UTF-8)
};

// The names the association uses for an extension.
struct DesktopNames {
  std::string mimeType;     // "application/x-vantorel-vtl"
  std::string desktopId;    // "vantorel-vtl.desktop"
  std::string packageFile;  // "vantorel-vtl.xml"
  std::string glob;         // "*.vtl"
};
// Nothing when the extension (after its leading dot) is empty or holds other characters than
// ASCII letters, digits, '-', '_' and '+'.
std::optional<DesktopNames> DesktopNamesFor(const std::string& extension);

// The Exec value that starts `program` with the opened file: the program, quoted and escaped as
// the Desktop Entry Specification says when it holds a blank or a reserved character, '%'
// doubled, the value's own escapes applied, then " %f".
std::string DesktopExecValue(const std::string& program);

// mimeapps.list `text` with `desktopId` made the default application of `mimeType` ([Default
// Applications]) and added first to its associations ([Added Associations]), and taken out of
// its [Removed Associations]. Every other line stays as it was.
std::string WithDefaultApplication(const std::string& text, const std::string& mimeType, const std::string& desktopId);
// mimeapps.list `text` without `desktopId` for `mimeType` in [Default Applications] and [Added
// Associations]; a line left empty goes, and so does a section left empty. Other lines stay.
std::string WithoutDefaultApplication(const std::string& text, const std::string& mimeType,
                                      const std::string& desktopId);

class DesktopAssociation {
 public:
  DesktopAssociation(std::filesystem::path dataHome, std::filesystem::path configHome)
      : dataHome_(std::move(dataHome)), configHome_(std::move(configHome)) {}

  // Writes the type, the desktop entry and the default, replacing what an earlier call wrote,
  // then refreshes. Stops at the first file that cannot be written.
  Result<> Install(const DesktopFileType& type) const;
  // Removes exactly what Install writes for `extension`, then refreshes; what is not there
  // counts as removed, and other programs' entries stay.
  Result<> Remove(const std::string& extension) const;

  std::filesystem::path PackageFile(const DesktopNames& names) const;
  std::filesystem::path DesktopFile(const DesktopNames& names) const;
  std::filesystem::path MimeAppsFile() const { return configHome_ / "mimeapps.list"; }
  const std::filesystem::path& dataHome() const { return dataHome_; }
  const std::filesystem::path& configHome() const { return configHome_; }

 private:
  std::filesystem::path dataHome_;
  std::filesystem::path configHome_;
};

// The current user's association: XDG_DATA_HOME and XDG_CONFIG_HOME when absolute, else below
// $HOME. Null on Windows, where the registry entries are the association.
std::unique_ptr<DesktopAssociation> UserDesktopAssociation();

}  // namespace vantorel
