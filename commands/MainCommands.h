// The main window's own commands: the first show, Set GP2 Path and its folder rule, Save PCX
// File, Patch GP2, About and the window's destruction. The load is in commands/LoadCommand.h.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "commands/CockpitWindow.h"
#include "commands/Dialogs.h"
#include "commands/LoadCommand.h"
#include "commands/MainWindowState.h"
#include "commands/PatchCommand.h"
#include "platform/FileOperation.h"

namespace vantorel {

inline constexpr const char* kApplicationTitle = "Vantorel";
inline constexpr const char* kCurrentFolderPrefix = "Current : ";
inline constexpr const char* kUnableToSavePrefix = "Error: Unable to save to ";
// Save PCX File after a patch removed the temporary picture, when the cockpit file cannot give
// the picture again (the reason follows).
inline constexpr const char* kCockpitGoneForSaveText =
    "The cockpit picture cannot be saved: the cockpit file cannot be read. Load a cockpit again.";
inline constexpr const char* kCockpitChangedForSaveText =
    "The cockpit picture cannot be saved: the cockpit file has changed since it was loaded. Load it again.";
// Patch GP2: the copy of the cockpit picture over the game's failed (the game's picture and the
// reason follow).
inline constexpr const char* kCannotInstallPrefix = "Cannot install the cockpit picture as ";
inline constexpr const char* kAboutText =
    "Vantorel " VANTOREL_VERSION
    "\n"
    "Puts a custom cockpit into GP2: instrument positions into gp2.exe, the cockpit picture into "
    "the game's bitmaps.";
inline constexpr const char* kLicenceText = "Free software under the MIT License.";
inline constexpr const char* kHomepage = VANTOREL_HOMEPAGE;
// What the empty preview says until a cockpit is loaded.
inline constexpr const char* kEmptyPreviewHint = "Load or drop a .VTL file";

// The About box's text: the About text first, then the licence and the homepage.
std::string AboutBoxText();

// Runs one window handler: an error it does not catch itself is shown in the uncaught-error
// box, and the window goes on.
void RunHandler(Dialogs& dialogs, const std::function<void()>& handler);

// The first show: opens the settings store, reads the GP2 folder and the last cockpit folder,
// asks for a GP2 folder when it holds no gp2.exe, and loads the cockpit file named by the first
// command-line argument (UTF-8; ignored when empty or when it names no existing file): how that
// load ended, nothing without one. A settings error leaves this function with the rest skipped.
std::optional<LoadStatus> FormShow(MainWindowState& state, CockpitWindow& window, Dialogs& dialogs,
                                   const std::string& firstArgument);

// "Set GP2 Path": the folder dialog, then the chosen folder stored and its gp2.exe taken.
void SetGP2Path1Click(MainWindowState& state, Dialogs& dialogs);

// The folder dialog's rule for OK: a path longer than 3 characters whose folder holds GP2.EXE
// (in any case).
bool BrowseDirectoryDlg1SelChanged(const std::filesystem::path& newSel);
// Why that rule refuses `newSel`, for the line under the folder dialog's path field: the item
// has no path, the folder does not exist, it is a drive's top folder, or it holds no GP2.EXE.
// Empty when the rule allows OK.
std::string FolderRefusal(const std::filesystem::path& newSel);

// "Save PCX File": the temporary picture copied to a file chosen in the save dialog. Once a patch
// has removed it, the picture is taken again from the cockpit file, byte for byte, when that file
// still holds the picture the load extracted.
void SavePCXFile1Click(MainWindowState& state, Dialogs& dialogs, FileOperation& files);

// "Patch GP2" on the current cockpit. A cockpit file that cannot be read raises CockpitError.
PatchReport BPatchGP2Click(const MainWindowState& state, Dialogs& dialogs, FileOperation& files);

// "About": the About box.
void About1Click(Dialogs& dialogs);

// The window's destruction: the settings store released, the temporary picture deleted when it
// is still there.
void FormDestroy(MainWindowState& state, FileOperation& files);

}  // namespace vantorel
