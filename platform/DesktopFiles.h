// The text of the files that associate a file type with a program on a Linux desktop, as the
// shared-mime-info, Desktop Entry and MIME applications specifications describe them. For the
// extension ".VTL":
//
//   vantorel-vtl.xml      the type application/x-vantorel-vtl for "*.vtl" in any case, with the
//                         description as its comment
//   vantorel-vtl.desktop  Exec=<the program, quoted when it must be> %f
//   mimeapps.list         vantorel-vtl.desktop as the type's default
//
// Everything here builds or edits text; platform/DesktopAssociation.h puts the files in place.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vantorel {

// The names the association uses for an extension.
struct DesktopNames {
  std::string mimeType;     // "application/x-vantorel-vtl"
  std::string desktopId;    // "vantorel-vtl.desktop"
  std::string packageFile;  // "vantorel-vtl.xml"
  std::string glob;         // "*.vtl"
};
// The desktop entry the package installs for every user, which opens the cockpit files too.
inline constexpr const char* kPackageDesktopId = "vantorel.desktop";
// Nothing when the extension (after its leading dot) is empty or holds other characters than
// ASCII letters, digits, '-', '_' and '+'.
std::optional<DesktopNames> DesktopNamesFor(const std::string& extension);

// The Exec value that starts `program` with the opened file: the program, quoted and escaped as
// the Desktop Entry Specification says when it holds a blank or a reserved character, '%'
// doubled, the value's own escapes applied, then " %f".
std::string DesktopExecValue(const std::string& program);

// The shared-mime-info package that defines the type, with `description` as its comment.
std::string MimePackageText(const DesktopNames& names, const std::string& description);
// The desktop entry that opens files of the type with `program`. An `earlierDefault`, the
// type's default application that the association replaced, is kept in it as the value of
// kEarlierDefaultKey, for the removal to put back.
std::string DesktopEntryText(const DesktopNames& names, const std::string& program,
                             const std::string& earlierDefault = {});
inline constexpr const char* kEarlierDefaultKey = "X-Vantorel-Earlier-Default";

// mimeapps.list `text` with `desktopId` made the default application of `mimeType` ([Default
// Applications]) and added first to its associations ([Added Associations]), and taken out of
// its [Removed Associations]. Every other line stays as it was.
std::string WithDefaultApplication(const std::string& text, const std::string& mimeType, const std::string& desktopId);
// mimeapps.list `text` without `desktopId` for `mimeType` in [Default Applications] and [Added
// Associations]; a line left empty goes, and so does a section left empty. Other lines stay.
// With an `earlierDefault` (a value of [Default Applications], "other.desktop"), that takes the
// place of `desktopId` in the type's default instead: a line that held only `desktopId` becomes
// "mimeType=earlierDefault" again.
std::string WithoutDefaultApplication(const std::string& text, const std::string& mimeType,
                                      const std::string& desktopId, const std::string& earlierDefault = {});
// The value of `mimeType` in the [Default Applications] of mimeapps.list `text`; empty without one.
std::string DefaultApplicationOf(const std::string& text, const std::string& mimeType);
// The items of a list value ("a.desktop;b.desktop;"), in order.
std::vector<std::string> ListItemsOf(const std::string& value);
// mimeapps.list `text` with `desktopId` added last to the [Removed Associations] of `mimeType`,
// so that the desktop no longer opens files of the type with it; as it was when it is there.
std::string WithRemovedAssociation(const std::string& text, const std::string& mimeType, const std::string& desktopId);

}  // namespace vantorel
