/*
 * Carries out the main window's commands on one MainWindowState, which the handlers share.
 * FormShow comes first: it opens the settings, takes the folders from them, asks for the GP2
 * folder when no gp2.exe is found there, and loads a cockpit file given as argument. A load leaves
 * the temporary picture, its digest and the current cockpit file in the state, and saving and
 * patching work from these. FormDestroy ends the sequence by releasing the settings and removing
 * the temporary picture with its folder.
 */
#include "commands/MainCommands.h"

#include <exception>
#include <optional>
#include <utility>

#include "commands/LoadCommand.h"
#include "commands/RestoreCommand.h"
#include "platform/GameFiles.h"
#include "platform/Sha256.h"
#include "platform/Utf8Path.h"

namespace vantorel {

namespace {

// gp2.exe in a folder, found ignoring case; empty when the folder holds none.
std::filesystem::path ExistingGp2Exe(const std::filesystem::path& folder) {
  if (folder.empty()) return {};
  const auto exe = FindGameFile(folder, kGp2ExeName);
  std::error_code ec;
  // With the error code, a path that cannot be examined counts as no file instead of throwing.
  return std::filesystem::is_regular_file(exe, ec) ? exe : std::filesystem::path();
}

// Counts characters, not bytes, by skipping UTF-8 continuation bytes (binary 10xxxxxx): "é" is the
// bytes C3 A9, of which only C3 counts.
size_t CharacterCount(const std::string& utf8) {
  size_t count = 0;
  for (unsigned char c : utf8) count += (c & 0xC0) != 0x80;
  return count;
}

// The picture of `cockpitFile` when it is still the one with the SHA-256 `digest`; else why not,
// as the box says it.
Result<CockpitPicture> PictureAgain(const std::filesystem::path& cockpitFile, const std::string& digest) {
  std::error_code ec;
  const std::string name = PathToUtf8(cockpitFile);
  if (!std::filesystem::exists(cockpitFile, ec)) {
    return Result<CockpitPicture>::Failure(WithReason(kCockpitGoneForSaveText, name + " is no longer there"));
  }
  try {
    CockpitPicture picture = CockpitBytes(cockpitFile).Picture();
    // Only the picture's bytes decide: a cockpit file whose other values were edited since the
    // load still passes.
    if (Sha256Hex(picture.bytes.data(), picture.bytes.size()) == digest) return picture;
  } catch (const std::exception& e) {
    return Result<CockpitPicture>::Failure(WithReason(kCockpitGoneForSaveText, e.what()));
  }
  return Result<CockpitPicture>::Failure(
      WithReason(kCockpitChangedForSaveText, name + " holds another picture than when it was loaded"));
}

// Why a copy from the temporary picture failed, with the temporary picture named as the user knows
// it: its folder is the program's own business.
std::string ReasonOfCopy(std::string why, const std::filesystem::path& tempPicture) {
  const std::string prefix = PathToUtf8(tempPicture) + ": ";
  // The prefix is cut only at the very start: "<temp path>: access denied" becomes "the cockpit
  // picture: access denied", and any other text passes unchanged.
  if (why.rfind(prefix, 0) == 0) why = "the cockpit picture: " + why.substr(prefix.size());
  return why;
}

}  // namespace

// Runs a handler and turns an exception into a box. A SettingsError has its own clause, placed
// first, because its reason is kept apart from what(); the general clause would show what() alone.
void RunHandler(Dialogs& dialogs, const std::function<void()>& handler) {
  try {
    handler();
  } catch (const SettingsError& e) {
    dialogs.UncaughtError(WithReason(e.what(), e.reason()));
  } catch (const std::exception& e) {
    dialogs.UncaughtError(e.what());
  }
}

std::optional<LoadStatus> FormShow(MainWindowState& state, CockpitWindow& window, Dialogs& dialogs,
                                   const std::string& firstArgument) {
  state.pendingCockpitFile.clear();
  state.settings = state.openSettings();
  state.gp2Folder = PathFromUtf8(state.settings->ReadString(kSettingsSection, kGp2PathName, ""));
  state.lastCockpitFolder = PathFromUtf8(state.settings->ReadString(kSettingsSection, kLastCockpitFolderName, ""));
  if (auto exe = ExistingGp2Exe(state.gp2Folder); !exe.empty()) {
    state.gp2Exe = exe;
  } else {
    // The user may cancel here; the start then goes on without a gp2.exe.
    SetGP2Path1Click(state, dialogs);
  }
  if (!firstArgument.empty()) {
    const std::filesystem::path file = PathFromUtf8(firstArgument);
    std::error_code ec;
    // An argument that names no regular file is passed over without a message. The path is made
    // absolute because the load also writes it to the recent files, where a relative one would
    // depend on the folder of a later start.
    if (std::filesystem::is_regular_file(file, ec)) state.pendingCockpitFile = std::filesystem::absolute(file, ec);
  }
  // Without a pending file the load command would open its file dialog, so it must not be called
  // here.
  if (state.pendingCockpitFile.empty()) return std::nullopt;
  return BLoadCockpitClick(state, window, dialogs);
}

void SetGP2Path1Click(MainWindowState& state, Dialogs& dialogs) {
  if (!state.gp2Folder.empty()) state.folderDialog.statusText = kCurrentFolderPrefix + PathToUtf8(state.gp2Folder);
  if (!ExistingGp2Exe(state.gp2Folder).empty()) state.folderDialog.selection = state.gp2Folder;
  const auto chosen = dialogs.BrowseFolder(state.folderDialog, BrowseDirectoryDlg1SelChanged);
  if (!chosen) {
    // Cancel drops only the dialog's selection; the GP2 folder and gp2.exe in the state stay as
    // they were.
    state.folderDialog.selection.clear();
    return;
  }
  state.folderDialog.selection = *chosen;
  state.gp2Folder = *chosen;
  if (!state.gp2Folder.empty()) {
    if (!state.settings) state.settings = state.openSettings();
    state.settings->WriteString(kSettingsSection, kGp2PathName, PathToUtf8(state.gp2Folder));
  }
  state.gp2Exe = FindGameFile(state.gp2Folder, kGp2ExeName);
}

bool BrowseDirectoryDlg1SelChanged(const std::filesystem::path& newSel) {
  // Turns down drive roots by length: "C:\" has 3 characters, "C:\G" has 4 and goes on to the
  // search for gp2.exe.
  if (CharacterCount(PathToUtf8(newSel)) <= 3) return false;
  return !ExistingGp2Exe(newSel).empty();
}

std::string FolderRefusal(const std::filesystem::path& newSel) {
  // Asking the dialog's own test first means that the text is empty exactly when the folder is
  // accepted; the checks below only choose the wording. The length check comes after the empty and
  // missing cases, which can be short paths too.
  if (BrowseDirectoryDlg1SelChanged(newSel)) return {};
  std::error_code ec;
  if (newSel.empty()) return "Choose a folder";
  if (!std::filesystem::is_directory(newSel, ec)) return "This folder does not exist";
  if (CharacterCount(PathToUtf8(newSel)) <= 3) return "The top folder of a drive cannot be the GP2 folder";
  return "No GP2.EXE in this folder";
}

void SavePCXFile1Click(MainWindowState& state, Dialogs& dialogs, FileOperation& files) {
  // Removed by a patch: the picture is taken again from the cockpit file, when that still holds
  // the picture the load extracted. Never made by the last load, or not to be had again: one box
  // that says so, before a file is chosen for nothing.
  std::error_code ec;
  std::optional<CockpitPicture> again;
  if (state.tempPicture.empty() || !std::filesystem::is_regular_file(state.tempPicture, ec)) {
    // A load that failed leaves no digest, so there is nothing to check the cockpit file's picture
    // against.
    if (state.pictureDigest.empty() || state.currentCockpitFile.empty()) {
      dialogs.Error(kPictureGoneForSaveText);
      return;
    }
    Result<CockpitPicture> picture = PictureAgain(state.currentCockpitFile, state.pictureDigest);
    if (!picture.ok()) {
      dialogs.Error(picture.reason());
      return;
    }
    again = std::move(picture).value();
  }
  // The path in the state outlives the file, so its name can still be suggested when the picture
  // comes from the cockpit file.
  const auto chosen =
      dialogs.SaveFile(kSaveDialog1, state.tempPicture.filename(), state.currentCockpitFile.parent_path());
  if (!chosen) return;
  std::string why;
  if (again) {
    const Result<> written = WriteOutputFile(*chosen, again->bytes.data(), again->bytes.size());
    if (written) return;
    why = written.reason();
  } else {
    if (files.Copy(state.tempPicture, *chosen)) return;
    why = ReasonOfCopy(files.LastError(), state.tempPicture);
  }
  dialogs.Message(WithReason(kUnableToSavePrefix + PathToUtf8(*chosen), why));
}

// The state is only read: a patch that removes the temporary picture leaves its path behind, and
// SavePCXFile1Click copes with that.
PatchReport BPatchGP2Click(const MainWindowState& state, Dialogs& dialogs, FileOperation& files) {
  PatchInput input;
  input.gp2Folder = state.gp2Folder;
  input.gp2Exe = state.gp2Exe;
  input.cockpitFile = state.currentCockpitFile;
  input.type = state.cockpitType;
  input.tempPicture = state.tempPicture;
  input.originalsHint = kOriginalsKeptText;
  PatchReport report = RunPatchCommand(input, dialogs, files);
  if (report.install == PatchReport::Step::kFailed) {
    dialogs.Error(WithReason(kCannotInstallPrefix + PathToUtf8(GamePicture(state.gp2Folder, state.cockpitType)),
                             ReasonOfCopy(report.installFailure, state.tempPicture)));
  }
  return report;
}

std::string AboutBoxText() { return std::string(kAboutText) + "\n\n" + kLicenceText + "\n" + kHomepage; }

void About1Click(Dialogs& dialogs) { dialogs.About(AboutBoxText(), kHomepage); }

void FormDestroy(MainWindowState& state, FileOperation& files) {
  state.settings.reset();
  std::error_code ec;
  // The picture is deleted before the window's folder is let go; the path is empty when the last
  // load could not create one.
  if (!state.tempPicture.empty() && std::filesystem::exists(state.tempPicture, ec)) files.Delete(state.tempPicture);
  state.windowTemp.reset();  // the window's folder goes with it
}

}  // namespace vantorel
