// "Patch GP2": the current cockpit's layout into gp2.exe, then, on request, its picture in
// place of the game's cockpit picture (with a backup of the old one), and the temporary
// picture removed.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "cockpit/CockpitFile.h"
#include "commands/Dialogs.h"
#include "platform/FileOperation.h"

namespace vantorel {

inline constexpr const char* kPatchedText = "GP2 has successfully been patched with new cockpit layout";
inline constexpr const char* kUsePictureQuestion = "Do you want to use the new Cockpit PCX file in GP2?";
inline constexpr const char* kBackupQuestion = "Make backup of old Cockpit PCX file?";

// One position value of the layout, in the order it is written.
struct LayoutValue {
  Element element;
  Axis axis;
  int32_t value;
};
inline constexpr int kLayoutValueCount = 59;

// Reads the 59 values from the cockpit file as it is on disk now: elements 1 to 29, x then y,
// then `lcdunit`. Raises CockpitError when the file cannot be read.
std::vector<LayoutValue> ReadLayout(const std::filesystem::path& cockpitFile);

// Writes the values into gp2.exe by the map of the given type. A failed write does not stop
// the others. Returns the number of writes that failed (0 when all succeeded).
int WriteLayout(const std::filesystem::path& exePath, CockpitType type, const std::vector<LayoutValue>& values);

// Why gp2.exe cannot take a patch of this type ("" when nothing is found wrong).
std::string DescribeExeProblem(const std::filesystem::path& exePath, CockpitType type);
// What the user is told in place of the success message after `failed` writes failed.
std::string FailedWritesText(const std::filesystem::path& exePath, CockpitType type, int failed);

// The game's cockpit picture and its backup for a type, found in the GP2 folder ignoring case.
std::filesystem::path GamePicture(const std::filesystem::path& gp2Folder, CockpitType type);
std::filesystem::path GamePictureBackup(const std::filesystem::path& gp2Folder, CockpitType type);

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
