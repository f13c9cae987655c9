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
#include <vector>

#include "commands/CockpitWindow.h"
#include "commands/Dialogs.h"
#include "commands/LoadCommand.h"
#include "commands/MainWindowState.h"
#include "platform/FileOperation.h"
#include "platform/WindowPlace.h"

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
  // The recent cockpit files, newest first.
  RecentFile1 = 121,
  RecentFile2,
  RecentFile3,
  RecentFile4,
  RecentFile5,
  RecentFile6,
  RecentFile7,
  RecentFile8,
};

// When a menu item is enabled.
enum class EnabledWhen {
  Always,
  CockpitLoaded,  // after a load that succeeded
  OriginalsKept,  // while the GP2 folder holds files kept as they were before a patch
  RecentFiles,    // a recent file's place: shown only while the list reaches it (a separator:
                  // while the list holds any); its caption is the file's (RecentFileCaptions)
};

// What a window does beyond showing a cockpit: close itself, which ends the program.
class MainWindow : public CockpitWindow {
 public:
  virtual void Close() = 0;
  // Enables or disables one menu item.
  virtual void SetMenuItemEnabled(MenuCommand command, bool enabled) = 0;
  // The window's title.
  virtual void SetTitle(const std::string& title) = 0;
  // The recent files' items: the first `captions.size()` places (EnabledWhen::RecentFiles) show
  // these captions, the others are hidden, and so is their separator when there are none.
  virtual void ShowRecentFiles(const std::vector<std::string>& captions) = 0;
  // The status line under the groups: what the game holds now (GameStatus.h). A window without
  // one ignores it.
  virtual void SetStatusLine(const std::string& /*text*/) {}
};

// One item of the menu. Items of level 0 are on the menu bar: a sub-menu's title when it has no
// command (the items of level 1 after it are its entries), an item that acts at once when it
// has one. A caption of "-" is a separator. In a caption "&" marks the access key, the letter
// that picks the item with Alt (on the bar) or in its open menu; "&&" would be a plain "&". An
// item that opens a dialog where the user chooses something ends in "\u2026". The shortcut is
// the key that runs the command from anywhere in the window, as both windows spell it
// ("Ctrl+O", "F1"); empty for none. A disabled item's shortcut does nothing.
struct MenuItem {
  const char* name;  // the object name
  const char* caption;
  MenuCommand command;
  int level;
  EnabledWhen enabledWhen;
  const char* shortcut = "";

  bool IsSeparator() const { return caption[0] == '-' && caption[1] == '\0'; }
};

// The shortcut that closes the window, as each desktop has it.
#ifdef _WIN32
inline constexpr const char* kCloseShortcut = "Alt+F4";
#else
inline constexpr const char* kCloseShortcut = "Ctrl+Q";
#endif

// clang-format off
inline constexpr MenuItem kMainMenu[] = {
    {"File1",                     "&File",                          MenuCommand::None,                      0, EnabledWhen::Always},
    {"LoadVTLfile1",              "&Load VTL file\u2026",           MenuCommand::LoadVTLfile1,              1, EnabledWhen::Always,        "Ctrl+O"},
    {"N1",                        "-",                              MenuCommand::None,                      1, EnabledWhen::Always},
    {"SavePCXFile1",              "&Save PCX File\u2026",           MenuCommand::SavePCXFile1,              1, EnabledWhen::CockpitLoaded, "Ctrl+S"},
    {"N3",                        "-",                              MenuCommand::None,                      1, EnabledWhen::Always},
    {"RecentFile1",               "&1",                             MenuCommand::RecentFile1,               1, EnabledWhen::RecentFiles},
    {"RecentFile2",               "&2",                             MenuCommand::RecentFile2,               1, EnabledWhen::RecentFiles},
    {"RecentFile3",               "&3",                             MenuCommand::RecentFile3,               1, EnabledWhen::RecentFiles},
    {"RecentFile4",               "&4",                             MenuCommand::RecentFile4,               1, EnabledWhen::RecentFiles},
    {"RecentFile5",               "&5",                             MenuCommand::RecentFile5,               1, EnabledWhen::RecentFiles},
    {"RecentFile6",               "&6",                             MenuCommand::RecentFile6,               1, EnabledWhen::RecentFiles},
    {"RecentFile7",               "&7",                             MenuCommand::RecentFile7,               1, EnabledWhen::RecentFiles},
    {"RecentFile8",               "&8",                             MenuCommand::RecentFile8,               1, EnabledWhen::RecentFiles},
    {"N5",                        "-",                              MenuCommand::None,                      1, EnabledWhen::RecentFiles},
    {"Exit1",                     "E&xit",                          MenuCommand::Exit1,                     1, EnabledWhen::Always,        kCloseShortcut},
    {"GP21",                      "&GP2",                           MenuCommand::None,                      0, EnabledWhen::Always},
    {"PatchGP21",                 "&Patch GP2",                     MenuCommand::PatchGP21,                 1, EnabledWhen::CockpitLoaded, "Ctrl+P"},
    {"RestoreOriginalFiles1",     "&Restore Original Files\u2026",  MenuCommand::RestoreOriginalFiles1,     1, EnabledWhen::OriginalsKept},
    {"N2",                        "-",                              MenuCommand::None,                      1, EnabledWhen::Always},
    {"SetGP2Path1",               "&Set GP2 Path\u2026",            MenuCommand::SetGP2Path1,               1, EnabledWhen::Always},
    {"N4",                        "-",                              MenuCommand::None,                      1, EnabledWhen::Always},
    {"AssociateVTLwithVantorel1", "&Associate .VTL with Vantorel",  MenuCommand::AssociateVTLwithVantorel1, 1, EnabledWhen::Always},
    {"RemoveVTLassociation1",     "Re&move .VTL association",       MenuCommand::RemoveVTLassociation1,     1, EnabledWhen::Always},
    {"About1",                    "&About",                         MenuCommand::About1,                    0, EnabledWhen::Always,        "F1"},
};
// clang-format on

// The item of a command; null for MenuCommand::None or a number that is no command.
const MenuItem* MenuItemOf(MenuCommand command);

// A caption's words as they show: the access key's "&" taken out ("&&" stays one "&").
std::string VisibleWords(const char* caption);

// The window's title: "NAME.VTL - Vantorel" for a loaded cockpit file (its name as the folder
// spells it), "Vantorel" without one.
std::string WindowTitle(const std::filesystem::path& cockpitFile);

// The recent files' captions, in their order: "&1 NAME.VTL" and on, a name that two files share
// shown with its folder; an "&" in a name is doubled so that it shows.
std::vector<std::string> RecentFileCaptions(const std::vector<std::filesystem::path>& files);

class MainWindowController {
 public:
  // `window` and `dialogs` outlive the controller. Without `files` it copies and deletes on the
  // local file system, with no box of the copy's own: each command says what failed in its own
  // box; without `state` it starts from the user's own (UserWindowState).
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
  // The window's place among the program's windows open at once (0 for the first), taken on
  // the first call and held until the window's destruction: the window opens this many steps
  // down and right of where the first one opens.
  int WindowPlaceNumber();
  // The recent cockpit files as the settings keep them, newest first, missing files included.
  std::vector<std::filesystem::path> RecentFiles();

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
  // A recent file's item: that file loaded as a dropped one is.
  void RecentFileClick(int index);

  // The window's destruction: the settings store released, the temporary picture and the
  // window's temporary folder removed. Runs once; later calls do nothing.
  void Destroy();

 private:
  bool RunCommand(MenuCommand command);
  // The items that follow the GP2 folder's state, enabled or disabled as it is now.
  void UpdateMenu();
  // After a load (or the first show): the title and the recent files' items as they now are.
  void LoadEnded();
  // The recent files' items: the listed files that exist.
  void UpdateRecentFiles();
  // The settings store, opened when it is not yet; null when it cannot be.
  SettingsStore* Settings();

  MainWindow& window_;
  Dialogs& dialogs_;
  std::unique_ptr<FileOperation> ownFiles_;
  FileOperation& files_;
  MainWindowState state_;
  std::vector<std::filesystem::path> shownRecentFiles_;  // the recent files' items, in order
  std::unique_ptr<WindowPlace> place_;
  bool placeTaken_ = false;
  bool destroyed_ = false;
};

}  // namespace vantorel
