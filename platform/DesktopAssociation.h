// The desktop's own association of a file type with a program on Linux (built there only): the
// files of platform/DesktopFiles.h in the user's XDG folders. For the extension ".VTL":
//
//   <data>/mime/packages/vantorel-vtl.xml     the type application/x-vantorel-vtl for "*.vtl" in
//                                             any case, with the description as its comment
//   <data>/applications/vantorel-vtl.desktop  Exec=<the program, quoted when it must be> %f
//   <config>/mimeapps.list                    vantorel-vtl.desktop as the type's default
//
// <data> is $XDG_DATA_HOME (default ~/.local/share), <config> is $XDG_CONFIG_HOME (default
// ~/.config). After a change, update-mime-database and update-desktop-database refresh the
// desktop's caches in <data> when they are installed. System folders are never touched.
//
// A default application of the type that the association replaces in the user's mimeapps.list
// is kept in the desktop entry (kEarlierDefaultKey) and put back when the association is
// removed. The removal also looks at the system's folders: a vantorel.desktop for the type in
// <system data>/applications (the one a package installs), and a default for the type in a
// system mimeapps.list (<system config>/mimeapps.list, <system data>/applications/mimeapps.list),
// would still open the files; each is added to the type's [Removed Associations] in the user's
// mimeapps.list, and the removal's note says so. Some desktops (GLib's) still take a system
// list's default in spite of it, and the note says that too.
//
// UserDesktopAssociation (platform/DesktopFileType.h) is the current user's: XDG_DATA_HOME and
// XDG_CONFIG_HOME when absolute, else below $HOME; the absolute folders of XDG_DATA_DIRS
// (default /usr/local/share:/usr/share) and XDG_CONFIG_DIRS (default /etc/xdg) as the system's.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/DesktopFileType.h"
#include "platform/DesktopFiles.h"

namespace vantorel {

class DesktopAssociation : public DesktopFileTypes {
 public:
  DesktopAssociation(std::filesystem::path dataHome, std::filesystem::path configHome,
                     std::vector<std::filesystem::path> systemDataDirs = {},
                     std::vector<std::filesystem::path> systemConfigDirs = {})
      : dataHome_(std::move(dataHome)),
        configHome_(std::move(configHome)),
        systemDataDirs_(std::move(systemDataDirs)),
        systemConfigDirs_(std::move(systemConfigDirs)) {}

  // Writes the type, the desktop entry and the default, replacing what an earlier call wrote,
  // then refreshes. Stops at the first file that cannot be written.
  Result<> Install(const DesktopFileType& type) const override;
  // Removes exactly what Install writes for `extension`, putting back the default it replaced,
  // then hides the system's entries that would still open the type, and refreshes; what is not
  // there counts as removed, and other programs' entries stay. The note tells of the default put
  // back and of each system entry hidden.
  Result<std::string> Remove(const std::string& extension) const override;

  std::filesystem::path PackageFile(const DesktopNames& names) const;
  std::filesystem::path DesktopFile(const DesktopNames& names) const;
  std::filesystem::path MimeAppsFile() const { return configHome_ / "mimeapps.list"; }
  const std::filesystem::path& dataHome() const { return dataHome_; }
  const std::filesystem::path& configHome() const { return configHome_; }

 private:
  // A system entry that opens files of the type: a vantorel.desktop for it, or a default of a
  // system mimeapps.list (that file's path in `defaultIn`).
  struct SystemEntry {
    std::string id;
    std::filesystem::path defaultIn;
  };
  std::vector<SystemEntry> SystemEntries(const DesktopNames& names) const;

  std::filesystem::path dataHome_;
  std::filesystem::path configHome_;
  std::vector<std::filesystem::path> systemDataDirs_;
  std::vector<std::filesystem::path> systemConfigDirs_;
};

}  // namespace vantorel
