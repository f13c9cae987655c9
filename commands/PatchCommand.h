// "Patch GP2": the current cockpit's layout into gp2.exe, then, on request, its picture in
// place of the game's cockpit picture (with a backup of the old one), and the temporary
// picture removed.
#pragma once

#include <filesystem>
#include <string>

#include "cockpit/CockpitFile.h"
#include "commands/Dialogs.h"
#include "patch/Layout.h"
#include "platform/FileOperation.h"

namespace vantorel {

inline constexpr const char* kPatchedText = "GP2 has successfully been patched with new cockpit layout";
inline constexpr const char* kUsePictureQuestion = "Do you want to use the new Cockpit PCX file in GP2?";
inline constexpr const char* kBackupQuestion = "Make backup of old Cockpit PCX file?";

// What the user is told in place of the success message after `failed` writes failed.
std::string FailedWritesText(const std::filesystem::path& exePath, CockpitType type, int failed);

struct PatchInput {
  std::filesystem::path gp2Folder;
  std::filesystem::path gp2Exe;  // empty when no GP2 folder has been chosen
  std::filesystem::path cockpitFile;
  CockpitType type = CockpitType::SVGA;
  std::filesystem::path tempPicture;
};

struct PatchOutcome {
  // NothingToDo: no game picture to back up. Skipped: the install was not done because the
  // backup asked for could not be made, so the only copy of the old picture is kept.
  enum class Step { NotAsked, Done, Failed, NothingToDo, Skipped };
  int failedWrites = 0;
  Step backup = Step::NotAsked;
  Step install = Step::NotAsked;
  bool tempDeleted = false;
};

// Runs the command: shows the executable path, reads all 59 values, and only then writes them
// (so a cockpit file that cannot be read leaves gp2.exe untouched; the CockpitError leaves this
// function), reports the result, asks about the picture and the backup, copies, and deletes
// the temporary picture.
PatchOutcome RunPatchCommand(const PatchInput& input, Dialogs& dialogs, FileOperation& files);

}  // namespace vantorel
