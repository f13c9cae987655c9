/*
 * Puts each command, drop and first show through RunHandler, so an error ends in a box and the
 * refresh after it still runs. The handlers share state_: a drop or a recent file leaves its path
 * in pendingCockpitFile, and the load takes that instead of asking. LoadEnded then brings the
 * title and recent files up to date, and UpdateMenu does the same for the restore item and status
 * line. The functions before the constructor only turn names and captions into text.
 */
#include "commands/MainWindowController.h"

#include <cctype>

#include "commands/AssociationCommands.h"
#include "commands/GameStatus.h"
#include "commands/LoadCommand.h"
#include "commands/MainCommands.h"
#include "commands/RestoreCommand.h"
#include "platform/Utf8Path.h"
#include "shell/ShellExt.h"

namespace vantorel {

const MenuItem* MenuItemOf(MenuCommand command) {
  // Separators and sub-menu titles carry kNone in the table, so without this test the scan would
  // return the "&File" title.
  if (command == MenuCommand::kNone) return nullptr;
  for (const MenuItem& item : kMainMenu) {
    if (item.command == command) return &item;
  }
  return nullptr;
}

std::string VisibleWords(const char* caption) {
  std::string words;
  for (const char* c = caption; *c != '\0'; ++c) {
    // Steps onto the character after "&", which is then added whatever it is: "E&xit" gives "Exit"
    // and "&&" gives "&". A lone "&" at the end stops here, before the loop could step past the
    // terminator.
    if (*c == '&' && *++c == '\0') break;
    words += *c;
  }
  return words;
}

namespace {

std::string Lower(std::string text) {
  // tolower is undefined for a negative char, which a UTF-8 byte above 127 can be, hence the cast.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A file's name as its folder spells it: the entry with exactly that name, else the one that
// differs only in case (a name typed on a system that ignores case), else the name as given.
std::string NameOnDisk(const std::filesystem::path& file) {
  const std::string given = PathToUtf8(file.filename());
  std::error_code ec;
  if (std::filesystem::exists(file, ec) && !ec) {
    std::string caseless;
    // With the error code, a folder that cannot be listed ends the loop instead of throwing, and
    // the name falls back to a caseless match or the given one.
    for (std::filesystem::directory_iterator it(file.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = PathToUtf8(it->path().filename());
      // An exact match wins even after a caseless one was seen, since a case-sensitive folder can
      // hold both "A.VTL" and "a.vtl".
      if (name == given) return name;
      if (caseless.empty() && Lower(name) == Lower(given)) caseless = name;
    }
    if (!caseless.empty()) return caseless;
  }
  return given;
}

// "&" doubled, so that a menu shows it instead of taking it for an access key.
std::string ShownAsIs(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '&') out += '&';
  }
  return out;
}

}  // namespace

std::string WindowTitle(const std::filesystem::path& cockpitFile) {
  if (cockpitFile.empty()) return kApplicationTitle;
  return NameOnDisk(cockpitFile) + " - " + kApplicationTitle;
}

std::vector<std::string> RecentFileCaptions(const std::vector<std::filesystem::path>& files) {
  std::vector<std::string> captions;
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string name = PathToUtf8(files[i].filename());
    bool shared = false;
    // A file is not compared with itself, or every name would count as shared. "X.VTL" and "x.vtl"
    // in two folders do count, and both show their full path.
    for (size_t j = 0; j < files.size(); ++j) shared |= j != i && Lower(PathToUtf8(files[j].filename())) == Lower(name);
    const std::string shown = shared ? PathToUtf8(files[i]) : name;
    // Only the name is doubled, so the number keeps its access key: "R&D.VTL" in first place
    // becomes "&1 R&&D.VTL".
    captions.push_back("&" + std::to_string(i + 1) + " " + ShownAsIs(shown));
  }
  return captions;
}

namespace {

std::unique_ptr<FileOperation> OwnFilesUnless(FileOperation* files) {
  if (files != nullptr) return nullptr;
  return std::make_unique<LocalFileOperation>();
}

}  // namespace

// files_ may refer to what ownFiles_ holds, so ownFiles_ must stay declared before it: members are
// initialised in declaration order.
MainWindowController::MainWindowController(MainWindow& window, Dialogs& dialogs, FileOperation* files,
                                           std::optional<MainWindowState> state)
    : window_(window),
      dialogs_(dialogs),
      ownFiles_(OwnFilesUnless(files)),
      files_(files != nullptr ? *files : *ownFiles_),
      state_(state ? std::move(*state) : UserWindowState()) {}

MainWindowController::~MainWindowController() { Destroy(); }

void MainWindowController::FormShow(const std::string& firstArgument) {
  RunHandler(dialogs_, [&] { vantorel::FormShow(state_, window_, dialogs_, firstArgument); });
  LoadEnded();
  UpdateMenu();
}

void MainWindowController::LoadEnded() {
  window_.SetTitle(WindowTitle(state_.currentCockpitFile));
  UpdateRecentFiles();
}

// A failed opening leaves the store null, so the next call tries again. The pointer returned still
// belongs to state_.
SettingsStore* MainWindowController::Settings() {
  if (!state_.settings && state_.openSettings) {
    try {
      state_.settings = state_.openSettings();
    } catch (const SettingsError&) {
      return nullptr;
    }
  }
  return state_.settings.get();
}

std::vector<std::filesystem::path> MainWindowController::RecentFiles() {
  SettingsStore* settings = Settings();
  if (settings == nullptr) return {};
  try {
    return ReadRecentFiles(*settings);
  } catch (const SettingsError&) {
    return {};
  }
}

// Captions and shownRecentFiles_ must keep the same order, because a click comes back as an index.
// With A, a missing B and C listed, C takes the second place and index 1 finds it.
void MainWindowController::UpdateRecentFiles() {
  shownRecentFiles_.clear();
  for (const auto& file : RecentFiles()) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(file, ec)) shownRecentFiles_.push_back(file);
  }
  window_.ShowRecentFiles(RecentFileCaptions(shownRecentFiles_));
}

int MainWindowController::WindowPlaceNumber() {
  if (!placeTaken_) {
    // Set before the attempt, so a place that could not be taken is not asked for again and the
    // number stays 0.
    placeTaken_ = true;
    place_ = WindowPlace::Take(state_.windowPlaces, kWindowPlaceCount);
  }
  return place_ ? place_->number() : 0;
}

void MainWindowController::UpdateMenu() {
  // Stays false when the check fails, which leaves the restore item disabled.
  bool kept = false;
  RunHandler(dialogs_, [&] { kept = HasKeptOriginals(state_); });
  for (const MenuItem& item : kMainMenu) {
    if (item.enabledWhen == EnabledWhen::kOriginalsKept) window_.SetMenuItemEnabled(item.command, kept);
  }
  // What the game holds follows the same state, and the cockpit loaded.
  window_.SetStatusLine(StatusLineFor(state_.gp2Folder, state_.currentCockpitFile, state_.cockpitType));
}

bool MainWindowController::Run(MenuCommand command) {
  const bool known = RunCommand(command);
  // Exit is left out because the window has been told to close, and the update would call into it
  // again.
  if (known && command != MenuCommand::kExit1) UpdateMenu();
  return known;
}

bool MainWindowController::RunCommand(MenuCommand command) {
  switch (command) {
    case MenuCommand::kLoadVTLfile1: BLoadCockpitClick(); return true;
    case MenuCommand::kSavePCXFile1: SavePCXFile1Click(); return true;
    case MenuCommand::kExit1: BCloseClick(); return true;
    case MenuCommand::kPatchGP21: BPatchGP2Click(); return true;
    case MenuCommand::kSetGP2Path1: SetGP2Path1Click(); return true;
    case MenuCommand::kAssociateVTLwithVantorel1: AssociateVTLwithVantorel1Click(); return true;
    case MenuCommand::kRemoveVTLassociation1: RemoveVTLassociation1Click(); return true;
    case MenuCommand::kAbout1: About1Click(); return true;
    case MenuCommand::kRestoreOriginalFiles1: RestoreOriginalFiles1Click(); return true;
    case MenuCommand::kRecentFile1:
    case MenuCommand::kRecentFile2:
    case MenuCommand::kRecentFile3:
    case MenuCommand::kRecentFile4:
    case MenuCommand::kRecentFile5:
    case MenuCommand::kRecentFile6:
    case MenuCommand::kRecentFile7:
    case MenuCommand::kRecentFile8:
      // Relies on the recent-file commands being numbered without gaps: kRecentFile3 is 123, and
      // 123 - 121 gives index 2.
      RecentFileClick(static_cast<int>(command) - static_cast<int>(MenuCommand::kRecentFile1));
      return true;
    case MenuCommand::kNone: break;
  }
  return false;
}

bool MainWindowController::DroppedCockpit(const std::filesystem::path& file) {
  // The extension of a file named just ".vtl" is empty, so such a file is refused.
  std::string extension = PathToUtf8(file.extension());
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::error_code ec;
  return extension == ".vtl" && std::filesystem::is_regular_file(file, ec);
}

bool MainWindowController::Drop(const std::filesystem::path& file) {
  if (!DroppedCockpit(file)) return false;
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(file, ec);
  state_.pendingCockpitFile = ec ? file : absolute;
  BLoadCockpitClick();
  // A drop does not pass through Run, so it has to refresh the menu itself.
  UpdateMenu();
  return true;
}

void MainWindowController::BLoadCockpitClick() {
  RunHandler(dialogs_, [&] { vantorel::BLoadCockpitClick(state_, window_, dialogs_); });
  LoadEnded();
}

void MainWindowController::RecentFileClick(int index) {
  // Guards against a click on a place the current list no longer reaches.
  if (index < 0 || index >= static_cast<int>(shownRecentFiles_.size())) return;
  state_.pendingCockpitFile = shownRecentFiles_[static_cast<size_t>(index)];
  BLoadCockpitClick();
}

void MainWindowController::SavePCXFile1Click() {
  RunHandler(dialogs_, [&] { vantorel::SavePCXFile1Click(state_, dialogs_, files_); });
}

void MainWindowController::BCloseClick() { window_.Close(); }

void MainWindowController::BPatchGP2Click() {
  RunHandler(dialogs_, [&] { vantorel::BPatchGP2Click(state_, dialogs_, files_); });
}

void MainWindowController::SetGP2Path1Click() {
  RunHandler(dialogs_, [&] { vantorel::SetGP2Path1Click(state_, dialogs_); });
}

void MainWindowController::AssociateVTLwithVantorel1Click() {
  RunHandler(dialogs_, [&] {
    TShellExt shellExt;
    ApplyMainWindowValues(shellExt);
    (void)AssociateVtl(shellExt, dialogs_);  // the window shows no box for a failure
  });
}

void MainWindowController::RemoveVTLassociation1Click() {
  RunHandler(dialogs_, [&] {
    TShellExt shellExt;
    ApplyMainWindowValues(shellExt);
    (void)RemoveVtlAssociation(shellExt, dialogs_);  // the window shows no box for a failure
  });
}

void MainWindowController::RestoreOriginalFiles1Click() {
  RunHandler(dialogs_, [&] { vantorel::RestoreOriginalFiles1Click(state_, dialogs_); });
}

void MainWindowController::About1Click() {
  RunHandler(dialogs_, [&] { vantorel::About1Click(dialogs_); });
}

void MainWindowController::Destroy() {
  if (destroyed_) return;
  // Set first, so the destructor's call after an explicit Destroy returns at once.
  destroyed_ = true;
  RunHandler(dialogs_, [&] { vantorel::FormDestroy(state_, files_); });
  // Reached even if FormDestroy failed. placeTaken_ stays true, so a later WindowPlaceNumber gives
  // 0 and takes no new place.
  place_.reset();
}

}  // namespace vantorel
