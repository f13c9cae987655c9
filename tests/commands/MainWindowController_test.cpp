// The window controller both windows hold: the state it starts from, the menu table, each menu
// command reaching its handler, drops, and the window's destruction.
#include "commands/MainWindowController.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "CockpitFixture.h"
#include "Recorders.h"
#include "TestFiles.h"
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
  void ShowPicture(const Picture24& p, const PreviewSource& o) override { RecordingWindow::ShowPicture(p, o); }
  void SetVersionText(const std::string& t) override { RecordingWindow::SetVersionText(t); }
  void SetCommandsEnabled(bool on) override { RecordingWindow::SetCommandsEnabled(on); }
  void Close() override { calls.push_back("close"); }
  void SetMenuItemEnabled(MenuCommand command, bool enabled) override {
    calls.push_back(std::string(enabled ? "enable " : "disable ") + MenuItemOf(command)->name);
  }
};

class MainWindowControllerTest : public ::testing::Test {
 protected:
  MainWindowControllerTest() {
    test::CockpitSpec spec;
    spec.picture = test::SolidPcx(64, 48, 1, 2, 3);
    WriteFile(dir_ / "Cockpit.VTL", test::MakeCockpit(spec));
  }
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
    if (item.command == MenuCommand::None) continue;
    EXPECT_TRUE(seen.insert(item.command).second) << item.name;
    EXPECT_EQ(MenuItemOf(item.command), &item);
  }
  EXPECT_EQ(seen.size(), 9u);
  EXPECT_EQ(MenuItemOf(MenuCommand::None), nullptr);
  // Only the two commands that need a loaded cockpit wait for one, and restore for kept files.
  std::vector<std::string> needCockpit, needOriginals;
  for (const MenuItem& item : MainWindowController::Menu()) {
    if (item.enabledWhen == EnabledWhen::CockpitLoaded) needCockpit.push_back(item.name);
    if (item.enabledWhen == EnabledWhen::OriginalsKept) needOriginals.push_back(item.name);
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
      {MenuCommand::LoadVTLfile1, "open:Please select VTL file for Zodeze Dadad"},
      {MenuCommand::SavePCXFile1, std::string("error:") + kPictureGoneForSaveText},
      {MenuCommand::SetGP2Path1, "folder:|"},
      {MenuCommand::About1, std::string("message:") + kAboutText},
  };
  for (const Case& c : cases) {
    dialogs_.calls.clear();
    EXPECT_TRUE(controller.Run(c.command));
    ASSERT_FALSE(dialogs_.calls.empty()) << MenuItemOf(c.command)->name;
    EXPECT_EQ(dialogs_.calls.front(), c.firstCall);
  }
  EXPECT_TRUE(controller.Run(MenuCommand::Exit1));
  EXPECT_EQ(window_.calls.back(), "close");
  EXPECT_FALSE(controller.Run(MenuCommand::None));
  EXPECT_FALSE(controller.Run(static_cast<MenuCommand>(4711)));
}

TEST_F(MainWindowControllerTest, AnErrorNoCommandCatchesIsShownAndTheWindowGoesOn) {
  MainWindowState state = TestState();
  state.openSettings = []() -> std::unique_ptr<SettingsStore> { throw SettingsError("Failed to create key Vantorel"); };
  MainWindowController controller(window_, dialogs_, &files_, std::move(state));
  controller.FormShow("");
  EXPECT_THAT(dialogs_.calls, ElementsAre("uncaught:Failed to create key Vantorel"));
  controller.About1Click();
  EXPECT_EQ(dialogs_.calls.back(), std::string("message:") + kAboutText);
}

TEST_F(MainWindowControllerTest, DropsLoadCockpitFilesOnly) {
  WriteFile(dir_ / "lower.vtl", test::ReadFile(dir_ / "Cockpit.VTL"));
  WriteFile(dir_ / "picture.pcx", test::SolidPcx(8, 8, 1, 2, 3));
  std::filesystem::create_directories(dir_ / "folder.vtl");
  MainWindowController controller(window_, dialogs_, &files_, TestState());

  for (const auto& refused : {dir_ / "picture.pcx", dir_ / "missing.VTL", dir_ / "folder.vtl"}) {
    EXPECT_FALSE(controller.Drop(refused)) << refused;
  }
  EXPECT_TRUE(window_.calls.empty());
  EXPECT_TRUE(dialogs_.calls.empty());

  for (const auto& taken : {dir_ / "Cockpit.VTL", dir_ / "lower.vtl"}) {
    EXPECT_TRUE(controller.Drop(taken)) << taken;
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
    picture = controller.state().tempPicture;
    ASSERT_TRUE(std::filesystem::exists(picture));
    controller.Destroy();
    EXPECT_FALSE(std::filesystem::exists(picture));
    EXPECT_FALSE(std::filesystem::exists(picture.parent_path()));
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
  controller.Run(MenuCommand::PatchGP21);
  EXPECT_EQ(window_.calls.back(), "enable RestoreOriginalFiles1");
  EXPECT_NE(test::ReadFile(gp2 / "GP2.EXE"), exe);
  // The success box says where the originals are and how to get them back.
  EXPECT_THAT(dialogs_.calls,
              ::testing::Contains(std::string("information:") + kPatchedText + "\n\n" + kOriginalsKeptText));

  // No: nothing changes.
  dialogs_.calls.clear();
  dialogs_.confirmAnswers = {false};
  controller.Run(MenuCommand::RestoreOriginalFiles1);
  ASSERT_EQ(dialogs_.calls.size(), 1u);
  EXPECT_THAT(dialogs_.calls[0], HasSubstr(kRestoreQuestion));
  EXPECT_THAT(dialogs_.calls[0], HasSubstr("GP2.EXE"));
  EXPECT_THAT(dialogs_.calls[0], HasSubstr("CPITHI.PCX"));
  EXPECT_NE(test::ReadFile(gp2 / "GP2.EXE"), exe);

  dialogs_.calls.clear();
  dialogs_.confirmAnswers = {true};
  controller.Run(MenuCommand::RestoreOriginalFiles1);
  ASSERT_EQ(dialogs_.calls.size(), 2u);
  EXPECT_THAT(dialogs_.calls[1], ::testing::StartsWith(std::string("information:") + kRestoredText));
  EXPECT_EQ(test::ReadFile(gp2 / "GP2.EXE"), exe);
  EXPECT_EQ(test::ReadText(gp2 / "BITMAPS" / "CPITHI.PCX"), "old picture");
  EXPECT_EQ(window_.calls.back(), "disable RestoreOriginalFiles1");
}

// Copies that fail tell the user why in an error box; deletions stay silent.
TEST_F(MainWindowControllerTest, ShellFileOperationSaysWhatFailed) {
  ShellFileOperation files(dialogs_);
  EXPECT_FALSE(files.Copy(dir_ / "nothing.pcx", dir_ / "out.pcx"));
  ASSERT_EQ(dialogs_.calls.size(), 1u);
  EXPECT_THAT(dialogs_.calls[0], HasSubstr("nothing.pcx (it does not exist) to "));
  files.Delete(dir_ / "nothing.pcx");
  EXPECT_EQ(dialogs_.calls.size(), 1u);
  // Any other failure with the system's reason.
  WriteFile(dir_ / "picture.pcx", std::string("picture"));
  std::filesystem::create_directories(dir_ / "folder.pcx");
  EXPECT_FALSE(files.Copy(dir_ / "picture.pcx", dir_ / "folder.pcx"));
  ASSERT_EQ(dialogs_.calls.size(), 2u);
  EXPECT_THAT(dialogs_.calls[1], HasSubstr("folder.pcx: it is a folder."));
  EXPECT_EQ(files.LastError(), "it is a folder");
}

}  // namespace
}  // namespace vantorel
