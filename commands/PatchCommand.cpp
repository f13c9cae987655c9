#include "commands/PatchCommand.h"

#include <exception>
#include <vector>

#include "patch/Originals.h"
#include "picture/PCX.h"
#include "platform/FileMeta.h"
#include "platform/Utf8Path.h"

namespace vantorel {

namespace {

// Why a picture file does not read as a PCX picture; empty when it reads. Only whether it reads
// matters here, so its colours go into a palette of this check's own.
std::string PictureProblem(const std::filesystem::path& file) {
  PcxPalette palette;
  TPCX reader(palette);
  Bitmap bitmap;
  PcxResult read;
  try {
    read = reader.LoadBitmap(file, bitmap);
  } catch (const std::exception& e) {
    return e.what();  // the file could not be read
  }
  if (read) return "";
  return read.reason.empty() ? "it is not a PCX picture" : read.reason;
}

}  // namespace

std::string RefusedText(const std::filesystem::path& exePath, const std::string& why) {
  if (exePath.empty()) return "GP2 has not been patched: " + why + " (GP2 > Set GP2 Path)";
  return "GP2 has not been patched: \"" + PathToUtf8(exePath) + "\" cannot take the cockpit layout (" + why +
         "); nothing was written";
}

std::string HardLinkedText(const std::filesystem::path& exePath, int links) {
  const int others = links - 1;
  return "\"" + PathToUtf8(exePath) + "\" has " + std::to_string(others) + " other name" + (others == 1 ? "" : "s") +
         " (hard links). The patch writes a new file under this name; the other names keep the game's program "
         "as it is now.";
}

std::string BusyText(const std::filesystem::path& gp2Folder) {
  return "GP2 has not been patched: another patch of \"" + PathToUtf8(gp2Folder) +
         "\" is running; try again when it has finished";
}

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

  // Refused before anything is written, the picture included: a folder whose gp2.exe cannot
  // take the layout gets no part of the patch.
  const auto refuse = [&](const std::string& text) {
    dialogs.Error(text);
    outcome.refused = true;
    return outcome;
  };
  if (input.gp2Folder.empty() || input.gp2Exe.empty()) {
    return refuse(RefusedText({}, "no GP2 folder has been chosen"));
  }
  // The lock comes before gp2.exe is looked at: a check that opens the file while another patch
  // replaces it would make that patch's replace fail where the system keeps open files in place.
  FolderLock lock;
  const bool locked = lock.Acquire(input.gp2Folder, input.lockWait);
  if (const std::string why = DescribeExeProblem(input.gp2Exe, input.type); !why.empty()) {
    return refuse(RefusedText(input.gp2Exe, why));
  }
  if (!locked) return refuse(BusyText(input.gp2Folder));
  // Each game file is kept as it was before a patch first writes it (gp2.exe, the picture, its
  // .bak), and what the patch left in it is recorded after, for restore.
  // `after`: what the error says after the reason; none for no error.
  const auto keep = [&](const std::filesystem::path& file, const char* after) {
    const KeepResult kept = KeepOriginal(input.gp2Folder, file);
    if (!kept.ok) {
      if (after != nullptr) dialogs.Error(kept.why + after);
      return kept;
    }
    if (const std::string line = kept.Describe(); !line.empty()) outcome.kept.push_back(line);
    return kept;
  };
  const auto record = [&](const std::filesystem::path& file) {
    if (std::string why; !RecordPatched(input.gp2Folder, file, &why)) dialogs.Error(why);
  };
  // Without the copy of gp2.exe as it was nothing is written.
  if (const KeepResult kept = keep(input.gp2Exe, nullptr); !kept.ok) return refuse(RefusedText(input.gp2Exe, kept.why));

  // A patch writes a new gp2.exe in place of the old one: other names of the same file (hard
  // links) keep the old program. Said before anything is written.
  if (const int links = HardLinkCount(input.gp2Exe); links > 1) {
    dialogs.Information(HardLinkedText(input.gp2Exe, links));
  }
  outcome.failedWrites = WriteLayout(input.gp2Exe, input.type, values);
  record(input.gp2Exe);
  if (outcome.failedWrites != 0) {
    dialogs.Error(FailedWritesText(input.gp2Exe, input.type, outcome.failedWrites) +
                  "; the cockpit picture was not installed");
    return outcome;
  }
  dialogs.Information(input.originalsHint.empty() ? std::string(kPatchedText)
                                                  : std::string(kPatchedText) + "\n\n" + input.originalsHint);

  if (dialogs.Confirm(kUsePictureQuestion)) {
    std::error_code ec;
    const auto picture = GamePicture(input.gp2Folder, input.type);
    const auto backup = GamePictureBackup(input.gp2Folder, input.type);
    if (input.tempPicture.empty() || !std::filesystem::is_regular_file(input.tempPicture, ec)) {
      // Removed by an earlier patch, or never made (the last load could not create it): no
      // other cockpit's picture stands in for it.
      dialogs.Error(kPictureGoneForPatchText);
      outcome.install = PatchOutcome::Step::NoPicture;
    } else if (const std::string problem = PictureProblem(input.tempPicture); !problem.empty()) {
      // Checked with the reader a load uses: the game gets no picture that a load would refuse.
      dialogs.Error(std::string(kPictureUnreadableText) + " (" + problem + "); it was not installed");
      outcome.install = PatchOutcome::Step::Unreadable;
    } else {
      const bool backUp = dialogs.Confirm(kBackupQuestion);
      if (!keep(picture, "; the cockpit picture was not replaced").ok) {
        // The picture is kept as it was (or noted as not there) before anything of it changes,
        // its backup included.
        outcome.backup = backUp ? PatchOutcome::Step::Skipped : PatchOutcome::Step::NotAsked;
        outcome.install = PatchOutcome::Step::Skipped;
      } else {
        if (backUp) {
          if (!std::filesystem::exists(picture, ec)) {
            outcome.backup = PatchOutcome::Step::NothingToDo;
          } else {
            // A .bak the user had is kept as it was before the first backup overwrites it.
            const bool kept = keep(backup, "").ok;
            const bool copied = kept && files.Copy(picture, backup);
            // The backup is the old picture as it was: its owner, mode and times too.
            if (copied) {
              if (const auto meta = ReadFileMeta(picture)) ApplyFileMeta(backup, *meta);
            }
            if (kept) record(backup);
            outcome.backup = copied ? PatchOutcome::Step::Done : PatchOutcome::Step::Failed;
          }
        }
        if (outcome.backup == PatchOutcome::Step::Failed) {
          dialogs.Error("Cannot back up " + PathToUtf8(picture) + " to " + PathToUtf8(backup) +
                        "; the cockpit picture was not replaced");
          outcome.install = PatchOutcome::Step::Skipped;
        } else {
          outcome.install =
              files.Copy(input.tempPicture, picture) ? PatchOutcome::Step::Done : PatchOutcome::Step::Failed;
          record(picture);
        }
      }
    }
  }
  outcome.tempDeleted = files.Delete(input.tempPicture);
  return outcome;
}

}  // namespace vantorel
