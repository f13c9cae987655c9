// The window's own commands: first show, Set GP2 Path and its rule, Save PCX File, Patch GP2
// on the loaded cockpit, and the window's destruction.
#include "commands/MainCommands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "CockpitFixture.h"
#include "Recorders.h"
#include "TestFiles.h"
#include "commands/LoadCommand.h"
#include "commands/RestoreCommand.h"
#include "patch/PatchMap.h"

namespace vantorel {
namespace {

using test::Bytes;
using test::ReadFile;
using test::RecordingDialogs;
using test::RecordingWindow;
using test::TempDir;
using test::WriteFile;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Some tests read byte 1285300 of the patched executable, so the fake must be longer than that. A
// file of 1000 bytes is refused as "too short" in RefusedExecutableIsNamed.
constexpr size_t kExeSize = 1300000;

// A store whose every call fails the way the registry reports a value of the wrong type.
class BrokenStore : public SettingsStore {
 public:
  // Names the value, not the section: a read of the stored GP2 path therefore ends in a box that
  // quotes 'PATH', which the test compares word for word.
  std::string ReadString(const std::string&, const std::string& name, const std::string&) override {
    throw SettingsError("Invalid data type for '" + name + "'");
  }
  // Names the section instead, so a test can tell from the box alone whether a read or a write
  // failed.
  void WriteString(const std::string& section, const std::string&, const std::string&) override {
    throw SettingsError("Failed to create key " + section);
  }
};

// Gives each test a folder of its own with a fake game, a cockpit file and a path for the
// settings, and a state_ wired to them. The handlers run against real files; the window and the
// dialogs are recorders whose calls the tests compare.
class MainCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gp2_ = dir_ / "GP2";
    std::filesystem::create_directories(gp2_ / "BITMAPS");
    WriteFile(gp2_ / "GP2.EXE", test::FakeGameExe(kExeSize));
    WriteFile(gp2_ / "BITMAPS" / "CPITHI.PCX", std::string("old picture"));
    test::CockpitSpec spec;
    spec.picture = test::SolidPcx(64, 48, 1, 2, 3);
    WriteFile(dir_ / "my cockpit.vtl", test::MakeCockpit(spec));
    // Only the path is set. Neither the file nor its folder exists until StoreFolder or a handler
    // writes it, so a test that does neither starts as a first run with no stored folder.
    ini_ = dir_ / "config" / "vantorel.ini";
    state_.tempFolders = {dir_ / "app" / "temp"};
    // Opens a new store at each call and reads ini_ at that moment. Tests copy this function into
    // states of their own; the copies still point at this fixture and must not outlive it.
    state_.openSettings = [this] { return std::make_unique<IniSettingsStore>(ini_); };
  }
  // Writes the text of the settings file directly instead of going through the store, so reading
  // is tested against the format on disk. It replaces the whole file, and the folder named need
  // not exist.
  void StoreFolder(const std::filesystem::path& folder) {
    std::filesystem::create_directories(ini_.parent_path());
    WriteFile(ini_, "[Vantorel]\nPATH=" + folder.string() + "\n");
  }
  // Reads through a store opened just for this, so the answer is what reached the disk and not
  // what the state's own store may still hold.
  std::string StoredFolder() { return IniSettingsStore(ini_).ReadString(kSettingsSection, kGp2PathName, "<none>"); }
  // RunHandler turns an exception that leaves FormShow into an "uncaught:" entry in
  // dialogs_.calls, where a test can compare it like any other box.
  void Show(const std::string& firstArgument = "") {
    RunHandler(dialogs_, [&] { FormShow(state_, window_, dialogs_, firstArgument); });
  }

  // Declared first because the other paths are built from it; members are destroyed in reverse
  // order, so it also outlives the state and the recorders.
  TempDir dir_;
  std::filesystem::path gp2_, ini_;
  MainWindowState state_;
  RecordingWindow window_;
  RecordingDialogs dialogs_;
  LocalFileOperation files_;
};

TEST_F(MainCommandsTest, FirstShowWithAStoredFolderAndAQuotedArgument) {
  StoreFolder(gp2_);
  // The shell removed the quotes; the blank stays inside the one argument.
  Show((dir_ / "my cockpit.vtl").string());
  EXPECT_EQ(state_.gp2Exe, gp2_ / "GP2.EXE");
  EXPECT_TRUE(dialogs_.calls.empty());  // neither the folder dialog nor the open dialog
  EXPECT_EQ(state_.currentCockpitFile, dir_ / "my cockpit.vtl");
  EXPECT_TRUE(window_.commandsEnabled);
  EXPECT_TRUE(state_.pendingCockpitFile.empty());
}

TEST_F(MainCommandsTest, FirstShowCases) {
  struct Case {
    const char* name;
    bool store;                         // a folder is stored
    bool stale;                         // ... which holds no gp2.exe
    std::optional<std::string> answer;  // the folder dialog's answer (nothing: Cancel)
    std::string argument;
    std::vector<std::string> dialogCalls;
    bool exeSet;
    bool loaded;
  };
  // "old" is never created in this test, so a stored path to it cannot lead to a gp2.exe.
  const std::string gp2 = gp2_.string(), stale = (dir_ / "old").string();
  const Case cases[] = {
      {"none, Cancel", false, false, std::nullopt, "", {"folder:|"}, false, false},
      {"none, OK", false, false, gp2, "", {"folder:|"}, true, false},
      {"stale, Cancel", true, true, std::nullopt, "", {"folder:Current : " + stale + "|"}, false, false},
      {"missing argument", true, false, std::nullopt, (dir_ / "nothing.vtl").string(), {}, true, false},
      {"folder as argument", true, false, std::nullopt, dir_.path().string(), {}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts without settings, whatever the row before stored. Removing a file that is
    // not there is no error, which the first row relies on.
    std::filesystem::remove(ini_);
    if (c.store) StoreFolder(c.stale ? dir_ / "old" : gp2_);
    MainWindowState state;
    state.tempFolders = state_.tempFolders;
    state.openSettings = state_.openSettings;
    RecordingDialogs dialogs;
    RecordingWindow window;
    // An answer is queued even for the rows that expect no dialog; their empty dialogCalls show
    // that nobody asked for it.
    dialogs.folderAnswers.push_back(c.answer ? std::optional<std::filesystem::path>(*c.answer) : std::nullopt);
    FormShow(state, window, dialogs, c.argument);
    EXPECT_EQ(dialogs.calls, c.dialogCalls);
    EXPECT_EQ(state.gp2Exe.empty(), !c.exeSet);
    EXPECT_EQ(window.commandsEnabled, c.loaded);
    // No row loads a cockpit: a missing file or a folder as the argument must leave the window
    // untouched, without a box about it.
    EXPECT_TRUE(window.calls.empty());
    if (c.answer) {
      EXPECT_EQ(StoredFolder(), *c.answer);
    }
  }
}

TEST_F(MainCommandsTest, SettingsErrorIsReportedAndSkipsTheRest) {
  state_.openSettings = [] { return std::make_unique<BrokenStore>(); };
  // The argument names a good cockpit file, yet it is not loaded: the failed read of the folder
  // ends FormShow before it gets that far.
  Show((dir_ / "my cockpit.vtl").string());
  EXPECT_THAT(dialogs_.calls, ElementsAre("uncaught:Invalid data type for 'PATH'"));
  EXPECT_TRUE(state_.currentCockpitFile.empty());

  // Storing a chosen folder fails after the folder was taken; the executable path was not.
  dialogs_.calls.clear();
  dialogs_.folderAnswers.push_back(gp2_);
  RunHandler(dialogs_, [&] { SetGP2Path1Click(state_, dialogs_); });
  EXPECT_THAT(dialogs_.calls, ElementsAre("folder:|", "uncaught:Failed to create key Vantorel"));
  EXPECT_EQ(state_.gp2Folder, gp2_);
  EXPECT_TRUE(state_.gp2Exe.empty());
}

// The settings file that cannot be written is named under the registry's first line, with the
// system's reason.
TEST_F(MainCommandsTest, SettingsFailureNamesTheFile) {
  // breakIt runs once the settings folder has been removed. The box is compared only as a
  // beginning, because the first row ends at "(", where the system's own wording follows.
  struct Case {
    const char* what;
    std::function<void()> breakIt;
    std::string box;
  };
  const std::string ini = ini_.string(), folder = ini_.parent_path().string();
  std::vector<Case> cases = {
      {"a file where the folder goes", [&] { WriteFile(ini_.parent_path(), std::string("x")); },
       "uncaught:Failed to create key Vantorel\ncannot make the folder " + folder + " ("},
  };
#ifndef _WIN32  // a read-only folder on Windows still takes new files, and root writes anyway
  if (geteuid() != 0) {
    cases.push_back({"read-only folder",
                     [&] {
                       // The loop has just removed the folder, so it must be made again before its
                       // rights are cut. Read and execute let it be entered, but no file can be
                       // created in it.
                       std::filesystem::create_directories(ini_.parent_path());
                       std::filesystem::permissions(
                           ini_.parent_path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
                     },
                     "uncaught:Failed to set data for 'PATH'\ncannot write " + ini + " (Permission denied)"});
  }
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what the row before left, be it a plain file or a folder, and so must come before
    // breakIt.
    std::filesystem::remove_all(ini_.parent_path());
    c.breakIt();
    // A fresh state makes each row open its own store, so that the row meets the broken place
    // itself.
    MainWindowState state;
    state.openSettings = state_.openSettings;
    dialogs_.calls.clear();
    dialogs_.folderAnswers = {gp2_};
    RunHandler(dialogs_, [&] { SetGP2Path1Click(state, dialogs_); });
    ASSERT_EQ(dialogs_.calls.size(), 2u);
    EXPECT_THAT(dialogs_.calls[1], ::testing::StartsWith(c.box));
    // Gives the owner full rights again, on the plain file of the first row as on the folder of
    // the second, so that nothing read-only is left for the clean-up.
    std::filesystem::permissions(ini_.parent_path(), std::filesystem::perms::owner_all);
  }
}

TEST_F(MainCommandsTest, SetGP2PathKeepsStatusAndSelectionBetweenRuns) {
  StoreFolder(gp2_);
  Show();
  dialogs_.folderAnswers = {std::nullopt};
  SetGP2Path1Click(state_, dialogs_);  // Cancel: nothing changes, the selection is cleared
  // The recorder writes the status line before the bar and the folder selected at the start after
  // it. FormShow had filled in both from the settings although it showed no dialog.
  EXPECT_EQ(dialogs_.calls.back(), "folder:Current : " + gp2_.string() + "|" + gp2_.string());
  EXPECT_EQ(state_.gp2Exe, gp2_ / "GP2.EXE");
  EXPECT_TRUE(state_.folderDialog.selection.empty());

  const auto other = dir_ / "other";
  std::filesystem::create_directories(other);
  // The name is in lower case on purpose: gp2Exe must keep the spelling found in the folder, not
  // the usual GP2.EXE.
  WriteFile(other / "gp2.exe", Bytes(10));
  dialogs_.folderAnswers = {other};
  SetGP2Path1Click(state_, dialogs_);
  EXPECT_EQ(state_.gp2Folder, other);
  EXPECT_EQ(state_.gp2Exe, other / "gp2.exe");
  EXPECT_EQ(StoredFolder(), other.string());
  // This click only reveals what the dialog is given: after an OK both the status and the
  // selection name the new folder, whereas the Cancel above had cleared the selection.
  SetGP2Path1Click(state_, dialogs_);
  EXPECT_EQ(dialogs_.calls.back(), "folder:Current : " + other.string() + "|" + other.string());
}

// OK only for a path longer than 3 characters whose folder holds GP2.EXE, in any case.
TEST_F(MainCommandsTest, SelectionRule) {
  const auto old = std::filesystem::current_path();
  // Short paths are possible only as relative ones. "abc" and "abcd" both hold GP2.EXE, but the
  // first has 3 characters and is refused while the second has 4 and passes.
  std::filesystem::current_path(dir_.path());
  for (const char* folder : {"abc", "abcd", "lowr", "none", "dirx"}) std::filesystem::create_directories(folder);
  WriteFile("abc/GP2.EXE", Bytes(1));
  WriteFile("abcd/GP2.EXE", Bytes(1));
  WriteFile("lowr/gp2.exe", Bytes(1));
  std::filesystem::create_directories("dirx/GP2.EXE");  // a folder of that name is no file
  const std::pair<const char*, bool> cases[] = {
      {"", false}, {"abc", false}, {"abcd", true}, {"lowr", true}, {"none", false}, {"dirx", false},
  };
  for (const auto& [path, ok] : cases) EXPECT_EQ(BrowseDirectoryDlg1SelChanged(path), ok) << path;
  // The working folder belongs to the whole process, so it is put back before anything else runs.
  std::filesystem::current_path(old);

  // The recorder walks through these folders as a user would and notes the rule's answer for each,
  // 1 or 0. This shows that the command hands its rule to the dialog, beyond the direct calls
  // above.
  dialogs_.folderWalk = {"", gp2_, dir_.path()};
  SetGP2Path1Click(state_, dialogs_);
  EXPECT_THAT(dialogs_.calls, ElementsAre("folder:|", "rule:=0", "rule:" + gp2_.string() + "=1",
                                          "rule:" + dir_.path().string() + "=0"));
}

// Starts each test with the GP2 folder known and the cockpit loaded, so its temporary picture
// exists and the commands are enabled.
class LoadedCockpitTest : public MainCommandsTest {
 protected:
  // The order matters: the base makes the files and paths, the stored folder keeps Show from
  // asking for one, and only then is the cockpit loaded. A failed assertion here keeps the test
  // body from running.
  void SetUp() override {
    MainCommandsTest::SetUp();
    StoreFolder(gp2_);
    Show((dir_ / "my cockpit.vtl").string());
    ASSERT_TRUE(window_.commandsEnabled);
    dialogs_.calls.clear();
  }
  // Reads the file anew at each call, so a result kept before a patch can be compared with one
  // taken after it.
  Bytes Exe() { return ReadFile(gp2_ / "GP2.EXE"); }
};

TEST_F(LoadedCockpitTest, PatchAnswerPaths) {
  struct Case {
    std::vector<bool> answers;
    const char* picture;  // the game's picture afterwards
    const char* backup;   // "" when none
  };
  // The string copies the bytes before the temporary pictures go at the end of this declaration.
  // Two are built from the same arguments, one for the data and one for the size.
  const std::string fresh(reinterpret_cast<const char*>(test::SolidPcx(64, 48, 1, 2, 3).data()),
                          test::SolidPcx(64, 48, 1, 2, 3).size());
  // The first answer is for using the cockpit's picture, the second for keeping a backup. With
  // {true, false} the game's picture is replaced and no cpithi.bak appears; with {true, true} the
  // old one is found there.
  const Case cases[] = {
      {{false}, "old picture", ""},
      {{true, false}, "new", ""},
      {{true, true}, "new", "old picture"},
  };
  for (const Case& c : cases) {
    WriteFile(gp2_ / "BITMAPS" / "CPITHI.PCX", std::string("old picture"));
    std::filesystem::remove(gp2_ / "BITMAPS" / "cpithi.bak");
    // A patch deletes the temporary picture whatever the answers were, so each row has to load the
    // cockpit again to have one.
    ASSERT_EQ(BLoadCockpitClick(state_, window_, dialogs_), LoadStatus::kLoaded);  // Cancel reloads
    dialogs_.calls.clear();
    dialogs_.confirmAnswers.assign(c.answers.begin(), c.answers.end());
    BPatchGP2Click(state_, dialogs_, files_);
    // The order of the boxes is part of the test: the executable's path, then the news that it is
    // patched, and only then the question about the picture.
    std::vector<std::string> expected = {"message:" + state_.gp2Exe.string(),
                                         std::string("information:") + kPatchedText + "\n\n" + kOriginalsKeptText,
                                         std::string("confirm:") + kUsePictureQuestion};
    // A No to the picture leaves nothing to back up, so the second question is not asked.
    if (c.answers[0]) expected.push_back(std::string("confirm:") + kBackupQuestion);
    EXPECT_EQ(dialogs_.calls, expected);
    const Bytes pic = ReadFile(gp2_ / "BITMAPS" / "CPITHI.PCX");
    // "new" in the table is a mark for the cockpit's own picture bytes; the other value is the
    // text itself.
    EXPECT_EQ(std::string(pic.begin(), pic.end()), std::string(c.picture) == "new" ? fresh : c.picture);
    const bool hasBackup = std::filesystem::exists(gp2_ / "BITMAPS" / "cpithi.bak");
    EXPECT_EQ(hasBackup, *c.backup != 0);
    if (hasBackup) {
      // 11 is the length of "old picture", without the zero that ends the literal.
      EXPECT_EQ(ReadFile(gp2_ / "BITMAPS" / "cpithi.bak"), Bytes(c.backup, c.backup + 11));
    }
    EXPECT_FALSE(std::filesystem::exists(state_.tempPicture));
    EXPECT_EQ(Exe()[1285300], 11);  // gear x, SVGA
    EXPECT_TRUE(window_.commandsEnabled);
  }
}

TEST_F(LoadedCockpitTest, PatchTwiceWritesTheSameBytesAndFindsNoPictureTheSecondTime) {
  dialogs_.confirmAnswers = {true, false};
  BPatchGP2Click(state_, dialogs_, files_);
  const Bytes once = Exe();
  dialogs_.confirmAnswers = {true, false};
  const PatchReport second = BPatchGP2Click(state_, dialogs_, files_);
  // The whole file is compared, so a patch whose result depended on what an earlier patch had
  // written would show up here.
  EXPECT_EQ(Exe(), once);
  // The first patch used up the temporary picture. The second still patches the executable, but
  // has nothing to install and nothing to delete.
  EXPECT_EQ(second.install, PatchReport::Step::kNoPicture);
  EXPECT_EQ(dialogs_.calls.back(), std::string("error:") + kPictureGoneForPatchText);
  EXPECT_FALSE(second.tempDeleted);
}

// Save PCX File after a patch removed the temporary picture takes the picture again from the
// cockpit file, byte for byte, while that file still holds the picture the load extracted; when
// it is gone or holds another picture, one box says so and no file is asked for.
TEST_F(LoadedCockpitTest, SaveAfterAPatchTakesThePictureFromTheCockpitFile) {
  const Bytes picture = test::SolidPcx(64, 48, 1, 2, 3);
  const auto cockpit = dir_ / "my cockpit.vtl";
  const std::string name = cockpit.string();
  struct Case {
    const char* what;
    std::function<void()> change;  // what happens to the cockpit file after the patch
    std::string box;               // "" when the picture is saved
  };
  const Case cases[] = {
      {"unchanged", [] {}, ""},
      {"another layout, the same picture",
       [&] {
         // The file's bytes change but the picture's do not, and the save still succeeds: what
         // counts is the picture, not the cockpit file as a whole.
         test::CockpitSpec spec;
         spec.coords = {{222, 111}};
         spec.picture = picture;
         WriteFile(cockpit, test::MakeCockpit(spec));
       },
       ""},
      {"another picture",
       [&] {
         test::CockpitSpec spec;
         spec.picture = test::SolidPcx(64, 48, 9, 9, 9);
         WriteFile(cockpit, test::MakeCockpit(spec));
       },
       std::string("error:") + kCockpitChangedForSaveText + "\n" + name +
           " holds another picture than when it was loaded"},
      {"cut short", [&] { std::filesystem::resize_file(cockpit, 100); },
       std::string("error:") + kCockpitGoneForSaveText + "\n"},
      {"gone", [&] { std::filesystem::remove(cockpit); },
       std::string("error:") + kCockpitGoneForSaveText + "\n" + name + " is no longer there"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Puts the original cockpit back first, since the row before may have rewritten, cut or
    // removed it.
    WriteFile(cockpit, test::MakeCockpit([&] {
                test::CockpitSpec spec;
                spec.picture = picture;
                return spec;
              }()));
    ASSERT_EQ(BLoadCockpitClick(state_, window_, dialogs_), LoadStatus::kLoaded);  // Cancel reloads
    // Even a No to the picture question removes the temporary picture, which is the state this
    // test needs.
    dialogs_.confirmAnswers = {false};
    BPatchGP2Click(state_, dialogs_, files_);
    ASSERT_FALSE(std::filesystem::exists(state_.tempPicture));
    c.change();
    // A file saved by an earlier row would otherwise make the check for "nothing was saved" fail.
    std::filesystem::remove(dir_ / "out.pcx");
    dialogs_.calls.clear();
    dialogs_.saveAnswers = {dir_ / "out.pcx"};
    SavePCXFile1Click(state_, dialogs_, files_);
    if (c.box.empty()) {
      ASSERT_EQ(dialogs_.calls.size(), 1u);
      EXPECT_THAT(dialogs_.calls[0], ::testing::StartsWith("save:Save PCX cockpit file|CPIT.PCX|"));
      EXPECT_EQ(ReadFile(dir_ / "out.pcx"), picture);
      EXPECT_FALSE(std::filesystem::exists(state_.tempPicture));  // no second copy is left behind
    } else {
      ASSERT_EQ(dialogs_.calls.size(), 1u);
      EXPECT_THAT(dialogs_.calls[0], ::testing::StartsWith(c.box));
      EXPECT_FALSE(std::filesystem::exists(dir_ / "out.pcx"));
    }
  }
}

// A picture that cannot be installed is told in one box that names the game's picture and the
// reason, never the temporary picture's folder.
TEST_F(LoadedCockpitTest, AFailedInstallIsOneBoxWithTheReason) {
  // Only copying fails. Deleting goes to the real files, and the reason begins with the temporary
  // picture's path, so the test can see that path replaced by "the cockpit picture" in the box.
  class FailingCopies : public FileOperation {
   public:
    explicit FailingCopies(std::filesystem::path from) : from_(std::move(from)) {}
    bool Copy(const std::filesystem::path&, const std::filesystem::path&) override { return false; }
    bool Delete(const std::filesystem::path& file) override { return local_.Delete(file); }
    std::string LastError() const override { return from_.string() + ": Input/output error"; }

   private:
    std::filesystem::path from_;
    LocalFileOperation local_;
  } files(state_.tempPicture);
  dialogs_.confirmAnswers = {true, false};
  const PatchReport report = BPatchGP2Click(state_, dialogs_, files);
  EXPECT_EQ(report.install, PatchReport::Step::kFailed);
  EXPECT_EQ(dialogs_.calls.back(), std::string("error:") + kCannotInstallPrefix +
                                       (gp2_ / "BITMAPS" / "CPITHI.PCX").string() +
                                       "\nthe cockpit picture: Input/output error");
  // Finding 0 as the position means the entry begins with "error:". Counting over all calls shows
  // that no second error box came before the last one.
  EXPECT_EQ(std::count_if(dialogs_.calls.begin(), dialogs_.calls.end(),
                          [](const std::string& c) { return c.rfind("error:", 0) == 0; }),
            1);
}

TEST_F(LoadedCockpitTest, RefusedExecutableIsNamed) {
  WriteFile(gp2_ / "GP2.EXE", Bytes(1000, 0));
  dialogs_.confirmAnswers = {false};
  const PatchReport out = BPatchGP2Click(state_, dialogs_, files_);
  EXPECT_TRUE(out.refused);
  // Two calls, the executable's path and the error: after a refusal the picture question is not
  // asked, and the file keeps its 1000 zero bytes.
  ASSERT_EQ(dialogs_.calls.size(), 2u);
  EXPECT_THAT(dialogs_.calls[1], HasSubstr("error:GP2 has not been patched"));
  EXPECT_THAT(dialogs_.calls[1], HasSubstr((gp2_ / "GP2.EXE").string()));
  EXPECT_THAT(dialogs_.calls[1], HasSubstr("too short"));
  EXPECT_EQ(Exe(), Bytes(1000, 0));
}

TEST_F(LoadedCockpitTest, CockpitDeletedBeforePatchIsAnUncaughtError) {
  std::filesystem::remove(dir_ / "my cockpit.vtl");
  // The path box comes first, then the missing cockpit file stops the command. The executable is
  // still as it was made and the temporary picture is still there, so neither had been touched by
  // then.
  RunHandler(dialogs_, [&] { BPatchGP2Click(state_, dialogs_, files_); });
  ASSERT_EQ(dialogs_.calls.size(), 2u);
  EXPECT_EQ(dialogs_.calls[0], "message:" + state_.gp2Exe.string());
  EXPECT_THAT(dialogs_.calls[1], HasSubstr("uncaught:"));
  EXPECT_THAT(dialogs_.calls[1], HasSubstr("my cockpit.vtl"));
  EXPECT_EQ(Exe(), test::FakeGameExe(kExeSize));
  EXPECT_TRUE(std::filesystem::exists(state_.tempPicture));
}

// After "Unable to create PCX file" the earlier cockpit's picture is not used: the patch writes the
// new layout and says the picture is not at hand, Save PCX File says the same, and the game's
// picture is left as it was.
TEST_F(LoadedCockpitTest, NoEarlierPictureStandsInForOneThatCouldNotBeMade) {
  for (const char* name : {"", ".", "..", "PICS\\NUL.PCX"}) {
    SCOPED_TRACE(name);
    // Loads the good cockpit first, so that an earlier picture exists that could wrongly be used.
    ASSERT_EQ(BLoadCockpitClick(state_, window_, dialogs_), LoadStatus::kLoaded);  // Cancel reloads
    test::CockpitSpec spec;
    spec.coords = {{222, 111}};
    spec.pictureName = name;
    WriteFile(dir_ / "nameless.vtl", test::MakeCockpit(spec));
    dialogs_.openAnswers = {dir_ / "nameless.vtl"};
    ASSERT_EQ(BLoadCockpitClick(state_, window_, dialogs_), LoadStatus::kCannotCreatePicture);
    EXPECT_TRUE(state_.tempPicture.empty());

    dialogs_.calls.clear();
    // Both answers are Yes, so the game's picture stays as it was for want of a new one, not
    // because the user declined.
    dialogs_.confirmAnswers = {true, true};
    BPatchGP2Click(state_, dialogs_, files_);
    EXPECT_EQ(Exe()[1285300], 222);  // the new layout
    EXPECT_EQ(dialogs_.calls.back(), std::string("error:") + kPictureGoneForPatchText);
    const Bytes picture = ReadFile(gp2_ / "BITMAPS" / "CPITHI.PCX");
    EXPECT_EQ(std::string(picture.begin(), picture.end()), "old picture");

    dialogs_.calls.clear();
    dialogs_.saveAnswers = {dir_ / "out.pcx"};
    SavePCXFile1Click(state_, dialogs_, files_);
    EXPECT_THAT(dialogs_.calls, ElementsAre(std::string("error:") + kPictureGoneForSaveText));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "out.pcx"));
    // The failed load left nameless.vtl as the current file. The Cancel at the top of the next
    // round reloads the current file, so it must name the good cockpit again.
    state_.currentCockpitFile = dir_ / "my cockpit.vtl";
  }
}

TEST_F(LoadedCockpitTest, SavePictureAndDestroyWindow) {
  WriteFile(dir_ / "out.pcx", std::string("an older file"));
  // Taken in order: the first save is cancelled and must leave the older file alone, the second
  // replaces its contents.
  dialogs_.saveAnswers = {std::nullopt, dir_ / "out.pcx"};
  SavePCXFile1Click(state_, dialogs_, files_);  // Cancel
  EXPECT_EQ(ReadFile(dir_ / "out.pcx"), Bytes({'a', 'n', ' ', 'o', 'l', 'd', 'e', 'r', ' ', 'f', 'i', 'l', 'e'}));
  SavePCXFile1Click(state_, dialogs_, files_);
  EXPECT_EQ(dialogs_.calls[0], "save:Save PCX cockpit file|CPIT.PCX|" + dir_.path().string());
  EXPECT_EQ(ReadFile(dir_ / "out.pcx"), ReadFile(state_.tempPicture));

  // Copied beforehand, so the check does not depend on what FormDestroy leaves in state_.
  const auto temp = state_.tempPicture;
  FormDestroy(state_, files_);
  EXPECT_FALSE(std::filesystem::exists(temp));
  EXPECT_EQ(state_.settings, nullptr);
}

// The About box says the About text first, then the licence and the homepage, which it also
// gets as its link; a front end without a box of its own shows the same text as a message.
TEST(About, TextThenLicenceAndHomepage) {
  RecordingDialogs dialogs;
  About1Click(dialogs);
  ASSERT_EQ(dialogs.calls.size(), 1u);
  EXPECT_EQ(dialogs.calls[0], std::string("about:") + kAboutText + "\n\nFree software under the MIT License.\n" +
                                  "https://vantorel.org|https://vantorel.org");
  EXPECT_EQ(dialogs.calls[0].rfind("about:Vantorel 1.1\n", 0), 0u);

  // The qualified call skips the recorder's own About and runs the default of the Dialogs
  // interface, which is what a front end without such a box gets.
  struct PlainDialogs : RecordingDialogs {
    void About(const std::string& t, const std::string& homepage) override { Dialogs::About(t, homepage); }
  } plain;
  About1Click(plain);
  EXPECT_THAT(plain.calls, ::testing::ElementsAre("message:" + AboutBoxText()));
}

}  // namespace
}  // namespace vantorel
