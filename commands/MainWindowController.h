// The main window's brain, shared by every window front end: it owns the window state, makes the
// file operation, holds the menu as a table and runs every menu command, the first show, a drop
// and the window's destruction. A front end turns the menu table into its own widgets and calls
// one method per click; everything else it does is drawing.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "commands/CockpitWindow.h"
#include "commands/Dialogs.h"
#include "commands/MainWindowState.h"
#include "platform/FileOperation.h"

namespace vantorel {

// The menu's commands. The numbers are also the Windows menu identifiers.
enum class MenuCommand : unsigned {
  None = 0,  // a separator or a sub-menu's title
  LoadVTLfile1 = 101,
  SavePCXFile1,
  Exit1,
  PatchGP21,
  SetGP2Path1,
  AssociateVTLwithVantorel1,
  RemoveVTLassociation1,
  About1,
  RestoreOriginalFiles1,
};

// When a menu item is enabled.
enum class EnabledWhen {
  Always,
  CockpitLoaded,  // after a load that succeeded
  OriginalsKept,  // while the GP2 folder holds files kept as they were before a patch
};

// What a window does beyond showing a cockpit: close itself, which ends the program.
class MainWindow : public CockpitWindow {
 public:
  virtual void Close() = 0;
  // Enables or disables one menu item.
  virtual void SetMenuItemEnabled(MenuCommand command, bool enabled) = 0;
  // The status line under the groups: what the game holds now (GameStatus.h). A window without
  // one ignores it.
  virtual void SetStatusLine(const std::string& /*text*/) {}
};

// One item of the menu. Items of level 0 are on the menu bar: a sub-menu's title when it has no
// command (the items of level 1 after it are its entries), an item that acts at once when it
// has one. A caption of "-" is a separator.
struct MenuItem {
  const char* name;  // the object name
  const char* caption;
  MenuCommand command;
  int level;
  EnabledWhen enabledWhen;

  bool IsSeparator() const { return caption[0] == '-' && caption[1] == '\0'; }
};

// clang-format off
inline constexpr MenuItem kMainMenu[] = {
    {"File1",                     "File",                          MenuCommand::None,                      0, EnabledWhen::Always},
    {"LoadVTLfile1",              "Load VTL file",                 MenuCommand::LoadVTLfile1,              1, EnabledWhen::Always},
    {"N1",                        "-",                             MenuCommand::None,                      1, EnabledWhen::Always},
    {"SavePCXFile1",              "Save PCX File",                 MenuCommand::SavePCXFile1,              1, EnabledWhen::CockpitLoaded},
    {"N3",                        "-",                             MenuCommand::None,                      1, EnabledWhen::Always},
    {"Exit1",                     "Exit",                          MenuCommand::Exit1,                     1, EnabledWhen::Always},
    {"GP21",                      "GP2",                           MenuCommand::None,                      0, EnabledWhen::Always},
    {"PatchGP21",                 "Patch GP2",                     MenuCommand::PatchGP21,                 1, EnabledWhen::CockpitLoaded},
    {"RestoreOriginalFiles1",     "Restore Original Files\u2026",  MenuCommand::RestoreOriginalFiles1,     1, EnabledWhen::OriginalsKept},
    {"N2",                        "-",                             MenuCommand::None,                      1, EnabledWhen::Always},
    {"SetGP2Path1",               "Set GP2 Path",                  MenuCommand::SetGP2Path1,               1, EnabledWhen::Always},
    {"N4",                        "-",                             MenuCommand::None,                      1, EnabledWhen::Always},
    {"AssociateVTLwithVantorel1", "Associate .VTL with Vantorel",  MenuCommand::AssociateVTLwithVantorel1, 1, EnabledWhen::Always},
    {"RemoveVTLassociation1",     "Remove .VTL association",       MenuCommand::RemoveVTLassociation1,     1, EnabledWhen::Always},
    {"About1",                    "About",                         MenuCommand::About1,                    0, EnabledWhen::Always},
};
// clang-format on

// The item of a command; null for MenuCommand::None or a number that is no command.
const MenuItem* MenuItemOf(MenuCommand command);

// Copies and deletes like the shell: a copy that fails says so in an error box of its own; a
// deletion that fails stays silent.
class ShellFileOperation : public FileOperation {
 public:
  explicit ShellFileOperation(Dialogs& dialogs) : dialogs_(dialogs) {}
  bool Copy(const std::filesystem::path& from, const std::filesystem::path& to) override;
  bool Delete(const std::filesystem::path& file) override;
  std::string LastError() const override { return local_.LastError(); }

 private:
  Dialogs& dialogs_;
  LocalFileOperation local_;
};

class MainWindowController {
 public:
  // `window` and `dialogs` outlive the controller. Without `files` it copies and deletes the
  // shell's way over `dialogs`; without `state` it starts from the user's own (UserWindowState).
  MainWindowController(MainWindow& window, Dialogs& dialogs, FileOperation* files = nullptr,
                       std::optional<MainWindowState> state = std::nullopt);
  // The window's destruction, if Destroy has not run yet.
  ~MainWindowController();
  MainWindowController(const MainWindowController&) = delete;
  MainWindowController& operator=(const MainWindowController&) = delete;

  MainWindowState& state() { return state_; }
  const MainWindowState& state() const { return state_; }
  static std::span<const MenuItem> Menu() { return kMainMenu; }

  // The first show: to be run just before the window is first shown. `firstArgument` is the
  // first command-line argument, UTF-8.
  void FormShow(const std::string& firstArgument);
  // A menu item clicked; false for a number that is no command. After it, the items that follow
  // the GP2 folder's state are enabled as it now is (the first show does the same).
  bool Run(MenuCommand command);
  // A file dropped on the window: a cockpit file (DroppedCockpit) loads as one given on the
  // command line does; anything else is refused (false) and changes nothing.
  bool Drop(const std::filesystem::path& file);
  // Whether a drop of `file` would be taken: an existing file whose name ends in ".vtl", in any
  // case.
  static bool DroppedCockpit(const std::filesystem::path& file);

  // The menu's handlers. Each shows an error it does not catch itself in the uncaught-error box.
  void BLoadCockpitClick();
  void SavePCXFile1Click();
  void BCloseClick();
  void BPatchGP2Click();
  void SetGP2Path1Click();
  void AssociateVTLwithVantorel1Click();
  void RemoveVTLassociation1Click();
  void About1Click();
  void RestoreOriginalFiles1Click();

  // The window's destruction: the settings store released, the temporary picture and the
  // window's temporary folder removed. Runs once; later calls do nothing.
  void Destroy();

 private:
  bool RunCommand(MenuCommand command);
  // The items that follow the GP2 folder's state, enabled or disabled as it is now.
  void UpdateMenu();

  MainWindow& window_;
  Dialogs& dialogs_;
  std::unique_ptr<FileOperation> ownFiles_;
  FileOperation& files_;
  MainWindowState state_;
  bool destroyed_ = false;
};

}  // namespace vantorel
