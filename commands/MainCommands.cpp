#include "commands/MainCommands.h"

#include <exception>

#include "commands/LoadCommand.h"
#include "commands/RestoreCommand.h"
#include "platform/GameFiles.h"
#include "platform/Utf8Path.h"

namespace vantorel {

namespace {

// gp2.exe in a folder, found ignoring case; empty when the folder holds none.
std::filesystem::path ExistingGp2Exe(const std::filesystem::path& folder) {
  if (folder.empty()) return {};
  const auto exe = FindGameFile(folder, kGp2ExeName);
  std::error_code ec;
  return std::filesystem::is_regular_file(exe, ec) ? exe : std::filesystem::path();
}

size_t CharacterCount(const std::string& utf8) {
  size_t count = 0;
  for (unsigned char c : utf8) count += (c & 0xC0) != 0x80;
  return count;
}

}  // namespace

void RunHandler(Dialogs& dialogs, const std::function<void()>& handler) {
  try {
    handler();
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
    SetGP2Path1Click(state, dialogs);
  }
  if (!firstArgument.empty()) {
    const std::filesystem::path file = PathFromUtf8(firstArgument);
    std::error_code ec;
    if (std::filesystem::is_regular_file(file, ec)) state.pendingCockpitFile = std::filesystem::absolute(file, ec);
  }
  if (state.pendingCockpitFile.empty()) return std::nullopt;
  return BLoadCockpitClick(state, window, dialogs);
}

void SetGP2Path1Click(MainWindowState& state, Dialogs& dialogs) {
  if (!state.gp2Folder.empty()) state.folderDialog.statusText = kCurrentFolderPrefix + PathToUtf8(state.gp2Folder);
  if (!ExistingGp2Exe(state.gp2Folder).empty()) state.folderDialog.selection = state.gp2Folder;
  const auto chosen = dialogs.BrowseFolder(state.folderDialog, BrowseDirectoryDlg1SelChanged);
  if (!chosen) {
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
  if (CharacterCount(PathToUtf8(newSel)) <= 3) return false;
  return !ExistingGp2Exe(newSel).empty();
}

void SavePCXFile1Click(MainWindowState& state, Dialogs& dialogs, FileOperation& files) {
  // Removed by a patch, or never made by the last load: one box that says so and how to get it
  // back, before a file is chosen for nothing.
  std::error_code ec;
  if (state.tempPicture.empty() || !std::filesystem::is_regular_file(state.tempPicture, ec)) {
    dialogs.Error(kPictureGoneForSaveText);
    return;
  }
  const auto chosen =
      dialogs.SaveFile(kSaveDialog1, state.tempPicture.filename(), state.currentCockpitFile.parent_path());
  if (!chosen) return;
  if (!files.Copy(state.tempPicture, *chosen)) dialogs.Message(kUnableToSavePrefix + PathToUtf8(*chosen));
}

PatchReport BPatchGP2Click(const MainWindowState& state, Dialogs& dialogs, FileOperation& files) {
  PatchInput input;
  input.gp2Folder = state.gp2Folder;
  input.gp2Exe = state.gp2Exe;
  input.cockpitFile = state.currentCockpitFile;
  input.type = state.cockpitType;
  input.tempPicture = state.tempPicture;
  input.originalsHint = kOriginalsKeptText;
  return RunPatchCommand(input, dialogs, files);
}

std::string AboutBoxText() { return std::string(kAboutText) + "\n\n" + kLicenceText + "\n" + kHomepage; }

void About1Click(Dialogs& dialogs) { dialogs.About(AboutBoxText(), kHomepage); }

void FormDestroy(MainWindowState& state, FileOperation& files) {
  state.settings.reset();
  std::error_code ec;
  if (!state.tempPicture.empty() && std::filesystem::exists(state.tempPicture, ec)) files.Delete(state.tempPicture);
  state.windowTemp.reset();  // the window's folder goes with it
}

}  // namespace vantorel
