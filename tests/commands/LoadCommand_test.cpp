// The load command: its steps, its outcomes and the temporary picture.
#include "commands/LoadCommand.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <thread>

#include "CockpitFixture.h"
#include "Recorders.h"
#include "TestFiles.h"
#include "cockpit/Cp1252.h"
#include "commands/MainCommands.h"
#include "commands/PreviewLayout.h"
#include "picture/GraphicTools.h"
#include "picture/PreviewPicture.h"
#include "platform/WindowTempFolder.h"

namespace vantorel {
namespace {

using test::Bytes;
using test::CockpitSpec;
using test::ReadFile;
using test::RecordingDialogs;
using test::RecordingWindow;
using test::TempDir;
using test::WriteFile;
using ::testing::ElementsAre;

CockpitSpec GoodSpec(uint8_t type, uint8_t red = 200) {
  CockpitSpec spec;
  spec.typeByte = type;
  spec.versionByte = 12;
  spec.pictureName = "C:\\GW\\..\\PICS\\MYCOCKPIT.PCX";
  spec.picture = type == 0 ? test::SolidPcx(64, 48, red, 10, 20) : test::SolidPcx(30, 20, red, 10, 20);
  return spec;
}

class LoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state_.tempFolders = {dir_ / "app" / "temp"};
    state_.openSettings = [] { return std::unique_ptr<SettingsStore>(); };
  }
  std::filesystem::path Write(const std::string& name, const CockpitSpec& spec) {
    WriteFile(dir_ / name, test::MakeCockpit(spec));
    return dir_ / name;
  }
  LoadStatus LoadViaDialog(const std::filesystem::path& file) {
    dialogs_.openAnswers.push_back(file);
    return BLoadCockpitClick(state_, window_, dialogs_);
  }
  TempDir dir_;
  MainWindowState state_;
  RecordingWindow window_;
  RecordingDialogs dialogs_;
};

TEST_F(LoadTest, SuccessRunsEveryStepInOrder) {
  const auto file = Write("a.vtl", GoodSpec(0));
  ASSERT_EQ(LoadViaDialog(file), LoadStatus::kLoaded);

  EXPECT_THAT(dialogs_.calls, ElementsAre("open:Please select VTL file for Zodeze Dadad"));
  std::vector<std::string> expected = {"type:SVGA", "geometry:SVGA"};
  for (int e = 1; e <= kElementCount; ++e)
    expected.push_back("size:" + std::string(ElementName(static_cast<Element>(e))));
  expected.insert(expected.end(), {"top:lcdunit", "left:lcdunit"});
  for (const auto& info : kElementTable) {
    expected.push_back("left:" + std::string(info.name));
    expected.push_back("top:" + std::string(info.name));
  }
  expected.insert(expected.end(), {"show markers", "picture:320x240", "version:1.12", "enable"});
  EXPECT_EQ(window_.calls, expected);

  EXPECT_EQ(state_.currentCockpitFile, file);
  EXPECT_EQ(state_.cockpitType, CockpitType::SVGA);
  EXPECT_TRUE(state_.pendingCockpitFile.empty());
  // The picture's last name part, in the window's own folder inside the temp folder, byte for
  // byte.
  EXPECT_EQ(state_.tempPicture, state_.windowTemp->path() / "MYCOCKPIT.PCX");
  EXPECT_EQ(state_.windowTemp->path().parent_path(), dir_ / "app" / "temp");
  EXPECT_EQ(ReadFile(state_.tempPicture), GoodSpec(0).picture);
  // The scaled picture is the picture's colour (blue, green, red).
  const Picture24 shown = window_.canvas.Render(false);
  EXPECT_EQ(shown.Row(120)[160 * 3 + 2], 200);
}

TEST_F(LoadTest, VgaPictureIsScaledTo300x200) {
  ASSERT_EQ(LoadViaDialog(Write("v.vtl", GoodSpec(1))), LoadStatus::kLoaded);
  EXPECT_EQ(window_.pictureWidth, 300);
  EXPECT_EQ(window_.pictureHeight, 200);
  EXPECT_EQ(window_.windowHeight, 326);
  EXPECT_EQ(window_.fileInfoTop, 232);
  EXPECT_EQ(window_.canvas.typeText(), "VGA");
}

// The load hands the window the cockpit picture it decoded, so that a window drawn at more pixels
// than the layout's can make its preview again at that size: at the preview's size it gives the
// preview itself, at any other the decode, the 24-bit conversion and the filtered resize one after
// the other.
TEST_F(LoadTest, TheOriginalMakesThePreviewAtAnySize) {
  const std::filesystem::path examples = std::filesystem::path(VANTOREL_SOURCE_DIR) / "examples";
  for (const char* sample : {"svga-sample.vtl", "vga-sample.vtl"}) {
    SCOPED_TRACE(sample);
    ASSERT_EQ(LoadViaDialog(examples / sample), LoadStatus::kLoaded);
    ASSERT_FALSE(window_.original.Empty());
    Picture24 again;
    ASSERT_TRUE(window_.original.Make(window_.pictureWidth, window_.pictureHeight, again));
    const Picture24 preview = window_.canvas.Render(false);
    if (window_.pictureWidth == preview.Width()) {
      EXPECT_EQ(again, preview);
    }

    PcxPalette palette;
    Bitmap bitmap;
    ASSERT_TRUE(TPCX(palette).LoadBitmap(ReadFile(state_.tempPicture), bitmap));
    const Picture24 decoded = ToPicture24(bitmap);
    for (const auto& [width, height] : {std::pair{480, 300}, std::pair{640, 480}, std::pair{400, 250}}) {
      SCOPED_TRACE(::testing::Message() << width << " x " << height);
      Picture24 expected, made;
      ASSERT_TRUE(ResizeInto(decoded, expected, width, height, kPreviewFilter, kPreviewMethod));
      ASSERT_TRUE(window_.original.Make(width, height, made));
      EXPECT_EQ(made, expected);
    }
  }
}

// The outcome rows: what the state and the window hold after each way a load can end.
TEST_F(LoadTest, OutcomeTable) {
  struct Row {
    const char* name;
    Bytes file;  // empty: Cancel in the dialog
    LoadStatus status;
    const char* lastDialog;  // the message the user sees last ("" for none)
    bool current;            // the file is the current cockpit afterwards
    bool layoutChanged;      // the VGA geometry was applied
    bool pictureChanged;
    bool enabled;
  };
  CockpitSpec illegal = GoodSpec(2);
  CockpitSpec noName = GoodSpec(1);
  noName.pictureName = "";
  CockpitSpec dotName = GoodSpec(1);
  dotName.pictureName = "PICS\\.";
  CockpitSpec dotDotName = GoodSpec(1);
  dotDotName.pictureName = "..";
  CockpitSpec badPicture = GoodSpec(1);
  badPicture.picture = Bytes(200, 0x55);
  Bytes hundred = test::MakeCockpit(GoodSpec(1));
  hundred.resize(100);
  const Row rows[] = {
      {"cancel", {}, LoadStatus::kNothingChosen, "", false, false, false, false},
      {"illegal type", test::MakeCockpit(illegal), LoadStatus::kIllegal, "message:Illegal cockpit file!", false, false,
       false, false},
      {"empty name", test::MakeCockpit(noName), LoadStatus::kCannotCreatePicture, "error:Unable to create PCX file",
       true, true, false, false},
      {"dot name", test::MakeCockpit(dotName), LoadStatus::kCannotCreatePicture, "error:Unable to create PCX file",
       true, true, false, false},
      {"dot-dot name", test::MakeCockpit(dotDotName), LoadStatus::kCannotCreatePicture,
       "error:Unable to create PCX file", true, true, false, false},
      {"100 bytes", hundred, LoadStatus::kFailed, "message:Failed to load file : ", false, true, false, false},
      {"undecodable picture", test::MakeCockpit(badPicture), LoadStatus::kFailed,
       "message:Failed to load file : ", false, true, false, false},
      {"missing file", Bytes{}, LoadStatus::kFailed, "message:Failed to load file : ", false, false, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    MainWindowState state;
    state.tempFolders = {dir / "temp"};
    RecordingWindow window;
    RecordingDialogs dialogs;
    const auto file = dir / "c.vtl";
    if (!row.file.empty()) WriteFile(file, row.file);
    if (std::string(row.name) != "cancel") dialogs.openAnswers.push_back(file);
    EXPECT_EQ(BLoadCockpitClick(state, window, dialogs), row.status);
    const std::string last = dialogs.calls.size() > 1 ? dialogs.calls.back() : "";
    EXPECT_EQ(last.substr(0, std::string(row.lastDialog).size()), row.lastDialog);
    if (row.status == LoadStatus::kFailed) {
      EXPECT_EQ(last.substr(0, last.find('\n')), std::string(row.lastDialog) + file.string());
    }
    EXPECT_EQ(state.currentCockpitFile == file, row.current);
    EXPECT_EQ(window.windowHeight == 326, row.layoutChanged);
    EXPECT_EQ(window.pictureWidth != 0, row.pictureChanged);
    EXPECT_EQ(window.commandsEnabled, row.enabled);
    const bool disabled = std::find(window.calls.begin(), window.calls.end(), "disable") != window.calls.end();
    EXPECT_EQ(disabled, row.status == LoadStatus::kFailed);
  }
}

// "Load this file" without a window state: what it got as far as, and why it failed.
TEST(LoadCockpitFile, GivesItsResultWithTheCause) {
  TempDir dir;
  CockpitSpec badPicture = GoodSpec(1);
  badPicture.picture = Bytes(200, 0x55);
  Bytes hundred = test::MakeCockpit(GoodSpec(0));
  hundred.resize(100);
  struct Row {
    const char* name;
    Bytes file;  // empty: no file at all
    LoadStatus status;
    std::optional<CockpitType> type;
    bool tempPicture;
    const char* cause;  // part of the cause ("" for none)
  };
  const Row rows[] = {
      {"good", test::MakeCockpit(GoodSpec(0)), LoadStatus::kLoaded, CockpitType::SVGA, true, ""},
      {"illegal type", test::MakeCockpit(GoodSpec(2)), LoadStatus::kIllegal, std::nullopt, false, ""},
      {"100 bytes", hundred, LoadStatus::kFailed, CockpitType::SVGA, false, "c.vtl"},
      {"undecodable picture", test::MakeCockpit(badPicture), LoadStatus::kFailed, CockpitType::VGA, true,
       "the cockpit picture gives no bitmap"},
      {"missing file", Bytes{}, LoadStatus::kFailed, std::nullopt, false, "c.vtl"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto file = dir / "c.vtl";
    std::filesystem::remove(file);
    if (!row.file.empty()) WriteFile(file, row.file);
    RecordingWindow window;
    RecordingDialogs dialogs;
    PcxPalette palette;
    const LoadResult result = LoadCockpitFile(file, {dir / "temp"}, window, dialogs, palette);
    EXPECT_EQ(result.status, row.status);
    EXPECT_EQ(result.type, row.type);
    EXPECT_EQ(result.tempPicture, row.tempPicture ? dir / "temp" / "MYCOCKPIT.PCX" : std::filesystem::path());
    if (*row.cause == '\0') {
      EXPECT_EQ(result.cause, "");
    } else {
      EXPECT_THAT(result.cause, ::testing::HasSubstr(row.cause));
    }
    for (const auto& call : dialogs.calls) EXPECT_NE(call.rfind("open:", 0), 0u) << "no dialog chooses the file";
    // The box: its first line as it stands, then the reason, and no word of the temporary folder.
    if (row.status == LoadStatus::kFailed) {
      ASSERT_FALSE(result.cause.empty());
      EXPECT_EQ(dialogs.calls.back(), "message:Failed to load file : " + file.string() + "\n" + result.cause);
    }
    if (row.status == LoadStatus::kIllegal) {
      EXPECT_EQ(dialogs.calls.back(), "message:Illegal cockpit file!\n" + file.string() +
                                          " has type byte 2; a cockpit file has 0 (SVGA) or 1 (VGA)");
    }
    for (const auto& call : dialogs.calls)
      EXPECT_THAT(call, ::testing::Not(::testing::HasSubstr((dir / "temp").string())));
  }
}

// A 100-byte VGA file: the VGA layout and the markers' sizes are in place, the markers stay
// where they were, and both commands are disabled although a cockpit was loaded before.
TEST_F(LoadTest, ShortVgaFileAfterAGoodLoad) {
  ASSERT_EQ(LoadViaDialog(Write("a.vtl", GoodSpec(0))), LoadStatus::kLoaded);
  const MarkerRect gearBefore = window_.canvas.marker(Element::gear);
  Bytes hundred = test::MakeCockpit(GoodSpec(1));
  hundred.resize(100);
  WriteFile(dir_ / "short.vtl", hundred);
  window_.calls.clear();
  EXPECT_EQ(LoadViaDialog(dir_ / "short.vtl"), LoadStatus::kFailed);
  EXPECT_EQ(window_.calls.front(), "type:VGA");
  EXPECT_EQ(window_.calls.back(), "disable");
  EXPECT_EQ(window_.windowHeight, 326);
  EXPECT_EQ(window_.canvas.marker(Element::gear).width, 14);
  EXPECT_EQ(window_.canvas.marker(Element::gear).left, gearBefore.left);
  EXPECT_THAT(dialogs_.calls.back(),
              ::testing::StartsWith("message:Failed to load file : " + (dir_ / "short.vtl").string() + "\n"));
  EXPECT_TRUE(state_.currentCockpitFile.empty());
  // Cancel now finds no current cockpit: nothing happens.
  window_.calls.clear();
  EXPECT_EQ(BLoadCockpitClick(state_, window_, dialogs_), LoadStatus::kNothingChosen);
  EXPECT_TRUE(window_.calls.empty());
}

TEST_F(LoadTest, CancelReloadsTheCurrentFileFromDisk) {
  CockpitSpec spec = GoodSpec(0, 200);
  const auto file = Write("a.vtl", spec);
  ASSERT_EQ(LoadViaDialog(file), LoadStatus::kLoaded);
  EXPECT_EQ(window_.canvas.marker(Element::gear).left, 5);  // x = 11, halved

  spec.coords = {{301, 99}};
  spec.picture = test::SolidPcx(64, 48, 50, 10, 20);
  WriteFile(file, test::MakeCockpit(spec));
  dialogs_.openAnswers.push_back(std::nullopt);
  EXPECT_EQ(BLoadCockpitClick(state_, window_, dialogs_), LoadStatus::kLoaded);
  EXPECT_EQ(window_.canvas.marker(Element::gear).left, 150);
  EXPECT_EQ(window_.canvas.marker(Element::gear).top, 49);
  EXPECT_EQ(window_.canvas.Render(false).Row(0)[2], 50);
  EXPECT_EQ(state_.currentCockpitFile, file);
}

TEST_F(LoadTest, IllegalTypeLeavesTheLoadedCockpitForPatch) {
  const auto good = Write("a.vtl", GoodSpec(1));
  ASSERT_EQ(LoadViaDialog(good), LoadStatus::kLoaded);
  const auto calls = window_.calls;
  EXPECT_EQ(LoadViaDialog(Write("bad.vtl", GoodSpec(2))), LoadStatus::kIllegal);
  EXPECT_EQ(window_.calls, calls);
  EXPECT_EQ(state_.currentCockpitFile, good);
  EXPECT_EQ(state_.cockpitType, CockpitType::VGA);
  EXPECT_TRUE(window_.commandsEnabled);
}

TEST_F(LoadTest, PendingFileIsLoadedWithoutTheDialogOnce) {
  const auto file = Write("p.vtl", GoodSpec(0));
  state_.pendingCockpitFile = file;
  EXPECT_EQ(BLoadCockpitClick(state_, window_, dialogs_), LoadStatus::kLoaded);
  EXPECT_TRUE(dialogs_.calls.empty());
  EXPECT_TRUE(state_.pendingCockpitFile.empty());
  // The next load asks.
  EXPECT_EQ(LoadViaDialog(file), LoadStatus::kLoaded);
  EXPECT_EQ(dialogs_.calls.size(), 1u);
}

TEST_F(LoadTest, EachPictureNameLeavesItsOwnTemporaryPicture) {
  CockpitSpec first = GoodSpec(0);
  first.pictureName = "../../etc/FIRST.PCX";
  CockpitSpec second = GoodSpec(0);
  second.pictureName = "D:SECOND.PCX";
  ASSERT_EQ(LoadViaDialog(Write("1.vtl", first)), LoadStatus::kLoaded);
  ASSERT_EQ(LoadViaDialog(Write("2.vtl", second)), LoadStatus::kLoaded);
  EXPECT_TRUE(std::filesystem::exists(state_.windowTemp->path() / "FIRST.PCX"));
  EXPECT_EQ(state_.tempPicture, state_.windowTemp->path() / "SECOND.PCX");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "etc"));
}

// Names Windows gives to devices are never picture names: writing to them would wait on a device
// (or write nowhere). Other names that only look like them are fine.
TEST_F(LoadTest, DeviceNamesCannotBePictureNames) {
  const std::pair<const char*, bool> cases[] = {
      {"AUX", true},           {"CON", true},         {"nul", true},          {"COM1.PCX", true},
      {"lpt9.pcx", true},      {"Prn.tar.pcx", true}, {"CON .PCX", true},     {"AUX.", true},
      {"PICS\\NUL.PCX", true}, {"COM\xB9.PCX", true},  // superscript one, in Windows-1252
      {"COM10.PCX", false},    {"COM0.PCX", false},   {"CONSOLE.PCX", false}, {"AUXILIARY.PCX", false},
      {"NULL.PCX", false},     {"LPT.PCX", false},    {"_CON.PCX", false},
  };
  for (const auto& [name, reserved] : cases) {
    SCOPED_TRACE(name);
    CockpitSpec spec = GoodSpec(0);
    spec.pictureName = name;
    dialogs_.calls.clear();
    const LoadStatus status = LoadViaDialog(Write("c.vtl", spec));
    if (reserved) {
      EXPECT_EQ(status, LoadStatus::kCannotCreatePicture);
      EXPECT_EQ(dialogs_.calls.back(), "error:Unable to create PCX file\nthe cockpit's picture name \"" +
                                           PictureFileName(Cp1252ToUtf8(name)) +
                                           "\" is the name of a device on Windows");
    } else {
      EXPECT_EQ(status, LoadStatus::kLoaded);
    }
  }
}

// Two windows at once, as two double-clicks open them, with cockpits whose pictures have the same
// name: each keeps its own temporary picture, each patch installs its own cockpit's picture, and
// the first window's patch leaves the second's picture in place for its own patch and save.
TEST(TwoWindows, EachKeepsItsOwnTemporaryPicture) {
  TempDir dir;
  std::filesystem::create_directories(dir / "GP2" / "BITMAPS");
  WriteFile(dir / "GP2" / "GP2.EXE", test::FakeGameExe());
  WriteFile(dir / "GP2" / "BITMAPS" / "CPITHI.PCX", std::string("old picture"));
  struct Window {
    MainWindowState state;
    RecordingWindow window;
    RecordingDialogs dialogs;
  } windows[2];
  for (int i = 0; i < 2; ++i) {
    CockpitSpec spec = GoodSpec(0, static_cast<uint8_t>(100 + i));
    spec.pictureName = "CPITHI.PCX";
    WriteFile(dir / ("c" + std::to_string(i) + ".vtl"), test::MakeCockpit(spec));
    auto& w = windows[i];
    w.state.tempFolders = {dir / "temp"};
    w.state.gp2Folder = dir / "GP2";
    w.state.gp2Exe = dir / "GP2" / "GP2.EXE";
    w.dialogs.openAnswers = {dir / ("c" + std::to_string(i) + ".vtl")};
    // The second window on a thread of its own, as another program would be.
    LoadStatus status = LoadStatus::kFailed;
    if (i == 0) {
      status = BLoadCockpitClick(w.state, w.window, w.dialogs);
    } else {
      std::thread([&] { status = BLoadCockpitClick(w.state, w.window, w.dialogs); }).join();
    }
    ASSERT_EQ(status, LoadStatus::kLoaded);
  }
  EXPECT_NE(windows[0].state.tempPicture, windows[1].state.tempPicture);
  LocalFileOperation files;
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    auto& w = windows[i];
    w.dialogs.confirmAnswers = {true, false};
    const PatchReport out = BPatchGP2Click(w.state, w.dialogs, files);
    EXPECT_EQ(out.install, PatchReport::Step::kDone);
    EXPECT_EQ(ReadFile(dir / "GP2" / "BITMAPS" / "CPITHI.PCX"), GoodSpec(0, static_cast<uint8_t>(100 + i)).picture);
  }
  // Closing a window removes its folder, and only its own.
  const auto first = windows[0].state.windowTemp->path(), second = windows[1].state.windowTemp->path();
  FormDestroy(windows[0].state, files);
  EXPECT_FALSE(std::filesystem::exists(first));
  EXPECT_TRUE(std::filesystem::exists(second));
}

// A window that was killed leaves its folder behind; the next window removes it, and never the
// folder of a window still running.
TEST(TwoWindows, AFolderLeftByAKilledWindowIsRemovedLater) {
  TempDir dir;
  auto running = WindowTempFolder::Create({dir / "temp"});
  ASSERT_TRUE(running);
  // A folder no running window holds, as a killed window leaves it.
  std::filesystem::create_directories(dir / "temp" / "window-1-2");
  WriteFile(dir / "temp" / "window-1-2" / "CPITHI.PCX", std::string("left behind"));
  // Another program's folder, whatever its name, is left alone.
  std::filesystem::create_directories(dir / "temp" / "other");
  std::unique_ptr<WindowTempFolder> next;
  std::thread([&] { next = WindowTempFolder::Create({dir / "temp"}); }).join();  // as another program
  ASSERT_TRUE(next);
  EXPECT_FALSE(std::filesystem::exists(dir / "temp" / "window-1-2"));
  EXPECT_TRUE(std::filesystem::exists(running->path()));
  EXPECT_TRUE(std::filesystem::exists(dir / "temp" / "other"));
  EXPECT_NE(next->path(), running->path());
}

TEST(PictureFileName, KeepsTheLastPart) {
  const std::pair<const char*, const char*> cases[] = {
      {"CPIT.PCX", "CPIT.PCX"},
      {"C:\\A\\B.PCX", "B.PCX"},
      {"a/b/c.pcx", "c.pcx"},
      {"D:X.PCX", "X.PCX"},
      {"dir\\", ""},
      {"..", ".."},
  };
  for (const auto& [name, file] : cases) EXPECT_EQ(PictureFileName(name), file) << name;
}

// Installed where it cannot write: the picture goes to the per-user folder instead.
TEST_F(LoadTest, TemporaryPictureFallsBackToTheUserFolder) {
  std::filesystem::create_directories(dir_ / "app");
  WriteFile(dir_ / "app" / "temp", std::string("a file where the folder would be"));
  state_.tempFolders = {dir_ / "app" / "temp", dir_ / "cache" / "vantorel" / "temp"};
  ASSERT_EQ(LoadViaDialog(Write("a.vtl", GoodSpec(0))), LoadStatus::kLoaded);
  EXPECT_EQ(state_.tempPicture.parent_path().parent_path(), dir_ / "cache" / "vantorel" / "temp");
  EXPECT_TRUE(std::filesystem::exists(state_.tempPicture));

  // With no folder that works (in a new window), the picture cannot be created.
  state_.windowTemp.reset();
  state_.tempFolders = {dir_ / "app" / "temp"};
  EXPECT_EQ(LoadViaDialog(dir_ / "a.vtl"), LoadStatus::kCannotCreatePicture);
  EXPECT_EQ(dialogs_.calls.back(), "error:Unable to create PCX file\nno folder for temporary files could be made");
}

}  // namespace
}  // namespace vantorel
