#include "commands/PatchCommand.h"

#include "platform/Utf8Path.h"

namespace vantorel {

std::string FailedWritesText(const std::filesystem::path& exePath, CockpitType type, int failed) {
  const std::string why = DescribeExeProblem(exePath, type);
  if (exePath.empty()) return "GP2 has not been patched: " + why + " (GP2 > Set GP2 Path)";
  std::string text = "GP2 has not been patched: the cockpit layout could not be written to \"" + PathToUtf8(exePath) +
                     "\" (" + std::to_string(failed) + " of " + std::to_string(kLayoutValueCount) + " values failed";
  if (!why.empty()) text += "; " + why;
  return text + ")";
}

PatchOutcome RunPatchCommand(const PatchInput& input, Dialogs& dialogs, FileOperation& files) {
  PatchOutcome outcome;
  dialogs.Message(input.gp2Exe.string());

  const std::vector<LayoutValue> values = ReadLayout(input.cockpitFile);
  outcome.failedWrites = WriteLayout(input.gp2Exe, input.type, values);
  if (outcome.failedWrites == 0) {
    dialogs.Information(kPatchedText);
  } else {
    dialogs.Error(FailedWritesText(input.gp2Exe, input.type, outcome.failedWrites));
  }

  if (dialogs.Confirm(kUsePictureQuestion)) {
    const auto picture = GamePicture(input.gp2Folder, input.type);
    if (dialogs.Confirm(kBackupQuestion)) {
      std::error_code ec;
      if (!std::filesystem::exists(picture, ec)) {
        outcome.backup = PatchOutcome::Step::NothingToDo;
      } else {
        const bool copied = files.Copy(picture, GamePictureBackup(input.gp2Folder, input.type));
        outcome.backup = copied ? PatchOutcome::Step::Done : PatchOutcome::Step::Failed;
      }
    }
    if (outcome.backup == PatchOutcome::Step::Failed) {
      outcome.install = PatchOutcome::Step::Skipped;
    } else {
      outcome.install = files.Copy(input.tempPicture, picture) ? PatchOutcome::Step::Done : PatchOutcome::Step::Failed;
    }
  }
  outcome.tempDeleted = files.Delete(input.tempPicture);
  return outcome;
}

}  // namespace vantorel
