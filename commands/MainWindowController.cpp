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
  if (command == MenuCommand::None) return nullptr;
  for (const MenuItem& item : kMainMenu) {
    if (item.command == command) return &item;
  }
  return nullptr;
}

bool ShellFileOperation::Copy(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (local_.Copy(from, to)) return true;
  std::error_code ec;
  if (!std::filesystem::exists(from, ec)) {
    dialogs_.Error("Cannot copy " + PathToUtf8(from) + " (it does not exist) to " + PathToUtf8(to) + ".");
  } else {
    const std::string why = local_.LastError();
    dialogs_.Error("Cannot copy " + PathToUtf8(from) + " to " + PathToUtf8(to) + (why.empty() ? "" : ": " + why) + ".");
  }
  return false;
}

bool ShellFileOperation::Delete(const std::filesystem::path& file) { return local_.Delete(file); }

namespace {

std::unique_ptr<FileOperation> ShellFilesUnless(FileOperation* files, Dialogs& dialogs) {
  if (files != nullptr) return nullptr;
  return std::make_unique<ShellFileOperation>(dialogs);
}

}  // namespace

MainWindowController::MainWindowController(MainWindow& window, Dialogs& dialogs, FileOperation* files,
                                           std::optional<MainWindowState> state)
    : window_(window),
      dialogs_(dialogs),
      ownFiles_(ShellFilesUnless(files, dialogs)),
      files_(files != nullptr ? *files : *ownFiles_),
      state_(state ? std::move(*state) : UserWindowState()) {}

MainWindowController::~MainWindowController() { Destroy(); }

void MainWindowController::FormShow(const std::string& firstArgument) {
  RunHandler(dialogs_, [&] { vantorel::FormShow(state_, window_, dialogs_, firstArgument); });
  UpdateMenu();
}

void MainWindowController::UpdateMenu() {
  bool kept = false;
  RunHandler(dialogs_, [&] { kept = HasKeptOriginals(state_); });
  for (const MenuItem& item : kMainMenu) {
    if (item.enabledWhen == EnabledWhen::OriginalsKept) window_.SetMenuItemEnabled(item.command, kept);
  }
  // What the game holds follows the same state, and the cockpit loaded.
  window_.SetStatusLine(StatusLineFor(state_.gp2Folder, state_.currentCockpitFile, state_.cockpitType));
}

bool MainWindowController::Run(MenuCommand command) {
  const bool known = RunCommand(command);
  if (known && command != MenuCommand::Exit1) UpdateMenu();
  return known;
}

bool MainWindowController::RunCommand(MenuCommand command) {
  switch (command) {
    case MenuCommand::LoadVTLfile1: BLoadCockpitClick(); return true;
    case MenuCommand::SavePCXFile1: SavePCXFile1Click(); return true;
    case MenuCommand::Exit1: BCloseClick(); return true;
    case MenuCommand::PatchGP21: BPatchGP2Click(); return true;
    case MenuCommand::SetGP2Path1: SetGP2Path1Click(); return true;
    case MenuCommand::AssociateVTLwithVantorel1: AssociateVTLwithVantorel1Click(); return true;
    case MenuCommand::RemoveVTLassociation1: RemoveVTLassociation1Click(); return true;
    case MenuCommand::About1: About1Click(); return true;
    case MenuCommand::RestoreOriginalFiles1: RestoreOriginalFiles1Click(); return true;
    case MenuCommand::None: break;
  }
  return false;
}

bool MainWindowController::DroppedCockpit(const std::filesystem::path& file) {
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
  UpdateMenu();
  return true;
}

void MainWindowController::BLoadCockpitClick() {
  RunHandler(dialogs_, [&] { vantorel::BLoadCockpitClick(state_, window_, dialogs_); });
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
  destroyed_ = true;
  RunHandler(dialogs_, [&] { vantorel::FormDestroy(state_, files_); });
}

}  // namespace vantorel
