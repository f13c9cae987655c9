// "Load VTL file": makes a cockpit file the window's current cockpit. It checks the type, lays
// the preview out, extracts the picture to the temporary picture, decodes and scales it, shows
// it, and enables "Patch GP2" and "Save PCX File". Every failure ends in a message.
#pragma once

#include <string>

#include "commands/CockpitWindow.h"
#include "commands/Dialogs.h"
#include "commands/MainWindowState.h"

namespace vantorel {

inline constexpr const char* kIllegalCockpitText = "Illegal cockpit file!";
inline constexpr const char* kUnableToCreatePcxText = "Unable to create PCX file";
inline constexpr const char* kFailedToLoadText = "Failed to load file : ";

// The preview sizes the picture is scaled to.
inline constexpr int kSvgaPreviewWidth = 320, kSvgaPreviewHeight = 240;
inline constexpr int kVgaPreviewWidth = 300, kVgaPreviewHeight = 200;

enum class LoadOutcome {
  NothingChosen,  // Cancel with no current cockpit
  Illegal,        // a type byte other than 0 or 1: nothing changed
  CannotCreatePicture,
  Failed,  // "Failed to load file : ..."; no current cockpit
  Loaded,
};

// The load command. The file is the pending cockpit file when there is one, else the one the
// open dialog gives; Cancel loads the current cockpit file again from disk. When the load fails,
// `why` (if given) receives the cause, which the window's message does not show.
LoadOutcome BLoadCockpitClick(MainWindowState& state, CockpitWindow& window, Dialogs& dialogs,
                              std::string* why = nullptr);

// The temporary picture's file name for a picture name (UTF-8): the name after its last "\",
// "/" or ":".
std::string PictureFileName(const std::string& pictureName);

}  // namespace vantorel
