#include "commands/PatchCommand.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#ifndef _WIN32
#include <unistd.h>
#endif
#include <cstdio>
#include <cstdlib>

#include "CockpitFixture.h"
#include "Recorders.h"
#include "TestFiles.h"
#include "patch/Originals.h"
#include "platform/FolderLock.h"

namespace vantorel {
namespace {

using test::Bytes;
using test::FakeGp2Exe;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

class PatchCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_ / "BITMAPS");
    WriteFile(dir_ / "GP2.EXE", FakeGp2Exe());
    WriteFile(dir_ / "BITMAPS" / "CPITHI.PCX", std::string("old picture"));
    WriteFile(dir_ / "c.vtl", test::MakeCockpit({}));
    WriteFile(dir_ / "temp.pcx", newPicture_);
    input_.gp2Folder = dir_.path();
    input_.gp2Exe = dir_ / "GP2.EXE";
    input_.cockpitFile = dir_ / "c.vtl";
    input_.type = CockpitType::SVGA;
    input_.tempPicture = dir_ / "temp.pcx";
  }
  std::string Read(const std::string& rel) {
    const auto b = ReadFile(dir_ / rel);
    return std::string(b.begin(), b.end());
  }
  // The cockpit pictures a load would have extracted: whole PCX files.
  const Bytes newPicture_ = test::SolidPcx(16, 12, 200, 10, 10);
  const Bytes newerPicture_ = test::SolidPcx(16, 12, 10, 200, 10);
  TempDir dir_;
  PatchInput input_;
  test::RecordingDialogs dialogs_;
  LocalFileOperation files_;
};

TEST_F(PatchCommandTest, YesYesBacksUpInstallsAndDeletesTheTemporaryPicture) {
  dialogs_.confirmAnswers = {true, true};
  const PatchReport out = RunPatchCommand(input_, dialogs_, files_);
  EXPECT_EQ(out.failedWrites, 0);
  EXPECT_EQ(dialogs_.calls,
            (std::vector<std::string>{"message:" + input_.gp2Exe.string(), std::string("information:") + kPatchedText,
                                      std::string("confirm:") + kUsePictureQuestion,
                                      std::string("confirm:") + kBackupQuestion}));
  EXPECT_EQ(ReadFile(dir_ / "BITMAPS" / "CPITHI.PCX"), newPicture_);
  // The backup did not exist: it gets its usual spelling inside the existing folder.
  EXPECT_EQ(Read("BITMAPS/cpithi.bak"), "old picture");
  // No second folder in another case beside the existing one.
  int folders = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) folders += entry.is_directory() ? 1 : 0;
  EXPECT_EQ(folders, 1);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "temp.pcx"));
  EXPECT_TRUE(out.tempDeleted);
}

TEST_F(PatchCommandTest, NoLeavesGamePicturesAloneButDeletesTheTemporaryPicture) {
  dialogs_.confirmAnswers = {false};
  RunPatchCommand(input_, dialogs_, files_);
  EXPECT_EQ(Read("BITMAPS/CPITHI.PCX"), "old picture");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "BITMAPS" / "cpithi.bak"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "temp.pcx"));
}

TEST_F(PatchCommandTest, UnreadableCockpitLeavesTheExeUntouched) {
  Bytes shortCockpit = test::MakeCockpit({});
  shortCockpit.resize(480);  // every coordinate is there, the LCD byte is not
  WriteFile(dir_ / "c.vtl", shortCockpit);
  EXPECT_THROW(RunPatchCommand(input_, dialogs_, files_), CockpitError);
  EXPECT_EQ(ReadFile(dir_ / "GP2.EXE"), FakeGp2Exe());
  EXPECT_TRUE(std::filesystem::exists(dir_ / "temp.pcx"));
  EXPECT_EQ(dialogs_.calls.size(), 1u);  // only the path was shown
}

// A game folder that cannot take the layout gets no part of the patch: nothing is written
// anywhere (not the picture either, not into the current folder when there is no GP2 folder),
// nothing more is asked, and the temporary picture stays for another try.
TEST_F(PatchCommandTest, AFolderThatCannotTakeThePatchIsRefusedWhole) {
  struct Case {
    const char* what;
    std::function<void(PatchInput&)> change;
    const char* why;
  };
  const Case cases[] = {
      {"no GP2 folder", [](PatchInput& in) { in.gp2Folder.clear(), in.gp2Exe.clear(); }, "no GP2 folder"},
      {"no gp2.exe", [&](PatchInput& in) { in.gp2Exe = dir_ / "missing.exe"; }, "does not exist"},
      {"not a program", [&](PatchInput&) { WriteFile(dir_ / "GP2.EXE", Bytes(test::kFakeGp2ExeSize, 0)); }, "\"MZ\""},
      {"too short", [&](PatchInput&) { WriteFile(dir_ / "GP2.EXE", FakeGp2Exe(1000)); }, "too short"},
  };
  const auto cwd = std::filesystem::current_path();
  std::filesystem::create_directories(dir_ / "cwd");
  std::filesystem::current_path(dir_ / "cwd");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PatchInput input = input_;
    c.change(input);
    const Bytes exe = ReadFile(dir_ / "GP2.EXE");
    test::RecordingDialogs dialogs;
    dialogs.confirmAnswers = {true, true};
    const PatchReport out = RunPatchCommand(input, dialogs, files_);
    EXPECT_TRUE(out.refused);
    // Without a GP2 folder there is no path to show first: one box says what is missing.
    const bool noFolder = input.gp2Exe.empty();
    ASSERT_EQ(dialogs.calls.size(), noFolder ? 1u : 2u);
    if (!noFolder) {
      EXPECT_EQ(dialogs.calls[0], "message:" + input.gp2Exe.string());
    }
    EXPECT_EQ(dialogs.calls.back().rfind("error:GP2 has not been patched", 0), 0u) << dialogs.calls.back();
    EXPECT_NE(dialogs.calls.back().find(c.why), std::string::npos) << dialogs.calls.back();
    EXPECT_EQ(ReadFile(dir_ / "GP2.EXE"), exe);
    EXPECT_EQ(Read("BITMAPS/CPITHI.PCX"), "old picture");
    EXPECT_FALSE(std::filesystem::exists(dir_ / "BITMAPS" / "cpithi.bak"));
    EXPECT_TRUE(std::filesystem::exists(dir_ / "temp.pcx"));
    EXPECT_TRUE(std::filesystem::is_empty(dir_ / "cwd"));
    // A refused patch keeps no copy of anything.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "GP2.EXE.before-vantorel"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "missing.exe.before-vantorel"));
  }
  std::filesystem::current_path(cwd);
}

// A backup that cannot be made keeps the old picture: it is not replaced.
TEST_F(PatchCommandTest, FailedBackupKeepsTheOldPicture) {
  struct FailingFirstCopy : FileOperation {
    LocalFileOperation local;
    int copies = 0;
    bool Copy(const std::filesystem::path& f, const std::filesystem::path& t) override {
      return ++copies > 1 && local.Copy(f, t);
    }
    bool Delete(const std::filesystem::path& f) override { return local.Delete(f); }
  } files;
  dialogs_.confirmAnswers = {true, true};
  const PatchReport out = RunPatchCommand(input_, dialogs_, files);
  EXPECT_EQ(out.backup, PatchReport::Step::kFailed);
  EXPECT_EQ(out.install, PatchReport::Step::kSkipped);
  EXPECT_EQ(Read("BITMAPS/CPITHI.PCX"), "old picture");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "temp.pcx"));
  // The user is told that the picture was not replaced, not only that a copy failed.
  EXPECT_EQ(dialogs_.calls.back(), "error:Cannot back up " + (dir_ / "BITMAPS" / "CPITHI.PCX").string() + " to " +
                                       (dir_ / "BITMAPS" / "cpithi.bak").string() +
                                       "; the cockpit picture was not replaced");
}

// The temporary picture is gone (an earlier patch removed it, or the last load could not make
// it): the patch says so plainly and installs nothing in its place.
TEST_F(PatchCommandTest, APictureNoLongerAtHandIsNotInstalled) {
  for (const std::filesystem::path& temp : {std::filesystem::path(), dir_ / "gone.pcx"}) {
    SCOPED_TRACE(temp.string());
    input_.tempPicture = temp;
    test::RecordingDialogs dialogs;
    dialogs.confirmAnswers = {true, true};
    const PatchReport out = RunPatchCommand(input_, dialogs, files_);
    EXPECT_EQ(out.install, PatchReport::Step::kNoPicture);
    EXPECT_EQ(dialogs.calls.back(), std::string("error:") + kPictureGoneForPatchText);
    EXPECT_EQ(Read("BITMAPS/CPITHI.PCX"), "old picture");
    EXPECT_FALSE(std::filesystem::exists(dir_ / "BITMAPS" / "cpithi.bak"));
  }
}

// gp2.exe with another name (a hard link): the user hears of it before the patch writes, and the
// other name keeps the program as it was.
TEST_F(PatchCommandTest, AHardLinkedGp2ExeIsReportedBeforeWriting) {
  std::error_code ec;
  std::filesystem::create_hard_link(dir_ / "GP2.EXE", dir_ / "GP2-COPY.EXE", ec);
  if (ec) GTEST_SKIP() << "no hard links here: " << ec.message();
  dialogs_.confirmAnswers = {false};
  const PatchReport out = RunPatchCommand(input_, dialogs_, files_);
  EXPECT_EQ(out.failedWrites, 0);
  ASSERT_GE(dialogs_.calls.size(), 3u);
  EXPECT_EQ(dialogs_.calls[1], "information:" + HardLinkedText(input_.gp2Exe, 2));
  EXPECT_EQ(dialogs_.calls[2].rfind(std::string("information:") + kPatchedText, 0), 0u);
  EXPECT_EQ(ReadFile(dir_ / "GP2-COPY.EXE"), FakeGp2Exe());
  EXPECT_NE(ReadFile(dir_ / "GP2.EXE"), FakeGp2Exe());
}

// A picture the load's reader would refuse is not installed, whatever the cockpit file held: the
// game keeps its own picture, and the reader's reason is shown.
TEST_F(PatchCommandTest, APictureThatDoesNotReadIsNotInstalled) {
  Bytes cut = newPicture_;
  cut.resize(130);  // the header and the first bytes of the picture's data
  const std::pair<const char*, Bytes> cases[] = {
      {"zeros", Bytes(newPicture_.size(), 0)},
      {"empty", Bytes()},
      {"cut short", cut},
      {"text", Bytes{'0'}},
  };
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    WriteFile(dir_ / "temp.pcx", bytes);
    test::RecordingDialogs dialogs;
    dialogs.confirmAnswers = {true, true};
    const PatchReport out = RunPatchCommand(input_, dialogs, files_);
    EXPECT_EQ(out.failedWrites, 0);
    EXPECT_EQ(out.install, PatchReport::Step::kUnreadable);
    EXPECT_EQ(out.backup, PatchReport::Step::kNotAsked);
    ASSERT_FALSE(dialogs.calls.empty());
    EXPECT_EQ(dialogs.calls.back().rfind(std::string("error:") + kPictureUnreadableText + " (", 0), 0u)
        << dialogs.calls.back();
    EXPECT_EQ(Read("BITMAPS/CPITHI.PCX"), "old picture");
    EXPECT_FALSE(std::filesystem::exists(dir_ / "BITMAPS" / "cpithi.bak"));
  }
}

// A gp2.exe that may be written but whose folder takes no new files cannot be replaced: the patch
// is refused whole with that reason, and no picture goes in beside the old layout, also when the
// copy of the original is already there from an earlier patch.
TEST_F(PatchCommandTest, AFolderThatTakesNoNewFilesGetsNoHalfPatch) {
#ifdef _WIN32
  GTEST_SKIP() << "a folder's write permission is an access list here";
#else
  WriteFile(dir_ / "GP2.EXE.before-vantorel", FakeGp2Exe());
  const auto scenario = [&]() -> std::string {
    std::filesystem::permissions(dir_.path(),
                                 std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                     std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);
    test::RecordingDialogs dialogs;
    dialogs.confirmAnswers = {true, true};
    const PatchReport out = RunPatchCommand(input_, dialogs, files_);
    std::string failed;
    if (!out.refused) failed += "not refused; ";
    if (dialogs.calls.size() != 2 || dialogs.calls[1].find("takes no new files") == std::string::npos) {
      failed += "told: " + (dialogs.calls.empty() ? std::string() : dialogs.calls.back()) + "; ";
    }
    if (ReadFile(dir_ / "GP2.EXE") != FakeGp2Exe()) failed += "gp2.exe changed; ";
    if (Read("BITMAPS/CPITHI.PCX") != "old picture") failed += "the picture was installed; ";
    return failed;
  };
  if (geteuid() != 0) {
    EXPECT_EQ(scenario(), "");
    std::filesystem::permissions(dir_.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
    return;
  }
  // Root may write anywhere: the same walk by a user who may not, in a child process.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path())) {
    ASSERT_EQ(chown(entry.path().c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(chown(dir_.path().c_str(), 65534, 65534), 0);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (setgid(65534) != 0 || setuid(65534) != 0) std::_Exit(2);
        const std::string failed = scenario();
        std::fprintf(stderr, "%s\n", failed.c_str());
        // The child runs the test anew, in a folder of its own that no destructor removes after
        // _Exit: it takes that folder away itself.
        std::error_code ec;
        std::filesystem::permissions(dir_.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ec);
        std::filesystem::remove_all(dir_.path(), ec);
        std::_Exit(failed.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
#endif
}

// The first write into gp2.exe and the first replacement of the cockpit picture keep each file
// as it was; later patches never overwrite those copies, and restore puts them back.
TEST_F(PatchCommandTest, OriginalsAreKeptOnceAndRestored) {
  const Bytes exe = FakeGp2Exe();
  dialogs_.confirmAnswers = {true, true};
  ASSERT_EQ(RunPatchCommand(input_, dialogs_, files_).failedWrites, 0);
  EXPECT_EQ(ReadFile(dir_ / "GP2.EXE.before-vantorel"), exe);
  EXPECT_EQ(Read("BITMAPS/CPITHI.PCX.before-vantorel"), "old picture");
  const Bytes once = ReadFile(dir_ / "GP2.EXE");
  EXPECT_NE(once, exe);

  // A second patch of another layout and picture: the .bak is replaced, the originals are not.
  test::CockpitSpec other;
  other.coords = {{500, 600}};
  WriteFile(dir_ / "c.vtl", test::MakeCockpit(other));
  WriteFile(dir_ / "temp.pcx", newerPicture_);
  test::RecordingDialogs again;
  again.confirmAnswers = {true, true};
  ASSERT_EQ(RunPatchCommand(input_, again, files_).failedWrites, 0);
  EXPECT_EQ(ReadFile(dir_ / "BITMAPS" / "CPITHI.PCX"), newerPicture_);
  EXPECT_EQ(ReadFile(dir_ / "BITMAPS" / "cpithi.bak"), newPicture_);
  EXPECT_EQ(ReadFile(dir_ / "GP2.EXE.before-vantorel"), exe);
  EXPECT_EQ(Read("BITMAPS/CPITHI.PCX.before-vantorel"), "old picture");

  // Restore: both back as they were before the first patch, and the .bak, which did not exist,
  // gone again; the originals are used up.
  const RestoreResult restored = RestoreOriginals(dir_.path());
  EXPECT_TRUE(restored.errors.empty());
  EXPECT_EQ(restored.done.size(), 3u);
  EXPECT_EQ(ReadFile(dir_ / "GP2.EXE"), exe);
  EXPECT_EQ(Read("BITMAPS/CPITHI.PCX"), "old picture");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "BITMAPS" / "cpithi.bak"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "GP2.EXE.before-vantorel"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "BITMAPS" / "CPITHI.PCX.before-vantorel"));
  EXPECT_TRUE(RestoreOriginals(dir_.path()).done.empty());
}

// The lock is held by someone else (another thread stands in for another program): the patch
// waits, then is refused whole and says so; once the lock is free, the same patch goes through.
TEST_F(PatchCommandTest, AnotherPatchOfTheSameFolderIsWaitedForThenRefused) {
  std::atomic<bool> held{false}, done{false};
  std::thread holder([&] {
    FolderLock lock;
    ASSERT_TRUE(lock.Acquire(dir_.path(), std::chrono::milliseconds(0)));
    held = true;
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  input_.lockWait = std::chrono::milliseconds(200);
  dialogs_.confirmAnswers = {true, true};
  const PatchReport busy = RunPatchCommand(input_, dialogs_, files_);
  done = true;
  holder.join();
  EXPECT_TRUE(busy.refused);
  ASSERT_EQ(dialogs_.calls.size(), 2u);
  EXPECT_EQ(dialogs_.calls[1], "error:" + BusyText(dir_.path()));
  EXPECT_EQ(ReadFile(dir_ / "GP2.EXE"), FakeGp2Exe());
  EXPECT_EQ(Read("BITMAPS/CPITHI.PCX"), "old picture");
  EXPECT_TRUE(std::filesystem::exists(dir_ / "temp.pcx"));

  test::RecordingDialogs again;
  again.confirmAnswers = {true, false};
  const PatchReport out = RunPatchCommand(input_, again, files_);
  EXPECT_FALSE(out.refused);
  EXPECT_EQ(out.failedWrites, 0);
  EXPECT_EQ(ReadFile(dir_ / "BITMAPS" / "CPITHI.PCX"), newPicture_);
}
}  // namespace
}  // namespace vantorel
