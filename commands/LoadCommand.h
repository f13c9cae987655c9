// "Load VTL file": makes a cockpit file the window's current cockpit. It checks the type, lays
// the preview out, extracts the picture to the temporary picture, decodes and scales it, shows
// it, and enables "Patch GP2" and "Save PCX File". Every failure ends in a message.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commands/CockpitWindow.h"
#include "commands/Dialogs.h"
#include "commands/MainWindowState.h"
#include "picture/PCX.h"

namespace vantorel {

inline constexpr const char* kIllegalCockpitText = "Illegal cockpit file!";
inline constexpr const char* kUnableToCreatePcxText = "Unable to create PCX file";
inline constexpr const char* kFailedToLoadText = "Failed to load file : ";

// How a load ended.
enum class LoadStatus {
  kNothingChosen,  // Cancel with no current cockpit
  kIllegal,        // a type byte other than 0 or 1: nothing changed
  kCannotCreatePicture,
  kFailed,  // "Failed to load file : ..."; no current cockpit
  kLoaded,
};

// How a load ended and what it left behind. `cause` says why a failed load failed (the
// window's message shows it under its first line; the CLI prints it). `type` is set once the
// type byte was read and found legal; `tempPicture` is the last place the temporary picture was
// tried. `pictureDigest` is the SHA-256 of the picture extracted by a load through a temporary
// file (LoadCockpitFile); the in-memory load leaves it empty.
struct LoadResult {
  LoadStatus status = LoadStatus::kNothingChosen;
  std::string cause;
  std::optional<CockpitType> type;
  std::filesystem::path tempPicture;
  std::string pictureDigest;
};

// "Load this file": checks the type, lays the window out, extracts the picture into the first of
// `tempFolders` that takes it, decodes (its colours by way of `palette`), scales and shows it.
// Every failure ends in a message.
LoadResult LoadCockpitFile(const std::filesystem::path& file, const std::vector<std::filesystem::path>& tempFolders,
                           CockpitWindow& window, Dialogs& dialogs, PcxPalette& palette);
// The same load with the picture kept in memory: no file is written. A picture name that no
// temporary picture could have fails as it does above (a name too long for Linux's file systems
// too); `tempPicture` stays empty.
LoadResult LoadCockpitFileInMemory(const std::filesystem::path& file, CockpitWindow& window, Dialogs& dialogs,
                                   PcxPalette& palette);

// The load command: "choose the file", then "load this file" into the window's state. The file
// is the pending cockpit file when there is one, else the one the open dialog gives (started in
// the last cockpit folder); Cancel loads the current cockpit file again from disk. A load that
// succeeds makes its file's folder the last cockpit folder.
// The load also keeps the recent files in the settings (when the state has a store): a file
// that loads goes first, one that fails to load leaves the list; a store that cannot be written
// leaves the list as it was, without a box.
LoadStatus BLoadCockpitClick(MainWindowState& state, CockpitWindow& window, Dialogs& dialogs);

// The recent cockpit files the settings keep, newest first (at most kMaxRecentFiles).
std::vector<std::filesystem::path> ReadRecentFiles(SettingsStore& settings);
inline constexpr int kMaxRecentFiles = 8;

// Whether two paths name the same file as the system spells names: ignoring case on Windows.
bool SameFileName(const std::filesystem::path& a, const std::filesystem::path& b);

// The temporary picture's file name for a picture name (UTF-8): the name after its last "\",
// "/" or ":".
std::string PictureFileName(const std::string& pictureName);

// Whether Windows takes a file name (UTF-8) for a device: CON, PRN, AUX, NUL, COM1 to COM9 and
// LPT1 to LPT9, whatever the case and the extension. Such a name is never given to a temporary
// picture, on any system, so that a cockpit behaves the same everywhere.
bool IsReservedDeviceName(const std::string& fileName);

}  // namespace vantorel
