#include "commands/PatchCommand.h"

#include <gtest/gtest.h>

#include "CockpitFixture.h"
#include "Recorders.h"
#include "TestFiles.h"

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
    WriteFile(dir_ / "temp.pcx", std::string("new picture"));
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
  TempDir dir_;
  PatchInput input_;
  test::RecordingDialogs dialogs_;
  LocalFileOperation files_;
};

TEST_F(PatchCommandTest, YesYesBacksUpInstallsAndDeletesTheTemporaryPicture) {
  dialogs_.confirmAnswers = {true, true};
  const PatchOutcome out = RunPatchCommand(input_, dialogs_, files_);
  EXPECT_EQ(out.failedWrites, 0);
  EXPECT_EQ(dialogs_.calls,
            (std::vector<std::string>{"message:" + input_.gp2Exe.string(), std::string("information:") + kPatchedText,
                                      std::string("confirm:") + kUsePictureQuestion,
                                      std::string("confirm:") + kBackupQuestion}));
  EXPECT_EQ(Read("BITMAPS/CPITHI.PCX"), "new picture");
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

TEST_F(PatchCommandTest, FailedWritesAreReportedAndThePictureStepsStillRun) {
  input_.gp2Exe = "";
  dialogs_.confirmAnswers = {true, false};
  const PatchOutcome out = RunPatchCommand(input_, dialogs_, files_);
  EXPECT_EQ(out.failedWrites, 59);
  EXPECT_EQ(dialogs_.calls[0], "message:");
  EXPECT_EQ(dialogs_.calls[1].rfind("error:GP2 has not been patched", 0), 0u) << dialogs_.calls[1];
  EXPECT_EQ(Read("BITMAPS/CPITHI.PCX"), "new picture");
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
  const PatchOutcome out = RunPatchCommand(input_, dialogs_, files);
  EXPECT_EQ(out.backup, PatchOutcome::Step::Failed);
  EXPECT_EQ(out.install, PatchOutcome::Step::Skipped);
  EXPECT_EQ(Read("BITMAPS/CPITHI.PCX"), "old picture");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "temp.pcx"));
}

}  // namespace
}  // namespace vantorel
