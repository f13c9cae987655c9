#include "commands/PatchCommand.h"

#include <exception>
#include <vector>

#include "patch/Originals.h"
#include "picture/PCX.h"
#include "platform/FileMeta.h"
#include "platform/Utf8Path.h"

namespace vantorel {

namespace {

// Whether a picture file reads as a PCX picture, and why not. Only whether it reads matters
// here, so its colours go into a palette of this check's own.
Result<> CheckPictureReads(const std::filesystem::path& file) {
  PcxPalette palette;
  TPCX reader(palette);
  Bitmap bitmap;
  PcxResult read;
  try {
    read = reader.LoadBitmap(file, bitmap);
  } catch (const std::exception& e) {
    return Result<>::Failure(e.what());  // the file could not be read
  }
  if (read) return Result<>::Success();
  return Result<>::Failure(read.reason.empty() ? "it is not a PCX picture" : read.reason);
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
  const Result<> fit = CheckExeTakesPatch(exePath, type);
  if (exePath.empty()) return "GP2 has not been patched: " + fit.reason() + " (GP2 > Set GP2 Path)";
  std::string text = "GP2 has not been patched: the cockpit layout could not be written to \"" + PathToUtf8(exePath) +
                     "\" (" + std::to_string(failed) + " of " + std::to_string(kLayoutValueCount) + " values failed";
  if (!fit.ok()) text += "; " + fit.reason();
  return text + ")";
}

PatchReport RunPatchCommand(const PatchInput& input, Dialogs& dialogs, FileOperation& files) {
  PatchReport report;
  // Refused before anything is written, the picture included: a folder whose gp2.exe cannot
  // take the layout gets no part of the patch.
  const auto refuse = [&](const std::string& text) {
    dialogs.Error(text);
    report.refused = true;
    return report;
  };
  // Without a GP2 folder there is no path to show: the one box says so.
  if (input.gp2Folder.empty() || input.gp2Exe.empty()) {
    return refuse(RefusedText({}, "no GP2 folder has been chosen"));
  }
  dialogs.Message(input.gp2Exe.string());

  const std::vector<LayoutValue> values = ReadLayout(input.cockpitFile);
  // The lock comes before gp2.exe is looked at: a check that opens the file while another patch
  // replaces it would make that patch's replace fail where the system keeps open files in place.
  FolderLock lock;
  const bool locked = lock.Acquire(input.gp2Folder, input.lockWait);
  if (const Result<> fit = CheckExeTakesPatch(input.gp2Exe, input.type); !fit.ok()) {
    return refuse(RefusedText(input.gp2Exe, fit.reason()));
  }
  if (!locked) return refuse(BusyText(input.gp2Folder));
  // Each game file is kept as it was before a patch first writes it (gp2.exe, the picture, its
  // .bak), and what the patch left in it is recorded after, for restore.
  // `after`: what the error says after the reason; none for no error.
  const auto keep = [&](const std::filesystem::path& file, const char* after) {
    Result<KeepReport> kept = KeepOriginal(input.gp2Folder, file);
    if (!kept.ok()) {
      if (after != nullptr) dialogs.Error(kept.reason() + after);
      return kept;
    }
    if (!kept->Describe().empty()) report.kept.push_back(*kept);
    return kept;
  };
  const auto record = [&](const std::filesystem::path& file) {
    if (const Result<> recorded = RecordPatched(input.gp2Folder, file); !recorded.ok()) {
      dialogs.Error(recorded.reason());
    }
  };
  // Without the copy of gp2.exe as it was nothing is written.
  if (const Result<KeepReport> kept = keep(input.gp2Exe, nullptr); !kept.ok()) {
    return refuse(RefusedText(input.gp2Exe, kept.reason()));
  }

  // A patch writes a new gp2.exe in place of the old one: other names of the same file (hard
  // links) keep the old program. Said before anything is written.
  if (const int links = HardLinkCount(input.gp2Exe); links > 1) {
    dialogs.Information(HardLinkedText(input.gp2Exe, links));
  }
  report.failedWrites = WriteLayout(input.gp2Exe, input.type, values);
  record(input.gp2Exe);
  if (report.failedWrites != 0) {
    dialogs.Error(FailedWritesText(input.gp2Exe, input.type, report.failedWrites) +
                  "; the cockpit picture was not installed");
    return report;
  }
  dialogs.Information(input.originalsHint.empty() ? std::string(kPatchedText)
                                                  : std::string(kPatchedText) + "\n\n" + input.originalsHint);

  if (dialogs.Confirm(Question::kUsePicture, kUsePictureQuestion)) {
    std::error_code ec;
    const auto picture = GamePicture(input.gp2Folder, input.type);
    const auto backup = GamePictureBackup(input.gp2Folder, input.type);
    if (input.tempPicture.empty() || !std::filesystem::is_regular_file(input.tempPicture, ec)) {
      // Removed by an earlier patch, or never made (the last load could not create it): no
      // other cockpit's picture stands in for it.
      dialogs.Error(kPictureGoneForPatchText);
      report.install = PatchReport::Step::kNoPicture;
    } else if (const Result<> reads = CheckPictureReads(input.tempPicture); !reads.ok()) {
      // Checked with the reader a load uses: the game gets no picture that a load would refuse.
      dialogs.Error(std::string(kPictureUnreadableText) + " (" + reads.reason() + "); it was not installed");
      report.install = PatchReport::Step::kUnreadable;
    } else {
      const bool backUp = dialogs.Confirm(Question::kBackupPicture, kBackupQuestion);
      if (!keep(picture, "; the cockpit picture was not replaced").ok()) {
        // The picture is kept as it was (or noted as not there) before anything of it changes,
        // its backup included.
        report.backup = backUp ? PatchReport::Step::kSkipped : PatchReport::Step::kNotAsked;
        report.install = PatchReport::Step::kSkipped;
      } else {
        std::string backupFailure;  // why the backup's copy failed
        if (backUp) {
          if (!std::filesystem::exists(picture, ec)) {
            report.backup = PatchReport::Step::kNothingToDo;
          } else {
            // A .bak the user had is kept as it was before the first backup overwrites it.
            const bool kept = keep(backup, "").ok();
            const bool copied = kept && files.Copy(picture, backup);
            if (kept && !copied) backupFailure = files.LastError();
            // The backup is the old picture as it was: its owner, mode and times too.
            if (copied) {
              if (const Result<FileMeta> meta = ReadFileMeta(picture)) (void)ApplyFileMeta(backup, *meta);
            }
            if (kept) record(backup);
            report.backup = copied ? PatchReport::Step::kDone : PatchReport::Step::kFailed;
          }
        }
        if (report.backup == PatchReport::Step::kFailed) {
          dialogs.Error("Cannot back up " + PathToUtf8(picture) + " to " + PathToUtf8(backup) +
                        (backupFailure.empty() ? "" : " (" + backupFailure + ")") +
                        "; the cockpit picture was not replaced");
          report.install = PatchReport::Step::kSkipped;
        } else {
          report.install =
              files.Copy(input.tempPicture, picture) ? PatchReport::Step::kDone : PatchReport::Step::kFailed;
          if (report.install == PatchReport::Step::kFailed) report.installFailure = files.LastError();
          record(picture);
        }
      }
    }
  }
  report.tempDeleted = files.Delete(input.tempPicture);
  return report;
}

}  // namespace vantorel
