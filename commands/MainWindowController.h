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
  kNone = 0,  // a separator or a sub-menu's title
  kLoadVTLfile1 = 101,
  kSavePCXFile1,
  kExit1,
  kPatchGP21,
  kSetGP2Path1,
  kAssociateVTLwithVantorel1,
  kRemoveVTLassociation1,
  kAbout1,
  kRestoreOriginalFiles1,
  // The recent cockpit files, newest first.
  kRecentFile1 = 121,
  kRecentFile2,
  kRecentFile3,
  kRecentFile4,
  kRecentFile5,
  kRecentFile6,
  kRecentFile7,
  kRecentFile8,
};

// When a menu item is enabled.
enum class EnabledWhen {
  kAlways,
  kCockpitLoaded,  // after a load that succeeded
  kOriginalsKept,  // while the GP2 folder holds files kept as they were before a patch
  kRecentFiles,    // a recent file's place: shown only while the list reaches it (a separator:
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
  // The recent files' items: the first `captions.size()` places (EnabledWhen::kRecentFiles) show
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
    {"File1",                     "&File",                          MenuCommand::kNone,                      0, EnabledWhen::kAlways},
    {"LoadVTLfile1",              "&Load VTL file\u2026",           MenuCommand::kLoadVTLfile1,              1, EnabledWhen::kAlways,        "Ctrl+O"},
    {"N1",                        "-",                              MenuCommand::kNone,                      1, EnabledWhen::kAlways},
    {"SavePCXFile1",              "&Save PCX File\u2026",           MenuCommand::kSavePCXFile1,              1, EnabledWhen::kCockpitLoaded, "Ctrl+S"},
    {"N3",                        "-",                              MenuCommand::kNone,                      1, EnabledWhen::kAlways},
    {"RecentFile1",               "&1",                             MenuCommand::kRecentFile1,               1, EnabledWhen::kRecentFiles},
    {"RecentFile2",               "&2",                             MenuCommand::kRecentFile2,               1, EnabledWhen::kRecentFiles},
    {"RecentFile3",               "&3",                             MenuCommand::kRecentFile3,               1, EnabledWhen::kRecentFiles},
    {"RecentFile4",               "&4",                             MenuCommand::kRecentFile4,               1, EnabledWhen::kRecentFiles},
    {"RecentFile5",               "&5",                             MenuCommand::kRecentFile5,               1, EnabledWhen::kRecentFiles},
    {"RecentFile6",               "&6",                             MenuCommand::kRecentFile6,               1, EnabledWhen::kRecentFiles},
    {"RecentFile7",               "&7",                             MenuCommand::kRecentFile7,               1, EnabledWhen::kRecentFiles},
    {"RecentFile8",               "&8",                             MenuCommand::kRecentFile8,               1, EnabledWhen::kRecentFiles},
    {"N5",                        "-",                              MenuCommand::kNone,                      1, EnabledWhen::kRecentFiles},
    {"Exit1",                     "E&xit",                          MenuCommand::kExit1,                     1, EnabledWhen::kAlways,        kCloseShortcut},
    {"GP21",                      "&GP2",                           MenuCommand::kNone,                      0, EnabledWhen::kAlways},
    {"PatchGP21",                 "&Patch GP2",                     MenuCommand::kPatchGP21,                 1, EnabledWhen::kCockpitLoaded, "Ctrl+P"},
    {"RestoreOriginalFiles1",     "&Restore Original Files\u2026",  MenuCommand::kRestoreOriginalFiles1,     1, EnabledWhen::kOriginalsKept},
    {"N2",                        "-",                              MenuCommand::kNone,                      1, EnabledWhen::kAlways},
    {"SetGP2Path1",               "&Set GP2 Path\u2026",            MenuCommand::kSetGP2Path1,               1, EnabledWhen::kAlways},
    {"N4",                        "-",                              MenuCommand::kNone,                      1, EnabledWhen::kAlways},
    {"AssociateVTLwithVantorel1", "&Associate .VTL with Vantorel",  MenuCommand::kAssociateVTLwithVantorel1, 1, EnabledWhen::kAlways},
    {"RemoveVTLassociation1",     "Re&move .VTL association",       MenuCommand::kRemoveVTLassociation1,     1, EnabledWhen::kAlways},
    {"About1",                    "&About",                         MenuCommand::kAbout1,                    0, EnabledWhen::kAlways,        "F1"},
};
// clang-format on

// The item of a command; null for MenuCommand::kNone or a number that is no command.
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
