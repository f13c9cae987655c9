/*
 * Puts the kept originals back in two ways: one shows the plan in a dialog and waits for a Yes,
 * the other asks nothing and returns its outcome as lines and a result. Both take the folder's
 * lock before they look at the kept copies, then leave the file work to RestoreOriginals and turn
 * what it returns into text. In both, a refusal means nothing was written, while errors without a
 * refusal can come after some files were already put back.
 */
#include "commands/RestoreCommand.h"

#include "commands/PatchCommand.h"
#include "patch/Originals.h"
#include "platform/FolderLock.h"
#include "platform/Utf8Path.h"

namespace vantorel {

namespace {

// A game file's name as the user knows it: relative to the GP2 folder.
std::string Shown(const std::filesystem::path& gp2Folder, const std::filesystem::path& file) {
  // The error_code form reports failure without throwing. On an error, or when no relative path
  // exists (such as between two drives), the full path is shown instead.
  std::error_code ec;
  const auto relative = std::filesystem::relative(file, gp2Folder, ec);
  return PathToUtf8(ec || relative.empty() ? file : relative);
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string line;
  // The separator goes in only once there is text before it: "a" and "b" give "a; b", and a single
  // line stays as it is.
  for (const auto& e : lines) line += (line.empty() ? "" : "; ") + e;
  return line;
}

}  // namespace

bool HasKeptOriginals(const MainWindowState& state) {
  // The folder is tested first, so HasOriginals is not asked about an empty path.
  return !state.gp2Folder.empty() && HasOriginals(state.gp2Folder);
}

void RestoreOriginalFiles1Click(MainWindowState& state, Dialogs& dialogs) {
  const std::filesystem::path& folder = state.gp2Folder;
  if (folder.empty()) {
    dialogs.Error("Nothing was restored: no GP2 folder has been chosen (GP2 > Set GP2 Path)");
    return;
  }
  // No patch of the same folder runs between what the user is shown and what is done.
  FolderLock lock;
  // The lock object belongs to the whole function, so it also covers the time the confirmation box
  // stays open.
  if (!lock.Acquire(folder, kPatchLockWait)) {
    dialogs.Error("Nothing was restored: another patch of \"" + PathToUtf8(folder) +
                  "\" is running; try again when it has finished");
    return;
  }
  const RestorePlan plan = PlanRestore(folder);
  if (!plan.refusals.empty()) {
    std::string text = "Nothing was restored:";
    for (const auto& why : plan.refusals) text += "\n" + why;
    dialogs.Error(text);
    return;
  }
  if (plan.Empty()) {
    dialogs.Information("Nothing to restore: \"" + PathToUtf8(folder) +
                        "\" holds no files kept as they were before a patch.");
    return;
  }
  std::string question = kRestoreQuestion;
  std::string changed;
  for (const auto& item : plan.items) {
    // Files that already match their originals are left out of the question, since a Yes changes
    // nothing about them.
    if (item.action == RestoreAction::kAlreadyAsItWas) continue;
    question += "\n  " + Shown(folder, item.file) +
                (item.action == RestoreAction::kRemove ? " (removed: it was not there before)" : "");
    // Such a file is named twice: in the main list and again under the warning that its present
    // contents will be lost.
    if (item.changedSinceLastPatch || item.unrecorded) changed += "\n  " + Shown(folder, item.file);
  }
  if (!changed.empty()) {
    question +=
        "\n\nThese were changed since Vantorel last patched them (or were kept by an older version), and what they "
        "hold now will be lost:" +
        changed;
  }
  if (!dialogs.Confirm(Question::kRestoreOriginals, question)) return;

  // The user has seen every file, the changed ones among them.
  const RestoreResult result = RestoreOriginals(folder, true);
  // A refusal and a partial failure share this box but not the heading; only the errors are
  // listed, not the files that were put back.
  if (result.refused || !result.errors.empty()) {
    std::string text = result.refused ? "Nothing was restored:" : "Not every file could be restored:";
    for (const auto& e : result.errors) text += "\n" + e;
    dialogs.Error(text);
    return;
  }
  std::string text = kRestoredText;
  for (const auto& item : result.done) {
    text += "\n  " + Shown(folder, item.file) + (item.action == RestoreAction::kRemove ? " (removed)" : "");
  }
  dialogs.Information(text);
}

RestoreReport RestoreWithoutAsking(const std::filesystem::path& gp2Folder, bool force) {
  RestoreReport report;
  const std::string folder = PathToUtf8(gp2Folder);
  std::error_code ec;
  // Tested before locking, so a missing folder gets its own message. A failed query also counts as
  // no folder.
  if (!std::filesystem::is_directory(gp2Folder, ec)) {
    report.result = Result<>::Failure("no GP2 folder at " + folder);
    return report;
  }
  FolderLock lock;
  if (!lock.Acquire(gp2Folder, kPatchLockWait)) {
    report.result = Result<>::Failure("another patch of " + folder + " is running; try again when it has finished");
    return report;
  }
  // Everything is checked before anything is written: a refusal changes nothing.
  const RestoreResult result = RestoreOriginals(gp2Folder, force);
  // The hint about --force is added only when the result says that force would help.
  if (result.refused) {
    report.result =
        Result<>::Failure(Joined(result.errors) + "; nothing was changed" +
                          (result.needsForce ? " (restore --force puts the originals back all the same)" : ""));
    return report;
  }
  // These lines are filled in before the errors are looked at, so a partly failed restore still
  // tells which files it handled.
  for (const auto& item : result.done) {
    const std::string file = PathToUtf8(item.file);
    switch (item.action) {
      case RestoreAction::kPutBack: report.lines.push_back("Restored " + file); break;
      case RestoreAction::kRemove:
        report.lines.push_back("Removed " + file + " (it did not exist before the first patch)");
        break;
      case RestoreAction::kAlreadyAsItWas: report.lines.push_back("Already as it was: " + file); break;
    }
  }
  if (!result.done.empty()) {
    for (const auto& copy : result.history) {
      report.lines.push_back("Left alone: " + PathToUtf8(copy) +
                             " (an earlier original, from before the game changed)");
    }
  }
  // Errors are tested first: a run that failed on its only file reports that error, not "nothing
  // to restore". With no errors and something done, the result keeps its initial Success.
  if (!result.errors.empty()) {
    report.result = Result<>::Failure(Joined(result.errors));
  } else if (result.done.empty()) {
    report.result =
        Result<>::Failure("nothing to restore in " + folder + ": no game file was kept as it was before a patch");
  }
  return report;
}

}  // namespace vantorel
