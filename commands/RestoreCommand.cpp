#include "commands/RestoreCommand.h"

#include "commands/PatchCommand.h"
#include "patch/Originals.h"
#include "platform/FolderLock.h"
#include "platform/Utf8Path.h"

namespace vantorel {

namespace {

// A game file's name as the user knows it: relative to the GP2 folder.
std::string Shown(const std::filesystem::path& gp2Folder, const std::filesystem::path& file) {
  std::error_code ec;
  const auto relative = std::filesystem::relative(file, gp2Folder, ec);
  return PathToUtf8(ec || relative.empty() ? file : relative);
}

}  // namespace

bool HasKeptOriginals(const MainWindowState& state) {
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
    if (item.action == RestoreAction::AlreadyAsItWas) continue;
    question += "\n  " + Shown(folder, item.file) +
                (item.action == RestoreAction::Remove ? " (removed: it was not there before)" : "");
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
  if (result.refused || !result.errors.empty()) {
    std::string text = result.refused ? "Nothing was restored:" : "Not every file could be restored:";
    for (const auto& e : result.errors) text += "\n" + e;
    dialogs.Error(text);
    return;
  }
  std::string text = kRestoredText;
  for (const auto& item : result.done) {
    text += "\n  " + Shown(folder, item.file) + (item.action == RestoreAction::Remove ? " (removed)" : "");
  }
  dialogs.Information(text);
}

}  // namespace vantorel
