// The window's status line, as the controller keeps it: what the game holds after the first
// show, a patch and a restore.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CockpitFixture.h"
#include "Recorders.h"
#include "commands/GameStatus.h"
#include "commands/MainWindowController.h"
#include "platform/Settings.h"

namespace vantorel {
namespace {

using test::WriteFile;

// A window that keeps only its status lines.
class StatusWindow : public MainWindow {
 public:
  // Both controllers in the test write here and nothing clears it, so back() is the newest line.
  // It needs at least one line to exist, which the first FormShow has to supply.
  std::vector<std::string> lines;
  void SetCockpitTypeText(const std::string&) override {}
  void SetTypeGeometry(const TypeGeometry&) override {}
  void SetMarkerSize(Element, int, int) override {}
  void SetMarkerLeft(Element, int) override {}
  void SetMarkerTop(Element, int) override {}
  void SetMarkerTip(Element, const std::string&) override {}
  void ShowMarkers() override {}
  void ShowPicture(Picture24, const PreviewSource&) override {}
  void SetVersionText(const std::string&) override {}
  void SetCommandsEnabled(bool) override {}
  void Close() override {}
  void SetMenuItemEnabled(MenuCommand, bool) override {}
  void SetTitle(const std::string&) override {}
  void ShowRecentFiles(const std::vector<std::string>&) override {}
  void SetStatusLine(const std::string& text) override { lines.push_back(text); }
};

// The expected text changes at each step, so a step that sets no new line fails: back() would
// still hold the text of the step before.
TEST(StatusLine, FollowsLoadPatchAndRestore) {
  test::TempDir dir;
  test::CockpitSpec spec;
  spec.picture = test::SolidPcx(64, 48, 1, 2, 3);
  WriteFile(dir / "Cockpit.VTL", test::MakeCockpit(spec));
  const auto gp2 = dir / "GP2";
  std::filesystem::create_directories(gp2 / "BITMAPS");
  WriteFile(gp2 / "GP2.EXE", test::FakeGp2Exe());

  MainWindowState state;
  state.tempFolders = {dir / "temp"};
  // The lambda holds dir by reference, so dir must outlive the controllers; declared first, it is
  // destroyed last. The ini file does not exist yet when the first controller is shown.
  state.openSettings = [&] { return std::make_unique<IniSettingsStore>(dir / "vantorel.ini"); };
  StatusWindow window;
  test::RecordingDialogs dialogs;
  LocalFileOperation files;
  {
    // No GP2 folder stored, none chosen.
    MainWindowController controller(window, dialogs, &files, std::move(state));
    controller.FormShow((dir / "Cockpit.VTL").string());
    EXPECT_EQ(window.lines.back(), "In GP2 now: no GP2 folder");
  }
  // Written after the first controller is gone and before the second is made, so that the second
  // can find the game folder through PATH.
  WriteFile(dir / "vantorel.ini", "[Vantorel]\nPATH=" + gp2.string() + "\n");
  // The first state was moved into its controller, so the second controller needs one filled
  // afresh.
  MainWindowState again;
  again.tempFolders = {dir / "temp"};
  again.openSettings = [&] { return std::make_unique<IniSettingsStore>(dir / "vantorel.ini"); };
  MainWindowController controller(window, dialogs, &files, std::move(again));
  controller.FormShow((dir / "Cockpit.VTL").string());
  EXPECT_EQ(window.lines.back(), "In GP2 now: the game's own layout");

  dialogs.confirmAnswers = {true, false};  // the picture, no backup
  controller.Run(MenuCommand::kPatchGP21);
  EXPECT_EQ(window.lines.back(), "In GP2 now: this cockpit");

  // Replaces the whole list, so no answer left from the patch can reach the restore's question.
  dialogs.confirmAnswers = {true};
  controller.Run(MenuCommand::kRestoreOriginalFiles1);
  EXPECT_EQ(window.lines.back(), "In GP2 now: the game's own layout");
  EXPECT_THAT(dialogs.calls, ::testing::Not(::testing::Contains(::testing::HasSubstr("uncaught"))));
}

}  // namespace
}  // namespace vantorel
