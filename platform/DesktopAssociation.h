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
// UserDesktopAssociation (platform/DesktopFileType.h) is the current user's: XDG_DATA_HOME and
// XDG_CONFIG_HOME when absolute, else below $HOME.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/DesktopFileType.h"
#include "platform/DesktopFiles.h"

namespace vantorel {

class DesktopAssociation : public DesktopFileTypes {
 public:
  DesktopAssociation(std::filesystem::path dataHome, std::filesystem::path configHome)
      : dataHome_(std::move(dataHome)), configHome_(std::move(configHome)) {}

  // Writes the type, the desktop entry and the default, replacing what an earlier call wrote,
  // then refreshes. Stops at the first file that cannot be written.
  Result<> Install(const DesktopFileType& type) const override;
  // Removes exactly what Install writes for `extension`, then refreshes; what is not there
  // counts as removed, and other programs' entries stay.
  Result<> Remove(const std::string& extension) const override;

  std::filesystem::path PackageFile(const DesktopNames& names) const;
  std::filesystem::path DesktopFile(const DesktopNames& names) const;
  std::filesystem::path MimeAppsFile() const { return configHome_ / "mimeapps.list"; }
  const std::filesystem::path& dataHome() const { return dataHome_; }
  const std::filesystem::path& configHome() const { return configHome_; }

 private:
  std::filesystem::path dataHome_;
  std::filesystem::path configHome_;
};

}  // namespace vantorel
