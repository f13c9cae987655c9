// The window controller both windows hold: the state it starts from, the menu table, each menu
// command reaching its handler, drops, and the window's destruction.
#include "commands/MainWindowController.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "CockpitFixture.h"
#include "Recorders.h"
#include "TestFiles.h"
#include "commands/LoadCommand.h"
#include "commands/MainCommands.h"
#include "commands/PatchCommand.h"
#include "commands/RestoreCommand.h"

namespace vantorel {
namespace {

using test::RecordingDialogs;
using test::TempDir;
using test::WriteFile;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class RecordingMainWindow : public test::RecordingWindow, public MainWindow {
 public:
  // One set of calls for both interfaces.
  void SetCockpitTypeText(const std::string& t) override { RecordingWindow::SetCockpitTypeText(t); }
  void SetTypeGeometry(const TypeGeometry& g) override { RecordingWindow::SetTypeGeometry(g); }
  void SetMarkerSize(Element m, int w, int h) override { RecordingWindow::SetMarkerSize(m, w, h); }
  void SetMarkerLeft(Element m, int left) override { RecordingWindow::SetMarkerLeft(m, left); }
  void SetMarkerTop(Element m, int top) override { RecordingWindow::SetMarkerTop(m, top); }
  void ShowMarkers() override { RecordingWindow::ShowMarkers(); }
  void SetMarkerTip(Element m, const std::string& tip) override { RecordingWindow::SetMarkerTip(m, tip); }
  void ShowPicture(Picture24 p, const PreviewSource& o) override { RecordingWindow::ShowPicture(std::move(p), o); }
  void SetVersionText(const std::string& t) override { RecordingWindow::SetVersionText(t); }
  void SetCommandsEnabled(bool on) override { RecordingWindow::SetCommandsEnabled(on); }
  void Close() override { calls.push_back("close"); }
  void SetMenuItemEnabled(MenuCommand command, bool enabled) override {
    calls.push_back(std::string(enabled ? "enable " : "disable ") + MenuItemOf(command)->name);
  }
  void SetTitle(const std::string& t) override { title = t; }
  void ShowRecentFiles(const std::vector<std::string>& captions) override { recentFiles = captions; }
  std::string title = "Vantorel";
  std::vector<std::string> recentFiles;
};

// A cockpit file cut short: its type is legal, its load fails.
test::Bytes Truncated(const std::filesystem::path& cockpit) {
  test::Bytes bytes = test::ReadFile(cockpit);
  bytes.resize(bytes.size() / 2);
  return bytes;
}

class MainWindowControllerTest : public ::testing::Test {
 protected:
  // The upper-case extension is wanted: together with the lower-case copy in the drop test it
  // shows that case does not matter.
  MainWindowControllerTest() {
    test::CockpitSpec spec;
    spec.picture = test::SolidPcx(64, 48, 1, 2, 3);
    WriteFile(dir_ / "Cockpit.VTL", test::MakeCockpit(spec));
  }
  // Points a controller at the test's own folder, so commands do not touch the user's settings or
  // temporary files. The settings lambda holds this, so the controller must not outlive the
  // fixture.
  MainWindowState TestState() {
    MainWindowState state;
    state.tempFolders = {dir_ / "temp"};
    state.openSettings = [this] { return std::make_unique<IniSettingsStore>(dir_ / "vantorel.ini"); };
    return state;
  }
  TempDir dir_;
  RecordingMainWindow window_;
  RecordingDialogs dialogs_;
  LocalFileOperation files_;
};

// What a window makes without passing a state is what a player's first start needs: the user's
// settings store and temp folders, not an empty state that fails on the first command.
TEST_F(MainWindowControllerTest, StartsFromTheUsersOwnState) {
  // This controller works on the real user's state, so the test only looks at it and runs no
  // command.
  MainWindowController controller(window_, dialogs_, &files_);
  EXPECT_TRUE(static_cast<bool>(controller.state().openSettings));
  EXPECT_EQ(controller.state().tempFolders, DefaultTempFolders());
  EXPECT_FALSE(controller.state().tempFolders.empty());

  MainWindowController given(window_, dialogs_, &files_, TestState());
  EXPECT_EQ(given.state().tempFolders, std::vector<std::filesystem::path>{dir_ / "temp"});
}

TEST_F(MainWindowControllerTest, MenuTableHoldsEveryCommandOnce) {
  std::set<MenuCommand> seen;
  std::set<std::string> names;
  for (const MenuItem& item : MainWindowController::Menu()) {
    EXPECT_TRUE(names.insert(item.name).second) << item.name;
    if (item.command == MenuCommand::kNone) continue;
    EXPECT_TRUE(seen.insert(item.command).second) << item.name;
    EXPECT_EQ(MenuItemOf(item.command), &item);
  }
  EXPECT_EQ(seen.size(), 9u + kMaxRecentFiles);
  EXPECT_EQ(MenuItemOf(MenuCommand::kNone), nullptr);
  // Only the two commands that need a loaded cockpit wait for one, and restore for kept files.
  std::vector<std::string> needCockpit, needOriginals;
  for (const MenuItem& item : MainWindowController::Menu()) {
    if (item.enabledWhen == EnabledWhen::kCockpitLoaded) needCockpit.push_back(item.name);
    if (item.enabledWhen == EnabledWhen::kOriginalsKept) needOriginals.push_back(item.name);
  }
  EXPECT_THAT(needCockpit, ElementsAre("SavePCXFile1", "PatchGP21"));
  EXPECT_THAT(needOriginals, ElementsAre("RestoreOriginalFiles1"));
}

TEST_F(MainWindowControllerTest, EachMenuCommandReachesItsHandler) {
  MainWindowController controller(window_, dialogs_, &files_, TestState());
  struct Case {
    MenuCommand command;
    std::string firstCall;  // the first thing the user meets
  };
  const Case cases[] = {
      {MenuCommand::kLoadVTLfile1, "open:Please select VTL file for Zodeze Dadad"},
      {MenuCommand::kSavePCXFile1, std::string("error:") + kPictureGoneForSaveText},
      {MenuCommand::kSetGP2Path1, "folder:|"},
      {MenuCommand::kAbout1, "about:" + AboutBoxText() + "|" + kHomepage},
  };
  for (const Case& c : cases) {
    dialogs_.calls.clear();
    EXPECT_TRUE(controller.Run(c.command));
    ASSERT_FALSE(dialogs_.calls.empty()) << MenuItemOf(c.command)->name;
    EXPECT_EQ(dialogs_.calls.front(), c.firstCall);
  }
  EXPECT_TRUE(controller.Run(MenuCommand::kExit1));
  EXPECT_EQ(window_.calls.back(), "close");
  EXPECT_FALSE(controller.Run(MenuCommand::kNone));
  EXPECT_FALSE(controller.Run(static_cast<MenuCommand>(4711)));
}

TEST_F(MainWindowControllerTest, AnErrorNoCommandCatchesIsShownAndTheWindowGoesOn) {
  MainWindowState state = TestState();
  state.openSettings = []() -> std::unique_ptr<SettingsStore> { throw SettingsError("Failed to create key Vantorel"); };
  MainWindowController controller(window_, dialogs_, &files_, std::move(state));
  controller.FormShow("");
  EXPECT_THAT(dialogs_.calls, ElementsAre("uncaught:Failed to create key Vantorel"));
  controller.About1Click();
  EXPECT_EQ(dialogs_.calls.back(), "about:" + AboutBoxText() + "|" + kHomepage);
}

// Each menu has its access keys once, each item's words stay as the menu always had them, and
// the shortcuts are the desktops' usual ones, once each.
TEST_F(MainWindowControllerTest, AccessKeysAndShortcuts) {
  std::map<std::string, std::set<char>> keys;  // per menu (the bar is "")
  std::string menu;
  std::set<std::string> shortcuts;
  for (const MenuItem& item : MainWindowController::Menu()) {
    if (item.level == 0) menu = item.name;
    if (item.IsSeparator()) continue;
    const std::string caption = item.caption;
    const size_t amp = caption.find('&');
    ASSERT_NE(amp, std::string::npos) << item.name;
    EXPECT_EQ(caption.find('&', amp + 1), std::string::npos) << item.name;
    const char key = static_cast<char>(std::tolower(static_cast<unsigned char>(caption[amp + 1])));
    EXPECT_TRUE(keys[item.level == 0 ? "" : menu].insert(key).second) << item.name << " takes '" << key << "' again";
    if (item.shortcut[0] != '\0') {
      EXPECT_TRUE(shortcuts.insert(item.shortcut).second) << item.shortcut;
    }
  }
  const std::pair<const char*, const char*> words[] = {
      {"File1", "File"},
      {"LoadVTLfile1", "Load VTL file\u2026"},
      {"SavePCXFile1", "Save PCX File\u2026"},
      {"Exit1", "Exit"},
      {"GP21", "GP2"},
      {"PatchGP21", "Patch GP2"},
      {"RestoreOriginalFiles1", "Restore Original Files\u2026"},
      {"SetGP2Path1", "Set GP2 Path\u2026"},
      {"AssociateVTLwithVantorel1", "Associate .VTL with Vantorel"},
      {"RemoveVTLassociation1", "Remove .VTL association"},
      {"About1", "About"},
  };
  for (const auto& [name, shown] : words) {
    const auto* item = std::find_if(std::begin(kMainMenu), std::end(kMainMenu),
                                    [&](const MenuItem& i) { return std::string(i.name) == name; });
    ASSERT_NE(item, std::end(kMainMenu)) << name;
    EXPECT_EQ(VisibleWords(item->caption), shown);
  }
  EXPECT_EQ(VisibleWords("Fish && &Chips"), "Fish & Chips");
  const std::pair<MenuCommand, std::string> wanted[] = {
      {MenuCommand::kLoadVTLfile1, "Ctrl+O"}, {MenuCommand::kSavePCXFile1, "Ctrl+S"},
      {MenuCommand::kPatchGP21, "Ctrl+P"},    {MenuCommand::kExit1, kCloseShortcut},
      {MenuCommand::kAbout1, "F1"},
  };
  for (const auto& [command, shortcut] : wanted) EXPECT_EQ(MenuItemOf(command)->shortcut, shortcut);
  EXPECT_EQ(shortcuts.size(), std::size(wanted));
}

// The title names the cockpit file as its folder spells it once one is loaded, and only then.
TEST_F(MainWindowControllerTest, TitleNamesTheLoadedCockpit) {
  WriteFile(dir_ / "broken.VTL", Truncated(dir_ / "Cockpit.VTL"));
  MainWindowController controller(window_, dialogs_, &files_, TestState());
  struct Case {
    std::optional<std::filesystem::path> chosen;
    std::string title;
  };
  const Case cases[] = {
      {std::nullopt, "Vantorel"},  // Cancel with nothing loaded
      {dir_ / "Cockpit.VTL", "Cockpit.VTL - Vantorel"},
      {std::nullopt, "Cockpit.VTL - Vantorel"},  // Cancel: the same cockpit again
      {dir_ / "broken.VTL", "Vantorel"},         // a failed load leaves no cockpit
  };
  for (const Case& c : cases) {
    dialogs_.openAnswers.push_back(c.chosen);
    controller.Run(MenuCommand::kLoadVTLfile1);
    EXPECT_EQ(window_.title, c.title) << (c.chosen ? c.chosen->string() : "Cancel");
  }
#ifdef _WIN32
  // A name typed in another case is shown as the folder spells it.
  EXPECT_EQ(WindowTitle(dir_ / "COCKPIT.vtl"), "Cockpit.VTL - Vantorel");
#endif
  EXPECT_EQ(WindowTitle(dir_ / "gone.VTL"), "gone.VTL - Vantorel");
  EXPECT_EQ(WindowTitle({}), "Vantorel");
}

// The File menu lists the last cockpit files loaded, newest first, as the settings keep them
// (Recent1 to Recent8); a file that no longer loads leaves the list, a missing one is not shown,
// and an item loads its file.
TEST_F(MainWindowControllerTest, RecentFilesFollowTheLoads) {
  std::vector<std::filesystem::path> cockpits;
  for (int i = 0; i < 10; ++i) {
    cockpits.push_back(dir_ / ("c" + std::to_string(i) + ".VTL"));
    WriteFile(cockpits.back(), test::ReadFile(dir_ / "Cockpit.VTL"));
  }
  {
    MainWindowController controller(window_, dialogs_, &files_, TestState());
    controller.FormShow(cockpits[0].string());
    EXPECT_THAT(window_.recentFiles, ElementsAre("&1 c0.VTL"));
    for (int i = 1; i < 10; ++i) EXPECT_TRUE(controller.Drop(cockpits[i]));
    controller.Drop(cockpits[5]);  // again: it moves to the front
    EXPECT_THAT(window_.recentFiles, ElementsAre("&1 c5.VTL", "&2 c9.VTL", "&3 c8.VTL", "&4 c7.VTL", "&5 c6.VTL",
                                                 "&6 c4.VTL", "&7 c3.VTL", "&8 c2.VTL"));
  }
  const std::string ini = test::ReadText(dir_ / "vantorel.ini");
  EXPECT_THAT(ini, HasSubstr("Recent1=" + cockpits[5].string() + "\n"));
  EXPECT_THAT(ini, HasSubstr("Recent8=" + cockpits[2].string() + "\n"));
  EXPECT_THAT(ini, HasSubstr("LastFolder=" + dir_.path().string() + "\n"));

  // The next run: a missing file is not shown, an item loads its file, a file that fails to load
  // leaves the list.
  std::filesystem::remove(cockpits[9]);
  WriteFile(cockpits[8], Truncated(cockpits[8]));
  RecordingMainWindow window;
  MainWindowController controller(window, dialogs_, &files_, TestState());
  controller.FormShow("");
  EXPECT_THAT(window.recentFiles,
              ElementsAre("&1 c5.VTL", "&2 c8.VTL", "&3 c7.VTL", "&4 c6.VTL", "&5 c4.VTL", "&6 c3.VTL", "&7 c2.VTL"));
  EXPECT_TRUE(controller.Run(MenuCommand::kRecentFile3));
  EXPECT_EQ(controller.state().currentCockpitFile, cockpits[7]);
  EXPECT_EQ(window.title, "c7.VTL - Vantorel");
  controller.Run(MenuCommand::kRecentFile3);  // now c8, which fails
  EXPECT_EQ(window.title, "Vantorel");
  EXPECT_THAT(window.recentFiles,
              ElementsAre("&1 c7.VTL", "&2 c5.VTL", "&3 c6.VTL", "&4 c4.VTL", "&5 c3.VTL", "&6 c2.VTL"));
  const auto kept = ReadRecentFiles(*controller.state().settings);
  EXPECT_EQ(kept.size(), 7u);  // c9 is kept while it is only missing: its drive may come back
  EXPECT_EQ(std::count(kept.begin(), kept.end(), cockpits[8]), 0);
  // An item past the list does nothing.
  dialogs_.calls.clear();
  EXPECT_TRUE(controller.Run(MenuCommand::kRecentFile8));
  EXPECT_TRUE(dialogs_.calls.empty());
}

TEST(RecentFileCaptions, NumberedWithNamesShownAsTheyAre) {
  const std::filesystem::path a = std::filesystem::path("one") / "Same.VTL",
                              b = std::filesystem::path("two") / "same.vtl";
  EXPECT_THAT(RecentFileCaptions({"/x/Fish & Chips.VTL", a, b, "/y/Other.VTL"}),
              ElementsAre("&1 Fish && Chips.VTL", "&2 " + a.string(), "&3 " + b.string(), "&4 Other.VTL"));
  EXPECT_TRUE(RecentFileCaptions({}).empty());
}

// The open dialog starts in the folder of the last cockpit loaded, in this run and the next.
TEST_F(MainWindowControllerTest, OpenDialogStartsInTheLastCockpitFolder) {
  std::filesystem::create_directories(dir_ / "elsewhere");
  WriteFile(dir_ / "elsewhere" / "Other.VTL", test::ReadFile(dir_ / "Cockpit.VTL"));
  {
    MainWindowController controller(window_, dialogs_, &files_, TestState());
    controller.FormShow("");
    dialogs_.openAnswers.push_back(dir_ / "elsewhere" / "Other.VTL");
    controller.Run(MenuCommand::kLoadVTLfile1);
    EXPECT_EQ(dialogs_.openFolder, std::filesystem::path());  // nothing loaded yet, ever
    controller.Run(MenuCommand::kLoadVTLfile1);
    EXPECT_EQ(dialogs_.openFolder, dir_ / "elsewhere");
  }
  MainWindowController next(window_, dialogs_, &files_, TestState());
  next.FormShow("");
  next.Run(MenuCommand::kLoadVTLfile1);
  EXPECT_EQ(dialogs_.openFolder, dir_ / "elsewhere");
}

// Windows open at the same time take places 0, 1, 2...; a window that closes gives its place
// to the next one to open.
TEST_F(MainWindowControllerTest, WindowsTakeTheFirstFreePlace) {
  auto state = [this] {
    MainWindowState s = TestState();
    s.windowPlaces = dir_ / "places";
    return s;
  };
  auto first = std::make_unique<MainWindowController>(window_, dialogs_, &files_, state());
  MainWindowController second(window_, dialogs_, &files_, state());
  EXPECT_EQ(first->WindowPlaceNumber(), 0);
  EXPECT_EQ(second.WindowPlaceNumber(), 1);
  EXPECT_EQ(second.WindowPlaceNumber(), 1);  // held, not taken again
  first.reset();
  MainWindowController third(window_, dialogs_, &files_, state());
  EXPECT_EQ(third.WindowPlaceNumber(), 0);
  MainWindowController unplaced(window_, dialogs_, &files_, TestState());
  EXPECT_EQ(unplaced.WindowPlaceNumber(), 0);
}

TEST_F(MainWindowControllerTest, DropsLoadCockpitFilesOnly) {
  WriteFile(dir_ / "lower.vtl", test::ReadFile(dir_ / "Cockpit.VTL"));
  WriteFile(dir_ / "picture.pcx", test::SolidPcx(8, 8, 1, 2, 3));
  std::filesystem::create_directories(dir_ / "folder.vtl");
  MainWindowController controller(window_, dialogs_, &files_, TestState());

  // One file with another extension, one that does not exist, and one folder with the right
  // extension: each fails a different part of the rule. A refused drop shows no box and leaves the
  // window alone.
  for (const auto& refused : {dir_ / "picture.pcx", dir_ / "missing.VTL", dir_ / "folder.vtl"}) {
    EXPECT_FALSE(controller.Drop(refused)) << refused;
  }
  EXPECT_TRUE(window_.calls.empty());
  EXPECT_TRUE(dialogs_.calls.empty());

  for (const auto& taken : {dir_ / "Cockpit.VTL", dir_ / "lower.vtl"}) {
    EXPECT_TRUE(controller.Drop(taken)) << taken;
    // The second drop replaces the cockpit of the first, so a loaded cockpit does not block
    // another drop.
    EXPECT_EQ(controller.state().currentCockpitFile, taken);
    EXPECT_TRUE(controller.state().pendingCockpitFile.empty());
  }
  EXPECT_TRUE(window_.commandsEnabled);
  EXPECT_TRUE(dialogs_.calls.empty());  // no open dialog: the drop named the file
}

TEST_F(MainWindowControllerTest, DestructionRemovesTheWindowsTemporaryFolderOnce) {
  std::filesystem::path picture;
  {
    MainWindowController controller(window_, dialogs_, &files_, TestState());
    ASSERT_TRUE(controller.Drop(dir_ / "Cockpit.VTL"));
    // Copied before Destroy, so the checks do not depend on what is left in the state. The parent
    // is the folder made for this window, which must go together with the picture.
    picture = controller.state().tempPicture;
    ASSERT_TRUE(std::filesystem::exists(picture));
    controller.Destroy();
    EXPECT_FALSE(std::filesystem::exists(picture));
    EXPECT_FALSE(std::filesystem::exists(picture.parent_path()));
    // A second call must find nothing left to do. The closing brace then ends the controller as
    // well, and only after that are the recorded boxes searched for an error.
    controller.Destroy();
  }
  EXPECT_THAT(dialogs_.calls, ::testing::Not(::testing::Contains(HasSubstr("uncaught"))));
}

// "Restore Original Files…" is there while the GP2 folder holds kept originals: a patch makes
// them, the restore asks with the list of files, puts them back and so uses them up.
TEST_F(MainWindowControllerTest, RestoreFollowsTheKeptOriginals) {
  const auto gp2 = dir_ / "GP2";
  std::filesystem::create_directories(gp2 / "BITMAPS");
  const test::Bytes exe = test::FakeGp2Exe();
  WriteFile(gp2 / "GP2.EXE", exe);
  WriteFile(gp2 / "BITMAPS" / "CPITHI.PCX", std::string("old picture"));
  WriteFile(dir_ / "vantorel.ini", "[Vantorel]\nPATH=" + gp2.string() + "\n");
  MainWindowController controller(window_, dialogs_, &files_, TestState());
  controller.FormShow((dir_ / "Cockpit.VTL").string());
  EXPECT_EQ(window_.calls.back(), "disable RestoreOriginalFiles1");

  dialogs_.confirmAnswers = {true, false};
  controller.Run(MenuCommand::kPatchGP21);
  EXPECT_EQ(window_.calls.back(), "enable RestoreOriginalFiles1");
  EXPECT_NE(test::ReadFile(gp2 / "GP2.EXE"), exe);
  // The success box says where the originals are and how to get them back.
  EXPECT_THAT(dialogs_.calls,
              ::testing::Contains(std::string("information:") + kPatchedText + "\n\n" + kOriginalsKeptText));

  // No: nothing changes.
  dialogs_.calls.clear();
  dialogs_.confirmAnswers = {false};
  controller.Run(MenuCommand::kRestoreOriginalFiles1);
  ASSERT_EQ(dialogs_.calls.size(), 1u);
  EXPECT_THAT(dialogs_.calls[0], HasSubstr(kRestoreQuestion));
  EXPECT_THAT(dialogs_.calls[0], HasSubstr("GP2.EXE"));
  EXPECT_THAT(dialogs_.calls[0], HasSubstr("CPITHI.PCX"));
  EXPECT_NE(test::ReadFile(gp2 / "GP2.EXE"), exe);

  dialogs_.calls.clear();
  dialogs_.confirmAnswers = {true};
  controller.Run(MenuCommand::kRestoreOriginalFiles1);
  ASSERT_EQ(dialogs_.calls.size(), 2u);
  EXPECT_THAT(dialogs_.calls[1], ::testing::StartsWith(std::string("information:") + kRestoredText));
  EXPECT_EQ(test::ReadFile(gp2 / "GP2.EXE"), exe);
  EXPECT_EQ(test::ReadText(gp2 / "BITMAPS" / "CPITHI.PCX"), "old picture");
  EXPECT_EQ(window_.calls.back(), "disable RestoreOriginalFiles1");
}

// A copy that fails is told in one box, the command's own, with the system's reason and no
// word of the program's temporary folder.
TEST_F(MainWindowControllerTest, AFailedSaveIsOneBoxWithTheReason) {
  MainWindowController controller(window_, dialogs_, nullptr, TestState());
  dialogs_.openAnswers = {dir_ / "Cockpit.VTL"};
  controller.Run(MenuCommand::kLoadVTLfile1);
  ASSERT_TRUE(window_.commandsEnabled);
  std::filesystem::create_directories(dir_ / "folder.pcx");
  dialogs_.calls.clear();
  dialogs_.saveAnswers = {dir_ / "folder.pcx"};
  controller.Run(MenuCommand::kSavePCXFile1);
  ASSERT_EQ(dialogs_.calls.size(), 2u);  // the save dialog, then one box
  EXPECT_EQ(dialogs_.calls[1],
            std::string("message:") + kUnableToSavePrefix + (dir_ / "folder.pcx").string() + "\nit is a folder");
  EXPECT_THAT(dialogs_.calls[1], ::testing::Not(HasSubstr((dir_ / "temp").string())));
}

}  // namespace
}  // namespace vantorel
