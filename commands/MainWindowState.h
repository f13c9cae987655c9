// Everything the main window knows between commands. The window owns one of these for its whole
// life; the commands read and change it. It is plain data: UserWindowState() gives one that works
// on the user's own platform (settings store, temp folders), tests fill in their own.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cockpit/CockpitFile.h"
#include "commands/Dialogs.h"
#include "picture/PCX.h"
#include "platform/Settings.h"
#include "platform/WindowTempFolder.h"

namespace vantorel {

// Where temporary pictures go, tried in order: "temp" beside the executable, then the user's
// cache ($XDG_CACHE_HOME/vantorel/temp, %LOCALAPPDATA%\Vantorel\temp), for a program installed
// where it cannot write.
std::vector<std::filesystem::path> DefaultTempFolders();

struct MainWindowState {
  // The folder that holds gp2.exe as the user chose it, and the executable in it. The
  // executable path stays empty until a folder holding it has been read or chosen.
  std::filesystem::path gp2Folder;
  std::filesystem::path gp2Exe;
  // Set by the first show from the command line; the load takes it in place of the dialog.
  std::filesystem::path pendingCockpitFile;
  // The cockpit file last chosen for loading (empty after a failed load), its type, and the
  // picture extracted from it.
  std::filesystem::path currentCockpitFile;
  // The folder of the last cockpit file loaded, kept in the settings: the open dialog starts
  // there.
  std::filesystem::path lastCockpitFolder;
  CockpitType cockpitType = CockpitType::SVGA;
  std::filesystem::path tempPicture;
  // The SHA-256 of the picture the last good load extracted from the current cockpit file, so
  // that Save PCX File can take it again from that file once the temporary picture is gone; empty
  // when the current cockpit's picture was never extracted.
  std::string pictureDigest;

  // Open from the first show to the window's destruction.
  std::unique_ptr<SettingsStore> settings;
  std::function<std::unique_ptr<SettingsStore>()> openSettings;
  // The folder dialog keeps its status line and selection from one run to the next.
  FolderDialogSettings folderDialog;
  std::vector<std::filesystem::path> tempFolders;
  // This window's own folder inside the first temp folder that takes it, made by the first load
  // and removed with everything in it when the window is destroyed.
  std::unique_ptr<WindowTempFolder> windowTemp;
  // The colours every picture read of this window goes through, kept from one load to the next:
  // a picture that supplies fewer colours than its table shows the colours of earlier loads.
  PcxPalette palette;
  // Where the program's open windows hold their places on the screen (WindowPlace); empty for
  // a window that takes the first place without asking.
  std::filesystem::path windowPlaces;
};

// The window's state at start on this user's platform: the user's settings store, the
// default temp folders and the user's folder of window places.
MainWindowState UserWindowState();

}  // namespace vantorel
