#include "patch/PatchCommand.h"

#include "patch/PatchMap.h"
#include "platform/GameFiles.h"
#include "platform/Utf8Path.h"

namespace vantorel {

std::vector<LayoutValue> ReadLayout(const std::filesystem::path& cockpitFile) {
  std::vector<LayoutValue> values;
  values.reserve(kLayoutValueCount);
  for (const auto& info : kElementTable) {
    for (Axis axis : {Axis::x, Axis::y}) {
      values.push_back({info.element, axis, ReadElementCoordinate(cockpitFile, info.element, axis)});
    }
  }
  values.push_back({Element::lcdunit, Axis::y, ReadLcdUnitY(cockpitFile)});
  return values;
}

int WriteLayout(const std::filesystem::path& exePath, CockpitType type, const std::vector<LayoutValue>& values) {
  Gp2ExeWriter writer;
  if (!writer.Open(exePath, type)) return static_cast<int>(values.size());
  int failed = 0;
  for (const auto& v : values) {
    if (!writer.Write(v.element, v.axis, v.value)) ++failed;
  }
  // A failure that shows only when the file is closed may have lost any of the writes.
  if (!writer.Close()) failed = static_cast<int>(values.size());
  return failed;
}

std::string DescribeExeProblem(const std::filesystem::path& exePath, CockpitType type) {
  std::error_code ec;
  if (exePath.empty()) return "no GP2 folder has been chosen";
  if (!std::filesystem::exists(exePath, ec)) return "it does not exist";
  if (!std::filesystem::is_regular_file(exePath, ec)) return "it is not a file";
  const auto size = std::filesystem::file_size(exePath, ec);
  const auto needed = static_cast<uintmax_t>(HighestPatchOffset(type)) + 1;
  if (!ec && size < needed) {
    return "it is " + std::to_string(size) + " bytes long, too short for the " + CockpitTypeName(type) +
           " cockpit tables (at least " + std::to_string(needed) + " bytes)";
  }
  Gp2ExeWriter writer;
  if (!writer.Open(exePath, type)) return "it cannot be opened for writing";
  return "";
}

std::string FailedWritesText(const std::filesystem::path& exePath, CockpitType type, int failed) {
  const std::string why = DescribeExeProblem(exePath, type);
  if (exePath.empty()) return "GP2 has not been patched: " + why + " (GP2 > Set GP2 Path)";
  std::string text = "GP2 has not been patched: the cockpit layout could not be written to \"" + PathToUtf8(exePath) +
                     "\" (" + std::to_string(failed) + " of " + std::to_string(kLayoutValueCount) + " values failed";
  if (!why.empty()) text += "; " + why;
  return text + ")";
}

std::filesystem::path GamePicture(const std::filesystem::path& gp2Folder, CockpitType type) {
  return FindGameFile(gp2Folder, type == CockpitType::SVGA ? kSvgaPicture : kVgaPicture);
}

std::filesystem::path GamePictureBackup(const std::filesystem::path& gp2Folder, CockpitType type) {
  return FindGameFile(gp2Folder, type == CockpitType::SVGA ? kSvgaBackup : kVgaBackup);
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
