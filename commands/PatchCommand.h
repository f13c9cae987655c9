// "Patch GP2": the current cockpit's layout into gp2.exe, then, on request, its picture in
// place of the game's cockpit picture (with a backup of the old one), and the temporary
// picture removed.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "cockpit/CockpitFile.h"
#include "commands/Dialogs.h"
#include "patch/Layout.h"
#include "patch/Originals.h"
#include "platform/FileOperation.h"
#include "platform/FolderLock.h"

namespace vantorel {

inline constexpr const char* kPatchedText = "GP2 has successfully been patched with new cockpit layout";
inline constexpr const char* kUsePictureQuestion = "Do you want to use the new Cockpit PCX file in GP2?";
inline constexpr const char* kBackupQuestion = "Make backup of old Cockpit PCX file?";
// The temporary picture is gone (an earlier patch removed it) or was never made (the last load
// could not create it).
inline constexpr const char* kPictureGoneForPatchText =
    "The cockpit picture is no longer at hand, so it was not installed. Load the cockpit again to bring it back.";
// The temporary picture does not read as a PCX picture (the reader's reason follows).
inline constexpr const char* kPictureUnreadableText = "The cockpit picture does not read as a PCX picture";
inline constexpr const char* kPictureGoneForSaveText =
    "The cockpit picture is no longer at hand. Load the cockpit again to bring it back.";

// What the user is told when gp2.exe is refused before any write, for the reason `why`.
std::string RefusedText(const std::filesystem::path& exePath, const std::string& why);
// What the user is told, before the patch writes, when gp2.exe has `links` names in all.
std::string HardLinkedText(const std::filesystem::path& exePath, int links);
// What the user is told when another patch of the same game folder holds it.
std::string BusyText(const std::filesystem::path& gp2Folder);
// What the user is told in place of the success message after `failed` writes failed.
std::string FailedWritesText(const std::filesystem::path& exePath, CockpitType type, int failed);

struct PatchInput {
  std::filesystem::path gp2Folder;
  std::filesystem::path gp2Exe;  // empty when no GP2 folder has been chosen
  std::filesystem::path cockpitFile;
  CockpitType type = CockpitType::SVGA;
  std::filesystem::path tempPicture;
  // Added to the success message: where the kept originals are and how this front end puts
  // them back (empty: the message alone).
  std::string originalsHint;
  // How long to wait for another patch of the same game folder to finish.
  std::chrono::milliseconds lockWait = kPatchLockWait;
};

// What a patch did, step by step.
struct PatchReport {
  // NothingToDo: no game picture to back up. Skipped: the install was not done because the
  // backup asked for (or the copy kept of the game's first picture) could not be made, so the
  // only copy of the old picture is kept. NoPicture: there was no temporary picture to install.
  // Unreadable: the temporary picture does not read as a PCX picture, so it was not installed.
  enum class Step { kNotAsked, kDone, kFailed, kNothingToDo, kSkipped, kNoPicture, kUnreadable };
  // The patch was refused before anything was written: no GP2 folder, a gp2.exe that cannot take
  // it, or another patch of the same folder running. Nothing was asked or written after that.
  bool refused = false;
  int failedWrites = 0;
  Step backup = Step::kNotAsked;
  Step install = Step::kNotAsked;
  bool tempDeleted = false;
  // Why the install's copy failed (install is Failed), in the file operation's words.
  std::string installFailure;
  // Each game file kept as it was by this patch, in the order they were kept (those with
  // something to say only: KeepReport::Describe is not empty).
  std::vector<KeepReport> kept;
};

// Runs the command: shows the executable path, reads all 59 values, and only then writes them
// (so a cockpit file that cannot be read leaves gp2.exe untouched; the CockpitError leaves this
// function), reports the result, asks about the picture and the backup, copies, and deletes
// the temporary picture. A layout that could not be written ends the command there: no picture
// of this cockpit goes in beside another cockpit's layout, and the temporary picture stays for
// another try. A picture that does not read as a PCX picture is not installed. The game folder
// is locked from the first write to the last copy, so that two patches of one folder never mix;
// a patch that cannot have the lock in time, or whose gp2.exe cannot take it, is refused whole
// and says why.
PatchReport RunPatchCommand(const PatchInput& input, Dialogs& dialogs, FileOperation& files);

}  // namespace vantorel
